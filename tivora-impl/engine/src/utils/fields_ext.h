// Listed source types checked against the fields they must fill: with several
// fields a listed type must be a tuple with one element per field.
#pragma once

#include <span>

#include "syntax/ast.h"
#include "syntax/error.h"

namespace tv::utils {

// The elements of `ty` if it is a tuple (seen through invisible groups),
// otherwise `ty` itself, viewed where the caller keeps it.
std::span<const ast::TypePtr> tuple_elements(const ast::TypePtr& ty);

// With two or more fields, `ty` listed as their source must be a tuple of as
// many elements; the error spans `ty` and spells out a corrected tuple.
Status check_source_type(const ast::Fields& fields, const ast::Type& ty);

// Both of the above: `ty` checked as the source of `fields`, then the types
// standing for the fields (its elements when it is a tuple, else `ty` itself).
// The list is in the per-call arena.
Result<ast::List<ast::TypePtr>> validate_type(const ast::Fields& fields, const ast::Type& ty);

}  // namespace tv::utils
