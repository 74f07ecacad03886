#include "fmt/display.h"

#include <string>
#include <utility>
#include <vector>

#include "fmt/mod.h"
#include "syntax/quote.h"
#include "utils/packed.h"

namespace tv::fmt::display {
namespace {

// --- The model -----------------------------------------------------------------
//
// `read` parses every formatting attribute of the item once, `emit` writes the
// impl from what was read and reports nothing; the rules on what was read are
// the `check_*` functions below, all called from `read`.

// How an enum's own format applies to its variants.
enum class Shared {
  None,     // no shared format, or one that only hands `_variant` to the derived trait
  Instead,  // a format without `_variant`: it formats each variant that has none of its own
  Around,   // a format around each variant's output, `_variant`
};

// A struct, or one variant of an enum: its fields and its own attributes.
struct Shape {
  const Token* ident;
  const ast::Fields* fields;
  ContainerAttributes attrs;

  const FmtAttribute* fmt() const { return attrs.fmt ? &*attrs.fmt : nullptr; }
};

// What `emit` writes the impl from.
struct Model {
  const utils::Item* item = nullptr;
  const FormattingTrait* trait = nullptr;  // the derived one
  Token trait_ident;
  bool packed = false;  // `#[repr(packed)]`: the struct's fields are bound to copies
  // A union's attributes, or an enum's: its shared format and bounds.
  ContainerAttributes attrs;
  Shared shared = Shared::None;
  ast::List<Shape> shapes;  // the struct, or the enum's variants

  const FmtAttribute* shared_fmt() const { return attrs.fmt ? &*attrs.fmt : nullptr; }
};

// --- The rules -------------------------------------------------------------------

// Without a format, a union has no field to format.
Status check_union(const Model& m) {
  if (m.attrs.fmt) return {};
  return error_at(m.item->input.fields.group->span,
                  {"unions must have `#[", m.item->helper, "(\"...\", ...)]` attribute"});
}

// The shared format names the variant's output, already formatted by the derived
// trait: `{_variant}` takes no options.
Status check_shared(const Model& m) {
  const FmtAttribute* shared = m.shared_fmt();
  if (!shared) return {};
  for (const Placeholder& p : shared->placeholders_by_arg("_variant")) {
    if (p.has_modifiers || p.trait_name != "Display") {
      return error_at(shared->span(),
                      {"shared format `_variant` placeholder cannot contain format specifiers"});
    }
  }
  return {};
}

// Without a format of its own, a shape is formatted by its name or by its one
// field: it may have more fields only where the enum's shared format stands in
// for it, and a unit variant is formatted by its name only for `Display` (a
// shared format does not count for it).
Status check_shape(const Model& m, const Shape& s, bool is_variant) {
  if (s.attrs.fmt) return {};
  size_t fields = s.fields->size();
  if (is_variant && fields == 0 && m.item->helper != "display") {
    return error_at(span_of(group_inner(m.item->input.variants_group)),
                    {"implicit formatting of unit enum variant is supported only for "
                     "`Display` macro, use `#[",
                     m.item->helper, "(\"...\")]` to explicitly specify the formatting"});
  }
  if (fields > 1 && m.shared != Shared::Instead) {
    return error_at(s.fields->group->span,
                    {"struct or enum variant with more than 1 field must have `#[", m.item->helper,
                     "(\"...\", ...)]` attribute"});
  }
  return {};
}

// --- Reading ---------------------------------------------------------------------

Shared shared_of(const FmtAttribute* shared, const Token& trait_ident) {
  if (!shared) return Shared::None;
  bool mentions_variant = shared->contains_arg("_variant");
  auto call = shared->transparent_call();
  if (call && call->trait_ident.text == trait_ident.text && mentions_variant) return Shared::None;
  return mentions_variant ? Shared::Around : Shared::Instead;
}

// Each element is checked as soon as it is read, before the next one is read:
// the first error reported is the first in the item, whether a malformed
// attribute or a broken rule (the enum's shared format before its variants).
Status read(const utils::Item& item, Model& m) {
  const FormattingTrait* trait = find_formatting_trait(item.trait_name);
  // The names come from the derive table, never from the input.
  if (!trait || trait->default_placeholder.empty()) {
    internal_error(concat({"no formatting derive `", item.trait_name, "`"}));
  }
  const ast::DeriveInput& input = item.input;
  m.item = &item;
  m.trait = trait;
  m.trait_ident = ident_token(trait->name);
  m.packed = utils::is_packed(input);
  // The attributes are read in place: a format is large to move.
  using Data = ast::DeriveInput::Data;
  if (input.data == Data::Struct) {
    Shape& s = m.shapes.emplace_back();
    s.ident = input.ident;
    s.fields = &input.fields;
    TV_CHECK(ContainerAttributes::read(input.attrs, item.helper, s.attrs));
    return check_shape(m, s, false);
  }
  TV_CHECK(ContainerAttributes::read(input.attrs, item.helper, m.attrs));
  if (input.data == Data::Union) return check_union(m);
  TV_CHECK(check_shared(m));
  m.shared = shared_of(m.shared_fmt(), m.trait_ident);
  for (const ast::Variant& v : input.variants) {
    Shape& s = m.shapes.emplace_back();
    s.ident = v.ident;
    s.fields = &v.fields;
    TV_CHECK(ContainerAttributes::read(v.attrs, item.helper, s.attrs));
    TV_CHECK(check_shape(m, s, true));
  }
  return {};
}

// --- Writing ---------------------------------------------------------------------
//
// Each writer appends to the stream it is given; the templates a writer shares
// with another are one call here each.

// Input tokens to be followed by generated ones.
TokenStream unjoined(Tokens tokens) {
  TokenStream out(tokens);
  out.end_alone();
  return out;
}

// `tivora::core::fmt::TRAIT::fmt(EXPR, __tivora_f)`
void trait_call(TokenStream& out, const Token& trait, Tokens expr) {
  quote_into<"tivora::core::fmt::#trait::fmt(#expr, __tivora_f)">(out, {"trait", trait},
                                                                  {"expr", expr});
}

// `tivora::core::write!(__tivora_f, ARGS)`
void write_call(TokenStream& out, Tokens args) {
  quote_into<"tivora::core::write!(__tivora_f, #args)">(out, {"args", args});
}

// `&tivora::core::format_args!(ARGS)`
void format_args(TokenStream& out, Tokens args) {
  quote_into<"&tivora::core::format_args!(#args)">(out, {"args", args});
}

// The formatting call of one format: straight to the trait of its one argument
// when the format is just that placeholder, else `write!`.
void format_call(TokenStream& out, const FmtAttribute& f, const ast::Fields& fields) {
  FmtAttribute::PathDisplays paths = f.path_displays(fields);
  // A path shown through `display()` goes through `write!` like any argument.
  if (paths.empty()) {
    if (auto call = f.transparent_call_on_fields(fields)) {
      return trait_call(out, call->trait_ident, call->expr.tokens());
    }
  }
  write_call(out, f.write_args(fields, paths));
}

// A shape without a format of its own, formatted by the derived trait: its name,
// or its one field (`check_shape` lets no more through); as `format_args!` when
// the shared format wraps it.
void default_format(TokenStream& out, const Model& m, const Shape& s, bool wrapping) {
  const ast::Fields& fields = *s.fields;
  if (fields.size() == 0) {
    Token name = str_literal(s.ident->unraw());
    if (wrapping) return put(out, name);
    return quote_into<"__tivora_f.write_str(#name)">(out, {"name", name});
  }
  Token binding = fmt_arg_ident(fields.fields[0]);
  if (!wrapping) return trait_call(out, m.trait_ident, Tokens(&binding, 1));
  TokenStream args;
  put(args, str_literal(m.trait->default_placeholder));
  put_punct(args, ',');
  // `{:p}` formats the address of its argument's referent: handing it the
  // binding (a reference to the field) would print where the field is stored,
  // so the field itself goes in, as the unwrapped form does.
  if (m.trait->name == "Pointer") put_punct(args, '*');
  put(args, binding);
  format_args(out, args);
}

// The statements of `fmt` after the bindings, for one shape.
void shape_body(TokenStream& out, const Model& m, const Shape& s) {
  const FmtAttribute* own = s.fmt();
  bool wrapping = m.shared == Shared::Around;
  // The variant's own output, wrapped into the shared format below.
  bool wrapped = wrapping || (!own && m.shared == Shared::Instead);
  TokenStream inner;
  TokenStream& first = wrapped ? inner : out;
  if (own && wrapping) {
    format_args(first, own->write_args(*s.fields, own->path_displays(*s.fields)));
  } else if (own) {
    format_call(first, *own, *s.fields);
  } else if (m.shared != Shared::Instead) {
    default_format(first, m, s, wrapping);
  }
  if (!wrapped) return;
  if (inner.empty()) return format_call(out, *m.shared_fmt(), *s.fields);
  TokenStream shared;
  format_call(shared, *m.shared_fmt(), *s.fields);
  quote_into<"match #own { _variant => #shared }">(out, {"own", inner}, {"shared", shared});
}

// The where-predicates the derive adds to the item's own, comma-separated.
struct Predicates {
  TokenStream tokens;
  bool empty = true;

  // Each predicate's last punctuation character stands alone.
  void add(Tokens predicate) {
    if (!empty) put_punct(tokens, ',');
    empty = false;
    tokens.append(predicate);
    tokens.end_alone();
  }
  // `TYPE: tivora::core::fmt::TRAIT`, the type as written.
  void add_bound(const ast::Type& ty, const Token& trait) {
    add(ty.tokens);
    quote_into<": tivora::core::fmt::#trait">(tokens, {"trait", trait});
  }
};

// A bound for each field type that a placeholder of `f` formats and that
// mentions a type parameter, by the trait of the placeholder.
void placeholder_bounds(const Model& m, const FmtAttribute& f, const ast::Fields& fields,
                        Predicates& out) {
  for (const BoundedType& b : f.bounded_types(fields)) {
    if (contains_generics(*b.ty, m.item->type_params)) {
      out.add_bound(*b.ty, ident_token(b.trait_name));
    }
  }
}

// The where-predicates one shape needs.
void shape_bounds(const Model& m, const Shape& s, Predicates& out) {
  const FmtAttribute* shared = m.shared_fmt();
  bool wrapping = m.shared == Shared::Around;
  if (const FmtAttribute* own = s.fmt()) {
    placeholder_bounds(m, *own, *s.fields, out);
    for (const auto& p : s.attrs.bounds.predicates) out.add(p.tokens);
    if (wrapping) placeholder_bounds(m, *shared, *s.fields, out);
    return;
  }
  if (m.shared != Shared::Instead && s.fields->size() > 0) {
    const ast::Type& first = *s.fields->fields[0].ty;
    if (contains_generics(first, m.item->type_params)) out.add_bound(first, m.trait_ident);
  }
  if (m.shared != Shared::None) placeholder_bounds(m, *shared, *s.fields, out);
}

// The struct's fields bound by reference, then its formatting.
void struct_body(TokenStream& out, const Model& m, const Shape& s) {
  const ast::Fields& fields = *s.fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const ast::Field& f = fields.fields[i];
    Token binding = fmt_arg_ident(f);
    Token member = f.ident ? *f.ident : int_literal(i);
    if (!m.packed) {
      quote_into<"let #b = &self.#m;">(out, {"b", binding}, {"m", member});
      continue;
    }
    // A field of a packed struct may be unaligned, and a reference to it is
    // refused: the binding is a reference to a copy, so that formats and
    // arguments read it as any other binding. The helper requires `Copy`; its
    // type argument is the field's type with its spans, where rustc then
    // reports a field type that is not.
    quote_into<"let #b = &tivora::__private::copy_packed_field::<#ty>(self.#m);">(
        out, {"b", binding}, {"ty", unjoined(f.ty->tokens)}, {"m", member});
  }
  shape_body(out, m, s);
}

// `match self { Self::V { a, b } => { ... }, ... }`, `match *self {}` for an
// enum without variants.
void enum_body(TokenStream& out, const Model& m) {
  TokenStream scrutinee;
  if (m.shapes.empty()) put_punct(scrutinee, '*');
  put(scrutinee, Token::ident("self"));
  TokenStream arms;
  for (const Shape& s : m.shapes) {
    TokenStream bindings;
    for (const ast::Field& f : s.fields->fields) {
      if (!bindings.empty()) put_punct(bindings, ',');
      put(bindings, fmt_arg_ident(f));
    }
    TokenStream pattern;  // the fields, when the variant has any
    if (s.fields->style == ast::Fields::Style::Named) {
      pattern.group(Delim::Brace, bindings);
    } else if (s.fields->style == ast::Fields::Style::Unnamed) {
      pattern.group(Delim::Paren, bindings);
    }
    TokenStream body;
    shape_body(body, m, s);
    quote_into<"Self::#v #fields => { #body },">(arms, {"v", *s.ident}, {"fields", pattern},
                                                 {"body", body});
  }
  quote_into<"match #scrutinee { #arms }">(out, {"scrutinee", scrutinee}, {"arms", arms});
}

// The item's own where clause followed by `extra`, into `out` unless `extra` is
// empty; what the impl is to hold.
Tokens where_clause(const ast::Generics& generics, const Predicates& extra, const TokenStream& own,
                    TokenStream& out) {
  if (extra.empty) return own;
  const auto& wc = generics.where_clause;
  if (wc && wc->where_token) {
    put(out, *wc->where_token);
  } else {
    put(out, Token::ident("where"));
  }
  if (wc) {
    for (const auto& p : wc->predicates) {
      out.append(p.tokens);
      if (!p.tokens.empty()) out.end_alone();
      put_punct(out, ',');
    }
  }
  out.append(extra.tokens);
  return out;
}

TokenStream emit(const Model& m) {
  const ast::DeriveInput& input = m.item->input;
  Predicates predicates;
  TokenStream body;
  using Data = ast::DeriveInput::Data;
  if (input.data == Data::Union) {
    for (const auto& p : m.attrs.bounds.predicates) predicates.add(p.tokens);
    write_call(body, m.attrs.fmt->to_tokens());
  } else {
    for (const Shape& s : m.shapes) shape_bounds(m, s, predicates);
    if (input.data == Data::Struct) {
      struct_body(body, m, m.shapes[0]);
    } else {
      enum_body(body, m);
    }
  }

  const ast::SplitGenerics& split = m.item->generics;
  TokenStream wc;
  return quote<
      "#[allow(unreachable_code)] #[automatically_derived] "
      "impl #ig tivora::core::fmt::#trait for #name #tg #wc { "
      "fn fmt(&self, __tivora_f: &mut tivora::core::fmt::Formatter<'_>) "
      "-> tivora::core::fmt::Result { #body } }">(
      {"ig", split.impl_generics}, {"trait", m.trait_ident}, {"name", *input.ident},
      {"tg", split.type_generics},
      {"wc", where_clause(input.generics, predicates, split.where_clause, wc)}, {"body", body});
}

}  // namespace

Result<TokenStream> expand(const utils::Item& item) {
  Model model;
  TV_CHECK(read(item, model));
  return emit(model);
}

}  // namespace tv::fmt::display
