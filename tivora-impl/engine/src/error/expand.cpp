#include "error/expand.h"

#include <optional>
#include <string>
#include <vector>

#include "error/roles.h"
#include "syntax/quote.h"
#include "utils/generics.h"
#include "utils/packed.h"

namespace tv::error {
namespace {

// What the methods of one struct or enum consist of.
struct Rendered {
  std::vector<const ast::Type*> bounds;
  std::vector<const ast::Type*> forward_bounds;  // need only the error trait
  std::optional<TokenStream> source_body;
  std::optional<TokenStream> provide_body;
};

// Where rustc reports a source type that is not an error: the type's first token
// (a generated token carries the span of one input token).
Span source_type_span(const ParsedFields& p) {
  return Span::of(span_of(p.source_type->tokens).lo);
}

// What `source()` returns for the source field held in `expr` (`self.x`, or a
// binding to it): the field as an error, or the error inside an `Option`. The
// method name stands at the source's type, so that rustc's "method cannot be
// called" for a type that is not an error points at the user's field.
TokenStream render_some(Tokens expr, const ParsedFields& p) {
  // A forwarding wrapper hands on the field's own source, so that a chain of
  // sources shows the field's message once (as the wrapper's).
  if (p.forward) return quote("tivora::with_trait::Error::source(#e)", {{"e", expr}});
  Token method = ident_token("as_dyn_error", source_type_span(p));
  if (p.optional_source) {
    return quote("#e.as_ref().map(|source| source.#m())", {{"e", expr}, {"m", method}});
  }
  return quote("Some(#e.#m())", {{"e", expr}, {"m", method}});
}

// Forwards the request to the source, given `field`, a reference to the source
// field; an optional source forwards only when it holds an error. (The call keeps
// the call-site span: a path at the user's span would meet the user's lints.)
TokenStream provide_source(Tokens field, const ParsedFields& p) {
  if (p.optional_source) {
    return quote(
        "if let Some(source) = #f { tivora::with_trait::Error::provide(source, request); }",
        {{"f", field}});
  }
  return quote("tivora::with_trait::Error::provide(#f, request);", {{"f", field}});
}

std::optional<TokenStream> render_source_as_struct(const ParsedFields& p) {
  if (!p.source) return std::nullopt;
  if (!p.forward) return render_some(p.data.members[*p.source], p);
  TokenStream field = quote("&#m", {{"m", p.data.members[*p.source]}});
  return render_some(field, p);
}

std::optional<TokenStream> render_provide_as_struct(const ParsedFields& p) {
  if (!p.backtrace) return std::nullopt;
  TokenStream body;
  if (p.source != p.backtrace) {
    quote_into(body, "request.provide_ref::<::std::backtrace::Backtrace>(&#m);",
               {{"m", p.data.members[*p.backtrace]}});
  }
  if (p.source) body.append(provide_source(quote("&#m", {{"m", p.data.members[*p.source]}}), p));
  return body;
}

// The variant's pattern with the given enabled fields bound to the given names.
TokenStream pattern(const ParsedFields& p,
                    std::initializer_list<std::pair<size_t, const char*>> binds) {
  std::vector<size_t> positions;
  std::vector<TokenStream> bindings;
  for (auto [field, name] : binds) {
    positions.push_back(p.data.field_positions[field]);
    TokenStream b;
    b.ident(name);
    bindings.push_back(std::move(b));
  }
  return p.data.matcher(positions, bindings);
}

std::optional<TokenStream> render_source_as_enum_variant_match_arm(const ParsedFields& p) {
  if (!p.source) return std::nullopt;
  return quote("#pat => #some", {{"pat", pattern(p, {{*p.source, "source"}})},
                                 {"some", render_some(quote("source"), p)}});
}

std::optional<TokenStream> render_provide_as_enum_variant_match_arm(const ParsedFields& p) {
  if (!p.backtrace) return std::nullopt;
  if (!p.source) {
    return quote("#pat => { request.provide_ref::<::std::backtrace::Backtrace>(backtrace); }",
                 {{"pat", pattern(p, {{*p.backtrace, "backtrace"}})}});
  }
  TokenStream forward = provide_source(quote("source"), p);
  if (*p.source == *p.backtrace) {
    return quote("#pat => { #forward }",
                 {{"pat", pattern(p, {{*p.source, "source"}})}, {"forward", forward}});
  }
  return quote(
      "#pat => { request.provide_ref::<::std::backtrace::Backtrace>(backtrace); #forward }",
      {{"pat", pattern(p, {{*p.source, "source"}, {*p.backtrace, "backtrace"}})},
       {"forward", forward}});
}

// A hash of a type's tokens that equal types (`ast::same_type`: spans and
// spacing left out) share.
size_t type_hash(const ast::Type& ty) {
  size_t h = ty.tokens.size();
  for (const Token& t : ty.tokens) {
    size_t x = static_cast<size_t>(t.kind);
    if (t.kind == Kind::Ident || t.kind == Kind::Literal) {
      x ^= std::hash<std::string_view>{}(t.text);
    } else if (t.kind == Kind::Punct) {
      x ^= static_cast<size_t>(static_cast<unsigned char>(t.ch)) << 8;
    } else {
      x ^= static_cast<size_t>(t.delim) << 8;
    }
    h = h * 1099511628211u ^ x;
  }
  return h;
}

struct TypeProbe {
  const std::vector<const ast::Type*>& types;
  const ast::Type& ty;
};

bool is_probed_type(const void* probe, uint32_t position) {
  const auto& p = *static_cast<const TypeProbe*>(probe);
  return ast::same_type(*p.types[position], p.ty);
}

// The bound types of all variants, each once, in the order first met; a type
// is compared only with those of the same hash.
struct BoundSet {
  std::vector<const ast::Type*>& types;
  HashSlots slots;

  void add(const std::vector<const ast::Type*>& from) {
    for (const ast::Type* ty : from) {
      size_t h = type_hash(*ty);
      slots.make_room(static_cast<uint32_t>(types.size()));
      TypeProbe probe{types, *ty};
      HashSlots::Slot& slot = slots.find(h, is_probed_type, &probe);
      if (slot.entry != 0) continue;
      types.push_back(ty);
      slot = {static_cast<uint32_t>(types.size()), static_cast<uint32_t>(h)};
    }
  }
};

Result<Rendered> render_struct(const utils::NameSet& type_params, const utils::State& state) {
  TV_TRY(parsed, parse_fields(type_params, state));
  if (utils::is_packed(*state.input)) {
    // `source()` and `provide()` hand out references to their fields; without a
    // source and a backtrace the impl has no method and references nothing.
    if (parsed.forward) {
      return utils::packed_field_error(*parsed.data.fields[*parsed.source],
                                       "`#[error(forward)]` passes a reference to it on");
    }
    if (parsed.source) {
      return utils::packed_field_error(
          *parsed.data.fields[*parsed.source],
          "`source()` returns a reference to it (mark it `#[error(not(source))]`)");
    }
    if (parsed.backtrace) {
      return utils::packed_field_error(
          *parsed.data.fields[*parsed.backtrace],
          "`provide()` hands out a reference to it (mark it `#[error(not(backtrace))]`)");
    }
  }
  return Rendered{parsed.bounds, parsed.forward_bounds, render_source_as_struct(parsed),
                  render_provide_as_struct(parsed)};
}

// `match self { ARMS, _ => FALLBACK }`, the `_` arm only when some variant has
// no arm of its own; nothing without arms.
std::optional<TokenStream> match_body(std::vector<TokenStream>& arms, size_t variants,
                                      std::string_view fallback) {
  if (arms.empty()) return std::nullopt;
  if (arms.size() < variants) arms.push_back(quote(fallback));
  TokenStream inner;
  for (size_t i = 0; i < arms.size(); ++i) {
    if (i > 0) inner.punct(',');
    inner.append(arms[i]);
  }
  return quote("match self { #arms }", {{"arms", inner}});
}

Result<Rendered> render_enum(const utils::NameSet& type_params, const utils::State& state) {
  const ast::DeriveInput& input = *state.input;
  Rendered out;
  BoundSet bounds{out.bounds, {}};
  BoundSet forward_bounds{out.forward_bounds, {}};
  std::vector<TokenStream> source_arms;
  std::vector<TokenStream> provide_arms;
  // The variants' states were built with the enum's: an enabled variant resolves
  // its fields against the same defaults either way (the enum and its variants
  // take only `ignore`).
  for (const utils::State* variant_state : state.enabled_variant_data().variant_states) {
    TV_TRY(parsed, parse_fields(type_params, *variant_state));
    if (auto arm = render_source_as_enum_variant_match_arm(parsed)) {
      source_arms.push_back(std::move(*arm));
    }
    if (auto arm = render_provide_as_enum_variant_match_arm(parsed)) {
      provide_arms.push_back(std::move(*arm));
    }
    bounds.add(parsed.bounds);
    forward_bounds.add(parsed.forward_bounds);
  }
  out.source_body = match_body(source_arms, input.variants.size(), "_ => None");
  out.provide_body = match_body(provide_arms, input.variants.size(), "_ => ()");
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

Result<TokenStream> expand(const ast::DeriveInput& input, std::string_view trait_name) {
  TV_TRY(state, utils::State::with_attr_params(input, trait_name, lower(trait_name),
                                               allowed_attr_params()));
  utils::NameSet type_params;
  for (const auto& p : input.generics.params) {
    if (p.kind == ast::GenericParam::Kind::Type) type_params.insert(p.ident->text);
  }
  auto rendered = state.derive_type == utils::DeriveType::Enum ? render_enum(type_params, state)
                                                               : render_struct(type_params, state);
  if (!rendered) return rendered.release_error();

  TokenStream methods;
  if (rendered->source_body) {
    quote_into(methods,
               "fn source(&self) -> Option<&(dyn tivora::with_trait::Error + 'static)> { "
               "use tivora::__private::AsDynError; #body }",
               {{"body", *rendered->source_body}});
  }
  if (rendered->provide_body) {
    quote_into(methods,
               "fn provide<'_request>(&'_request self, "
               "request: &mut tivora::core::error::Request<'_request>,) { #body }",
               {{"body", *rendered->provide_body}});
  }

  // The where clause: the source types' bounds, then the forwarded fields'
  // types' (the error trait alone: `source()` of the field is already `'static`),
  // then the item's own type, then the item's own predicates.
  auto split = ast::split_for_impl(input.generics);
  if (!type_params.empty() || !rendered->bounds.empty() || !rendered->forward_bounds.empty()) {
    TokenStream clause = quote("where");
    bool first = true;
    auto separate = [&] {
      if (!first) clause.punct(',');
      first = false;
    };
    for (const ast::Type* ty : rendered->bounds) {
      separate();
      quote_into(clause,
                 "#ty: tivora::core::fmt::Debug + tivora::core::fmt::Display + "
                 "tivora::with_trait::Error + 'static",
                 {{"ty", ty->tokens}});
    }
    for (const ast::Type* ty : rendered->forward_bounds) {
      separate();
      quote_into(clause, "#ty: tivora::with_trait::Error", {{"ty", ty->tokens}});
    }
    if (!type_params.empty()) {
      separate();
      quote_into(clause, "#name #tg: tivora::core::fmt::Debug + tivora::core::fmt::Display",
                 {{"name", *input.ident}, {"tg", split.type_generics}});
    }
    split.where_clause = utils::where_clause_ahead(input.generics, clause);
  }
  return quote(
      "#[automatically_derived] impl #ig tivora::with_trait::Error for #name #tg #wc { #methods }",
      {{"ig", split.impl_generics},
       {"name", *input.ident},
       {"tg", split.type_generics},
       {"wc", split.where_clause},
       {"methods", methods}});
}

}  // namespace tv::error
