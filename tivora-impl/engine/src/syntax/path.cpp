// Paths: `a::b::C`, `::std::Vec<T>`, `Fn(A) -> B`, with their generic arguments.
#include "syntax/grammar.h"

namespace tv::ast {

namespace {

// PathArguments = `::`? `<` (GenericArgument `,`)* GenericArgument? `>`
Status parse_angle_arguments(ParseStream& s, bool turbofish, PathArguments& a) {
  const Token* start = s.pos();
  a.kind = PathArguments::Kind::AngleBracketed;
  a.turbofish = turbofish;
  if (turbofish) s.eat_puncts("::");
  TV_CHECK(s.expect_punct('<'));
  while (!s.eat_punct('>')) {
    TV_CHECK(parse_generic_argument_into(s, a.args.emplace_back()));
    if (s.eat_punct(',')) continue;
    TV_CHECK(s.expect_punct('>'));
    break;
  }
  a.tokens = s.since(start);
  return {};
}

}  // namespace

Status parse_type_list(ParseStream& s, List<TypePtr>& out) {
  while (!s.at_end()) {
    TV_CHECK(parse_type_into(s, true, out.emplace_back()));
    if (s.at_end()) break;
    TV_CHECK(s.expect_punct(','));
  }
  return {};
}

namespace {

// PathArguments = `(` (Type `,`)* Type? `)` (`->` Type)?
Status parse_paren_arguments(ParseStream& s, PathArguments& a) {
  const Token* start = s.pos();
  a.kind = PathArguments::Kind::Parenthesized;
  ParseStream in = s.enter();
  TV_CHECK(parse_type_list(in, a.inputs));
  if (s.eat_puncts("->")) TV_CHECK(parse_type_into(s, false, a.output));
  a.tokens = s.since(start);
  return {};
}

}  // namespace

// PathSegment = Ident (PathArguments)?
Status parse_segment(ParseStream& s, PathStyle style, PathSegment& seg) {
  const Token* start = s.pos();
  if (style == PathStyle::Mod) {
    TV_TRY(id, s.expect_any_ident());
    seg.ident = id;
  } else if (const Token* t = s.peek_through(); t && t->is_ident() && is_path_keyword(t->text)) {
    s.next();
    seg.ident = t;
  } else {
    TV_TRY(id, s.expect_ident());
    seg.ident = id;
  }
  if (style != PathStyle::Mod) {
    if (s.peek_punct('<') || peek_turbofish(s)) {
      TV_CHECK(parse_angle_arguments(s, !s.peek_punct('<'), seg.arguments));
    } else if (style == PathStyle::Bound && s.peek_group(Delim::Paren)) {
      TV_CHECK(parse_paren_arguments(s, seg.arguments));
    }
  }
  seg.tokens = s.since(start);
  return {};
}

// Further `:: Segment`s of a path (not past parenthesized arguments).
Status parse_more_segments(ParseStream& s, Path& p, PathStyle style) {
  while (peek_path_sep(s)) {
    if (!p.segments.empty() &&
        p.segments.back().arguments.kind == PathArguments::Kind::Parenthesized) {
      break;
    }
    s.eat_puncts("::");
    TV_CHECK(parse_segment(s, style, p.segments.emplace_back()));
  }
  return {};
}

// Path = `::`? Segment (`::` Segment)*, where an invisible group holding a path
// (`$p:path`) may stand for the leading segments.
Status parse_path_into(ParseStream& s, PathStyle style, Path& p) {
  const Token* start = s.pos();
  if (s.peek_group(Delim::None)) {
    Nest nest(s);
    if (nest.too_deep()) return nested_too_deeply(s);
    ParseStream in = s.enter();
    TV_CHECK(parse_path_into(in, style, p));
    TV_CHECK(in.expect_end());
  } else {
    p.leading_colon = s.eat_puncts("::");
    TV_CHECK(parse_segment(s, style, p.segments.emplace_back()));
  }
  TV_CHECK(parse_more_segments(s, p, style));
  p.tokens = s.since(start);
  return {};
}

Result<Path> parse_path_impl(ParseStream& s, PathStyle style) {
  Path p;
  TV_CHECK(parse_path_into(s, style, p));
  return p;
}

// GenericArgument = Lifetime | Type | ConstArg | Ident Args? `=` (Type | ConstArg)
//                 | Ident Args? `:` Bounds
Status parse_generic_argument_into(ParseStream& s, GenericArgument& a) {
  const Token* start = s.pos();
  if (peek_lifetime(s)) {
    a.kind = GenericArgument::Kind::Lifetime;
    TV_TRY(lt, parse_lifetime(s));
    a.lifetime = lt;
    a.tokens = s.since(start);
    return {};
  }
  if (size_t n = const_arg_len(s)) {
    a.kind = GenericArgument::Kind::Const;
    a.expr = take_trees(s, n);
    a.tokens = s.since(start);
    return {};
  }
  if (s.peek_group(Delim::None)) {
    // A fragment: a type (`$t:ty`, or `$n:ident` read as a type like any bare
    // name), else an expression (`$e:expr`).
    // Neither reading reports an error of its own: a group that is no type is
    // taken whole as an expression, whatever the type parser made of it.
    Speculation as_type(s);
    ParseStream& f = as_type.fork();
    if (!parse_type_into(f, true, a.type) ||
        !(f.at_end() || f.peek_punct(',') || f.peek_punct('>') || peek_eq(f) || peek_colon(f))) {
      a.type = nullptr;
      a.kind = GenericArgument::Kind::Const;
      a.expr = take_trees(s, 1);
      a.tokens = s.since(start);
      return {};
    }
    as_type.commit();
  } else {
    TV_CHECK(parse_type_into(s, true, a.type));
  }
  // `Item = T`, `Item<'a> = T`, `N = 3`, `Item: Bound`: the name arrived as a
  // one-segment path (maybe inside fragment groups).
  const Type* name = a.type;
  while (name->kind == Type::Kind::Group) name = name->elem;
  bool named = name->kind == Type::Kind::Path && !name->qself && !name->path.leading_colon &&
               name->path.segments.size() == 1 &&
               name->path.segments[0].arguments.kind != PathArguments::Kind::Parenthesized;
  if (named && (peek_eq(s) || peek_colon(s))) {
    const PathSegment& seg = name->path.segments[0];
    a.ident = seg.ident;
    a.ident_args = seg.arguments.args;
    a.type = nullptr;
    if (s.eat_punct(':')) {
      a.kind = GenericArgument::Kind::Constraint;
      TV_CHECK(parse_bounds_into(s, true, a.bounds));
    } else {
      s.next();
      if (size_t len = const_arg_len(s)) {
        a.kind = GenericArgument::Kind::AssocConst;
        a.expr = take_trees(s, len);
      } else {
        a.kind = GenericArgument::Kind::AssocType;
        TV_CHECK(parse_type_into(s, true, a.type));
      }
    }
  }
  a.tokens = s.since(start);
  return {};
}

const Token* Path::get_ident() const {
  if (leading_colon || segments.size() != 1) return nullptr;
  if (segments[0].arguments.kind != PathArguments::Kind::None) return nullptr;
  return segments[0].ident;
}

Result<Path> parse_path(ParseStream& s) {
  return parse_path_impl(s, PathStyle::Type);
}

}  // namespace tv::ast
