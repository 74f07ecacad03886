// Shared helpers of the engine tests: lex a source text, run an expansion over it,
// compare generated code with expected Rust text, and locate spans as line:column.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "syntax/ast.h"
#include "syntax/lexer.h"
#include "utils/item.h"

namespace tv::test {

// Lexes `source` with spans; a lexing error fails the test (and gives no tokens).
// `source` must outlive the result (tests pass string literals).
Lexed lex_source(std::string_view source);

// `tokens` with each `$[ ... ]` made an invisible group around `...`, which the
// lexer cannot produce: `macro_rules!` fragments arrive that way.
TokenStream with_invisible_groups(Tokens tokens);

// "L:C-L:C": from the start of span.lo to the end of span.hi, 1-based.
std::string where(const SourceMap& map, Span span);

// Expects `statement` to break an internal invariant with a message that matches
// `pattern` (a POSIX extended regular expression, found anywhere in it). Test
// builds (TIVORA_ABORT_ON_INVARIANT) end the process there, so this is a death
// test; the library as the build script builds it throws `Abandon` with the
// message instead, which the tests against that archive expect.
#ifdef TIVORA_ABORT_ON_INVARIANT
#define TV_EXPECT_INVARIANT(statement, pattern) EXPECT_DEATH(statement, pattern)
#else
#define TV_EXPECT_INVARIANT(statement, pattern) \
  EXPECT_TRUE(::tv::test::abandons_with([&] { statement; }, pattern))
#endif
::testing::AssertionResult abandons_with(const std::function<void()>& run,
                                         const std::string& pattern);

// The outcome of one expansion over an item's source text.
struct Expanded {
  bool ok = false;
  TokenStream tokens;     // ok: the generated tokens
  std::string message;    // error: its message
  std::string at;         // error: where(span)
  std::string abandoned;  // abandon: its message (ok is false, message empty)
};

using ExpandFn = Result<TokenStream> (*)(const utils::Item&);
Expanded expand(ExpandFn fn, std::string_view trait_name, std::string_view source);

// The item as a derive sees it; the helper attribute is the trait's name in
// snake case, as the derive table spells it ("LowerHex" -> "lower_hex").
utils::Item item_for(const ast::DeriveInput& input, std::string_view trait_name);

// Whether `actual` is the code `expected` (Rust text, lexed), ignoring spans.
// On mismatch the message shows both, pretty-printed.
::testing::AssertionResult same_code(Tokens actual, std::string_view expected);

// Parses `source` as one derive input (fails the test on a parse error).
// The lexed tokens are kept alive inside the returned holder.
struct ParsedItem {
  std::unique_ptr<Lexed> lexed;
  std::unique_ptr<ast::DeriveInput> item;
};
ParsedItem parse_item(std::string_view source);

}  // namespace tv::test
