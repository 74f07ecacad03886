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
//   'R' u32 span          the input token of that span index, unchanged (same
//                         text, and same spacing for punctuation)
//   'T' u32 len, bytes    source text of a run of call-site trees, parsed by the
//                         compiler in one go (much cheaper than building tokens
//                         one by one, but for a run of a few tokens)
// A span is 0 for the call site or an input span index. Integers are little-endian.
// The Rust side reads this format in `tivora-impl/src/wire.rs`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "syntax/token.h"

namespace tv {

// Decodes input records into a token buffer whose text points into `bytes`.
// Malformed input (never produced by the Rust side) throws an `Abandon`.
TokenStream decode_input(const uint8_t* bytes, size_t len);

// Encodes generated tokens, batching runs of call-site tokens into text records
// and naming tokens copied unchanged from `input` (as `decode_input` made it).
// The records are written into a buffer of the answer's worst-case size, and no
// record is written unless it fits: one that does not is a broken invariant.
// `room` (for tests) makes the buffer smaller than that.
std::vector<uint8_t> encode_output(Tokens tokens, Tokens input, size_t room = SIZE_MAX);

}  // namespace tv
