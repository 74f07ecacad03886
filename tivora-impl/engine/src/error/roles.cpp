#include "error/roles.h"

#include <string>

namespace tv::error {
namespace {

enum class Role { Source, Backtrace };

std::string_view role_word(Role role) {
  return role == Role::Source ? "source" : "backtrace";
}

std::optional<bool> role_flag(Role role, const utils::MetaInfo& info) {
  return role == Role::Source ? info.source : info.backtrace;
}

bool is_backtrace_type(const ast::Type& ty) {
  return is_type_path_ends_with_segment(ty, "Backtrace");
}

// Whether a field without an attribute for `role` plays it anyway: by its name
// when the fields are named, by its type (and, for the source, by being the only
// field) when they are not.
bool default_rule(Role role, utils::DeriveType shape, const ast::Field& field, size_t n) {
  if (shape == utils::DeriveType::Named) {
    if (role == Role::Source) return field.ident && field.ident->text == "source";
    return (field.ident && field.ident->text == "backtrace") || is_backtrace_type(*field.ty);
  }
  if (role == Role::Source) return n == 1 && !is_backtrace_type(*field.ty);
  return is_backtrace_type(*field.ty);
}

// The first two of the fields found for a role (positions among the enabled
// fields), and how many there are.
struct Candidates {
  size_t count = 0;
  size_t first = 0;
  size_t second = 0;

  void add(size_t i) {
    if (count == 0) first = i;
    if (count == 1) second = i;
    ++count;
  }
};

// Chooses the field for one role: the one marked for it, else the one the
// default rule names. A second marked (else named) field is an error there.
Result<std::optional<size_t>> parse_field_impl(Role role, const utils::MultiFieldData& data,
                                               utils::DeriveType shape, size_t n) {
  Candidates marked;
  Candidates inferred;
  for (size_t i = 0; i < data.fields.size(); ++i) {
    auto flag = role_flag(role, data.infos[i].info);
    if (flag == true) {
      marked.add(i);
    } else if (!flag && default_rule(role, shape, *data.fields[i], n)) {
      inferred.add(i);
    }
  }
  const Candidates& chosen = marked.count > 0 ? marked : inferred;
  if (chosen.count == 0) return std::optional<size_t>{};
  if (chosen.count == 1) return std::optional<size_t>{chosen.first};
  Span at = span_of(data.fields[chosen.second]->tokens);
  if (&chosen == &marked) {
    return Error(concat({"Multiple `", role_word(role),
                         "` attributes specified. Single attribute per struct/enum variant "
                         "allowed."}),
                 at);
  }
  return Error(
      "Conflicting fields found. Consider specifying some `#[error(...)]` attributes to resolve "
      "conflict.",
      at);
}

// In a two-field tuple, the field beside the backtrace is the source unless it is
// ignored or marked `not(source)`.
void infer_source_field(ParsedFields& parsed, size_t n) {
  if (parsed.source || !parsed.backtrace || n != 2) return;
  const size_t other = 1 - parsed.data.field_positions[*parsed.backtrace];
  for (size_t i = 0; i < parsed.data.fields.size(); ++i) {
    if (parsed.data.field_positions[i] == other && parsed.data.infos[i].info.source != false) {
      parsed.source = i;
    }
  }
}

// A struct or variant marked `#[error(forward)]`: exactly one field, which is
// its source and may also be its backtrace.
Result<ParsedFields> parse_forward_fields(const utils::NameSet& type_params,
                                          const utils::State& state) {
  const ast::List<ast::Attribute>& attrs =
      state.variant ? state.variant->attrs : state.input->attrs;
  const ast::Attribute* attr = utils::find_meta_attr(state.attr_name, attrs);
  TV_INVARIANT(attr != nullptr);
  const size_t n = state.fields.size();
  if (n != 1) {
    std::string message = concat(
        {"`#[", state.attr_name, "(forward)]` passes `source()` on to a single field, but this ",
         state.variant ? "variant" : "struct", " has ", std::to_string(n), " fields"});
    if (n > 1) message += concat({"; mark the source `#[", state.attr_name, "(source)]` instead"});
    return Error(std::move(message), span_of(attr->tokens));
  }
  const utils::MetaInfo& own = state.member_infos[0].info;
  if (own.enabled == false || own.source == false) {
    const ast::Attribute* field_attr =
        utils::find_meta_attr(state.attr_name, state.fields[0]->attrs);
    return Error(concat({"the field of `#[", state.attr_name,
                         "(forward)]` is the error it forwards to; it cannot be `",
                         own.enabled == false ? "ignore" : "not(source)", "`"}),
                 span_of(field_attr->tokens));
  }
  utils::MultiFieldData data = state.enabled_fields_data();
  TV_TRY(backtrace, parse_field_impl(Role::Backtrace, data, state.derive_type, n));
  ParsedFields parsed(std::move(data));
  parsed.forward = true;
  parsed.source = 0;
  parsed.backtrace = backtrace;
  parsed.source_type = parsed.data.field_types[0];
  add_bound_if_type_parameter_used_in_type(parsed.forward_bounds, type_params, *parsed.source_type);
  return parsed;
}

}  // namespace

const utils::AttrParams& allowed_attr_params() {
  // Made once, never changed and never destroyed (a thread of the compiler may
  // still expand while the process exits): every call reads the same words.
  static const auto& params = *new utils::AttrParams{
      {"ignore"}, {"ignore", "forward"}, {"ignore", "forward"}, {"ignore", "source", "backtrace"}};
  return params;
}

bool is_type_path_ends_with_segment(const ast::Type& ty, std::string_view segment) {
  if (ty.kind != ast::Type::Kind::Path || ty.path.segments.empty()) return false;
  const ast::PathSegment& last = ty.path.segments.back();
  return last.ident->is_ident(segment) && last.arguments.kind == ast::PathArguments::Kind::None;
}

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

void add_bound_if_type_parameter_used_in_type(std::vector<const ast::Type*>& bounds,
                                              const utils::NameSet& type_params,
                                              const ast::Type& ty) {
  const ast::Type* bound = utils::get_if_type_parameter_used_in_type(type_params, ty);
  if (!bound) return;
  for (const ast::Type* b : bounds) {
    if (ast::same_type(*b, *bound)) return;
  }
  bounds.push_back(bound);
}

Result<ParsedFields> parse_fields(const utils::NameSet& type_params, const utils::State& state) {
  if (state.container_info.forward) return parse_forward_fields(type_params, state);
  utils::MultiFieldData data = state.enabled_fields_data();
  const size_t n = state.fields.size();
  TV_TRY(source, parse_field_impl(Role::Source, data, state.derive_type, n));
  TV_TRY(backtrace, parse_field_impl(Role::Backtrace, data, state.derive_type, n));

  ParsedFields parsed(std::move(data));
  parsed.source = source;
  parsed.backtrace = backtrace;
  if (state.derive_type == utils::DeriveType::Unnamed) infer_source_field(parsed, n);
  if (parsed.source) {
    const ast::Type& field_type = *parsed.data.field_types[*parsed.source];
    const ast::Type* inner = option_inner_type(field_type);
    parsed.source_type = inner ? inner : &field_type;
    parsed.optional_source = inner != nullptr;
    add_bound_if_type_parameter_used_in_type(parsed.bounds, type_params, *parsed.source_type);
  }
  return parsed;
}

}  // namespace tv::error
