/*
 * Lexes short Rust snippets and holds the text printed back from their tokens against exact
 * strings, in a plain spaced form, an inline readable form and a multi-line block form. The plain
 * form is also lexed again and compared token by token, since its spacing may differ from the
 * source while its meaning may not. Most inputs pass through one helper that turns a lexing error
 * into a test failure; groups without visible delimiters are built by hand. The bounded writer
 * underneath is tried with a buffer one byte short.
 */
#include "syntax/printer.h"

#include <gtest/gtest.h>

#include <memory>

#include "support.h"
#include "syntax/lexer.h"

namespace tv {
namespace {

TokenStream lexed(std::string_view source) {
  auto r = lex(source, false);
  if (const Error* e = r.ok() ? nullptr : &r.error()) {
    ADD_FAILURE() << "lex error " << e->message << " in " << source;
    // The failure is already recorded, so the test fails even if two empty streams then compare
    // equal.
    return {};
  }
  return r.take().tokens;
}

// The expected text is exact, spaces included; one test reads it as `to_string` output, another as
// `pretty` output.
struct Case {
  const char* source;
  const char* printed;
};

TEST(Printer, ToStringSeparatesTreesAndKeepsJointPunctuation) {
  const Case cases[] = {
      {"a::b", "a :: b"},
      {"f(a, b)", "f (a , b)"},
      {"x += 1", "x += 1"},
      {"&'a T", "& 'a T"},
      {"#[doc = r\"x\"]", "# [doc = r\"x\"]"},
      {"{ } ( ) [ ]", "{} () []"},
      {"a: ::b", "a : :: b"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_string(lexed(c.source)), c.printed) << c.source;
}

// The doc line holds `"#`, which would end a raw string with a single hash early, so printing it
// as one takes at least two hashes.
TEST(Printer, ToStringReadsBackAsTheSameTokens) {
  const char* sources[] = {
      "impl<'a, T: ?Sized> Foo<'a, T> where T: Fn(&'a u8) -> Vec<Vec<T>> {}",
      "x.0.1; 1..2; 1. ; 'a' '\\n' b'x' r#\"q\"# r#type a>>=b a->b",
      "/// doc \"quoted\"#\n//! inner\nstruct S;",
      "m! { $($x:tt)* } a <- b; c&&d || !e",
  };
  for (const char* source : sources) {
    TokenStream first = lexed(source);
    std::string text = to_string(first);
    EXPECT_TRUE(same_tokens(lexed(text), first)) << source << "\nprinted: " << text;
  }
}

// Given one byte less than its text needs, `write_text` stops at the invariant
// before the token that would not fit, instead of writing past `end` (a heap
// buffer of that size, so that the address sanitizer would see a write past it).
TEST(Printer, WriteTextStopsAtTheEndItIsGiven) {
  for (const char* source : {"a", "f(a, b)", "x += 1;", "{ } ( ) [ ]", "\"\u00e9\" 'a T"}) {
    TokenStream ts = lexed(source);
    // The size is in bytes, so `é` counts as two. Each source must print something, or the
    // subtraction would wrap; `a` leaves a room of 0, so even the first token must be refused.
    size_t room = to_string(ts).size() - 1;
    std::unique_ptr<char[]> buf(new char[room]);
    TV_EXPECT_INVARIANT(write_text(ts, buf.get(), buf.get() + room),
                        "internal error: printed tokens outgrew the room their bound gave them")
        << source;
  }
}

TEST(Printer, InvisibleGroupsPrintTheirContents) {
  TokenStream inner = lexed("a + b");
  TokenStream ts;
  ts.ident("x");
  ts.punct('*');
  ts.group(Delim::None, inner);
  // An empty invisible group must add neither text nor a second space between `b` and `y`.
  ts.group(Delim::None, {});
  ts.ident("y");
  EXPECT_EQ(to_string(ts), "x * a + b y");
  EXPECT_EQ(pretty(ts), "x * a + b y");
}

// Spacing depends on a token's role: in `-1 - x` the first minus hugs its operand and the second
// stands apart.
TEST(Printer, Pretty) {
  const Case cases[] = {
      {"Vec < i32 >", "Vec<i32>"},
      {"( i32 , _ )", "(i32, _)"},
      {"& 'a mut T", "&'a mut T"},
      {"a :: b :: < C >", "a::b::<C>"},
      {"f ( x )", "f(x)"},
      {"# [ inline ]", "#[inline]"},
      {"# ! [ allow ( x ) ]", "#![allow(x)]"},
      {"x : T", "x: T"},
      {"T : Clone + 'a", "T: Clone + 'a"},
      {"T: ?Sized", "T: ?Sized"},
      {"impl<T> ::core::X for Y<T>", "impl<T> ::core::X for Y<T>"},
      {"Vec<Vec<T>>::new()", "Vec<Vec<T>>::new()"},
      {"fn f(&self) -> &[u8]", "fn f(&self) -> &[u8]"},
      {"*const T", "*const T"},
      {"-1 - x", "-1 - x"},
      {"a == b && !c", "a == b && !c"},
      {"x? ; y", "x?; y"},
      {"write!(f, \"{}\", x)", "write!(f, \"{}\", x)"},
      {"S { a, .. }", "S { a, .. }"},
      {"0..n", "0..n"},
      {"x.0.y", "x.0.y"},
      {"<T as Tr>::f()", "<T as Tr>::f()"},
      {"let c = <T as D>::d();", "let c = <T as D>::d();"},
      {"for<'a> Fn(&'a T)", "for<'a> Fn(&'a T)"},
      {"impl<T> ::x::Y for S<T>", "impl<T> ::x::Y for S<T>"},
      {"&mut <u8 as Tr>::E", "&mut <u8 as Tr>::E"},
      {"x as <T as Tr>::Y", "x as <T as Tr>::Y"},
      {"{}", "{}"},
      {"/// hi", "#[doc = r\" hi\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(pretty(lexed(c.source)), c.printed) << c.source;
}

TEST(Printer, PrettyBlockBreaksItemsStatementsAndAttributes) {
  const char* source =
      "#[allow(x)] #[automatically_derived] impl<T> Tr for S<T> where T: A { #[inline] "
      "fn f(&self, g: G<A, B>) -> &T { let x = 1; match x { A => { 1 } B(y) => y, } "
      "if a { b } else { c } } } struct U; enum E { A, B { x: u8 } } impl F for U {} struct V {}";
  // Not every brace opens a block: the `match` and enum bodies break at their commas, while `{ 1
  // }`, the `if`/`else` arms, the fields of `B` and the empty `{}` stay on one line. An arm ending
  // in a brace ends its line without a comma.
  const char* expected =
      "#[allow(x)]\n"
      "#[automatically_derived]\n"
      "impl<T> Tr for S<T> where T: A {\n"
      "    #[inline]\n"
      "    fn f(&self, g: G<A, B>) -> &T {\n"
      "        let x = 1;\n"
      "        match x {\n"
      "            A => { 1 }\n"
      "            B(y) => y,\n"
      "        }\n"
      "        if a { b } else { c }\n"
      "    }\n"
      "}\n"
      "struct U;\n"
      "enum E {\n"
      "    A,\n"
      "    B { x: u8 }\n"
      "}\n"
      "impl F for U {}\n"
      "struct V {}\n";
  EXPECT_EQ(pretty_block(lexed(source)), expected);
  // No tokens give no text at all, not even the newline that ends other output.
  EXPECT_EQ(pretty_block({}), "");
}

}  // namespace
}  // namespace tv
