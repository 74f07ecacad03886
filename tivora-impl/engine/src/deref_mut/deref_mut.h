// `DerefMut`: the mutable twin of `Deref`, read and checked through `Deref`'s
// model; it relies on the item's `Deref` impl for `Target`.
#pragma once

#include <string_view>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "utils/item.h"

namespace tv::deref_mut {

Result<TokenStream> expand(const utils::Item& item);

}  // namespace tv::deref_mut
