// The byte format between the Rust side and the engine.
//
// Input (Rust -> engine), the item's token trees walked pre-order, one record each:
//   'I' u32 len, bytes    identifier as the compiler prints it (raw: "r#name")
//   'P' u8 char, u8 joint punctuation; joint is 1 when joined to the next one
//   'L' u32 len, bytes    literal as the compiler prints it
//   'O' u8 delim          group open: '(', '{', '[', or 0 for an invisible group
//   'C'                   group close
// Every record but 'C' takes the next span index, starting at 1; the Rust side keeps
// the spans in a table under those indices (a group's span is the whole group).
//
// Output (engine -> Rust), the generated token trees:
//   'I' u32 span, u32 len, bytes
//   'P' u32 span, u8 char, u8 joint
//   'L' u32 span, u32 len, bytes
//   'O' u32 span, u8 delim
//   'C'
//   'T' u32 len, bytes    source text of call-site tokens, parsed by the compiler
//                         in one go (much cheaper than building tokens one by one)
// A span is 0 for the call site or an input span index. Integers are little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "syntax/token.h"

namespace tv {

// Decodes input records into a token buffer whose text points into `bytes`.
// Malformed input (never produced by the Rust side) throws an `Abandon`.
TokenStream decode_input(const uint8_t* bytes, size_t len);

// Encodes generated tokens, batching runs of call-site tokens into text records.
std::vector<uint8_t> encode_output(Tokens tokens);

}  // namespace tv

extern "C" {
// Expands the derive named `derive` (a trait name such as "AsRef") over the input
// records. On return `*out` holds `*out_len` bytes to be released with
// `tivora_free`: output records when the result is 0, or the UTF-8 message of an
// abandoned expansion when it is 1. Never throws.
int tivora_expand(const uint8_t* derive, size_t derive_len, const uint8_t* input, size_t input_len,
                  uint8_t** out, size_t* out_len);
void tivora_free(uint8_t* bytes);
}
