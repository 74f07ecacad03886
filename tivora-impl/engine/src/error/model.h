// The `Error` derive's model: for the struct, or for each enabled variant of the
// enum, which field is the error's source and which holds its backtrace, chosen
// by `#[error(source)]` / `#[error(backtrace)]`, else by field names and types.
//
// `read` builds it from the derive state (the helper attributes already parsed),
// `check` reports what breaks the derive's rules, and `emit` writes the impl
// from a checked model.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "utils/item.h"
#include "utils/state.h"

namespace tv::error {

// No field: a position among the enabled fields that none has.
inline constexpr size_t kNone = SIZE_MAX;

// The field that plays one role (a position among the enabled fields), and a
// second one that claims the role too, which `check` reports; either may be
// `kNone`. `read` goes on with the first, so that a model that breaks a rule is
// still whole.
struct Choice {
  size_t field = kNone;
  size_t rival = kNone;
  bool marked = false;  // the claims are attributes, not the default rule

  void add(size_t i) {
    if (field == kNone) {
      field = i;
    } else if (rival == kNone) {
      rival = i;
    }
  }
};

// A struct, or one enabled variant of an enum.
struct Fields {
  utils::MultiFieldData data;  // the enabled fields
  size_t field_count = 0;      // all fields, ignored ones too
  bool is_variant = false;
  Choice source;
  Choice backtrace;  // may be the source field itself
  // The source's error type: the field's type, or `E` of a field `Option<E>`,
  // which makes the source optional.
  const ast::Type* source_type = nullptr;
  bool optional_source = false;
  // The type the where clause bounds for the source: `source_type`, one outer
  // reference removed, when it mentions a type parameter; else null.
  const ast::Type* bound = nullptr;
  // `#[error(forward)]` on the struct or variant: its one field is the source,
  // whose own `source()` (and, when the field is also the backtrace, whose
  // `provide()`) the error passes on. Null without it.
  const ast::Attribute* forward = nullptr;
  // When the forwarded field is kept from being the source: the attribute that
  // does so and the word that says it ("ignore", "not(source)").
  const ast::Attribute* forward_refused_at = nullptr;
  std::string_view forward_refusal;
};

// Plain values: the model's list of them copies no heap memory.
static_assert(std::is_trivially_copyable_v<Fields>);

struct Model {
  const utils::Item& item;
  bool is_enum = false;
  bool packed = false;  // a packed struct, whose fields cannot be referenced
  // The struct, or the enabled variants in declaration order.
  ast::List<Fields> bodies;  // in the per-call arena
  // Types the where clause bounds: distinct, in the order first met; those of
  // forwarded fields apart, as they need only the error trait.
  // Both in the per-call arena.
  ast::List<const ast::Type*> bounds;
  ast::List<const ast::Type*> forward_bounds;

  explicit Model(const utils::Item& of) : item(of) {}
};

// Fails only where a helper attribute does not parse (and abandons for a union).
Result<Model> read(const utils::Item& item);
// Every rule of the derive, in the order its messages are reported.
Status check(const Model& model);
// The impl of a checked model.
TokenStream emit(const Model& model);

}  // namespace tv::error
