#include "lib/derive.h"

#include <fstream>
#include <regex>
#include <string>

#include "support.h"
#include "syntax/printer.h"

namespace tv {
namespace {

// The rows of the Rust side's derive table, `Name(helper, entry);` between
// `derives! {` and `}` in the proc-macro crate's `src/lib.rs`: the compiler
// registers each derive and its helper attribute from them, and the derive is
// called by that name. Any other line inside the table but blank lines and
// comments fails the test, so that a change of the table's form cannot pass
// unread.
std::string rust_rows(std::string_view path) {
  std::ifstream file{std::string(path)};
  EXPECT_TRUE(file) << "cannot read " << path;
  const std::regex row(
      R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\(([a-z_][a-z0-9_]*), [a-z_][a-z0-9_]*\);\s*$)");
  const std::regex blank(R"(^\s*(//.*)?$)");
  std::string line, rows;
  bool in_table = false, closed = false;
  while (std::getline(file, line)) {
    if (!in_table) {
      in_table = line == "derives! {";
      continue;
    }
    if (line == "}") {
      closed = true;
      break;
    }
    if (std::regex_match(line, blank)) continue;
    std::smatch m;
    if (std::regex_match(line, m, row)) {
      rows += m[1].str() + ":" + m[2].str() + " ";
    } else {
      ADD_FAILURE() << "not a row of the derive table: " << line;
    }
  }
  EXPECT_TRUE(closed) << "no `derives! { ... }` table in " << path;
  return rows;
}

// The engine's table names the same derives with the same helpers, in the same
// order, as the Rust side's; each name finds its own row, and a trait outside
// the table finds none.
TEST(DeriveTable, AgreesWithTheRustTable) {
  std::string rows;
  for (const DeriveEntry& e : derive_table()) {
    rows += std::string(e.name) + ":" + std::string(e.helper) + " ";
    EXPECT_EQ(find_derive(e.name), &e);
  }
  const std::string rust = rust_rows(TIVORA_RUST_DERIVE_TABLE);
  EXPECT_NE(rust, "");
  EXPECT_EQ(rows, rust);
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
    TokenKind kind;
    char ch;
    bool joint;
    const char* text;
    uint32_t span;
  };
  const Want want[] = {
      {TokenKind::Punct, ':', true, "", 3},
      {TokenKind::Punct, ':', false, "", 3},
      {TokenKind::Ident, 0, false, "core", 3},
      {TokenKind::Punct, ':', true, "", 3},
      {TokenKind::Punct, ':', false, "", 3},
      {TokenKind::Ident, 0, false, "compile_error", 3},
      {TokenKind::Punct, '!', false, "", 3},
      {TokenKind::Open, 0, false, "", 7},
      {TokenKind::Literal, 0, false, R"("bad \"x\" \\ here")", 7},
      {TokenKind::Close, 0, false, "", 7},
  };
  for (size_t i = 0; i < out.size(); ++i) {
    const Token& t = out[i];
    EXPECT_EQ(t.kind, want[i].kind) << i;
    EXPECT_EQ(t.text, want[i].text) << i;
    if (t.kind == TokenKind::Punct) {
      EXPECT_EQ(t.ch, want[i].ch) << i;
      EXPECT_EQ(t.joint, want[i].joint) << i;
    }
    if (t.kind != TokenKind::Close) {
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
