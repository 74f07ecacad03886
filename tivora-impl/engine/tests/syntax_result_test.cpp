// Results, the arena's lists and the invariant check.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support.h"
#include "syntax/ast.h"
#include "syntax/error.h"

namespace tv {
namespace {

Result<std::vector<std::string>> words(bool ok) {
  if (!ok) return Error("no words", Span::of(3));
  return std::vector<std::string>{"a", "b"};
}

Status check(bool ok) {
  if (!ok) return Error("bad", Span{1, 2});
  return {};
}

TEST(Result, MovesKeepTheValueOrTheError) {
  Result<std::vector<std::string>> good = words(true);
  Result<std::vector<std::string>> moved = std::move(good);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->size(), 2u);
  moved = words(false);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message, "no words");
  EXPECT_EQ(moved.error().span, Span::of(3));
  moved = words(true);
  EXPECT_EQ(moved.take(), (std::vector<std::string>{"a", "b"}));

  Status s = check(false);
  Status t = std::move(s);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message, "bad");
  t = check(true);
  EXPECT_TRUE(t);
}

TEST(ResultDeathTest, ReadingTheWrongSideStopsAtTheInvariant) {
  TV_EXPECT_INVARIANT((void)*words(false), "internal error: `ok_` does not hold");
  TV_EXPECT_INVARIANT((void)words(true).error(), "internal error: `!ok_");
  TV_EXPECT_INVARIANT((void)check(true).error(), "internal error: `e_` does not hold");
}

TEST(List, GrowsInTheArenaAndKeepsItsElements) {
  ArenaScope scope;
  ast::List<int> list;
  EXPECT_TRUE(list.empty());
  for (int i = 0; i < 1000; ++i) list.push_back(i * 3);
  ASSERT_EQ(list.size(), 1000u);
  EXPECT_EQ(list.front(), 0);
  EXPECT_EQ(list.back(), 2997);
  int expected = 0;
  for (int v : list) {
    EXPECT_EQ(v, expected);
    expected += 3;
  }
  ast::List<int> copy = list;  // shares the elements
  EXPECT_EQ(&copy[500], &list[500]);
}

TEST(Arena, AlignsAndHandsAScopesMemoryToTheNextScope) {
  arena_alloc(1, 1);  // the thread's arena has a block outside any scope
  void* first;
  {
    ArenaScope scope;
    first = arena_alloc(16, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
    char* odd = static_cast<char*>(arena_alloc(3, 1));
    void* aligned = arena_alloc(32, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 16, 0u);
    EXPECT_GE(static_cast<char*>(aligned), odd + 3);
    arena_alloc(200000, 8);  // larger than a block
  }
  ArenaScope scope;
  EXPECT_EQ(arena_alloc(16, 8), first);
}

// A stream destroyed after its scope has ended must not give back memory that a
// later scope has handed out again at the same place: neither in the next scope
// nor after as many scopes as a long-lived process runs (about 2^31 calls bring
// a 32-bit generation back to the stale stream's).
TEST(Arena, AStreamThatOutlivesItsScopeGivesBackNothingInUse) {
  constexpr uint64_t k32 = UINT32_MAX;  // the generations a 32-bit counter cycles through
  for (uint64_t steps : {uint64_t(0), k32 - 2, 2 * k32 - 2, uint64_t(1) << 40}) {
    SCOPED_TRACE(steps);
    std::optional<TokenStream> stale;
    {
      ArenaScope scope;
      stale.emplace();
      stale->ident("stale");
    }
    arena_advance_generation(steps);
    ArenaScope scope;
    TokenStream live;
    live.ident("live");  // where `stale` was: same scope start, same size
    stale.reset();
    TokenStream next;
    next.ident("next");
    EXPECT_EQ(live[0].text, "live");
    EXPECT_NE(&live[0], &next[0]);
  }
}

// Appending a stream's own tokens, or pushing one of them, while it grows.
TEST(Tokens, AStreamCopiesItsOwnTokensWhileItGrows) {
  ArenaScope scope;
  TokenStream ts;
  ts.ident("a");
  ts.ident("b");
  for (int i = 0; i < 6; ++i) ts.append(ts.view());
  ASSERT_EQ(ts.size(), 128u);
  for (size_t i = 0; i < 128; ++i) ts.push(ts[i]);
  ASSERT_EQ(ts.size(), 256u);
  for (size_t i = 0; i < ts.size(); ++i) EXPECT_EQ(ts[i].text, i % 2 ? "b" : "a") << i;
}

}  // namespace
}  // namespace tv
