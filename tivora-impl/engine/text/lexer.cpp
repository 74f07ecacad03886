#include "syntax/lexer.h"

#include <array>
#include <optional>

#include "syntax/unicode.h"

namespace tv {

namespace {

// Characters a punctuation token can be made of (the apostrophe of a lifetime is
// produced separately).
constexpr auto kPunct = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("=<>!~+-*/%^&|@.,;:#$?"))
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();
constexpr bool is_punct_char(char c) {
  return kPunct[static_cast<unsigned char>(c)];
}

// Pattern_White_Space, which is what the language counts as whitespace.
constexpr bool is_whitespace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029;
}

class Lexer {
 public:
  // Appends the tokens of `src` to `out`, recording spans in `map` when there is one.
  Lexer(std::string_view src, TokenStream& out, SourceMap* map)
      : src_(src), out_(out), toks_(out.raw()), map_(map) {
    // Grow geometrically: templates append to the same stream many times.
    size_t need = toks_.size() + src.size() / 4 + 8;
    if (toks_.capacity() < need)
      toks_.reserve(need > 2 * toks_.capacity() ? need : 2 * toks_.capacity());
    if (map) map->ranges.reserve(src.size() / 4 + 8);
  }

  std::optional<LexError> run() {
    if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // byte order mark
    while (!error_) {
      skip_whitespace();
      if (error_ || pos_ >= src_.size()) break;
      token();
    }
    if (!error_ && !stack_.empty()) {
      fail("this file contains an unclosed delimiter", stack_.back().offset);
    }
    return std::move(error_);
  }

 private:
  char at(size_t i) const { return i < src_.size() ? src_[i] : '\0'; }

  void fail(std::string message, size_t offset) {
    if (!error_) error_ = LexError{std::move(message), static_cast<uint32_t>(offset)};
  }

  // Appends `t` spanning bytes [lo, hi).
  void emit(Token t, size_t lo, size_t hi) {
    if (map_) {
      map_->ranges.push_back({static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)});
      t.span = Span::of(static_cast<uint32_t>(map_->ranges.size()));
    }
    toks_.push_back(t);
  }

  void skip_whitespace() {
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
        ++pos_;
      } else if (c == '/' && at(pos_ + 1) == '/') {
        if (!line_comment()) return;
      } else if (c == '/' && at(pos_ + 1) == '*') {
        if (!block_comment()) return;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        size_t len;
        char32_t u = decode_utf8(src_, pos_, len);
        if (!is_whitespace(u)) return;
        pos_ += len;
      } else {
        return;
      }
    }
  }

  // `//...` up to the end of the line; `///` (not `////`) and `//!` are doc comments,
  // emitted as attributes. Like `block_comment`, returns false on an error.
  bool line_comment() {
    size_t start = pos_;
    size_t end = src_.find('\n', pos_);
    if (end == std::string_view::npos) end = src_.size();
    pos_ = end;
    char third = at(start + 2);
    bool outer = third == '/' && at(start + 3) != '/';
    bool inner = third == '!';
    if (!outer && !inner) return true;
    std::string_view text = src_.substr(start + 3, end - start - 3);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    doc_attribute(inner, text, start, end);
    return true;
  }

  // `/* ... */` with nesting; `/**` (not `/**/` or `/***`) and `/*!` are doc comments.
  bool block_comment() {
    size_t start = pos_;
    size_t i = pos_ + 2;
    int depth = 1;
    while (i < src_.size()) {
      if (src_[i] == '/' && at(i + 1) == '*') {
        ++depth;
        i += 2;
      } else if (src_[i] == '*' && at(i + 1) == '/') {
        i += 2;
        if (--depth == 0) break;
      } else {
        ++i;
      }
    }
    if (depth != 0) {
      fail("unterminated block comment", start);
      return false;
    }
    pos_ = i;
    char third = at(start + 2);
    bool inner = third == '!';
    bool outer = third == '*' && i - start > 4 && at(start + 3) != '*';
    if (!outer && !inner) return true;
    doc_attribute(inner, src_.substr(start + 3, i - start - 5), start, i);
    return true;
  }

  // `#[doc = r"text"]` (or `#![...]`), every token spanning the comment.
  void doc_attribute(bool inner, std::string_view text, size_t lo, size_t hi) {
    // As few `#` as keep the text from closing the raw string early.
    size_t hashes = 0, run = 0;
    for (char c : text) {
      run = c == '"' ? 1 : (c == '#' && run > 0 ? run + 1 : 0);
      if (run > hashes) hashes = run;
    }
    std::string lit;
    lit.reserve(text.size() + 2 * hashes + 3);
    lit += 'r';
    lit.append(hashes, '#');
    lit += '"';
    lit += text;
    lit += '"';
    lit.append(hashes, '#');

    emit(Token::punct('#'), lo, hi);
    if (inner) emit(Token::punct('!'), lo, hi);
    size_t open = toks_.size();
    Token o;
    o.kind = TokenKind::Open;
    o.delim = Delim::Bracket;
    emit(o, lo, hi);
    emit(Token::ident("doc"), lo, hi);
    emit(Token::punct('='), lo, hi);
    emit(Token::literal(intern(std::move(lit))), lo, hi);
    out_.close(open);
  }

  static Delim delim_of(char c) {
    switch (c) {
      case '(':
      case ')':
        return Delim::Paren;
      case '[':
      case ']':
        return Delim::Bracket;
      default:
        return Delim::Brace;
    }
  }

  // Whether an identifier starts at `i`; sets `len` to its first character's length.
  bool ident_start_at(size_t i, size_t& len) const {
    if (i >= src_.size()) return false;
    auto c = static_cast<unsigned char>(src_[i]);
    len = 1;
    if (c < 0x80) return c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    char32_t u = decode_utf8(src_, i, len);
    return u != kBadUtf8 && is_xid_start(u);
  }
  bool ident_start_at(size_t i) const {
    size_t len;
    return ident_start_at(i, len);
  }

  // The end of the identifier characters from `i`.
  size_t ident_end(size_t i) const {
    while (i < src_.size()) {
      auto c = static_cast<unsigned char>(src_[i]);
      if (c < 0x80) {
        if (!(c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))) {
          break;
        }
        ++i;
      } else {
        size_t len;
        char32_t u = decode_utf8(src_, i, len);
        if (u == kBadUtf8 || !is_xid_continue(u)) break;
        i += len;
      }
    }
    return i;
  }

  void token() {
    size_t start = pos_;
    char c = src_[pos_];
    switch (c) {
      case '(':
      case '[':
      case '{': {
        Token o;
        o.kind = TokenKind::Open;
        o.delim = delim_of(c);
        stack_.push_back({toks_.size(), start});
        emit(o, start, start + 1);
        ++pos_;
        return;
      }
      case ')':
      case ']':
      case '}': {
        if (stack_.empty())
          return fail(std::string("unexpected closing delimiter: `") + c + "`", start);
        size_t open = stack_.back().index;
        if (toks_[open].delim != delim_of(c)) {
          return fail(std::string("mismatched closing delimiter: `") + c + "`", start);
        }
        stack_.pop_back();
        if (map_) {
          map_->ranges[toks_[open].span.lo - 1].end = static_cast<uint32_t>(start + 1);
        }
        out_.close(open);
        ++pos_;
        return;
      }
      case '"':
        return quoted(start, start + 1, '"');
      case '\'':
        return apostrophe(start);
      default:
        break;
    }
    if (c >= '0' && c <= '9') return number(start);
    if (is_punct_char(c)) {
      ++pos_;
      emit(Token::punct(c, joint_follows()), start, pos_);
      return;
    }
    if (prefixed_literal(start)) return;
    size_t len;
    if (ident_start_at(start, len)) {
      size_t end = ident_end(start + len);
      pos_ = end;
      emit(Token::ident(src_.substr(start, end - start)), start, end);
      return;
    }
    size_t len2;
    char32_t u = decode_utf8(src_, start, len2);
    if (u == kBadUtf8) return fail("invalid UTF-8 in source", start);
    fail("unknown start of token: " + std::string(src_.substr(start, len2)), start);
  }

  // Whether the character at the cursor makes the punctuation before it joint: another
  // punctuation character that does not start a comment.
  bool joint_follows() const {
    char n = at(pos_);
    if (!is_punct_char(n)) return false;
    if (n == '/' && (at(pos_ + 1) == '/' || at(pos_ + 1) == '*')) return false;
    return true;
  }

  // Literals with a letter prefix (`b'x'`, `b"..."`, `br#"..."#`, `c"..."`, `cr"..."`,
  // `r"..."`) and raw identifiers (`r#name`). Returns false when none starts here.
  bool prefixed_literal(size_t start) {
    size_t i = start;
    char c = src_[i];
    if (c == 'b' || c == 'c') {
      ++i;
      if (c == 'b' && at(i) == '\'') {
        char_body(start, i + 1, "unterminated byte constant");
        return true;
      }
      if (at(i) == '"') {
        quoted(start, i + 1, '"');
        return true;
      }
      if (at(i) != 'r') return false;
    }
    if (at(i) != 'r') return false;
    size_t r = i;
    ++i;
    size_t hashes = 0;
    while (at(i + hashes) == '#') ++hashes;
    if (at(i + hashes) == '"') {
      raw_string(start, i + hashes + 1, hashes);
      return true;
    }
    // `r#ident` (only for a bare `r`).
    if (r == start && hashes == 1 && ident_start_at(i + 1)) {
      size_t end = ident_end(i + 1);
      pos_ = end;
      emit(Token::ident(src_.substr(start, end - start)), start, end);
      return true;
    }
    if (hashes > 0) {
      fail("found invalid character; only `#` is allowed in raw string delimitation", i + hashes);
      return true;
    }
    return false;
  }

  // The suffix an identifier may give any literal (`1u8`, `"a"x`).
  size_t suffix_end(size_t i) const { return ident_start_at(i) ? ident_end(i) : i; }

  void emit_literal(size_t start, size_t end) {
    end = suffix_end(end);
    pos_ = end;
    emit(Token::literal(src_.substr(start, end - start)), start, end);
  }

  // A string whose body starts at `body` and ends at an unescaped `quote`.
  void quoted(size_t start, size_t body, char quote) {
    size_t i = body;
    while (i < src_.size()) {
      char c = src_[i];
      if (c == quote) return emit_literal(start, i + 1);
      i += c == '\\' ? 2 : 1;
    }
    fail("unterminated double quote string", start);
  }

  // A raw string whose body starts at `body` and ends at `"` followed by `hashes` `#`.
  void raw_string(size_t start, size_t body, size_t hashes) {
    for (size_t i = body; i < src_.size(); ++i) {
      if (src_[i] != '"') continue;
      size_t k = 0;
      while (k < hashes && at(i + 1 + k) == '#') ++k;
      if (k == hashes) return emit_literal(start, i + 1 + hashes);
    }
    fail("unterminated raw string", start);
  }

  // The body of a character literal after its opening `'`: one character or an escape.
  void char_body(size_t start, size_t body, const char* unterminated) {
    size_t i = body;
    if (at(i) == '\'') return fail("empty character literal", start);
    if (at(i) == '\\') {
      i += 2;
      // `\u{...}` and `\x..` run on to the closing quote.
      while (i < src_.size() && src_[i] != '\'' && src_[i] != '\n') ++i;
    } else if (i < src_.size() && src_[i] != '\n') {
      size_t len;
      decode_utf8(src_, i, len);
      i += len;
    }
    if (at(i) != '\'') return fail(unterminated, start);
    emit_literal(start, i + 1);
  }

  // A character literal (`'a'`, `'\n'`) or a lifetime (`'a`, which becomes a joint `'`
  // followed by the identifier).
  void apostrophe(size_t start) {
    size_t i = start + 1;
    if (i >= src_.size()) return fail("unterminated character literal", start);
    if (src_[i] == '\'') return fail("empty character literal", start);
    if (src_[i] == '\\') return char_body(start, i, "unterminated character literal");
    size_t len;
    char32_t c = decode_utf8(src_, i, len);
    if (c == kBadUtf8) return fail("invalid UTF-8 in source", i);
    if (at(i + len) == '\'') return char_body(start, i, "unterminated character literal");
    if (!(c == '_' || is_xid_start(c))) return fail("unterminated character literal", start);
    size_t name = i;
    if (src_[i] == 'r' && at(i + 1) == '#' && ident_start_at(i + 2)) i += 2;  // 'r#name
    size_t end = ident_end(i);
    emit(Token::punct('\'', true), start, start + 1);
    pos_ = end;
    emit(Token::ident(src_.substr(name, end - name)), name, end);
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static bool is_hex(char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

  size_t digits_end(size_t i, bool hex) const {
    while (i < src_.size() && (src_[i] == '_' || (hex ? is_hex(src_[i]) : is_digit(src_[i])))) ++i;
    return i;
  }

  // An exponent (`e10`, `E-3`, `e+_1`) at `i`, or npos when none starts there.
  size_t exponent_end(size_t i) const {
    if ((at(i) | 0x20) != 'e') return std::string_view::npos;
    size_t j = i + 1;
    if (at(j) == '+' || at(j) == '-') ++j;
    size_t k = j;
    while (at(k) == '_') ++k;
    if (!is_digit(at(k))) return std::string_view::npos;
    return digits_end(k, false);
  }

  // Integer and float literals with their suffixes.
  void number(size_t start) {
    size_t i = start;
    if (src_[i] == '0' && (at(i + 1) == 'x' || at(i + 1) == 'o' || at(i + 1) == 'b')) {
      bool hex = at(i + 1) == 'x';
      size_t end = digits_end(i + 2, hex);
      return emit_literal(start, end);
    }
    i = digits_end(i, false);
    // `1.5`, `1.`, but not `1..2`, `1.foo`, `1.é`.
    if (at(i) == '.' && at(i + 1) != '.' && !ident_start_at(i + 1)) {
      ++i;
      if (is_digit(at(i))) {
        i = digits_end(i, false);
        size_t e = exponent_end(i);
        if (e != std::string_view::npos) i = e;
        return emit_literal(start, i);
      }
      pos_ = i;
      emit(Token::literal(src_.substr(start, i - start)), start, i);
      return;
    }
    size_t e = exponent_end(i);
    if (e != std::string_view::npos) i = e;
    emit_literal(start, i);
  }

  std::string_view src_;
  TokenStream& out_;
  TokenBuffer& toks_;
  SourceMap* map_;
  size_t pos_ = 0;
  struct OpenGroup {
    size_t index;   // of its `Open` token
    size_t offset;  // of its delimiter
  };
  PodVector<OpenGroup> stack_;
  std::optional<LexError> error_;
};

}  // namespace

SourceMap::LineCol SourceMap::line_col(uint32_t offset) const {
  LineCol lc{1, 1};
  size_t end = offset < source.size() ? offset : source.size();
  for (size_t i = 0; i < end; ++i) {
    auto c = static_cast<unsigned char>(source[i]);
    if (c == '\n') {
      ++lc.line;
      lc.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++lc.column;
    }
  }
  return lc;
}

std::pair<uint32_t, uint32_t> SourceMap::byte_range(Span span) const {
  if (span.lo == 0 || span.lo > ranges.size()) return {0, 0};
  uint32_t hi = span.hi >= span.lo && span.hi <= ranges.size() ? span.hi : span.lo;
  return {ranges[span.lo - 1].start, ranges[hi - 1].end};
}

Result<Lexed> lex(std::string_view source, bool spans) {
  Lexed lexed;
  lexed.map.source = source;
  if (auto error = Lexer(source, lexed.tokens, spans ? &lexed.map : nullptr).run()) {
    Error e(std::move(error->message), Span{});
    e.offset = error->offset;
    return e;
  }
  return lexed;
}

}  // namespace tv
