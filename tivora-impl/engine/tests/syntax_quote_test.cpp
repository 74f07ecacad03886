#include "syntax/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/printer.h"

namespace tv {
namespace {

TokenStream plain(std::string_view source) {
  auto r = lex(source, false);
  if (const Error* e = r.ok() ? nullptr : &r.error()) {
    ADD_FAILURE() << "lex error " << e->message << " in " << source;
    return {};
  }
  return r.take().tokens;
}

::testing::AssertionResult same(Tokens actual, std::string_view expected) {
  if (same_tokens(actual, plain(expected))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "actual: " << to_string(actual) << "\nexpected: " << expected;
}

TEST(Quote, InterpolatesPiecesKeepingTheirSpans) {
  auto lexed = lex("Foo<T> (a, b)");
  const Lexed& input = *lexed;
  Tokens in = input.tokens;
  Tokens name(in.data(), 1);
  Tokens generics(in.data() + 1, 3);
  const Token& group = in[4];

  TokenStream out = quote<"impl #g X for #name #g { fn f() { #body } } #[inline] #![x]">(
      {"g", generics}, {"name", name}, {"body", Tokens(&group, group.tree_len())});
  EXPECT_TRUE(same(out, "impl<T> X for Foo<T> { fn f() { (a, b) } } #[inline] #![x]"));

  // Template tokens are at the call site (.), pieces keep their input spans (*).
  std::string spans;
  for (const Token& t : out.view()) spans += t.span.is_call_site() ? '.' : '*';
  EXPECT_EQ(spans, std::string(".***..****") + "......" + "*****" + ".." + "...." + ".....");
  EXPECT_EQ(out[6].span, in[0].span);
  EXPECT_EQ(out[16].span, group.span);
}

TEST(Quote, PunctuationBeforeAPieceIsNotJoint) {
  Token self = Token::ident("self");
  TokenStream out = quote<"&#s; -#s">({"s", self});
  ASSERT_EQ(out.size(), 5u);
  EXPECT_TRUE(out[0].is_punct('&'));
  EXPECT_FALSE(out[0].joint);
  EXPECT_FALSE(out[3].joint);
  // A `#` that starts no interpolation stays a token, joint as lexed.
  TokenStream attr = quote<"#![a] # [b] ##c">({"c", self});
  EXPECT_TRUE(same(attr, "#![a] # [b] # self"));
  EXPECT_TRUE(attr[0].joint);
}

TEST(Quote, SplicesGroupsIntoNestedTemplates) {
  TokenStream piece = plain("{ [x] }");
  TokenStream out;
  quote_into<"f(#p, [#p])">(out, {"p", piece});
  quote_into<"; g">(out);
  EXPECT_TRUE(same(out, "f({ [x] }, [{ [x] }]); g"));
  EXPECT_EQ(out[1].skip, out[1].tree_len() - 1);
  EXPECT_EQ(out[1].tree_len(), out.size() - 3);
}

// Every group's two delimiters point at each other.
bool skips_consistent(Tokens ts) {
  for (size_t i = 0; i < ts.size(); ++i) {
    if (ts[i].kind != TokenKind::Open) continue;
    size_t close = i + ts[i].skip;
    if (close >= ts.size() || ts[close].kind != TokenKind::Close || ts[close].skip != ts[i].skip) {
      return false;
    }
  }
  return true;
}

// A template's table is made once and replayed: each use takes its own pieces,
// and the groups around them grow by what the pieces hold.
TEST(Quote, ReusedTemplatesTakeEachUsesPieces) {
  struct {
    const char* a;
    const char* b;
  } uses[] = {{"x", "{ [y] }"}, {"", ""}, {"p q r s t", "u"}, {"x", "{ [y] }"}};
  for (auto& use : uses) {
    TokenStream a = plain(use.a), b = plain(use.b), g = plain("<T>");
    TokenStream out =
        quote<"impl #g X { fn f(#a) -> [#b; 2] { (#a, #b) } } #a">({"g", g}, {"a", a}, {"b", b});
    std::string expected = std::string("impl <T> X { fn f(") + use.a + ") -> [" + use.b +
                           "; 2] { (" + use.a + ", " + use.b + ") } } " + use.a;
    EXPECT_TRUE(same(out, expected));
    EXPECT_TRUE(skips_consistent(out)) << to_string(out);
  }
}

TEST(Quote, ThreadsExpandTheSameTemplate) {
  std::vector<std::thread> threads;
  std::vector<std::string> outputs(8);
  for (size_t i = 0; i < outputs.size(); ++i) {
    threads.emplace_back([&outputs, i] {
      ArenaScope scope;
      for (int k = 0; k < 200; ++k) {
        Token n = int_literal(i);
        outputs[i] = to_string(quote<"fn thread_test() { [#n, #n] }">({"n", n}));
      }
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < outputs.size(); ++i) {
    std::string n = std::to_string(i);
    EXPECT_EQ(outputs[i], "fn thread_test () {[" + n + " , " + n + "]}");
  }
}

// A piece may be a temporary (a stream, a token): it lives as long as the call
// that reads it. The sanitizer build reports a piece read after it has gone.
TEST(Quote, TemporaryPiecesLastTheCall) {
  EXPECT_TRUE(same(quote<"f(#body, #one)">({"body", quote<"a + b">()}, {"one", Token::ident("z")}),
                   "f(a + b, z)"));
  EXPECT_TRUE(same(quote<"#x">({"x", int_literal(7)}), "7"));
}

// The template lexer gives the tokens that `lex` gives for the same text: kind,
// delimiter, spacing, text and the distance between a group's delimiters.
TEST(Quote, TemplateLexerAgreesWithLex) {
  const char* texts[] = {
      "",
      "impl<'a, T: ?Sized> X for Y<'a> where T: 'static {}",
      "a::b::<C>::d() -> &mut [u8; 3] => x >>= 1; y..=z; ..; ...",
      "#[doc = \"x\"] #![allow(unused)] # [a] #! b",
      "r#type r#fn _ __tivora_f self Self",
      "\"s\" \"a\\\"b\" \"\\\\\" b\"x\" c\"y\" r\"raw\" r#\"ra\"w\"# br##\"q\"## cr\"z\" \"é\"",
      "'a' '\\n' '\\'' '\\u{1F600}' b'x' b'\\\\' 'r#a 'static '_",
      "0 1u8 0x1F_u32 0o7 0b1010 1.5 1.5e-3f64 2. 3.foo 4..5 1e10 1E+_5 7i128 1_000",
      "\"sfx\"abc 1.0_f32",
      "a // comment\n b /* block /* nested */ still */ c //// four \n d /**/ e /*** f */ g",
      "{ ( [ ] ) } ( ) [ ( { } ) ]",
      "a=>b!=c<=d&&e||f<<g->h+=i-=j*=k/=l%=m^=n&=o|=p",
      "x @ y ~ z $ w ? ; ,",
  };
  for (const char* text : texts) {
    auto expected = lex(text, false);
    ASSERT_TRUE(expected.ok()) << text;
    auto got = quote_detail::lex_template<256>(text);
    ASSERT_EQ(got.fault, quote_detail::Fault::None) << text << " at " << got.offset;
    Tokens want = expected->tokens;
    ASSERT_EQ(got.n_tokens, want.size()) << text;
    for (size_t i = 0; i < want.size(); ++i) {
      const Token &g = got.tokens[i], &w = want[i];
      EXPECT_TRUE(g.kind == w.kind && g.delim == w.delim && g.joint == w.joint && g.ch == w.ch &&
                  g.skip == w.skip && g.text == w.text)
          << text << ": token " << i << " is `" << to_string(Tokens(&g, 1)) << "`, `lex` gives `"
          << to_string(Tokens(&w, 1)) << "`";
    }
  }
}

// Holes: each distinct name once, in the order of its first use (the order of a
// call's pieces), and each group that holds one grows with its pieces.
TEST(Quote, TemplateLexerRecordsHolesInOrderOfFirstUse) {
  auto t = quote_detail::lex_template<64>("#b (#a [#b]) #c r#d ##e");
  ASSERT_EQ(t.fault, quote_detail::Fault::None);
  std::string names;
  for (uint32_t i = 0; i < t.n_names; ++i) names += std::string(t.names[i]) + ",";
  EXPECT_EQ(names, "b,a,c,e,");
  std::string holes;
  for (uint32_t i = 0; i < t.n_holes; ++i) {
    holes += std::to_string(t.holes[i].at) + ":" + std::string(t.names[t.holes[i].name]) + " ";
  }
  // Tokens: ( [ ] ) r#d # -> 0 1 2 3 4 5
  EXPECT_EQ(holes, "0:b 1:a 2:b 4:c 6:e ");
  ASSERT_EQ(t.n_groups, 2u);  // the bracket (closed first), then the parenthesis
  EXPECT_EQ(t.groups[0].open, 1u);
  EXPECT_EQ(t.groups[0].first_hole, 2u);
  EXPECT_EQ(t.groups[0].end_hole, 3u);
  EXPECT_EQ(t.groups[1].open, 0u);
  EXPECT_EQ(t.groups[1].first_hole, 1u);
  EXPECT_EQ(t.groups[1].end_hole, 3u);
}

// What does not lex is a fault, which `quote<...>` turns into a compile error
// (tests/quote_rejects.cpp shows it); here, each fault and where it is found.
TEST(Quote, TemplateLexerFaults) {
  using quote_detail::Fault;
  struct {
    const char* text;
    Fault fault;
    uint32_t offset;
  } cases[] = {
      {"fn f( {", Fault::UnclosedDelimiter, 6},
      {"a (", Fault::UnclosedDelimiter, 2},
      {"a )", Fault::UnexpectedClosingDelimiter, 2},
      {"(a]", Fault::MismatchedClosingDelimiter, 2},
      {"x \"open", Fault::UnterminatedString, 2},
      {"\"a\\\"", Fault::UnterminatedString, 0},
      {"r#\"a\"", Fault::UnterminatedString, 0},
      {"b\"", Fault::UnterminatedString, 0},
      {"'1", Fault::UnterminatedCharacter, 0},  // neither a character nor a lifetime
      {"''", Fault::EmptyCharacterLiteral, 0},
      {"'\\n", Fault::UnterminatedCharacter, 0},
      {"b'x", Fault::UnterminatedCharacter, 0},
      {"r##x", Fault::InvalidRawStringDelimiter, 3},
      {"a /* b", Fault::UnterminatedBlockComment, 2},
      {"/* a /* b */", Fault::UnterminatedBlockComment, 0},
      {"/// doc\nstruct A;", Fault::DocCommentInTemplate, 0},
      {"x //! inner", Fault::DocCommentInTemplate, 2},
      {"/** doc */", Fault::DocCommentInTemplate, 0},
      {"/*! doc */", Fault::DocCommentInTemplate, 0},
      {"é", Fault::NonAsciiInTemplate, 0},
      {"'é'", Fault::NonAsciiInTemplate, 1},
      {"a \\ b", Fault::UnknownStartOfToken, 2},
      {"`", Fault::UnknownStartOfToken, 0},
  };
  for (auto& c : cases) {
    auto t = quote_detail::lex_template<64>(c.text);
    EXPECT_EQ(int(t.fault), int(c.fault)) << c.text;
    EXPECT_EQ(t.offset, c.offset) << c.text;
    // `lex` rejects the same text (doc comments and non-ASCII aside, which it reads).
    if (c.fault != Fault::DocCommentInTemplate && c.fault != Fault::NonAsciiInTemplate) {
      EXPECT_FALSE(lex(c.text, false).ok()) << c.text;
    }
  }
  std::string many;
  for (int i = 0; i < 40; ++i) many += "#p" + std::to_string(i) + " ";
  EXPECT_EQ(quote_detail::lex_template<256>(many).fault, Fault::TooManyPieceNames);
  std::string deep = std::string(32, '(') + std::string(32, ')');
  EXPECT_EQ(quote_detail::lex_template<256>(deep).fault, Fault::None);
  EXPECT_EQ(quote_detail::lex_template<256>("(" + deep + ")").fault, Fault::TooDeeplyNested);
}

TEST(Quote, LiteralHelpers) {
  struct {
    const char* value;
    const char* literal;
  } cases[] = {
      {"plain", R"("plain")"},           {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b\nc\td", R"("a\\b\nc\td")"}, {"\x01\x7f", R"("\x01\x7f")"},
      {"{x} é", R"("{x} é")"},
  };
  for (auto& c : cases) {
    Token t = str_literal(c.value, Span::of(3));
    EXPECT_EQ(t.kind, TokenKind::Literal);
    EXPECT_EQ(t.text, c.literal);
    EXPECT_EQ(t.span, Span::of(3));
    // The literal lexes back as one token.
    EXPECT_TRUE(same(Tokens(&t, 1), c.literal));
  }
  EXPECT_EQ(int_literal(0).text, "0");
  EXPECT_EQ(int_literal(18446744073709551615u).text, "18446744073709551615");
  std::string name = "__tivora_f";
  Token id = ident_token(name);
  name[0] = 'x';  // the token holds its own copy
  EXPECT_TRUE(id.is_ident("__tivora_f"));
}

TEST(Tokens, BuilderAndStructuralEquality) {
  TokenStream ts;
  ts.puncts("::", Span::of(1));
  size_t h = ts.open(Delim::Paren, Span::of(2));
  ts.ident("a");
  ts.close(h);
  ts.group(Delim::Bracket, plain("b c"), Span::of(5));
  EXPECT_TRUE(same(ts, ":: (a) [b c]"));
  EXPECT_TRUE(ts[0].joint);
  EXPECT_FALSE(ts[1].joint);
  EXPECT_EQ(ts[2].skip, 2u);
  EXPECT_EQ(ts[4].span, Span::of(2));

  struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"a::b", "a::b", true},
      {"a::b", "a: :b", false},  // spacing that glues an operator
      {"a >= b", "a > = b", false},
      {"x..=y", "x.. =y", false},
      {"Vec<T>: A", "Vec<T> : A", true},  // spacing that glues nothing
      {"a,;", "a, ;", true},
      {"(a) b", "(a b)", false},  // same tokens, other shape
      {"(a)", "[a]", false},
      {"x = 1", "x = 1u8", false},
      {"r#a", "a", false},
      {"f(x)", "f(x) y", false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(same_tokens(plain(c.a), plain(c.b)), c.same) << c.a << " vs " << c.b;
  }
  // A lifetime's apostrophe must be joint even before an identifier.
  TokenStream apart;
  apart.punct('\'');
  apart.ident("a");
  EXPECT_FALSE(same_tokens(apart, plain("'a")));
  // Spans do not take part.
  auto spanned = lex("a::b");
  EXPECT_TRUE(same_tokens(spanned->tokens, plain("a::b")));
}

TEST(Tokens, SpanOfRuns) {
  auto lexed = lex("x (y z) w");
  const TokenStream& ts = lexed->tokens;
  EXPECT_EQ(span_of({}), Span::call_site());
  EXPECT_EQ(span_of(Tokens(ts.view().data(), 1)), Span::of(1));
  // A trailing group spans from the group's own index.
  EXPECT_EQ(span_of(Tokens(ts.view().data(), 5)), (Span{1, 2}));
  EXPECT_EQ(span_of(ts), (Span{1, 5}));
  EXPECT_EQ(span_of(group_inner(&ts[1])), (Span{3, 4}));
}

TEST(Tokens, InternedTextOutlivesInnerScopesOnly) {
  std::string_view outer = intern("outer");
  Tokens outer_tokens = intern(plain("a b"));
  {
    ArenaScope scope;
    std::string_view inner = intern(std::string(100, 'x'));
    EXPECT_EQ(inner.size(), 100u);
    for (int i = 0; i < 1000; ++i) intern(std::to_string(i));
  }
  EXPECT_EQ(outer, "outer");
  EXPECT_TRUE(same(outer_tokens, "a b"));
  {
    ArenaScope scope;
    EXPECT_EQ(intern("again"), "again");
  }
}

}  // namespace
}  // namespace tv
