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
  explicit Expr(const Token& ident) : is_ident_(true) { tokens_.push(ident); }
  // Any other expression: the scanned tokens, spans kept.
  explicit Expr(TokenStream tokens) : tokens_(std::move(tokens)) {}

  // One expression from the front of `s`, which is left at the `,` that ended it
  // (not consumed) or at its end. "failed to parse expression" when there is none.
  // Invisible groups in it keep their precedence: they come out as parentheses,
  // or bare where they hold one token tree or stand where only a type or path fits.
  static Result<Expr> parse(ParseStream& s);
  // The same, for one of the arguments `scanner` reads one after another.
  static Result<Expr> parse(ParseStream& s, ast::ExprScanner& scanner);

  // The identifier, when the expression is a plain one.
  const Token* ident() const { return is_ident_ ? &tokens_[0] : nullptr; }
  // Whether this is the plain identifier `text`.
  bool operator==(std::string_view text) const {
    auto id = ident();
    return id && id->text == text;
  }
  void to_tokens(TokenStream& out) const { out.append(tokens_); }
  TokenStream to_tokens() const { return tokens_; }

 private:
  TokenStream tokens_;  // the identifier alone, or the scanned tokens
  bool is_ident_ = false;
};

}  // namespace tv::parsing
