// libFuzzer target: the formatting derives.
#include "derive_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each name must be one `find_derive` knows, or `run_derives` aborts on it.
  return tv::fuzz::run_derives(
      {"Display", "Binary", "Octal", "LowerHex", "UpperHex", "LowerExp", "UpperExp", "Pointer"},
      data, size);
}
