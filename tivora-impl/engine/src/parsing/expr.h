// One argument of a formatting attribute, cut off the front of a token stream by
// the parser's expression scanner (`ast::parse_expr` with `ExprEnd::Argument`)
// without building a syntax tree: the arguments only need to be told apart
// (where does each one end?) and recognised as a plain identifier.
//
// Commas end an expression except inside a delimited group, inside `<...>` that is
// directly preceded or followed by `::` (a turbofish, a qualified path), and
// between the two bars of closure parameters.
#pragma once

#include <string_view>
#include <utility>
#include <variant>

#include "syntax/error.h"
#include "syntax/parse_stream.h"
#include "syntax/token.h"

namespace tv::ast {
class ExprScanner;
}

namespace tv::parsing {

class Expr {
 public:
  // A plain identifier.
  explicit Expr(const Token& ident) : value_(ident) {}
  // Any other expression: the scanned tokens, spans kept.
  explicit Expr(TokenStream tokens) : value_(std::move(tokens)) {}

  // One expression from the front of `s`, which is left at the `,` that ended it
  // (not consumed) or at its end. "failed to parse expression" when there is none.
  // Invisible groups in it keep their precedence: they come out as parentheses,
  // or bare where they hold one token tree or stand where only a type or path fits.
  static Result<Expr> parse(ParseStream& s);
  // The same, for one of the arguments `scanner` reads one after another.
  static Result<Expr> parse(ParseStream& s, ast::ExprScanner& scanner);

  // The identifier, when the expression is a plain one.
  const Token* ident() const { return std::get_if<Token>(&value_); }
  // Whether this is the plain identifier `text`.
  bool operator==(std::string_view text) const {
    auto id = ident();
    return id && id->text == text;
  }
  void to_tokens(TokenStream& out) const;
  TokenStream to_tokens() const {
    TokenStream out;
    to_tokens(out);
    return out;
  }

 private:
  std::variant<Token, TokenStream> value_;
};

}  // namespace tv::parsing
