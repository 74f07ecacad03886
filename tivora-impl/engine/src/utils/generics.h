// Edited copies of an item's generics, and searches for its generic parameters
// inside a type. Copies are parsed anew from built tokens, so they point into the
// per-call arena; nothing here touches the input item.
#pragma once

#include <string_view>
#include <unordered_set>

#include "syntax/ast.h"

namespace tv::utils {

using NameSet = std::unordered_set<std::string_view>;

// Generics built as tokens (from a well-formed item and well-formed pieces),
// interned and parsed into a tree; a failure is a bug in the engine.
ast::Generics reparse_generics(TokenStream tokens);

// Every type parameter gets `bound` appended to its bounds (`T: A + B`, `U: B`).
ast::Generics add_extra_ty_param_bound(const ast::Generics& generics, Tokens bound);

// The where clause becomes `clause` (a whole `where ...`) followed by the item's
// own predicates.
ast::Generics add_extra_where_clauses(const ast::Generics& generics, Tokens clause);

// Whether `ty` mentions one of `names` as a type parameter: `T`, `T::Assoc`,
// `Vec<T>`, `&Option<T>`, `<T as Tr>::X`; not `(T, u8)`, `[T; 3]`, `Iterator<Item = T>`.
bool is_type_parameter_used_in_type(const NameSet& names, const ast::Type& ty);
// `ty` (with one outer reference removed) when it mentions one of `names`.
const ast::Type* get_if_type_parameter_used_in_type(const NameSet& names, const ast::Type& ty);

// The names of an item's type, lifetime and const parameters.
struct GenericsSearch {
  NameSet types;
  NameSet lifetimes;  // without the apostrophe
  NameSet consts;

  static GenericsSearch of(const ast::Generics& generics);
  // Whether any one-identifier path, lifetime or const-parameter expression
  // anywhere inside `ty` names one of the parameters.
  bool any_in(const ast::Type& ty) const;
};

}  // namespace tv::utils
