// `Error`: `source()` returns the source field, `provide()` offers the backtrace
// and forwards the request to the source; either is left out when it has nothing
// to do. The derive reads its model, checks it, then emits it (`error/model.h`).
#pragma once

#include "syntax/ast.h"
#include "syntax/error.h"
#include "utils/item.h"

namespace tv::error {

Result<TokenStream> expand(const utils::Item& item);

}  // namespace tv::error
