// The formatting expansion: generated code of the main shapes.
#include "fmt/display.h"

#include <gtest/gtest.h>

#include <string>

#include "fmt/mod.h"
#include "support.h"

namespace tv::fmt::display {
namespace {

using test::same_code;

struct Case {
  std::string_view trait;
  std::string_view source;
  std::string_view head;  // `impl<...> ... for NAME<...> where ...`, without the trait path
  std::string_view body;  // of `fmt`
};

// The whole impl that `expand` is expected to give.
std::string impl_text(const Case& c) {
  std::string head(c.head);
  size_t impl_end = head.find(" for ");
  return "#[allow(unreachable_code)] #[automatically_derived] " + head.substr(0, impl_end) +
         " tivora::core::fmt::" + std::string(c.trait) + head.substr(impl_end) +
         " { fn fmt(&self, __tivora_f: &mut tivora::core::fmt::Formatter<'_>)"
         " -> tivora::core::fmt::Result { " +
         std::string(c.body) + " } }";
}

void check(const Case& c) {
  SCOPED_TRACE(c.source);
  auto out = test::expand(expand, c.trait, c.source);
  ASSERT_TRUE(out.ok) << out.message << " at " << out.at << out.abandoned;
  EXPECT_TRUE(same_code(out.tokens, impl_text(c)));
}

TEST(Display, Structs) {
  const Case cases[] = {
      // One format with two placeholders: a bound only for the generic field, by
      // the trait of its placeholder.
      {"Display", R"(#[display("{x}: {y:?}")] struct P<T> { x: T, y: u8 })",
       "impl<T> for P<T> where T: tivora::core::fmt::Display",
       R"(let x = &self.x; let y = &self.y; tivora::core::write!(__tivora_f, "{x}: {y:?}",))"},
      {"Display", R"(#[display("{a} {b:?}")] struct S<T, U> { a: Vec<T>, b: &'static U })",
       // The copied type's last `>` no longer joins the `:` that follows it.
       "impl<T, U> for S<T, U> where Vec<T> : tivora::core::fmt::Display, &'static U: "
       "tivora::core::fmt::Debug",
       R"(let a = &self.a; let b = &self.b; tivora::core::write!(__tivora_f, "{a} {b:?}",))"},
      // Without a format: the single field, or the name.
      {"Display", "struct W<T>(T);", "impl<T> for W<T> where T: tivora::core::fmt::Display",
       "let _0 = &self.0; tivora::core::fmt::Display::fmt(_0, __tivora_f)"},
      {"UpperHex", "struct W(i32);", "impl for W",
       "let _0 = &self.0; tivora::core::fmt::UpperHex::fmt(_0, __tivora_f)"},
      {"Octal", "struct Unit;", "impl for Unit", R"(__tivora_f.write_str("Unit"))"},
      // A comma after the literal with no argument after it is not doubled.
      {"Display", R"(#[display("unit",)] struct U;)", "impl for U",
       R"(tivora::core::write!(__tivora_f, "unit",))"},
      {"Display", "struct r#Empty {}", "impl for r#Empty", R"(__tivora_f.write_str("Empty"))"},
      // A single plain placeholder calls the trait directly.
      {"LowerExp", R"(#[lower_exp("{0:e}", self.v * 2.0)] struct F { v: f64 })", "impl for F",
       "let v = &self.v; tivora::core::fmt::LowerExp::fmt(&(self.v * 2.0), __tivora_f)"},
      {"Display", R"(#[display("{type:?}")] struct K<T> { r#type: T })",
       "impl<T> for K<T> where T: tivora::core::fmt::Debug",
       "let r#type = &self.r#type; tivora::core::fmt::Debug::fmt(r#type, __tivora_f)"},
      // Pointer placeholders get the field itself.
      {"Display", R"(#[display("{x:p} {}", y)] struct S<'a> { x: &'a u8, y: u8 })",
       "impl<'a> for S<'a>",
       R"(let x = &self.x; let y = &self.y; tivora::core::write!(__tivora_f, "{x:p} {}", y, x = *x))"},
      // The item's own predicates first, then the inferred ones, then `bound(...)`.
      {"Binary",
       R"(#[binary(bound(T: Clone))] #[binary("{_0:b}{_1:b}")]
          struct S<'a, T: Copy, const N: usize = 3>(T, [T; N], &'a u8) where T: 'a,;)",
       "impl<'a, T: Copy, const N: usize> for S<'a, T, N> where T: 'a, T: "
       "tivora::core::fmt::Binary, [T; N]: tivora::core::fmt::Binary, T: Clone",
       "let _0 = &self.0; let _1 = &self.1; let _2 = &self.2; "
       R"(tivora::core::write!(__tivora_f, "{_0:b}{_1:b}",))"},
      // `bound(...)` without a format adds nothing; the own where clause stays.
      {"Display", "#[display(bound(T: Foo))] struct S<T>(u8) where T: Send;",
       "impl<T> for S<T> where T: Send",
       "let _0 = &self.0; tivora::core::fmt::Display::fmt(_0, __tivora_f)"},
  };
  for (const auto& c : cases) check(c);
}

// Placeholders find their fields by name however many there are (past a
// handful, through an index), a raw identifier by its name without `r#`.
TEST(Display, PlaceholdersFindFieldsAmongMany) {
  for (size_t count : {3, 17, 40}) {
    SCOPED_TRACE(count);
    std::string fields, lets;
    for (size_t i = 0; i + 2 < count; ++i) {
      fields += "f" + std::to_string(i) + ": u8, ";
      lets += "let f" + std::to_string(i) + " = &self.f" + std::to_string(i) + "; ";
    }
    const std::string last = "f" + std::to_string(count - 2);
    const std::string format = "\"{f0} {" + last + ":x} {r_t:?}\"";
    const std::string source =
        "#[display(" + format + ")] struct S<T, U> { " + fields + last + ": T, r#r_t: U }";
    check({"Display", source,
           "impl<T, U> for S<T, U> where T: tivora::core::fmt::LowerHex, U: "
           "tivora::core::fmt::Debug",
           lets + "let " + last + " = &self." + last +
               "; let r#r_t = &self.r#r_t; tivora::core::write!(__tivora_f, " + format + ",)"});
  }
}

TEST(Display, Enums) {
  const Case cases[] = {
      {"Display", "enum Never {}", "impl for Never", "match *self {}"},
      {"Display",
       R"(enum E<T> { r#type, One(T), Two { a: u8 }, #[display("{a}-{b}")] Three { a: T, b: u8 } })",
       "impl<T> for E<T> where T: tivora::core::fmt::Display, T: tivora::core::fmt::Display",
       R"(match self {
            Self::r#type => { __tivora_f.write_str("type") },
            Self::One(_0) => { tivora::core::fmt::Display::fmt(_0, __tivora_f) },
            Self::Two { a } => { tivora::core::fmt::Display::fmt(a, __tivora_f) },
            Self::Three { a, b } => { tivora::core::write!(__tivora_f, "{a}-{b}",) },
          })"},
      // A default format for variants without their own; enum-level `bound(...)`
      // adds nothing, a variant's own `bound(...)` beside its format does.
      {"Display",
       R"(#[display("#{}", self.code())] #[display(bound(T: Enum))]
          enum E<T> { A(T), #[display("{_0:?}")] #[display(bound(T: Var))] B(T), C { x: T, y: T } })",
       "impl<T> for E<T> where T: tivora::core::fmt::Debug, T: Var",
       R"(match self {
            Self::A(_0) => { tivora::core::write!(__tivora_f, "#{}", self.code(),) },
            Self::B(_0) => { tivora::core::fmt::Debug::fmt(_0, __tivora_f) },
            Self::C { x, y } => { tivora::core::write!(__tivora_f, "#{}", self.code(),) },
          })"},
      // A wrapping format gets each variant's own output as `_variant`.
      {"LowerHex",
       R"(#[lower_hex("<{_variant}>{}", 1)] enum E<T> { #[lower_hex("{x:x}")] A { x: T }, B(T), #[lower_hex("{x:p}")] C { x: u8 } })",
       "impl<T> for E<T> where T: tivora::core::fmt::LowerHex, T: tivora::core::fmt::LowerHex",
       R"(match self {
            Self::A { x } => { match &tivora::core::format_args!("{x:x}",) { _variant => tivora::core::write!(__tivora_f, "<{_variant}>{}", 1,) } },
            Self::B(_0) => { match &tivora::core::format_args!("{:x}", _0) { _variant => tivora::core::write!(__tivora_f, "<{_variant}>{}", 1,) } },
            Self::C { x } => { match &tivora::core::format_args!("{x:p}", x = *x) { _variant => tivora::core::write!(__tivora_f, "<{_variant}>{}", 1,) } },
          })"},
      // Under another trait, `{_variant}` alone still wraps (it asks for Display).
      {"Octal", R"(#[octal("{_variant}")] enum E { A(u8), #[octal("b")] B })", "impl for E",
       R"(match self {
            Self::A(_0) => { match &tivora::core::format_args!("{:o}", _0) { _variant => tivora::core::fmt::Display::fmt(&(_variant), __tivora_f) } },
            Self::B => { match &tivora::core::format_args!("b",) { _variant => tivora::core::fmt::Display::fmt(&(_variant), __tivora_f) } },
          })"},
  };
  for (const auto& c : cases) check(c);
}

// A filesystem path field has no `Display`: a placeholder asking for it gets the
// path's `display()`, as a named argument or after the explicit argument. Other
// traits, other types and arguments that are expressions keep their output.
TEST(Display, PathFieldsShownThroughTheirDisplay) {
  const Case cases[] = {
      {"Display",
       R"(#[display("cannot open {path}: {code}")] struct E { path: PathBuf, code: i32 })",
       "impl for E",
       "let path = &self.path; let code = &self.code; "
       R"(tivora::core::write!(__tivora_f, "cannot open {path}: {code}", path = path.display()))"},
      // Each written form, named and unnamed; a lone placeholder goes through `write!` too.
      {"Display",
       R"(#[display("{_0} {_1} {_2} {_3} {_4}")] struct T<'a>(&'a Path, Box<Path>, std::path::PathBuf, &'a std::sync::Arc<PathBuf>, u8);)",
       "impl<'a> for T<'a>",
       "let _0 = &self.0; let _1 = &self.1; let _2 = &self.2; let _3 = &self.3; let _4 = &self.4; "
       R"(tivora::core::write!(__tivora_f, "{_0} {_1} {_2} {_3} {_4}", _0 = _0.display(),)"
       " _1 = _1.display(), _2 = _2.display(), _3 = _3.display())"},
      {"Display", R"(#[display("{p}")] struct S { p: PathBuf })", "impl for S",
       R"(let p = &self.p; tivora::core::write!(__tivora_f, "{p}", p = p.display()))"},
      // With options, and under a derive of another trait: what counts is the placeholder's trait.
      {"LowerHex", R"(#[lower_hex("[{p:>8}] {n:x}")] struct S { p: PathBuf, n: u8 })", "impl for S",
       R"(let p = &self.p; let n = &self.n; tivora::core::write!(__tivora_f, "[{p:>8}] {n:x}", p = p.display()))"},
      // Explicit arguments that are the field's name, by position or by alias.
      {"Display", R"(#[display("{} and {q}", p, q = p)] struct S { p: PathBuf })", "impl for S",
       R"(let p = &self.p; tivora::core::write!(__tivora_f, "{} and {q}", p.display(), q = p.display(),))"},
      {"Display", R"(#[display("{}", p)] struct S { p: PathBuf })", "impl for S",
       R"(let p = &self.p; tivora::core::write!(__tivora_f, "{}", p.display(),))"},
      // Beside the `{:p}` rewrite of another field.
      {"Display", R"(#[display("{x:p} {p}")] struct S<'a> { x: &'a u8, p: &'a Path })",
       "impl<'a> for S<'a>",
       R"(let x = &self.x; let p = &self.p; tivora::core::write!(__tivora_f, "{x:p} {p}", x = *x, p = p.display()))"},
      // Unchanged: other traits, a name used with another trait too, other types,
      // expressions as arguments, the alias of a field's name.
      {"Display", R"(#[display("{p:?}")] struct S { p: PathBuf })", "impl for S",
       "let p = &self.p; tivora::core::fmt::Debug::fmt(p, __tivora_f)"},
      {"Display", R"(#[display("{p} {p:?}")] struct S { p: PathBuf })", "impl for S",
       R"(let p = &self.p; tivora::core::write!(__tivora_f, "{p} {p:?}",))"},
      {"Display", R"(#[display("{0} {0:?}", p)] struct S { p: PathBuf })", "impl for S",
       R"(let p = &self.p; tivora::core::write!(__tivora_f, "{0} {0:?}", p,))"},
      {"Display", R"(#[display("{p}")] struct S { p: MyPath })", "impl for S",
       "let p = &self.p; tivora::core::fmt::Display::fmt(p, __tivora_f)"},
      {"Display", R"(#[display("{p} {_0}")] struct S<T> { p: Vec<PathBuf>, q: T })",
       "impl<T> for S<T>",
       R"(let p = &self.p; let q = &self.q; tivora::core::write!(__tivora_f, "{p} {_0}",))"},
      {"Display", R"(#[display("{}", p.display())] struct S { p: PathBuf })", "impl for S",
       "let p = &self.p; tivora::core::fmt::Display::fmt(&(p.display()), __tivora_f)"},
      {"Display", R"(#[display("{p}", p = self.p.display())] struct S { p: PathBuf })",
       "impl for S",
       R"(let p = &self.p; tivora::core::fmt::Display::fmt(&(self.p.display()), __tivora_f))"},
      {"Display", R"(#[display("{p}", p = 1)] struct S { p: PathBuf })", "impl for S",
       "let p = &self.p; tivora::core::fmt::Display::fmt(&(1), __tivora_f)"},
  };
  for (const auto& c : cases) check(c);

  const Case enums[] = {
      {"Display",
       R"(#[display("io: {_variant}")] enum E<'a> { #[display("open {0}", path)] Open { path: Box<Path> }, Read(#[x] &'a Path), Other(u8) })",
       "impl<'a> for E<'a>",
       R"(match self {
            Self::Open { path } => { match &tivora::core::format_args!("open {0}", path.display(),) { _variant => tivora::core::write!(__tivora_f, "io: {_variant}",) } },
            Self::Read(_0) => { match &tivora::core::format_args!("{}", _0) { _variant => tivora::core::write!(__tivora_f, "io: {_variant}",) } },
            Self::Other(_0) => { match &tivora::core::format_args!("{}", _0) { _variant => tivora::core::write!(__tivora_f, "io: {_variant}",) } },
          })"},
      // A shared format naming a variant's path field.
      {"Display", R"(#[display("at {path}")] enum E { A { path: PathBuf }, B { path: String } })",
       "impl for E",
       R"(match self {
            Self::A { path } => { tivora::core::write!(__tivora_f, "at {path}", path = path.display()) },
            Self::B { path } => { tivora::core::write!(__tivora_f, "at {path}",) },
          })"},
  };
  for (const auto& c : enums) check(c);
}

TEST(Display, PlainVariantPassThroughEqualsNoEnumFormat) {
  // Under the derived trait itself, `{_variant}` is the variant's output as is.
  auto with = test::expand(expand, "Display",
                           R"(#[display("{_variant}")] enum E { A, B(u8), #[display("c")] C })");
  auto without = test::expand(expand, "Display", R"(enum E { A, B(u8), #[display("c")] C })");
  ASSERT_TRUE(with.ok && without.ok);
  EXPECT_TRUE(same_tokens(with.tokens, without.tokens));
}

TEST(Display, Unions) {
  const Case cases[] = {
      {"Display", R"(#[display("{}", unsafe { self.a })] union U { a: u8, b: i8 })", "impl for U",
       R"(tivora::core::write!(__tivora_f, "{}", unsafe { self.a }))"},
      {"Pointer",
       R"(#[pointer(bound(T: Copy))] #[pointer("{:p}", self)] union U<T: Copy> { a: T })",
       "impl<T: Copy> for U<T> where T: Copy", R"(tivora::core::write!(__tivora_f, "{:p}", self))"},
  };
  for (const auto& c : cases) check(c);
}

TEST(Display, PackedStructsBindCopiesOfTheirFields) {
  const Case cases[] = {
      // The format names no field: every field is bound all the same.
      {"Display", R"(#[display("x")] #[repr(C, packed)] struct P { a: u8, b: u32 })", "impl for P",
       "let a = &tivora::__private::copy_packed_field::<u8>(self.a); "
       "let b = &tivora::__private::copy_packed_field::<u32>(self.b); "
       R"(tivora::core::write!(__tivora_f, "x",))"},
      {"Display", R"(#[repr(packed(2))] struct W<T>(T);)",
       "impl<T> for W<T> where T: tivora::core::fmt::Display",
       "let _0 = &tivora::__private::copy_packed_field::<T>(self.0); "
       "tivora::core::fmt::Display::fmt(_0, __tivora_f)"},
      // Pointer placeholders still get the field's value.
      {"Pointer", R"(#[repr(packed)] #[pointer("{x:p} {y}")] struct S<'a> { x: &'a u8, y: u8 })",
       "impl<'a> for S<'a>",
       "let x = &tivora::__private::copy_packed_field::<&'a u8>(self.x); "
       "let y = &tivora::__private::copy_packed_field::<u8>(self.y); "
       R"(tivora::core::write!(__tivora_f, "{x:p} {y}", x = *x))"},
      // Alignment is no packing.
      {"Display", R"(#[repr(C, align(8))] struct A(u8);)", "impl for A",
       "let _0 = &self.0; tivora::core::fmt::Display::fmt(_0, __tivora_f)"},
      // A union's format binds no field.
      {"Display", R"(#[repr(packed)] #[display("u")] union U { a: u8, b: u32 })", "impl for U",
       R"(tivora::core::write!(__tivora_f, "u"))"},
  };
  for (const auto& c : cases) check(c);

  // The copied type keeps its span: rustc reports a field type that is not
  // `Copy` there.
  auto out = test::expand(expand, "Display", R"(#[repr(packed)] struct S { x: String })");
  ASSERT_TRUE(out.ok);
  const Token* ty = nullptr;
  for (const Token& t : out.tokens.view()) {
    if (t.is_ident("String")) ty = &t;
  }
  ASSERT_NE(ty, nullptr);
  EXPECT_FALSE(ty->span.is_call_site());
}

TEST(Display, SpansOfCopiedAndMadeTokens) {
  auto parsed = test::parse_item(R"(#[display("{x}")] struct S { x: u8 })");
  ASSERT_TRUE(parsed.item);
  auto out = expand(test::item_for(*parsed.item, "Display"));
  ASSERT_TRUE(out);
  // `let x = &self.x;`: the binding and the member are the field's own token
  // (1:30); `let`, `=`, `&`, `self` and the rest are made here.
  std::string binding;
  bool in_let = false;
  for (const Token& t : out->view()) {
    in_let = in_let || t.is_ident("let");
    if (!in_let) continue;
    std::string text = t.kind == TokenKind::Punct ? std::string(1, t.ch) : std::string(t.text);
    binding += text + "@" + test::where(parsed.lexed->map, t.span) + " ";
    if (t.is_punct(';')) break;
  }
  EXPECT_EQ(binding,
            "let@call site x@1:30-1:31 =@call site &@call site self@call site .@call site "
            "x@1:30-1:31 ;@call site ");
}

TEST(Display, TraitsDifferOnlyInTheirName) {
  const char* source = "struct W<T>(T);";
  auto lower = test::expand(expand, "LowerHex", source);
  auto upper = test::expand(expand, "UpperHex", source);
  ASSERT_TRUE(lower.ok && upper.ok);
  ASSERT_EQ(lower.tokens.size(), upper.tokens.size());
  size_t differing = 0;
  for (size_t i = 0; i < lower.tokens.size(); ++i) {
    if (same_tokens(Tokens(&lower.tokens[i], 1), Tokens(&upper.tokens[i], 1))) continue;
    ++differing;
    EXPECT_EQ(lower.tokens[i].text, "LowerHex");
    EXPECT_EQ(upper.tokens[i].text, "UpperHex");
  }
  EXPECT_EQ(differing, 3u);  // the impl, the predicate, the call
}

// The trait names come from the derive table: any other reaches the formatting
// derive or its attribute's name only through a bug of the engine, a broken
// invariant (which ends the engine's tests), not an abandon that would read as
// a fault of the user's item.
TEST(DisplayDeathTest, TraitsOutsideTheDeriveTableAreInternalErrors) {
  const std::pair<std::string_view, std::string_view> derives[] = {
      {"Debug",
       "tivora: internal error: no formatting derive `Debug`"},  // an attribute name, no derive
      {"display", "tivora: internal error: no formatting derive `display`"},
      {"", "tivora: internal error: no formatting derive ``"},
  };
  auto parsed = test::parse_item("struct S;");
  ASSERT_TRUE(parsed.item);
  for (const auto& [name, message] : derives) {
    TV_EXPECT_INVARIANT((void)expand(test::item_for(*parsed.item, name)), std::string(message))
        << name;
  }
  TV_EXPECT_INVARIANT(trait_name_to_attribute_name("Show"),
                      "tivora: internal error: no formatting trait `Show`");
}

}  // namespace
}  // namespace tv::fmt::display
