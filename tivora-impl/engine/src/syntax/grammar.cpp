// Look-ahead shared by the parsers: the tokens each production begins with.
#include "syntax/grammar.h"

namespace tv::ast {

Error nested_too_deeply(const ParseStream& s) {
  return s.error("nested too deeply");
}

// A const argument that cannot be read as a type: a literal, `-` and a literal,
// `true`/`false`, or a block. Returns the number of token trees, 0 when none.
size_t const_arg_len(const ParseStream& s) {
  const Token* t = s.peek_through();
  if (!t) return 0;
  if (t->kind == TokenKind::Literal || t->is_open(Delim::Brace)) return 1;
  if (t->is_ident("true") || t->is_ident("false")) return 1;
  const Token* u = s.peek_through(1);
  if (t->is_punct('-') && u && u->kind == TokenKind::Literal) return 2;
  return 0;
}

Tokens take_trees(ParseStream& s, size_t n) {
  const Token* start = s.pos();
  for (size_t i = 0; i < n; ++i) s.next();
  return s.since(start);
}

Result<Lifetime> parse_lifetime(ParseStream& s) {
  const Token* start = s.pos();
  const Token* q = lifetime_at(s);
  if (!q) return s.error("expected lifetime");
  s.next();
  if (q == start) s.next();  // the identifier after a bare `'`
  return Lifetime{s.since(start), q + 1};
}

}  // namespace tv::ast
