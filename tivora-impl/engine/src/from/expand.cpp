// Generating the `From` implementations of a struct or of an enum's variants.
#include <optional>
#include <string>

#include "from/from.h"
#include "syntax/quote.h"
#include "utils/fields_ext.h"
#include "utils/generics.h"

namespace tv::from {
namespace {

constexpr std::string_view kAttr = "from";

// One struct, or one variant of an enum, to generate conversions for.
struct ConversionTarget {
  const ast::DeriveInput& input;
  const ast::Fields& fields;
  const attr::FieldConversion* attr;  // null when the attribute is absent
  const Token* variant;               // null for a struct
  // Some variant of the enum carries an explicit conversion, so unmarked ones get none.
  bool has_explicit;

  Result<TokenStream> expand() const;

 private:
  // The fields' initialisers in their delimiters; `init(field, position)` makes
  // one, the position left out when the field is the only one.
  template <class Init>
  TokenStream expand_fields(const Init& init) const;
  TokenStream constructor() const;
  TokenStream default_conversion() const;
  TokenStream forwarding_conversion() const;
  Result<TokenStream> listed_conversion(const ast::Type& listed) const;
};

// Appends `piece` to a comma-separated list.
void append_listed(TokenStream& list, Tokens piece) {
  if (!list.empty()) {
    list.end_alone();
    list.punct(',');
  }
  list.append(piece);
}

// `value` or `value.INDEX`.
TokenStream value_at(std::optional<size_t> index) {
  if (!index) return quote<"value">();
  return quote<"value.#i">({"i", int_literal(*index)});
}

// `FIELD: EXPR,` for a named field, `EXPR,` otherwise.
TokenStream field_init(const ast::Field& field, const TokenStream& expr) {
  if (field.ident) return quote<"#f: #e,">({"f", *field.ident}, {"e", expr});
  return quote<"#e,">({"e", expr});
}

// `<FIELD_TYPE as tivora::core::convert::From<SRC>>::from(VALUE)`.
TokenStream convert(const ast::Type& field_ty, Tokens src, std::optional<size_t> index) {
  return quote<"<#ty as tivora::core::convert::From<#src>>::from(#v)">(
      {"ty", field_ty.tokens}, {"src", src}, {"v", value_at(index)});
}

template <class Init>
TokenStream ConversionTarget::expand_fields(const Init& init) const {
  TokenStream out;
  if (fields.style == ast::Fields::Style::Unit) return out;
  TokenStream inner;
  if (fields.size() == 1) {
    inner.append(init(fields.fields[0], std::nullopt));
  } else {
    for (size_t k = 0; k < fields.size(); ++k) inner.append(init(fields.fields[k], k));
  }
  Delim delim = fields.style == ast::Fields::Style::Named ? Delim::Brace : Delim::Paren;
  out.group(delim, inner, fields.group ? fields.group->span : Span{});
  return out;
}

TokenStream ConversionTarget::constructor() const {
  if (!variant) return TokenStream(Tokens(input.ident, 1));
  return quote<"#name::#v">({"name", *input.ident}, {"v", *variant});
}

// Wraps one conversion body into its impl. The `impl` keyword and the impl's
// braces stand at `at`, what the conversion is made from (the fields, or a type
// listed in the attribute): rustc's report of two conversions from one type then
// points at their sources instead of at the derive.
TokenStream from_impl(Tokens impl_generics, Tokens source, Tokens name, Tokens type_generics,
                      Tokens where_clause, Tokens body, Span at) {
  TokenStream items =
      quote<"#[inline] fn from(value: #src) -> Self { #body }">({"src", source}, {"body", body});
  TokenStream braced;
  braced.group(Delim::Brace, items, Span::of(at.hi));
  return quote<
      "#[allow(unreachable_code)] #[automatically_derived] "
      "#impl #ig tivora::core::convert::From<#src> for #name #tg #wc #items">(
      {"impl", ident_token("impl", Span::of(at.lo))}, {"ig", impl_generics}, {"src", source},
      {"name", name}, {"tg", type_generics}, {"wc", where_clause}, {"items", braced});
}

// Where the conversion from a struct's or variant's own fields is made from.
Span fields_span(const ast::Fields& fields) {
  return fields.group ? fields.group->span : Span{};
}

TokenStream ConversionTarget::default_conversion() const {
  TokenStream types;
  for (const auto& f : fields.fields) {
    append_listed(types, f.ty->tokens);
  }
  TokenStream source;
  source.group(Delim::Paren, types);
  TokenStream body = constructor();
  body.append(expand_fields(
      [](const ast::Field& f, std::optional<size_t> k) { return field_init(f, value_at(k)); }));
  auto split = ast::split_for_impl(input.generics);
  return from_impl(split.impl_generics, source, Tokens(input.ident, 1), split.type_generics,
                   split.where_clause, body, fields_span(fields));
}

TokenStream ConversionTarget::forwarding_conversion() const {
  // One fresh parameter per field, `__FromT0`, `__FromT1`, ...
  std::vector<Token> params;
  for (size_t k = 0; k < fields.size(); ++k) {
    params.push_back(ident_token("__FromT" + std::to_string(k)));
  }

  // The item's generics extended by the new parameters (after the item's own) and
  // by `FIELD_TYPE: From<__FromTk>` (after the item's own predicates), read anew.
  const ast::Generics& g = input.generics;
  TokenStream list;
  auto add = [&list](Tokens piece) { append_listed(list, piece); };
  for (const auto& p : g.params) add(p.tokens);
  for (const Token& p : params) add(Tokens(&p, 1));
  TokenStream ext;
  if (!list.empty()) {
    ext.punct('<');
    ext.append(list);
    ext.punct('>');
  }
  list.clear();
  if (g.where_clause) {
    for (const auto& pred : g.where_clause->predicates) add(pred.tokens);
  }
  for (size_t k = 0; k < fields.size(); ++k) {
    add(quote<"#ty: tivora::core::convert::From<#p>">({"ty", fields.fields[k].ty->tokens},
                                                      {"p", params[k]}));
  }
  if (!list.empty()) {
    ext.ident("where");
    ext.append(list);
  }
  auto split_ext = ast::split_for_impl(utils::reparse_generics(std::move(ext)));
  auto split = ast::split_for_impl(g);

  TokenStream gen_params;
  for (const Token& p : params) {
    append_listed(gen_params, Tokens(&p, 1));
  }
  TokenStream source;
  source.group(Delim::Paren, gen_params);
  TokenStream body = constructor();
  body.append(expand_fields([&](const ast::Field& f, std::optional<size_t> k) {
    const Token& p = params[k.value_or(0)];
    return field_init(f, convert(*f.ty, Tokens(&p, 1), k));
  }));
  return from_impl(split_ext.impl_generics, source, Tokens(input.ident, 1), split.type_generics,
                   split_ext.where_clause, body, fields_span(fields));
}

Result<TokenStream> ConversionTarget::listed_conversion(const ast::Type& listed) const {
  TV_TRY(sources, utils::validate_type(fields, listed));
  // A single field is built from the listed type as a whole, a tuple included.
  if (fields.size() <= 1) sources.assign(1, &listed);
  TokenStream body = constructor();
  body.append(expand_fields([&](const ast::Field& f, std::optional<size_t> k) {
    return field_init(f, convert(*f.ty, sources[k.value_or(0)]->tokens, k));
  }));
  auto split = ast::split_for_impl(input.generics);
  return from_impl(split.impl_generics, listed.tokens, Tokens(input.ident, 1), split.type_generics,
                   split.where_clause, body, span_of(listed.tokens));
}

Result<TokenStream> ConversionTarget::expand() const {
  if (!attr) {
    bool skipped = has_explicit || (variant && fields.size() == 0);
    return skipped ? TokenStream() : default_conversion();
  }
  if (attr->is_empty()) return default_conversion();
  if (attr->skip()) return TokenStream();
  if (attr->is_forward()) return forwarding_conversion();
  TokenStream out;
  for (const auto& listed : attr->types()->types) {
    TV_TRY(one, listed_conversion(*listed));
    out.append(one);
  }
  return out;
}

}  // namespace

Result<TokenStream> expand(const ast::DeriveInput& input, std::string_view) {
  switch (input.data) {
    case ast::DeriveInput::Data::Union:
      return Error("`From` cannot be derived for unions", input.keyword->span);

    case ast::DeriveInput::Data::Struct: {
      TV_TRY(read, attr::parse_attrs_with<attr::Conversion>(input.attrs, kAttr,
                                                            ConsiderLegacySyntax(input.fields)));
      std::optional<attr::FieldConversion> conversion;
      if (read) conversion = attr::FieldConversion::from(std::move(*read).into_inner());
      ConversionTarget e{input, input.fields, conversion ? &*conversion : nullptr, nullptr, false};
      return e.expand();
    }

    case ast::DeriveInput::Data::Enum: {
      // Every variant's attributes are read before anything is generated.
      std::vector<std::optional<attr::FieldConversion>> conversions(input.variants.size());
      bool has_explicit = false;
      for (size_t i = 0; i < input.variants.size(); ++i) {
        const auto& v = input.variants[i];
        TV_TRY(read, attr::parse_attrs_with<attr::FieldConversion>(v.attrs, kAttr,
                                                                   ConsiderLegacySyntax(v.fields)));
        if (!read) continue;
        if (!read->item.skip()) has_explicit = true;
        conversions[i] = std::move(*read).into_inner();
      }
      TokenStream out;
      for (size_t i = 0; i < input.variants.size(); ++i) {
        const auto& v = input.variants[i];
        const auto& c = conversions[i];
        ConversionTarget e{input, v.fields, c ? &*c : nullptr, v.ident, has_explicit};
        TV_TRY(one, e.expand());
        out.append(one);
      }
      return out;
    }
  }
  return TokenStream();
}

}  // namespace tv::from
