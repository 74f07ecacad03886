// Look-ahead shared by the parsers: the tokens each production begins with.
#include "syntax/grammar.h"

namespace tv::ast {

ErrorBox nested_too_deeply(const ParseStream& s) {
  return s.error("nested too deeply");
}

// The `'` of the lifetime at the front of `s`: bare, or all an invisible group
// holds (`$l:lifetime`, through nested groups); null when there is none.
const Token* lifetime_at(const ParseStream& s) {
  ParseStream f = s.fork();
  bool grouped = f.peek_group(Delim::None);
  if (grouped) f = f.enter().look_through();
  Tokens r = f.rest();
  if (r.size() < 2 || !r[0].is_punct('\'') || !r[1].is_ident()) return nullptr;
  if (grouped && r.size() != 2) return nullptr;
  return r.data();
}

bool peek_lifetime(const ParseStream& s) {
  return lifetime_at(s) != nullptr;
}

// `::` at the front, and not the start of a turbofish `::<`.
bool peek_path_sep(const ParseStream& s) {
  if (!s.peek_puncts("::")) return false;
  Tokens r = s.rest();
  return !(r.size() > 2 && r[2].is_punct('<'));
}

bool peek_turbofish(const ParseStream& s) {
  Tokens r = s.rest();
  return s.peek_puncts("::") && r.size() > 2 && r[2].is_punct('<');
}

// A lone `:` (not the first half of `::`).
bool peek_colon(const ParseStream& s) {
  return s.peek_punct(':') && !s.peek_puncts("::");
}
// A lone `=` (not `==` or `=>`).
bool peek_eq(const ParseStream& s) {
  return s.peek_punct('=') && !s.peek_puncts("==") && !s.peek_puncts("=>");
}

bool is_path_keyword(std::string_view t) {
  return t == "self" || t == "super" || t == "crate" || t == "Self";
}

// Whether the next token can begin a path in type position.
bool peek_path_start(const ParseStream& s) {
  if (s.peek_puncts("::")) return true;
  const Token* t = s.peek_through();
  if (!t || !t->is_ident() || t->text == "_") return false;
  return !is_keyword(t->text) || is_path_keyword(t->text);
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
