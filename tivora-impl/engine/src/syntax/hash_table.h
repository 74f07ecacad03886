// The one open-addressing hash table of the engine, for sets whose entries their
// owner keeps in a list of its own (the names of `utils::NameSet`, the bound types
// of the `Error` derive), and the hash it is used with.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv {

// FNV-1a: the keys are short (identifiers, token texts). `h` carries on a hash.
inline constexpr uint64_t kHashStart = 14695981039346656037ull;
inline uint64_t hash_mix(uint64_t h, uint64_t byte) {
  return (h ^ byte) * 1099511628211ull;
}
inline uint64_t hash_text(std::string_view text, uint64_t h = kHashStart) {
  for (unsigned char c : text) h = hash_mix(h, c);
  return h;
}

// The slots of the table, in the per-call arena: each free, or the position of
// an entry in the owner's list with (part of) its hash, so that growing needs no
// rehash and a probe compares entries only on equal hashes. Linear probing over
// a power-of-two count of slots, at most half full, so that probes stay short
// and always end at a free slot. A copy shares the slots.
class HashSlots {
 public:
  struct Slot {
    uint32_t entry = 0;  // 1 + the entry's position; 0 when free
    uint32_t hash = 0;
  };
  // Whether entry `position` of the owner is the key looked for.
  using Same = bool (*)(const void* owner, uint32_t position);

  // The slot of the entry with `hash` that `same` accepts, or the free slot
  // where it goes. Precondition: `make_room` was called since the last fill.
  Slot& find(uint64_t hash, Same same, const void* owner) const;
  // Room for one more than `entries`, growing when the table would be half full.
  void make_room(uint32_t entries);
  // Finds the entry with `hash` that `same` accepts; when there is none, the
  // owner's next entry (position `entries`) takes the free slot and the answer
  // is true: the owner then appends that entry to its list.
  bool add(uint64_t hash, Same same, const void* owner, uint32_t entries);
  bool empty() const { return capacity_ == 0; }

 private:
  Slot* slots_ = nullptr;
  uint32_t capacity_ = 0;  // a power of two, or 0
};

}  // namespace tv
