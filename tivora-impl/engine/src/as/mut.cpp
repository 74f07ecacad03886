/*
 * Binds the shared `as::expand` to `as_mut`, with `&mut` in signature and body.
 */
#include "as/mod.h"

namespace tv::as::mut {

Result<TokenStream> expand(const utils::Item& item) {
  return as::expand(item, AsTrait{"as_mut", true});
}

}  // namespace tv::as::mut
