/*
 * Turns the source text of a string literal into its value. A raw string is cut out between its
 * delimiters, while a plain one is walked byte by byte and its escapes are resolved on the way.
 * Plain text without a backslash can be had as a view, with no copy. A bad escape or a missing
 * closing quote gives nothing, not a partial value.
 */
#include "syntax/literal.h"

namespace tv {
namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> str_value(std::string_view lit) {
  if (lit.starts_with('r')) {
    // Counting starts past the `r`. For `r#"a"#` it stops at 2, so one hash, body 3, and the
    // closing `"#` is found at 4, which leaves `a`.
    size_t hashes = 1;
    while (hashes < lit.size() && lit[hashes] == '#') ++hashes;
    hashes -= 1;
    size_t body = hashes + 2;
    if (body > lit.size() || lit[body - 1] != '"') return std::nullopt;
    std::string closing = "\"" + std::string(hashes, '#');
    size_t end = lit.find(closing, body);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(lit.substr(body, end - body));
  }
  if (!lit.starts_with('"')) return std::nullopt;
  std::string out;
  for (size_t i = 1; i < lit.size(); ++i) {
    char c = lit[i];
    if (c == '"') return out;  // a suffix may follow
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= lit.size()) return std::nullopt;
    switch (lit[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case '\\':
        out += '\\';
        break;
      case '\'':
        out += '\'';
        break;
      case '"':
        out += '"';
        break;
      case 'x': {
        // `i` is on the `x`, so both digits must lie inside the text before they are read.
        if (i + 2 >= lit.size()) return std::nullopt;
        int hi = hex_digit(lit[i + 1]), lo = hex_digit(lit[i + 2]);
        // Only ASCII can be written this way in a string.
        if (hi < 0 || lo < 0 || hi > 7) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      case 'u': {
        size_t close = lit.find('}', i);
        if (i + 1 >= lit.size() || lit[i + 1] != '{' || close == std::string_view::npos) {
          return std::nullopt;
        }
        char32_t cp = 0;
        int digits = 0;
        for (char h : lit.substr(i + 2, close - i - 2)) {
          if (h == '_') continue;
          int d = hex_digit(h);
          // Underscores are not counted. Six hex digits fit in 24 bits, so `cp` cannot overflow
          // before the range check.
          if (d < 0 || ++digits > 6) return std::nullopt;
          cp = cp * 16 + static_cast<char32_t>(d);
        }
        // A scalar value: no surrogates, nothing past U+10FFFF.
        if (digits == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        append_utf8(out, cp);
        // Leaves `i` on the brace, and the loop's own step moves past it.
        i = close;
        break;
      }
      case '\n':
      case '\r':
        // A line continuation: the line break and the white space after it vanish.
        while (i + 1 < lit.size() && (lit[i + 1] == ' ' || lit[i + 1] == '\t' ||
                                      lit[i + 1] == '\n' || lit[i + 1] == '\r')) {
          ++i;
        }
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> str_value_view(std::string_view lit) {
  if (!lit.starts_with('"')) return std::nullopt;
  // Whichever comes first decides: in `"ab"` the quote at 3 gives a view of two bytes, while a
  // backslash before it gives nothing.
  size_t end = lit.find_first_of("\"\\", 1);
  if (end == std::string_view::npos || lit[end] != '"') return std::nullopt;
  return lit.substr(1, end - 1);
}

}  // namespace tv
