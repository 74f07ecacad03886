#include "deref_mut/deref_mut.h"

#include "deref/deref.h"
#include "syntax/quote.h"

namespace tv::deref_mut {

Result<TokenStream> expand(const utils::Item& item) {
  const ast::DeriveInput& input = item.input;
  TV_TRY(t, deref::target(item));
  Pieces pieces = {{"ig", t.generics.impl_generics}, {"name", *input.ident},
                   {"tg", t.generics.type_generics}, {"wc", t.generics.where_clause},
                   {"q", t.field.qualified_trait},   {"m", t.field.member}};
  if (t.forward) {
    return quote(
        "#[allow(unreachable_code)] #[automatically_derived] "
        "impl #ig tivora::with_trait::DerefMut for #name #tg #wc { "
        "#[inline] fn deref_mut(&mut self) -> &mut Self::Target { #q::deref_mut(&mut #m) } }",
        pieces);
  }
  return quote(
      "#[allow(unreachable_code)] #[automatically_derived] "
      "impl #ig tivora::with_trait::DerefMut for #name #tg #wc { "
      "#[inline] fn deref_mut(&mut self) -> &mut Self::Target { &mut #m } }",
      pieces);
}

}  // namespace tv::deref_mut
