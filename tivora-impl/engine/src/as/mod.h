// The `AsRef` and `AsMut` derives: one shared expansion, told apart by the trait,
// its method and whether the reference is mutable.
#pragma once

#include <string_view>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "syntax/token.h"
#include "utils/item.h"

namespace tv::as {

// Which of the two traits is derived.
struct AsTrait {
  std::string_view method;   // "as_ref", "as_mut"
  bool mutable_ref = false;  // `&mut` rather than `&`
};

// The impls for every selected field of a struct, in field order.
Result<TokenStream> expand(const utils::Item& item, const AsTrait& ctx);

namespace ref {
Result<TokenStream> expand(const utils::Item& item);
}  // namespace ref

namespace mut {
Result<TokenStream> expand(const utils::Item& item);
}  // namespace mut

}  // namespace tv::as
