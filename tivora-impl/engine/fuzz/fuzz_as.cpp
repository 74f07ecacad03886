// libFuzzer target: the AsRef and AsMut derives.
#include "derive_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tv::fuzz::run_derives({"AsRef", "AsMut"}, data, size);
}
