/*
 * Checks that `is_packed` finds `packed` in the `repr` attributes of a struct, and that
 * `packed_field_error` builds its message and points at the field. The table covers several
 * attributes, several entries and macro fragments, next to lookalikes that must not count.
 */
#include "utils/packed.h"

#include <gtest/gtest.h>

#include "support.h"

namespace tv::utils {
namespace {

// `packed` must be a whole entry directly in the list of an attribute named exactly `repr`: as an
// argument in `align(packed)`, as part of `Cpacked` or under `my::repr` it does not count.
TEST(IsPacked, AnyReprListThatHoldsPacked) {
  struct Case {
    std::string_view attrs;  // `$[ ... ]` is an invisible group
    bool packed;
  } cases[] = {
      {"#[repr(packed)]", true},
      {"#[repr(packed(1))]", true},
      {"#[repr(packed(4))]", true},
      {"#[repr(C, packed)]", true},
      {"#[repr(C, packed(2),)]", true},
      {"#[repr(align(4))] #[repr(C)] #[repr(packed)]", true},
      {"#[doc = \"x\"] #[repr(packed)]", true},
      // Handed in by a `macro_rules!` fragment.
      {"#[repr($[packed])]", true},
      {"#[repr(C, $[packed(2)])]", true},
      // No packing.
      {"", false},
      {"#[repr(C)]", false},
      {"#[repr(align(8))]", false},
      {"#[repr(C, align(packed))]", false},
      {"#[repr(transparent)]", false},
      {"#[repr(Cpacked)]", false},
      {"#[packed]", false},
      {"#[repr]", false},
      {"#[repr = \"packed\"]", false},
      {"#[my::repr(packed)]", false},
      {"#[derive(packed)] #[doc(repr(packed))]", false},
  };
  for (const auto& c : cases) {
    std::string source = std::string(c.attrs) + " struct S { a: u8, b: u32 }";
    Lexed lexed = test::lex_source(source);
    // Lexing and parsing are separate steps here, because the `$[...]` groups have to be converted
    // in between.
    TokenStream tokens = test::with_invisible_groups(lexed.tokens);
    auto item = ast::parse_derive_input(tokens);
    ASSERT_TRUE(item) << c.attrs << ": " << item.error().message;
    EXPECT_EQ(is_packed(*item), c.packed) << c.attrs;
  }
}

TEST(IsPacked, TheFieldErrorSpansTheField) {
  auto parsed = test::parse_item("#[repr(packed)] struct S { a: u8, #[doc = \"b\"] pub b: u32 }");
  ASSERT_TRUE(parsed.item);
  Error e = packed_field_error(parsed.item->fields.fields[1], "`AsRef` returns a reference to it");
  EXPECT_EQ(e.message,
            "a field of a packed struct cannot be referenced (it may be unaligned); `AsRef` "
            "returns a reference to it");
  // The span runs from the field's own attribute to the end of its type. The text before it has 16
  // + 11 + 7 = 34 characters, so it starts at column 35.
  EXPECT_EQ(test::where(parsed.lexed->map, e.span), "1:35-1:58");
}

}  // namespace
}  // namespace tv::utils
