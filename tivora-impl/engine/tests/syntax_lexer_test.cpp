/*
 * Checks the tokenizer by turning its result into one line of text and comparing that with an
 * expected line. Table-driven tests go through `check_cases`, which lexes each source with
 * `lex_described`; that gives either the error as text or the tokens as `describe` prints them, so
 * one table can mix both outcomes. Tests that need offsets, group distances, spans or very deep
 * input call `lex` themselves and inspect the result. The character class tables and the source
 * map's line and column lookup are tested directly, without lexing.
 */
#include "syntax/lexer.h"

#include <gtest/gtest.h>

#include <string>

#include "syntax/unicode.h"

namespace tv {
namespace {

std::string_view delimiter(const Token& t) {
  bool open = t.kind == TokenKind::Open;
  switch (t.delim) {
    case Delim::Paren:
      return open ? "(" : ")";
    case Delim::Brace:
      return open ? "{" : "}";
    case Delim::Bracket:
      return open ? "[" : "]";
    case Delim::None:
      return open ? "«" : "»";
  }
  return "?";
}

// One word per token: identifiers as they are, literals in «», punctuation with a
// trailing `+` when joint, delimiters as themselves.
std::string describe(Tokens tokens) {
  std::string out;
  for (const Token& t : tokens) {
    // The separator goes in before a token, so an empty stream gives an empty string and no line
    // ends in a space.
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case TokenKind::Ident:
        out += t.text;
        break;
      case TokenKind::Literal:
        out += "«" + std::string(t.text) + "»";
        break;
      case TokenKind::Punct:
        out += t.ch;
        // The mark follows the character itself, so a source `+=` prints as `++ =`: a joint plus,
        // then an equals sign that stands alone.
        if (t.joint) out += '+';
        break;
      case TokenKind::Open:
      case TokenKind::Close:
        out += delimiter(t);
        break;
    }
  }
  return out;
}

std::string lex_described(std::string_view source) {
  auto r = lex(source);
  // `e` is null on success, and `error()` is called only when the result holds one.
  if (const Error* e = r.ok() ? nullptr : &r.error()) {
    return "error at " + std::to_string(e->offset) + ": " + e->message;
  }
  return describe(r->tokens);
}

struct Case {
  const char* source;
  const char* tokens;
};

void check_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases)
    EXPECT_EQ(lex_described(c.source), c.tokens) << "source: " << c.source;
}

TEST(Lexer, StringLiterals) {
  check_cases({
      {R"("a\"b\\" "")", R"(«"a\"b\\"» «""»)"},
      {"\"multi\nline\"", "«\"multi\nline\"»"},
      {R"(r"x\" r#"a"b"# r##"a"#"##)", R"(«r"x\"» «r#"a"b"#» «r##"a"#"##»)"},
      {R"(b"\x00" br"\" br#"q"#)", R"(«b"\x00"» «br"\"» «br#"q"#»)"},
      {R"(c"hi" cr"x" cr##"y"#"##)", R"(«c"hi"» «cr"x"» «cr##"y"#"##»)"},
      {R"("s"suffix b'x'u8)", R"(«"s"suffix» «b'x'u8»)"},
      {"b c r br cr bx", "b c r br cr bx"},
  });
}

TEST(Lexer, NumberLiterals) {
  // A dot joins the number unless another dot, a name or `_` follows: `1. ;` gives `«1.»`, but
  // `1..2` gives `«1» .+ . «2»` and `1.foo` leaves the dot as punctuation. In `x.0.1` the tail is
  // the single literal `0.1`.
  check_cases({
      {"1u8 0x1F_u32 0o17 0b1010_u8 1_000", "«1u8» «0x1F_u32» «0o17» «0b1010_u8» «1_000»"},
      {"1e10 1E-3f32 2.5f64 1_0.5e+3 7e_1", "«1e10» «1E-3f32» «2.5f64» «1_0.5e+3» «7e_1»"},
      {"1. ;", "«1.» ;"},
      {"1..2 1..=2", "«1» .+ . «2» «1» .+ .+ = «2»"},
      {"1.foo() 1.e3 1._x", "«1» . foo ( ) «1» . e3 «1» . _x"},
      {"x.0.1", "x . «0.1»"},
      {"0xffe1 1ex", "«0xffe1» «1ex»"},
  });
}

TEST(Lexer, CharactersAndLifetimes) {
  // A quote that doesn't close a character becomes a joint `'` followed by an ordinary identifier,
  // so `'a` takes two tokens.
  check_cases({
      {R"('a' '\n' '\'' '\\' '\u{1F600}' '"' 'é')",
       R"(«'a'» «'\n'» «'\''» «'\\'» «'\u{1F600}'» «'"'» «'é'»)"},
      {"'a 'static '_ 'r#a", "'+ a '+ static '+ _ '+ r#a"},
      {"&'a mut T", "& '+ a mut T"},
      {"<'a, 'b: 'a>", "< '+ a , '+ b : '+ a >"},
      {"'a: loop {}", "'+ a : loop { }"},
      {"'ä", "'+ ä"},
      {"b'x' b'\\'' b'\\x7f'", "«b'x'» «b'\\''» «b'\\x7f'»"},
  });
}

TEST(Lexer, Identifiers) {
  // Offsets count bytes: `a` takes one, U+2028 three and `b` one, so the no-break space is
  // reported at 5. The byte order mark stands in its own string piece because `\xBF` followed
  // directly by `f` would be read as one longer hex escape.
  check_cases({
      {"r#type r#fn r#x1", "r#type r#fn r#x1"},
      {"école Δx 変数 _ __x x·y a1", "école Δx 変数 _ __x x·y a1"},
      {"\xEF\xBB\xBF"
       "fn",
       "fn"},  // byte order mark
      {"a\u2028b\u00a0", "error at 5: unknown start of token: \u00a0"},
  });
}

TEST(Lexer, XidClassesAtRangeEdges) {
  struct {
    char32_t c;
    bool start, cont;
  } cases[] = {
      {'a', true, true},       {'Z', true, true},        {'_', false, true},
      {'0', false, true},      {'$', false, false},      {0xAA, true, true},
      {0xB7, false, true},     {0xC0, true, true},       {0xD6, true, true},
      {0xD7, false, false},    {0xD8, true, true},       {0x2118, true, true},
      {0x0300, false, true},   {0x1F600, false, false},  {0xE0100, false, true},
      {0xE01EF, false, true},  {0xE01F0, false, false},  {0x3134A, true, true},
      {0x3134B, false, false}, {0x10FFFF, false, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(is_xid_start(c.c), c.start) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_xid_continue(c.c), c.cont) << std::hex << static_cast<uint32_t>(c.c);
  }
}

TEST(Lexer, JointSpacing) {
  // Joint means the next character is punctuation with nothing between. An opening bracket doesn't
  // count, and a comment breaks the link, so the semicolons around `// c` all stand alone.
  check_cases({
      {"a += b::c -> d => e", "a ++ = b :+ : c -+ > d =+ > e"},
      {"x::<T>() >>= ..=", "x :+ :+ < T > ( ) >+ >+ = .+ .+ ="},
      {"#![a] #[b]", "#+ ! [ a ] # [ b ]"},
      {"a;// c\n;/* d */;", "a ; ; ;"},
      {"$x ?; !", "$ x ?+ ; !"},
  });
}

TEST(Lexer, Comments) {
  check_cases({
      {"a /* x /* y */ z */ b // c\nd", "a b d"},
      {"/**/ /***/ //// four\n/*** x */ e", "e"},
      {"a /* ** / */ b", "a b"},
  });
}

TEST(Lexer, DocCommentsBecomeAttributes) {
  // The raw string gets one `#` more than the longest run of them after a quote in the text: `"##`
  // needs three, a plain quote one, and text without quotes none. The `#` before `!` is not joint
  // here, unlike in a written `#![a]`.
  check_cases({
      {"/// x\nstruct", R"(# [ doc = «r" x"» ] struct)"},
      {"///", R"(# [ doc = «r""» ])"},
      {"//! inner\r\n", R"(# ! [ doc = «r" inner"» ])"},
      {"/** block */", R"(# [ doc = «r" block "» ])"},
      {"/*! in /* nested */ */", R"(# ! [ doc = «r" in /* nested */ "» ])"},
      {"/// say \"hi\"", R"(# [ doc = «r#" say "hi""#» ])"},
      {"/// a \"#b\"##", R"(# [ doc = «r###" a "#b"##"###» ])"},
      {"/**x*/ /*!*/", R"(# [ doc = «r"x"» ] # ! [ doc = «r""» ])"},
  });
}

TEST(Lexer, Errors) {
  struct ErrorCase {
    const char* source;
    const char* message;
    uint32_t offset;
  };
  // Unterminated literals and comments are reported where they start, a wrong closing delimiter at
  // itself, and an unclosed group at its opening. In `é €` the offset is 3, as `é` takes two
  // bytes.
  const ErrorCase cases[] = {
      {"x \"abc", "unterminated double quote string", 2},
      {"b\"abc\\\"", "unterminated double quote string", 0},
      {"r#\"abc\"", "unterminated raw string", 0},
      {"  r##\"a\"#", "unterminated raw string", 2},
      {"r##x", "found invalid character; only `#` is allowed in raw string delimitation", 3},
      {"'", "unterminated character literal", 0},
      {"''", "empty character literal", 0},
      {"a '\\n", "unterminated character literal", 2},
      {"'1", "unterminated character literal", 0},
      {"b'ab'", "unterminated byte constant", 0},
      {"a /* /* */", "unterminated block comment", 2},
      {"(a]", "mismatched closing delimiter: `]`", 2},
      {"a)", "unexpected closing delimiter: `)`", 1},
      {"{ ( }", "mismatched closing delimiter: `}`", 4},
      {"f { [ ]", "this file contains an unclosed delimiter", 2},
      {"a \\ b", "unknown start of token: \\", 2},
      {"é €", "unknown start of token: €", 3},
      {"a \xff", "invalid UTF-8 in source", 2},
  };
  for (const ErrorCase& c : cases) {
    auto r = lex(c.source);
    ASSERT_TRUE(!r.ok()) << c.source;
    const Error& e = r.error();
    EXPECT_EQ(e.message, c.message) << c.source;
    EXPECT_EQ(e.offset, c.offset) << c.source;
  }
}

TEST(Lexer, GroupsAndSpans) {
  std::string_view src = "f(a, [b]) 'x";
  auto r = lex(src);
  ASSERT_TRUE(r.ok());
  const Lexed& l = *r;
  const TokenStream& ts = l.tokens;
  ASSERT_EQ(describe(ts), "f ( a , [ b ] ) '+ x");
  // Both delimiters of a group know the distance to the other one.
  EXPECT_EQ(ts[1].skip, 6u);
  // The stream is f ( a , [ b ] ) ' x, so the parentheses sit at 1 and 7, six apart, and the
  // brackets at 4 and 6.
  EXPECT_EQ(ts[7].skip, 6u);
  EXPECT_EQ(ts[4].skip, 2u);
  EXPECT_EQ(ts[6].skip, 2u);

  // Every token but a `Close` takes the next span; a group spans both delimiters.
  auto text = [&](Span s) {
    auto [lo, hi] = l.map.byte_range(s);
    return std::string(src.substr(lo, hi - lo));
  };
  const char* expected[] = {"f", "(a, [b])", "a", ",", "[b]", "b", "[b]", "(a, [b])", "'", "x"};
  for (size_t i = 0; i < ts.size(); ++i) EXPECT_EQ(text(ts[i].span), expected[i]) << i;
  EXPECT_EQ(ts[0].span, Span::of(1));
  // Ids start at 1 and the two closing delimiters take none, so the tenth token has id 8.
  EXPECT_EQ(ts[9].span, Span::of(8));
  EXPECT_EQ(l.map.ranges.size(), 8u);
  EXPECT_EQ(text(ts[2].span.join(ts[5].span)), "a, [b");

  // Doc attribute tokens all point at the comment.
  auto doc = lex("x /// d\ny");
  const Lexed& dl = *doc;
  // Skips `x` and `y` at the ends. The comment covers bytes 2 to 7, without its newline.
  for (size_t i = 1; i + 1 < dl.tokens.size(); ++i) {
    EXPECT_EQ(dl.map.byte_range(dl.tokens[i].span), (std::pair<uint32_t, uint32_t>{2, 7})) << i;
  }

  // Without spans every token is at the call site.
  auto plain = lex(src, false);
  const Lexed& p = *plain;
  EXPECT_TRUE(p.map.ranges.empty());
  for (const Token& t : p.tokens.view()) EXPECT_TRUE(t.span.is_call_site());
}

TEST(Lexer, LineColumnCountsCharacters) {
  SourceMap map{"é x\n\tαβγ y\nz", {}};
  struct {
    uint32_t offset, line, column;
  } cases[] = {{0, 1, 1}, {3, 1, 3}, {4, 1, 4}, {5, 2, 1}, {13, 2, 6}, {15, 3, 1}, {99, 3, 2}};
  // Columns count characters, not bytes: offset 13 is `y`, after a tab, three two-byte letters and
  // a space, so column 6. Offset 99 lies past the end and is clamped to just after `z`.
  for (auto& c : cases) {
    auto lc = map.line_col(c.offset);
    EXPECT_EQ(lc.line, c.line) << c.offset;
    EXPECT_EQ(lc.column, c.column) << c.offset;
  }
}

TEST(Lexer, DeepNestingIsIterative) {
  const size_t depth = 200000;
  std::string src(depth, '[');
  src += 'x';
  src.append(depth, ']');
  auto r = lex(src);
  ASSERT_TRUE(r.ok());
  const TokenStream& ts = r->tokens;
  ASSERT_EQ(ts.size(), 2 * depth + 1);
  // The outermost closer is the last token, 2 * depth away; the innermost pair has just `x`
  // between, hence 2.
  EXPECT_EQ(ts[0].skip, 2 * depth);
  EXPECT_EQ(ts[depth - 1].skip, 2u);
  EXPECT_TRUE(ts[depth].is_ident("x"));

  std::string unclosed(depth, '(');
  auto e = lex(unclosed);
  ASSERT_TRUE(!e.ok());
  // With many groups open, the innermost one is reported.
  EXPECT_EQ(e.error().offset, depth - 1);
}

}  // namespace
}  // namespace tv
