/*
 * Turns one parsed item into a Rust `DerefMut` impl: `expand` reads and checks the item with
 * `Deref`'s own model, then `emit` fills a token template from it.
 */
#include "deref_mut/deref_mut.h"

#include "deref/deref.h"
#include "syntax/quote.h"

namespace tv::deref_mut {
namespace {

// The `DerefMut` impl.
TokenStream emit(const deref::Model& model) {
  const utils::Item& item = model.item;
  const utils::SingleFieldData& field = model.field;
  // Rust makes `Deref` a supertrait of `DerefMut`, so these bounds must be strong enough for the
  // item's `Deref` impl to apply.
  const TokenStream where = deref::where_clause(model);
  // Forwarded, the reference is the field type's own.
  const TokenStream body = model.forward() ? quote<"#q::deref_mut(&mut #m)">(
                                                 {"q", field.qualified_trait}, {"m", field.member})
                                           : quote<"&mut #m">({"m", field.member});
  // With a member `self.0`, the body is `&mut self.0`, or, forwarded, a `deref_mut(&mut self.0)`
  // call qualified by the field's trait path.
  return quote<
      "#[allow(unreachable_code)] #[automatically_derived] "
      "impl #ig tivora::with_trait::DerefMut for #name #tg #wc { "
      "#[inline] fn deref_mut(&mut self) -> &mut Self::Target { #body } }">(
      {"ig", item.generics.impl_generics}, {"name", *item.input.ident},
      {"tg", item.generics.type_generics}, {"wc", where}, {"body", body});
}

}  // namespace

Result<TokenStream> expand(const utils::Item& item) {
  TV_TRY(model, deref::read(item));
  // Must precede `emit`, which returns bare tokens and so cannot report an error.
  TV_CHECK(deref::check(model));
  return deref_mut::emit(model);  // qualified: `deref::emit` is found by its argument too
}

}  // namespace tv::deref_mut
