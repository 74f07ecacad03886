#include "deref_mut/deref_mut.h"

#include "deref/deref.h"
#include "syntax/quote.h"

namespace tv::deref_mut {

Result<TokenStream> expand(const ast::DeriveInput& input, std::string_view trait_name) {
  TV_TRY(t, deref::target(input, trait_name, "deref_mut"));
  if (t.forward) {
    return quote<
        "#[allow(unreachable_code)] #[automatically_derived] "
        "impl #ig tivora::with_trait::DerefMut for #name #tg #wc { "
        "#[inline] fn deref_mut(&mut self) -> &mut Self::Target { #q::deref_mut(&mut #m) } }">(
        {"ig", t.generics.impl_generics}, {"name", *input.ident}, {"tg", t.generics.type_generics},
        {"wc", t.generics.where_clause}, {"q", t.field.qualified_trait}, {"m", t.field.member});
  }
  return quote<
      "#[allow(unreachable_code)] #[automatically_derived] "
      "impl #ig tivora::with_trait::DerefMut for #name #tg #wc { "
      "#[inline] fn deref_mut(&mut self) -> &mut Self::Target { &mut #m } }">(
      {"ig", t.generics.impl_generics}, {"name", *input.ident}, {"tg", t.generics.type_generics},
      {"wc", t.generics.where_clause}, {"m", t.field.member});
}

}  // namespace tv::deref_mut
