// Types: the type grammar, the walk over a parsed type, and type equality.
#include "syntax/grammar.h"

namespace tv::ast {

namespace {

// BareFn = ForLifetimes? `unsafe`? (`extern` Abi?)? `fn` `(` Params `)` (`->` Type)?
Status parse_bare_fn(ParseStream& s, Type& ty) {
  if (peek_for_lifetimes(s)) TV_CHECK(parse_for_lifetimes(s, ty.for_lifetimes, ty.bound_lifetimes));
  // The qualifiers and the ABI literal set no field. They survive only in `ty.tokens`, so
  // same_type still tells `unsafe fn()` from `fn()`.
  s.eat_ident("unsafe");
  if (s.eat_ident("extern")) {
    if (const Token* t = s.peek(); t && t->kind == TokenKind::Literal) s.next();
  }
  TV_CHECK(s.expect_keyword("fn"));
  TV_TRY(in, s.expect_group(Delim::Paren));
  while (!in.at_end()) {
    TV_TRY(attrs, parse_outer_attributes(in));
    (void)attrs;
    // An optional parameter name: `a: A`, `_: B`.
    const Token* name = in.peek_through();
    const Token* after = in.peek(1);
    // In `a: A` the colon ends a name. In `a::B` the first colon is joint and a second follows, so
    // `a` starts a path and must stay in the stream.
    if (name && name->is_ident() && after && after->is_punct(':') &&
        !(after->joint && in.peek(2) && in.peek(2)->is_punct(':'))) {
      in.next();
      in.next();
    }
    // `...` has to come last: after an optional comma the group must end.
    if (in.eat_puncts("...")) {
      ty.variadic = true;
      in.eat_punct(',');
      TV_CHECK(in.expect_end());
      break;
    }
    // The type is written straight into its new slot. A trailing comma is fine, since the loop
    // condition sees the end before another parameter is tried.
    TV_CHECK(parse_type_into(in, true, ty.elems.emplace_back()));
    if (in.at_end()) break;
    TV_CHECK(in.expect_punct(','));
  }
  // Without `allow_plus`, `fn() -> A + B` stops before the `+` and leaves it to the caller.
  // `ty.output` is set only after an arrow, so walk_type tests it for null.
  if (s.eat_puncts("->")) TV_CHECK(parse_type_into(s, false, ty.output));
  return {};
}

// Looks ahead on a fork, so `s` does not move and the parsed lifetimes are dropped. `for<'a>
// fn(&'a u8)` gives true; `for<'a> Tr<'a>` gives false, and parse_type_kind then reads it as
// bounds.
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
    // Counts the segments that belong to the trait, so it must be taken before the ones after `>`
    // are added. `<T as a::Tr>::Out` gives 2, and `Out` becomes segment 2 of the same path.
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
  // Set before the first return, so that `()` is a tuple without elements.
  ty.kind = Type::Kind::Tuple;
  if (in.at_end()) return {};
  TV_CHECK(parse_type_into(in, true, ty.elem));
  // Only the comma tells `(A)`, a Paren with `elem`, from `(A,)`, a Tuple of one.
  if (in.at_end()) {
    ty.kind = Type::Kind::Paren;
    return {};
  }
  TV_CHECK(in.expect_punct(','));
  // The first type was parsed before the kind was known. It moves from `elem` to the front of
  // `elems`, the only place where walk_type looks for the members of a tuple.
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
  // A joint `!` belongs to a longer operator such as `!=`, so it does not make a macro call.
  if (bang && bang->is_punct('!') && !bang->joint && body && body->kind == TokenKind::Open) {
    s.next();
    s.next();
    ty.kind = Type::Kind::Macro;
    // A view of the input that includes both delimiters: for `m![A]` the `Open` has a skip of 2,
    // so the body is 3 tokens.
    ty.macro_body = Tokens(body, body->tree_len());
    return {};
  }
  if (allow_plus && s.peek_punct('+')) {
    ty.kind = Type::Kind::TraitObject;
    TypeParamBound& first = ty.bounds.emplace_back();
    // Taken before the `+` is consumed, so that the first bound of `Tr + Send` covers `Tr` alone.
    // The path already parsed then moves from the type into that bound.
    first.tokens = s.since(start);
    first.path = ty.path;
    ty.path = Path();
    s.next();
    // A trailing plus is accepted: `Tr +` is a trait object with one bound.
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
  // With `a::B` in the group and `::C` after it, the group dissolves into the single path
  // `a::B::C`. Only `path` is copied out, so a type with a `qself` stays a Group.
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
  // Takes one sigil per call. `&&T` arrives as two `&` tokens, and the recursion below turns the
  // second into an inner reference.
  if (s.next().is_punct('&')) {
    ty.kind = Type::Kind::Reference;
    if (peek_lifetime(s)) {
      TV_TRY(lt, parse_lifetime(s));
      // The type holds a pointer, so the local value is copied to the arena, where it lives as
      // long as the node.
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
  // No plus here: `&A + B` ends after `A`.
  return parse_type_into(s, false, ty.elem);
}

// Type = Group | Paren | Tuple | Slice | Array | Reference | Ptr | `!` | `_`
//      | QualifiedPath | BareFn | (`dyn` | `impl`) Bounds
//      | Bounds (beginning with `?`, `~` or ForLifetimes)
//      | Path | Path `!` Delimited | Path `+` Bounds
// Bounds take one bound only without `allow_plus` (after `&`, `*` and `->`).
Status parse_type_kind(ParseStream& s, Type& ty, bool allow_plus) {
  // The caller must have ruled out an empty stream, as this dereferences the position. `t` refers
  // to the token in the buffer, so it still names the first token after `s.next()`.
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
  // Keywords are identifier tokens too, so they are tested before the path branch. The `for<...>`
  // test must also precede the one for bounds below, which would take any binder.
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

}  // namespace

// Nested types come back through here, so the depth check bounds the recursion of the whole
// grammar. `out` is set before parsing: after an error it may point to a half-filled node and must
// not be used.
Status parse_type_into(ParseStream& s, bool allow_plus, TypePtr& out) {
  Nest nest(s);
  if (nest.too_deep()) return nested_too_deeply(s);
  if (s.at_end()) return s.error("expected type");
  const Token* start = s.pos();
  Type* ty = arena_new<Type>();
  out = ty;
  TV_CHECK(parse_type_kind(s, *ty, allow_plus));
  // The extent is known only once the kind has been parsed. same_type relies on these tokens, and
  // for a path they include a leading `<T as Tr>`.
  ty->tokens = s.since(start);
  if (ty->kind == Type::Kind::Path) ty->path.tokens = ty->tokens;
  return {};
}

Result<TypePtr> parse_type_impl(ParseStream& s, bool allow_plus) {
  TypePtr t;
  TV_CHECK(parse_type_into(s, allow_plus, t));
  return t;
}

// Accepts `A + B` as one bare trait object.
Result<TypePtr> parse_type(ParseStream& s) {
  return parse_type_impl(s, true);
}

// ---------------------------------------------------------------------------
// Walking

namespace {

// Declared early because walk_args and walk_bound call each other.
void walk_bound(const TypeParamBound& b, TypeVisitor& v);

void walk_args(const List<GenericArgument>& args, TypeVisitor& v) {
  for (const auto& a : args) {
    if (v.stopped()) return;
    // A refusal skips this argument alone, while `stopped()` ends the whole walk.
    if (!v.enter_argument(a)) continue;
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
        // Source order: in `Item<'a> = T` the arguments of the name come before the type.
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

void walk_bound(const TypeParamBound& b, TypeVisitor& v) {
  if (v.stopped()) return;
  switch (b.kind) {
    case TypeParamBound::Kind::Trait:
      // Binder lifetimes are reported like any other, ahead of the path that may use them.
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

}  // namespace

void walk_path(const Path& p, TypeVisitor& v) {
  if (v.stopped()) return;
  // The path is visited before its arguments, and the segments are walked from left to right.
  v.visit_path(p);
  for (const auto& seg : p.segments) {
    const PathArguments& args = seg.arguments;
    walk_args(args.args, v);
    // For `Fn(A) -> B` the visitor decides whether `A` and `B` are walked; a refusal moves on to
    // the next segment.
    if (args.kind != PathArguments::Kind::Parenthesized || !v.enter_parenthesized(args)) continue;
    for (const auto& in : args.inputs) walk_type(*in, v);
    if (args.output) walk_type(*args.output, v);
  }
}

void walk_type(const Type& ty, TypeVisitor& v) {
  if (v.stopped()) return;
  // The visitor sees the type even when enter_type then keeps the walk out of its parts.
  v.visit_type(ty);
  if (!v.enter_type(ty)) return;
  switch (ty.kind) {
    case Type::Kind::Path:
      // `<T as Tr>::Out` visits `T` first, then the joined path `Tr::Out`.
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
    // A macro body is raw tokens, not parsed types, so nothing inside it is visited.
    case Type::Kind::Macro:
      break;
  }
}

// Spacing means nothing inside a type: `Vec<Vec<u8>>` and `Vec<Vec<u8> >` are
// the same type.
bool same_type(const Type& a, const Type& b) {
  // Compares spelling, not meaning: `a::B` and `B` differ, and so do `(A)` and `A`.
  return same_tokens(a.tokens, b.tokens, false);
}

}  // namespace tv::ast
