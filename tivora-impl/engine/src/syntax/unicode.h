// Identifier character classes of Unicode Standard Annex #31, and the one UTF-8
// decoder of the engine.
#pragma once

#include <cstddef>
#include <string_view>

namespace tv {

inline constexpr char32_t kBadUtf8 = 0xFFFFFFFF;

// Decodes the UTF-8 sequence at `s[i]` (i < s.size()), setting `len` to its
// length; kBadUtf8 (with `len` 1) when it is malformed, overlong, a surrogate or
// past U+10FFFF.
char32_t decode_utf8(std::string_view s, size_t i, size_t& len);

bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

}  // namespace tv
