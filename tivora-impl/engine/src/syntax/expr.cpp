// Expressions, scanned rather than parsed: where one ends, and what a `<` in one
// means.

#include "syntax/ast.h"
#include "syntax/search.h"

namespace tv::ast {

namespace {

// Identifiers that end an operand, so that a `<` after them compares or shifts:
// `self < x`, `true < x`, `f.await << 2`. After any other keyword an operand
// begins (`return <T>::f()`, `x as <T as Tr>::Y`).
bool ends_operand(const Token& ident) {
  std::string_view t = ident.text;
  if (!is_keyword(t)) return true;
  return t == "self" || t == "Self" || t == "super" || t == "crate" || t == "true" ||
         t == "false" || t == "await";
}

// Whether the `<` at `lt` comes right after `::` (a turbofish).
bool after_path_sep(const Token* first, const Token* lt) {
  return lt - first >= 2 && lt[-1].is_punct(':') && lt[-2].is_punct(':') && lt[-2].joint;
}

}  // namespace

bool opens_generic_arguments(const Token* first, const Token* lt, bool inside) {
  if (inside) return true;
  // A run of `<` that begins an operand opens nested arguments
  // (`<<T as Tr>::X as Ur>::Y`); one after an operand is `<<`.
  while (lt != first && lt[-1].is_punct('<') && lt[-1].joint) --lt;
  if (lt == first) return true;
  const Token& prev = lt[-1];
  switch (prev.kind) {
    case TokenKind::Ident:
      return !ends_operand(prev);
    case TokenKind::Punct:
      return prev.ch != '?';  // `a? < b`: a postfix `?` ends an operand
    case TokenKind::Literal:
    case TokenKind::Open:
    case TokenKind::Close:
      return false;  // `1 < b`, `(a) < b`, `a[0] < b`
  }
  return false;
}

Result<Tokens> parse_expr(ParseStream& s, ExprEnd end) {
  ExprScanner scanner(s.rest());
  return scanner.scan(s, end);
}

// The `>` closing the `<` at `lt` (pairs nested, the `>` of `->` not counted), or
// null. Lookups come in increasing order, as the scans move forward; one pass from
// an unsettled `<` settles every `<` up to where it stops.
const Token* ExprScanner::close_of(const Token* lt) {
  if (lt < settled_to_) {
    // The settled pairs are sorted by their `<`.
    size_t lo = partition_point(matches_.size(), [&](size_t i) { return matches_[i].lt < lt; });
    TV_INVARIANT(lo != matches_.size() && matches_[lo].lt == lt);
    return matches_[lo].gt;
  }
  size_t first = matches_.size();
  PodVector<size_t> open;  // indices into matches_
  const Token* p = lt;
  do {
    if (p->is_punct('-') && p->joint && p + 1 != end_ && p[1].is_punct('>')) {
      p += 2;
      continue;
    }
    if (p->is_punct('<')) {
      open.push_back(matches_.size());
      matches_.push_back({p, nullptr});
    }
    if (p->is_punct('>')) {
      matches_[open.back()].gt = p;
      open.pop_back();
    }
    p += p->tree_len();
  } while (!open.empty() && p != end_);
  settled_to_ = p;
  return matches_[first].gt;
}

Result<Tokens> ExprScanner::scan(ParseStream& s, ExprEnd end) {
  TV_INVARIANT(s.rest().data() + s.rest().size() == end_);
  const Token* start = s.pos();
  while (!s.at_end() && !s.peek_punct(',')) {
    if (end == ExprEnd::CommaOrSemicolon && s.peek_punct(';')) break;
    // The last token of a run that keeps its commas: a turbofish's `<...>`, a
    // qualified path's `<...>` (an operand's `<...>` followed by `::`), closure bars.
    const Token* p = s.pos();
    const Token* last = nullptr;
    if (p->is_punct('<') && opens_generic_arguments(start, p, false)) {
      last = close_of(p);
      if (last && !after_path_sep(start, p) &&
          !ParseStream(Tokens(last + 1, end_)).peek_puncts("::")) {
        last = nullptr;
      }
    } else if (end == ExprEnd::Argument && s.peek_punct('|')) {
      const Token* bar = p + 1;
      while (bar != end_ && !bar->is_punct('|')) bar += bar->tree_len();
      if (bar != end_) last = bar;
    }
    if (!last) {
      s.next();
      continue;
    }
    while (s.pos() <= last) s.next();
  }
  if (s.pos() == start) return s.error("expected expression");
  return s.since(start);
}

}  // namespace tv::ast
