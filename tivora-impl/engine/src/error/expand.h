// `Error`: `source()` returns the source field, `provide()` offers the backtrace
// and forwards the request to the source; either is left out when it has nothing
// to do.
#pragma once

#include <string_view>

#include "syntax/ast.h"
#include "syntax/error.h"

namespace tv::error {

Result<TokenStream> expand(const ast::DeriveInput& input, std::string_view trait_name);

}  // namespace tv::error
