// What every answer of the engine must satisfy, whatever the input: the checks
// shared by the robustness tests and the fuzz targets.
//
// The Rust side rebuilds an answer into compiler tokens and panics on anything it
// cannot build, so an answer must be balanced, name only input spans it was given,
// spell identifiers the compiler accepts, and read back from its text as the same
// tokens; an error is one `::core::compile_error!` with one string literal.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/abi.h"
#include "lib/derive.h"
#include "lib/wire.h"
#include "syntax/lexer.h"
#include "syntax/printer.h"

namespace tv::test {

// Gives the tokens the span indices the Rust side gives its records: 1, 2, ... for
// every token but a close, which shares the span of its group.
inline void number_spans(TokenStream& tokens) {
  uint32_t next = 1;
  auto& raw = tokens.raw();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i].kind == TokenKind::Close) {
      raw[i].span = raw[i - raw[i].skip].span;
    } else {
      raw[i].span = Span::of(next++);
    }
  }
}

inline uint32_t span_count(Tokens tokens) {
  uint32_t n = 0;
  for (const Token& t : tokens) n += t.kind != TokenKind::Close;
  return n;
}

// `tokens` without invisible groups (text cannot spell them), skips recomputed.
inline TokenStream without_invisible(Tokens tokens) {
  TokenStream out;
  std::vector<std::optional<size_t>> open;
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::Open) {
      open.push_back(t.delim == Delim::None ? std::nullopt
                                            : std::optional(out.open(t.delim, t.span)));
    } else if (t.kind == TokenKind::Close) {
      if (open.back()) out.close(*open.back());
      open.pop_back();
    } else {
      out.push(t);
    }
  }
  return out;
}

inline std::optional<std::string> unbalanced(Tokens tokens) {
  std::vector<size_t> open;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::Open) open.push_back(i);
    if (t.kind != TokenKind::Close) continue;
    if (open.empty()) return "close without open at token " + std::to_string(i);
    size_t o = open.back();
    open.pop_back();
    if (tokens[o].skip != i - o || t.skip != i - o || tokens[o].delim != t.delim) {
      return "group at token " + std::to_string(o) + " has inconsistent skips or delimiters";
    }
  }
  if (!open.empty()) return "unclosed group at token " + std::to_string(open.back());
  return std::nullopt;
}

inline bool is_compile_error(Tokens out) {
  return out.size() >= 6 && out[2].is_ident("core") && out[5].is_ident("compile_error");
}

inline std::optional<std::string> bad_compile_error(Tokens out) {
  auto lexed_shape = lex(R"(::core::compile_error! { "m" })", false);
  const TokenStream& shape = lexed_shape->tokens;
  bool ok = out.size() == shape.size();
  for (size_t i = 0; ok && i < out.size(); ++i) {
    ok = i == 8 ? out[i].kind == TokenKind::Literal && out[i].text.starts_with('"')
                : same_tokens(out.subspan(i, 1), shape.view().subspan(i, 1));
  }
  if (!ok) return "error output is not a single compile_error! with a string";
  auto lexed_message = lex(out[8].text, false);
  Lexed* message = lexed_message.ok() ? &*lexed_message : nullptr;
  if (!message || message->tokens.size() != 1 || out[8].text == R"("")") {
    return "compile_error! message is not one non-empty string literal";
  }
  return std::nullopt;
}

// Whether `s` is UTF-8 as the Rust side reads it: no stray or overlong bytes, no
// surrogates, nothing above U+10FFFF.
inline bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80           ? 1
                 : (b >> 5) == 0x6  ? 2
                 : (b >> 4) == 0xE  ? 3
                 : (b >> 3) == 0x1E ? 4
                                    : 0;
    if (len == 0 || i + len > s.size()) return false;
    uint32_t c = len == 1 ? b : b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      unsigned char next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Identifiers the compiler refuses to build: raw forms of path keywords and `_`.
inline bool unbuildable_ident(const Token& t) {
  if (!t.is_raw()) return false;
  auto name = t.unraw();
  return name == "self" || name == "Self" || name == "super" || name == "crate" || name == "_";
}

// Input records for `tokens`, as the Rust side writes them.
inline std::vector<uint8_t> input_records(Tokens tokens) {
  std::vector<uint8_t> out;
  auto text = [&](std::string_view s) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(s.size() >> (8 * i)));
    out.insert(out.end(), s.begin(), s.end());
  };
  for (const Token& t : tokens) {
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        out.push_back(t.kind == TokenKind::Ident ? 'I' : 'L');
        text(t.text);
        break;
      case TokenKind::Punct:
        out.insert(out.end(), {'P', uint8_t(t.ch), uint8_t(t.joint)});
        break;
      case TokenKind::Open:
        out.push_back('O');
        out.push_back(t.delim == Delim::Paren     ? '('
                      : t.delim == Delim::Brace   ? '{'
                      : t.delim == Delim::Bracket ? '['
                                                  : 0);
        break;
      case TokenKind::Close:
        out.push_back('C');
        break;
    }
  }
  return out;
}

// How an answer travelled.
struct ReadStats {
  int text_runs = 0;  // runs of call-site trees sent as text
  int reused = 0;     // input tokens named by their span index
};

// Output records rebuilt as the Rust side does, text records lexed and
// reused tokens taken from `input` (whose span indices are 1, 2, ... for every
// token but a close); nullopt when the records are malformed. The tokens point
// into `bytes` and `input`.
inline std::optional<TokenStream> read_output(std::string_view bytes, Tokens input,
                                              ReadStats* stats = nullptr) {
  std::vector<const Token*> by_span(1, nullptr);
  for (const Token& t : input) {
    if (t.kind != TokenKind::Close) by_span.push_back(&t);
  }
  TokenStream out;
  std::vector<size_t> open;
  size_t i = 0;
  auto has = [&](size_t n) { return bytes.size() - i >= n; };
  auto u32 = [&](uint32_t& v) {
    if (!has(4)) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t(uint8_t(bytes[i++])) << (8 * k);
    return true;
  };
  auto text = [&](std::string_view& s) {
    uint32_t n = 0;
    if (!u32(n) || !has(n)) return false;
    s = bytes.substr(i, n);
    i += n;
    return true;
  };
  while (i < bytes.size()) {
    char tag = bytes[i++];
    std::string_view s;
    uint32_t span = 0;
    if (tag == 'T') {
      if (!text(s)) return std::nullopt;
      auto lexed = lex(s, false);
      if (!lexed.ok()) return std::nullopt;
      out.append(lexed->tokens);
      if (stats) ++stats->text_runs;
    } else if (tag == 'C') {
      if (open.empty()) return std::nullopt;
      out.close(open.back());
      open.pop_back();
    } else if (!u32(span)) {
      return std::nullopt;
    } else if (tag == 'R') {
      if (span == 0 || span >= by_span.size() || by_span[span]->kind == TokenKind::Open) {
        return std::nullopt;
      }
      Token t = *by_span[span];
      t.span = Span::of(span);
      out.push(t);
      if (stats) ++stats->reused;
    } else if (tag == 'I' || tag == 'L') {
      if (!text(s)) return std::nullopt;
      out.push(tag == 'I' ? Token::ident(s, Span::of(span)) : Token::literal(s, Span::of(span)));
    } else if (tag == 'P' && has(2)) {
      char c = bytes[i];
      out.punct(c, bytes[i + 1] == 1, Span::of(span));
      i += 2;
    } else if (tag == 'O' && has(1)) {
      char d = bytes[i++];
      if (d != '(' && d != '{' && d != '[' && d != 0) return std::nullopt;
      open.push_back(out.open(d == '('   ? Delim::Paren
                              : d == '{' ? Delim::Brace
                              : d == '[' ? Delim::Bracket
                                         : Delim::None,
                              Span::of(span)));
    } else {
      return std::nullopt;
    }
  }
  if (!open.empty()) return std::nullopt;
  return out;
}

struct Answer {
  TivoraStatus status;
  std::string bytes;
};

inline Answer call_abi(std::string_view derive, const std::vector<uint8_t>& input) {
  uint8_t* out = nullptr;
  size_t len = 0;
  TivoraStatus status = tivora_expand(reinterpret_cast<const uint8_t*>(derive.data()),
                                      derive.size(), input.data(), input.size(), &out, &len);
  Answer a{status, out ? std::string(reinterpret_cast<const char*>(out), len) : "<null>"};
  tivora_free(out);
  return a;
}

// The same answer through the byte interface as from `run_derive`.
inline std::optional<std::string> abi_mismatch(const DeriveEntry& entry, Tokens input,
                                               const Outcome& outcome) {
  Answer a = call_abi(entry.name, input_records(input));
  if (outcome.abandoned) {
    if (a.status == TIVORA_ABANDONED && a.bytes == *outcome.abandoned) return std::nullopt;
    return "abi answer differs from the abandon";
  }
  if (a.status != TIVORA_EXPANDED) return "abi abandoned a finished expansion: " + a.bytes;
  auto back = read_output(a.bytes, input);
  if (!back) return "abi output records are malformed or a text record does not lex";
  if (!same_tokens(*back, outcome.tokens)) {
    return "abi output reads back as other tokens: " + to_string(*back);
  }
  for (size_t k = 0; k < back->size(); ++k) {
    if ((*back)[k].kind != TokenKind::Close && (*back)[k].span != outcome.tokens[k].span) {
      return "abi output moves the span of token " + std::to_string(k);
    }
  }
  return std::nullopt;
}

// The first broken rule of the answer of `entry` to `input`, if any.
inline std::optional<std::string> violation(const DeriveEntry& entry, Tokens input) {
  ArenaScope arena;
  Outcome outcome;
  try {
    outcome = run_derive(entry, input);
  } catch (const std::exception& e) {
    return std::string("exception escaped: ") + e.what();
  } catch (...) {
    return "exception escaped";
  }
  const TokenStream& out = outcome.tokens;
  if (outcome.abandoned) {
    if (!out.empty()) return "an abandon also produced tokens";
    if (outcome.abandoned->empty()) return "abandoned without a message";
    return abi_mismatch(entry, input, outcome);
  }
  if (auto bad = unbalanced(out)) return "unbalanced output: " + *bad;
  for (const Token& t : out.view()) {
    if (!valid_utf8(t.text)) return "output text is not UTF-8: " + std::string(t.text);
  }
  uint32_t known = span_count(input);
  for (const Token& t : out.view()) {
    if (t.span.lo > known || t.span.hi > known) return "output span beyond the input";
  }
  if (is_compile_error(out)) {
    if (auto bad = bad_compile_error(out)) return bad;
  } else {
    for (const Token& t : out.view()) {
      if (unbuildable_ident(t)) return "output has the identifier " + std::string(t.text);
    }
    std::string text = to_string(out);
    auto relexed = lex(text, false);
    if (!relexed.ok()) return "output text does not lex: " + text;
    if (!same_tokens(relexed->tokens, without_invisible(out))) {
      return "output text reads back as other tokens: " + text;
    }
  }
  return abi_mismatch(entry, input, outcome);
}

}  // namespace tv::test
