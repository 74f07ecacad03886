// The one entry point the Rust side calls. Nothing may unwind through it: an
// `Abandon` or any other exception becomes an abandoned expansion whose message
// says what went wrong, and memory running out the out-of-memory status. The
// handlers allocate nothing that can throw, and `noexcept` ends the process
// should anything escape them all the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <new>
#include <string_view>

#include "lib/abi.h"
#include "lib/derive.h"
#include "lib/wire.h"

namespace {

// Allocates the `len` bytes of an answer into `*out`; false when memory runs out.
bool allocate(size_t len, uint8_t** out, size_t* out_len) noexcept {
  *out = len <= size_t(PTRDIFF_MAX) ? static_cast<uint8_t*>(std::malloc(len ? len : 1)) : nullptr;
  *out_len = *out ? len : 0;
  return *out != nullptr;
}

TivoraStatus answer(TivoraStatus status, const uint8_t* bytes, size_t len, uint8_t** out,
                    size_t* out_len) noexcept {
  if (!allocate(len, out, out_len)) return TIVORA_OUT_OF_MEMORY;
  if (len) std::memcpy(*out, bytes, len);
  return status;
}

// An abandoned expansion whose message is `parts` one after the other, copied
// straight into the answer: the catch handlers call this, so it allocates
// nothing that can throw.
TivoraStatus abandon(std::initializer_list<std::string_view> parts, uint8_t** out,
                     size_t* out_len) noexcept {
  size_t len = 0;
  for (std::string_view part : parts) len += part.size();
  if (!allocate(len, out, out_len)) return TIVORA_OUT_OF_MEMORY;
  size_t at = 0;
  for (std::string_view part : parts) {
    if (!part.empty()) std::memcpy(*out + at, part.data(), part.size());
    at += part.size();
  }
  return TIVORA_ABANDONED;
}

}  // namespace

extern "C" TivoraStatus tivora_expand(const uint8_t* derive, size_t derive_len,
                                      const uint8_t* input, size_t input_len, uint8_t** out,
                                      size_t* out_len) noexcept {
  try {
    std::string_view name(reinterpret_cast<const char*>(derive), derive_len);
    const tv::DeriveEntry* entry = tv::find_derive(name);
    // The Rust side names only derives of this table.
    if (!entry) return abandon({tv::kInternalError, "unknown derive `", name, "`"}, out, out_len);
    tv::ArenaScope arena;
    tv::TokenStream tokens = tv::decode_input(input, input_len);
    tv::Outcome outcome = tv::run_derive(*entry, tokens);
    if (outcome.abandoned) return abandon({*outcome.abandoned}, out, out_len);
    std::vector<uint8_t> bytes = tv::encode_output(outcome.tokens, tokens);
    return answer(TIVORA_EXPANDED, bytes.data(), bytes.size(), out, out_len);
  } catch (const tv::Abandon& a) {
    return abandon({a.message}, out, out_len);
  } catch (const std::bad_alloc&) {
    // Memory ran out before the answer was complete: there is none.
    *out = nullptr;
    *out_len = 0;
    return TIVORA_OUT_OF_MEMORY;
  } catch (const std::exception& e) {
    return abandon({tv::kInternalError, e.what()}, out, out_len);
  } catch (...) {
    return abandon({tv::kInternalError, "an exception of unknown type"}, out, out_len);
  }
}

extern "C" void tivora_free(uint8_t* bytes) noexcept {
  std::free(bytes);
}
