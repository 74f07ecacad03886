// Text forms of a token run.
#pragma once

#include <string>

#include "syntax/token.h"

namespace tv {

// One space between token trees, none after a joint punctuation character:
// unambiguous, and what the compiler reads back to the same tokens.
std::string to_string(Tokens tokens);
// The same text written from `at`, before `end`; returns the end of what it
// wrote. A token takes at most two characters plus its text, and none is written
// unless that much room is left: less is a broken invariant of the caller's
// bound (two characters per token plus the tokens' texts is always enough).
char* write_text(Tokens tokens, char* at, const char* end);

// Human-oriented: `Vec<i32>`, `(i32, _)`, `&'a mut T`, `a::b`, `f(x)`. Used in
// messages that quote user code.
std::string pretty(Tokens tokens);

// Whole items laid out over lines with four-space indentation, for people
// reading an expansion.
std::string pretty_block(Tokens tokens);

}  // namespace tv
