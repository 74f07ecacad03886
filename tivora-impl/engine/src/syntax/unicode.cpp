/*
 * Classifies identifier characters and decodes UTF-8 one character at a time. ASCII is answered by
 * direct comparison; other characters take a binary search over range tables.
 */
#include "syntax/unicode.h"

#include "syntax/search.h"

namespace tv {
namespace {

// Both ends are inclusive; the search needs each table sorted, without overlaps.
struct UnicodeRange {
  char32_t lo, hi;
};

#include "syntax/unicode_tables.inc"

template <size_t N>
bool in_table(const UnicodeRange (&table)[N], char32_t c) {
  // The first range whose end is not below `c` is the only one that can hold it.
  size_t lo = partition_point(N, [&](size_t i) { return table[i].hi < c; });
  return lo != N && table[lo].lo <= c;
}

}  // namespace

bool is_xid_start(char32_t c) {
  // Setting bit 0x20 folds upper case to lower: `A` (0x41) becomes 0x61.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return in_table(kXIDStart, c);
}

bool is_xid_continue(char32_t c) {
  if (c < 0x80)
    return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '_';
  return in_table(kXIDContinue, c);
}

// `i` must be inside `s`. Failures set `len` to 1, so a caller can step on.
char32_t decode_utf8(std::string_view s, size_t i, size_t& len) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  size_t n;
  char32_t c;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    c = b0 & 0x07;
  } else {
    len = 1;
    return kBadUtf8;
  }
  if (i + n > s.size()) {
    len = 1;
    return kBadUtf8;
  }
  for (size_t k = 1; k < n; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      len = 1;
      return kBadUtf8;
    }
    c = (c << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, such as C0 80 (value 0, below 0x80), and surrogates.
  if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    len = 1;
    return kBadUtf8;
  }
  len = n;
  return c;
}

}  // namespace tv
