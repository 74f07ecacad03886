/*
 * Builds the state of a struct, enum or variant and hands out its enabled members.
 * `with_attr_params` classifies the item, reads the container's and members' attributes, works out
 * the default for silent members, resolves each member against it, and for an enum then builds one
 * state per variant through `with_variant`. The `enabled_*` methods filter those resolved lists,
 * relying on `member_infos` running parallel to `fields` or `variants`. Errors with a span come
 * back as a `Result`; unsupported item shapes throw through `abandon`.
 */
#include "utils/state.h"

#include "syntax/quote.h"

namespace tv::utils {
namespace {

// Being `noreturn`, it can end the union case of the switch in `with_attr_params` without a
// `break`.
[[noreturn]] void abandon(std::string message) {
  throw Abandon{std::move(message)};
}

DeriveType classify(const ast::Fields& fields) {
  // Any style other than unnamed counts as named, so a container without fields gets an empty
  // brace pattern from `matcher`, as in `Item {}`, which Rust accepts for unit structs and
  // variants too.
  return fields.style == ast::Fields::Style::Unnamed ? DeriveType::Unnamed : DeriveType::Named;
}

// A field's name, or its position as an unsuffixed integer with the call-site span.
Token accessor(const ast::Field& field, size_t position) {
  return field.ident ? *field.ident : int_literal(position);
}

// The parts every state starts from: names and trait path.
State base_state(const ast::DeriveInput& input, std::string_view trait_name,
                 std::string_view attr_name) {
  State state;
  state.input = &input;
  state.trait_name = trait_name;
  state.attr_name = attr_name;
  state.method_name = ident_token(attr_name);
  // Interned because the quoted stream is a temporary, while the state keeps only a view of its
  // tokens.
  state.trait_path = intern(quote<"tivora::with_trait::#t">({"t", ident_token(trait_name)}));
  return state;
}

// A variant's state starting from the enum's: the same names and trait path.
State base_state_of(const State& parent) {
  // Built fresh instead of copied from the parent: a copy would start with the enum's lists, and
  // `with_variant` appends to `fields` and `member_infos`.
  State state;
  state.input = parent.input;
  state.trait_name = parent.trait_name;
  state.attr_name = parent.attr_name;
  state.method_name = parent.method_name;
  state.trait_path = parent.trait_path;
  return state;
}

void set_fields(State& state, const ast::Fields& fields) {
  state.derive_type = classify(fields);
  for (const auto& f : fields.fields) state.fields.push_back(&f);
}

// The default of `enabled` for members that say nothing: the `Error` derive takes
// every member; the others take every member unless some member opts in, in which
// case only the members that opt in are taken.
bool default_enabled(std::string_view trait_name, const ast::List<MetaInfo>& raw) {
  if (trait_name == "Error") return true;
  // The first member with an explicit setting decides. If it is enabled, silent members default to
  // disabled; if it is ignored, they stay enabled, and later members are not looked at.
  for (const auto& info : raw) {
    if (info.enabled) return !*info.enabled;
  }
  return true;
}

// The variant's fields and their metadata, resolved against `variant_info`.
Result<State> with_variant(State state, const AttrParams& params, const ast::Variant& variant,
                           const FullMetaInfo& variant_info) {
  set_fields(state, variant.fields);
  state.variant = &variant;
  state.container_info = variant_info;
  for (const auto* f : state.fields) {
    TV_TRY(info, get_meta_info(state.attr_name, f->attrs, params.field_params));
    // Silent fields inherit from the variant directly; `default_enabled` is not consulted among a
    // variant's fields.
    state.member_infos.push_back(info.into_full(variant_info));
  }
  return state;
}

}  // namespace

Result<State> State::with_field_ignore_and_forward(const ast::DeriveInput& input,
                                                   std::string_view trait_name,
                                                   std::string_view attr_name) {
  static constexpr std::string_view kWords[] = {"ignore", "forward"};
  return with_attr_params(input, trait_name, attr_name, AttrParams::all(kWords));
}

Result<State> State::with_attr_params(const ast::DeriveInput& input, std::string_view trait_name,
                                      std::string_view attr_name, const AttrParams& params) {
  State state = base_state(input, trait_name, attr_name);
  std::span<const std::string_view> outer;
  std::span<const std::string_view> inner;
  switch (input.data) {
    case ast::DeriveInput::Data::Union:
      abandon(concat({"cannot derive(", trait_name, ") for union"}));
    case ast::DeriveInput::Data::Struct:
      set_fields(state, input.fields);
      outer = params.struct_params;
      inner = params.field_params;
      break;
    case ast::DeriveInput::Data::Enum:
      state.derive_type = DeriveType::Enum;
      for (const auto& v : input.variants) state.variants.push_back(&v);
      outer = params.enum_params;
      inner = params.variant_params;
      break;
  }

  TV_TRY(container, get_meta_info(attr_name, input.attrs, outer));
  // The readings are kept raw first, because the default for a silent member depends on its
  // siblings.
  ast::List<MetaInfo> raw;
  if (state.derive_type == DeriveType::Enum) {
    for (const auto* v : state.variants) {
      TV_TRY(info, get_meta_info(attr_name, v->attrs, inner));
      raw.push_back(info);
    }
  } else {
    for (const auto* f : state.fields) {
      TV_TRY(info, get_meta_info(attr_name, f->attrs, inner));
      raw.push_back(info);
    }
  }

  FullMetaInfo defaults;
  // With fields a, b, c and the attribute only on b, the default is false, so the fields resolve
  // to false, true, false. An explicit setting on the container replaces this default for silent
  // members.
  defaults.enabled = default_enabled(trait_name, raw);
  state.container_info = container.into_full(defaults);
  for (const auto& info : raw) state.member_infos.push_back(info.into_full(state.container_info));

  Status first_error;  // the first variant's error, moved along as one pointer
  for (size_t i = 0; i < state.variants.size(); ++i) {
    // Disabled variants get a state too: their field attributes are still checked, and
    // `variant_states` keeps the same indices as `variants`.
    auto v = with_variant(base_state_of(state), params, *state.variants[i], state.member_infos[i]);
    if (v) {
      state.variant_states.push_back(v.take());
    } else if (first_error) {
      // Stored only while `first_error` holds no error yet, so of two failing variants the earlier
      // one is reported.
      first_error = v.release_error();
    }
  }

  if (!first_error) return first_error.release_error();
  return state;
}

Result<State> State::from_variant(const ast::DeriveInput& input, std::string_view trait_name,
                                  std::string_view attr_name, const AttrParams& params,
                                  const ast::Variant& variant, const FullMetaInfo& variant_info) {
  // Reads only this variant's field attributes; the caller supplies the variant's own metadata
  // already resolved.
  return with_variant(base_state(input, trait_name, attr_name), params, variant, variant_info);
}

MultiFieldData State::enabled_fields_data() const {
  if (derive_type == DeriveType::Enum)
    abandon(concat({"cannot derive(", trait_name, ") for enum"}));
  MultiFieldData data;
  data.item_name = input->ident;
  if (variant) {
    data.variant_name = variant->ident;
    data.variant_path = intern(quote<"#i::#v">({"i", *input->ident}, {"v", *variant->ident}));
  } else {
    data.variant_path = Tokens(input->ident, 1);
  }
  data.variant_info = container_info;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!member_infos[i].enabled) continue;
    const ast::Field& f = *fields[i];
    // `i` counts all fields, not just the enabled ones: with field 0 of three unnamed fields
    // ignored, the accessors are `1` and `2` and the members `self.1` and `self.2`.
    Token acc = accessor(f, i);
    data.fields.push_back(&f);
    data.field_types.push_back(f.ty);
    data.field_accessors.push_back(acc);
    data.field_positions.push_back(i);
    data.members.push_back(intern(quote<"self.#a">({"a", acc})));
    data.infos.push_back(member_infos[i]);
  }
  data.method_name = method_name;
  data.trait_path = trait_path;
  data.named = derive_type == DeriveType::Named;
  data.all_fields = fields;
  return data;
}

SingleFieldData State::assert_single_enabled_field() const {
  auto one_field = [&] {
    abandon(concat({"derive(", trait_name,
                    ") only works when forwarding to a single field. Try putting #[", attr_name,
                    "] or #[", attr_name, "(ignore)] on the fields in the struct"}));
  };
  // Tested first because `enabled_fields_data` would abandon an enum with its own, different
  // message.
  if (derive_type == DeriveType::Enum) one_field();
  MultiFieldData data = enabled_fields_data();
  // No enabled field is refused as well, for example when the only field is ignored.
  if (data.fields.size() != 1) one_field();
  SingleFieldData single;
  single.item_name = data.item_name;
  single.field = data.fields[0];
  single.field_type = data.field_types[0];
  single.member = data.members[0];
  single.info = data.infos[0];
  single.trait_path = data.trait_path;
  single.qualified_trait =
      intern(quote<"<#ty as #tr>">({"ty", single.field_type->tokens}, {"tr", trait_path}));
  single.multi_field_data = data;
  return single;
}

MultiVariantData State::enabled_variant_data() const {
  if (derive_type != DeriveType::Enum)
    abandon(concat({"can only derive(", trait_name, ") for enum"}));
  TV_INVARIANT(variant_states.size() == variants.size());
  MultiVariantData data;
  for (size_t i = 0; i < variants.size(); ++i) {
    if (!member_infos[i].enabled) continue;
    data.variants.push_back(variants[i]);
    // Points into this state's own list, so the result is usable only as long as that list's
    // storage.
    data.variant_states.push_back(&variant_states[i]);
    data.infos.push_back(member_infos[i]);
  }
  return data;
}

TokenStream MultiFieldData::matcher(std::span<const size_t> positions,
                                    std::span<const TokenStream> bindings) const {
  TokenStream out(variant_path);
  size_t group = out.open(named ? Delim::Brace : Delim::Paren);
  // Walks all the fields, since the pattern must cover disabled ones too. For three unnamed fields
  // with positions {2} and bindings {x} it gives `Item(_, _, x)`; with named fields a, b, c it
  // gives `Item { a: _, b: _, c: x }`.
  for (size_t i = 0; i < all_fields.size(); ++i) {
    if (i > 0) out.punct(',');
    const ast::Field& f = *all_fields[i];
    if (named) {
      out.push(*f.ident);
      out.punct(':');
    }
    const TokenStream* binding = nullptr;
    // Bounded by both lists, so a position without a binding falls back to `_`; the first match
    // wins if a position is repeated.
    for (size_t k = 0; k < positions.size() && k < bindings.size(); ++k) {
      if (positions[k] == i) {
        binding = &bindings[k];
        break;
      }
    }
    if (binding) {
      out.append(*binding);
    } else {
      out.ident("_");
    }
  }
  out.close(group);
  return out;
}

}  // namespace tv::utils
