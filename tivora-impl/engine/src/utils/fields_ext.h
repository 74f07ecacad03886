// Listed source types checked against the fields they must fill: with several
// fields a listed type must be a tuple with one element per field.
#pragma once

#include <vector>

#include "syntax/ast.h"
#include "syntax/error.h"

namespace tv::utils {

// The types standing for the fields of one struct or variant when `ty` is
// listed as a source: the elements of `ty` if it is a tuple, otherwise `ty`
// itself. With two or more fields, `ty` must be a tuple of as many elements;
// the error then spans `ty` and spells out a corrected tuple.
Result<std::vector<const ast::Type*>> validate_type(const ast::Fields& fields, const ast::Type& ty);

}  // namespace tv::utils
