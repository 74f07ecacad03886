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
#include <utility>

#include "syntax/token.h"

namespace tv {

// What a `#name` stands for: a view of tokens that outlive the call, one token,
// or a stream the piece owns (a temporary such as `{"body", quote("a + b")}`
// moves in, so a named `Pieces` list built from temporaries stays valid). A piece
// never points into itself, so copies and assignments are plain.
class Piece {
 public:
  Piece(Tokens t) : view_(t) {}
  Piece(const TokenStream& t) : view_(t.view()) {}
  Piece(TokenStream&& t) : owned_(std::move(t)), store_(Store::Owned) {}
  Piece(const Token& t) : single_(t), store_(Store::Single) {}

  Tokens tokens() const {
    switch (store_) {
      case Store::Single:
        return {&single_, 1};
      case Store::Owned:
        return owned_.view();
      case Store::View:
        break;
    }
    return view_;
  }

 private:
  enum class Store : uint8_t { View, Single, Owned };
  Tokens view_;
  Token single_;
  TokenStream owned_;
  Store store_ = Store::View;
};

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
