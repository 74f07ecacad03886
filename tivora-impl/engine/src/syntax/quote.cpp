/*
 * Splices pieces into a template's constant token table and builds single tokens from run-time
 * values. An expansion sums the piece sizes, reserves once, copies template runs and pieces
 * alternately, then widens the groups that gained tokens. The token helpers intern their text, so
 * it lives in the thread's arena until the enclosing scope ends.
 */
#include "syntax/quote.h"

#include <cstdint>
#include <string>

namespace tv {

namespace quote_detail {

void expand(TokenStream& out, const Shape& t, const Tokens* pieces) {
  TokenBuffer& raw = out.raw();
  const size_t base = raw.size();
  // Skips are relative distances, so an unchanged copy is already right; `pieces` may be null
  // here.
  if (t.n_holes == 0) {
    raw.append(t.tokens, t.tokens + t.n_tokens);
    return;
  }
  // before[h]: tokens the pieces of the holes before hole h add. Templates have
  // few holes, so the counts usually fit on the stack.
  constexpr size_t kOnStack = 32;
  uint32_t before_small[kOnStack + 1];
  PodVector<uint32_t> before_large;
  uint32_t* before = before_small;
  if (t.n_holes > kOnStack) {
    before_large.resize(t.n_holes + 1);
    before = before_large.data();
  }
  before[0] = 0;
  for (size_t h = 0; h < t.n_holes; ++h) {
    // A name used twice counts twice, since this runs over holes, not names.
    before[h + 1] = before[h] + uint32_t(pieces[t.holes[h].name].size());
  }
  // One allocation for the whole result instead of one per insertion; growing
  // at least twofold keeps a stream that many uses append to linear.
  size_t need = base + t.n_tokens + before[t.n_holes];
  // This can move the buffer, so no piece may view `out` itself.
  if (need > raw.capacity()) raw.reserve(need > 2 * raw.capacity() ? need : 2 * raw.capacity());
  uint32_t from = 0;
  for (size_t h = 0; h < t.n_holes; ++h) {
    const Hole& hole = t.holes[h];
    Tokens piece = pieces[hole.name];
    raw.append(t.tokens + from, t.tokens + hole.at);
    raw.append(piece.data(), piece.data() + piece.size());
    from = hole.at;
  }
  raw.append(t.tokens + from, t.tokens + t.n_tokens);
  // For `f(#x)` with a three-token piece, `before` is {0, 3}: the Open stays at 1, its skip grows
  // from 1 to 4, and the Close is found at 5.
  for (size_t i = 0; i < t.n_groups; ++i) {
    const Group& g = t.groups[i];
    Token& open = raw[base + g.open + before[g.first_hole]];
    open.skip += before[g.end_hole] - before[g.first_hole];
    raw[base + g.open + before[g.first_hole] + open.skip].skip = open.skip;
  }
}

TokenStream expanded(const Shape& t, const Tokens* pieces) {
  TokenStream out;
  expand(out, t, pieces);
  return out;
}

}  // namespace quote_detail

Token ident_token(std::string_view text, Span span) {
  return Token::ident(intern(text), span);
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
        // The cast keeps bytes from 0x80 up, negative where char is signed, out of this branch;
        // they are copied unchanged. Byte 0x1B becomes `\x1b`.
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
