#include "syntax/literal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tv {
namespace {

TEST(Literal, StringValues) {
  const struct {
    std::string_view literal;
    std::optional<std::string> value;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("a\nb\t\\\"\'\0")", std::string("a\nb\t\\\"'\0", 8)},
      {R"("\x41\u{e9}\u{1F6_00}")", "A\xC3\xA9\xF0\x9F\x98\x80"},
      {"\"one \\\n    two\"", "one two"},
      {R"(r"no \n escapes")", R"(no \n escapes)"},
      {R"(r##"a "# b"##)", R"(a "# b)"},
      {R"("suffixed"x)", "suffixed"},
      // Not strings.
      {"'c'", std::nullopt},
      {"b\"bytes\"", std::nullopt},
      {"12", std::nullopt},
      // Escapes that no string may hold: the value would not be UTF-8.
      {R"("\x80")", std::nullopt},
      {R"("\u{D800}")", std::nullopt},
      {R"("\u{110000}")", std::nullopt},
      {R"("\u{}")", std::nullopt},
      {R"("\u{0000041}")", std::nullopt},
      {R"("\q")", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str_value(c.literal), c.value) << c.literal;
    // The copy-free reading, where it answers, reads the same value.
    if (auto view = str_value_view(c.literal)) {
      EXPECT_EQ(std::optional<std::string>(*view), c.value) << c.literal;
    }
  }
  // It answers for plain strings, suffixed or empty ones too.
  for (std::string_view plain : {R"("plain")", R"("suffixed"x)", R"("")"}) {
    EXPECT_TRUE(str_value_view(plain)) << plain;
  }
}

}  // namespace
}  // namespace tv
