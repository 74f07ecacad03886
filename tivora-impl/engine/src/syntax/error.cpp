#include "syntax/error.h"

#include <cstdio>
#include <cstdlib>

namespace tv {

Error* box_error(Error&& error) {
  return new Error(std::move(error));
}

void drop_error(Error* error) {
  delete error;
}

void invariant_failed(const char* condition) {
#ifdef TIVORA_ABORT_ON_INVARIANT
  std::fprintf(stderr, "tivora: internal invariant failed: %s\n", condition);
  std::abort();
#else
  throw Abandon{std::string("internal error in tivora (please report it): `") + condition +
                "` does not hold"};
#endif
}

}  // namespace tv
