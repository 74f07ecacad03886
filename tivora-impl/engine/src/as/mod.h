// The `AsRef` and `AsMut` derives: one shared expansion, told apart by the trait,
// its method and whether the reference is mutable.
//
// `read` gathers the struct's and its fields' helper attributes and selects the
// fields to implement for, `check` holds the derive's rules, and `emit` writes
// one impl per selected field and target type.
#pragma once

#include <optional>
#include <string_view>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "syntax/token.h"
#include "utils/attr.h"
#include "utils/item.h"

namespace tv::as {

// Which of the two traits is derived.
struct AsTrait {
  std::string_view method;   // "as_ref", "as_mut"
  bool mutable_ref = false;  // `&mut` rather than `&`
};

// One selected field and how it converts. Plain values, in the per-call arena.
struct SelectedField {
  const ast::Field* field;
  std::optional<attr::Conversion> conversion;  // none: the field's own type
};

struct Model {
  Model(const utils::Item& of, const AsTrait& derived) : item(of), trait(derived) {}

  const utils::Item& item;
  AsTrait trait;
  // The struct's own attribute was written; it selects the one field.
  bool item_attr = false;
  // With `item_attr`: the field carries an attribute of its own as well.
  bool field_attr_too = false;
  // Some field carries an attribute other than a skip.
  bool any_marked = false;
  // The first `skip`/`ignore` among the fields: the keyword written (empty when
  // there is none) and its attribute's span.
  std::string_view first_skip;
  Span first_skip_at;
  // The fields to implement for, in field order.
  ast::List<SelectedField> selected;
};

// The attributes, read in source order, and the selected fields; the first read
// error otherwise. Nothing is read of an enum or a union, nor, under a
// struct's attribute, of a struct without exactly one field: `check` rejects
// those first.
Result<Model> read(const utils::Item& item, const AsTrait& trait);
// The derive's rules, in the order they are reported: a struct only, its own
// attribute on exactly one field and not on the field too, no skip beside
// other field attributes, no reference into a packed struct.
Status check(const Model& model);
// The impls for every selected field, in field order.
TokenStream emit(const Model& model);

// read, check, emit.
Result<TokenStream> expand(const utils::Item& item, const AsTrait& trait);

namespace ref {
Result<TokenStream> expand(const utils::Item& item);
}  // namespace ref

namespace mut {
Result<TokenStream> expand(const utils::Item& item);
}  // namespace mut

}  // namespace tv::as
