// Binary search over an index range, without <algorithm> in every unit.
#pragma once

#include <cstddef>

namespace tv {

// The first index in [0, n) at which `below(i)` is false, or n. `below` holds
// for a prefix of the indices and for none after it.
template <class Below>
size_t partition_point(size_t n, Below below) {
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (below(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace tv
