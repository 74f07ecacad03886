// A broken invariant in the library that runs inside rustc: `error.cpp` built as
// build.rs builds it (without TIVORA_ABORT_ON_INVARIANT) ends the derive with an
// `Abandon`, which the C entry point answers as an abandoned expansion, instead
// of aborting the compiler.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/wire.h"
#include "syntax/error.h"

namespace tv {
namespace {

std::string abandon_message(void (*f)()) {
  try {
    f();
  } catch (const Abandon& a) {
    return a.message;
  }
  return "(returned)";
}

TEST(InvariantInTheLibrary, AbandonsWithAMessage) {
  EXPECT_EQ(abandon_message([] { TV_INVARIANT(1 + 1 == 3); }),
            "tivora: internal error: `1 + 1 == 3` does not hold");
  EXPECT_EQ(abandon_message([] {
              Result<int> r = Error("no value", Span{});
              (void)*r;
            }),
            "tivora: internal error: `ok_` does not hold");
  EXPECT_EQ(abandon_message([] { internal_error("a template that does not lex"); }),
            "tivora: internal error: a template that does not lex");
}

// An answer that outgrows the buffer its bound sized abandons the derive: the
// writer's records and the printer's text alike, before a byte goes past the end.
TEST(InvariantInTheLibrary, TheOutputWriterAbandonsPastItsBound) {
  TokenStream records;  // a record per token: input spans, nothing to copy
  records.ident("name", Span::of(1));
  records.literal("\"text\"", Span::of(2));
  TokenStream text;  // one text record: call-site tokens
  for (int i = 0; i < 8; ++i) text.ident("word");
  struct Case {
    const TokenStream* tokens;
    const char* message;
  };
  for (const Case& c : {Case{&records, "output records outgrew the buffer their bound sized"},
                        Case{&text, "printed tokens outgrew the room their bound gave them"}}) {
    std::vector<uint8_t> answer = encode_output(*c.tokens, {});
    std::string message = "(returned)";
    try {
      encode_output(*c.tokens, {}, answer.size() - 1);
    } catch (const Abandon& a) {
      message = a.message;
    }
    EXPECT_NE(message.find("internal error"), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with(c.message)) << message;
  }
}

}  // namespace
}  // namespace tv
