// Template builder: generated code written as the Rust it produces.
//
//   quote_into<"impl #ig tivora::core::convert::AsRef<#ret> for #name #tg #wc { #body }">(
//       out, {"ig", split.impl_generics}, {"ret", ret}, {"name", name}, ...);
//
// The template is the text of a template argument, lexed by the C++ compiler
// into a constant table of tokens at the call site's span; `#name` is replaced
// by the piece named `name`, whose tokens keep their own spans. A `#` that is
// not followed by an identifier (as in `#[inline]`) is an ordinary token.
//
// Everything about a template is checked when the engine is compiled: a template
// that does not lex (an unbalanced delimiter, an unterminated literal, a
// character outside ASCII, a doc comment) is a compile error, and so is a call
// that does not give exactly the template's pieces, each once, in the order of
// their first `#name` in the text. Nothing is lexed at run time and no state is
// shared between calls: a use copies the constant tokens and splices its pieces
// in.
//
// The lexer here handles the ASCII part of what `lex` (lexer.h) reads and gives
// the same tokens for it; the tests hold the two side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "syntax/token.h"

namespace tv {

namespace quote_detail {

// A template's text as a template argument: `quote<"...">` names one table per
// distinct text.
template <size_t N>
struct Text {
  char chars[N] = {};
  consteval Text(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

// Where a piece goes: before token `at`, the piece of name number `name`.
struct Hole {
  uint32_t at;
  uint32_t name;
};
// A group of the template with holes inside: its skips grow by their pieces.
struct Group {
  uint32_t open;                  // index of its Open
  uint32_t first_hole, end_hole;  // the holes inside it are [first_hole, end_hole)
};

// Why a template does not lex. Each has a function of that name (declared, never
// defined) that the compile-time check calls, so that the compiler's message
// names the fault.
enum class Fault : uint8_t {
  None,
  UnclosedDelimiter,
  UnexpectedClosingDelimiter,
  MismatchedClosingDelimiter,
  UnterminatedString,
  UnterminatedCharacter,
  EmptyCharacterLiteral,
  InvalidRawStringDelimiter,
  UnterminatedBlockComment,
  DocCommentInTemplate,
  NonAsciiInTemplate,
  UnknownStartOfToken,
  TooManyPieceNames,
  TooDeeplyNested,
};

// What a first pass over a template finds: how many tokens, holes and grown
// groups it has, its distinct piece names in the order of their first use, or
// the fault that stops it.
struct Outline {
  static constexpr size_t kMaxNames = 32;
  std::string_view names[kMaxNames] = {};
  uint32_t n_tokens = 0, n_holes = 0, n_groups = 0, n_names = 0;
  Fault fault = Fault::None;
  uint32_t offset = 0;  // of the fault, in bytes
};

// Where a second pass writes the tokens, holes and groups (room counted by the first).
struct Sink {
  Token* tokens;
  Hole* holes;
  Group* groups;
};

// Character classes by table: the compiler evaluates a table lookup much faster
// than a call, and the lexer runs inside the compiler.
enum : uint8_t { kIdentStart = 1, kIdentChar = 2, kPunctChar = 4, kDigit = 8, kHex = 16 };
inline constexpr auto kClass = [] {
  struct {
    uint8_t of[256] = {};
  } t;
  for (int c = 0; c < 256; ++c) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    t.of[c] = uint8_t((letter ? kIdentStart | kIdentChar : 0) | (digit ? kIdentChar | kDigit : 0) |
                      (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ? kHex : 0));
  }
  for (char c : "=<>!~+-*/%^&|@.,;:#$?") t.of[static_cast<unsigned char>(c)] |= kPunctChar;
  t.of[0] = 0;  // the loop above met the literal's terminating NUL too
  return t;
}();
// A macro rather than a function for the same reason; undefined after the lexer.
#define TV_QUOTE_IS(k, c) ((kClass.of[static_cast<unsigned char>(c)] & (k)) != 0)

// Lexes `src` as `lex` (without spans) would, except that `#name` records a hole
// and the cases a template has no use for are faults. Without a sink it only
// counts (the first pass); with one it also writes the tables (the second).
class TemplateLexer {
 public:
  constexpr explicit TemplateLexer(std::string_view src, Sink* sink = nullptr)
      : s_(src.data()), n_(src.size()), sink_(sink) {}

  constexpr Outline run() {
    while (out_.fault == Fault::None) {
      skip_whitespace();
      if (out_.fault != Fault::None || pos_ >= n_) break;
      token();
    }
    if (out_.fault == Fault::None && depth_ > 0)
      fail(Fault::UnclosedDelimiter, open_at_[depth_ - 1]);
    return out_;
  }

 private:
  constexpr char at(size_t i) const { return i < n_ ? s_[i] : '\0'; }

  constexpr void fail(Fault f, size_t offset) {
    if (out_.fault != Fault::None) return;
    out_.fault = f;
    out_.offset = uint32_t(offset);
  }

  constexpr void emit(const Token& t) {
    if (sink_) sink_->tokens[out_.n_tokens] = t;
    ++out_.n_tokens;
  }
  constexpr Token make(TokenKind kind, std::string_view text) const {
    Token t;
    t.kind = kind;
    t.text = text;
    return t;
  }

  constexpr void skip_whitespace() {
    while (pos_ < n_) {
      char c = s_[pos_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
        ++pos_;
      } else if (c == '/' && at(pos_ + 1) == '/') {
        // `///` (not `////`) and `//!` would be doc attributes.
        if ((at(pos_ + 2) == '/' && at(pos_ + 3) != '/') || at(pos_ + 2) == '!') {
          return fail(Fault::DocCommentInTemplate, pos_);
        }
        while (pos_ < n_ && s_[pos_] != '\n') ++pos_;
      } else if (c == '/' && at(pos_ + 1) == '*') {
        if (!block_comment()) return;
      } else {
        return;
      }
    }
  }

  constexpr bool block_comment() {
    size_t start = pos_, i = pos_ + 2;
    int depth = 1;
    while (i < n_) {
      if (s_[i] == '/' && at(i + 1) == '*') {
        ++depth;
        i += 2;
      } else if (s_[i] == '*' && at(i + 1) == '/') {
        i += 2;
        if (--depth == 0) break;
      } else {
        ++i;
      }
    }
    if (depth != 0) {
      fail(Fault::UnterminatedBlockComment, start);
      return false;
    }
    char third = at(start + 2);
    if (third == '!' || (third == '*' && i - start > 4 && at(start + 3) != '*')) {
      fail(Fault::DocCommentInTemplate, start);
      return false;
    }
    pos_ = i;
    return true;
  }

  static constexpr Delim delim_of(char c) {
    return c == '(' || c == ')'   ? Delim::Paren
           : c == '[' || c == ']' ? Delim::Bracket
                                  : Delim::Brace;
  }

  constexpr size_t ident_end(size_t i) const {
    while (i < n_ && TV_QUOTE_IS(kIdentChar, s_[i])) ++i;
    return i;
  }

  constexpr void token() {
    size_t start = pos_;
    char c = s_[pos_];
    if (static_cast<unsigned char>(c) >= 0x80) return fail(Fault::NonAsciiInTemplate, start);
    switch (c) {
      case '(':
      case '[':
      case '{': {
        if (depth_ == kMaxDepth) return fail(Fault::TooDeeplyNested, start);
        Token o;
        o.kind = TokenKind::Open;
        o.delim = delim_of(c);
        open_delim_[depth_] = o.delim;
        open_[depth_] = out_.n_tokens;
        holes_before_[depth_] = out_.n_holes;
        open_at_[depth_++] = uint32_t(start);
        emit(o);
        ++pos_;
        return;
      }
      case ')':
      case ']':
      case '}': {
        if (depth_ == 0) return fail(Fault::UnexpectedClosingDelimiter, start);
        uint32_t open = open_[depth_ - 1];
        if (open_delim_[depth_ - 1] != delim_of(c)) {
          return fail(Fault::MismatchedClosingDelimiter, start);
        }
        --depth_;
        Token close;
        close.kind = TokenKind::Close;
        close.delim = delim_of(c);
        close.skip = out_.n_tokens - open;
        if (sink_) sink_->tokens[open].skip = close.skip;
        if (out_.n_holes > holes_before_[depth_]) {
          if (sink_) sink_->groups[out_.n_groups] = {open, holes_before_[depth_], out_.n_holes};
          ++out_.n_groups;
        }
        emit(close);
        ++pos_;
        return;
      }
      case '"':
        return quoted(start, start + 1);
      case '\'':
        return apostrophe(start);
      default:
        break;
    }
    if (TV_QUOTE_IS(kDigit, c)) return number(start);
    if (c == '#' && TV_QUOTE_IS(kIdentStart, at(start + 1))) return hole(start);
    if (TV_QUOTE_IS(kPunctChar, c)) {
      ++pos_;
      Token t;
      t.kind = TokenKind::Punct;
      t.ch = c;
      t.joint = joint_follows();
      emit(t);
      return;
    }
    if (prefixed_literal(start)) return;
    if (TV_QUOTE_IS(kIdentStart, c)) {
      pos_ = ident_end(start + 1);
      emit(make(TokenKind::Ident, std::string_view(s_ + start, pos_ - start)));
      return;
    }
    fail(Fault::UnknownStartOfToken, start);
  }

  // Whether the character at the cursor makes the punctuation before it joint:
  // another punctuation character that starts no comment and no hole.
  constexpr bool joint_follows() const {
    char n = at(pos_);
    if (!TV_QUOTE_IS(kPunctChar, n)) return false;
    if (n == '/' && (at(pos_ + 1) == '/' || at(pos_ + 1) == '*')) return false;
    if (n == '#' && TV_QUOTE_IS(kIdentStart, at(pos_ + 1))) return false;
    return true;
  }

  constexpr void hole(size_t start) {
    size_t end = ident_end(start + 1);
    pos_ = end;
    std::string_view name(s_ + start + 1, end - start - 1);
    uint32_t k = 0;
    while (k < out_.n_names && out_.names[k] != name) ++k;
    if (k == out_.n_names) {
      if (k == Outline::kMaxNames) return fail(Fault::TooManyPieceNames, start);
      out_.names[out_.n_names++] = name;
    }
    if (sink_) sink_->holes[out_.n_holes] = {out_.n_tokens, k};
    ++out_.n_holes;
  }

  constexpr bool prefixed_literal(size_t start) {
    size_t i = start;
    char c = s_[i];
    if (c == 'b' || c == 'c') {
      ++i;
      if (c == 'b' && at(i) == '\'') {
        char_body(start, i + 1);
        return true;
      }
      if (at(i) == '"') {
        quoted(start, i + 1);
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
    if (r == start && hashes == 1 && TV_QUOTE_IS(kIdentStart, at(i + 1))) {
      pos_ = ident_end(i + 1);
      emit(make(TokenKind::Ident, std::string_view(s_ + start, pos_ - start)));
      return true;
    }
    if (hashes > 0) {
      fail(Fault::InvalidRawStringDelimiter, i + hashes);
      return true;
    }
    return false;
  }

  constexpr void emit_literal(size_t start, size_t end) {
    if (TV_QUOTE_IS(kIdentStart, at(end))) end = ident_end(end);  // a suffix
    pos_ = end;
    emit(make(TokenKind::Literal, std::string_view(s_ + start, end - start)));
  }

  constexpr void quoted(size_t start, size_t body) {
    for (size_t i = body; i < n_; i += s_[i] == '\\' ? 2 : 1) {
      if (s_[i] == '"') return emit_literal(start, i + 1);
    }
    fail(Fault::UnterminatedString, start);
  }

  constexpr void raw_string(size_t start, size_t body, size_t hashes) {
    for (size_t i = body; i < n_; ++i) {
      if (s_[i] != '"') continue;
      size_t k = 0;
      while (k < hashes && at(i + 1 + k) == '#') ++k;
      if (k == hashes) return emit_literal(start, i + 1 + hashes);
    }
    fail(Fault::UnterminatedString, start);
  }

  constexpr void char_body(size_t start, size_t body) {
    size_t i = body;
    if (at(i) == '\'') return fail(Fault::EmptyCharacterLiteral, start);
    if (at(i) == '\\') {
      i += 2;
      while (i < n_ && s_[i] != '\'' && s_[i] != '\n') ++i;
    } else if (i < n_ && s_[i] != '\n') {
      ++i;
    }
    if (at(i) != '\'') return fail(Fault::UnterminatedCharacter, start);
    emit_literal(start, i + 1);
  }

  // A character literal, or a lifetime (a joint `'` and the identifier).
  constexpr void apostrophe(size_t start) {
    size_t i = start + 1;
    if (i >= n_) return fail(Fault::UnterminatedCharacter, start);
    if (s_[i] == '\'') return fail(Fault::EmptyCharacterLiteral, start);
    if (static_cast<unsigned char>(s_[i]) >= 0x80) return fail(Fault::NonAsciiInTemplate, i);
    if (s_[i] == '\\' || at(i + 1) == '\'') return char_body(start, i);
    if (!TV_QUOTE_IS(kIdentStart, s_[i])) return fail(Fault::UnterminatedCharacter, start);
    size_t name = i;
    if (s_[i] == 'r' && at(i + 1) == '#' && TV_QUOTE_IS(kIdentStart, at(i + 2))) i += 2;
    size_t end = ident_end(i);
    Token tick;
    tick.kind = TokenKind::Punct;
    tick.ch = '\'';
    tick.joint = true;
    emit(tick);
    pos_ = end;
    emit(make(TokenKind::Ident, std::string_view(s_ + name, end - name)));
  }

  constexpr size_t digits_end(size_t i, bool hex) const {
    while (i < n_ &&
           (s_[i] == '_' || (hex ? TV_QUOTE_IS(kHex, s_[i]) : TV_QUOTE_IS(kDigit, s_[i]))))
      ++i;
    return i;
  }

  constexpr size_t exponent_end(size_t i) const {
    if ((at(i) | 0x20) != 'e') return std::string_view::npos;
    size_t j = i + 1;
    if (at(j) == '+' || at(j) == '-') ++j;
    size_t k = j;
    while (at(k) == '_') ++k;
    if (!TV_QUOTE_IS(kDigit, at(k))) return std::string_view::npos;
    return digits_end(k, false);
  }

  constexpr void number(size_t start) {
    size_t i = start;
    if (s_[i] == '0' && (at(i + 1) == 'x' || at(i + 1) == 'o' || at(i + 1) == 'b')) {
      return emit_literal(start, digits_end(i + 2, at(i + 1) == 'x'));
    }
    i = digits_end(i, false);
    if (at(i) == '.' && at(i + 1) != '.' && !TV_QUOTE_IS(kIdentStart, at(i + 1))) {
      ++i;
      if (TV_QUOTE_IS(kDigit, at(i))) {
        i = digits_end(i, false);
        size_t e = exponent_end(i);
        return emit_literal(start, e != std::string_view::npos ? e : i);
      }
      pos_ = i;
      emit(make(TokenKind::Literal, std::string_view(s_ + start, i - start)));
      return;
    }
    size_t e = exponent_end(i);
    emit_literal(start, e != std::string_view::npos ? e : i);
  }

  static constexpr uint32_t kMaxDepth = 32;

  const char* s_;
  size_t n_;
  Sink* sink_;
  size_t pos_ = 0;
  Outline out_;
  // The groups open at the cursor: their Open's index and delimiter, the holes
  // before them, and their delimiter's offset.
  uint32_t open_[kMaxDepth] = {}, holes_before_[kMaxDepth] = {}, open_at_[kMaxDepth] = {};
  Delim open_delim_[kMaxDepth] = {};
  uint32_t depth_ = 0;
};

#undef TV_QUOTE_IS

// The tables of a template with `N` tokens, `H` holes and `G` grown groups.
template <size_t N, size_t H, size_t G>
struct Tables {
  Token tokens[N ? N : 1] = {};
  Hole holes[H ? H : 1] = {};
  Group groups[G ? G : 1] = {};
};

// The second pass: the tables of `text`, whose outline is `N`, `H`, `G`.
template <size_t N, size_t H, size_t G>
constexpr Tables<N, H, G> fill(std::string_view text) {
  Tables<N, H, G> t;
  Sink sink{t.tokens, t.holes, t.groups};
  TemplateLexer(text, &sink).run();
  return t;
}

// Both passes over a template with room for `Cap` of each (the tests' form: they
// run it at run time and compare it with `lex`).
template <size_t Cap>
struct LexedTemplate : Outline, Tables<Cap, Cap, Cap> {};
template <size_t Cap>
constexpr LexedTemplate<Cap> lex_template(std::string_view text) {
  LexedTemplate<Cap> l;
  static_cast<Outline&>(l) = TemplateLexer(text).run();
  if (l.fault == Fault::None && l.n_tokens <= Cap && l.n_holes <= Cap && l.n_groups <= Cap) {
    Sink sink{l.tokens, l.holes, l.groups};
    TemplateLexer(text, &sink).run();
  }
  return l;
}

// What a use of a template reads: its tokens, holes and grown groups.
struct Shape {
  const Token* tokens;
  uint32_t n_tokens;
  const Hole* holes;
  uint32_t n_holes;
  const Group* groups;
  uint32_t n_groups;
};

// Appends the template of `shape` to `out`, the piece of name number k being
// `pieces[k]`.
void expand(TokenStream& out, const Shape& shape, const Tokens* pieces);
// The same into a new stream: out of line, so that a `quote` call site builds no
// stream of its own (nor its clean-up).
TokenStream expanded(const Shape& shape, const Tokens* pieces);

// The compiler's message names the fault: each is a call of a function that is
// not constexpr, made only while the compiler checks a template.
void unclosed_delimiter_in_template();
void unexpected_closing_delimiter_in_template();
void mismatched_closing_delimiter_in_template();
void unterminated_string_in_template();
void unterminated_character_literal_in_template();
void empty_character_literal_in_template();
void invalid_raw_string_delimiter_in_template();
void unterminated_block_comment_in_template();
void doc_comment_in_template();
void non_ascii_character_in_template();
void unknown_start_of_token_in_template();
void too_many_piece_names_in_template();
void too_deeply_nested_template();
void piece_name_is_not_the_templates_next_name();

consteval bool check(Fault fault) {
  switch (fault) {
    case Fault::None:
      return true;
    case Fault::UnclosedDelimiter:
      unclosed_delimiter_in_template();
      break;
    case Fault::UnexpectedClosingDelimiter:
      unexpected_closing_delimiter_in_template();
      break;
    case Fault::MismatchedClosingDelimiter:
      mismatched_closing_delimiter_in_template();
      break;
    case Fault::UnterminatedString:
      unterminated_string_in_template();
      break;
    case Fault::UnterminatedCharacter:
      unterminated_character_literal_in_template();
      break;
    case Fault::EmptyCharacterLiteral:
      empty_character_literal_in_template();
      break;
    case Fault::InvalidRawStringDelimiter:
      invalid_raw_string_delimiter_in_template();
      break;
    case Fault::UnterminatedBlockComment:
      unterminated_block_comment_in_template();
      break;
    case Fault::DocCommentInTemplate:
      doc_comment_in_template();
      break;
    case Fault::NonAsciiInTemplate:
      non_ascii_character_in_template();
      break;
    case Fault::UnknownStartOfToken:
      unknown_start_of_token_in_template();
      break;
    case Fault::TooManyPieceNames:
      too_many_piece_names_in_template();
      break;
    case Fault::TooDeeplyNested:
      too_deeply_nested_template();
      break;
  }
  return false;
}

// A template's constant table, made once per distinct text.
template <Text T>
struct Compiled {
  static constexpr Outline outline = TemplateLexer(T.view()).run();
  static_assert(check(outline.fault));
  static constexpr auto tables =
      fill<outline.n_tokens, outline.n_holes, outline.n_groups>(T.view());
  static constexpr Shape shape = {tables.tokens,   outline.n_tokens, tables.holes,
                                  outline.n_holes, tables.groups,    outline.n_groups};
};

// The name a piece is given at the call, which must be name number I of the
// template whose outline is `*O`: checked when the engine is compiled. (The
// pieces and calls are keyed by the addresses of a template's tables rather than
// by its text, which the compiler compares and hashes far more slowly.)
template <const Outline* O, size_t I>
struct PieceName {
  consteval PieceName(const char* name) {
    if (std::string_view(name) != O->names[I]) piece_name_is_not_the_templates_next_name();
  }
  // Not copied, so that a piece lives only as an argument of its call, which
  // its temporaries outlive.
  PieceName(const PieceName&) = delete;
};

// What a `#name` stands for: a view of tokens that outlive the call (a
// temporary's do: a piece is only ever a call's argument), or one token.
struct PieceTokens {
  Tokens tokens;
  PieceTokens(Tokens t) : tokens(t) {}
  PieceTokens(const TokenStream& t) : tokens(t.view()) {}
  PieceTokens(const Token& t) : tokens(&t, 1) {}
};

template <const Outline* O, size_t I>
struct Piece {
  PieceName<O, I> name;
  PieceTokens value;
};

template <const Outline* O, const Shape* S, class Indices = std::make_index_sequence<O->n_names>>
struct QuoteInto;
template <const Outline* O, const Shape* S, size_t... I>
struct QuoteInto<O, S, std::index_sequence<I...>> {
  void operator()(TokenStream& out, Piece<O, I>... pieces) const {
    if constexpr (sizeof...(I) == 0) {
      expand(out, *S, nullptr);
    } else {
      const Tokens found[] = {pieces.value.tokens...};
      expand(out, *S, found);
    }
  }
};
template <const Outline* O, const Shape* S, class Indices = std::make_index_sequence<O->n_names>>
struct Quote;
template <const Outline* O, const Shape* S, size_t... I>
struct Quote<O, S, std::index_sequence<I...>> {
  TokenStream operator()(Piece<O, I>... pieces) const {
    if constexpr (sizeof...(I) == 0) {
      return expanded(*S, nullptr);
    } else {
      const Tokens found[] = {pieces.value.tokens...};
      return expanded(*S, found);
    }
  }
};

}  // namespace quote_detail

// `quote<"text">({"name", piece}, ...)`: the template's tokens with each `#name`
// replaced by its piece, the pieces in the order of their names' first use.
template <quote_detail::Text T>
inline constexpr quote_detail::Quote<&quote_detail::Compiled<T>::outline,
                                     &quote_detail::Compiled<T>::shape>
    quote{};
// `quote_into<"text">(out, {"name", piece}, ...)`: the same, appended to `out`.
template <quote_detail::Text T>
inline constexpr quote_detail::QuoteInto<&quote_detail::Compiled<T>::outline,
                                         &quote_detail::Compiled<T>::shape>
    quote_into{};

// Helpers for pieces the templates often need, all with the call-site span.
Token ident_token(std::string_view text, Span span = {});   // interned copy of `text`
Token str_literal(std::string_view value, Span span = {});  // "value", escaped
Token int_literal(uint64_t value, Span span = {});          // unsuffixed: 0, 1, ...

}  // namespace tv
