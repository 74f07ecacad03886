/*
 * Runs the `From` expander on small Rust items given as source text and checks either the
 * generated impls or the error it reports. Table rows pass through `expect_outputs` or
 * `expect_errors`, which both call `test::expand` and differ in what they compare. The expected
 * code is assembled from `impl_of`, `from` and `conv`, so a change in the shape of the generated
 * code is made in those helpers rather than in the rows. One test inspects token spans instead of
 * text, because spans decide where rustc points its own diagnostics.
 */
#include "from/from.h"

#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace tv::from {
namespace {

// Every impl begins alike; `impl_of("<T> ...", "...")` spells one out.
std::string impl_of(std::string_view head, std::string_view from_fn) {
  // `head` holds what stands between `impl` and the body: generics, trait, self type and where
  // clause. `from_fn` starts at the parameter list, directly after `fn from`, and runs to the end
  // of the function body.
  return "#[allow(unreachable_code)] #[automatically_derived] impl " + std::string(head) +
         " { #[inline] fn from" + std::string(from_fn) + " }";
}

// `expected` owns its text because rows build it by concatenation. Several impls are joined in the
// order in which they must be emitted.
struct OutputCase {
  std::string_view source;
  std::string expected;
};

void expect_outputs(std::initializer_list<OutputCase> cases) {
  for (const auto& c : cases) {
    test::Expanded out = test::expand(expand, "From", c.source);
    // An expansion failure ends this helper, so the remaining rows of the call are not run. The
    // printed message and position show why the item was refused. A plain text mismatch below is
    // non-fatal and lets the loop go on.
    ASSERT_TRUE(out.ok) << c.source << "\n  " << out.message << " @" << out.at << out.abandoned;
    EXPECT_TRUE(test::same_code(out.tokens, c.expected)) << c.source;
  }
}

// `at` is a range of line:column pairs, counted from 1, with the end one past the last character.
// In `#[from] struct S(i32);` the word `from` fills columns 3 to 6, which gives `1:3-1:7`.
struct ErrorCase {
  std::string_view source;
  std::string_view message;
  std::string_view at;
};

// Success flag, message and position are checked separately without stopping, so one run shows
// every row and every part that differs.
void expect_errors(std::initializer_list<ErrorCase> cases) {
  for (const auto& c : cases) {
    test::Expanded out = test::expand(expand, "From", c.source);
    EXPECT_FALSE(out.ok) << c.source;
    EXPECT_EQ(out.message, c.message) << c.source;
    EXPECT_EQ(out.at, c.at) << c.source;
  }
}

constexpr std::string_view kFrom = "tivora::core::convert::From";

// Adds only the angle brackets, so callers supply the parentheses of a tuple: `from("(u8, u8)")`
// ends in `From<(u8, u8)>`.
std::string from(std::string_view src) {
  return std::string(kFrom) + "<" + std::string(src) + ">";
}

// `<TY as tivora::core::convert::From<SRC>>::from(VALUE)`. The generated `<` stands
// apart from the field type copied after it (`< &'a T`, not the joined `<&`).
std::string conv(std::string_view ty, std::string_view src, std::string_view value) {
  // Used where the source type may differ from the field type, that is for forwarded and listed
  // types. `conv("i32", "i8", "value")` gives `< i32 as
  // tivora::core::convert::From<i8>>::from(value)`. The default conversion moves the value into
  // the field without such a call.
  return "< " + std::string(ty) + " as " + from(src) + ">::from(" + std::string(value) + ")";
}

TEST(FromExpand, DefaultConversionOfStructs) {
  // The field count decides how the value is read. In Rust `(i32)` is just `i32` in parentheses,
  // so a single field takes `value` itself, while two fields take `value.0` and `value.1`. The
  // generic row shows three treatments of one parameter list: the impl keeps bounds but drops the
  // default `= u8`, which Rust does not allow there, and the self type lists bare names, `G<'a, T,
  // U, N>`.
  expect_outputs({
      {"struct Int(i32);",
       impl_of(from("(i32)") + " for Int", "(value: (i32)) -> Self { Int(value,) }")},
      {"struct Point { x: i32, y: i32 }",
       impl_of(from("(i32, i32)") + " for Point",
               "(value: (i32, i32)) -> Self { Point { x: value.0, y: value.1, } }")},
      {"struct Name { inner: String }",
       impl_of(from("(String)") + " for Name",
               "(value: (String)) -> Self { Name { inner: value, } }")},
      {"struct Unit;", impl_of(from("()") + " for Unit", "(value: ()) -> Self { Unit }")},
      {"struct Braces {}",
       impl_of(from("()") + " for Braces", "(value: ()) -> Self { Braces {} }")},
      {"struct Parens();", impl_of(from("()") + " for Parens", "(value: ()) -> Self { Parens() }")},
      {"struct G<'a, T: Default, U = u8, const N: usize>(&'a [T; N], U) where T: Clone;",
       impl_of("<'a, T: Default, U, const N: usize> " + from("(&'a [T; N], U)") +
                   " for G<'a, T, U, N> where T: Clone",
               "(value: (&'a [T; N], U)) -> Self { G(value.0, value.1,) }")},
  });
}

// Selection depends on the enum as a whole: one explicit conversion switches off the defaults of
// its siblings. A skip is not such a conversion, so `A` keeps its default impl when only `B` is
// skipped. `C` has no fields and needs its own `#[from]` to get an impl. Impls follow the order of
// the variants, hence `a + b` and `a + c`.
TEST(FromExpand, EnumVariantSelection) {
  const std::string a =
      impl_of(from("(i32)") + " for E", "(value: (i32)) -> Self { E::A(value,) }");
  const std::string b = impl_of(from("(u8, u8)") + " for E",
                                "(value: (u8, u8)) -> Self { E::B { x: value.0, y: value.1, } }");
  const std::string c = impl_of(from("()") + " for E", "(value: ()) -> Self { E::C }");
  expect_outputs({
      // Without explicit conversions every variant with fields gets one.
      {"enum E { A(i32), B { x: u8, y: u8 }, C }", a + b},
      {"enum E { A(i32), B { x: u8, y: u8 }, #[from] C }", c},
      {"enum E { #[from] A(i32), B { x: u8, y: u8 }, #[from] C }", a + c},
      {"enum E { A(i32), #[from(skip)] B { x: u8, y: u8 }, C(), D {} }", a},
      {"enum E { #[from(ignore)] Z(u8), A(i32) }", a},
      // An explicit conversion on one variant leaves the unmarked ones out.
      {"enum E { #[from] A(i32), Y(u8), #[from(skip)] Z(u16) }", a},
      {"enum E { A(i32), #[from()] Y(u8) }", ""},
      {"enum E { Y(u8), #[from(i32)] A(i32) }",
       impl_of(from("i32") + " for E",
               "(value: i32) -> Self { E::A(" + conv("i32", "i32", "value") + ",) }")},
      {"enum E {}", ""},
      // Variants are not compared: the same field types give the same impl twice.
      {"enum E { A(i32), A2(i32) }",
       a + impl_of(from("(i32)") + " for E", "(value: (i32)) -> Self { E::A2(value,) }")},
  });
}

TEST(FromExpand, ForwardingConversion) {
  // Forwarding adds one fresh type parameter per field, numbered from 0, and one bound that ties
  // the field type to it. For `S<T>(T, u8)` the generics become `<T, __FromT0, __FromT1>` with `T:
  // From<__FromT0>` and `u8: From<__FromT1>`. The new parameters follow the item's own, even a
  // const one, and the new bounds are appended to an existing where clause. A unit struct needs
  // neither and gets the same impl as by default.
  expect_outputs({
      {"#[from(forward)] struct S<T>(T, u8);",
       impl_of("<T, __FromT0, __FromT1> " + from("(__FromT0, __FromT1)") +
                   " for S<T> where T: " + from("__FromT0") + ", u8: " + from("__FromT1"),
               "(value: (__FromT0, __FromT1)) -> Self { S(" + conv("T", "__FromT0", "value.0") +
                   ", " + conv("u8", "__FromT1", "value.1") + ",) }")},
      {"#[from(forward)] struct Name { inner: String }",
       impl_of("<__FromT0> " + from("(__FromT0)") + " for Name where String: " + from("__FromT0"),
               "(value: (__FromT0)) -> Self { Name { inner: " +
                   conv("String", "__FromT0", "value") + ", } }")},
      {"#[from(forward)] struct W<'a, T: Clone, const N: usize> where T: Copy { r: &'a [T; N] }",
       impl_of("<'a, T: Clone, const N: usize, __FromT0> " + from("(__FromT0)") +
                   " for W<'a, T, N> where T: Copy, &'a [T; N]: " + from("__FromT0"),
               "(value: (__FromT0)) -> Self { W { r: " + conv("&'a [T; N]", "__FromT0", "value") +
                   ", } }")},
      {"#[from(forward)] struct U;", impl_of(from("()") + " for U", "(value: ()) -> Self { U }")},
      {"enum E { #[from(forward)] A(i32, u8), B(u8) }",
       impl_of("<__FromT0, __FromT1> " + from("(__FromT0, __FromT1)") +
                   " for E where i32: " + from("__FromT0") + ", u8: " + from("__FromT1"),
               "(value: (__FromT0, __FromT1)) -> Self { E::A(" +
                   conv("i32", "__FromT0", "value.0") + ", " + conv("u8", "__FromT1", "value.1") +
                   ",) }")},
  });
}

TEST(FromExpand, ListedTypes) {
  // Expected impl for the single-field `Int(i32)`: the whole value is converted, even when the
  // listed source is a tuple.
  auto one = [](std::string_view src) {
    return impl_of(from(src) + " for Int", "(value: " + std::string(src) + ") -> Self { Int(" +
                                               conv("i32", src, "value") + ",) }");
  };
  // Expected impl for `P`, whose two fields are both `i32`. `src` is the full tuple and `elem` the
  // type of each element, so they must agree, as in `(i16, i16)` and `i16`.
  auto pair = [](std::string_view src, std::string_view elem) {
    return impl_of(from(src) + " for P", "(value: " + std::string(src) +
                                             ") -> Self { P { a: " + conv("i32", elem, "value.0") +
                                             ", b: " + conv("i32", elem, "value.1") + ", } }");
  };
  // Each listed type gives its own impl, in source order, and splitting the list over several
  // attributes changes nothing. With several fields the listed tuple is taken apart per field;
  // with a unit struct the value is accepted and left unused. A misspelt keyword such as `forwrd`
  // passes as a type name, so the expander raises no error for it.
  expect_outputs({
      {"#[from(i8, i16)] struct Int(i32);", one("i8") + one("i16")},
      {"#[from(i8)] #[from(i16)] struct Int(i32);", one("i8") + one("i16")},
      {"#[from((i16, i16), (i32, i32),)] struct P { a: i32, b: i32 }",
       pair("(i16, i16)", "i16") + pair("(i32, i32)", "i32")},
      // A tuple listed for a single field is that field's source type.
      {"#[from((i32, i32), ())] struct Int(i32);", one("(i32, i32)") + one("()")},
      {"#[from(u8)] struct Unit;",
       impl_of(from("u8") + " for Unit", "(value: u8) -> Self { Unit }")},
      {"#[from()] struct Int(i32);", ""},
      // Not keywords in this position, or not alone: plain type names.
      {"#[from(skip)] struct Int(i32);", one("skip")},
      {"enum E { #[from(skip, i32)] A(i32) }",
       impl_of(from("skip") + " for E",
               "(value: skip) -> Self { E::A(" + conv("i32", "skip", "value") + ",) }") +
           impl_of(from("i32") + " for E",
                   "(value: i32) -> Self { E::A(" + conv("i32", "i32", "value") + ",) }")},
      {"enum E { #[from(i8)] #[from(i16, forwrd)] A(i32) }",
       impl_of(from("i8") + " for E",
               "(value: i8) -> Self { E::A(" + conv("i32", "i8", "value") + ",) }") +
           impl_of(from("i16") + " for E",
                   "(value: i16) -> Self { E::A(" + conv("i32", "i16", "value") + ",) }") +
           impl_of(from("forwrd") + " for E",
                   "(value: forwrd) -> Self { E::A(" + conv("i32", "forwrd", "value") + ",) }")},
  });
}

TEST(FromExpand, InputPiecesKeepTheirSpans) {
  constexpr std::string_view source = "#[from(i8)] struct Int { v: i32 }";
  // The item is parsed here only to learn its spans, and `expand` then receives the text again.
  // The comparisons below rely on both runs giving equal spans for equal source.
  test::ParsedItem item = test::parse_item(source);
  ASSERT_TRUE(item.item);
  const Span braces = item.item->fields.group->span;
  Span listed;  // of `i8`
  // `i8` occurs once in the source, so the loop finds exactly the listed type.
  for (const Token& t : item.lexed->tokens.view()) {
    if (t.is_ident("i8")) listed = t.span;
  }
  test::Expanded out = test::expand(expand, "From", source);
  ASSERT_TRUE(out.ok);
  // The item's name, the field's name and type and the listed type come from the
  // input, and the constructor's braces are the item's; `impl` and the impl's
  // braces stand at the listed type (where rustc reports two conversions from one
  // type); the template spells the rest.
  int from_input = 0, item_braces = 0, at_listed = 0;
  for (const Token& t : out.tokens.view()) {
    // The constructor's braces are counted first and skipped, because they carry an input span
    // without being one of the identifiers tested below.
    if (t.span == braces) {
      ++item_braces;
      continue;
    }
    // The span alone is not enough: the copied `i8` tokens carry it too. Restricting the match to
    // `impl` and delimiters lets those fall through and be counted as input.
    if (t.span == listed &&
        (t.is_ident("impl") || t.kind == TokenKind::Open || t.kind == TokenKind::Close)) {
      ++at_listed;
      continue;
    }
    bool input = t.is_ident("Int") || t.is_ident("v") || t.is_ident("i32") || t.is_ident("i8");
    // Checks both directions: copied identifiers must not have the call-site span, and whatever
    // remains must have it.
    EXPECT_EQ(t.span.is_call_site(), !input) << (t.is_ident() ? t.text : "non-identifier");
    from_input += input;
  }
  // The totals guard against tokens that go missing or land on the wrong span, which the checks
  // inside the loop could not notice.
  EXPECT_EQ(from_input, 7);  // Int twice, v, i32, and i8 as the source, parameter and SRC
  EXPECT_EQ(item_braces, 2);
  EXPECT_EQ(at_listed, 3);
}

TEST(FromExpand, AttributesOutsideTheirPlacesAreIgnored) {
  const std::string a =
      impl_of(from("(i32)") + " for E", "(value: (i32)) -> Self { E::A(value,) }");
  // `!!` is not a type, so reading any of these arguments would produce an error; success shows
  // they were never parsed. That covers attributes on fields and on the enum itself. Paths such as
  // `a::from` and `from::a` do not count as `from`, since only the single-segment name matches.
  expect_outputs({
      {"#[from(!!)] enum E { A(#[from(!!)] i32) }", a},
      {"struct Int(#[from(!!)] #[from] i32);",
       impl_of(from("(i32)") + " for Int", "(value: (i32)) -> Self { Int(value,) }")},
      {"#[a::from] #[from::a(!!)] #[frm] struct Int(i32);",
       impl_of(from("(i32)") + " for Int", "(value: (i32)) -> Self { Int(value,) }")},
  });
}

TEST(FromExpand, AttributeErrors) {
  // Type lists may be repeated and add up, but `forward`, a bare `#[from]` and a skip may each
  // appear once, and different kinds cannot be mixed. `skip` and `ignore` count as the same kind.
  // Conflicts are reported on the whole later attribute: in the second `forward` row it starts at
  // column 18, giving `1:18-1:34`. Syntax errors point at the offending token instead.
  expect_errors({
      // Struct position: `forward` or a type list.
      {"#[from] struct S(i32);", "expected attribute arguments in parentheses: #[from(...)]",
       "1:3-1:7"},
      {"#[from = \"i32\"] struct S(i32);", "expected parentheses: #[from(...)]", "1:8-1:9"},
      {"#[from(forward)] #[from(forward)] struct S(i32);",
       "only single `#[from(...)]` attribute is allowed here", "1:18-1:34"},
      {"#[from(i32)] #[from(forward)] struct S(i32);",
       "only single kind of `#[from(...)]` attribute is allowed here", "1:14-1:30"},
      {"#[from(i32 u8)] struct S(i32);", "expected `,`", "1:12-1:14"},
      // Variant position.
      {"enum E { #[from] #[from] A(i32) }", "only single `#[from]` attribute is allowed here",
       "1:18-1:25"},
      {"enum E { #[from(skip)] #[from(ignore)] A(i32) }",
       "only single `#[from(skip)]`/`#[from(ignore)]` attribute is allowed here", "1:24-1:39"},
      {"enum E { #[from(forward)] #[from(forward)] A(i32) }",
       "only single `#[from(...)]` attribute is allowed here", "1:27-1:43"},
      {"enum E { #[from] #[from(i32)] A(i32) }",
       "only single kind of `#[from(...)]` attribute is allowed here", "1:18-1:30"},
      {"enum E { #[from(skip)] #[from(i32)] A(i32) }",
       "only single kind of `#[from(...)]` attribute is allowed here", "1:24-1:36"},
      // The first error in source order wins: a conflict before a later parse error.
      {"enum E { #[from] #[from(i8)] #[from(!)] A(i32) }",
       "only single kind of `#[from(...)]` attribute is allowed here", "1:18-1:29"},
      // A union fails before its attributes are read.
      {"#[from(!)] union U { a: i32 }", "`From` cannot be derived for unions", "1:12-1:17"},
  });
}

TEST(FromExpand, LegacySyntaxIsAnsweredWithTheCurrentOne) {
  // The suggested list repeats each legacy type once per field and ends with the item's own field
  // types. With `types(u8)` on `S(i32, bool)` that gives `(u8, u8), (i32, bool)`; a variant
  // without fields adds nothing of its own. Types given as string literals are shown unquoted with
  // their escapes resolved. The suggestion appears only if the `types(...)` arguments parse;
  // otherwise their syntax error is reported.
  expect_errors({
      {"#[from(types(i32, \"u8\"))] struct Str(String);",
       "legacy syntax, remove `types` and use `i32, u8, String` instead", "1:8-1:13"},
      {"#[from(types(u8))] struct S(i32, bool);",
       "legacy syntax, remove `types` and use `(u8, u8), (i32, bool)` instead", "1:8-1:13"},
      {"enum E { #[from(types(i32))] A }", "legacy syntax, remove `types` and use `i32` instead",
       "1:17-1:22"},
      {"enum E { #[from(types(Vec<u8>, \"std::string::String\", r\"a\\b\", \"\\x41\\u{42}\",))] "
       "A(Vec<u16>) }",
       "legacy syntax, remove `types` and use `Vec<u8>, std::string::String, a\\b, AB, Vec<u16>` "
       "instead",
       "1:17-1:22"},
      {"#[from(types(u8), i32)] struct S { a: u8, b: std::num::NonZeroU8 }",
       "legacy syntax, remove `types` and use `(u8, u8), (u8, std::num::NonZeroU8)` instead",
       "1:8-1:13"},
      {"#[from(types)] struct S(i32);", "unexpected end of input, expected parentheses",
       "1:7-1:14"},
      {"#[from(types = i32)] struct S(i32);", "expected parentheses", "1:14-1:15"},
      {"#[from(types(&str))] struct S(String);", "expected identifier or literal", "1:14-1:15"},
      {"#[from(types(u8, 1))] struct S(i32);", "expected a type or a string literal", "1:18-1:19"},
      {"#[from(types(b\"u8\"))] struct S(i32);", "expected a type or a string literal",
       "1:14-1:19"},
      // Not first, `types` is read as a type, and a type path takes no `(...)`.
      {"#[from(i32, types(u8))] struct S(i32);", "expected `,`", "1:18-1:22"},
  });
}

TEST(FromExpand, ShapeErrors) {
  // The shape matters once an item has two or more fields, where each listed type must be a tuple
  // of that length. The hint keeps the listed type and adds `_` for the other fields, so `u8`
  // against three fields gives `(u8, _, _)`. A tuple that is too long is shown shortened: three
  // elements against two fields means removing one. With several bad entries the first in source
  // order is reported, at the listed type itself.
  expect_errors({
      {"#[from(i32)] struct P(i32, i32);", "expected tuple: `(i32, _)`", "1:8-1:11"},
      {"#[from((i8, i8), (i32, i32, i32))] struct P(i32, i32);",
       "wrong tuple length: expected 2, found 3. Consider removing last 1 type: `(i32, i32)`",
       "1:18-1:33"},
      {"#[from(u8)] #[from((u8,))] struct P { a: u8, b: u8, c: u8 }",
       "expected tuple: `(u8, _, _)`", "1:8-1:10"},
      {"enum E { A(i32), #[from((i8, i8))] B(i32, i32), #[from(i8)] C(i32, i32) }",
       "expected tuple: `(i8, _)`", "1:56-1:58"},
      // Every variant's attributes are read before any shape is checked.
      {"enum E { #[from(i8)] A(i32, i32), #[from] #[from] B(i32) }",
       "only single `#[from]` attribute is allowed here", "1:43-1:50"},
  });
}

}  // namespace
}  // namespace tv::from
