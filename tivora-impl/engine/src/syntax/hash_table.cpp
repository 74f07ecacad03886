/*
 * Probes and grows the slot array. A lookup ends at a matching or a free slot, and growth moves
 * the used slots into an array twice as large by their stored hashes.
 */
#include "syntax/hash_table.h"

#include <new>

#include "syntax/token.h"

namespace tv {

HashSlots::Slot& HashSlots::find(uint64_t hash, Same same, const void* owner) const {
  const uint32_t mask = capacity_ - 1;
  const uint32_t h = static_cast<uint32_t>(hash);
  for (uint32_t i = h & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.entry == 0 || (slot.hash == h && same(owner, slot.entry - 1))) return slot;
  }
}

bool HashSlots::add(uint64_t hash, Same same, const void* owner, uint32_t entries) {
  make_room(entries);
  Slot& slot = find(hash, same, owner);
  if (slot.entry != 0) return false;
  slot = {entries + 1, static_cast<uint32_t>(hash)};
  return true;
}

void HashSlots::make_room(uint32_t entries) {
  // With 8 slots, `entries` 3 gives 2 * 4 = 8 and fits, while 4 gives 10 and doubles to 16.
  if (2 * (uint64_t{entries} + 1) <= capacity_) return;
  const uint32_t capacity = capacity_ ? 2 * capacity_ : 8;
  Slot* slots = static_cast<Slot*>(arena_alloc(sizeof(Slot) * capacity, alignof(Slot)));
  for (uint32_t i = 0; i < capacity; ++i) new (&slots[i]) Slot();
  const uint32_t mask = capacity - 1;
  for (uint32_t i = 0; i < capacity_; ++i) {
    if (slots_[i].entry == 0) continue;
    // Entries already differ from each other, so the first free slot will do.
    uint32_t j = slots_[i].hash & mask;
    while (slots[j].entry != 0) j = (j + 1) & mask;
    slots[j] = slots_[i];
  }
  slots_ = slots;
  capacity_ = capacity;
}

}  // namespace tv
