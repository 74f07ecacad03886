// The expression scanner: where an attribute argument ends, and which arguments
// are plain identifiers.
#include "parsing/expr.h"

#include <gtest/gtest.h>

#include <utility>

#include "support.h"

namespace tv::parsing {
namespace {

using test::lex_source;
using test::same_code;

struct Case {
  std::string_view input;
  std::string_view expr;  // the first expression
  bool ident;             // whether it is the identifier form
  std::string_view rest;  // what is left in the stream
};

TEST(Expr, WhereAnExpressionEnds) {
  const Case cases[] = {
      {"a", "a", true, ""},
      {"a, b", "a", true, ", b"},
      {"self", "self", true, ""},
      {"r#type, x", "r#type", true, ", x"},
      {"a b, c", "a b", false, ", c"},
      {"a.b", "a.b", false, ""},
      {"a + 1, c", "a + 1", false, ", c"},
      {"-a", "-a", false, ""},
      {"(a), b", "(a)", false, ", b"},
      // Commas inside groups, turbofish and qualified-path brackets, closure bars.
      {"(a, b), c", "(a, b)", false, ", c"},
      {"[a, b]", "[a, b]", false, ""},
      {"{ a, b }, c", "{ a, b }", false, ", c"},
      {"Foo::<A, B>::new(x), y", "Foo::<A, B>::new(x)", false, ", y"},
      {"<Vec<u8> as Trait>::f(), y", "<Vec<u8> as Trait>::f()", false, ", y"},
      {"<HashMap<K, V>>::new(), y", "<HashMap<K, V>>::new()", false, ", y"},
      {"|a, b| a + b, c", "|a, b| a + b", false, ", c"},
      {"|| x, c", "|| x", false, ", c"},
      {"f::<fn() -> A, B>(x), y", "f::<fn() -> A, B>(x)", false, ", y"},
      {"a; b, c", "a; b", false, ", c"},
      {"a | b, c | d", "a | b, c | d", false, ""},
      // Angle brackets without `::` and runs that never close are ordinary tokens.
      {"x as Pair<A, B>", "x as Pair<A", false, ", B>"},
      {"a < b, c > d", "a < b", false, ", c > d"},
      {"a | b, c", "a | b", false, ", c"},
      {"f::<A, B", "f::<A", false, ", B"},
      {"|x, y", "|x", false, ", y"},
      {"x: :<b, c> d", "x: :<b", false, ", c> d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Lexed lexed = lex_source(c.input);
    ParseStream s(lexed.tokens);
    auto expr = Expr::parse(s);
    ASSERT_TRUE(expr) << expr.error().message;
    EXPECT_TRUE(same_code(expr->to_tokens(), c.expr));
    EXPECT_EQ(expr->ident() != nullptr, c.ident);
    EXPECT_TRUE(same_code(s.rest(), c.rest));
  }
}

// `macro_rules!` fragments (`$[...]`, invisible groups) keep their precedence:
// the compiler flattens invisible groups in a derive's output, so the copy has
// parentheses unless the group holds one token tree or stands where only a type
// or path fits (type arguments, after `as`, before `::`, a path before a struct
// body). Contents that read as a type (`&x`) still need them as an operand.
TEST(Expr, FragmentsKeepPrecedence) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"$[a + 1] * 2", "(a + 1) * 2"},
      {"-$[a + 1]", "-(a + 1)"},
      {"$[a + 1].pow(2)", "(a + 1).pow(2)"},
      {"$[-1] << $[a]", "(-1) << a"},
      {"$[x]", "x"},
      {"$[(a, b)].0", "(a, b).0"},
      {"$[a::b] { x: 1 }", "a::b { x: 1 }"},
      {"<$[Vec<u8>]>::new()", "<Vec<u8> >::new()"},
      {"<$[dyn A + Send]>::f()", "<dyn A + Send>::f()"},
      {"f($[$[a + b] * c])", "f(((a + b) * c))"},
      {"$[a | b] as u8", "(a | b) as u8"},
      {"$[a + b]", "(a + b)"},
      {"$[&x].len()", "(&x).len()"},
      {"$[a::b].c", "(a::b).c"},
      {"$[a::B]::new()", "a::B::new()"},
      {"f::<A, $[Vec<u8>]>($[&x])", "f::<A, Vec<u8> >((&x))"},
      {"x as $[Vec<u8>]", "x as Vec<u8>"},
      {"a < $[b + c] && d > $[e + f]", "a < (b + c) && d > (e + f)"},
      {"$[a] << $[b + c]", "a << (b + c)"},
      {"a <= $[b + c]", "a <= (b + c)"},
      {"<$[fn() -> u8] as Tr<$[Vec<u8>]>>::f($[a + b])",
       "<fn() -> u8 as Tr<Vec<u8> >>::f((a + b))"},
      {"$[a || b] { }", "(a || b) { }"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    Lexed lexed = lex_source(input);
    TokenStream tokens = test::with_invisible_groups(lexed.tokens);
    ParseStream s(tokens);
    auto expr = Expr::parse(s);
    ASSERT_TRUE(expr) << expr.error().message;
    EXPECT_TRUE(s.at_end());
    TokenStream out = expr->to_tokens();
    EXPECT_TRUE(same_code(out, expected));
    // The parentheses carry the fragment's span.
    for (const Token& t : out.view())
      EXPECT_FALSE(t.kind == TokenKind::Open && t.span.is_call_site());
  }
}

TEST(Expr, NothingToScan) {
  for (std::string_view input : {"", ", a"}) {
    SCOPED_TRACE(input);
    Lexed lexed = lex_source(input);
    ParseStream s(lexed.tokens, Span::of(99));
    auto expr = Expr::parse(s);
    ASSERT_FALSE(expr);
    EXPECT_EQ(expr.error().message, "failed to parse expression");
    // At the `,` (the first input token), or at the stream's end span.
    EXPECT_EQ(expr.error().span, input.empty() ? Span::of(99) : Span::of(1));
    EXPECT_EQ(s.rest().size(), lexed.tokens.size());
  }
}

TEST(Expr, IdentityAndEmission) {
  Lexed lexed = lex_source("a, a.b");
  ParseStream s(lexed.tokens);
  auto ident = Expr::parse(s);
  ASSERT_TRUE(ident);
  EXPECT_TRUE(*ident == "a");
  EXPECT_FALSE(*ident == "b");
  ASSERT_TRUE(s.eat_punct(','));
  auto other = Expr::parse(s);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other == "a");
  EXPECT_EQ(other->ident(), nullptr);
  // Scanned tokens keep their input spans: `a` `.` `b` are tokens 3 to 5.
  TokenStream out = other->to_tokens();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].span, Span::of(3));
  EXPECT_EQ(out[2].span, Span::of(5));
  // A copy is independent of the original.
  Expr copy = *other;
  EXPECT_TRUE(same_code(copy.to_tokens(), "a.b"));
}

}  // namespace
}  // namespace tv::parsing
