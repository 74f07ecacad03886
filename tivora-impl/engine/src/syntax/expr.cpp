// Expressions, scanned rather than parsed: where one ends.
#include <vector>

#include "syntax/ast.h"
#include "syntax/grammar.h"
#include "syntax/search.h"

namespace tv::ast {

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
    size_t lo = partition_point(matches_.size(), [&](size_t i) { return matches_[i].first < lt; });
    TV_INVARIANT(lo != matches_.size() && matches_[lo].first == lt);
    return matches_[lo].second;
  }
  size_t first = matches_.size();
  std::vector<size_t> open;  // indices into matches_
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
      matches_[open.back()].second = p;
      open.pop_back();
    }
    p += p->tree_len();
  } while (!open.empty() && p != end_);
  settled_to_ = p;
  return matches_[first].second;
}

Result<Tokens> ExprScanner::scan(ParseStream& s, ExprEnd end) {
  TV_INVARIANT(s.rest().data() + s.rest().size() == end_);
  const Token* start = s.pos();
  while (!s.at_end() && !s.peek_punct(',')) {
    if (end == ExprEnd::CommaOrSemicolon && s.peek_punct(';')) break;
    // The last token of a run that keeps its commas: a turbofish's `<...>`, a
    // qualified path's `<...>` (followed by `::`), closure bars.
    const Token* last = nullptr;
    if (peek_turbofish(s)) {
      last = close_of(s.pos() + 2);
    } else if (s.peek_punct('<')) {
      last = close_of(s.pos());
      if (last && !ParseStream(Tokens(last + 1, end_)).peek_puncts("::")) last = nullptr;
    } else if (end == ExprEnd::Argument && s.peek_punct('|')) {
      const Token* p = s.pos() + 1;
      while (p != end_ && !p->is_punct('|')) p += p->tree_len();
      if (p != end_) last = p;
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
