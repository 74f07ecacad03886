#include "deref/deref.h"

#include "syntax/quote.h"
#include "utils/generics.h"
#include "utils/packed.h"

namespace tv::deref {

Result<Target> target(const ast::DeriveInput& input, std::string_view trait_name,
                      std::string_view attr_name) {
  TV_TRY(state, utils::State::with_field_ignore_and_forward(input, trait_name, attr_name));
  Target t;
  t.field = state.assert_single_enabled_field();
  if (utils::is_packed(input)) {
    // Both flavours start from a reference to the field.
    return utils::packed_field_error(*t.field.field,
                                     concat({"`", trait_name, "` returns a reference to it"}));
  }
  t.forward = t.field.info.forward;
  t.generics = ast::split_for_impl(input.generics);
  if (t.forward) {
    // The bound's first and last tokens stand at the field type's, so that the
    // predicate spans the type: rustc reports a field type that does not
    // dereference there. The path's middle keeps the call-site span, which keeps
    // the path out of the user's lints.
    TokenStream trait_path = t.field.trait_path;
    Tokens ty = t.field.field_type->tokens;
    Span at = span_of(ty);
    trait_path.raw().front().span = Span::of(at.lo);
    trait_path.raw().back().span = Span::of(at.hi);
    auto clause = quote<"where #ty: #tr">({"ty", ty}, {"tr", trait_path});
    t.generics.where_clause = utils::where_clause_ahead(input.generics, clause);
  }
  return t;
}

Result<TokenStream> expand(const ast::DeriveInput& input, std::string_view trait_name) {
  TV_TRY(t, target(input, trait_name, "deref"));
  if (t.forward) {
    return quote<
        "#[allow(unreachable_code)] #[automatically_derived] "
        "impl #ig tivora::with_trait::Deref for #name #tg #wc { "
        "type Target = #q::Target; "
        "#[inline] fn deref(&self) -> &Self::Target { #q::deref(&#m) } }">(
        {"ig", t.generics.impl_generics}, {"name", *input.ident}, {"tg", t.generics.type_generics},
        {"wc", t.generics.where_clause}, {"q", t.field.qualified_trait}, {"m", t.field.member});
  }
  return quote<
      "#[allow(unreachable_code)] #[automatically_derived] "
      "impl #ig tivora::with_trait::Deref for #name #tg #wc { "
      "type Target = #ty; "
      "#[inline] fn deref(&self) -> &Self::Target { &#m } }">(
      {"ig", t.generics.impl_generics}, {"name", *input.ident}, {"tg", t.generics.type_generics},
      {"wc", t.generics.where_clause}, {"ty", t.field.field_type->tokens}, {"m", t.field.member});
}

}  // namespace tv::deref
