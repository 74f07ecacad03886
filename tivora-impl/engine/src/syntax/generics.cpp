// Lifetime bounds, trait bounds, generic parameters and where clauses, and the
// generics printed for an impl (`split_for_impl`).

#include "syntax/grammar.h"

namespace tv::ast {

// `for` `<` (Lifetime `,`)* Lifetime? `>`
Status parse_for_lifetimes(ParseStream& s, Tokens& tokens, List<Lifetime>& out) {
  const Token* start = s.pos();
  TV_CHECK(s.expect_keyword("for"));
  TV_CHECK(s.expect_punct('<'));
  while (!s.eat_punct('>')) {
    TV_TRY(lt, parse_lifetime(s));
    out.push_back(lt);
    // After a lifetime comes either a comma or the closing `>`, so `for<>` and `for<'a,>` pass
    // while `for<'a 'b>` fails.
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

namespace {

// Lifetime (`+` Lifetime)* `+`?
Status parse_lifetime_bounds_into(ParseStream& s, List<Lifetime>& out) {
  // No lifetime at all is a success with an empty list, and a trailing `+` is consumed before the
  // loop test ends the run.
  while (peek_lifetime(s)) {
    TV_TRY(lt, parse_lifetime(s));
    out.push_back(lt);
    if (!s.eat_punct('+')) break;
  }
  return {};
}

// `use<'a, T>`: the precise-capturing bound of `impl Trait`, kept as written.
Status skip_use_bound(ParseStream& s) {
  TV_CHECK(s.expect_keyword("use"));
  TV_CHECK(s.expect_punct('<'));
  // Stops at the first `>` without checking what comes before it; running out of tokens first is
  // the error.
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
    Nest nest(s);
    if (nest.too_deep()) return nested_too_deeply(s);
    ParseStream in = s.enter();
    // The inner bound fills the same `b`, so its kind, modifier and path need no copying out. For
    // `(?Sized)` the inner call sets `b.tokens` to `?Sized`, and the assignment at the end
    // replaces that with the whole group.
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
    // The lifetimes may stand before or after the modifier, but not in both places. A parsed
    // `for<...>` leaves `b.for_lifetimes` non-empty, which is how the second position knows the
    // first was used.
    if (b.for_lifetimes.empty() && peek_for_lifetimes(s)) {
      TV_CHECK(parse_for_lifetimes(s, b.for_lifetimes, b.bound_lifetimes));
    }
    TV_CHECK(parse_path_into(s, PathStyle::Bound, b.path));
  }
  b.tokens = s.since(start);
  return {};
}

}  // namespace

// Tells whether a bound follows a `:` or `+`, without consuming anything. Callers rely on it to
// accept an empty bound list and a trailing `+`.
bool peek_bound_start(const ParseStream& s) {
  if (peek_lifetime(s) || s.peek_group(Delim::Paren) || s.peek_group(Delim::None)) return true;
  if (s.peek_punct('?') || s.peek_punct('~')) return true;
  if (s.peek_ident("for") || s.peek_ident("use")) return true;
  return peek_path_start(s);
}

// Bound (`+` Bound)* `+`?; one bound only without `allow_plus`.
Status parse_bounds_into(ParseStream& s, bool allow_plus, List<TypeParamBound>& out) {
  // The first bound is parsed unconditionally, so a caller that permits none has to test
  // `peek_bound_start` beforehand. In `A + B +,` the last `+` is eaten and the comma then ends the
  // loop. Without `allow_plus` a `+` stays in the stream.
  do {
    TV_CHECK(parse_bound_into(s, out.emplace_back()));
    if (!allow_plus || !s.eat_punct('+')) break;
  } while (peek_bound_start(s));
  return {};
}

namespace {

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
// Into `p`, a new element of its caller's list.
Status parse_generic_param_into(ParseStream& s, GenericParam& p) {
  // Taken before the attributes, so `p.tokens` includes them. The parsed attributes are dropped,
  // and `p.attrs` keeps just their tokens.
  const Token* start = s.pos();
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
      TV_CHECK(parse_lifetime_bounds_into(s, p.lifetime_bounds));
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
    // For a const parameter `bounds_tokens` holds the type: `const N: usize = 3` gives `usize`
    // here and `3` in `default_tokens`.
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
      // `T:` with nothing after it is accepted, leaving `colon` true and the bounds empty.
      if (peek_bound_start(s)) TV_CHECK(parse_bounds_into(s, true, p.bounds));
      p.bounds_tokens = s.since(b);
    }
    if (s.eat_punct('=')) {
      // The default's tokens must start directly after the `=`, because `split_for_impl` steps
      // back one token from them to find it.
      const Token* d = s.pos();
      TV_TRY(def, parse_type_impl(s, true));
      (void)def;
      p.default_tokens = s.since(d);
    }
  }
  p.tokens = s.since(start);
  return {};
}

}  // namespace

// `<` (GenericParam `,`)* GenericParam? `>`
Status parse_generic_params(ParseStream& s, Generics& g) {
  const Token* start = s.pos();
  TV_CHECK(s.expect_punct('<'));
  while (!s.eat_punct('>')) {
    TV_CHECK(parse_generic_param_into(s, g.params.emplace_back()));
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
  // The clause is copied into the arena because `g` keeps a pointer to it and the local `w` ends
  // with this call.
  WhereClause* stored = arena_new<WhereClause>();
  *stored = w;
  g.where_clause = stored;
  return {};
}

Result<TypeParamBound> parse_type_param_bound(ParseStream& s) {
  // Takes a single bound; a following `+` is left for the caller.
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
    TV_CHECK(parse_lifetime_bounds_into(s, p.lifetime_bounds));
  } else {
    p.kind = WherePredicate::Kind::Type;
    if (peek_for_lifetimes(s)) {
      // Needed as an output argument and then dropped: the predicate keeps the `for<...>` as
      // tokens only.
      List<Lifetime> lts;
      TV_CHECK(parse_for_lifetimes(s, p.for_lifetimes, lts));
    }
    TV_TRY(ty, parse_type_impl(s, true));
    p.bounded_ty = ty;
    if (!peek_colon(s)) return s.error("expected `:`");
    s.next();
    if (peek_bound_start(s)) TV_CHECK(parse_bounds_into(s, true, p.bounds));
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
  // The clause ends before a `{`, a `;` or the end of the stream, so a bare `where` succeeds with
  // no predicates.
  while (!s.at_end() && !s.peek_group(Delim::Brace) && !s.peek_punct(';')) {
    TV_TRY(p, parse_where_predicate(s));
    w.predicates.push_back(p);
    // Reset for each predicate so that the flag describes the last one: `where T: A, U: B` ends
    // with false, `where T: A,` with true.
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

// ---------------------------------------------------------------------------
// Printing for an impl

namespace {

// A comma for the split generics: the input's own after `p` when there is one.
Token comma_after(const GenericParam& p, const Generics& g) {
  // Relies on `p.tokens` being a slice of the array behind `g.tokens`, so that the token one past
  // it is the separator as written.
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
  // A `'` keeps its spacing, since it belongs to the lifetime name after it. Otherwise `<` before
  // `#` becomes joint, while `<` before `'a` and a token that ends the stream do not.
  if (i >= v.size() || v[i].kind != TokenKind::Punct || v[i].ch == '\'') return;
  v[i].joint = v[i].ch != ',' && i + 1 < v.size() && v[i + 1].kind == TokenKind::Punct &&
               v[i + 1].ch != '\'';
}

}  // namespace

// Splits the parameters into the list an impl declares and the list its type is given. `<'a, T: Tr
// = u8, const N: usize>` yields `<'a, T: Tr, const N: usize>` and `<'a, T, N>`. Without parameters
// both streams stay empty, even for a written `<>`.
SplitGenerics split_for_impl(const Generics& g) {
  SplitGenerics out;
  if (!g.params.empty()) {
    const Token* lt = g.tokens.empty() ? nullptr : &g.tokens.front();
    const Token* gt = g.tokens.empty() ? nullptr : &g.tokens.back();
    // Indices of the tokens whose spacing is fixed up afterwards, per stream.
    PodVector<size_t> impl_seams, type_seams;
    // Records the pushed token and the one before it, since both have a new right-hand neighbour.
    // An index recorded twice does no harm, as `respace` computes the same result again.
    auto push = [](TokenStream& ts, PodVector<size_t>& seams, const Token& t) {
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
        // For `T: Tr = u8` the default starts at token 4, so the declaration is cut to the 3
        // tokens `T: Tr`. Attributes at the front stay in it.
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
    // Runs only after both streams are complete, because `respace` reads the token that follows
    // each seam.
    for (size_t i : impl_seams) respace(out.impl_generics, i);
    for (size_t i : type_seams) respace(out.type_generics, i);
  }
  // A `where` without predicates is left out of the result.
  if (g.where_clause && !g.where_clause->predicates.empty()) {
    out.where_clause.append(g.where_clause->tokens);
    // The last copied token may have been joint to something after the clause; nothing follows it
    // in this stream, so a closing `>` loses that mark.
    respace(out.where_clause, out.where_clause.size() - 1);
  }
  return out;
}

}  // namespace tv::ast
