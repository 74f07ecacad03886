// The `From` derive: reading its model (answering the older
// `#[from(types(...))]` form), its checks, and writing the impls.
#include <string>
#include <vector>

#include "from/from.h"
#include "syntax/literal.h"
#include "syntax/printer.h"
#include "syntax/quote.h"
#include "utils/fields_ext.h"
#include "utils/generics.h"
#include "utils/polyfill.h"

namespace tv::from {

// ---- Reading ----

namespace {

// Adds `text` to the comma-separated `list`: as it is for one field or none,
// as a tuple of one copy per field for several (`(E, E, ...)`).
void add_entry(std::string& list, std::string_view text, size_t fields) {
  if (!list.empty()) list += ", ";
  if (fields <= 1) {
    list += text;
    return;
  }
  list += '(';
  for (size_t i = 0; i < fields; ++i) {
    if (i > 0) list += ", ";
    list += text;
  }
  list += ')';
}

// `#[from(types(i32, "u8"))]` on `Str(String)` is now `#[from(i32, u8, String)]`:
// every listed type, then the fields' own type(s), each shaped like the fields.
Result<attr::Types> legacy_error(ParseStream& after_types, Span at, const ast::Fields& fields) {
  auto args = after_types.expect_group(Delim::Paren);
  if (!args) return args.release_error();
  auto entries =
      ast::parse_terminated_list<polyfill::NestedMeta>(*args, polyfill::NestedMeta::parse);
  if (!entries) return entries.release_error();

  const size_t n = fields.size();
  std::string list;
  for (const auto& entry : *entries) {
    if (const Token* lit = entry.lit()) {
      auto value = str_value(lit->text);
      if (!value) return Error("expected a type or a string literal", lit->span);
      add_entry(list, *value, n);
    } else {
      add_entry(list, pretty(entry.meta()->to_tokens()), n);
    }
  }
  // The fields' own types: the one type, or the tuple of them.
  if (n > 0) {
    if (!list.empty()) list += ", ";
    if (n > 1) list += '(';
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) list += ", ";
      list += pretty(fields.fields[i].ty->tokens);
    }
    if (n > 1) list += ')';
  }
  return Error(concat({"legacy syntax, remove `types` and use `", list, "` instead"}), at);
}

// A struct's or variant's conversion as its attribute asks; `unmarked` when it
// has none.
Target target_of(const ast::Fields& fields, const Token* variant,
                 const attr::FieldConversion* conversion, How unmarked) {
  Target t{&fields, variant, unmarked, {}};
  if (!conversion) return t;
  if (conversion->is_empty()) {
    t.how = How::Fields;
  } else if (conversion->skip()) {
    t.how = How::None;
  } else if (conversion->is_forward()) {
    t.how = How::Forward;
  } else {
    t.how = How::Listed;
    t.listed = conversion->types()->types;
  }
  return t;
}

}  // namespace

Result<attr::Types> ConsiderLegacySyntax::parse_types(ParseStream& s) const {
  ParseStream fork = s.fork();
  if (auto path = ast::parse_path(fork); path && path->is_ident("types")) {
    return legacy_error(fork, s.span(), fields_);
  }
  return attr::Parser::parse_types(s);
}

Result<Model> read(const utils::Item& item) {
  const ast::DeriveInput& input = item.input;
  Model model{item, {}};
  switch (input.data) {
    case ast::DeriveInput::Data::Union:
      // Nothing of a union is read: `check` rejects it.
      break;

    case ast::DeriveInput::Data::Struct: {
      // A struct's attribute is `forward` or a type list.
      TV_TRY(read, attr::parse_attrs_with<attr::Conversion>(input.attrs, item.helper,
                                                            ConsiderLegacySyntax(input.fields)));
      const attr::FieldConversion conversion =
          read ? attr::FieldConversion::from(read->item) : attr::FieldConversion(attr::Empty{});
      model.targets.push_back(
          target_of(input.fields, nullptr, read ? &conversion : nullptr, How::Fields));
      break;
    }

    case ast::DeriveInput::Data::Enum: {
      // Every variant is read before the unmarked ones are settled: once some
      // variant carries an explicit conversion, unmarked ones get none.
      ast::List<Target> read_targets;
      ast::List<bool> marked;
      bool has_explicit = false;
      for (const auto& v : input.variants) {
        TV_TRY(read, attr::parse_attrs_with<attr::FieldConversion>(v.attrs, item.helper,
                                                                   ConsiderLegacySyntax(v.fields)));
        if (read && !read->item.skip()) has_explicit = true;
        // A variant without fields has nothing to convert from unless it asks.
        How unmarked = v.fields.size() == 0 ? How::None : How::Fields;
        read_targets.push_back(
            target_of(v.fields, v.ident, read ? &read->item : nullptr, unmarked));
        marked.push_back(read.has_value());
      }
      if (!has_explicit) {
        model.targets = read_targets;
        break;
      }
      for (size_t i = 0; i < read_targets.size(); ++i) {
        Target t = read_targets[i];
        if (!marked[i]) t.how = How::None;
        model.targets.push_back(t);
      }
      break;
    }
  }
  return model;
}

// ---- Checks ----

Status check(const Model& model) {
  const ast::DeriveInput& input = model.item.input;
  if (input.data == ast::DeriveInput::Data::Union) {
    return Error("`From` cannot be derived for unions", input.keyword->span);
  }
  for (const Target& t : model.targets) {
    for (const ast::TypePtr listed : t.listed) {
      TV_CHECK(utils::check_source_type(*t.fields, *listed));
    }
  }
  return {};
}

// ---- Emission ----

namespace {

// Appends `piece` to a comma-separated list.
void append_listed(TokenStream& list, Tokens piece) {
  if (!list.empty()) {
    list.end_alone();
    list.punct(',');
  }
  list.append(piece);
}

// What field k converts from: the k-th of `types`, else the k-th token of
// `params`; with neither, the fields take the value as it is.
struct Sources {
  std::span<const ast::TypePtr> types;
  Tokens params;

  bool empty() const { return types.empty() && params.empty(); }
  Tokens operator[](size_t k) const {
    return types.empty() ? Tokens(&params[k], 1) : types[k]->tokens;
  }
};

// `Name`, or `Name::Variant`, followed by the fields' initialisers in their
// delimiters. Field k is initialised by `value`, or `value.k` with several
// fields, converted from its source when there are sources:
// `<FIELD_TYPE as tivora::core::convert::From<SOURCE>>::from(VALUE)`.
TokenStream construct(const Model& m, const Target& t, Sources sources) {
  const ast::Fields& fields = *t.fields;
  TokenStream out;
  if (t.variant) {
    quote_into<"#i::#v">(out, {"i", *m.item.input.ident}, {"v", *t.variant});
  } else {
    out.push(*m.item.input.ident);
  }
  if (fields.style == ast::Fields::Style::Unit) return out;
  TokenStream inner;
  const bool single = fields.size() == 1;
  for (size_t k = 0; k < fields.size(); ++k) {
    const ast::Field& f = fields.fields[k];
    TokenStream expr;
    if (single) {
      expr.ident("value");
    } else {
      quote_into<"value.#i">(expr, {"i", int_literal(k)});
    }
    if (!sources.empty()) {
      expr = quote<"<#ty as tivora::core::convert::From<#src>>::from(#v)">(
          {"ty", f.ty->tokens}, {"src", sources[k]}, {"v", expr});
    }
    if (f.ident) {
      quote_into<"#f: #e,">(inner, {"f", *f.ident}, {"e", expr});
    } else {
      quote_into<"#e,">(inner, {"e", expr});
    }
  }
  Delim delim = fields.style == ast::Fields::Style::Named ? Delim::Brace : Delim::Paren;
  out.group(delim, inner, fields.group ? fields.group->span : Span{});
  return out;
}

// Wraps one conversion body into its impl. The `impl` keyword and the impl's
// braces stand at `at`, what the conversion is made from (the fields, or a type
// listed in the attribute): rustc's report of two conversions from one type then
// points at their sources instead of at the derive.
void emit_impl(TokenStream& out, const Model& m, Tokens impl_generics, Tokens where_clause,
               Tokens source, Tokens body, Span at) {
  TokenStream items =
      quote<"#[inline] fn from(value: #src) -> Self { #body }">({"src", source}, {"body", body});
  TokenStream braced;
  braced.group(Delim::Brace, items, Span::of(at.hi));
  quote_into<
      "#[allow(unreachable_code)] #[automatically_derived] "
      "#impl #ig tivora::core::convert::From<#src> for #name #tg #wc #items">(
      out, {"impl", ident_token("impl", Span::of(at.lo))}, {"ig", impl_generics}, {"src", source},
      {"name", *m.item.input.ident}, {"tg", m.item.generics.type_generics}, {"wc", where_clause},
      {"items", braced});
}

// From the tuple of the fields' own types.
void emit_fields_conversion(TokenStream& out, const Model& m, const Target& t) {
  TokenStream types;
  for (const auto& f : t.fields->fields) append_listed(types, f.ty->tokens);
  TokenStream source;
  source.group(Delim::Paren, types);
  const ast::SplitGenerics& split = m.item.generics;
  emit_impl(out, m, split.impl_generics, split.where_clause, source, construct(m, t, {}),
            t.fields->group ? t.fields->group->span : Span{});
}

// From `(__FromT0, __FromT1, ...)`, one fresh parameter per field, each field's
// type converting from its parameter.
void emit_forwarding_conversion(TokenStream& out, const Model& m, const Target& t) {
  const ast::Fields& fields = *t.fields;
  TokenStream params;
  for (size_t k = 0; k < fields.size(); ++k) {
    params.push(ident_token(concat({"__FromT", int_literal(k).text})));
  }

  // The item's generics extended by the new parameters (after the item's own) and
  // by `FIELD_TYPE: From<__FromTk>` (after the item's own predicates), read anew.
  const ast::Generics& g = m.item.input.generics;
  TokenStream list;
  auto add = [&list](Tokens piece) { append_listed(list, piece); };
  for (const auto& p : g.params) add(p.tokens);
  for (const Token& p : params.view()) add(Tokens(&p, 1));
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

  TokenStream gen_params;
  for (const Token& p : params.view()) append_listed(gen_params, Tokens(&p, 1));
  TokenStream source;
  source.group(Delim::Paren, gen_params);
  emit_impl(out, m, split_ext.impl_generics, split_ext.where_clause, source,
            construct(m, t, {{}, params}), fields.group ? fields.group->span : Span{});
}

// From one listed type: a single field from the type as a whole (a tuple
// included), several fields from the tuple's elements.
void emit_listed_conversion(TokenStream& out, const Model& m, const Target& t,
                            const ast::TypePtr& listed) {
  std::span<const ast::TypePtr> types = t.fields->size() <= 1
                                            ? std::span<const ast::TypePtr>(&listed, 1)
                                            : utils::tuple_elements(listed);
  const ast::SplitGenerics& split = m.item.generics;
  emit_impl(out, m, split.impl_generics, split.where_clause, listed->tokens,
            construct(m, t, {types, {}}), span_of(listed->tokens));
}

}  // namespace

TokenStream emit(const Model& m) {
  TokenStream out;
  for (const Target& t : m.targets) {
    switch (t.how) {
      case How::None:
        break;
      case How::Fields:
        emit_fields_conversion(out, m, t);
        break;
      case How::Forward:
        emit_forwarding_conversion(out, m, t);
        break;
      case How::Listed:
        for (const ast::TypePtr& listed : t.listed) emit_listed_conversion(out, m, t, listed);
        break;
    }
  }
  return out;
}

Result<TokenStream> expand(const utils::Item& item) {
  TV_TRY(model, read(item));
  TV_CHECK(check(model));
  return emit(model);
}

}  // namespace tv::from
