#include "lib/derive.h"

#include <string>

#include "support.h"
#include "syntax/printer.h"

namespace tv {
namespace {

TEST(DeriveTable, NamesHelpersInRegistrationOrder) {
  std::string rows;
  for (const DeriveEntry& e : derive_table()) {
    rows += std::string(e.name) + ":" + std::string(e.helper) + " ";
    EXPECT_EQ(find_derive(e.name), &e);
  }
  EXPECT_EQ(rows,
            "AsMut:as_mut AsRef:as_ref Deref:deref DerefMut:deref_mut Display:display "
            "Binary:binary Octal:octal LowerHex:lower_hex UpperHex:upper_hex "
            "LowerExp:lower_exp UpperExp:upper_exp Pointer:pointer Error:error From:from ");
  EXPECT_EQ(find_derive("Debug"), nullptr);
}

TEST(DeriveTable, FormattingDerivesDifferOnlyInTheTraitName) {
  auto lexed = test::lex_source("struct S(u8);");
  Outcome lower = run_derive(*find_derive("LowerHex"), lexed.tokens);
  Outcome upper = run_derive(*find_derive("UpperHex"), lexed.tokens);
  ASSERT_FALSE(lower.abandoned || upper.abandoned);
  std::string text = to_string(lower.tokens);
  ASSERT_NE(text.find("LowerHex"), std::string::npos) << text;
  for (size_t at; (at = text.find("LowerHex")) != std::string::npos;) {
    text.replace(at, 8, "UpperHex");
  }
  EXPECT_EQ(text, to_string(upper.tokens));
}

TEST(Process, PassesTokensThrough) {
  auto lexed = test::lex_source("impl X for Y {}");
  TokenStream out = process(Expansion(lexed.tokens));
  EXPECT_TRUE(same_tokens(out, lexed.tokens));
  EXPECT_EQ(out[1].span, lexed.tokens[1].span);
}

TEST(Process, ErrorBecomesOneCompileErrorSpanningItsRange) {
  TokenStream out = process(Expansion(Error("bad \"x\" \\ here", Span{3, 7})));
  // `::core::compile_error! { "..." }`: the path and `!` at the start, the braces and
  // the literal at the end, so the compiler underlines the whole range.
  ASSERT_EQ(out.size(), 10u);
  struct Want {
    Kind kind;
    char ch;
    bool joint;
    const char* text;
    uint32_t span;
  };
  const Want want[] = {
      {Kind::Punct, ':', true, "", 3},
      {Kind::Punct, ':', false, "", 3},
      {Kind::Ident, 0, false, "core", 3},
      {Kind::Punct, ':', true, "", 3},
      {Kind::Punct, ':', false, "", 3},
      {Kind::Ident, 0, false, "compile_error", 3},
      {Kind::Punct, '!', false, "", 3},
      {Kind::Open, 0, false, "", 7},
      {Kind::Literal, 0, false, R"("bad \"x\" \\ here")", 7},
      {Kind::Close, 0, false, "", 7},
  };
  for (size_t i = 0; i < out.size(); ++i) {
    const Token& t = out[i];
    EXPECT_EQ(t.kind, want[i].kind) << i;
    EXPECT_EQ(t.text, want[i].text) << i;
    if (t.kind == Kind::Punct) {
      EXPECT_EQ(t.ch, want[i].ch) << i;
      EXPECT_EQ(t.joint, want[i].joint) << i;
    }
    if (t.kind != Kind::Close) {
      EXPECT_EQ(t.span, Span::of(want[i].span)) << i;
    }
  }
  EXPECT_TRUE(out[7].is_open(Delim::Brace));
}

TEST(RunDerive, ErrorReplacesTheWholeOutput) {
  auto lexed = test::lex_source("#[as_ref(i32)] struct S(i32, u8);");
  Outcome out = run_derive(*find_derive("AsRef"), lexed.tokens);
  ASSERT_FALSE(out.abandoned);
  EXPECT_EQ(to_string(out.tokens),
            to_string(process(Expansion(Error(
                "`#[as_ref(...)]` attribute can only be placed on structs with exactly one field",
                lexed.tokens[9].span)))));
}

TEST(RunDerive, UnparsableItemIsAbandoned) {
  auto lexed = test::lex_source("struct S(i32) extra");
  Outcome out = run_derive(*find_derive("AsRef"), lexed.tokens);
  ASSERT_TRUE(out.abandoned);
  EXPECT_TRUE(out.abandoned->starts_with("called `Result::unwrap()` on an `Err` value: "))
      << *out.abandoned;
  EXPECT_TRUE(out.tokens.empty());
}

}  // namespace
}  // namespace tv
