// Edited copies of an item's generics, and searches for its generic parameters
// inside a type. Copies are parsed anew from built tokens, so they point into the
// per-call arena; nothing here touches the input item.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "syntax/ast.h"
#include "syntax/hash_table.h"

namespace tv::utils {

// A set of names (views of text that outlives the set), in the per-call arena: a
// hash table (`HashSlots`), so a lookup is O(1) however many parameters an item
// has. A copy shares the table: fill one set, then copy it for reading.
class NameSet {
 public:
  NameSet() = default;
  NameSet(std::initializer_list<std::string_view> names);
  // The names of an array, for a list spelled out (`const std::string_view t[] = {"T"}`).
  template <size_t N>
  NameSet(const std::string_view (&names)[N]) {
    for (std::string_view name : names) insert(name);
  }

  void insert(std::string_view name);
  bool contains(std::string_view name) const;
  bool empty() const { return names_.empty(); }
  size_t size() const { return names_.size(); }
  // The same names, in any order.
  bool operator==(const NameSet& other) const;

 private:
  ast::List<std::string_view> names_;  // in the order inserted
  HashSlots slots_;
};

// Generics built as tokens (from a well-formed item and well-formed pieces),
// interned and parsed into a tree; a failure is a bug in the engine.
ast::Generics reparse_generics(TokenStream tokens);

// Every type parameter gets `bound` appended to its bounds (`T: A + B`, `U: B`).
ast::Generics add_extra_ty_param_bound(const ast::Generics& generics, Tokens bound);

// The where clause becomes `clause` (a whole `where ...`) followed by the item's
// own predicates.
ast::Generics add_extra_where_clauses(const ast::Generics& generics, Tokens clause);

// The where clause `split_for_impl` gives for `add_extra_where_clauses(generics,
// clause)`, built without parsing the generics again. `clause` is `where` and
// at least one predicate, without a trailing comma.
TokenStream where_clause_ahead(const ast::Generics& generics, Tokens clause);

// Whether `ty` mentions one of `names` as a type parameter: `T`, `T::Assoc`,
// `Vec<T>`, `&Option<T>`, `<T as Tr>::X`; not `(T, u8)`, `[T; 3]`, `Iterator<Item = T>`.
bool is_type_parameter_used_in_type(const NameSet& names, const ast::Type& ty);
// `ty` (with one outer reference removed) when it mentions one of `names`.
const ast::Type* get_if_type_parameter_used_in_type(const NameSet& names, const ast::Type& ty);

// Whether `ty` is written as a filesystem path of the standard library, by the
// last segment of its path: `Path` or `PathBuf` without arguments, behind
// references and `Box<...>`, `Rc<...>` or `Arc<...>` (`&'a Path`,
// `std::path::PathBuf`, `Box<Path>`, `&Arc<PathBuf>`); parentheses and invisible
// groups are seen through. Each of these reaches `display()` by auto-deref.
bool is_fs_path_type(const ast::Type& ty);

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
