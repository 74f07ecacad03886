// Recursive-descent parser for derive inputs and the type grammar inside them.
//
// Each parse function reads one node from the front of a stream and records the
// tokens it consumed. Invisible groups (what a `macro_rules!` fragment such as
// `$t:ty` or `$name:ident` becomes) are accepted wherever their fragment is legal.
// Recursion goes through `parse_type_into` (and a few rarer spots), each guarded
// by one depth counter, so deep input fails with "nested too deeply".
#include <string>
#include <vector>

#include "syntax/ast.h"
#include "syntax/search.h"

namespace tv::ast {

namespace {

// ---------------------------------------------------------------------------
// Helpers

thread_local int g_depth = 0;

// One level of recursion; `too_deep()` when more than kMaxNesting levels enclose
// this one (the outermost type of a field has none).
class Nest {
 public:
  Nest() : too_deep_(g_depth > kMaxNesting) { ++g_depth; }
  ~Nest() { --g_depth; }
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;
  bool too_deep() const { return too_deep_; }

 private:
  bool too_deep_;
};

Error nested_too_deeply(const ParseStream& s) {
  return s.error("nested too deeply");
}

// The `'` of the lifetime at the front of `s`: bare, or all an invisible group
// holds (`$l:lifetime`, through nested groups); null when there is none.
const Token* lifetime_at(const ParseStream& s) {
  ParseStream f = s.fork();
  bool grouped = f.peek_group(Delim::None);
  if (grouped) f = f.enter().look_through();
  Tokens r = f.rest();
  if (r.size() < 2 || !r[0].is_punct('\'') || !r[1].is_ident()) return nullptr;
  if (grouped && r.size() != 2) return nullptr;
  return r.data();
}

bool peek_lifetime(const ParseStream& s) {
  return lifetime_at(s) != nullptr;
}

// `::` at the front, and not the start of a turbofish `::<`.
bool peek_path_sep(const ParseStream& s) {
  if (!s.peek_puncts("::")) return false;
  Tokens r = s.rest();
  return !(r.size() > 2 && r[2].is_punct('<'));
}

bool peek_turbofish(const ParseStream& s) {
  Tokens r = s.rest();
  return s.peek_puncts("::") && r.size() > 2 && r[2].is_punct('<');
}

// A lone `:` (not the first half of `::`).
bool peek_colon(const ParseStream& s) {
  return s.peek_punct(':') && !s.peek_puncts("::");
}
// A lone `=` (not `==` or `=>`).
bool peek_eq(const ParseStream& s) {
  return s.peek_punct('=') && !s.peek_puncts("==") && !s.peek_puncts("=>");
}

bool is_path_keyword(std::string_view t) {
  return t == "self" || t == "super" || t == "crate" || t == "Self";
}

// Whether the next token can begin a path in type position.
bool peek_path_start(const ParseStream& s) {
  if (s.peek_puncts("::")) return true;
  const Token* t = s.peek_through();
  if (!t || !t->is_ident() || t->text == "_") return false;
  return !is_keyword(t->text) || is_path_keyword(t->text);
}

// A const argument that cannot be read as a type: a literal, `-` and a literal,
// `true`/`false`, or a block. Returns the number of token trees, 0 when none.
size_t const_arg_len(const ParseStream& s) {
  const Token* t = s.peek_through();
  if (!t) return 0;
  if (t->kind == Kind::Literal || t->is_open(Delim::Brace)) return 1;
  if (t->is_ident("true") || t->is_ident("false")) return 1;
  const Token* u = s.peek_through(1);
  if (t->is_punct('-') && u && u->kind == Kind::Literal) return 2;
  return 0;
}

Tokens take_trees(ParseStream& s, size_t n) {
  const Token* start = s.pos();
  for (size_t i = 0; i < n; ++i) s.next();
  return s.since(start);
}

// The recursive core writes into out-parameters and returns a Status: frames
// stay small, so the deepest nesting allowed needs little stack.
Status parse_type_into(ParseStream& s, bool allow_plus, TypePtr& out);
Status parse_bounds_into(ParseStream& s, bool allow_plus, List<TypeParamBound>& out);
Status parse_generic_argument_into(ParseStream& s, GenericArgument& a);

Result<TypePtr> parse_type_impl(ParseStream& s, bool allow_plus) {
  TypePtr t;
  TV_CHECK(parse_type_into(s, allow_plus, t));
  return t;
}

// ---------------------------------------------------------------------------
// Paths

enum class PathStyle {
  Bound,  // trait paths: segments may carry `<...>`, `::<...>` or `(...) -> R`
  Type,   // segments may carry `<...>` or `::<...>`; a `(...)` after one is left alone
  Mod,    // attribute paths: any identifier, no arguments
};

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

// Comma-separated types up to the end of `s`, an optional trailing comma.
Status parse_type_list(ParseStream& s, List<TypePtr>& out) {
  while (!s.at_end()) {
    TV_CHECK(parse_type_into(s, true, out.emplace_back()));
    if (s.at_end()) break;
    TV_CHECK(s.expect_punct(','));
  }
  return {};
}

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
    Nest nest;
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

// ---------------------------------------------------------------------------
// Lifetimes and bounds

// `for` `<` (Lifetime `,`)* Lifetime? `>`
Status parse_for_lifetimes(ParseStream& s, Tokens& tokens, List<Lifetime>& out) {
  const Token* start = s.pos();
  TV_CHECK(s.expect_keyword("for"));
  TV_CHECK(s.expect_punct('<'));
  while (!s.eat_punct('>')) {
    TV_TRY(lt, parse_lifetime(s));
    out.push_back(lt);
    if (s.eat_punct(',')) continue;
    TV_CHECK(s.expect_punct('>'));
    break;
  }
  tokens = s.since(start);
  return {};
}

bool peek_for_lifetimes(const ParseStream& s) {
  const Token* t = s.peek(1);
  return s.peek_ident("for") && t && t->is_punct('<');
}

// Lifetime (`+` Lifetime)* `+`?
Result<List<Lifetime>> parse_lifetime_bounds(ParseStream& s) {
  List<Lifetime> out;
  while (peek_lifetime(s)) {
    TV_TRY(lt, parse_lifetime(s));
    out.push_back(lt);
    if (!s.eat_punct('+')) break;
  }
  return out;
}

bool peek_bound_start(const ParseStream& s) {
  if (peek_lifetime(s) || s.peek_group(Delim::Paren) || s.peek_group(Delim::None)) return true;
  if (s.peek_punct('?') || s.peek_punct('~')) return true;
  if (s.peek_ident("for") || s.peek_ident("use")) return true;
  return peek_path_start(s);
}

// `use<'a, T>`: the precise-capturing bound of `impl Trait`, kept as written.
Status skip_use_bound(ParseStream& s) {
  TV_CHECK(s.expect_keyword("use"));
  TV_CHECK(s.expect_punct('<'));
  while (!s.eat_punct('>')) {
    if (s.at_end()) return s.error("expected `>`");
    s.next();
  }
  return {};
}

// Bound = Lifetime | `(` Bound `)` | `use` `<` ... `>`
//       | ForLifetimes? (`?` | `~` `const`)? ForLifetimes? Path
Status parse_bound_into(ParseStream& s, TypeParamBound& b) {
  const Token* start = s.pos();
  if (peek_lifetime(s)) {
    b.kind = TypeParamBound::Kind::Lifetime;
    TV_TRY(lt, parse_lifetime(s));
    b.lifetime = lt;
  } else if (s.peek_group(Delim::Paren)) {
    Nest nest;
    if (nest.too_deep()) return nested_too_deeply(s);
    ParseStream in = s.enter();
    TV_CHECK(parse_bound_into(in, b));
    TV_CHECK(in.expect_end());
    b.paren = true;
  } else if (s.peek_ident("use") && s.peek(1) && s.peek(1)->is_punct('<')) {
    b.kind = TypeParamBound::Kind::Verbatim;
    TV_CHECK(skip_use_bound(s));
  } else {
    if (peek_for_lifetimes(s)) TV_CHECK(parse_for_lifetimes(s, b.for_lifetimes, b.bound_lifetimes));
    if (s.peek_punct('?')) {
      b.modifier = &s.next();
    } else if (s.peek_punct('~')) {
      b.modifier = &s.next();
      TV_CHECK(s.expect_keyword("const"));
    }
    if (b.for_lifetimes.empty() && peek_for_lifetimes(s)) {
      TV_CHECK(parse_for_lifetimes(s, b.for_lifetimes, b.bound_lifetimes));
    }
    TV_CHECK(parse_path_into(s, PathStyle::Bound, b.path));
  }
  b.tokens = s.since(start);
  return {};
}

// Bound (`+` Bound)* `+`?; one bound only without `allow_plus`.
Status parse_bounds_into(ParseStream& s, bool allow_plus, List<TypeParamBound>& out) {
  do {
    TV_CHECK(parse_bound_into(s, out.emplace_back()));
    if (!allow_plus || !s.eat_punct('+')) break;
  } while (peek_bound_start(s));
  return {};
}

Result<List<TypeParamBound>> parse_bounds(ParseStream& s, bool allow_plus) {
  List<TypeParamBound> out;
  TV_CHECK(parse_bounds_into(s, allow_plus, out));
  return out;
}

// ---------------------------------------------------------------------------
// Types

// BareFn = ForLifetimes? `unsafe`? (`extern` Abi?)? `fn` `(` Params `)` (`->` Type)?
Status parse_bare_fn(ParseStream& s, Type& ty) {
  if (peek_for_lifetimes(s)) TV_CHECK(parse_for_lifetimes(s, ty.for_lifetimes, ty.bound_lifetimes));
  s.eat_ident("unsafe");
  if (s.eat_ident("extern")) {
    if (const Token* t = s.peek(); t && t->kind == Kind::Literal) s.next();
  }
  TV_CHECK(s.expect_keyword("fn"));
  TV_TRY(in, s.expect_group(Delim::Paren));
  while (!in.at_end()) {
    TV_TRY(attrs, parse_outer_attributes(in));
    (void)attrs;
    // An optional parameter name: `a: A`, `_: B`.
    const Token* name = in.peek_through();
    const Token* after = in.peek(1);
    if (name && name->is_ident() && after && after->is_punct(':') &&
        !(after->joint && in.peek(2) && in.peek(2)->is_punct(':'))) {
      in.next();
      in.next();
    }
    if (in.eat_puncts("...")) {
      ty.variadic = true;
      in.eat_punct(',');
      TV_CHECK(in.expect_end());
      break;
    }
    TV_CHECK(parse_type_into(in, true, ty.elems.emplace_back()));
    if (in.at_end()) break;
    TV_CHECK(in.expect_punct(','));
  }
  if (s.eat_puncts("->")) TV_CHECK(parse_type_into(s, false, ty.output));
  return {};
}

bool peek_bare_fn_after_for(const ParseStream& s) {
  ParseStream f = s.fork();
  Tokens tokens;
  List<Lifetime> lts;
  if (!parse_for_lifetimes(f, tokens, lts)) return false;
  return f.peek_ident("fn") || f.peek_ident("unsafe") || f.peek_ident("extern");
}

// `<` Type (`as` Path)? `>` `::` Segment (`::` Segment)*
Status parse_qualified_path(ParseStream& s, Type& ty) {
  TV_CHECK(s.expect_punct('<'));
  TV_CHECK(parse_type_into(s, true, ty.qself));
  if (s.eat_ident("as")) {
    TV_CHECK(parse_path_into(s, PathStyle::Bound, ty.path));
    ty.qself_position = ty.path.segments.size();
  }
  TV_CHECK(s.expect_punct('>'));
  TV_CHECK(s.expect_puncts("::"));
  TV_CHECK(parse_segment(s, PathStyle::Type, ty.path.segments.emplace_back()));
  return parse_more_segments(s, ty.path, PathStyle::Type);
}

// `(`...`)`: unit, a parenthesized type, or a tuple.
Status parse_paren_or_tuple(ParseStream& s, Type& ty) {
  ParseStream in = s.enter();
  ty.kind = Type::Kind::Tuple;
  if (in.at_end()) return {};
  TV_CHECK(parse_type_into(in, true, ty.elem));
  if (in.at_end()) {
    ty.kind = Type::Kind::Paren;
    return {};
  }
  TV_CHECK(in.expect_punct(','));
  ty.elems.push_back(ty.elem);
  ty.elem = nullptr;
  return parse_type_list(in, ty.elems);
}

// `[` Type `]` or `[` Type `;` Expr `]`
Status parse_slice_or_array(ParseStream& s, Type& ty) {
  ParseStream in = s.enter();
  TV_CHECK(parse_type_into(in, true, ty.elem));
  ty.kind = Type::Kind::Slice;
  if (in.at_end()) return {};
  TV_CHECK(in.expect_punct(';'));
  ty.kind = Type::Kind::Array;
  TV_TRY(len, parse_expr(in));
  ty.len = len;
  return in.expect_end();
}

// A type that begins with a path: a path type, a macro invocation or a bare
// trait object `Tr + Send`.
Status parse_path_type(ParseStream& s, Type& ty, bool allow_plus) {
  const Token* start = s.pos();
  TV_CHECK(parse_path_into(s, PathStyle::Type, ty.path));
  const Token* bang = s.peek();
  const Token* body = s.peek(1);
  if (bang && bang->is_punct('!') && !bang->joint && body && body->kind == Kind::Open) {
    s.next();
    s.next();
    ty.kind = Type::Kind::Macro;
    ty.macro_body = Tokens(body, body->tree_len());
    return {};
  }
  if (allow_plus && s.peek_punct('+')) {
    ty.kind = Type::Kind::TraitObject;
    TypeParamBound& first = ty.bounds.emplace_back();
    first.tokens = s.since(start);
    first.path = ty.path;
    ty.path = Path();
    s.next();
    if (peek_bound_start(s)) return parse_bounds_into(s, true, ty.bounds);
    return {};
  }
  ty.kind = Type::Kind::Path;
  return {};
}

// An invisible group around a type (`$t:ty`); a path fragment may go on with
// further segments after the group (`$p::Assoc`).
Status parse_group_type(ParseStream& s, Type& ty) {
  ParseStream in = s.enter();
  TV_CHECK(parse_type_into(in, true, ty.elem));
  TV_CHECK(in.expect_end());
  ty.kind = Type::Kind::Group;
  if (ty.elem->kind == Type::Kind::Path && !ty.elem->qself && peek_path_sep(s)) {
    ty.kind = Type::Kind::Path;
    ty.path = ty.elem->path;
    ty.elem = nullptr;
    return parse_more_segments(s, ty.path, PathStyle::Type);
  }
  return {};
}

// `&` Lifetime? `mut`? Type, or `*` (`const` | `mut`) Type
Status parse_pointer(ParseStream& s, Type& ty) {
  if (s.next().is_punct('&')) {
    ty.kind = Type::Kind::Reference;
    if (peek_lifetime(s)) {
      TV_TRY(lt, parse_lifetime(s));
      Lifetime* stored = arena_new<Lifetime>();
      *stored = lt;
      ty.lifetime = stored;
    }
    ty.mutability = s.eat_ident("mut");
  } else {
    ty.kind = Type::Kind::Ptr;
    if (s.eat_ident("mut")) {
      ty.mutability = true;
    } else if (!s.eat_ident("const")) {
      return s.error("expected `const` or `mut`");
    }
  }
  return parse_type_into(s, false, ty.elem);
}

Status parse_type_kind(ParseStream& s, Type& ty, bool allow_plus) {
  const Token& t = *s.pos();
  if (t.is_open(Delim::None)) return parse_group_type(s, ty);
  if (t.is_open(Delim::Paren)) return parse_paren_or_tuple(s, ty);
  if (t.is_open(Delim::Bracket)) return parse_slice_or_array(s, ty);
  if (t.is_punct('&') || t.is_punct('*')) return parse_pointer(s, ty);
  if (t.is_punct('!') || t.is_ident("_")) {
    s.next();
    ty.kind = t.is_punct('!') ? Type::Kind::Never : Type::Kind::Infer;
    return {};
  }
  if (t.is_punct('<')) {
    ty.kind = Type::Kind::Path;
    return parse_qualified_path(s, ty);
  }
  if (t.is_ident("fn") || t.is_ident("unsafe") || t.is_ident("extern") ||
      (peek_for_lifetimes(s) && peek_bare_fn_after_for(s))) {
    ty.kind = Type::Kind::BareFn;
    return parse_bare_fn(s, ty);
  }
  if (t.is_ident("dyn") || t.is_ident("impl")) {
    s.next();
    ty.kind = t.is_ident("dyn") ? Type::Kind::TraitObject : Type::Kind::ImplTrait;
    return parse_bounds_into(s, allow_plus, ty.bounds);
  }
  if (t.is_punct('?') || t.is_punct('~') || peek_for_lifetimes(s)) {
    ty.kind = Type::Kind::TraitObject;
    return parse_bounds_into(s, allow_plus, ty.bounds);
  }
  if (peek_path_start(s)) return parse_path_type(s, ty, allow_plus);
  return s.error("expected type");
}

Status parse_type_into(ParseStream& s, bool allow_plus, TypePtr& out) {
  Nest nest;
  if (nest.too_deep()) return nested_too_deeply(s);
  if (s.at_end()) return s.error("expected type");
  const Token* start = s.pos();
  Type* ty = arena_new<Type>();
  out = ty;
  TV_CHECK(parse_type_kind(s, *ty, allow_plus));
  ty->tokens = s.since(start);
  if (ty->kind == Type::Kind::Path) ty->path.tokens = ty->tokens;
  return {};
}

// ---------------------------------------------------------------------------
// Generic arguments and parameters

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
    ParseStream f = s.fork();
    if (!parse_type_into(f, true, a.type) ||
        !(f.at_end() || f.peek_punct(',') || f.peek_punct('>') || peek_eq(f) || peek_colon(f))) {
      a.type = nullptr;
      a.kind = GenericArgument::Kind::Const;
      a.expr = take_trees(s, 1);
      a.tokens = s.since(start);
      return {};
    }
    s.advance_to(f);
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

// The default of a const parameter: a literal, `-` literal, a block or a path.
Result<Tokens> parse_const_default(ParseStream& s) {
  if (size_t n = const_arg_len(s)) return take_trees(s, n);
  if (s.peek_group(Delim::None)) return take_trees(s, 1);
  if (peek_path_start(s)) {
    TV_TRY(path, parse_path_impl(s, PathStyle::Type));
    return path.tokens;
  }
  return s.error("expected expression");
}

// GenericParam = Attr* (Lifetime (`:` LifetimeBounds)?
//                      | Ident (`:` Bounds?)? (`=` Type)?
//                      | `const` Ident `:` Type (`=` ConstDefault)?)
Result<GenericParam> parse_generic_param(ParseStream& s) {
  const Token* start = s.pos();
  GenericParam p;
  TV_TRY(attrs, parse_outer_attributes(s));
  (void)attrs;
  p.attrs = s.since(start);
  if (peek_lifetime(s)) {
    p.kind = GenericParam::Kind::Lifetime;
    TV_TRY(lt, parse_lifetime(s));
    p.lifetime = lt;
    p.ident = lt.ident;
    if (s.eat_punct(':')) {
      p.colon = true;
      const Token* b = s.pos();
      TV_TRY(bounds, parse_lifetime_bounds(s));
      p.lifetime_bounds = bounds;
      p.bounds_tokens = s.since(b);
    }
  } else if (s.eat_ident("const")) {
    p.kind = GenericParam::Kind::Const;
    TV_TRY(id, s.expect_ident());
    p.ident = id;
    TV_CHECK(s.expect_punct(':'));
    p.colon = true;
    const Token* b = s.pos();
    TV_TRY(ty, parse_type_impl(s, true));
    p.const_type = ty;
    p.bounds_tokens = s.since(b);
    if (s.eat_punct('=')) {
      TV_TRY(def, parse_const_default(s));
      p.default_tokens = def;
    }
  } else {
    p.kind = GenericParam::Kind::Type;
    TV_TRY(id, s.expect_ident());
    p.ident = id;
    if (peek_colon(s)) {
      s.next();
      p.colon = true;
      const Token* b = s.pos();
      if (peek_bound_start(s)) {
        TV_TRY(bounds, parse_bounds(s, true));
        p.bounds = bounds;
      }
      p.bounds_tokens = s.since(b);
    }
    if (s.eat_punct('=')) {
      const Token* d = s.pos();
      TV_TRY(def, parse_type_impl(s, true));
      (void)def;
      p.default_tokens = s.since(d);
    }
  }
  p.tokens = s.since(start);
  return p;
}

// `<` (GenericParam `,`)* GenericParam? `>`
Status parse_generic_params(ParseStream& s, Generics& g) {
  const Token* start = s.pos();
  TV_CHECK(s.expect_punct('<'));
  while (!s.eat_punct('>')) {
    TV_TRY(p, parse_generic_param(s));
    g.params.push_back(p);
    if (s.eat_punct(',')) continue;
    TV_CHECK(s.expect_punct('>'));
    break;
  }
  g.tokens = s.since(start);
  return {};
}

Status parse_optional_where(ParseStream& s, Generics& g) {
  if (!s.peek_ident("where")) return {};
  TV_TRY(w, parse_where_clause(s));
  WhereClause* stored = arena_new<WhereClause>();
  *stored = w;
  g.where_clause = stored;
  return {};
}

// ---------------------------------------------------------------------------
// Attributes, visibility, fields

// Attr = `#` `!`? `[` Path (Delimited | `=` Expr)? `]`
Result<Attribute> parse_attribute(ParseStream& s) {
  const Token* start = s.pos();
  Attribute a;
  TV_CHECK(s.expect_punct('#'));
  a.inner = s.eat_punct('!');
  a.bracket = s.pos();
  TV_TRY(brackets, s.expect_group(Delim::Bracket));
  // The meta may arrive as one fragment: `#[$m]` with `$m:meta`.
  ParseStream in = brackets.look_through();
  TV_TRY(path, parse_path_impl(in, PathStyle::Mod));
  a.path = path;
  if (in.at_end()) {
    a.meta = Attribute::Meta::Path;
  } else if (const Token* t = in.peek(); t->kind == Kind::Open && t->delim != Delim::None) {
    a.meta = Attribute::Meta::List;
    a.args_group = &in.next();
    TV_CHECK(in.expect_end());
  } else if (peek_eq(in)) {
    a.meta = Attribute::Meta::NameValue;
    a.eq = &in.next();
    a.value = in.rest();
    if (a.value.empty()) return in.error("expected expression");
  } else {
    TV_CHECK(in.expect_end());
  }
  a.tokens = s.since(start);
  return a;
}

bool peek_attribute(const ParseStream& s) {
  if (!s.peek_punct('#')) return false;
  const Token* t = s.peek(1);
  if (t && t->is_punct('!')) t = s.peek(2);
  return t && t->is_open(Delim::Bracket);
}

// Vis = (`pub` (`(` (`crate` | `self` | `super` | `in` Path) `)`)? | `crate`)?
// An invisible group that holds a visibility (`$vis:vis`, possibly empty) counts.
Result<Tokens> parse_visibility(ParseStream& s) {
  const Token* start = s.pos();
  if (s.peek_group(Delim::None)) {
    Nest nest;
    if (nest.too_deep()) return nested_too_deeply(s);
    ParseStream after = s.fork();
    ParseStream in = after.enter();
    bool empty = in.at_end();
    auto v = parse_visibility(in);
    if (v && in.at_end() && (!v->empty() || empty)) s.advance_to(after);
    return s.since(start);
  }
  if (s.eat_ident("pub")) {
    if (s.peek_group(Delim::Paren)) {
      ParseStream after = s.fork();
      ParseStream in = after.enter();
      if (in.eat_ident("in")) {
        TV_TRY(path, parse_path_impl(in, PathStyle::Mod));
        (void)path;
        TV_CHECK(in.expect_end());
        s.advance_to(after);
      } else if (in.eat_ident("crate") || in.eat_ident("self") || in.eat_ident("super")) {
        // `pub (crate::T)` in a tuple field is `pub` and a type.
        if (in.at_end()) s.advance_to(after);
      }
    }
  } else if (s.peek_ident("crate") && s.peek(1) && !s.peek(1)->is_punct(':')) {
    s.next();  // `crate struct S`; `crate::T` is a path
  }
  return s.since(start);
}

// Field = Attr* Vis (Ident `:`)? Type
Result<Field> parse_field(ParseStream& s, bool named, size_t index) {
  const Token* start = s.pos();
  Field f;
  f.index = index;
  TV_TRY(attrs, parse_outer_attributes(s));
  f.attrs = attrs;
  TV_TRY(vis, parse_visibility(s));
  f.vis = vis;
  if (named) {
    TV_TRY(id, s.expect_ident());
    f.ident = id;
    TV_CHECK(s.expect_punct(':'));
  }
  TV_TRY(ty, parse_type_impl(s, true));
  f.ty = ty;
  f.tokens = s.since(start);
  return f;
}

// `{` (Field `,`)* Field? `}` or `(` ... `)`, as `s` begins.
Result<Fields> parse_fields(ParseStream& s) {
  Fields out;
  bool named = s.peek_group(Delim::Brace);
  out.style = named ? Fields::Style::Named : Fields::Style::Unnamed;
  out.group = s.pos();
  TV_TRY(in, s.expect_group(named ? Delim::Brace : Delim::Paren));
  while (!in.at_end()) {
    TV_TRY(field, parse_field(in, named, out.fields.size()));
    out.fields.push_back(field);
    if (in.at_end()) break;
    TV_CHECK(in.expect_punct(','));
  }
  return out;
}

// Variant = Attr* Vis Ident (Fields)? (`=` Expr)?
Result<Variant> parse_variant(ParseStream& s, ExprScanner& discriminants) {
  const Token* start = s.pos();
  Variant v;
  TV_TRY(attrs, parse_outer_attributes(s));
  v.attrs = attrs;
  TV_TRY(vis, parse_visibility(s));
  (void)vis;
  TV_TRY(id, s.expect_ident());
  v.ident = id;
  if (s.peek_group(Delim::Brace) || s.peek_group(Delim::Paren)) {
    TV_TRY(fields, parse_fields(s));
    v.fields = fields;
  }
  if (peek_eq(s)) {
    v.eq = &s.next();
    TV_TRY(e, discriminants.scan(s, ExprEnd::CommaOrSemicolon));
    v.discriminant = e;
  }
  v.tokens = s.since(start);
  return v;
}

Result<DeriveInput> parse_item(ParseStream& s) {
  const Token* start = s.pos();
  DeriveInput d;
  TV_TRY(attrs, parse_outer_attributes(s));
  d.attrs = attrs;
  TV_TRY(vis, parse_visibility(s));
  d.vis = vis;
  if (s.peek_ident("struct")) {
    d.data = DeriveInput::Data::Struct;
  } else if (s.peek_ident("enum")) {
    d.data = DeriveInput::Data::Enum;
  } else if (s.peek_ident("union")) {
    d.data = DeriveInput::Data::Union;
  } else {
    return s.error("expected `struct`, `enum` or `union`");
  }
  d.keyword = &s.next();
  TV_TRY(id, s.expect_ident());
  d.ident = id;
  if (s.peek_punct('<')) TV_CHECK(parse_generic_params(s, d.generics));
  switch (d.data) {
    case DeriveInput::Data::Struct:
      if (s.peek_group(Delim::Paren)) {
        TV_TRY(fields, parse_fields(s));
        d.fields = fields;
        TV_CHECK(parse_optional_where(s, d.generics));
        TV_CHECK(s.expect_punct(';'));
        break;
      }
      TV_CHECK(parse_optional_where(s, d.generics));
      if (s.peek_group(Delim::Brace)) {
        TV_TRY(fields, parse_fields(s));
        d.fields = fields;
      } else if (!s.eat_punct(';')) {
        return s.error(d.generics.where_clause ? "expected `{` or `;`"
                                               : "expected `where`, `{`, `(` or `;`");
      }
      break;
    case DeriveInput::Data::Enum: {
      TV_CHECK(parse_optional_where(s, d.generics));
      d.variants_group = s.pos();
      TV_TRY(in, s.expect_group(Delim::Brace));
      ExprScanner discriminants(in.rest());
      while (!in.at_end()) {
        TV_TRY(variant, parse_variant(in, discriminants));
        d.variants.push_back(variant);
        if (in.at_end()) break;
        TV_CHECK(in.expect_punct(','));
      }
      break;
    }
    case DeriveInput::Data::Union: {
      TV_CHECK(parse_optional_where(s, d.generics));
      if (!s.peek_group(Delim::Brace)) return s.error("expected curly braces");
      TV_TRY(fields, parse_fields(s));
      d.fields = fields;
      break;
    }
  }
  d.tokens = s.since(start);
  return d;
}

// ---------------------------------------------------------------------------
// Walking

void walk_bound(const TypeParamBound& b, TypeVisitor& v);

void walk_args(const List<GenericArgument>& args, TypeVisitor& v) {
  for (const auto& a : args) {
    switch (a.kind) {
      case GenericArgument::Kind::Lifetime:
        v.visit_lifetime(a.lifetime);
        break;
      case GenericArgument::Kind::Type:
        walk_type(*a.type, v);
        break;
      case GenericArgument::Kind::Const:
        v.visit_expr(a.expr);
        break;
      case GenericArgument::Kind::AssocType:
        walk_args(a.ident_args, v);
        walk_type(*a.type, v);
        break;
      case GenericArgument::Kind::AssocConst:
        walk_args(a.ident_args, v);
        v.visit_expr(a.expr);
        break;
      case GenericArgument::Kind::Constraint:
        walk_args(a.ident_args, v);
        for (const auto& b : a.bounds) walk_bound(b, v);
        break;
    }
  }
}

void walk_path(const Path& p, TypeVisitor& v) {
  v.visit_path(p);
  for (const auto& seg : p.segments) {
    const PathArguments& args = seg.arguments;
    walk_args(args.args, v);
    for (const auto& in : args.inputs) walk_type(*in, v);
    if (args.output) walk_type(*args.output, v);
  }
}

void walk_bound(const TypeParamBound& b, TypeVisitor& v) {
  switch (b.kind) {
    case TypeParamBound::Kind::Trait:
      for (const auto& lt : b.bound_lifetimes) v.visit_lifetime(lt);
      walk_path(b.path, v);
      break;
    case TypeParamBound::Kind::Lifetime:
      v.visit_lifetime(b.lifetime);
      break;
    case TypeParamBound::Kind::Verbatim:
      break;
  }
}

// A comma for the split generics: the input's own after `p` when there is one.
Token comma_after(const GenericParam& p, const Generics& g) {
  const Token* next = p.tokens.data() + p.tokens.size();
  const Token* end = g.tokens.data() + g.tokens.size();
  return next < end && next->is_punct(',') ? *next : Token::punct(',');
}

// A copy of an input delimiter `c` (`<`, `>`), or a new one.
Token angle(const Token* t, char c) {
  return t && t->is_punct(c) ? *t : Token::punct(c);
}

// Where copied runs meet generated tokens, spacing as text written the usual way
// lexes: a punctuation character joint to a following one, except before the `'`
// of a lifetime and after a comma.
void respace(TokenStream& out, size_t i) {
  TokenBuffer& v = out.raw();
  if (i >= v.size() || v[i].kind != Kind::Punct || v[i].ch == '\'') return;
  v[i].joint =
      v[i].ch != ',' && i + 1 < v.size() && v[i + 1].kind == Kind::Punct && v[i + 1].ch != '\'';
}

}  // namespace

// ---------------------------------------------------------------------------
// Public entry points

const Token* Path::get_ident() const {
  if (leading_colon || segments.size() != 1) return nullptr;
  if (segments[0].arguments.kind != PathArguments::Kind::None) return nullptr;
  return segments[0].ident;
}

Result<DeriveInput> parse_derive_input(Tokens tokens) {
  return parse_all(tokens, Span{}, parse_item);
}

Result<TypePtr> parse_type(ParseStream& s) {
  return parse_type_impl(s, true);
}

Result<Path> parse_path(ParseStream& s) {
  return parse_path_impl(s, PathStyle::Type);
}

Result<Lifetime> parse_lifetime(ParseStream& s) {
  const Token* start = s.pos();
  const Token* q = lifetime_at(s);
  if (!q) return s.error("expected lifetime");
  s.next();
  if (q == start) s.next();  // the identifier after a bare `'`
  return Lifetime{s.since(start), q + 1};
}

Result<TypeParamBound> parse_type_param_bound(ParseStream& s) {
  TypeParamBound b;
  TV_CHECK(parse_bound_into(s, b));
  return b;
}

// WherePredicate = Lifetime `:` LifetimeBounds | ForLifetimes? Type `:` Bounds?
Result<WherePredicate> parse_where_predicate(ParseStream& s) {
  const Token* start = s.pos();
  WherePredicate p;
  if (peek_lifetime(s)) {
    p.kind = WherePredicate::Kind::Lifetime;
    TV_TRY(lt, parse_lifetime(s));
    p.lifetime = lt;
    TV_CHECK(s.expect_punct(':'));
    TV_TRY(bounds, parse_lifetime_bounds(s));
    p.lifetime_bounds = bounds;
  } else {
    p.kind = WherePredicate::Kind::Type;
    if (peek_for_lifetimes(s)) {
      List<Lifetime> lts;
      TV_CHECK(parse_for_lifetimes(s, p.for_lifetimes, lts));
    }
    TV_TRY(ty, parse_type_impl(s, true));
    p.bounded_ty = ty;
    if (!peek_colon(s)) return s.error("expected `:`");
    s.next();
    if (peek_bound_start(s)) {
      TV_TRY(bounds, parse_bounds(s, true));
      p.bounds = bounds;
    }
  }
  p.tokens = s.since(start);
  return p;
}

// WhereClause = `where` (WherePredicate `,`)* WherePredicate?
Result<WhereClause> parse_where_clause(ParseStream& s) {
  const Token* start = s.pos();
  WhereClause w;
  TV_TRY(kw, s.expect_keyword("where"));
  w.where_token = kw;
  while (!s.at_end() && !s.peek_group(Delim::Brace) && !s.peek_punct(';')) {
    TV_TRY(p, parse_where_predicate(s));
    w.predicates.push_back(p);
    w.trailing_comma = false;
    if (!s.eat_punct(',')) break;
    w.trailing_comma = true;
  }
  w.tokens = s.since(start);
  return w;
}

Result<Generics> parse_generics(ParseStream& s) {
  Generics g;
  if (s.peek_punct('<')) TV_CHECK(parse_generic_params(s, g));
  TV_CHECK(parse_optional_where(s, g));
  return g;
}

Result<List<Attribute>> parse_outer_attributes(ParseStream& s) {
  List<Attribute> out;
  while (peek_attribute(s)) {
    TV_TRY(a, parse_attribute(s));
    out.push_back(a);
  }
  return out;
}

Result<Tokens> parse_expr(ParseStream& s, ExprEnd end) {
  ExprScanner scanner(s.rest());
  return scanner.scan(s, end);
}

// The `>` closing the `<` at `lt` (pairs nested, the `>` of `->` not counted), or
// null. Lookups come in increasing order, as the scans move forward; one pass from
// an unsettled `<` settles every `<` up to where it stops.
const Token* ExprScanner::close_of(const Token* lt) {
  if (lt < settled_to_) {
    // The settled pairs are sorted by their `<`.
    size_t lo = partition_point(matches_.size(), [&](size_t i) { return matches_[i].first < lt; });
    TV_INVARIANT(lo != matches_.size() && matches_[lo].first == lt);
    return matches_[lo].second;
  }
  size_t first = matches_.size();
  std::vector<size_t> open;  // indices into matches_
  const Token* p = lt;
  do {
    if (p->is_punct('-') && p->joint && p + 1 != end_ && p[1].is_punct('>')) {
      p += 2;
      continue;
    }
    if (p->is_punct('<')) {
      open.push_back(matches_.size());
      matches_.push_back({p, nullptr});
    }
    if (p->is_punct('>')) {
      matches_[open.back()].second = p;
      open.pop_back();
    }
    p += p->tree_len();
  } while (!open.empty() && p != end_);
  settled_to_ = p;
  return matches_[first].second;
}

Result<Tokens> ExprScanner::scan(ParseStream& s, ExprEnd end) {
  TV_INVARIANT(s.rest().data() + s.rest().size() == end_);
  const Token* start = s.pos();
  while (!s.at_end() && !s.peek_punct(',')) {
    if (end == ExprEnd::CommaOrSemicolon && s.peek_punct(';')) break;
    // The last token of a run that keeps its commas: a turbofish's `<...>`, a
    // qualified path's `<...>` (followed by `::`), closure bars.
    const Token* last = nullptr;
    if (peek_turbofish(s)) {
      last = close_of(s.pos() + 2);
    } else if (s.peek_punct('<')) {
      last = close_of(s.pos());
      if (last && !ParseStream(Tokens(last + 1, end_)).peek_puncts("::")) last = nullptr;
    } else if (end == ExprEnd::Argument && s.peek_punct('|')) {
      const Token* p = s.pos() + 1;
      while (p != end_ && !p->is_punct('|')) p += p->tree_len();
      if (p != end_) last = p;
    }
    if (!last) {
      s.next();
      continue;
    }
    while (s.pos() <= last) s.next();
  }
  if (s.pos() == start) return s.error("expected expression");
  return s.since(start);
}

void walk_type(const Type& ty, TypeVisitor& v) {
  v.visit_type(ty);
  switch (ty.kind) {
    case Type::Kind::Path:
      if (ty.qself) walk_type(*ty.qself, v);
      walk_path(ty.path, v);
      break;
    case Type::Kind::Reference:
      if (ty.lifetime) v.visit_lifetime(*ty.lifetime);
      walk_type(*ty.elem, v);
      break;
    case Type::Kind::Ptr:
    case Type::Kind::Slice:
    case Type::Kind::Paren:
    case Type::Kind::Group:
      walk_type(*ty.elem, v);
      break;
    case Type::Kind::Array:
      walk_type(*ty.elem, v);
      v.visit_expr(ty.len);
      break;
    case Type::Kind::Tuple:
      for (const auto& e : ty.elems) walk_type(*e, v);
      break;
    case Type::Kind::BareFn:
      for (const auto& lt : ty.bound_lifetimes) v.visit_lifetime(lt);
      for (const auto& e : ty.elems) walk_type(*e, v);
      if (ty.output) walk_type(*ty.output, v);
      break;
    case Type::Kind::TraitObject:
    case Type::Kind::ImplTrait:
      for (const auto& b : ty.bounds) walk_bound(b, v);
      break;
    case Type::Kind::Infer:
    case Type::Kind::Never:
    case Type::Kind::Macro:
      break;
  }
}

// Spacing means nothing inside a type: `Vec<Vec<u8>>` and `Vec<Vec<u8> >` are
// the same type.
bool same_type(const Type& a, const Type& b) {
  return same_tokens(a.tokens, b.tokens, false);
}

SplitGenerics split_for_impl(const Generics& g) {
  SplitGenerics out;
  if (!g.params.empty()) {
    const Token* lt = g.tokens.empty() ? nullptr : &g.tokens.front();
    const Token* gt = g.tokens.empty() ? nullptr : &g.tokens.back();
    // Indices of the tokens whose spacing is fixed up afterwards, per stream.
    std::vector<size_t> impl_seams, type_seams;
    auto push = [](TokenStream& ts, std::vector<size_t>& seams, const Token& t) {
      if (!ts.empty()) seams.push_back(ts.size() - 1);
      seams.push_back(ts.size());
      ts.push(t);
    };
    push(out.impl_generics, impl_seams, angle(lt, '<'));
    push(out.type_generics, type_seams, angle(lt, '<'));
    for (size_t i = 0; i < g.params.size(); ++i) {
      const GenericParam& p = g.params[i];
      if (i > 0) {
        Token comma = comma_after(g.params[i - 1], g);
        push(out.impl_generics, impl_seams, comma);
        push(out.type_generics, type_seams, comma);
      }
      Tokens decl = p.tokens;
      // Drop ` = default`: the `=` sits right before the default's tokens.
      if (!p.default_tokens.empty()) {
        decl = Tokens(p.tokens.data(),
                      static_cast<size_t>(p.default_tokens.data() - 1 - p.tokens.data()));
      }
      out.impl_generics.append(decl);
      if (p.kind == GenericParam::Kind::Lifetime) {
        out.type_generics.append(p.lifetime.tokens);
      } else {
        out.type_generics.push(*p.ident);
      }
    }
    push(out.impl_generics, impl_seams, angle(gt, '>'));
    push(out.type_generics, type_seams, angle(gt, '>'));
    for (size_t i : impl_seams) respace(out.impl_generics, i);
    for (size_t i : type_seams) respace(out.type_generics, i);
  }
  if (g.where_clause && !g.where_clause->predicates.empty()) {
    out.where_clause.append(g.where_clause->tokens);
    respace(out.where_clause, out.where_clause.size() - 1);
  }
  return out;
}

}  // namespace tv::ast
