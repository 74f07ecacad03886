// The derive state of the older-style derives (`Deref`, `DerefMut`, `Error`): the
// item classified into fields or variants, every member's helper attribute read
// and resolved, and the enabled members handed out on request.
//
// A state borrows the input item; it and everything taken from it end with the
// expansion. Misuse the derives cannot express as an error at a span (a union, an
// enum where a struct is needed, no single field to forward to) abandons the
// expansion by throwing `Abandon`.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "syntax/token.h"
#include "utils/meta_info.h"

namespace tv::utils {

enum class DeriveType {
  Unnamed,  // a struct or variant with unnamed fields
  Named,    // a struct or variant with named fields, or none at all
  Enum,     // a whole enum
};

struct State;

// The enabled fields of a struct or of one variant, with what impls need of them
// (token runs in the per-call arena). The lists are parallel: entry i of each belongs to the i-th
// enabled field.
struct MultiFieldData {
  const Token* item_name = nullptr;
  Tokens variant_path;                  // `Item` or `Item::Variant`
  const Token* variant_name = nullptr;  // null for a struct
  FullMetaInfo variant_info;            // the container's resolved metadata
  ast::List<const ast::Field*> fields;
  ast::List<const ast::Type*> field_types;
  ast::List<Token> field_accessors;   // the name, or the position as `0`, `1`, ...
  ast::List<size_t> field_positions;  // position among all fields
  ast::List<Tokens> members;          // `self.ACCESSOR`
  ast::List<FullMetaInfo> infos;
  Token method_name;
  Tokens trait_path;
  // What `matcher` needs of the container: whether its fields are named, and all
  // of them. Copied, not borrowed, so the data stays valid when its state moves.
  bool named = true;
  ast::List<const ast::Field*> all_fields;

  // A pattern over the container's fields: the field at `positions[i]` binds
  // `bindings[i]`, every other field is `_`.
  TokenStream matcher(std::span<const size_t> positions,
                      std::span<const TokenStream> bindings) const;
};

// The one enabled field.
struct SingleFieldData {
  const Token* item_name = nullptr;
  const ast::Field* field = nullptr;
  const ast::Type* field_type = nullptr;
  Tokens member;
  FullMetaInfo info;
  Tokens trait_path;
  Tokens qualified_trait;  // `<FIELD_TYPE as TRAIT_PATH>`
  MultiFieldData multi_field_data;
};

// The enabled variants of an enum.
struct MultiVariantData {
  ast::List<const ast::Variant*> variants;
  ast::List<const State*> variant_states;
  ast::List<FullMetaInfo> infos;
};

// Plain values in the per-call arena: handing them out and moving them copies
// a few words, with no special member to generate.
static_assert(std::is_trivially_copyable_v<MultiFieldData>);
static_assert(std::is_trivially_copyable_v<SingleFieldData>);
static_assert(std::is_trivially_copyable_v<MultiVariantData>);

struct State {
  const ast::DeriveInput* input = nullptr;
  std::string_view trait_name;  // text that outlives the expansion
  std::string_view attr_name;
  Token method_name;
  Tokens trait_path;  // `tivora::with_trait::TRAIT`, in the per-call arena
  DeriveType derive_type = DeriveType::Named;
  ast::List<const ast::Field*> fields;      // struct or variant state
  ast::List<const ast::Variant*> variants;  // enum state
  ast::List<State> variant_states;          // enum state, one per variant
  const ast::Variant* variant = nullptr;    // variant state
  FullMetaInfo container_info;              // the defaults of the members
  ast::List<FullMetaInfo> member_infos;     // per field, or per variant for an enum

  // "ignore" and "forward" allowed everywhere.
  static Result<State> with_field_ignore_and_forward(const ast::DeriveInput& input,
                                                     std::string_view trait_name,
                                                     std::string_view attr_name);
  static Result<State> with_attr_params(const ast::DeriveInput& input, std::string_view trait_name,
                                        std::string_view attr_name, const AttrParams& params);
  // The state of one variant of `input`, its members resolved against `variant_info`.
  static Result<State> from_variant(const ast::DeriveInput& input, std::string_view trait_name,
                                    std::string_view attr_name, const AttrParams& params,
                                    const ast::Variant& variant, const FullMetaInfo& variant_info);

  // Abandons for an enum state.
  MultiFieldData enabled_fields_data() const;
  // Abandons for an enum state or unless exactly one field is enabled.
  SingleFieldData assert_single_enabled_field() const;
  // Abandons unless this is an enum state.
  MultiVariantData enabled_variant_data() const;
};

// A plain value too: a copy shares the lists of the original.
static_assert(std::is_trivially_copyable_v<State>);

}  // namespace tv::utils
