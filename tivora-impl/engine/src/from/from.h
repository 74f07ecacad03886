// The `From` derive: conversions that build a struct, or one variant of an enum,
// from its fields' values, steered by the helper attribute `from`.
#pragma once

#include <string_view>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "utils/attr.h"
#include "utils/item.h"

namespace tv::from {

Result<TokenStream> expand(const utils::Item& item);

// Reads `from` arguments like the plain parser, except that a type list beginning
// with the older form `types(...)` is rejected with the same conversions spelled
// in the current syntax. The fields of the struct or variant being read are
// needed for that suggestion only.
class ConsiderLegacySyntax : public attr::Parser {
 public:
  explicit ConsiderLegacySyntax(const ast::Fields& fields) : fields_(fields) {}
  Result<attr::Types> parse_types(ParseStream& s) const override;

 private:
  const ast::Fields& fields_;
};

}  // namespace tv::from
