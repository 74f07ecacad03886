// The body of the derive fuzz targets: the input is Rust source text; when it is
// UTF-8 and lexes, every derive named goes over it, and its answer must break
// none of the rules of answer_check.h. A broken rule aborts, so libFuzzer keeps
// the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "answer_check.h"
#include "lib/derive.h"
#include "syntax/lexer.h"
#include "syntax/token.h"

namespace tv::fuzz {

inline int run_derives(std::initializer_list<std::string_view> names, const uint8_t* data,
                       size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  // Source text is UTF-8; the compiler rejects anything else before any derive.
  if (!test::valid_utf8(source)) return 0;
  // Everything interned for this input (the lexer's too) is freed with it, so
  // no memory carries over from one input to the next.
  ArenaScope arena;
  auto lexed = lex(source);
  Lexed* ok = lexed.ok() ? &*lexed : nullptr;
  if (!ok) return 0;
  // The lexer takes `r#_` and `r#self`, which the compiler never hands over.
  for (const Token& t : ok->tokens.view()) {
    if (test::unbuildable_ident(t)) return 0;
  }
  for (std::string_view name : names) {
    const DeriveEntry* entry = find_derive(name);
    if (!entry) std::abort();
    if (auto broken = test::violation(*entry, ok->tokens)) {
      std::fprintf(stderr, "%.*s: %s\n", int(name.size()), name.data(), broken->c_str());
      std::abort();
    }
  }
  return 0;
}

}  // namespace tv::fuzz
