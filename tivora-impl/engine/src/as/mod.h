// The `AsRef` and `AsMut` derives: one shared expansion, told apart by the trait,
// its method and whether the reference is mutable.
#pragma once

#include <string_view>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "syntax/token.h"

namespace tv::as {

// Which of the two traits is derived.
struct AsTrait {
  std::string_view trait_name;  // "AsRef", "AsMut"
  std::string_view method;      // "as_ref", "as_mut"; also the helper attribute's name
  bool mutable_ref = false;     // `&mut` rather than `&`
};

// The impls for every selected field of a struct, in field order.
Result<TokenStream> expand(const ast::DeriveInput& input, const AsTrait& ctx);

namespace ref {
Result<TokenStream> expand(const ast::DeriveInput& input, std::string_view trait_name);
}  // namespace ref

namespace mut {
Result<TokenStream> expand(const ast::DeriveInput& input, std::string_view trait_name);
}  // namespace mut

}  // namespace tv::as
