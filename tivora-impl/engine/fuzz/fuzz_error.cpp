// libFuzzer target: the Error derive.
#include "derive_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tv::fuzz::run_derives({"Error"}, data, size);
}
