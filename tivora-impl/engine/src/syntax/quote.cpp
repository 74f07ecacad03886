#include "syntax/quote.h"

#include <string>

#include "syntax/error.h"
#include "syntax/lexer.h"

namespace tv {

namespace {

struct Splice {
  std::string_view tmpl;
  Pieces pieces;
};

void splice_piece(void* ctx, std::string_view name, TokenStream& out) {
  const auto& s = *static_cast<const Splice*>(ctx);
  for (const auto& [piece_name, piece] : s.pieces) {
    if (piece_name == name) return out.append(piece.tokens);
  }
  internal_error("quote: no piece `" + std::string(name) + "` for template `" +
                 std::string(s.tmpl) + "`");
}

}  // namespace

void quote_into(TokenStream& out, std::string_view tmpl, Pieces pieces) {
  Splice s{tmpl, pieces};
  if (auto error = lex_template(tmpl, out, splice_piece, &s)) {
    internal_error("quote: " + error->message + " at byte " + std::to_string(error->offset) +
                   " of template `" + std::string(tmpl) + "`");
  }
}

TokenStream quote(std::string_view tmpl, Pieces pieces) {
  TokenStream out;
  quote_into(out, tmpl, pieces);
  return out;
}

Token ident_token(std::string_view text, Span span) {
  return Token::ident(intern(std::string(text)), span);
}

Token str_literal(std::string_view value, Span span) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string lit;
  lit.reserve(value.size() + 2);
  lit += '"';
  for (char c : value) {
    switch (c) {
      case '"':
        lit += "\\\"";
        break;
      case '\\':
        lit += "\\\\";
        break;
      case '\n':
        lit += "\\n";
        break;
      case '\r':
        lit += "\\r";
        break;
      case '\t':
        lit += "\\t";
        break;
      case '\0':
        lit += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          lit += "\\x";
          lit += kHex[(c >> 4) & 0xF];
          lit += kHex[c & 0xF];
        } else {
          lit += c;
        }
    }
  }
  lit += '"';
  return Token::literal(intern(std::move(lit)), span);
}

Token int_literal(uint64_t value, Span span) {
  return Token::literal(intern(std::to_string(value)), span);
}

}  // namespace tv
