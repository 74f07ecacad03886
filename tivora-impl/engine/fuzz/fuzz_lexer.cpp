// libFuzzer target: the lexer. Any bytes give an error inside the text or
// balanced tokens with byte ranges inside the text, whose printed form lexes
// back to the same tokens.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "answer_check.h"
#include "syntax/lexer.h"
#include "syntax/printer.h"
#include "syntax/token.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tv;
  std::string_view source(reinterpret_cast<const char*>(data), size);
  ArenaScope arena;  // frees what the lexer interns (doc comments) with this input
  auto lexed = lex(source);
  if (const Error* e = lexed.ok() ? nullptr : &lexed.error()) {
    if (e->offset > size) std::abort();
    return 0;
  }
  const Lexed& ok = *lexed;
  if (test::unbalanced(ok.tokens)) std::abort();
  if (ok.map.ranges.size() != test::span_count(ok.tokens)) std::abort();
  for (auto [begin, end] : ok.map.ranges) {
    if (begin > end || end > size) std::abort();
  }
  std::string text = to_string(ok.tokens);
  auto again = lex(text, false);
  if (!again.ok()) std::abort();
  if (!same_tokens(again->tokens, ok.tokens)) std::abort();
  return 0;
}
