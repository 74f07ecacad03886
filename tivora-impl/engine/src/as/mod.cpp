#include "as/mod.h"

#include <optional>
#include <string>

#include "syntax/quote.h"
#include "utils/attr.h"
#include "utils/generics.h"
#include "utils/packed.h"

namespace tv::as {

// ---- Reading ----

namespace {

// A field's attribute, or none.
Result<std::optional<attr::Spanning<attr::FieldConversion>>> read_field_attr(
    const ast::Field& field, std::string_view helper) {
  return attr::parse_attrs<attr::FieldConversion>(field.attrs, helper);
}

}  // namespace

Result<Model> read(const utils::Item& item, const AsTrait& trait) {
  const ast::DeriveInput& input = item.input;
  Model model(item, trait);
  if (input.data != ast::DeriveInput::Data::Struct) return model;
  const auto& fields = input.fields.fields;

  TV_TRY(item_attr, attr::parse_attrs<attr::Conversion>(input.attrs, item.helper));
  if (item_attr) {
    model.item_attr = true;
    // The fields' attributes are left unread unless there is exactly one field,
    // so that `check` reports a misplaced struct attribute before anything a
    // field's attribute would say.
    if (fields.size() != 1) return model;
    TV_TRY(field_attr, read_field_attr(fields[0], item.helper));
    model.field_attr_too = field_attr.has_value();
    model.selected.push_back({&fields[0], item_attr->item});
    return model;
  }

  // Every field's attribute is read before a conflict between them is reported.
  ast::List<SelectedField> unmarked;  // the fields without an attribute
  for (const auto& field : fields) {
    TV_TRY(a, read_field_attr(field, item.helper));
    if (!a) {
      unmarked.push_back({&field, std::nullopt});
    } else if (const attr::Skip* skip = a->item.skip()) {
      if (model.first_skip.empty()) {
        model.first_skip = skip->name();
        model.first_skip_at = a->span;
      }
    } else {
      model.any_marked = true;
      model.selected.push_back({&field, a->item.to_conversion()});
    }
  }
  // Skips alone select the unmarked fields; otherwise the marked ones are selected.
  if (!model.any_marked) model.selected = unmarked;
  return model;
}

// ---- Checks ----

Status check(const Model& model) {
  const utils::Item& item = model.item;
  const ast::DeriveInput& input = item.input;
  using Data = ast::DeriveInput::Data;
  if (input.data != Data::Struct) {
    const char* what = input.data == Data::Enum ? "enums" : "unions";
    return Error(concat({"`", item.trait_name, "` cannot be derived for ", what}),
                 input.keyword->span);
  }
  const auto& fields = input.fields.fields;
  if (model.item_attr && fields.size() != 1) {
    Span at = fields.empty() ? input.keyword->span : input.fields.group->span;
    return Error(concat({"`#[", item.helper,
                         "(...)]` attribute can only be placed on structs with exactly one field"}),
                 at);
  }
  if (model.field_attr_too) {
    return Error(
        concat({"`#[", item.helper, "(...)]` cannot be placed on both struct and its field"}),
        span_of(fields[0].tokens));
  }
  if (model.any_marked && !model.first_skip.empty()) {
    return Error(concat({"`#[", item.helper, "(", model.first_skip,
                         ")]` cannot be used in the same struct with other `#[", item.helper,
                         "(...)]` attributes"}),
                 model.first_skip_at);
  }
  if (utils::is_packed(input)) {
    // Every impl returns a reference to its field, which a packed struct cannot
    // give; a field selected with an empty type list has no impl.
    for (const auto& e : model.selected) {
      if (e.conversion && !e.conversion->is_forward() && e.conversion->types()->types.empty()) {
        continue;
      }
      return utils::packed_field_error(
          *e.field, concat({"`", item.trait_name, "` returns a reference to it"}));
    }
  }
  return {};
}

// ---- Emission ----

namespace {

enum class How {
  Direct,     // the field itself
  Forwarded,  // the field type's own conversion
  UseSite,    // chosen at the use site through `Conv`/`ExtractRef`
};

class Emitter {
 public:
  Emitter(const utils::Item& item, const AsTrait& trait)
      : input_(item.input),
        search_(utils::GenericsSearch::of(item.input.generics)),
        split_(item.generics),
        trait_(ident_token(item.trait_name)),
        method_(ident_token(trait.method)) {
    if (trait.mutable_ref) mut_.ident("mut");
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

    // The item's own generics, extended for a forwarded conversion.
    Tokens impl_generics = split_.impl_generics;
    Tokens where_clause = split_.where_clause;
    TokenStream forwarded_generics, forwarded_where;
    if (how == How::Forwarded) {
      if (generic_target) {
        forwarded_generics = with_target_param(split_.impl_generics);
        impl_generics = forwarded_generics;
      }
      // The field type's own conversion is required last, after the item's predicates.
      forwarded_where = split_.where_clause;
      if (forwarded_where.empty()) {
        forwarded_where = quote<"where">();
      } else if (!forwarded_where[forwarded_where.size() - 1].is_punct(',')) {
        forwarded_where.punct(',');
      }
      quote_into<"#field: tivora::core::convert::#trait<#ret>">(
          forwarded_where, {"field", field.tokens}, {"trait", trait_}, {"ret", ret});
      where_clause = forwarded_where;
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
    TokenStream out;
    if (impl_generics.empty()) {
      out.punct('<');
    } else {
      out.append(impl_generics.view().first(impl_generics.size() - 1));  // up to the `>`
      if (!out[out.size() - 1].is_punct(',')) out.punct(',');
    }
    quote_into<"__AsT: ?tivora::core::marker::Sized">(out);
    if (impl_generics.empty()) {
      out.punct('>');
    } else {
      out.push(impl_generics[impl_generics.size() - 1]);
    }
    return out;
  }

  const ast::DeriveInput& input_;
  utils::GenericsSearch search_;
  const ast::SplitGenerics& split_;
  Token trait_;
  Token method_;
  Token as_t_ = Token::ident("__AsT");  // the generic target of `forward`
  TokenStream mut_;
};

}  // namespace

TokenStream emit(const Model& model) {
  Emitter emitter(model.item, model.trait);
  TokenStream out;
  for (const auto& e : model.selected) emitter.emit(out, e);
  return out;
}

Result<TokenStream> expand(const utils::Item& item, const AsTrait& trait) {
  TV_TRY(model, read(item, trait));
  TV_CHECK(check(model));
  return emit(model);
}

Result<TokenStream> ref::expand(const utils::Item& item) {
  return as::expand(item, AsTrait{"as_ref", false});
}

Result<TokenStream> mut::expand(const utils::Item& item) {
  return as::expand(item, AsTrait{"as_mut", true});
}

}  // namespace tv::as
