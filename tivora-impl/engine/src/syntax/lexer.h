// Lexer for Rust source text, producing the engine's token buffer.
//
// Defined in `text/lexer.cpp`, outside `src/`: rustc hands the derives their
// tokens, so the proc-macro library never lexes and does not compile it; the
// tools, the tests, the benchmark and the fuzzers link it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "syntax/error.h"
#include "syntax/token.h"

namespace tv {

// Where each spanned token came from: span index i + 1 covers bytes
// [ranges[i].start, ranges[i].end) of the source (a group: both delimiters).
struct SourceMap {
  struct Range {
    uint32_t start;
    uint32_t end;
  };
  std::string_view source;
  PodVector<Range> ranges;

  struct LineCol {
    uint32_t line;    // 1-based
    uint32_t column;  // 1-based, in characters
  };
  LineCol line_col(uint32_t offset) const;
  // Byte range of a span (from the start of lo to the end of hi).
  std::pair<uint32_t, uint32_t> byte_range(Span span) const;
};

// What the lexer reports; `lex` turns it into an `Error` with the same offset.
struct LexError {
  std::string message;
  uint32_t offset;  // byte offset into the source
};

struct Lexed {
  TokenStream tokens;
  SourceMap map;
};

// Lexes `source` into tokens whose text points into `source`. With `spans` each
// token gets the next span index (recorded in the map); without, every token has
// the call-site span. Comments are dropped; doc comments become `doc` attributes
// (`/// x` gives `#[doc = r" x"]`, `//! x` gives `#![doc = r" x"]`), as rustc does.
// An error has no token to point at: its span is the call site and its `offset`
// the byte offset into `source`.
Result<Lexed> lex(std::string_view source, bool spans = true);

}  // namespace tv
