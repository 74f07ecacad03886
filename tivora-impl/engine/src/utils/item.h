// What every derive knows of the item it expands, worked out once per call
// before the derive's own reading starts.
#pragma once

#include <string_view>

#include "syntax/ast.h"
#include "utils/generics.h"

namespace tv::utils {

struct Item {
  const ast::DeriveInput& input;
  std::string_view trait_name;  // the derive as written: "Display", "AsRef", ...
  std::string_view helper;      // its helper attribute, from the derive table: "display", ...
  ast::SplitGenerics generics;  // the item's own generics, split for an impl
  NameSet type_params;          // the names of its type parameters

  static Item of(const ast::DeriveInput& input, std::string_view trait_name,
                 std::string_view helper);
};

}  // namespace tv::utils
