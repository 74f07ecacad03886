#include "syntax/unicode.h"

#include <algorithm>
#include <iterator>

namespace tv {
namespace {

struct UnicodeRange {
  char32_t lo, hi;
};

#include "syntax/unicode_tables.inc"

template <size_t N>
bool in_table(const UnicodeRange (&table)[N], char32_t c) {
  // The first range whose end is not below `c` is the only one that can hold it.
  auto it = std::lower_bound(std::begin(table), std::end(table), c,
                             [](const UnicodeRange& r, char32_t x) { return r.hi < x; });
  return it != std::end(table) && it->lo <= c;
}

}  // namespace

bool is_xid_start(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return in_table(kXIDStart, c);
}

bool is_xid_continue(char32_t c) {
  if (c < 0x80)
    return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '_';
  return in_table(kXIDContinue, c);
}

}  // namespace tv
