// Template builder: generated code written as the Rust it produces.
//
//   quote_into(out, "impl #ig tivora::core::convert::AsRef<#ret> for #name #tg #wc { #body }",
//              {{"ig", split.impl_generics}, {"ret", ret}, ...});
//
// The template is lexed with call-site spans; `#name` is replaced by the piece
// named `name`, whose tokens keep their own spans. A `#` that is not followed by
// an identifier (as in `#[inline]`) is an ordinary token. A malformed template or
// an unknown piece name is a bug in the engine: an internal error.
//
// Templates are lexed once per process (see `quote_into`): only their text is
// kept, never a piece, so nothing of one derive call reaches another.
#pragma once

#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <utility>

#include "syntax/token.h"

namespace tv {

// What a `#name` stands for: a view of tokens that outlive the call, or one
// token. A temporary stream (`{"body", quote("a + b")}`) is copied into the
// per-call arena, so a named `Pieces` list built from temporaries stays valid. A
// piece owns nothing and never points into itself, so copies are plain and
// nothing is destroyed.
class Piece {
 public:
  Piece(Tokens t) : view_(t) {}
  Piece(const TokenStream& t) : view_(t.view()) {}
  Piece(TokenStream&& t) : view_(intern(t)) {}
  Piece(const Token& t) : single_(t), is_single_(true) {}

  Tokens tokens() const { return is_single_ ? Tokens(&single_, 1) : view_; }

 private:
  union {
    Tokens view_;   // unless is_single_
    Token single_;  // is_single_
  };
  bool is_single_ = false;
};
static_assert(std::is_trivially_destructible_v<Piece>);

using Pieces = std::initializer_list<std::pair<std::string_view, Piece>>;

// Each distinct template is lexed once per process and kept, immutable, in a
// cache shared by all threads; a use copies its tokens and splices the pieces in.
void quote_into(TokenStream& out, std::string_view tmpl, Pieces pieces = {});
TokenStream quote(std::string_view tmpl, Pieces pieces = {});

// Helpers for pieces the templates often need, all with the call-site span.
Token ident_token(std::string_view text, Span span = {});   // interned copy of `text`
Token str_literal(std::string_view value, Span span = {});  // "value", escaped
Token int_literal(uint64_t value, Span span = {});          // unsuffixed: 0, 1, ...

}  // namespace tv
