// `DerefMut`: the mutable twin of `Deref`; it relies on the item's `Deref` impl
// for `Target`.
#pragma once

#include <string_view>

#include "syntax/ast.h"
#include "syntax/error.h"

namespace tv::deref_mut {

Result<TokenStream> expand(const ast::DeriveInput& input, std::string_view trait_name);

}  // namespace tv::deref_mut
