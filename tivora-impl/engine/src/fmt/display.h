// The expansion shared by the formatting derives (`Display`, `Binary`, `Octal`,
// `LowerHex`, `UpperHex`, `LowerExp`, `UpperExp`, `Pointer`): one impl of the
// trait whose `fmt` binds the fields and formats them as the helper attributes
// say, with where-predicates inferred from the formats.
#pragma once

#include <string_view>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "syntax/token.h"
#include "utils/item.h"

namespace tv::fmt::display {

Result<TokenStream> expand(const utils::Item& item);

}  // namespace tv::fmt::display
