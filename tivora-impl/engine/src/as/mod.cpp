#include "as/mod.h"

#include <optional>
#include <string>
#include <vector>

#include "syntax/quote.h"
#include "utils/attr.h"
#include "utils/generics.h"
#include "utils/packed.h"

namespace tv::as {

namespace {

// One selected field and how it converts.
struct SelectedField {
  const ast::Field* field;
  std::optional<attr::Conversion> conversion;  // none: the field's own type
};

enum class How {
  Direct,     // the field itself
  Forwarded,  // the field type's own conversion
  UseSite,    // chosen at the use site through `Conv`/`ExtractRef`
};

class Emitter {
 public:
  Emitter(const ast::DeriveInput& input, const AsTrait& ctx)
      : input_(input),
        search_(utils::GenericsSearch::of(input.generics)),
        split_(ast::split_for_impl(input.generics)),
        trait_(ident_token(ctx.trait_name)),
        method_(ident_token(ctx.method)) {
    if (ctx.mutable_ref) mut_.ident("mut");
  }

  void emit(TokenStream& out, const SelectedField& e) const {
    const ast::Type& field_ty = *e.field->ty;
    Token accessor = e.field->ident ? *e.field->ident : int_literal(e.field->index);
    bool field_has_generics = search_.any_in(field_ty);

    if (!e.conversion) {
      emit_impl(out, field_ty, accessor, field_ty.tokens, How::Direct, false);
    } else if (e.conversion->is_forward()) {
      emit_impl(out, field_ty, accessor, Tokens(&as_t_, 1), How::Forwarded, true);
    } else {
      for (const auto& ret : e.conversion->types()->types) {
        How how = How::UseSite;
        if (ast::same_type(field_ty, *ret)) {
          how = How::Direct;
        } else if (field_has_generics || search_.any_in(*ret)) {
          how = How::Forwarded;
        }
        emit_impl(out, field_ty, accessor, ret->tokens, how, false);
      }
    }
  }

 private:
  void emit_impl(TokenStream& out, const ast::Type& field, const Token& accessor, Tokens ret,
                 How how, bool generic_target) const {
    const TokenStream field_ref = self_ref(accessor);
    TokenStream body;
    switch (how) {
      case How::Direct:
        body = field_ref;
        break;
      case How::Forwarded:
        body = quote<"<#field as tivora::core::convert::#trait<#ret>>::#method(#field_ref)">(
            {"field", field.tokens}, {"trait", trait_}, {"ret", ret}, {"method", method_},
            {"field_ref", field_ref});
        break;
      case How::UseSite:
        // The method name stands at the listed type: when the field does not
        // convert to it, rustc reports the call there, in the user's attribute.
        body = quote<
            "use tivora::__private::ExtractRef as _;"
            "let conv = <tivora::__private::Conv<& #mut #field, #ret>"
            "    as tivora::core::default::Default>::default();"
            "(&&conv).#extract(#field_ref)">(
            {"mut", mut_}, {"field", field.tokens}, {"ret", ret},
            {"extract", ident_token("__extract_ref", Span::of(span_of(ret).lo))},
            {"field_ref", field_ref});
        break;
    }

    TokenStream impl_generics = split_.impl_generics;
    TokenStream where_clause = split_.where_clause;
    if (how == How::Forwarded) {
      if (generic_target) impl_generics = with_target_param(split_.impl_generics);
      // The field type's own conversion is required last, after the item's predicates.
      if (where_clause.empty()) {
        where_clause = quote<"where">();
      } else if (!where_clause[where_clause.size() - 1].is_punct(',')) {
        where_clause.punct(',');
      }
      quote_into<"#field: tivora::core::convert::#trait<#ret>">(
          where_clause, {"field", field.tokens}, {"trait", trait_}, {"ret", ret});
    }

    quote_into<
        "#[allow(unreachable_code)] #[automatically_derived]"
        "impl #ig tivora::core::convert::#trait<#ret> for #name #tg #wc {"
        "    #[inline]"
        "    fn #method(& #mut self) -> & #mut #ret { #body }"
        "}">(out, {"ig", impl_generics}, {"trait", trait_}, {"ret", ret}, {"name", *input_.ident},
             {"tg", split_.type_generics}, {"wc", where_clause}, {"method", method_}, {"mut", mut_},
             {"body", body});
  }

  // `& MUT self.ACCESSOR`
  TokenStream self_ref(const Token& accessor) const {
    return quote<"& #mut self.#accessor">({"mut", mut_}, {"accessor", accessor});
  }

  // The impl parameters with `__AsT: ?Sized` appended.
  static TokenStream with_target_param(const TokenStream& impl_generics) {
    if (impl_generics.empty()) return quote<"<__AsT: ?tivora::core::marker::Sized>">();
    size_t close = impl_generics.size() - 1;  // the `>`
    TokenStream out(impl_generics.view().first(close));
    if (!out[out.size() - 1].is_punct(',')) out.punct(',');
    quote_into<"__AsT: ?tivora::core::marker::Sized">(out);
    out.push(impl_generics[close]);
    return out;
  }

  const ast::DeriveInput& input_;
  utils::GenericsSearch search_;
  ast::SplitGenerics split_;
  Token trait_;
  Token method_;
  Token as_t_ = Token::ident("__AsT");  // the generic target of `forward`
  TokenStream mut_;
};

std::string attr_shown(std::string_view method, std::string_view args) {
  return concat({"`#[", method, "(", args, ")]`"});
}

// The fields to implement for, each with its conversion, or the first error.
Result<std::vector<SelectedField>> select_fields(const ast::DeriveInput& input,
                                                 const AsTrait& ctx) {
  const auto& fields = input.fields.fields;
  TV_TRY(item_attr, attr::parse_attrs<attr::Conversion>(input.attrs, ctx.method));
  if (item_attr) {
    if (fields.size() != 1) {
      Span at = fields.empty() ? input.keyword->span : input.fields.group->span;
      return Error(attr_shown(ctx.method, "...") +
                       " attribute can only be placed on structs with exactly one field",
                   at);
    }
    TV_TRY(field_attr, attr::parse_attrs<attr::FieldConversion>(fields[0].attrs, ctx.method));
    if (field_attr) {
      return Error(
          concat({attr_shown(ctx.method, "..."), " cannot be placed on both struct and its field"}),
          span_of(fields[0].tokens));
    }
    std::vector<SelectedField> out;
    out.push_back({&fields[0], std::move(item_attr->item)});
    return out;
  }

  // Every field's attribute is read before a conflict between them is reported.
  std::vector<SelectedField> unmarked;  // the fields without an attribute
  std::vector<SelectedField> marked;    // those whose attribute is not a skip
  std::string_view skip_keyword;        // of the first skip, with its span
  Span skip_span;
  for (const auto& field : fields) {
    TV_TRY(a, attr::parse_attrs<attr::FieldConversion>(field.attrs, ctx.method));
    if (!a) {
      unmarked.push_back({&field, std::nullopt});
    } else if (const attr::Skip* skip = a->item.skip()) {
      if (skip_keyword.empty()) {
        skip_keyword = skip->name();
        skip_span = a->span;
      }
    } else {
      marked.push_back({&field, a->item.to_conversion()});
    }
  }
  // Skips alone select the unmarked fields; otherwise the marked ones are selected.
  if (marked.empty()) return unmarked;
  if (!skip_keyword.empty()) {
    return Error(concat({attr_shown(ctx.method, skip_keyword),
                         " cannot be used in the same struct with other ",
                         attr_shown(ctx.method, "..."), " attributes"}),
                 skip_span);
  }
  return marked;
}

}  // namespace

Result<TokenStream> expand(const ast::DeriveInput& input, const AsTrait& ctx) {
  using Data = ast::DeriveInput::Data;
  if (input.data != Data::Struct) {
    const char* what = input.data == Data::Enum ? "enums" : "unions";
    return Error(concat({"`", ctx.trait_name, "` cannot be derived for ", what}),
                 input.keyword->span);
  }
  TV_TRY(selected, select_fields(input, ctx));
  if (utils::is_packed(input)) {
    // Every impl returns a reference to its field, which a packed struct cannot
    // give; a field selected with an empty type list has no impl.
    for (const auto& e : selected) {
      if (e.conversion && !e.conversion->is_forward() && e.conversion->types()->types.empty()) {
        continue;
      }
      return utils::packed_field_error(
          *e.field, concat({"`", ctx.trait_name, "` returns a reference to it"}));
    }
  }
  Emitter emitter(input, ctx);
  TokenStream out;
  for (const auto& e : selected) emitter.emit(out, e);
  return out;
}

}  // namespace tv::as
