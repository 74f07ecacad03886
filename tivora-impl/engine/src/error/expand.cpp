#include "error/expand.h"

#include "error/model.h"
#include "syntax/hash_table.h"
#include "syntax/quote.h"
#include "utils/generics.h"
#include "utils/packed.h"

namespace tv::error {
namespace {

// ---- read ----

enum class Role { Source, Backtrace };

// The words `#[error(...)]` allows: `ignore` on an enum, also `forward` on a
// struct and on variants, `ignore`, `source` and `backtrace` on fields.
constexpr std::string_view kOnEnum[] = {"ignore"};
constexpr std::string_view kOnVariantOrStruct[] = {"ignore", "forward"};
constexpr std::string_view kOnField[] = {"ignore", "source", "backtrace"};
constexpr utils::AttrParams kAllowedAttrParams{kOnEnum, kOnVariantOrStruct, kOnVariantOrStruct,
                                               kOnField};

// Whether `ty` is a path whose last segment is `Backtrace` without arguments.
bool is_backtrace_type(const ast::Type& ty) {
  if (ty.kind != ast::Type::Kind::Path || ty.path.segments.empty()) return false;
  const ast::PathSegment& last = ty.path.segments.back();
  return last.ident->is_ident("Backtrace") && last.arguments.kind == ast::PathArguments::Kind::None;
}

// `E` when `ty` is written `Option<E>` (any path whose last segment is `Option`
// with one type argument, not a qualified path), also inside invisible groups;
// null otherwise.
const ast::Type* option_inner_type(const ast::Type& written) {
  // A type handed to a macro as a `$t:ty` fragment arrives in an invisible group.
  const ast::Type* ty = &written;
  while (ty->kind == ast::Type::Kind::Group) ty = &*ty->elem;
  if (ty->kind != ast::Type::Kind::Path || ty->qself || ty->path.segments.empty()) return nullptr;
  const ast::PathSegment& last = ty->path.segments.back();
  if (!last.ident->is_ident("Option") ||
      last.arguments.kind != ast::PathArguments::Kind::AngleBracketed ||
      last.arguments.args.size() != 1) {
    return nullptr;
  }
  const ast::GenericArgument& arg = last.arguments.args[0];
  return arg.kind == ast::GenericArgument::Kind::Type ? &*arg.type : nullptr;
}

// Whether a field without an attribute for `role` plays it anyway: by its name
// when the fields are named, by its type (and, for the source, by being the only
// field) when they are not.
bool default_rule(Role role, bool named, const ast::Field& field, size_t n) {
  if (named) {
    if (role == Role::Source) return field.ident && field.ident->text == "source";
    return (field.ident && field.ident->text == "backtrace") || is_backtrace_type(*field.ty);
  }
  if (role == Role::Source) return n == 1 && !is_backtrace_type(*field.ty);
  return is_backtrace_type(*field.ty);
}

// The field for one role: the one marked for it, else the one the default rule
// names; `n` counts all fields.
Choice choose(Role role, const utils::MultiFieldData& data, size_t n) {
  Choice marked;
  Choice inferred;
  for (size_t i = 0; i < data.fields.size(); ++i) {
    const utils::MetaInfo& info = data.infos[i].info;
    std::optional<bool> flag = role == Role::Source ? info.source : info.backtrace;
    if (flag == true) {
      marked.add(i);
    } else if (!flag && default_rule(role, data.named, *data.fields[i], n)) {
      inferred.add(i);
    }
  }
  if (marked.field == kNone) return inferred;
  marked.marked = true;
  return marked;
}

// In a two-field tuple, the field beside the backtrace is the source unless it is
// ignored or marked `not(source)`.
void infer_source_field(Fields& f) {
  if (f.source.field != kNone || f.backtrace.field == kNone || f.field_count != 2) return;
  const size_t other = 1 - f.data.field_positions[f.backtrace.field];
  for (size_t i = 0; i < f.data.fields.size(); ++i) {
    if (f.data.field_positions[i] == other && f.data.infos[i].info.source != false) {
      f.source.field = i;
    }
  }
}

// A struct or variant marked `#[error(forward)]`: its one field is its source
// and may also be its backtrace. Another number of fields, or a field kept from
// being the source, leaves the source unset for `check` to report.
void read_forward(Fields& f, const utils::State& state) {
  const ast::List<ast::Attribute>& attrs =
      state.variant ? state.variant->attrs : state.input->attrs;
  f.forward = utils::find_meta_attr(state.attr_name, attrs);
  TV_INVARIANT(f.forward != nullptr);
  if (f.field_count != 1) return;
  const utils::FullMetaInfo& own = state.member_infos[0];
  if (own.info.enabled == false || own.info.source == false) {
    f.forward_refused_at = utils::find_meta_attr(state.attr_name, state.fields[0]->attrs);
    f.forward_refusal = own.info.enabled == false ? "ignore" : "not(source)";
    return;
  }
  if (!own.enabled) {
    // `#[error(ignore, forward)]` on the struct: its field, saying nothing, is
    // ignored with it.
    f.forward_refused_at = f.forward;
    f.forward_refusal = "ignore";
    return;
  }
  f.source.field = 0;
  f.backtrace = choose(Role::Backtrace, f.data, 1);
  f.source_type = f.data.field_types[0];
}

// `state` is the state of a struct or of one variant.
Fields read_fields(const utils::NameSet& type_params, const utils::State& state) {
  Fields f;
  f.data = state.enabled_fields_data();
  f.field_count = state.fields.size();
  f.is_variant = state.variant != nullptr;
  if (state.container_info.forward) {
    read_forward(f, state);
  } else {
    f.source = choose(Role::Source, f.data, f.field_count);
    f.backtrace = choose(Role::Backtrace, f.data, f.field_count);
    if (!f.data.named) infer_source_field(f);
    if (f.source.field != kNone) {
      const ast::Type& field_type = *f.data.field_types[f.source.field];
      const ast::Type* inner = option_inner_type(field_type);
      f.source_type = inner ? inner : &field_type;
      f.optional_source = inner != nullptr;
    }
  }
  if (f.source_type) {
    f.bound = utils::get_if_type_parameter_used_in_type(type_params, *f.source_type);
  }
  return f;
}

// A hash of a type's tokens that equal types (`ast::same_type`: spans and
// spacing left out) share.
size_t type_hash(const ast::Type& ty) {
  size_t h = ty.tokens.size();
  for (const Token& t : ty.tokens) {
    size_t x = static_cast<size_t>(t.kind);
    if (t.kind == TokenKind::Ident || t.kind == TokenKind::Literal) {
      x ^= std::hash<std::string_view>{}(t.text);
    } else if (t.kind == TokenKind::Punct) {
      x ^= static_cast<size_t>(static_cast<unsigned char>(t.ch)) << 8;
    } else {
      x ^= static_cast<size_t>(t.delim) << 8;
    }
    h = h * 1099511628211u ^ x;
  }
  return h;
}

struct TypeProbe {
  const ast::List<const ast::Type*>& types;
  const ast::Type& ty;
};

bool is_probed_type(const void* probe, uint32_t position) {
  const auto& p = *static_cast<const TypeProbe*>(probe);
  return ast::same_type(*p.types[position], p.ty);
}

// Bound types, each once, in the order first met (an enum may have thousands of
// variants); a type is compared only with those of the same hash.
struct BoundSet {
  ast::List<const ast::Type*>& types;
  HashSlots slots;

  void add(const ast::Type& ty) {
    TypeProbe probe{types, ty};
    if (slots.add(type_hash(ty), is_probed_type, &probe, static_cast<uint32_t>(types.size()))) {
      types.push_back(&ty);
    }
  }
};

// ---- check ----

Status check_choice(Role role, const Fields& f) {
  const Choice& c = role == Role::Source ? f.source : f.backtrace;
  if (c.rival == kNone) return {};
  Span at = span_of(f.data.fields[c.rival]->tokens);
  if (c.marked) {
    return Error(concat({"Multiple `", role == Role::Source ? "source" : "backtrace",
                         "` attributes specified. Single attribute per struct/enum variant "
                         "allowed."}),
                 at);
  }
  return Error(
      "Conflicting fields found. Consider specifying some `#[error(...)]` attributes to resolve "
      "conflict.",
      at);
}

// Forwarding first, then the source, then the backtrace.
Status check_fields(std::string_view attr_name, const Fields& f) {
  if (f.forward && f.field_count != 1) {
    const bool several = f.field_count > 1;
    // The count is written by the literal maker, which formats it out of line.
    return Error(
        concat({"`#[", attr_name, "(forward)]` passes `source()` on to a single field, but this ",
                f.is_variant ? "variant" : "struct", " has ", int_literal(f.field_count).text,
                " fields", several ? "; mark the source `#[" : "", several ? attr_name : "",
                several ? "(source)]` instead" : ""}),
        span_of(f.forward->tokens));
  }
  if (f.forward_refused_at) {
    return Error(
        concat({"the field of `#[", attr_name,
                "(forward)]` is the error it forwards to; it cannot be `", f.forward_refusal, "`"}),
        span_of(f.forward_refused_at->tokens));
  }
  TV_CHECK(check_choice(Role::Source, f));
  return check_choice(Role::Backtrace, f);
}

// `source()` and `provide()` hand out references to their fields; without a
// source and a backtrace the impl has no method and references nothing.
Status check_packed(const Fields& f) {
  // The source is reported before the backtrace (a forwarding wrapper's field
  // is its source).
  const bool source = f.source.field != kNone;
  if (!source && f.backtrace.field == kNone) return {};
  return utils::packed_field_error(
      *f.data.fields[source ? f.source.field : f.backtrace.field],
      f.forward ? "`#[error(forward)]` passes a reference to it on"
      : source  ? "`source()` returns a reference to it (mark it `#[error(not(source))]`)"
                : "`provide()` hands out a reference to it (mark it `#[error(not(backtrace))]`)");
}

// ---- emit ----

// Where rustc reports a source type that is not an error: the type's first token
// (a generated token carries the span of one input token).
Span source_type_span(const Fields& f) {
  return Span::of(span_of(f.source_type->tokens).lo);
}

// What `source()` returns for the source held in `expr` (`self.x`, or a binding
// to the field): the field as an error, or the
// error inside an `Option`. The method name stands at the source's type, so that
// rustc's "method cannot be called" for a type that is not an error points at the
// user's field.
TokenStream source_value(Tokens expr, const Fields& f) {
  Token method = ident_token("as_dyn_error", source_type_span(f));
  // A forwarding wrapper hands on the field's own source, so that a chain of
  // sources shows the field's message once (as the wrapper's). The field is
  // reached as an error by auto-deref, so that a boxed trait object or a report
  // type that dereferences to one (and is no error itself) forwards too.
  if (f.forward) {
    return quote<"tivora::with_trait::Error::source(#e.#m())">({"e", expr}, {"m", method});
  }
  if (f.optional_source) {
    return quote<"#e.as_ref().map(|source| source.#m())">({"e", expr}, {"m", method});
  }
  return quote<"Some(#e.#m())">({"e", expr}, {"m", method});
}

// What `provide()` does, given references to the backtrace and to the source
// (either may be missing; the same field is offered as the source only): offers
// the backtrace, then forwards the request to the source, an optional one only
// when it holds an error. (The calls keep the call-site span: a path at the
// user's span would meet the user's lints.)
TokenStream provide_statements(const Fields& f, Tokens backtrace, Tokens source) {
  TokenStream out;
  if (f.source.field != f.backtrace.field) {
    quote_into<"request.provide_ref::<::std::backtrace::Backtrace>(#b);">(out, {"b", backtrace});
  }
  if (f.source.field == kNone) return out;
  if (f.optional_source) {
    quote_into<"if let Some(source) = #s { tivora::with_trait::Error::provide(source, request); }">(
        out, {"s", source});
  } else if (f.forward) {
    // As in `source()`: the field as an error, by auto-deref.
    quote_into<
        "{ use tivora::__private::AsDynError; "
        "tivora::with_trait::Error::provide(#s.as_dyn_error(), request); }">(out, {"s", source});
  } else {
    quote_into<"tivora::with_trait::Error::provide(#s, request);">(out, {"s", source});
  }
  return out;
}

// `&self.FIELD` of an enabled field.
TokenStream field_ref(const Fields& f, size_t field) {
  return quote<"&#m">({"m", f.data.members[field]});
}

void emit_struct(const Fields& f, TokenStream& source_body, TokenStream& provide_body) {
  if (f.source.field != kNone) {
    size_t field = f.source.field;
    source_body = source_value(f.data.members[field], f);
  }
  if (f.backtrace.field != kNone) {
    TokenStream source;
    // A forwarded field is reached through a method call, which borrows it.
    if (f.source.field != kNone) {
      source =
          f.forward ? TokenStream(f.data.members[f.source.field]) : field_ref(f, f.source.field);
    }
    provide_body = provide_statements(f, field_ref(f, f.backtrace.field), source);
  }
}

// The variant's pattern with the source field bound to `source` and, for
// `provide()`, the backtrace field, when it is another one, to `backtrace`;
// `names` holds those two bindings, in that order.
TokenStream pattern(const Fields& f, bool with_backtrace, const TokenStream (&names)[2]) {
  size_t positions[2];
  size_t n = 0;
  const bool source = f.source.field != kNone;
  if (source) positions[n++] = f.data.field_positions[f.source.field];
  if (with_backtrace && f.backtrace.field != f.source.field) {
    positions[n++] = f.data.field_positions[f.backtrace.field];
  }
  return f.data.matcher({positions, n}, {names + (source ? 0 : 1), n});
}

// `match self { ARMS, _ => FALLBACK }`, the `_` arm only when some of the
// enum's variants has no arm; nothing without arms.
TokenStream match_body(TokenStream& arms, size_t count, size_t variants,
                       const TokenStream& fallback) {
  if (count == 0) return {};
  if (count < variants) {
    arms.punct(',');
    arms.append(fallback);
  }
  return quote<"match self { #arms }">({"arms", arms});
}

void emit_enum(const Model& model, TokenStream& source_body, TokenStream& provide_body) {
  TokenStream names[2];  // the bindings of `pattern`
  names[0].ident("source");
  names[1].ident("backtrace");
  const TokenStream& source = names[0];
  const TokenStream& backtrace = names[1];
  TokenStream source_arms;
  TokenStream provide_arms;
  size_t source_count = 0;
  size_t provide_count = 0;
  for (const Fields& f : model.bodies) {
    if (f.source.field != kNone) {
      if (source_count++ > 0) source_arms.punct(',');
      quote_into<"#pat => #value">(source_arms, {"pat", pattern(f, false, names)},
                                   {"value", source_value(source, f)});
    }
    if (f.backtrace.field != kNone) {
      if (provide_count++ > 0) provide_arms.punct(',');
      quote_into<"#pat => { #body }">(provide_arms, {"pat", pattern(f, true, names)},
                                      {"body", provide_statements(f, backtrace, source)});
    }
  }
  size_t variants = model.item.input.variants.size();
  source_body = match_body(source_arms, source_count, variants, quote<"_ => None">());
  provide_body = match_body(provide_arms, provide_count, variants, quote<"_ => ()">());
}

}  // namespace

Result<Model> read(const utils::Item& item) {
  const ast::DeriveInput& input = item.input;
  // The state reads every helper attribute, those of ignored variants too, and
  // reports the first that does not parse. Nothing after it fails, so every
  // check can wait until the whole model is read.
  TV_TRY(state,
         utils::State::with_attr_params(input, item.trait_name, item.helper, kAllowedAttrParams));
  Model model(item);
  model.is_enum = state.derive_type == utils::DeriveType::Enum;
  if (model.is_enum) {
    // The variants' states were built with the enum's: an enabled variant
    // resolves its fields against the same defaults either way (the enum and its
    // variants take only `ignore`).
    for (const utils::State* variant : state.enabled_variant_data().variant_states) {
      model.bodies.push_back(read_fields(item.type_params, *variant));
    }
  } else {
    model.packed = utils::is_packed(input);
    model.bodies.push_back(read_fields(item.type_params, state));
  }
  BoundSet bounds{model.bounds, {}};
  BoundSet forward_bounds{model.forward_bounds, {}};
  for (const Fields& f : model.bodies) {
    if (f.bound) (f.forward ? forward_bounds : bounds).add(*f.bound);
  }
  return model;
}

Status check(const Model& model) {
  for (const Fields& f : model.bodies) TV_CHECK(check_fields(model.item.helper, f));
  // After the roles, which decide what a packed struct would reference.
  if (model.packed) return check_packed(model.bodies[0]);
  return {};
}

TokenStream emit(const Model& model) {
  const ast::DeriveInput& input = model.item.input;
  TokenStream source_body;
  TokenStream provide_body;
  if (model.is_enum) {
    emit_enum(model, source_body, provide_body);
  } else {
    emit_struct(model.bodies[0], source_body, provide_body);
  }

  TokenStream methods;
  if (!source_body.empty()) {
    quote_into<
        "fn source(&self) -> Option<&(dyn tivora::with_trait::Error + 'static)> { "
        "use tivora::__private::AsDynError; #body }">(methods, {"body", source_body});
  }
  if (!provide_body.empty()) {
    quote_into<
        "fn provide<'_request>(&'_request self, "
        "request: &mut tivora::core::error::Request<'_request>,) { #body }">(
        methods, {"body", provide_body});
  }

  // The where clause: the source types' bounds, then the forwarded fields'
  // types' (the error trait alone: `source()` of the field is already `'static`),
  // then the item's own type, then the item's own predicates.
  const ast::SplitGenerics& split = model.item.generics;
  const bool generic = !model.item.type_params.empty();
  TokenStream where_clause;
  if (generic || !model.bounds.empty() || !model.forward_bounds.empty()) {
    // `where`, then the predicates, a comma before each but the first.
    TokenStream clause = quote<"where">();
    for (const ast::Type* ty : model.bounds) {
      if (clause.size() > 1) clause.punct(',');
      quote_into<
          "#ty: tivora::core::fmt::Debug + tivora::core::fmt::Display + "
          "tivora::with_trait::Error + 'static">(clause, {"ty", ty->tokens});
    }
    for (const ast::Type* ty : model.forward_bounds) {
      if (clause.size() > 1) clause.punct(',');
      quote_into<"#ty: tivora::with_trait::Error">(clause, {"ty", ty->tokens});
    }
    if (generic) {
      if (clause.size() > 1) clause.punct(',');
      quote_into<"#name #tg: tivora::core::fmt::Debug + tivora::core::fmt::Display">(
          clause, {"name", *input.ident}, {"tg", split.type_generics});
    }
    where_clause = utils::where_clause_ahead(input.generics, clause);
  }
  return quote<
      "#[automatically_derived] impl #ig tivora::with_trait::Error for #name #tg #wc { #methods }">(
      {"ig", split.impl_generics}, {"name", *input.ident}, {"tg", split.type_generics},
      {"wc", where_clause.empty() ? split.where_clause.view() : where_clause.view()},
      {"methods", methods});
}

Result<TokenStream> expand(const utils::Item& item) {
  TV_TRY(model, read(item));
  TV_CHECK(check(model));
  return emit(model);
}

}  // namespace tv::error
