#include "as/mod.h"

namespace tv::as::ref {

Result<TokenStream> expand(const ast::DeriveInput& input, std::string_view trait_name) {
  return as::expand(input, AsTrait{trait_name, "as_ref", false});
}

}  // namespace tv::as::ref
