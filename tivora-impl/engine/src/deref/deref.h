// `Deref`: a struct dereferences to its one enabled field, or, forwarded, to what
// that field dereferences to.
//
// `Deref` and `DerefMut` share their model, read from the item's `State`, and
// its check; each writes its own impl.
#pragma once

#include <string_view>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "utils/item.h"
#include "utils/state.h"

namespace tv::deref {

Result<TokenStream> expand(const utils::Item& item);

struct Model {
  const utils::Item& item;
  utils::SingleFieldData field;  // the one enabled field

  // `#[TRAIT(forward)]`: the field type's own dereference is forwarded.
  bool forward() const { return field.info.forward; }
};

// The item's `State`: every helper attribute read and resolved, then the one
// enabled field taken from it. The state's own rules come with it: a union
// abandons before anything is read, and an enum or a struct without exactly
// one enabled field abandons once every attribute is read.
Result<Model> read(const utils::Item& item);
// The derive's own rule: no reference into a packed struct.
Status check(const Model& model);
// The `Deref` impl.
TokenStream emit(const Model& model);

// The impl's where clause: the item's own, for the forwarded flavour led by
// `FIELD_TYPE: TRAIT`.
TokenStream where_clause(const Model& model);

}  // namespace tv::deref
