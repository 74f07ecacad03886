// The derive input: attributes, visibility, fields, variants and the item.
#include "syntax/grammar.h"

namespace tv::ast {

namespace {

// The productions below parse into a node their caller has made (in place in
// its list): a `Result` type of their own would cost its instantiation and a
// copy of the node at each call.

// Attr = `#` `!`? `[` Path (Delimited | `=` Expr)? `]`
Status parse_attribute_into(ParseStream& s, Attribute& a) {
  const Token* start = s.pos();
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
  } else if (const Token* t = in.peek(); t->kind == TokenKind::Open && t->delim != Delim::None) {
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
  return {};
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
    Nest nest(s);
    if (nest.too_deep()) return nested_too_deeply(s);
    // A group that holds no visibility is left for the field's type, which
    // reports what is wrong with it.
    Speculation as_vis(s);
    ParseStream in = as_vis.fork().enter();
    bool empty = in.at_end();
    auto v = parse_visibility(in);
    if (v && in.at_end() && (!v->empty() || empty)) as_vis.commit();
    return s.since(start);
  }
  if (s.eat_ident("pub")) {
    if (s.peek_group(Delim::Paren)) {
      // `pub(in` can only be a visibility, so its errors are reported;
      // `pub (crate::T)` in a tuple field is `pub` and a type.
      Speculation restricted(s);
      ParseStream in = restricted.fork().enter();
      if (in.eat_ident("in")) {
        TV_TRY(path, parse_path_impl(in, PathStyle::Mod));
        (void)path;
        TV_CHECK(in.expect_end());
        restricted.commit();
      } else if (in.eat_ident("crate") || in.eat_ident("self") || in.eat_ident("super")) {
        if (in.at_end()) restricted.commit();
      }
    }
  } else if (s.peek_ident("crate") && s.peek(1) && !s.peek(1)->is_punct(':')) {
    s.next();  // `crate struct S`; `crate::T` is a path
  }
  return s.since(start);
}

// Field = Attr* Vis (Ident `:`)? Type
Status parse_field_into(ParseStream& s, bool named, size_t index, Field& f) {
  const Token* start = s.pos();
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
  return {};
}

// `{` (Field `,`)* Field? `}` or `(` ... `)`, as `s` begins.
Status parse_fields_into(ParseStream& s, Fields& out) {
  bool named = s.peek_group(Delim::Brace);
  out.style = named ? Fields::Style::Named : Fields::Style::Unnamed;
  out.group = s.pos();
  TV_TRY(in, s.expect_group(named ? Delim::Brace : Delim::Paren));
  while (!in.at_end()) {
    size_t index = out.fields.size();
    TV_CHECK(parse_field_into(in, named, index, out.fields.emplace_back()));
    if (in.at_end()) break;
    TV_CHECK(in.expect_punct(','));
  }
  return {};
}

// Variant = Attr* Vis Ident (Fields)? (`=` Expr)?
Status parse_variant_into(ParseStream& s, ExprScanner& discriminants, Variant& v) {
  const Token* start = s.pos();
  TV_TRY(attrs, parse_outer_attributes(s));
  v.attrs = attrs;
  TV_TRY(vis, parse_visibility(s));
  (void)vis;
  TV_TRY(id, s.expect_ident());
  v.ident = id;
  if (s.peek_group(Delim::Brace) || s.peek_group(Delim::Paren)) {
    TV_CHECK(parse_fields_into(s, v.fields));
  }
  if (peek_eq(s)) {
    v.eq = &s.next();
    TV_TRY(e, discriminants.scan(s, ExprEnd::CommaOrSemicolon));
    v.discriminant = e;
  }
  v.tokens = s.since(start);
  return {};
}

// Item = Attr* Vis (`struct` Ident Generics? StructBody
//                  | `enum` Ident Generics? Where? `{` (Variant `,`)* Variant? `}`
//                  | `union` Ident Generics? Where? `{` Fields `}`)
// StructBody = `(` Fields `)` Where? `;` | Where? (`{` Fields `}` | `;`)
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
        TV_CHECK(parse_fields_into(s, d.fields));
        TV_CHECK(parse_optional_where(s, d.generics));
        TV_CHECK(s.expect_punct(';'));
        break;
      }
      TV_CHECK(parse_optional_where(s, d.generics));
      if (s.peek_group(Delim::Brace)) {
        TV_CHECK(parse_fields_into(s, d.fields));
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
        TV_CHECK(parse_variant_into(in, discriminants, d.variants.emplace_back()));
        if (in.at_end()) break;
        TV_CHECK(in.expect_punct(','));
      }
      break;
    }
    case DeriveInput::Data::Union: {
      TV_CHECK(parse_optional_where(s, d.generics));
      if (!s.peek_group(Delim::Brace)) return s.error("expected curly braces");
      TV_CHECK(parse_fields_into(s, d.fields));
      break;
    }
  }
  d.tokens = s.since(start);
  return d;
}

}  // namespace

Result<DeriveInput> parse_derive_input(Tokens tokens) {
  return parse_all(tokens, Span{}, parse_item);
}

Result<List<Attribute>> parse_outer_attributes(ParseStream& s) {
  List<Attribute> out;
  while (peek_attribute(s)) TV_CHECK(parse_attribute_into(s, out.emplace_back()));
  return out;
}

}  // namespace tv::ast
