// `tivora-expand --migrate`: rewrites the thiserror derives of Rust source files
// into tivora's derives and attributes.
//
// The source is read with the engine's lexer and parser; the rewrite replaces
// byte ranges of the source (attributes, derive lists, `use` lines), so every
// other byte stays as it was. An item that cannot be translated whole is left
// as it was and reported, so that it still builds with thiserror.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/token.h"

namespace tv::migrate {

// Something left as it was: the 1-based line it is on, and why.
struct Left {
  uint32_t line;
  std::string why;
};

struct Outcome {
  std::string text;        // the rewritten source; the input itself when nothing changed
  std::vector<Left> left;  // in source order
};

Outcome migrate(std::string_view source);

// `--migrate [--stdout] FILE|DIR...` with the arguments after the program name:
// rewrites each file (each `.rs` file under a directory) in place, or prints
// the results to standard output; what is left is reported on standard error
// as `file:line: why`. Returns 0 when everything was translated, 1 when
// something was left or a file could not be read or written, 2 on bad usage.
int main(const std::vector<std::string_view>& args);

// What the expander shares with the migration: reading a file whole (false with
// `reason` set when it cannot), and where the item whose name is at `name` ends
// (after its brace body or its `;`).
bool read_file(const std::string& file, std::string& text, std::string& reason);
const Token* item_end(const Token* name, const Token* end);

}  // namespace tv::migrate
