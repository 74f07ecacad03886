// Which field of a struct or variant is the error's source and which holds its
// backtrace: chosen by `#[error(source)]` / `#[error(backtrace)]`, else by field
// names and types, with ambiguities reported.
#pragma once

#include <optional>
#include <vector>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "utils/generics.h"
#include "utils/state.h"

namespace tv::error {

// The words `#[error(...)]` allows: `ignore` on an enum, also `forward` on a
// struct and on variants, `ignore`, `source` and `backtrace` on fields.
const utils::AttrParams& allowed_attr_params();

struct ParsedFields {
  utils::MultiFieldData data;
  std::optional<size_t> source;     // position among the enabled fields
  std::optional<size_t> backtrace;  // the same; may be the source field itself
  // The source's error type: the field's type, or `E` of a field `Option<E>`,
  // which makes the source optional.
  const ast::Type* source_type = nullptr;
  bool optional_source = false;
  // `#[error(forward)]` on the struct or variant: its one field is the source,
  // whose own `source()` (and, when the field is also the backtrace, whose
  // `provide()`) the error passes on.
  bool forward = false;
  // Types the error bounds apply to: distinct, in the order first met; those of
  // a forwarded field apart, as they need only the error trait.
  std::vector<const ast::Type*> bounds;
  std::vector<const ast::Type*> forward_bounds;

  explicit ParsedFields(utils::MultiFieldData fields) : data(std::move(fields)) {}
};

// `state` is the state of a struct or of one variant; `type_params` names the
// item's type parameters.
Result<ParsedFields> parse_fields(const utils::NameSet& type_params, const utils::State& state);

// Whether `ty` is a path whose last segment is `segment` without arguments.
bool is_type_path_ends_with_segment(const ast::Type& ty, std::string_view segment);

// `E` when `ty` is written `Option<E>` (any path whose last segment is `Option`
// with one type argument, not a qualified path), also inside invisible groups;
// null otherwise.
const ast::Type* option_inner_type(const ast::Type& ty);

// Adds `ty` (one outer reference removed) to `bounds` when it mentions one of
// `type_params` and is not there yet.
void add_bound_if_type_parameter_used_in_type(std::vector<const ast::Type*>& bounds,
                                              const utils::NameSet& type_params,
                                              const ast::Type& ty);

}  // namespace tv::error
