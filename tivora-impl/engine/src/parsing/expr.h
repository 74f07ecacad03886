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
#include <type_traits>

#include "syntax/error.h"
#include "syntax/parse_stream.h"
#include "syntax/token.h"

namespace tv::ast {
class ExprScanner;
}

namespace tv::parsing {

class Expr {
 public:
  // No expression; what a list of arguments holds before one is read into it.
  Expr() = default;
  // A plain identifier.
  explicit Expr(const Token& ident) : ident_(ident), is_ident_(true) {}
  // Any other expression: tokens that outlive the expression (the input's, or the
  // arena's), spans kept.
  explicit Expr(Tokens tokens) : tokens_(tokens) {}
  // The same, from a stream, whose tokens are copied into the arena.
  explicit Expr(const TokenStream& tokens) : tokens_(intern(tokens)) {}

  // One expression from the front of `s`, which is left at the `,` that ended it
  // (not consumed) or at its end. "failed to parse expression" when there is none.
  // Invisible groups in it keep their precedence: they come out as parentheses,
  // or bare where they hold one token tree or stand where only a type or path fits.
  static Result<Expr> parse(ParseStream& s);
  // The same, for one of the arguments `scanner` reads one after another.
  static Result<Expr> parse(ParseStream& s, ast::ExprScanner& scanner);

  // The identifier, when the expression is a plain one.
  const Token* ident() const { return is_ident_ ? &ident_ : nullptr; }
  // Whether this is the plain identifier `text`.
  bool operator==(std::string_view text) const { return is_ident_ && ident_.text == text; }
  // The expression's tokens: the identifier alone, or the scanned ones.
  Tokens tokens() const { return is_ident_ ? Tokens(&ident_, 1) : tokens_; }
  void to_tokens(TokenStream& out) const { out.append(tokens()); }
  TokenStream to_tokens() const { return TokenStream(tokens()); }

 private:
  Token ident_;    // the identifier, when `is_ident_`
  Tokens tokens_;  // the scanned tokens otherwise
  bool is_ident_ = false;
};

// A list of arguments copies expressions as plain bytes.
static_assert(std::is_trivially_copyable_v<Expr>);

}  // namespace tv::parsing
