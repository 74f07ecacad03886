// A broken invariant in the library that runs inside rustc: `error.cpp` built as
// build.rs builds it (without TIVORA_ABORT_ON_INVARIANT) ends the derive with an
// `Abandon`, which the C entry point answers as an abandoned expansion, instead
// of aborting the compiler.

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tv
