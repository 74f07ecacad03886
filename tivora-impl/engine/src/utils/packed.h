// Packed structs. `#[repr(packed)]` lets a field stand at any address, so rustc
// refuses to make a reference to it (a reference must be aligned). The derives
// that would reference a field copy it out instead (the formatting derives) or
// report the field (those that must hand out a reference to it).
//
// Alignment is not known during expansion: a field of alignment 1 (`u8`,
// `[u8; N]`) could be referenced even in a packed struct, but every field is
// treated alike.
#pragma once

#include <string_view>

#include "syntax/ast.h"
#include "syntax/error.h"

namespace tv::utils {

// Whether one of the item's `#[repr(...)]` lists holds `packed` or `packed(N)`
// (`#[repr(C, packed)]`, `#[repr(packed(2))]`); `align(N)` is no packing.
bool is_packed(const ast::DeriveInput& input);

// The error at a field of a packed struct that a derive would hand out by
// reference; `use` says what takes the reference ("`AsRef` returns a reference
// to it").
Error packed_field_error(const ast::Field& field, std::string_view use);

}  // namespace tv::utils
