#include "deref/deref.h"

#include "syntax/quote.h"
#include "utils/generics.h"
#include "utils/packed.h"

namespace tv::deref {

Result<Model> read(const utils::Item& item) {
  TV_TRY(state,
         utils::State::with_field_ignore_and_forward(item.input, item.trait_name, item.helper));
  return Model{item, state.assert_single_enabled_field()};
}

Status check(const Model& model) {
  if (utils::is_packed(model.item.input)) {
    // Both flavours start from a reference to the field.
    return utils::packed_field_error(
        *model.field.field, concat({"`", model.item.trait_name, "` returns a reference to it"}));
  }
  return {};
}

TokenStream where_clause(const Model& model) {
  const utils::Item& item = model.item;
  if (!model.forward()) return item.generics.where_clause;
  // The bound's first and last tokens stand at the field type's, so that the
  // predicate spans the type: rustc reports a field type that does not
  // dereference there. The path's middle keeps the call-site span, which keeps
  // the path out of the user's lints.
  TokenStream trait_path(model.field.trait_path);
  Tokens ty = model.field.field_type->tokens;
  Span at = span_of(ty);
  trait_path.raw().front().span = Span::of(at.lo);
  trait_path.raw().back().span = Span::of(at.hi);
  auto clause = quote<"where #ty: #tr">({"ty", ty}, {"tr", trait_path});
  return utils::where_clause_ahead(item.input.generics, clause);
}

TokenStream emit(const Model& model) {
  const utils::Item& item = model.item;
  const utils::SingleFieldData& field = model.field;
  const TokenStream where = where_clause(model);
  // Forwarded, the target and the reference are the field type's own.
  const TokenStream target = model.forward() ? quote<"#q::Target">({"q", field.qualified_trait})
                                             : TokenStream(field.field_type->tokens);
  const TokenStream body =
      model.forward() ? quote<"#q::deref(&#m)">({"q", field.qualified_trait}, {"m", field.member})
                      : quote<"&#m">({"m", field.member});
  return quote<
      "#[allow(unreachable_code)] #[automatically_derived] "
      "impl #ig tivora::with_trait::Deref for #name #tg #wc { "
      "type Target = #target; "
      "#[inline] fn deref(&self) -> &Self::Target { #body } }">(
      {"ig", item.generics.impl_generics}, {"name", *item.input.ident},
      {"tg", item.generics.type_generics}, {"wc", where}, {"target", target}, {"body", body});
}

Result<TokenStream> expand(const utils::Item& item) {
  TV_TRY(model, read(item));
  TV_CHECK(check(model));
  return emit(model);
}

}  // namespace tv::deref
