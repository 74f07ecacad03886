// The formatting attributes: every message with the source it underlines, and the
// questions the expansion asks about a format.
#include "fmt/mod.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmt/display.h"
#include "support.h"
#include "syntax/printer.h"

namespace tv::fmt {
namespace {

using test::same_code;

// Byte offset of "L:C" (1-based) in an ASCII source.
size_t offset_of(std::string_view source, std::string_view line_col) {
  // Lines and columns are 1-based and the result is 0-based. For "2:3" in "ab\ncdef", the loop
  // runs once and moves `at` past the newline to 3, and 3 + 3 - 1 gives 5, the offset of `e`. The
  // line must exist in the source, because the search for the next newline is not checked.
  size_t colon = line_col.find(':');
  size_t line = std::stoul(std::string(line_col.substr(0, colon)));
  size_t col = std::stoul(std::string(line_col.substr(colon + 1)));
  size_t at = 0;
  for (size_t l = 1; l < line; ++l) at = source.find('\n', at) + 1;
  return at + col - 1;
}

// The source text an error's "L:C-L:C" covers.
std::string covered(std::string_view source, std::string_view at) {
  // A position without a dash is no source range. It comes back in angle brackets, so it can never
  // equal the "text@offset" form that expect_error compares with, and the failure output still
  // shows what was reported.
  size_t dash = at.find('-');
  if (dash == std::string_view::npos) return "<" + std::string(at) + ">";
  size_t begin = offset_of(source, at.substr(0, dash));
  size_t end = offset_of(source, at.substr(dash + 1));
  // The end column is exclusive: "1:30-1:31" covers a single character. The start offset is
  // appended because the text alone could match at the wrong place, for example when the same
  // identifier occurs twice in the source.
  return std::string(source.substr(begin, end - begin)) + "@" + std::to_string(begin);
}

// One row of an error table. Since expect_error looks up the first occurrence of `underlined`, a
// row must be written so that this text does not appear earlier in its source than the place the
// error should point to.
struct ErrorCase {
  std::string_view trait;
  std::string_view source;
  std::string_view message;
  std::string_view underlined;  // its first occurrence in the source
};

// `c.message` at the first occurrence of `c.underlined` in the source.
void expect_error(const ErrorCase& c) {
  // The rows share one loop, so the source is attached to each failure to tell which row it came
  // from.
  SCOPED_TRACE(c.source);
  auto out = test::expand(display::expand, c.trait, c.source);
  // A failed ASSERT here leaves only this helper, so the caller's loop still goes on to the
  // remaining rows.
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.message, c.message);
  size_t first = c.source.find(c.underlined);
  // Catches a row whose `underlined` text is not in its own source. Without this check, npos would
  // be printed as the expected offset and hide the mistake in the table.
  ASSERT_NE(first, std::string_view::npos);
  EXPECT_EQ(covered(c.source, out.at), std::string(c.underlined) + "@" + std::to_string(first));
}

// Each row fixes both the full message and the exact range it underlines. The attribute name in
// the messages follows the derived trait, so `LowerHex` rows speak of `lower_hex`. In the second
// row, the suggested replacement unquotes the string "self.a" into plain code, keeps `b`, and
// leaves out the literal 3 and the trailing comma.
TEST(FmtAttr, Messages) {
  const ErrorCase cases[] = {
      // Older syntax, with the new form suggested.
      {"Display", R"(#[display(fmt = "{}", x)] struct S { x: i32 })",
       R"(legacy syntax, remove `fmt =` and use `"{}", x` instead)", "fmt"},
      {"Display", R"(#[display(fmt = "{} and {}", "self.a", b, 3,)] struct S { a: i32, b: i32 })",
       R"(legacy syntax, remove `fmt =` and use `"{} and {}", self.a, b` instead)", "fmt"},
      {"LowerHex", R"(#[lower_hex(fmt = "{:x}", _0)] struct S(u8);)",
       R"(legacy syntax, remove `fmt =` and use `"{:x}", _0` instead)", "fmt"},
      {"Display", R"(#[display(bound = "T: Clone")] struct S<T>(T);)",
       "legacy syntax, use `bound(T: Clone)` instead", "bound"},
      // An expression among the old arguments: not recognised as the older syntax.
      {"Display", R"(#[display(fmt = "{}", self.x)] struct S { x: i32 })",
       "unknown attribute argument, expected `bound(...)`", "fmt"},
      {"Display", "#[display(foo)] struct S(u8);",
       "unknown attribute argument, expected `bound(...)`", "foo"},
      {"Display", "#[display(a::bound(T: Tr))] struct S(u8);",
       "unknown attribute argument, expected `bound(...)`", "a::bound"},
      // Parse errors of the bounds reading, which has the last word.
      {"Display", R"(#[display("{}",, a)] struct S { a: i32 })", "expected identifier", R"("{}")"},
      {"Display", "#[display(where)] struct S(u8);", "expected identifier, found keyword `where`",
       "where"},
      {"Display", "#[display(bound T: Tr)] struct S(u8);", "expected parentheses", "T"},
      {"Display", "#[display] struct S(u8);",
       "expected attribute arguments in parentheses: #[display(...)]", "display"},
      {"Display", "#[display(bound(T: Tr) x)] struct S(u8);", "unexpected token", "x"},
      // Repetition: bounds accumulate, formats do not.
      {"Display", R"(#[display("a")] #[display(bound(T: Tr))] #[display("b")] struct S<T>(T);)",
       R"(multiple `#[display("...", ...)]` attributes aren't allowed)", R"(#[display("b")])"},
      {"UpperExp", R"(enum E { #[upper_exp("a")] #[upper_exp("b", x)] A })",
       R"(multiple `#[upper_exp("...", ...)]` attributes aren't allowed)",
       R"(#[upper_exp("b", x)])"},
      // The shapes.
      {"Display", "struct S { a: i32, b: i32 }",
       R"(struct or enum variant with more than 1 field must have `#[display("...", ...)]` attribute)",
       "{ a: i32, b: i32 }"},
      {"Octal", "enum E { A(u8), B(u8, u8) }",
       R"(struct or enum variant with more than 1 field must have `#[octal("...", ...)]` attribute)",
       "(u8, u8)"},
      {"Display", "union U { a: u8, b: i8 }",
       R"(unions must have `#[display("...", ...)]` attribute)", "{ a: u8, b: i8 }"},
      {"Binary", R"(#[binary(bound(T: Tr))] union U { a: u8 })",
       R"(unions must have `#[binary("...", ...)]` attribute)", "{ a: u8 }"},
      {"LowerHex", R"(enum E { A(u8), B, C })",
       R"(implicit formatting of unit enum variant is supported only for `Display` macro, use `#[lower_hex("...")]` to explicitly specify the formatting)",
       "A(u8), B, C"},
      // An enum-level format does not count for the unit variant.
      {"Pointer", R"(#[pointer("p")] enum E { A {}, })",
       R"(implicit formatting of unit enum variant is supported only for `Display` macro, use `#[pointer("...")]` to explicitly specify the formatting)",
       "A {},"},
      {"Display", R"(#[display("<{_variant:x}>", )] enum E { A })",
       "shared format `_variant` placeholder cannot contain format specifiers",
       R"("<{_variant:x}>",)"},
      {"Display", R"(#[display("{v:?}", v = _variant)] enum E { A })",
       "shared format `_variant` placeholder cannot contain format specifiers",
       R"("{v:?}", v = _variant)"},
      // The first failing check in source order wins.
      {"LowerHex", R"(enum E { #[lower_hex(oops)] A(u8), B })",
       "unknown attribute argument, expected `bound(...)`", "oops"},
      {"LowerHex", R"(enum E { A, #[lower_hex(x)] B(u8) })",
       R"(implicit formatting of unit enum variant is supported only for `Display` macro, use `#[lower_hex("...")]` to explicitly specify the formatting)",
       "A, #[lower_hex(x)] B(u8)"},
      {"Display", R"(#[display("{_variant:?}")] enum E { #[display(x)] A })",
       "shared format `_variant` placeholder cannot contain format specifiers",
       R"("{_variant:?}")"},
  };
  for (const auto& c : cases) expect_error(c);
}

// Each element of an item is checked before the next one is read: whichever
// fault comes first in the source is the one reported, a malformed attribute or
// a broken rule.
TEST(FmtAttr, FirstFaultInSourceOrder) {
  // These two messages are named because several rows share them. What the rows vary is which
  // fault stands first: `A(u8, u8), #[display(oops)] B` must report the field count, while
  // `#[display(oops)] A, B(u8, u8)` must report the argument.
  const std::string_view multiple_fields =
      R"(struct or enum variant with more than 1 field must have `#[display("...", ...)]` attribute)";
  const std::string_view unknown = "unknown attribute argument, expected `bound(...)`";
  const ErrorCase cases[] = {
      // The item's attributes before any rule on its shape.
      {"Display", "#[display(oops)] struct S { a: u8, b: u8 }", unknown, "oops"},
      {"Display", "#[display(oops)] union U { a: u8 }", unknown, "oops"},
      {"Display", "#[display(oops)] enum E { A(u8, u8) }", unknown, "oops"},
      // An earlier variant's rule before a later variant's attributes, and the
      // other way round.
      {"Display", "enum E { A(u8, u8), #[display(oops)] B }", multiple_fields, "(u8, u8)"},
      {"Display", "enum E { #[display(oops)] A, B(u8, u8) }", unknown, "oops"},
      {"Display", R"(enum E { A(u8), B { x: u8, y: u8 }, #[display("{", ,)] C })", multiple_fields,
       "{ x: u8, y: u8 }"},
      // The enum's shared format before the rules on its variants.
      {"LowerHex", R"(#[lower_hex("{_variant:x}")] enum E { A })",
       "shared format `_variant` placeholder cannot contain format specifiers",
       R"("{_variant:x}")"},
      {"Display", R"(#[display("{_variant:?}")] enum E { A(u8, u8) })",
       "shared format `_variant` placeholder cannot contain format specifiers",
       R"("{_variant:?}")"},
  };
  for (const auto& c : cases) expect_error(c);
}

// The container attributes of an item's source.
struct Read {
  // Kept beside the attributes because the queries under test take the fields of the same item.
  test::ParsedItem item;
  ContainerAttributes attrs;
};
// Reads only the `display` helper attribute, so sources passed here must use that name whichever
// trait their placeholders ask for. If the item does not parse, the result has no item and default
// attributes, which is why callers assert on `attrs.fmt` before using it.
Read read(std::string_view source) {
  Read r{test::parse_item(source), {}};
  if (!r.item.item) return r;
  // The result has two layers: the outer one is empty on a parse error, and the inner one may be
  // empty without any error, which leaves `attrs` as constructed.
  auto parsed = ContainerAttributes::parse_attrs(r.item.item->attrs, "display");
  if (!parsed) {
    // ADD_FAILURE records the error without returning. The fatal ASSERT macros return without a
    // value, so they cannot be used in a function that returns a Read.
    ADD_FAILURE() << parsed.error().message;
  } else if (*parsed) {
    r.attrs = std::move(**parsed).into_inner();
  }
  return r;
}

TEST(FmtAttr, ReadsAndMerges) {
  // Other attributes, and paths that only end in the helper's name, are not read.
  Read none = read("#[doc = 1] #[a::display(1)] #[displayed] struct S;");
  EXPECT_FALSE(none.attrs.fmt);
  EXPECT_TRUE(none.attrs.bounds.predicates.empty());

  Read merged = read(
      R"(#[display(bounds(A: Tr,))] #[display("{} {x}", a.b, x = c,)] #[display(bound(B: X, C: Y))]
         struct S;)");
  ASSERT_TRUE(merged.attrs.fmt);
  const FmtAttribute& f = *merged.attrs.fmt;
  EXPECT_EQ(f.value, "{} {x}");
  // The comma written after `x = c` is not kept when the attribute is turned back into tokens.
  EXPECT_TRUE(same_code(f.to_tokens(), R"("{} {x}", a.b, x = c)"));
  ASSERT_EQ(f.args.size(), 2u);
  EXPECT_EQ(f.args[0].alias(), nullptr);
  // This must be fatal, since the next line dereferences the alias. A null alias means the
  // argument was written without a `name =` in front, as `a.b` was.
  ASSERT_NE(f.args[1].alias(), nullptr);
  EXPECT_EQ(f.args[1].alias()->text, "x");
  // Both spellings, `bounds(...)` and `bound(...)`, feed one list in source order, even with a
  // format attribute between them: `A: Tr` is first, then `B: X` and `C: Y`.
  ASSERT_EQ(merged.attrs.bounds.predicates.size(), 3u);
  EXPECT_TRUE(same_code(merged.attrs.bounds.predicates[0].tokens, "A: Tr"));
  EXPECT_TRUE(same_code(merged.attrs.bounds.predicates[2].tokens, "C: Y"));

  // A keyword or `_` before `=` is no alias; escapes and raw strings give their value.
  Read keyword = read(R"(#[display(r#"a\n{}"#, self = x, _ = y)] struct S;)");
  ASSERT_TRUE(keyword.attrs.fmt);
  // In a raw string the backslash and the `n` stay two separate characters, so no newline appears
  // in the value.
  EXPECT_EQ(keyword.attrs.fmt->value, "a\\n{}");
  EXPECT_EQ(keyword.attrs.fmt->args[0].alias(), nullptr);
  EXPECT_EQ(keyword.attrs.fmt->args[1].alias(), nullptr);
  Read escaped = read(R"(#[display("\x41\u{e9}\"\
                                   {}")] struct S;)");
  ASSERT_TRUE(escaped.attrs.fmt);
  EXPECT_EQ(escaped.attrs.fmt->value, "A\xc3\xa9\"{}");
}

// Only placeholders without a position advance the implicit counter. `{}` takes 0, the explicit
// `{1}` leaves the counter alone, the next `{}` takes 1, `{:#?}` takes 2 and `{:x?}` takes 3.
// Names such as `{x:>5}` do not advance it either.
TEST(FmtAttr, PlaceholderPositionsAndModifiers) {
  auto ps = Placeholder::parse_fmt_string("{} {1} {} {x:>5} {:#?} {:x?} {y:p}");
  // Fatal because the fixed indices below, and the two seven-element tables in the loop, rely on
  // this count.
  ASSERT_EQ(ps.size(), 7u);
  EXPECT_EQ(ps[0].arg, parsing::Argument(uint64_t{0}));
  EXPECT_EQ(ps[1].arg, parsing::Argument(uint64_t{1}));
  EXPECT_EQ(ps[2].arg, parsing::Argument(uint64_t{1}));
  EXPECT_EQ(ps[3].arg, parsing::Argument(std::string_view("x")));
  EXPECT_EQ(ps[5].arg, parsing::Argument(uint64_t{3}));
  // A bare trait letter such as `:p` is no modifier, while width, alignment and `#` are. `{:x?}`
  // counts as modified too: its trait is Debug, and the `x` only changes how Debug prints.
  const bool modifiers[] = {false, false, false, true, true, true, false};
  const std::string_view traits[] = {"Display", "Display", "Display", "Display",
                                     "Debug",   "Debug",   "Pointer"};
  for (size_t i = 0; i < ps.size(); ++i) {
    EXPECT_EQ(ps[i].has_modifiers, modifiers[i]) << i;
    EXPECT_EQ(ps[i].trait_name, traits[i]) << i;
  }
  // A malformed string gives no placeholders at all: the valid `{x}` before the stray brace is
  // dropped as well.
  EXPECT_TRUE(Placeholder::parse_fmt_string("{x} }").empty());
}

// Shared by the three query tests below. An empty `answer` means that the query finds nothing.
struct QueryCase {
  std::string_view source;
  std::string_view answer;  // what the query gives, printed
};

// `TYPE: TRAIT` pairs, comma-separated.
std::string bounded(const Read& r) {
  // Dereferences `attrs.fmt` unchecked, so the caller must have made sure that a format was read.
  std::string out;
  for (const BoundedType& b : r.attrs.fmt->bounded_types(r.item.item->fields)) {
    if (!out.empty()) out += ", ";
    out += pretty(b.ty->tokens) + ": " + std::string(b.trait_name);
  }
  return out;
}

// Each placeholder that leads to a field gives its own pair, so `{a} {a:e}` lists `f32` twice,
// once per trait. A name or position is first looked up among the explicit arguments: `{1:o}` with
// `_0, _1` picks the second argument, which names the second field. An expression such as
// `_1.clone()`, an unknown name, an index past the last field or a malformed string gives nothing.
// Concrete types are listed as well, so this query does not limit itself to types that mention a
// generic parameter.
TEST(FmtAttr, BoundedTypes) {
  const QueryCase cases[] = {
      {R"(#[display("{a} {b:?}")] struct S<T, U> { a: T, b: Vec<U> })",
       "T: Display, Vec<U>: Debug"},
      {R"(#[display("{a} {a:e} {c}")] struct S { a: f32, b: u8 })", "f32: Display, f32: LowerExp"},
      {R"(#[display("{r#type}")] struct S { r#type: u8 })", ""},
      // A keyword is no alias: `type` names the field.
      {R"(#[display("{type}", type = r#type)] struct S { r#type: u8 })", "u8: Display"},
      {R"(#[display("{x}", x = r#type)] struct S { r#type: u8 })", ""},
      {R"(#[display("{}", r#type)] struct S { r#type: u8 })", ""},
      {R"(#[display("{ty}")] struct S { r#ty: u8 })", "u8: Display"},
      {R"(#[display("{_1}")] struct S<T, U>(T, U);)", "U: Display"},
      {R"(#[display("{}", _1)] struct S<T, U>(T, U);)", "U: Display"},
      {R"(#[display("{:x}", _1.clone())] struct S<T, U>(T, U);)", ""},
      {R"(#[display("{x}", x = _0)] struct S<T, U>(T, U);)", "T: Display"},
      {R"(#[display("{}", x = _0)] struct S<T, U>(T, U);)", ""},
      {R"(#[display("{1:o}", _0, _1)] struct S<T, U>(T, U);)", "U: Octal"},
      {R"(#[display("{_2}")] struct S<T, U>(T, U);)", ""},
      {R"(#[display("{_0}")] struct S { _0: u8 })", ""},
      {R"(#[display("{a} {")] struct S { a: u8 })", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Read r = read(c.source);
    // In the body of a test, a failed ASSERT ends the whole test, so the later rows do not run. It
    // has to be fatal here because `bounded` dereferences the format.
    ASSERT_TRUE(r.attrs.fmt);
    EXPECT_EQ(bounded(r), c.answer);
  }
}

// A call is transparent when the format is exactly one placeholder without modifiers, so the trait
// can be called directly instead of going through `write!`. Surrounding text rules it out, and so
// do an escaped brace, a second argument or an alias that does not match. A field's name is passed
// bare, because the generated code has already bound it to a reference, while any other
// expression, `self` included, is wrapped as `&(...)`.
TEST(FmtAttr, TransparentCall) {
  const QueryCase cases[] = {
      {R"(#[display("{}", x)] struct S { x: u8 })", "x Display"},
      {R"(#[display("{x}")] struct S { x: u8 })", "x Display"},
      {R"(#[display("{x:?}")] struct S { x: u8 })", "x Debug"},
      {R"(#[display("{:X}", y = x)] struct S { x: u8 })", "x UpperHex"},
      {R"(#[display("{5}", x)] struct S { x: u8 })", "x Display"},
      {R"(#[display("{x}", x = a.b)] struct S { a: u8 })", "&(a.b) Display"},
      {R"(#[display("{}", x.len())] struct S { x: u8 })", "&(x.len()) Display"},
      {R"(#[display("{type}")] struct S { r#type: u8 })", "r#type Display"},
      {R"(#[display("{}", _0)] struct S(u8);)", "_0 Display"},
      {R"(#[display("{}", self)] struct S(u8);)", "&(self) Display"},
      {R"(#[display("{x:x?}")] struct S { x: u8 })", ""},
      {R"(#[display("{x:>5}")] struct S { x: u8 })", ""},
      {R"(#[display("{x:#}")] struct S { x: u8 })", ""},
      {R"(#[display("value: {x}")] struct S { x: u8 })", ""},
      {R"(#[display("{x}{{")] struct S { x: u8 })", ""},
      {R"(#[display("{0}", a, b)] struct S { a: u8 })", ""},
      {R"(#[display("{}")] struct S { a: u8 })", ""},
      {R"(#[display("{y}", x = a)] struct S { a: u8 })", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Read r = read(c.source);
    ASSERT_TRUE(r.attrs.fmt);
    auto call = r.attrs.fmt->transparent_call_on_fields(r.item.item->fields);
    // The absence of a call is printed as an empty string, so both outcomes can be compared with
    // the same `answer` column.
    std::string got =
        call ? pretty(call->expr.to_tokens()) + " " + std::string(call->trait_ident.text) : "";
    EXPECT_EQ(got, c.answer);
  }
  // Without the fields, a name stays the bare identifier it was written as.
  Read r = read(R"(#[display("{x}", x = a.b)] struct S;)");
  auto call = r.attrs.fmt->transparent_call();
  ASSERT_TRUE(call);
  EXPECT_TRUE(same_code(call->expr.to_tokens(), "a.b"));
  // `a.b` is more than one identifier, so there is none to return. The tokens checked above also
  // lack the `&(...)` that the variant taking the fields puts around the same expression.
  EXPECT_EQ(call->expr.ident(), nullptr);
}

// The generated code binds each field by reference, so `{x:p}` alone would print the address of
// the field instead of the pointer stored in it. The extra argument `x = *x` undoes that
// reference. It is made only for names the format captures directly from a field: an explicit
// argument, by alias or by position, is left as the user wrote it, and `{w:p}` names no field.
TEST(FmtAttr, DerefArgsForPointers) {
  const QueryCase cases[] = {
      {R"(#[display("{x:p} {y:#p} {z}")] struct S { x: u8, y: u8, z: u8 })", "x = *x; y = *y"},
      {R"(#[display("{type:p}")] struct S { r#type: u8 })", "r#type = *r#type"},
      {R"(#[display("{_1:p}")] struct S(u8, u8);)", "_1 = *_1"},
      {R"(#[display("{x:p}", x = y)] struct S { x: u8, y: u8 })", ""},
      {R"(#[display("{:p}", x)] struct S { x: u8 })", ""},
      {R"(#[display("{w:p}")] struct S { x: u8 })", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Read r = read(c.source);
    ASSERT_TRUE(r.attrs.fmt);
    std::string got;
    // A field used without `:p`, like `z` in the first row, adds no argument, while a modifier as
    // in `{y:#p}` makes no difference.
    for (const TokenStream& arg : r.attrs.fmt->additional_deref_args(r.item.item->fields)) {
      if (!got.empty()) got += "; ";
      got += pretty(arg);
    }
    EXPECT_EQ(got, c.answer);
  }
}

TEST(FmtAttr, ArgumentsResolvedToNames) {
  Read r = read(R"(#[display("{} {v} {0:?} {w} {1}", _variant, v = _variant, w = x.y)] struct S;)");
  ASSERT_TRUE(r.attrs.fmt);
  auto variant = r.attrs.fmt->placeholders_by_arg("_variant");
  // The three are `{}` and `{0:?}`, which both reach argument 0, and `{v}`, which reaches
  // `_variant` through its alias. They come in the order of the format string, so the Debug one is
  // last.
  ASSERT_EQ(variant.size(), 3u);
  EXPECT_EQ(variant[2].trait_name, "Debug");
  EXPECT_TRUE(r.attrs.fmt->contains_arg("_variant"));
  // `w` is an alias of an expression, and position 1 is an aliased argument.
  EXPECT_FALSE(r.attrs.fmt->contains_arg("w"));
  // An alias is replaced by what it stands for, so `v` itself is not found. `x` is not found
  // either, since it occurs only inside the expression `x.y`.
  EXPECT_FALSE(r.attrs.fmt->contains_arg("v"));
  EXPECT_FALSE(r.attrs.fmt->contains_arg("x"));
}

// The check works on the syntax of the type alone. `T` counts as the first segment of a path, as
// in `T::X`, but not as a later one, as in `a::T`. Array lengths, macro arguments, `impl Trait`
// types and lifetimes spelled `'T` do not count.
TEST(FmtAttr, ContainsGenerics) {
  const std::string_view t[] = {"T"};
  const struct {
    std::string_view ty;
    bool mentions_t;
  } cases[] = {
      {"T", true},
      {"&'a mut T", true},
      {"[T; 3]", true},
      {"[T]", true},
      {"*const T", true},
      {"(u8, (T,))", true},
      {"Vec<T>", true},
      {"<T as Tr>::X", true},
      {"<u8 as Tr<T>>::X", true},
      {"T::X", true},
      {"Box<dyn Fn(T)>", true},
      {"fn(u8) -> T", true},
      {"Option<Box<dyn Tr<Item = T>>>", true},
      {"dyn Tr<T> + 'a", true},
      {"a::T", false},
      {"U", false},
      {"impl Tr<T>", false},
      {"i32", false},
      {"Vec<[u8; T]>", false},
      {"fn(u8)", false},
      {"m!(T)", false},
      {"Tr<'T>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ty);
    Lexed lexed = test::lex_source(c.ty);
    ParseStream s(lexed.tokens);
    auto ty = ast::parse_type(s);
    ASSERT_TRUE(ty) << ty.error().message;
    EXPECT_EQ(contains_generics(**ty, t), c.mentions_t);
    // With no parameters to look for, even a type written `T` mentions none.
    EXPECT_FALSE(contains_generics(**ty, {}));
  }
}

TEST(FmtAttr, NamesOfTraitsAndBindings) {
  // `Debug` has an attribute name here although it is not among the derives that `expand` accepts:
  // knowing the name of a trait does not make it derivable.
  const std::pair<std::string_view, std::string_view> names[] = {
      {"Binary", "binary"},      {"Debug", "debug"},        {"Display", "display"},
      {"LowerExp", "lower_exp"}, {"LowerHex", "lower_hex"}, {"Octal", "octal"},
      {"Pointer", "pointer"},    {"UpperExp", "upper_exp"}, {"UpperHex", "upper_hex"},
  };
  for (const auto& [trait, attribute] : names) {
    EXPECT_EQ(trait_name_to_attribute_name(trait), attribute);
  }
  auto item = test::parse_item("enum E { A { r#a: u8, b: u8 }, B(u8, u8) }");
  ASSERT_TRUE(item.item);
  auto named = fmt_args_idents(item.item->variants[0].fields);
  auto unnamed = fmt_args_idents(item.item->variants[1].fields);
  ASSERT_EQ(named.size(), 2u);
  ASSERT_EQ(unnamed.size(), 2u);
  // The binding keeps the `r#` prefix, since it is used as an identifier in generated code, where
  // a raw name that is a keyword would not parse without it.
  EXPECT_EQ(named[0].text, "r#a");
  // A named field's binding reuses the span of the field's own identifier, so the compiler can
  // point at the user's source. An unnamed field has no such token, so its binding carries the
  // call site span.
  EXPECT_EQ(named[0].span, item.item->variants[0].fields.fields[0].ident->span);
  EXPECT_EQ(unnamed[1].text, "_1");
  EXPECT_TRUE(unnamed[1].span.is_call_site());
}

// An unnamed field's binding spells its whole index, in order, however many
// digits it has.
TEST(FmtAttr, BindingsOfUnnamedFieldsPastNine) {
  // Twelve fields reach the two-digit indices 10 and 11. The loop leaves a comma after the last
  // field, which a tuple struct permits.
  std::string source = "struct S(";
  for (int i = 0; i < 12; ++i) source += "u8, ";
  source += ");";
  auto item = test::parse_item(source);
  ASSERT_TRUE(item.item);
  auto names = fmt_args_idents(item.item->fields);
  ASSERT_EQ(names.size(), 12u);
  // Comparing by position also checks the order: sorting the names as text would put `_10` before
  // `_2`.
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i].text, "_" + std::to_string(i));
}

}  // namespace
}  // namespace tv::fmt
