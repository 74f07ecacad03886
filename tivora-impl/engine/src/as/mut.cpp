#include "as/mod.h"

namespace tv::as::mut {

Result<TokenStream> expand(const ast::DeriveInput& input, std::string_view trait_name) {
  return as::expand(input, AsTrait{trait_name, "as_mut", true});
}

}  // namespace tv::as::mut
