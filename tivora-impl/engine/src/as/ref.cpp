/*
 * Binds the shared `as::expand` to `as_ref`; `false` leaves `mut` out.
 */
#include "as/mod.h"

namespace tv::as::ref {

Result<TokenStream> expand(const utils::Item& item) {
  return as::expand(item, AsTrait{"as_ref", false});
}

}  // namespace tv::as::ref
