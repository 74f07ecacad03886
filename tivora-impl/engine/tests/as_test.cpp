/*
 * Runs the AsRef and AsMut derive expanders on Rust items held in strings and checks either the
 * generated impls or the reported error. A success case goes through as_ref or as_mut into check,
 * which compares the output with expected code assembled by impl. A failure case pins the exact
 * message and the place in the source where it is reported. One further test looks at single
 * output tokens and their spans.
 */
#include "as/mod.h"

#include <string>

#include "support.h"

namespace tv::as {
namespace {

using test::same_code;

// This shape, source in and Expanded out, is what check and ErrorCase::run take as a pointer, so
// as_ref and as_mut must keep the same signature.
test::Expanded as_ref(std::string_view source) {
  return test::expand(ref::expand, "AsRef", source);
}
test::Expanded as_mut(std::string_view source) {
  return test::expand(mut::expand, "AsMut", source);
}

// Pieces copied from the input keep their own spacing: a type written before `)` or
// `}` ends in a lone `>`, so the expected code spells `Vec<u8> :` where it follows.
constexpr const char* kHead = "#[allow(unreachable_code)] #[automatically_derived] ";

// Adds the attributes that stand before one impl, so it is called once for each impl expected. For
// `struct P { a: i32, b: String }` two calls are joined with +; wrapping both impls in one call
// would leave the second without its attributes and fail the comparison.
std::string impl(std::string_view rest) {
  return kHead + std::string(rest);
}

// The source is a borrowed pointer, so a caller that builds it at run time must keep the string
// alive until check returns.
struct Case {
  const char* source;
  std::string expected;
};

// ASSERT_TRUE leaves only the function it stands in, here this helper. A case that fails to expand
// is reported with its error, its token comparison is skipped, and the caller's loop goes on to
// the next case. The return type has to stay void for this.
void check(test::Expanded (*run)(std::string_view), const Case& c) {
  auto out = run(c.source);
  ASSERT_TRUE(out.ok) << c.source << "\n" << out.message << " @ " << out.at;
  EXPECT_TRUE(same_code(out.tokens, c.expected)) << c.source;
}

// Covers fields lent out as their own type, where the body is a plain borrow. A tuple field is
// numbered among all fields, not among the selected ones: in `S(u8, #[as_ref] i32, #[as_ref()]
// i8)` the i32 reads `self.1`. The default `= u8` must vanish from the impl header, where Rust
// allows no defaults, while bounds and where clause stay.
TEST(AsRef, Direct) {
  const Case cases[] = {
      {"struct W(String);", impl("impl tivora::core::convert::AsRef<String> for W {"
                                 "  #[inline] fn as_ref(&self) -> &String { &self.0 } }")},
      {"struct P { a: i32, b: String }",
       impl("impl tivora::core::convert::AsRef<i32> for P {"
            "  #[inline] fn as_ref(&self) -> &i32 { &self.a } }") +
           impl("impl tivora::core::convert::AsRef<String> for P {"
                "  #[inline] fn as_ref(&self) -> &String { &self.b } }")},
      // Listing the field's own type is direct even when it mentions a parameter.
      {"#[as_ref(T)] struct G<T: Clone = u8>(T) where T: Copy;",
       impl("impl<T: Clone> tivora::core::convert::AsRef<T> for G<T> where T: Copy {"
            "  #[inline] fn as_ref(&self) -> &T { &self.0 } }")},
      // Types are compared as syntax: the spacing between `>`s does not matter.
      {"struct S(#[as_ref(Vec<Vec<u8> >)] Vec<Vec<u8>>);",
       impl("impl tivora::core::convert::AsRef<Vec<Vec<u8> > > for S {"
            "  #[inline] fn as_ref(&self) -> &Vec<Vec<u8> > { &self.0 } }")},
      // Skipped fields get nothing; the others are all selected.
      {"struct S { #[as_ref(skip)] a: i32, b: u8, #[as_ref(ignore)] c: i8, d: u16 }",
       impl("impl tivora::core::convert::AsRef<u8> for S {"
            "  #[inline] fn as_ref(&self) -> &u8 { &self.b } }") +
           impl("impl tivora::core::convert::AsRef<u16> for S {"
                "  #[inline] fn as_ref(&self) -> &u16 { &self.d } }")},
      // Marked fields are the only ones selected; an empty list yields no impl.
      {"struct S(u8, #[as_ref] i32, #[as_ref()] i8);",
       impl("impl tivora::core::convert::AsRef<i32> for S {"
            "  #[inline] fn as_ref(&self) -> &i32 { &self.1 } }")},
      // Attributes of the other derive are not read.
      {"#[as_mut(forward)] struct S(#[as_mut(skip)] i32);",
       impl("impl tivora::core::convert::AsRef<i32> for S {"
            "  #[inline] fn as_ref(&self) -> &i32 { &self.0 } }")},
      {"struct U;", ""},
  };
  for (const auto& c : cases) check(as_ref, c);
}

// Covers impls that hand the call on to the field type's own implementation. With `forward` the
// target is a fresh parameter `__AsT`, placed after the item's own and marked ?Sized so that str
// or slices can be targets. A listed target adds no parameter: `#[as_ref(i32)] T` gives AsRef<i32>
// under the bound `T: AsRef<i32>`. Naming the trait in the call keeps an inherent `as_ref` method
// from being picked instead.
TEST(AsRef, Forwarded) {
  const Case cases[] = {
      {"#[as_ref(forward)] struct S(Vec<i32>);",
       impl("impl<__AsT: ?tivora::core::marker::Sized> tivora::core::convert::AsRef<__AsT> for S"
            "  where Vec<i32> : tivora::core::convert::AsRef<__AsT> {"
            "  #[inline] fn as_ref(&self) -> &__AsT {"
            "    <Vec<i32> as tivora::core::convert::AsRef<__AsT>>::as_ref(&self.0) } }")},
      {"struct G<T>(#[as_ref(i32)] T);",
       impl("impl<T> tivora::core::convert::AsRef<i32> for G<T>"
            "  where T: tivora::core::convert::AsRef<i32> {"
            "  #[inline] fn as_ref(&self) -> &i32 {"
            "    <T as tivora::core::convert::AsRef<i32>>::as_ref(&self.0) } }")},
      // The new predicate goes last, after the item's own.
      {"#[as_ref(forward)] struct G<'a, T: Clone>(&'a [T]) where T: Copy;",
       impl("impl<'a, T: Clone, __AsT: ?tivora::core::marker::Sized>"
            "  tivora::core::convert::AsRef<__AsT> for G<'a, T>"
            "  where T: Copy, &'a [T]: tivora::core::convert::AsRef<__AsT> {"
            "  #[inline] fn as_ref(&self) -> &__AsT {"
            "    < &'a [T] as tivora::core::convert::AsRef<__AsT>>::as_ref(&self.0) } }")},
      // A target that mentions a const parameter is forwarded too.
      {"struct A<const N: usize> { #[as_ref([u8; N])] buf: Vec<u8> }",
       impl("impl<const N: usize> tivora::core::convert::AsRef<[u8; N]> for A<N>"
            "  where Vec<u8> : tivora::core::convert::AsRef<[u8; N]> {"
            "  #[inline] fn as_ref(&self) -> &[u8; N] {"
            "    <Vec<u8> as tivora::core::convert::AsRef<[u8; N]>>::as_ref(&self.buf) } }")},
  };
  for (const auto& c : cases) check(as_ref, c);
}

// The impls follow the order of the list, and each target gets its own kind of body. In the
// generic struct `str` goes through a bound on T, while the target T is still a plain borrow.
TEST(AsRef, ListedTargetsInOrder) {
  // String is concrete and differs from `str`, so that body goes through Conv and ExtractRef; the
  // target `String` equals the field's type and is borrowed directly.
  check(as_ref,
        {"#[as_ref(str, String)] struct S(String);",
         impl("impl tivora::core::convert::AsRef<str> for S { #[inline] fn as_ref(&self) -> &str {"
              "  use tivora::__private::ExtractRef as _;"
              "  let conv = <tivora::__private::Conv<&String, str>"
              "    as tivora::core::default::Default>::default();"
              "  (&&conv).__extract_ref(&self.0) } }") +
             impl("impl tivora::core::convert::AsRef<String> for S {"
                  "  #[inline] fn as_ref(&self) -> &String { &self.0 } }")});
  // Two lists on one field merge; a generic field forwards every target.
  check(as_ref, {"struct G<T> { #[as_ref(str)] #[as_ref(T)] x: T }",
                 impl("impl<T> tivora::core::convert::AsRef<str> for G<T>"
                      "  where T: tivora::core::convert::AsRef<str> {"
                      "  #[inline] fn as_ref(&self) -> &str {"
                      "    <T as tivora::core::convert::AsRef<str>>::as_ref(&self.x) } }") +
                     impl("impl<T> tivora::core::convert::AsRef<T> for G<T> {"
                          "  #[inline] fn as_ref(&self) -> &T { &self.x } }")});
}

// The mutable form changes the receiver, the return type and the borrow of the field, and on the
// conversion path also the first argument of Conv, here `&mut Vec<u8>`. The names ExtractRef and
// `__extract_ref` stay as they are for AsRef, and `conv` is still reached through shared
// references.
TEST(AsMut, EveryReferenceIsMutable) {
  const Case cases[] = {
      {"struct W(String);",
       impl("impl tivora::core::convert::AsMut<String> for W {"
            "  #[inline] fn as_mut(&mut self) -> &mut String { &mut self.0 } }")},
      {"#[as_mut(forward)] struct S { v: Vec<u8> }",
       impl("impl<__AsT: ?tivora::core::marker::Sized> tivora::core::convert::AsMut<__AsT> for S"
            "  where Vec<u8> : tivora::core::convert::AsMut<__AsT> {"
            "  #[inline] fn as_mut(&mut self) -> &mut __AsT {"
            "    <Vec<u8> as tivora::core::convert::AsMut<__AsT>>::as_mut(&mut self.v) } }")},
      {"struct S(#[as_mut([u8])] Vec<u8>);",
       impl("impl tivora::core::convert::AsMut<[u8]> for S {"
            "  #[inline] fn as_mut(&mut self) -> &mut [u8] {"
            "  use tivora::__private::ExtractRef as _;"
            "  let conv = <tivora::__private::Conv<&mut Vec<u8> , [u8]>"
            "    as tivora::core::default::Default>::default();"
            "  (&&conv).__extract_ref(&mut self.0) } }")},
  };
  for (const auto& c : cases) check(as_mut, c);
}

// An item written with every kind of literal, comment, raw identifier, visibility
// and type syntax: each field type must come back token for token as the target.
TEST(AsRef, SyntaxCorpus) {
  struct Field {
    const char* decl;  // attributes, visibility and name
    const char* ty;
    // Repeats the name from decl without comments and visibility; a raw identifier keeps its
    // prefix, giving `self.r#type`.
    const char* accessor;
  };
  // Rows in ordinary C++ strings double their backslashes, while R"(...)" rows reach the lexer as
  // written. A new raw row must not contain `)"`, which would end the C++ string early.
  const Field fields[] = {
      {"/// A field doc.\n pub(in crate::inner) r#type", "&'a T", "r#type"},
      {"pub(super) buf", "[u8; N]", "buf"},
      {"pub(self) chars", "[i8; 'a' as usize - 96 + b'\\'' as usize + '\\u{7f}' as usize]",
       "chars"},
      {"pub strs", R"([u16; "ab".len() + r#"c"d"#.len() + b"e\"".len() + br##"f"#"##.len()])",
       "strs"},
      {"pub(crate) cstrs", R"([u32; c"ab".to_bytes().len() + cr#"z"#.to_bytes().len()])", "cstrs"},
      {"/* a /* nested */ comment */ nums",
       "[u64; 0x1_0usize + 0o7 + 0b1 + 1_000u32 as usize + 2.5e1f64 as usize + 1e2 as usize]",
       "nums"},
      {"callback", "for<'x> fn(&'x str, u8) -> &'x str", "callback"},
      {"c_callback", "unsafe extern \"C\" fn(*const i8, ...) -> i32", "c_callback"},
      {"dynamic", "Box<dyn Fn(char) -> char + Send + 'a>", "dynamic"},
      {"assoc", "<u8 as Shape>::Edge", "assoc"},
      {"qualified", "<<Vec<u8> as IntoIterator>::IntoIter as Iterator>::Item", "qualified"},
      {"mac_paren", "ty_of!(i128)", "mac_paren"},
      {"mac_bracket", "ty_of![Option<i64>]", "mac_bracket"},
      {"tuple", "(char, &'static [u16])", "tuple"},
      {"nested", "Vec<Vec<u8>>", "nested"},
      {"never_fn", "fn() -> !", "never_fn"},
  };
  // None of the header's comments and doc attributes may show up in the output. The default `= 3`
  // is dropped from the impl's parameters, whereas the comma after `T: 'a` is kept in its where
  // clause.
  std::string source =
      "/// Outer doc with \"quotes\" and a \\ backslash.\n"
      "/** Block doc /* nested */ comment. */\n"
      "/* plain /* nested /* twice */ */ comment */\n"
      "#[doc = r##\"raw \"# doc\"##]\n"
      "#[doc = \"escapes: \\\" \\\\ \\n \\u{2764}\"]\n"
      "pub(crate) struct Corpus<'a, T: ?Sized + 'a, const N: usize = 3>\n"
      "where\n"
      "    for<'x> &'x T: core::fmt::Debug, // a line comment\n"
      "    T: 'a,\n"
      "{\n";
  // Each type stands before a `,` in the item, so its last punctuation is joint, and
  // the expected code glues it to the `>` that follows in the same way.
  std::string expected;
  for (const Field& f : fields) {
    source += std::string("    ") + f.decl + ": " + f.ty + ",\n";
    // The blank after `AsRef<` and after `&` keeps the template's punctuation apart from a type
    // that starts with punctuation. Without it `<u8 as Shape>::Edge` would begin with a joint `<<`
    // and no longer match.
    expected += impl(
        std::string("impl<'a, T: ?Sized + 'a, const N: usize> tivora::core::convert::AsRef< ") +
        f.ty + "> for Corpus<'a, T, N> where for<'x> &'x T: core::fmt::Debug, T: 'a, {" +
        " #[inline] fn as_ref(&self) -> & " + f.ty + " { &self." + f.accessor + " } }");
  }
  // Appended outside the loop because no impl is expected for it.
  source += "    #[as_ref(skip)] skipped: u32,\n}\n";
  check(as_ref, {source.c_str(), expected});
}

TEST(AsRef, InputPiecesKeepTheirSpans) {
  auto out = as_ref("struct W { f: u8 }");
  ASSERT_TRUE(out.ok);
  // Find the pieces by text: the struct's name, the field's name and type come from
  // the input; everything the template spells is at the call site.
  int from_input = 0;
  // Recognising tokens by text works because W, f and u8 are not words of the template. A name
  // such as `core` would be counted wrongly, as the template writes it in its paths.
  for (const Token& t : out.tokens.view()) {
    bool input_piece = t.is_ident("W") || t.is_ident("f") || t.is_ident("u8");
    EXPECT_EQ(t.span.is_call_site(), !input_piece) << (t.is_ident() ? t.text : "punct");
    from_input += input_piece;
  }
  // Without this count the loop would also pass if the output lacked these names altogether.
  EXPECT_EQ(from_input, 4);  // W, f, and u8 as the target and as the return type
}

struct ErrorCase {
  test::Expanded (*run)(std::string_view);
  const char* source;
  const char* message;
  // Start and end as line:column, counted from 1, with the end just past the last character: the
  // `enum` in `#[as_ref] enum E` fills columns 11 to 14 and is written 1:11-1:15.
  const char* at;
};

// Some rows break two rules at once and so pin the order of the checks. A wrong field count marks
// the field list with its brackets, as in 1:24-1:33, but marks the `struct` keyword when there are
// no fields, even with empty braces. A repeated attribute is reported at the second one. Mixing
// skipped and selected fields is reported at the first skipping attribute, wherever it stands, and
// the message quotes the word used there, skip or ignore.
TEST(AsRefAsMut, Errors) {
  const ErrorCase cases[] = {
      {as_ref, "#[as_ref] enum E { A(i32) }", "`AsRef` cannot be derived for enums", "1:11-1:15"},
      {as_mut, "union U { a: u8 }", "`AsMut` cannot be derived for unions", "1:1-1:6"},
      {as_ref, "#[as_ref]\nstruct S(i32);",
       "expected attribute arguments in parentheses: #[as_ref(...)]", "1:3-1:9"},
      {as_mut, "#[as_mut = \"x\"] struct S(i32);", "expected parentheses: #[as_mut(...)]",
       "1:10-1:11"},
      {as_ref, "#[as_ref(i32)] struct S(i32, u8);",
       "`#[as_ref(...)]` attribute can only be placed on structs with exactly one field",
       "1:24-1:33"},
      {as_ref, "#[as_ref(forward)]\nstruct S {\n  a: i32,\n  b: u8,\n}",
       "`#[as_ref(...)]` attribute can only be placed on structs with exactly one field",
       "2:10-5:2"},
      {as_mut, "#[as_mut(forward)] struct S;",
       "`#[as_mut(...)]` attribute can only be placed on structs with exactly one field",
       "1:20-1:26"},
      {as_ref, "#[as_ref(str)] struct S {}",
       "`#[as_ref(...)]` attribute can only be placed on structs with exactly one field",
       "1:16-1:22"},
      {as_ref, "#[as_ref(i32)] struct S(#[doc = \"x\"] #[as_ref] pub i32);",
       "`#[as_ref(...)]` cannot be placed on both struct and its field", "1:25-1:55"},
      // The field's attribute is read before the both-places rule.
      {as_ref, "#[as_ref(i32)] struct S(#[as_ref(i32 u8)] i32);", "expected `,`", "1:38-1:40"},
      // A struct's attribute over several fields is reported before any field's
      // attribute is read.
      {as_ref, "#[as_ref(i32)] struct S(i32, #[as_ref(i8 u8)] u8);",
       "`#[as_ref(...)]` attribute can only be placed on structs with exactly one field",
       "1:24-1:50"},
      {as_ref, "struct S { #[as_ref] a: i32, #[as_ref(ignore)] b: u8 }",
       "`#[as_ref(ignore)]` cannot be used in the same struct with other `#[as_ref(...)]` "
       "attributes",
       "1:30-1:47"},
      {as_mut, "struct S(#[as_mut(skip)] i32, #[as_mut(ignore)] u8, #[as_mut(forward)] i8);",
       "`#[as_mut(skip)]` cannot be used in the same struct with other `#[as_mut(...)]` "
       "attributes",
       "1:10-1:25"},
      // Every field's attribute is read before the mixing rule.
      {as_ref, "struct S(#[as_ref(skip)] i32, #[as_ref] u8, #[as_ref(i8 i16)] i8);", "expected `,`",
       "1:57-1:60"},
      {as_mut, "#[as_mut(forward)] #[as_mut(i32)] struct S(i32);",
       "only single kind of `#[as_mut(...)]` attribute is allowed here", "1:20-1:34"},
      {as_ref, "struct S(#[as_ref(skip)] #[as_ref(skip)] i32);",
       "only single `#[as_ref(skip)]`/`#[as_ref(ignore)]` attribute is allowed here", "1:26-1:41"},
      {as_ref, "struct S(#[as_ref] #[as_ref] i32);",
       "only single `#[as_ref]` attribute is allowed here", "1:20-1:29"},
      {as_ref, "struct S(#[as_ref(forward)] #[as_ref(forward)] i32);",
       "only single `#[as_ref(...)]` attribute is allowed here", "1:29-1:47"},
      {as_mut, "struct S(#[as_mut(i32)] #[as_mut(skip)] i32);",
       "only single kind of `#[as_mut(...)]` attribute is allowed here", "1:25-1:40"},
  };
  for (const auto& c : cases) {
    auto out = c.run(c.source);
    EXPECT_FALSE(out.ok) << c.source;
    EXPECT_EQ(out.message, c.message) << c.source;
    EXPECT_EQ(out.at, c.at) << c.source;
  }
}

// Rust refuses references to fields that may be unaligned, so the derive reports this at the field
// it would have lent out. The place covers the whole field with its attributes, as in 1:33-1:55.
// When several fields qualify the first is named: `a` at 1:31-1:36, not `b`.
TEST(AsRefAsMut, FieldsOfPackedStructsCannotBeLentOut) {
  const ErrorCase cases[] = {
      {as_ref, "#[repr(C, packed)] struct S { a: u8, b: u32 }",
       "a field of a packed struct cannot be referenced (it may be unaligned); `AsRef` returns a "
       "reference to it",
       "1:31-1:36"},
      {as_mut, "#[repr(packed(2))] struct S(u8, #[as_mut(forward)] u32);",
       "a field of a packed struct cannot be referenced (it may be unaligned); `AsMut` returns a "
       "reference to it",
       "1:33-1:55"},
      {as_ref, "#[as_ref(str)] #[repr(packed)] struct S(&'static str);",
       "a field of a packed struct cannot be referenced (it may be unaligned); `AsRef` returns a "
       "reference to it",
       "1:41-1:53"},
      // A field selected with an empty list has no impl; the next one has.
      {as_ref, "#[repr(packed)] struct S { #[as_ref()] a: u8, #[as_ref(i32)] b: i32 }",
       "a field of a packed struct cannot be referenced (it may be unaligned); `AsRef` returns a "
       "reference to it",
       "1:47-1:68"},
      // The attributes' own errors come first.
      {as_ref, "#[repr(packed)] struct S { #[as_ref] a: u8, #[as_ref(skip)] b: u8 }",
       "`#[as_ref(skip)]` cannot be used in the same struct with other `#[as_ref(...)]` "
       "attributes",
       "1:45-1:60"},
  };
  for (const auto& c : cases) {
    auto out = c.run(c.source);
    EXPECT_FALSE(out.ok) << c.source;
    EXPECT_EQ(out.message, c.message) << c.source;
    EXPECT_EQ(out.at, c.at) << c.source;
  }

  // Nothing to lend out, or no packing.
  for (const char* source :
       {"#[repr(packed)] struct S { #[as_ref()] a: u8, b: u8 }", "#[repr(packed)] struct S;"}) {
    auto out = as_ref(source);
    ASSERT_TRUE(out.ok) << source << "\n" << out.message;
    // In the first source `#[as_ref()]` marks `a`, which takes `b` out of the selection, yet lists
    // no target for `a`. The packing error therefore depends on an impl being due, not on the repr
    // alone.
    EXPECT_TRUE(out.tokens.empty()) << source;
  }
  check(as_ref, {"#[repr(align(4))] struct S(u8);",
                 impl("impl tivora::core::convert::AsRef<u8> for S "
                      "{ #[inline] fn as_ref(&self) -> &u8 { &self.0 } }")});
}

}  // namespace
}  // namespace tv::as
