// The copy of a formatting argument decides where a `macro_rules!` fragment may
// stand bare by the same rule for `<` as the scanner: inside generic arguments a
// fragment is a type and needs no parentheses, beside a comparison it keeps them.
#include <gtest/gtest.h>

#include <utility>

#include "parsing/expr.h"
#include "support.h"

namespace tv::parsing {
namespace {

TEST(ExprCopy, FragmentsBareOnlyInsideGenericArguments) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      // After a keyword that takes an operand, `<` opens a qualified path.
      {"return <$[Vec<u8>]>::f()", "return <Vec<u8> >::f()"},
      {"match <$[Vec<u8>] as Tr>::f() { _ => 1 }", "match <Vec<u8> as Tr>::f() { _ => 1 }"},
      // Nested qualified paths: both `<` open arguments.
      {"<<$[Vec<u8>] as A>::B as C>::f()", "<<Vec<u8> as A>::B as C>::f()"},
      {"f::<<$[Vec<u8>] as A>::B>()", "f::<<Vec<u8> as A>::B>()"},
      // After an operand, `<` compares and the fragment keeps its precedence.
      {"x? < $[b || c]", "x? < (b || c)"},
      {"f.await < $[b || c]", "f.await < (b || c)"},
      {"self < $[b || c]", "self < (b || c)"},
      {"a << $[b || c]", "a << (b || c)"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    Lexed lexed = test::lex_source(input);
    TokenStream tokens = test::with_invisible_groups(lexed.tokens);
    ParseStream s(tokens);
    auto expr = Expr::parse(s);
    ASSERT_TRUE(expr) << expr.error().message;
    EXPECT_TRUE(s.at_end());
    EXPECT_TRUE(test::same_code(expr->to_tokens(), expected));
  }
}

}  // namespace
}  // namespace tv::parsing
