/*
 * Pairs a borrowed derive input, which must outlive the result, with its split generics and the
 * names of its type parameters.
 */
#include "utils/item.h"

namespace tv::utils {

Item Item::of(const ast::DeriveInput& input, std::string_view trait_name, std::string_view helper) {
  NameSet type_params;
  for (const ast::GenericParam& p : input.generics.params) {
    if (p.kind == ast::GenericParam::Kind::Type) type_params.insert(p.ident->text);
  }
  return Item{input, trait_name, helper, ast::split_for_impl(input.generics), type_params};
}

}  // namespace tv::utils
