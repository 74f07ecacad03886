// The C entry point the Rust side calls, and what its answers mean. The byte
// formats of the input and of a finished expansion are described in `wire.h`.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The status `tivora_expand` returns, which says what `*out` holds.
enum TivoraStatus : int {
  // A finished expansion: output records (`wire.h`).
  TIVORA_EXPANDED = 0,
  // An abandoned expansion: the UTF-8 message the derive fails with.
  TIVORA_ABANDONED = 1,
  // Memory ran out before the answer was complete: `*out` is null and
  // `*out_len` 0.
  TIVORA_OUT_OF_MEMORY = 2,
};

// Expands the derive named `derive` (a trait name such as "AsRef") over the input
// records. Unless the status is TIVORA_OUT_OF_MEMORY, `*out` holds `*out_len`
// bytes on return, to be released with `tivora_free`. Never throws, even when
// memory runs out (compilers such as cl with /EHsc assume that of C functions).
TivoraStatus tivora_expand(const uint8_t* derive, size_t derive_len, const uint8_t* input,
                           size_t input_len, uint8_t** out, size_t* out_len) noexcept;
void tivora_free(uint8_t* bytes) noexcept;
}
