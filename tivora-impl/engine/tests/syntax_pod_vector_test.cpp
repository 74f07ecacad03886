// The engine's scratch arrays of trivially copyable values, held against
// std::vector as the model of what they must do.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "syntax/token.h"

namespace tv {
namespace {

struct Pair {
  uint32_t a;
  uint64_t b;
};

template <class T>
std::vector<T> as_vector(const PodVector<T>& v) {
  return std::vector<T>(v.begin(), v.end());
}

// Pushes, pops and resizes in the given order, on a PodVector and on a
// std::vector side by side: the same elements at each step.
TEST(PodVector, FollowsAStdVectorThroughGrowthAndShrinking) {
  struct Step {
    char op;  // 'p': push `n` values, 'o': pop `n`, 'r': resize to `n`, 'c': clear
    size_t n;
  };
  const std::vector<Step> cases[] = {
      {{'p', 1}},
      {{'p', 4}, {'p', 1}},  // the first growth
      {{'p', 1000}},
      {{'p', 9}, {'o', 5}, {'p', 20}},
      {{'r', 7}, {'p', 3}, {'r', 2}, {'r', 40}},  // regrown elements are zero again
      {{'p', 12}, {'c', 0}, {'r', 12}},           // so are those after a clear
  };
  for (const auto& steps : cases) {
    PodVector<uint32_t> v;
    std::vector<uint32_t> model;
    uint32_t next = 1;
    for (const Step& s : steps) {
      switch (s.op) {
        case 'p':
          for (size_t i = 0; i < s.n; ++i, ++next) {
            v.push_back(next * 7919u);
            model.push_back(next * 7919u);
          }
          break;
        case 'o':
          for (size_t i = 0; i < s.n; ++i) {
            v.pop_back();
            model.pop_back();
          }
          break;
        case 'r':
          v.resize(s.n);
          model.resize(s.n);
          break;
        case 'c':
          v.clear();
          model.clear();
          break;
      }
      ASSERT_EQ(as_vector(v), model) << "after step " << s.op << s.n;
      ASSERT_EQ(v.empty(), model.empty());
      if (!model.empty()) {
        ASSERT_EQ(v.back(), model.back());
      }
      ASSERT_GE(v.capacity(), v.size());
    }
  }
}

// An element of the vector itself, pushed when the vector is full, must be
// read before the old room is given back.
TEST(PodVector, PushOfItsOwnElementWhileFull) {
  PodVector<Pair> v;
  v.push_back({1, 10});
  while (v.size() < v.capacity()) v.push_back({2, 20});
  size_t full = v.size();
  v.push_back(v[0]);
  ASSERT_EQ(v.size(), full + 1);
  EXPECT_EQ(v.back().a, 1u);
  EXPECT_EQ(v.back().b, 10u);
}

TEST(PodVector, CopiesAreDeepAndMovesTakeTheElements) {
  PodVector<Pair> v;
  for (uint32_t i = 0; i < 6; ++i) v.push_back({i, i * 100u});

  PodVector<Pair> copy(v);
  copy[0].a = 99;
  copy.push_back({7, 700});
  EXPECT_EQ(v[0].a, 0u);
  EXPECT_EQ(v.size(), 6u);

  PodVector<Pair> assigned;
  assigned.push_back({5, 5});
  assigned = v;
  ASSERT_EQ(assigned.size(), 6u);
  EXPECT_EQ(assigned[5].b, 500u);
  PodVector<Pair>& same = assigned;
  assigned = same;
  ASSERT_EQ(assigned.size(), 6u);
  EXPECT_EQ(assigned[3].b, 300u);

  PodVector<Pair> moved(std::move(copy));
  ASSERT_EQ(moved.size(), 7u);
  EXPECT_EQ(moved[0].a, 99u);
  EXPECT_TRUE(copy.empty());
  copy.push_back({1, 1});  // a moved-from vector is usable again
  EXPECT_EQ(copy.size(), 1u);

  moved = std::move(v);
  ASSERT_EQ(moved.size(), 6u);
  EXPECT_EQ(moved[5].a, 5u);
  EXPECT_TRUE(v.empty());
}

TEST(PodVector, ReserveKeepsTheElements) {
  PodVector<uint8_t> v;
  v.push_back(3);
  v.push_back(4);
  v.reserve(1000);
  EXPECT_GE(v.capacity(), 1000u);
  EXPECT_EQ(as_vector(v), (std::vector<uint8_t>{3, 4}));
  v.reserve(1);  // never shrinks
  EXPECT_GE(v.capacity(), 1000u);
}

}  // namespace
}  // namespace tv
