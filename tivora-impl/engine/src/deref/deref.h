// `Deref`: a struct dereferences to its one enabled field, or, forwarded, to what
// that field dereferences to.
#pragma once

#include <string_view>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "utils/item.h"
#include "utils/state.h"

namespace tv::deref {

Result<TokenStream> expand(const utils::Item& item);

// What `Deref` and `DerefMut` both start from: the one enabled field (abandons
// unless there is exactly one) and the impl's generics, which for the forwarded
// flavour also require `FIELD_TYPE: TRAIT`.
struct Target {
  utils::SingleFieldData field;
  ast::SplitGenerics generics;
  bool forward = false;
};
Result<Target> target(const utils::Item& item);

}  // namespace tv::deref
