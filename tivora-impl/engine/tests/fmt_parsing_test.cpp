// The format-string grammar: whole strings, and a few productions on their own.
#include "fmt/parsing.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tv::fmt::parsing {

// Readable failure output for the records.
void PrintTo(const Argument& a, std::ostream* os) {
  // The printer for an argument shows either the name or the index, so a failure tells `{x}` from
  // `{0}`. These overloads sit outside the unnamed namespace because GoogleTest finds `PrintTo` by
  // argument-dependent lookup, which searches the namespace of the printed type.
  if (a.is_name()) {
    *os << a.name;
  } else {
    *os << a.index;
  }
}
// A parameter keeps its `$`, so `Count(pos(5))` prints as `5$` and the literal `Count(5u)` as `5`.
// This calls the `Argument` overload and has to be declared after it.
void PrintTo(const Count& c, std::ostream* os) {
  if (c.is_parameter) {
    PrintTo(c.parameter, os);
    *os << "$";
  } else {
    *os << c.value;
  }
}
// The output is a debugging form, not format-string syntax. An absent spec prints as `{}`, while a
// present spec with default fields still prints the colon and its type, so a mismatch between `{}`
// and `{:}` is visible.
void PrintTo(const Format& f, std::ostream* os) {
  *os << "{";
  if (f.arg) PrintTo(*f.arg, os);
  if (const auto& s = f.spec) {
    *os << ":";
    // The fill is shown as its code point because C++20 deletes narrow-stream output of
    // `char32_t`. `U'*'` appears as `fill=42`, and an alignment without a fill appears as
    // `fill=0`.
    if (s->align) {
      *os << "fill=" << (s->align->fill ? static_cast<uint32_t>(*s->align->fill) : 0)
          << " align=" << static_cast<int>(s->align->align) << " ";
    }
    if (s->sign) *os << "sign=" << static_cast<int>(*s->sign) << " ";
    if (s->alternate) *os << "# ";
    if (s->zero_padding) *os << "0 ";
    if (s->width) {
      *os << "width=";
      PrintTo(*s->width, os);
      *os << " ";
    }
    if (s->precision) {
      *os << "precision=";
      // The star form is tested first, and `count` is read only when the precision is not `.*`.
      if (s->precision->star) {
        *os << "*";
      } else {
        PrintTo(s->precision->count, os);
      }
      *os << " ";
    }
    *os << "type=" << trait_name(s->ty) << "/" << static_cast<int>(s->ty);
  }
  *os << "}";
}

namespace {

using Formats = std::optional<std::vector<Format>>;

// Turns a parse into something comparable: `nullopt` means the string was rejected, while an empty
// vector means it was accepted and holds no placeholders.
Formats formats_of(std::string_view text) {
  auto parsed = format_string(text);
  if (!parsed) return std::nullopt;
  return parsed->formats;
}

// The parameter types of `pos` and `name` settle which `Argument` constructor a table row uses, so
// `pos(0)` is an index and `name("x")` a name.
Argument pos(uint64_t n) {
  return Argument(n);
}
Argument name(std::string_view n) {
  return Argument(n);
}

struct Case {
  std::string_view text;
  Formats expected;
};

TEST(FormatString, WholeStrings) {
  const FormatSpec none{};
  // In the expected column `std::vector<Format>{}` has no elements, but `{{}}` has one default
  // `Format` without argument or spec, which is what `{}` must produce. Neighbouring rows pin down
  // the limits: 18446744073709551615 is the largest accepted index and one more is rejected, not
  // wrapped. They also fix the lookahead: `x$` is a width parameter and `x` alone a type, just as
  // `0$` is a width parameter and `05` a zero flag followed by width 5.
  const Case cases[] = {
      // No placeholders at all.
      {"", std::vector<Format>{}},
      {"plain text", std::vector<Format>{}},
      {"{{}}", std::vector<Format>{}},
      {"a{{b}}c", std::vector<Format>{}},
      {"{{x}}", std::vector<Format>{}},
      // Not the grammar.
      {"{", std::nullopt},
      {"}", std::nullopt},
      {"{{}", std::nullopt},
      {"a}b", std::nullopt},
      {"{_}", std::nullopt},
      {"{0x}", std::nullopt},
      {"{ 0 }", std::nullopt},
      {"{x }", std::nullopt},
      {"{:.}", std::nullopt},
      {"{:y}", std::nullopt},
      {"{:x?x}", std::nullopt},
      {"{:99999999999999999999}", std::nullopt},
      {"{18446744073709551616}", std::nullopt},
      // Arguments.
      {"{}", std::vector<Format>{{}}},
      {"{:}", std::vector<Format>{{std::nullopt, none}}},
      {"{0}", std::vector<Format>{{pos(0), std::nullopt}}},
      {"{18446744073709551615}", std::vector<Format>{{pos(UINT64_MAX), std::nullopt}}},
      {"{name}", std::vector<Format>{{name("name"), std::nullopt}}},
      {"{_0}", std::vector<Format>{{name("_0"), std::nullopt}}},
      {"{é}", std::vector<Format>{{name("é"), std::nullopt}}},
      {"{r#type}", std::nullopt},
      // Fill and alignment.
      {"{:<}", std::vector<Format>{{std::nullopt,
                                    FormatSpec{.align = FillAlign{std::nullopt, Align::Left}}}}},
      {"{:<<}",
       std::vector<Format>{{std::nullopt, FormatSpec{.align = FillAlign{U'<', Align::Left}}}}},
      {"{:*^10}",
       std::vector<Format>{{std::nullopt, FormatSpec{.align = FillAlign{U'*', Align::Center},
                                                     .width = Count(10u)}}}},
      {"{:é>}",
       std::vector<Format>{{std::nullopt, FormatSpec{.align = FillAlign{U'é', Align::Right}}}}},
      // Zero flag against width parameters.
      {"{:0}", std::vector<Format>{{std::nullopt, FormatSpec{.zero_padding = true}}}},
      {"{:05}",
       std::vector<Format>{{std::nullopt, FormatSpec{.zero_padding = true, .width = Count(5u)}}}},
      {"{:0$}", std::vector<Format>{{std::nullopt, FormatSpec{.width = Count(pos(0))}}}},
      {"{:x$}", std::vector<Format>{{std::nullopt, FormatSpec{.width = Count(name("x"))}}}},
      {"{:x}", std::vector<Format>{{std::nullopt, FormatSpec{.ty = Type::LowerHex}}}},
      // Precision.
      {"{:.*}", std::vector<Format>{{std::nullopt, FormatSpec{.precision = Precision(Star{})}}}},
      {"{:.3}", std::vector<Format>{{std::nullopt, FormatSpec{.precision = Precision(Count(3u))}}}},
      {"{:.p$}",
       std::vector<Format>{{std::nullopt, FormatSpec{.precision = Precision(Count(name("p")))}}}},
      // Everything at once, in grammar order.
      {"{v:_<+#012.3e}",
       std::vector<Format>{{name("v"), FormatSpec{.align = FillAlign{U'_', Align::Left},
                                                  .sign = Sign::Plus,
                                                  .alternate = true,
                                                  .zero_padding = true,
                                                  .width = Count(12u),
                                                  .precision = Precision(Count(3u)),
                                                  .ty = Type::LowerExp}}}},
      {"{:-}", std::vector<Format>{{std::nullopt, FormatSpec{.sign = Sign::Minus}}}},
      {"{:#x?}",
       std::vector<Format>{{std::nullopt, FormatSpec{.alternate = true, .ty = Type::LowerDebug}}}},
      // Several placeholders between text and escapes.
      {"a {} b {x:?} {{c}} {1}",
       std::vector<Format>{{}, {name("x"), FormatSpec{.ty = Type::Debug}}, {pos(1), std::nullopt}}},
  };
  // Optionals are compared whole, so a rejected string equals only an expected `nullopt`. The
  // check is non-fatal, and later rows still run after a mismatch.
  for (const auto& c : cases) {
    EXPECT_EQ(formats_of(c.text), c.expected) << "format string: " << c.text;
  }
}

TEST(FormatString, TypeTexts) {
  struct Row {
    std::string_view text;
    Type ty;
    std::string_view trait;
    bool trivial;
  };
  // Three types share the trait `Debug`, yet only plain `?` is trivial. `x?` and `X?` carry a hex
  // choice that the trait name alone does not express.
  const Row rows[] = {
      {"{:}", Type::Display, "Display", true},     {"{:?}", Type::Debug, "Debug", true},
      {"{:x?}", Type::LowerDebug, "Debug", false}, {"{:X?}", Type::UpperDebug, "Debug", false},
      {"{:o}", Type::Octal, "Octal", true},        {"{:x}", Type::LowerHex, "LowerHex", true},
      {"{:X}", Type::UpperHex, "UpperHex", true},  {"{:p}", Type::Pointer, "Pointer", true},
      {"{:b}", Type::Binary, "Binary", true},      {"{:e}", Type::LowerExp, "LowerExp", true},
      {"{:E}", Type::UpperExp, "UpperExp", true},
  };
  for (const auto& r : rows) {
    auto f = format(r.text);
    // This must be fatal because the next lines dereference both the result and its spec. A row
    // with `{}` would stop here, since that text yields no spec.
    ASSERT_TRUE(f && f->value.spec) << r.text;
    EXPECT_TRUE(f->rest.empty()) << r.text;
    EXPECT_EQ(f->value.spec->ty, r.ty) << r.text;
    EXPECT_EQ(trait_name(r.ty), r.trait) << r.text;
    EXPECT_EQ(is_trivial(r.ty), r.trivial) << r.text;
  }
}

// Productions match a prefix and hand back the value with the unread remainder. The checks
// therefore cover where each one stops as well as what it returns.
TEST(FormatString, ProductionsLeaveTheRest) {
  auto f = format("{x}tail");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->rest, "tail");
  // `format` needs the brace at the very start and does not skip over text to reach one.
  EXPECT_FALSE(format("x{}"));

  auto id = identifier("ab_1 cd");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->value, "ab_1");
  EXPECT_EQ(id->rest, " cd");
  // The value is a slice of the input, not a copy.
  std::string_view input = "x1:";
  // Comparing pointers shows that the value begins inside the input buffer. It also means that the
  // buffer has to outlive the value.
  EXPECT_EQ(identifier(input)->value.data(), input.data());
  // A lone underscore is not an identifier, although `_0` is accepted in the table above. A
  // leading digit is refused as well.
  EXPECT_FALSE(identifier("_"));
  EXPECT_FALSE(identifier("1a"));

  auto n = integer("042$");
  ASSERT_TRUE(n);
  // Leading zeros are allowed and the digits are read as decimal: `042` is 42, not the octal 34.
  EXPECT_EQ(n->value, 42u);
  EXPECT_EQ(n->rest, "$");

  auto t = text("ab}c");
  ASSERT_TRUE(t);
  // Text ends before the first brace of either kind and leaves it unread. With a brace at the
  // front there is no text to take, so the production fails.
  EXPECT_EQ(t->value, "ab");
  EXPECT_EQ(t->rest, "}c");
  EXPECT_FALSE(text(""));
  EXPECT_FALSE(text("{a"));

  // The empty type only looks at the closing brace; it does not take it.
  auto empty = type_("}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->rest, "}");
  EXPECT_FALSE(type_(""));

  // `{{` is an escape even in front of a name; `maybe_format` yields no format for it.
  auto escape = maybe_format("{{x}}");
  ASSERT_TRUE(escape);
  // Two levels are checked here: the parse succeeded, but the optional inside it is empty. Both
  // opening braces are consumed, which leaves `x}}` for whatever reads next.
  EXPECT_FALSE(escape->value);
  EXPECT_EQ(escape->rest, "x}}");
}

}  // namespace
}  // namespace tv::fmt::parsing
