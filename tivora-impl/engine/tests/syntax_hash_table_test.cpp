/*
 * Checks that HashSlots finds keys again through growth and hash collisions. The keys live in a
 * vector beside the slots; a slot holds a 1-based entry number and 32 bits of hash, and same_key
 * goes back to the vector to compare texts.
 */
#include "syntax/hash_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/token.h"

namespace tv {
namespace {

struct Probe {
  const std::vector<std::string>& keys;
  std::string_view key;
};

bool same_key(const void* probe, uint32_t position) {
  const auto& p = *static_cast<const Probe*>(probe);
  return p.keys[position] == p.key;
}

// A set of strings over the slots, with a hash the test picks.
struct Set {
  std::vector<std::string> keys;
  HashSlots slots;
  uint64_t (*hash)(std::string_view);

  // Whether `key` was new.
  bool insert(std::string_view key) {
    // Room is made before the lookup because find returns a reference to the slot that is filled
    // below.
    slots.make_room(static_cast<uint32_t>(keys.size()));
    Probe probe{keys, key};
    HashSlots::Slot& slot = slots.find(hash(key), same_key, &probe);
    if (slot.entry != 0) return false;
    keys.emplace_back(key);
    // The key is already appended, so the size is its entry number: the first key gets 1, and 0
    // keeps meaning a free slot.
    slot = {static_cast<uint32_t>(keys.size()), static_cast<uint32_t>(hash(key))};
    return true;
  }
  // The key's position, or -1.
  int position(std::string_view key) const {
    if (slots.empty()) return -1;
    Probe probe{keys, key};
    // An absent key yields entry 0 and so -1; the third key has entry 3 and position 2.
    return static_cast<int>(slots.find(hash(key), same_key, &probe).entry) - 1;
  }
};

TEST(HashSlots, FindsEachEntryThroughGrowthAndCollisions) {
  const struct {
    const char* name;
    uint64_t (*hash)(std::string_view);
  } hashes[] = {
      {"text", [](std::string_view k) { return hash_text(k); }},
      {"all equal", [](std::string_view) { return uint64_t{7}; }},
      // Equal in the bits a slot keeps, different above them.
      {"high bits only", [](std::string_view k) { return hash_text(k) << 32; }},
  };
  for (const auto& h : hashes) {
    SCOPED_TRACE(h.name);
    ArenaScope scope;
    Set set{{}, {}, h.hash};
    std::vector<std::string> keys;
    for (int i = 0; i < 100; ++i) keys.push_back("k" + std::to_string(i));
    for (const auto& k : keys) EXPECT_TRUE(set.insert(k)) << k;
    for (const auto& k : keys) EXPECT_FALSE(set.insert(k)) << k;
    EXPECT_EQ(set.keys.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(set.position(keys[i]), int(i)) << keys[i];
    // Under the constant hash these share the hash of every entry, so only same_key can rule them
    // out.
    for (const char* absent : {"k100", "", "K1"}) EXPECT_EQ(set.position(absent), -1) << absent;
  }
}

}  // namespace
}  // namespace tv
