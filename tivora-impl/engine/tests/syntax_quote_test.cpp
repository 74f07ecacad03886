#include "syntax/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support.h"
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

  TokenStream out =
      quote("impl #g X for #name #g { fn f() { #body } } #[inline] #![x]",
            {{"name", name}, {"g", generics}, {"body", Tokens(&group, group.tree_len())}});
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
  TokenStream out = quote("&#s; -#s", {{"s", self}});
  ASSERT_EQ(out.size(), 5u);
  EXPECT_TRUE(out[0].is_punct('&'));
  EXPECT_FALSE(out[0].joint);
  EXPECT_FALSE(out[3].joint);
  // A `#` that starts no interpolation stays a token, joint as lexed.
  TokenStream attr = quote("#![a] # [b] ##c", {{"c", self}});
  EXPECT_TRUE(same(attr, "#![a] # [b] # self"));
  EXPECT_TRUE(attr[0].joint);
}

TEST(Quote, SplicesGroupsIntoNestedTemplates) {
  TokenStream piece = plain("{ [x] }");
  TokenStream out;
  // Each template must be balanced on its own.
  TV_EXPECT_INVARIANT(quote_into(out, "a (", {}), "quote: .* of template `a \\(`");
  TV_EXPECT_INVARIANT(quote_into(out, ")", {}), "quote: .* of template `\\)`");
  out.clear();
  quote_into(out, "f(#p, [#p])", {{"p", piece}});
  quote_into(out, "; g", {});
  EXPECT_TRUE(same(out, "f({ [x] }, [{ [x] }]); g"));
  EXPECT_EQ(out[1].skip, out[1].tree_len() - 1);
  EXPECT_EQ(out[1].tree_len(), out.size() - 3);
}

// Every group's two delimiters point at each other.
bool skips_consistent(Tokens ts) {
  for (size_t i = 0; i < ts.size(); ++i) {
    if (ts[i].kind != Kind::Open) continue;
    size_t close = i + ts[i].skip;
    if (close >= ts.size() || ts[close].kind != Kind::Close || ts[close].skip != ts[i].skip) {
      return false;
    }
  }
  return true;
}

// A template is lexed once and replayed: each use takes its own pieces, and the
// groups around them grow by what the pieces hold.
TEST(Quote, ReusedTemplatesTakeEachUsesPieces) {
  const char* tmpl = "impl #g X { fn f(#a) -> [#b; 2] { (#a, #b) } } #a";
  struct {
    const char* a;
    const char* b;
  } uses[] = {{"x", "{ [y] }"}, {"", ""}, {"p q r s t", "u"}, {"x", "{ [y] }"}};
  for (auto& use : uses) {
    TokenStream a = plain(use.a), b = plain(use.b), g = plain("<T>");
    TokenStream out = quote(tmpl, {{"a", a}, {"b", b}, {"g", g}});
    std::string expected = std::string("impl <T> X { fn f(") + use.a + ") -> [" + use.b +
                           "; 2] { (" + use.a + ", " + use.b + ") } } " + use.a;
    EXPECT_TRUE(same(out, expected));
    EXPECT_TRUE(skips_consistent(out)) << to_string(out);
  }
  // Text the lexer makes up (a doc comment's literal) outlives the call that first
  // lexed the template.
  for (int call = 0; call < 2; ++call) {
    ArenaScope scope;
    EXPECT_TRUE(same(quote("/// doc\nstruct A;"), "#[doc = r\" doc\"] struct A;"));
  }
}

// Templates made at run time past what the cache keeps are lexed for each use;
// their made-up text (two doc comments) and pieces come out whole either way.
TEST(Quote, TemplatesPastTheCacheStayCorrect) {
  for (int i = 0; i < 5000; ++i) {
    ArenaScope scope;
    std::string n = std::to_string(i);
    std::string tmpl = "/// a" + n + "\n/// b" + n + "\nfn f" + n + "(#x) {}";
    for (int use = 0; use < 2; ++use) {
      TokenStream out = quote(tmpl, {{"x", plain("y: u8")}});
      ASSERT_TRUE(
          same(out, "#[doc = r\" a" + n + "\"] #[doc = r\" b" + n + "\"] fn f" + n + "(y: u8) {}"))
          << tmpl;
    }
  }
}

TEST(Quote, ThreadsShareLexedTemplates) {
  std::vector<std::thread> threads;
  std::vector<std::string> outputs(8);
  for (size_t i = 0; i < outputs.size(); ++i) {
    threads.emplace_back([&outputs, i] {
      ArenaScope scope;
      for (int k = 0; k < 200; ++k) {
        Token n = int_literal(i);
        outputs[i] = to_string(quote("fn thread_test() { [#n, #n] }", {{"n", n}}));
      }
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < outputs.size(); ++i) {
    std::string n = std::to_string(i);
    EXPECT_EQ(outputs[i], "fn thread_test () {[" + n + " , " + n + "]}");
  }
}

// A piece never points into another piece or into a temporary that has gone:
// both uses below read freed memory when it does (the sanitizer build reports it).
TEST(Quote, PiecesNeverDangle) {
  Piece b = Token::ident("x");
  {
    Piece c = Token::ident("y");
    b = c;
  }
  EXPECT_TRUE(same(quote("#b", {{"b", b}}), "y"));

  Pieces named = {{"body", quote("a + b")}, {"one", Token::ident("z")}};
  EXPECT_TRUE(same(quote("f(#body, #one)", named), "f(a + b, z)"));
}

// A template bug is an internal error, which aborts in the engine's tests (and
// abandons the derive in the library).
TEST(Quote, BugsInTemplatesAreInternalErrors) {
  TV_EXPECT_INVARIANT(quote("impl #missing {}"), "internal error: quote: no piece `missing`");
  TV_EXPECT_INVARIANT(quote("fn f( {"), "internal error: quote: .* of template `fn f\\( \\{`");
  TV_EXPECT_INVARIANT(quote("\"open"), "internal error: quote: .* at byte 0");
  EXPECT_NO_THROW(quote("#[x] #![y] # !"));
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
    EXPECT_EQ(t.kind, Kind::Literal);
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
