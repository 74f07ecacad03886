// Template builder: generated code written as the Rust it produces.
//
//   quote_into(out, "impl #ig tivora::core::convert::AsRef<#ret> for #name #tg #wc { #body }",
//              {{"ig", split.impl_generics}, {"ret", ret}, ...});
//
// The template is lexed with call-site spans; `#name` is replaced by the piece
// named `name`, whose tokens keep their own spans. A `#` that is not followed by
// an identifier (as in `#[inline]`) is an ordinary token. A malformed template or
// an unknown piece name is a bug in the engine: an internal error.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "syntax/token.h"

namespace tv {

struct Piece {
  Tokens tokens;
  Token single;  // storage when built from one token
  Piece(Tokens t) : tokens(t) {}
  Piece(const TokenStream& t) : tokens(t.view()) {}
  Piece(const Token& t) : single(t) { tokens = Tokens(&single, 1); }
  Piece(const Piece& o) : tokens(o.tokens), single(o.single) {
    if (o.tokens.data() == &o.single) tokens = Tokens(&single, 1);
  }
};

using Pieces = std::initializer_list<std::pair<std::string_view, Piece>>;

void quote_into(TokenStream& out, std::string_view tmpl, Pieces pieces = {});
TokenStream quote(std::string_view tmpl, Pieces pieces = {});

// Helpers for pieces the templates often need, all with the call-site span.
Token ident_token(std::string_view text, Span span = {});   // interned copy of `text`
Token str_literal(std::string_view value, Span span = {});  // "value", escaped
Token int_literal(uint64_t value, Span span = {});          // unsuffixed: 0, 1, ...

}  // namespace tv
