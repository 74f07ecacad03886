/*
 * Checks the Deref and DerefMut derives on Rust items given as text. Expansion can end in
 * generated code, in an error with a message and a place, or in an abandoned run that leaves only
 * a text, and the tests cover all three. In the tables each row names its trait, and that name
 * chooses the expander. The last test mainly works on an item it parses itself, since it compares
 * output tokens with the very tokens of the input.
 */
#include "deref/deref.h"

#include <gtest/gtest.h>

#include "deref_mut/deref_mut.h"
#include "support.h"

namespace tv {
namespace {

using test::expand;
using test::same_code;

// Expected code is compared token by token, spacing included: where a piece
// copied from the input or built separately (a type, `<T as Trait>`) ends in `>`
// and the template goes on with punctuation, the `>` stands alone, written here
// with a blank after it.
TEST(Deref, Expands) {
  // The trait text serves twice, to pick the expander and as the name handed to it. Expected holds
  // the complete output, leading attributes included.
  struct Case {
    std::string_view trait;
    std::string_view source;
    std::string_view expected;
  } cases[] = {
      {"Deref", "struct S<T: Clone> where T: Default { v: Vec<T> }",
       "#[allow(unreachable_code)] #[automatically_derived] "
       "impl<T: Clone> tivora::with_trait::Deref for S<T> where T: Default { "
       "type Target = Vec<T> ; #[inline] fn deref(&self) -> &Self::Target { &self.v } }"},
      {"Deref", "struct S<T: Clone> where T: Default { #[deref(forward)] v: Vec<T> }",
       "#[allow(unreachable_code)] #[automatically_derived] "
       "impl<T: Clone> tivora::with_trait::Deref for S<T> "
       "where Vec<T> : tivora::with_trait::Deref, T: Default { "
       "type Target = <Vec<T> as tivora::with_trait::Deref> ::Target; "
       "#[inline] fn deref(&self) -> &Self::Target { "
       "<Vec<T> as tivora::with_trait::Deref> ::deref(&self.v) } }"},
      {"Deref", "#[deref(forward)] struct S(Box<i32>);",
       "#[allow(unreachable_code)] #[automatically_derived] "
       "impl tivora::with_trait::Deref for S where Box<i32> : tivora::with_trait::Deref { "
       "type Target = <Box<i32> as tivora::with_trait::Deref> ::Target; "
       "#[inline] fn deref(&self) -> &Self::Target { "
       "<Box<i32> as tivora::with_trait::Deref> ::deref(&self.0) } }"},
      {"Deref", "struct S(#[deref(ignore)] u8, String);",
       "#[allow(unreachable_code)] #[automatically_derived] "
       "impl tivora::with_trait::Deref for S { "
       "type Target = String; #[inline] fn deref(&self) -> &Self::Target { &self.1 } }"},
      {"Deref", "struct S { a: u8, #[deref] b: String, c: u8 }",
       "#[allow(unreachable_code)] #[automatically_derived] "
       "impl tivora::with_trait::Deref for S { "
       "type Target = String; #[inline] fn deref(&self) -> &Self::Target { &self.b } }"},
      // A field's own `not(forward)` wins over the struct's `forward`.
      {"Deref", "#[deref(forward)] struct S(#[deref(not(forward))] Box<u8>);",
       "#[allow(unreachable_code)] #[automatically_derived] "
       "impl tivora::with_trait::Deref for S { "
       "type Target = Box<u8> ; #[inline] fn deref(&self) -> &Self::Target { &self.0 } }"},
      {"Deref", "struct S<'a, T: ?Sized, const N: usize>(&'a T);",
       "#[allow(unreachable_code)] #[automatically_derived] "
       "impl<'a, T: ?Sized, const N: usize> tivora::with_trait::Deref for S<'a, T, N> { "
       "type Target = &'a T; #[inline] fn deref(&self) -> &Self::Target { &self.0 } }"},
      {"DerefMut", "struct S<T>(#[deref_mut(ignore)] u8, Vec<T>);",
       "#[allow(unreachable_code)] #[automatically_derived] "
       "impl<T> tivora::with_trait::DerefMut for S<T> { "
       "#[inline] fn deref_mut(&mut self) -> &mut Self::Target { &mut self.1 } }"},
      // The item's own trailing comma stays.
      {"DerefMut", "struct S<T> where T: Copy, { #[deref_mut(forward)] v: Box<T> }",
       "#[allow(unreachable_code)] #[automatically_derived] "
       "impl<T> tivora::with_trait::DerefMut for S<T> "
       "where Box<T> : tivora::with_trait::DerefMut, T: Copy, { "
       "#[inline] fn deref_mut(&mut self) -> &mut Self::Target { "
       "<Box<T> as tivora::with_trait::DerefMut> ::deref_mut(&mut self.v) } }"},
  };
  for (const auto& c : cases) {
    // Anything but the exact text `Deref` selects deref_mut::expand, so a misspelt trait would run
    // the wrong derive rather than stop the test.
    auto fn = c.trait == "Deref" ? deref::expand : deref_mut::expand;
    auto out = expand(fn, c.trait, c.source);
    // Prints both texts so that a failure shows whether the run ended in an error or was
    // abandoned.
    EXPECT_TRUE(out.ok) << c.source << ": " << out.message << out.abandoned;
    EXPECT_TRUE(same_code(out.tokens, c.expected)) << c.source;
  }
}

// Two unmarked fields, no field, or only an ignored one leave nothing to choose. Marking one of
// several fields normally selects it, but `#[deref(forward)] struct S(u8, #[deref] u8)` is
// abandoned as well, so `forward` on the struct does not combine with a choice among fields. An
// enum gets the single-field text, a union a text of its own.
TEST(Deref, AbandonsWithoutSingleField) {
  const std::string deref_msg =
      "derive(Deref) only works when forwarding to a single field. Try putting #[deref] or "
      "#[deref(ignore)] on the fields in the struct";
  const std::string deref_mut_msg =
      "derive(DerefMut) only works when forwarding to a single field. Try putting #[deref_mut] or "
      "#[deref_mut(ignore)] on the fields in the struct";
  struct Case {
    std::string_view trait;
    std::string_view source;
    std::string message;
  } cases[] = {
      {"Deref", "struct S(u8, u8);", deref_msg},
      {"Deref", "struct S;", deref_msg},
      {"Deref", "struct S { #[deref(ignore)] a: u8 }", deref_msg},
      {"Deref", "#[deref(forward)] struct S(u8, #[deref] u8);", deref_msg},
      {"Deref", "enum E { A(u8) }", deref_msg},
      {"DerefMut", "struct S(u8, u8);", deref_mut_msg},
      {"Deref", "union U { a: u8 }", "cannot derive(Deref) for union"},
      {"DerefMut", "union U { a: u8 }", "cannot derive(DerefMut) for union"},
  };
  for (const auto& c : cases) {
    auto fn = c.trait == "Deref" ? deref::expand : deref_mut::expand;
    auto out = expand(fn, c.trait, c.source);
    EXPECT_EQ(out.abandoned, c.message) << c.source;
  }
}

// The place narrows to the part at fault. An unsupported parameter is marked alone, so `owned` is
// 1:18-1:23; a repeated attribute is marked whole, from `#` to `]`; a name-value form is marked
// inside the brackets, which puts `deref_mut = 1` at 1:3-1:16.
TEST(Deref, AttributeErrors) {
  struct Case {
    std::string_view trait;
    std::string_view source;
    std::string_view message;
    std::string_view at;
  } cases[] = {
      {"Deref", "struct S(#[deref(owned)] u8);",
       "Attribute parameter not supported. Supported attribute parameters are: ignore, forward",
       "1:18-1:23"},
      {"Deref", "struct S(#[deref] #[deref] u8);", "Only a single attribute is allowed",
       "1:19-1:27"},
      {"DerefMut", "#[deref_mut = 1] struct S(u8);",
       "Attribute doesn't support name-value format here", "1:3-1:16"},
      // Attributes inside an enum are read before the enum is rejected.
      {"Deref", "enum E { A(#[deref(source)] u8) }",
       "Attribute parameter not supported. Supported attribute parameters are: ignore, forward",
       "1:20-1:26"},
  };
  for (const auto& c : cases) {
    auto fn = c.trait == "Deref" ? deref::expand : deref_mut::expand;
    auto out = expand(fn, c.trait, c.source);
    EXPECT_EQ(out.message, c.message) << c.source;
    EXPECT_EQ(out.at, c.at) << c.source;
  }
}

// Forwarding is refused too, since calling the field's own deref_mut has to borrow the field
// first. The place covers the chosen field with its attributes, and the ignored field is not
// reported.
TEST(Deref, FieldsOfPackedStructsCannotBeTargets) {
  struct Case {
    std::string_view trait;
    std::string_view source;
    std::string_view message;
    std::string_view at;
  } cases[] = {
      {"Deref", "#[repr(C, packed)] struct S { a: u32 }",
       "a field of a packed struct cannot be referenced (it may be unaligned); `Deref` returns a "
       "reference to it",
       "1:31-1:37"},
      {"DerefMut",
       "#[repr(packed(2))] struct S(#[deref_mut(forward)] Box<u8>, #[deref_mut(ignore)] u8);",
       "a field of a packed struct cannot be referenced (it may be unaligned); `DerefMut` returns "
       "a reference to it",
       "1:29-1:58"},
      // Attribute errors come first.
      {"Deref", "#[repr(packed)] struct S(#[deref(owned)] u8);",
       "Attribute parameter not supported. Supported attribute parameters are: ignore, forward",
       "1:34-1:39"},
  };
  for (const auto& c : cases) {
    auto fn = c.trait == "Deref" ? deref::expand : deref_mut::expand;
    auto out = expand(fn, c.trait, c.source);
    EXPECT_EQ(out.message, c.message) << c.source;
    EXPECT_EQ(out.at, c.at) << c.source;
  }
  // So does the single-field check.
  auto two = expand(deref::expand, "Deref", "#[repr(packed)] struct S(u8, u8);");
  // Two unmarked fields leave no target to refuse, so the run is abandoned just as it would be
  // without the packing.
  EXPECT_FALSE(two.abandoned.empty());
  // Alignment is no packing.
  auto aligned = expand(deref::expand, "Deref", "#[repr(align(8))] struct S(u8);");
  EXPECT_TRUE(aligned.ok) << aligned.message;
}

TEST(Deref, SpansOfInputPiecesAreKept) {
  // This must outlive the checks below: the field reference and the token pointers lead into its
  // item, and its map turns spans into line and column.
  auto parsed = test::parse_item("struct Wrapper { #[deref(forward)] inner: Box<u8> }");
  ASSERT_TRUE(parsed.item);
  auto out = deref::expand(test::item_for(*parsed.item, "Deref"));
  ASSERT_TRUE(out);
  const ast::Field& field = parsed.item->fields.fields[0];
  std::vector<const Token*> pieces = {parsed.item->ident, field.ident};
  // `Box<u8>` adds four tokens, Box, <, u8 and >, which makes six pieces with the two names.
  for (const Token& t : field.ty->tokens) pieces.push_back(&t);

  // Every token with an input span is a copy of the input token it names, but for
  // the ends of the added bound's path, which stand at the ends of the field type
  // (so that rustc reports a type that does not dereference there); all others
  // are the template's.
  int copied = 0;
  std::vector<std::string> moved;
  for (const Token& t : out->view()) {
    if (t.span.is_call_site()) continue;
    bool found = false;
    for (const Token* p : pieces) {
      // Span and token must both agree. The span alone would accept `tivora`, which carries the
      // span of `Box`, and the text alone would accept a token with the wrong place.
      found = found || (p->span == t.span && same_tokens(Tokens(p, 1), Tokens(&t, 1)));
    }
    if (found) {
      ++copied;
    } else {
      moved.push_back(std::string(t.text) + " at " + test::where(parsed.lexed->map, t.span));
    }
  }
  // The name once, the field once, `Box<u8>` three times.
  EXPECT_EQ(copied, 1 + 1 + 3 * 4);
  // The bound's path starts with tivora, placed on `Box`, and ends with Deref, placed on the
  // closing `>`. The words between stay at the call site and never enter this list, so a third
  // entry would mean that another template token had taken an input span.
  EXPECT_EQ(moved, (std::vector<std::string>{"tivora at 1:43-1:46", "Deref at 1:49-1:50"}));

  // An unnamed field's accessor is generated.
  auto tuple = expand(deref::expand, "Deref", "struct S(u8);");
  ASSERT_TRUE(tuple.ok);
  int literals = 0;
  for (const Token& t : tuple.tokens.view()) {
    // The one literal expected is the `0` of `self.0`, which the input does not spell, so it has
    // no input place to carry.
    if (t.kind != TokenKind::Literal) continue;
    ++literals;
    EXPECT_TRUE(t.span.is_call_site());
  }
  // Guards the loop above, whose span check would never run if no literal came out.
  EXPECT_EQ(literals, 1);
}

}  // namespace
}  // namespace tv
