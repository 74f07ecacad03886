// The one entry point the Rust side calls. Nothing may unwind through it: any
// exception becomes an abandoned expansion whose message says what went wrong.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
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

// An abandoned expansion whose message is `head` then `tail`, copied straight
// into the answer: the catch handlers call this, so it allocates nothing that
// can throw.
TivoraStatus abandon(std::string_view head, std::string_view tail, uint8_t** out,
                     size_t* out_len) noexcept {
  if (!allocate(head.size() + tail.size(), out, out_len)) return TIVORA_OUT_OF_MEMORY;
  if (!head.empty()) std::memcpy(*out, head.data(), head.size());
  if (!tail.empty()) std::memcpy(*out + head.size(), tail.data(), tail.size());
  return TIVORA_ABANDONED;
}

}  // namespace

extern "C" TivoraStatus tivora_expand(const uint8_t* derive, size_t derive_len,
                                      const uint8_t* input, size_t input_len, uint8_t** out,
                                      size_t* out_len) noexcept {
  try {
    std::string_view name(reinterpret_cast<const char*>(derive), derive_len);
    const tv::DeriveEntry* entry = tv::find_derive(name);
    if (!entry)
      return abandon("tivora: unknown derive `" + std::string(name) + "`", {}, out, out_len);
    tv::ArenaScope arena;
    tv::TokenStream tokens = tv::decode_input(input, input_len);
    tv::Outcome outcome = tv::run_derive(*entry, tokens);
    if (outcome.abandoned) return abandon(*outcome.abandoned, {}, out, out_len);
    std::vector<uint8_t> bytes = tv::encode_output(outcome.tokens, tokens);
    return answer(TIVORA_EXPANDED, bytes.data(), bytes.size(), out, out_len);
  } catch (const tv::Abandon& a) {
    return abandon(a.message, {}, out, out_len);
  } catch (const std::exception& e) {
    return abandon("tivora: internal error: ", e.what(), out, out_len);
  } catch (...) {
    return abandon("tivora: internal error", {}, out, out_len);
  }
}

extern "C" void tivora_free(uint8_t* bytes) noexcept {
  std::free(bytes);
}
