// A scanner that cuts one expression off the front of a token stream without
// building a syntax tree: the arguments of a formatting attribute only need to be
// told apart (where does each one end?) and recognised as a plain identifier.
//
// Commas end an expression except inside a delimited group, inside `<...>` that is
// directly preceded or followed by `::` (a turbofish, a qualified path), and
// between the two bars of closure parameters.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "syntax/error.h"
#include "syntax/parse_stream.h"
#include "syntax/token.h"

namespace tv::parsing {

// A position in an immutable run of token trees.
struct Cursor {
  const Token* pos = nullptr;
  const Token* end = nullptr;

  bool at_end() const { return pos == end; }
};

// What a token parser consumed (a contiguous run, whole token trees) and where it
// stopped.
struct Step {
  Tokens tokens;
  Cursor rest;
};
using Scanned = std::optional<Step>;

// One punctuation character `c`, joint or alone.
Scanned punct(Cursor c, char ch);
// One punctuation character `ch` with exactly the given spacing.
Scanned punct_with_spacing(Cursor c, char ch, bool joint);
// `::`: a `:` joint to a second `:`.
Scanned path_sep(Cursor c);
// Any one token tree: identifier, literal, punctuation character, or whole group.
Scanned token_tree(Cursor c);
// From `open` to its matching `close`, nested pairs counted (`close` is tried first,
// so `||` is a complete pair of bars).
Scanned balanced_pair(Cursor c, char open, char close);

class Expr {
 public:
  // The `Identifier` form.
  explicit Expr(const Token& ident) : is_ident_(true) { tokens_.push(ident); }
  // The `Other` form: the scanned tokens, spans kept.
  explicit Expr(TokenStream tokens) : tokens_(std::move(tokens)) {}

  // One expression from the front of `s`, which is left at the `,` that ended it
  // (not consumed) or at its end. "failed to parse expression" when there is none.
  // Invisible groups in it keep their precedence: they come out as parentheses,
  // or bare where they hold one token tree or a type.
  static Result<Expr> parse(ParseStream& s);

  // The identifier of the `Identifier` form.
  const Token* ident() const { return is_ident_ ? &tokens_[0] : nullptr; }
  // Whether this is the `Identifier` form spelled `text`.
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
