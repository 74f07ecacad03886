/*
 * Exercises the helpers that extend a struct's generics with bounds and where predicates, and
 * those that look for names or path types inside a type. Inputs are parsed from text; results are
 * compared as code or, where it matters, token by token with spans. Tokens from `code` carry
 * call-site spans while parsed items carry source positions, and several checks use that
 * difference to tell added tokens from the user's own.
 */
#include "utils/generics.h"

#include <memory>
#include <string>
#include <vector>

#include "support.h"
#include "syntax/printer.h"

namespace tv::utils {
namespace {

using test::parse_item;
using test::same_code;

// Call-site tokens, as the derives build them.
TokenStream code(std::string_view text) {
  // The result is taken without a check, so `text` has to lex.
  auto lexed = lex(text, false);
  return lexed.take().tokens;
}

// A type parsed from text; the lexed tokens are kept alive beside it.
struct ParsedType {
  std::unique_ptr<Lexed> lexed;
  ast::TypePtr ty;
};
ParsedType parse_type(std::string_view text) {
  ParsedType out;
  // On the heap the `Lexed` keeps its address when `ParsedType` is moved, so the view handed to
  // `parse_all` does not end up pointing into a moved-from object.
  out.lexed = std::make_unique<Lexed>(test::lex_source(text));
  auto r = parse_all(out.lexed->tokens.view(), Span{}, ast::parse_type);
  if (!r) {
    // gtest's fatal ASSERT macros need a void function, so this records the failure and returns
    // with `ty` null; callers must assert on `ty` before they dereference it.
    ADD_FAILURE() << text << ": " << r.error().message;
    return out;
  }
  out.ty = r.take();
  return out;
}

// The bound goes after the existing bounds and before a default: `T: Clone = i32` becomes `T:
// Clone + B = i32`. A trailing `+` is reused instead of doubled, an empty bound list as in `U: ,`
// takes the bound without a `+`, and a parameter without a colon gains one. Lifetime and const
// parameters pass through unchanged.
TEST(AddExtraTyParamBound, AppendsToTypeParametersOnly) {
  struct Case {
    const char* item;
    const char* params;
  };
  const Case cases[] = {
      {"struct S<'a, T: Clone, const N: usize, U> {}", "<'a, T: Clone + B, const N: usize, U: B>"},
      {"struct S<T: Clone = i32, U = u8> {}", "<T: Clone + B = i32, U: B = u8>"},
      {"struct S<T: Clone + , U: , #[cfg(x)] V: 'static> {}",
       "<T: Clone + B, U: B, #[cfg(x)] V: 'static + B>"},
      {"struct S<'a, const N: usize> {}", "<'a, const N: usize>"},
  };
  TokenStream bound = code("B");
  for (const auto& c : cases) {
    auto parsed = parse_item(c.item);
    ASSERT_TRUE(parsed.item) << c.item;
    ast::Generics g = add_extra_ty_param_bound(parsed.item->generics, bound);
    EXPECT_TRUE(same_code(g.tokens, c.params)) << c.item;
  }
}

TEST(AddExtraTyParamBound, KeepsWhereClauseAndInputSpans) {
  auto parsed = parse_item("struct S<T: Clone> where T: Default;");
  ASSERT_TRUE(parsed.item);
  const ast::Generics& input = parsed.item->generics;
  ast::Generics g = add_extra_ty_param_bound(input, code("tivora::with_trait::Deref"));
  EXPECT_TRUE(same_code(g.tokens, "<T: Clone + tivora::with_trait::Deref>"));
  ASSERT_TRUE(g.where_clause);
  EXPECT_TRUE(same_code(g.where_clause->tokens, "where T: Default"));
  ASSERT_EQ(g.params.size(), 1u);
  // The parameter's name keeps its source position even though the generics around it were rebuilt
  // with call-site tokens.
  EXPECT_EQ(g.params[0].ident->span, input.params[0].ident->span);
  EXPECT_FALSE(g.params[0].ident->span.is_call_site());
  // The input is left as it was.
  EXPECT_TRUE(same_code(input.tokens, "<T: Clone>"));
}

// The old predicates follow the new ones with exactly one comma between, whether or not the new
// clause ends in a comma itself; a trailing comma of the old clause stays. If the old clause is
// missing or holds nothing but `where`, the new clause stands alone, without a comma.
TEST(AddExtraWhereClauses, NewPredicatesComeFirst) {
  struct Case {
    const char* item;
    const char* clause;
    const char* expected;
  };
  const Case cases[] = {
      {"struct S<T> where T: Default;", "where X: B", "where X: B, T: Default"},
      {"struct S<T> where T: Default, T: Clone, {}", "where X: B,",
       "where X: B, T: Default, T: Clone,"},
      {"struct S<T> {}", "where X: B", "where X: B"},
      {"struct S<T> where;", "where X: B", "where X: B"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_item(c.item);
    ASSERT_TRUE(parsed.item) << c.item;
    TokenStream clause = code(c.clause);
    ast::Generics g = add_extra_where_clauses(parsed.item->generics, clause);
    ASSERT_TRUE(g.where_clause) << c.item;
    EXPECT_TRUE(same_code(g.where_clause->tokens, c.expected)) << c.item;
    EXPECT_TRUE(same_code(g.tokens, "<T>")) << c.item;
    // The `where` is the new clause's own token.
    EXPECT_TRUE(g.where_clause->where_token->span.is_call_site()) << c.item;
  }
}

// The where clause built directly is the one a reparse of the rebuilt generics
// gives, token for token: text, spacing and span.
TEST(WhereClauseAhead, MatchesTheReparsedClause) {
  // These cover a trailing comma, closing brackets that run together as `>>>`, a predicate on a
  // lifetime, and a clause that is missing or empty.
  const char* items[] = {
      "struct S<T> where T: Default;",
      "struct S<T> where T: Default, T: Clone, {}",
      "struct S<T> where T: Iterator<Item = Vec<Vec<u8>>>;",
      "struct S<T> where 'static: 'static {}",
      "struct S<T> {}",
      "struct S<T> where;",
  };
  const char* clauses[] = {"where X: B", "where X: B, Y<Z>: C<'static>", "where X: Vec<Vec<u8>>"};
  for (const char* item : items) {
    auto parsed = parse_item(item);
    ASSERT_TRUE(parsed.item) << item;
    const ast::Generics& input = parsed.item->generics;
    for (const char* text : clauses) {
      TokenStream clause = code(text);
      TokenStream direct = where_clause_ahead(input, clause);
      TokenStream reparsed =
          ast::split_for_impl(add_extra_where_clauses(input, clause)).where_clause;
      // This has to stop the test on a mismatch, because the loop below indexes `reparsed` by the
      // size of `direct`.
      ASSERT_EQ(direct.size(), reparsed.size()) << item << " / " << text;
      for (size_t i = 0; i < direct.size(); ++i) {
        const Token& a = direct.view()[i];
        const Token& b = reparsed.view()[i];
        // Compared field by field, so a difference in `joint` or `span` fails even where the text
        // is the same.
        EXPECT_TRUE(a.kind == b.kind && a.text == b.text && a.ch == b.ch && a.joint == b.joint &&
                    a.delim == b.delim && a.span == b.span)
            << item << " / " << text << ": token " << i;
      }
    }
  }
}

// The name counts as the first segment of a path, in a path's generic arguments or qualified self
// type, and behind references; tuples, arrays, slices, raw pointers, `dyn` types and `Item = T`
// bindings are not searched. The extracted type is the input less one outer reference:
// `&Option<T>` gives `Option<T>`, but `&'a &T` still gives `&T`.
TEST(IsTypeParameterUsedInType, OnlyPathsAndReferencesCount) {
  struct Case {
    const char* ty;
    bool used;
    const char* extracted;  // what `get_if_type_parameter_used_in_type` gives
  };
  const Case cases[] = {
      {"T", true, "T"},
      {"T::Assoc", true, "T::Assoc"},
      {"Vec<T>", true, "Vec<T>"},
      {"&Option<T>", true, "Option<T>"},
      {"&mut T", true, "T"},
      {"&'a &T", true, "&T"},
      {"<T as Trait>::X", true, "<T as Trait>::X"},
      {"<u8 as Trait<T>>::X", true, "<u8 as Trait<T>>::X"},
      {"Iterator<T: Clone>", true, "Iterator<T: Clone>"},
      {"U", false, ""},
      {"(T, u8)", false, ""},
      {"[T; 3]", false, ""},
      {"[T]", false, ""},
      {"*const T", false, ""},
      {"Box<dyn Fn(T)>", false, ""},
      {"Iterator<Item = T>", false, ""},
      {"Vec<'T>", false, ""},
      {"a::T", false, ""},
  };
  NameSet names = {"T"};
  for (const auto& c : cases) {
    auto parsed = parse_type(c.ty);
    ASSERT_TRUE(parsed.ty) << c.ty;
    EXPECT_EQ(is_type_parameter_used_in_type(names, *parsed.ty), c.used) << c.ty;
    // Null means the name was not found; the table writes that as an empty string.
    const ast::Type* got = get_if_type_parameter_used_in_type(names, *parsed.ty);
    EXPECT_EQ(got ? pretty(got->tokens) : "", c.extracted) << c.ty;
  }
}

// The last segment must be `Path` or `PathBuf` without arguments, so `my::Path<T>` and
// `Path::Inner` fail. The search goes through references, parentheses and `Box`, `Rc` or `Arc`
// with a single argument; `Box<Path, A>` has two and fails. Raw pointers do not count, nor do
// paths with a qualified self type.
TEST(IsFsPathType, ByTheLastSegmentThroughReferencesAndPointers) {
  const std::pair<const char*, bool> cases[] = {
      {"Path", true},
      {"PathBuf", true},
      {"std::path::PathBuf", true},
      {"::std::path::Path", true},
      {"&Path", true},
      {"&'a Path", true},
      {"&mut PathBuf", true},
      {"&&Path", true},
      {"(Path)", true},
      {"Box<Path>", true},
      {"std::rc::Rc<Path>", true},
      {"&Arc<PathBuf>", true},
      {"Box<Arc<Path>>", true},
      // Named like a path, but not one of the two.
      {"MyPath", false},
      {"PathBufs", false},
      {"path", false},
      {"Path::Inner", false},
      {"my::Path<T>", false},
      {"Vec<Path>", false},
      {"Option<PathBuf>", false},
      {"Box<Path, A>", false},
      {"Box<dyn Path>", false},
      {"[PathBuf]", false},
      {"*const Path", false},
      {"<T as Tr>::Path", false},
      {"(PathBuf, u8)", false},
      {"T", false},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parse_type(text);
    ASSERT_TRUE(parsed.ty) << text;
    EXPECT_EQ(is_fs_path_type(*parsed.ty), expected) << text;
  }
  // A type handed in as a `$t:ty` fragment arrives in an invisible group.
  for (std::string_view text : {"$[PathBuf]", "&$[&Path]", "Box<$[Path]>"}) {
    Lexed lexed = test::lex_source(text);
    // Turns the `$[...]` notation of the test text into invisible groups, which plain source text
    // has no way to write.
    TokenStream tokens = test::with_invisible_groups(lexed.tokens);
    auto ty = parse_all(tokens.view(), Span{}, ast::parse_type);
    ASSERT_TRUE(ty) << text;
    EXPECT_TRUE(is_fs_path_type(**ty)) << text;
  }
}

TEST(NameSet, HoldsEachNameOnceThroughGrowth) {
  // Enough names to grow the table several times; each is inserted twice.
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back("T" + std::to_string(i));
  NameSet set;
  for (int round = 0; round < 2; ++round) {
    for (const auto& n : names) set.insert(n);
  }
  EXPECT_EQ(set.size(), names.size());
  for (const auto& n : names) EXPECT_TRUE(set.contains(n)) << n;
  // Near misses: one past the last name, a bare prefix, the empty name before it is inserted, and
  // a different case.
  for (std::string_view absent : {"T200", "T", "", "t0"}) EXPECT_FALSE(set.contains(absent));

  NameSet reversed;
  for (auto it = names.rbegin(); it != names.rend(); ++it) reversed.insert(*it);
  // Equality goes by content, so the opposite order of insertion must make no difference.
  EXPECT_EQ(set, reversed);
  reversed.insert("");
  EXPECT_FALSE(set == reversed);
  EXPECT_TRUE(reversed.contains(""));
  EXPECT_FALSE((NameSet{"A", "B"} == NameSet{"A", "C"}));
  EXPECT_TRUE(NameSet{}.empty());
}

TEST(GenericsSearch, CollectsTheThreeKindsOfNames) {
  auto parsed = parse_item("struct S<'a, T: 'a, const N: usize, U = u8>;");
  ASSERT_TRUE(parsed.item);
  GenericsSearch s = GenericsSearch::of(parsed.item->generics);
  EXPECT_EQ(s.types, (NameSet{"T", "U"}));
  // Lifetimes are stored without their apostrophe.
  EXPECT_EQ(s.lifetimes, (NameSet{"a"}));
  EXPECT_EQ(s.consts, (NameSet{"N"}));
}

// Names match as whole single-segment paths: the struct has a parameter called `String`, so
// `String` is found but `std::string::String` is not, and `T::Assoc` is not either, unlike in
// `is_type_parameter_used_in_type`. Array lengths are searched for const names, so `[u8; N + 1]`
// matches and `[u8; T]` does not; there a field `x.N`, a macro `N!()` or a longer path such as
// `N::M` is no use of `N`.
TEST(GenericsSearch, AnyInLooksEverywhereInsideTheType) {
  auto parsed = parse_item("struct S<'a, T, String, const N: usize>;");
  ASSERT_TRUE(parsed.item);
  GenericsSearch s = GenericsSearch::of(parsed.item->generics);
  struct Case {
    const char* ty;
    bool found;
  };
  const Case cases[] = {
      {"[u8; N]", true},
      {"&'a str", true},
      {"Vec<T>", true},
      {"String", true},
      {"std::string::String", false},
      {"::String", false},
      {"T::Assoc", false},
      {"&'static str", false},
      {"u8", false},
      {"Foo<N>", true},
      {"Foo<{ N }>", true},
      {"[u8; N + 1]", true},
      {"[u8; { 2 * N }]", true},
      {"[u8; M::N]", false},
      {"[u8; N::M]", false},
      {"[u8; x.N]", false},
      {"[u8; N!()]", false},
      {"[u8; T]", false},
      {"(u8, [T; 2])", true},
      {"Box<dyn Fn(u8) -> T>", true},
      {"fn(&'a u8)", true},
      {"impl Iterator<Item = T>", true},
      {"<u8 as Tr<'a>>::X", true},
      {"<T>::X", true},
      {"dyn Tr + 'a", true},
  };
  for (const auto& c : cases) {
    auto ty = parse_type(c.ty);
    ASSERT_TRUE(ty.ty) << c.ty;
    EXPECT_EQ(s.any_in(*ty.ty), c.found) << c.ty;
  }
}

}  // namespace
}  // namespace tv::utils
