#include "fmt/display.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fmt/mod.h"
#include "syntax/quote.h"
#include "utils/packed.h"

namespace tv::fmt::display {
namespace {

struct TraitInfo {
  std::string_view name;
  std::string_view default_placeholder;
};

constexpr TraitInfo kTraits[] = {
    {"Display", "{}"},    {"Binary", "{:b}"},   {"Octal", "{:o}"},    {"LowerHex", "{:x}"},
    {"UpperHex", "{:X}"}, {"LowerExp", "{:e}"}, {"UpperExp", "{:E}"}, {"Pointer", "{:p}"},
};

const TraitInfo& trait_info(std::string_view name) {
  for (const TraitInfo& t : kTraits) {
    if (t.name == name) return t;
  }
  // The names come from the derive table, never from the input.
  internal_error(concat({"no formatting derive `", name, "`"}));
}

std::string_view normalize_trait_name(std::string_view name) {
  return trait_info(name).name;
}

Token trait_name_to_default_placeholder_literal(const Token& trait_ident) {
  return str_literal(trait_info(trait_ident.text).default_placeholder);
}

// What every shape function gets from `expand`.
struct ItemContext {
  const ContainerAttributes& attrs;
  std::vector<std::string_view> type_params;
  const Token& ident;
  Token trait_ident;
  std::string_view attr_name;
  bool packed;  // `#[repr(packed)]`: the fields are bound to copies
};

// Predicates and the body of `fmt`.
struct Generated {
  std::vector<TokenStream> predicates;
  TokenStream body;
};

// `.display()`
void push_display_call(TokenStream& out) {
  out.punct('.');
  out.ident("display");
  out.close(out.open(Delim::Paren));
}

// The format's tokens as written, but with `.display()` after the arguments
// that stand for a filesystem path shown with `Display`.
TokenStream format_tokens(const FmtAttribute& f, const FmtAttribute::PathDisplays& paths) {
  if (paths.args.empty()) return f.to_tokens();
  TokenStream out;
  out.push(*f.lit);
  if (f.comma) out.push(*f.comma);
  size_t next = 0;
  for (size_t i = 0; i < f.args.size(); ++i) {
    if (i > 0) out.push(*f.commas[i - 1]);
    f.args[i].to_tokens(out);
    if (next < paths.args.size() && paths.args[next] == i) {
      push_display_call(out);
      ++next;
    }
  }
  return out;
}

// `FMT, NAME = *NAME, ..., PATH = PATH.display(), ...`: a format's tokens with
// its extra arguments.
TokenStream format_args(const FmtAttribute& f, const ast::Fields& fields) {
  FmtAttribute::PathDisplays paths = f.path_displays(fields);
  TokenStream out = format_tokens(f, paths);
  out.punct(',');
  std::vector<TokenStream> deref = f.additional_deref_args(fields);
  for (size_t i = 0; i < deref.size(); ++i) {
    if (i > 0) out.punct(',');
    out.append(deref[i]);
  }
  for (size_t i = 0; i < paths.names.size(); ++i) {
    if (i > 0 || !deref.empty()) out.punct(',');
    out.push(paths.names[i]);
    out.punct('=');
    out.push(paths.names[i]);
    push_display_call(out);
  }
  return out;
}

// Input tokens to be followed by generated ones.
TokenStream unjoined(Tokens tokens) {
  TokenStream out(tokens);
  out.end_alone();
  return out;
}

// The formatting call of one format: straight to the trait of its one argument
// when the format is just that placeholder, else `write!`.
TokenStream format_call(const FmtAttribute& f, const ast::Fields& fields) {
  // A path shown through `display()` goes through `write!` like any argument.
  if (auto call = f.transparent_call_on_fields(fields); call && f.path_displays(fields).empty()) {
    return quote<"tivora::core::fmt::#trait::fmt(#expr, __tivora_f)">(
        {"trait", call->trait_ident}, {"expr", call->expr.to_tokens()});
  }
  return quote<"tivora::core::write!(__tivora_f, #args)">({"args", format_args(f, fields)});
}

// One struct or one enum variant.
struct FormatTarget {
  const ContainerAttributes& attrs;
  const ast::Fields& fields;
  const Token& ident;
  std::span<const std::string_view> type_params;
  const Token& trait_ident;
  std::string_view attr_name;
  const FmtAttribute* shared_attr;  // the enum's own format, for a variant

  // HAS_SHARED: a shared format that is more than `{_variant}` handed to the
  // derived trait itself. WRAPPING: it wraps the variant's output, `_variant`.
  std::pair<bool, bool> shared_attr_info() const {
    if (!shared_attr) return {false, false};
    bool mentions_variant = shared_attr->contains_arg("_variant");
    auto call = shared_attr->transparent_call();
    bool has_shared = !call || call->trait_ident.text != trait_ident.text || !mentions_variant;
    return {has_shared, has_shared && mentions_variant};
  }

  Result<TokenStream> generate_body() const {
    auto [has_shared, wrapping] = shared_attr_info();
    const FmtAttribute* own = attrs.fmt ? &*attrs.fmt : nullptr;

    TokenStream out;
    if (own) {
      out = wrapping
                ? quote<"&tivora::core::format_args!(#args)">({"args", format_args(*own, fields)})
                : format_call(*own, fields);
    } else if (wrapping || !has_shared) {
      if (fields.size() == 0) {
        Token name = str_literal(ident.unraw());
        out = wrapping ? TokenStream(Tokens(&name, 1))
                       : quote<"__tivora_f.write_str(#name)">({"name", name});
      } else if (fields.size() == 1) {
        Token binding = fmt_args_idents(fields)[0];
        // `{:p}` formats the address of its argument's referent: handing it the
        // binding (a reference to the field) would print where the field is
        // stored, so the field itself goes in, as the unwrapped form does.
        TokenStream arg;
        if (trait_ident.text == "Pointer") arg.punct('*');
        arg.push(binding);
        out = wrapping
                  ? quote<"&tivora::core::format_args!(#lit, #b)">(
                        {"lit", trait_name_to_default_placeholder_literal(trait_ident)}, {"b", arg})
                  : quote<"tivora::core::fmt::#trait::fmt(#b, __tivora_f)">({"trait", trait_ident},
                                                                            {"b", binding});
      } else {
        return Error(concat({"struct or enum variant with more than 1 field must have `#[",
                             attr_name, "(\"...\", ...)]` attribute"}),
                     fields.group->span);
      }
    }

    // Wrap the variant's own output into the shared format.
    if (shared_attr && (own ? wrapping : has_shared)) {
      TokenStream shared = format_call(*shared_attr, fields);
      if (out.empty()) return shared;
      return quote<"match #own { _variant => #shared }">({"own", out}, {"shared", shared});
    }
    return out;
  }

  // `TYPE: tivora::core::fmt::TRAIT` for each field type that a placeholder
  // formats and that mentions a type parameter.
  void placeholder_bounds(const FmtAttribute& f, std::vector<TokenStream>& out) const {
    for (const BoundedType& b : f.bounded_types(fields)) {
      if (!contains_generics(*b.ty, type_params)) continue;
      out.push_back(quote<"#ty: tivora::core::fmt::#trait">({"ty", unjoined(b.ty->tokens)},
                                                            {"trait", ident_token(b.trait_name)}));
    }
  }

  std::vector<TokenStream> generate_bounds() const {
    auto [has_shared, wrapping] = shared_attr_info();
    std::vector<TokenStream> out;
    if (attrs.fmt) {
      placeholder_bounds(*attrs.fmt, out);
      for (const auto& p : attrs.bounds.predicates) out.emplace_back(p.tokens);
      if (wrapping) placeholder_bounds(*shared_attr, out);
      return out;
    }
    if ((wrapping || !has_shared) && fields.size() > 0) {
      const ast::Type& first = *fields.fields[0].ty;
      if (contains_generics(first, type_params)) {
        out.push_back(quote<"#ty: tivora::core::fmt::#trait">({"ty", unjoined(first.tokens)},
                                                              {"trait", trait_ident}));
      }
    }
    if (has_shared) placeholder_bounds(*shared_attr, out);
    return out;
  }
};

Result<Generated> expand_struct(const ast::Fields& fields, const ItemContext& cx) {
  FormatTarget e{cx.attrs, fields, cx.ident, cx.type_params, cx.trait_ident, cx.attr_name, nullptr};
  Generated out;
  out.predicates = e.generate_bounds();
  TV_TRY(formatting, e.generate_body());
  std::vector<Token> bindings = fmt_args_idents(fields);
  for (size_t i = 0; i < fields.size(); ++i) {
    const ast::Field& f = fields.fields[i];
    Token member = f.ident ? *f.ident : int_literal(i);
    if (!cx.packed) {
      quote_into<"let #b = &self.#m;">(out.body, {"b", bindings[i]}, {"m", member});
      continue;
    }
    // A field of a packed struct may be unaligned, and a reference to it is
    // refused: the binding is a reference to a copy, so that formats and
    // arguments read it as any other binding. The helper requires `Copy`; its
    // type argument is the field's type with its spans, where rustc then
    // reports a field type that is not.
    quote_into<"let #b = &tivora::__private::copy_packed_field::<#ty>(self.#m);">(
        out.body, {"b", bindings[i]}, {"ty", unjoined(f.ty->tokens)}, {"m", member});
  }
  out.body.append(formatting);
  return out;
}

Result<Generated> expand_enum(const ast::DeriveInput& input, const ItemContext& cx) {
  const FmtAttribute* shared = cx.attrs.fmt ? &*cx.attrs.fmt : nullptr;
  if (shared) {
    for (const Placeholder& p : shared->placeholders_by_arg("_variant")) {
      if (p.has_modifiers || p.trait_name != "Display") {
        return Error("shared format `_variant` placeholder cannot contain format specifiers",
                     shared->span());
      }
    }
  }

  Generated out;
  TokenStream arms;
  for (const ast::Variant& v : input.variants) {
    TV_TRY(parsed, ContainerAttributes::parse_attrs(v.attrs, cx.attr_name));
    ContainerAttributes attrs = parsed ? std::move(*parsed).into_inner() : ContainerAttributes{};
    if (!attrs.fmt && v.fields.size() == 0 && cx.attr_name != "display") {
      return Error(
          concat({"implicit formatting of unit enum variant is supported only for `Display` "
                  "macro, use `#[",
                  cx.attr_name, "(\"...\")]` to explicitly specify the formatting"}),
          span_of(group_inner(input.variants_group)));
    }
    FormatTarget e{attrs, v.fields, *v.ident, cx.type_params, cx.trait_ident, cx.attr_name, shared};
    TV_TRY(body, e.generate_body());
    for (TokenStream& p : e.generate_bounds()) out.predicates.push_back(std::move(p));

    TokenStream bindings;
    std::vector<Token> names = fmt_args_idents(v.fields);
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) bindings.punct(',');
      bindings.push(names[i]);
    }
    TokenStream pattern = quote<"Self::#v">({"v", *v.ident});
    if (v.fields.style == ast::Fields::Style::Named) {
      pattern.group(Delim::Brace, bindings);
    } else if (v.fields.style == ast::Fields::Style::Unnamed) {
      pattern.group(Delim::Paren, bindings);
    }
    quote_into<"#pat => { #body },">(arms, {"pat", pattern}, {"body", body});
  }
  out.body = input.variants.empty() ? quote<"match *self {}">()
                                    : quote<"match self { #arms }">({"arms", arms});
  return out;
}

Result<Generated> expand_union(const ast::Fields& fields, const ItemContext& cx) {
  if (!cx.attrs.fmt) {
    return Error(concat({"unions must have `#[", cx.attr_name, "(\"...\", ...)]` attribute"}),
                 fields.group->span);
  }
  Generated out;
  for (const auto& p : cx.attrs.bounds.predicates) out.predicates.emplace_back(p.tokens);
  out.body = quote<"tivora::core::write!(__tivora_f, #fmt)">({"fmt", cx.attrs.fmt->to_tokens()});
  return out;
}

// The item's own where clause followed by `extra`; nothing when both are empty.
TokenStream where_clause(const ast::Generics& generics, const std::vector<TokenStream>& extra,
                         TokenStream own) {
  if (extra.empty()) return own;
  TokenStream out;
  const auto& wc = generics.where_clause;
  if (wc && wc->where_token) {
    out.push(*wc->where_token);
  } else {
    out.ident("where");
  }
  bool first = true;
  auto add = [&](Tokens predicate) {
    if (!first) out.punct(',');
    first = false;
    out.append(unjoined(predicate));
  };
  if (wc) {
    for (const auto& p : wc->predicates) add(p.tokens);
  }
  for (const auto& p : extra) add(p);
  return out;
}

}  // namespace

Result<TokenStream> expand(const utils::Item& item) {
  const ast::DeriveInput& input = item.input;
  std::string_view trait = normalize_trait_name(item.trait_name);
  std::string_view attr_name = item.helper;

  TV_TRY(parsed, ContainerAttributes::parse_attrs(input.attrs, attr_name));
  ContainerAttributes attrs = parsed ? std::move(*parsed).into_inner() : ContainerAttributes{};

  ItemContext cx{attrs, {}, *input.ident, ident_token(trait), attr_name, utils::is_packed(input)};
  for (const auto& p : input.generics.params) {
    if (p.kind == ast::GenericParam::Kind::Type) cx.type_params.push_back(p.ident->text);
  }

  using Data = ast::DeriveInput::Data;
  Result<Generated> generated = input.data == Data::Struct ? expand_struct(input.fields, cx)
                                : input.data == Data::Enum ? expand_enum(input, cx)
                                                           : expand_union(input.fields, cx);
  if (!generated) return generated.release_error();

  const ast::SplitGenerics& split = item.generics;
  TokenStream wc = where_clause(input.generics, generated->predicates, split.where_clause);
  return quote<
      "#[allow(unreachable_code)] #[automatically_derived] "
      "impl #ig tivora::core::fmt::#trait for #name #tg #wc { "
      "fn fmt(&self, __tivora_f: &mut tivora::core::fmt::Formatter<'_>) "
      "-> tivora::core::fmt::Result { #body } }">(
      {"ig", split.impl_generics}, {"trait", cx.trait_ident}, {"name", *input.ident},
      {"tg", split.type_generics}, {"wc", wc}, {"body", generated->body});
}

}  // namespace tv::fmt::display
