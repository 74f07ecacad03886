#include "utils/packed.h"

namespace tv::utils {
namespace {

// Whether `packed` starts one of the comma-separated entries of `args`. An
// invisible group (a `macro_rules!` fragment) is looked into; any other group
// is the argument of its entry (`packed(2)`, `align(8)`) and is passed over.
bool lists_packed(Tokens args) {
  bool entry_start = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const Token& t = args[i];
    if (t.kind == TokenKind::Open && t.delim == Delim::None) continue;
    if (t.kind == TokenKind::Close && t.delim == Delim::None) continue;
    if (t.is_ident("packed") && entry_start) return true;
    entry_start = t.is_punct(',');
    if (t.kind == TokenKind::Open) i += t.skip;
  }
  return false;
}

}  // namespace

bool is_packed(const ast::DeriveInput& input) {
  for (const ast::Attribute& a : input.attrs) {
    if (a.meta == ast::Attribute::Meta::List && a.path.is_ident("repr") && lists_packed(a.args())) {
      return true;
    }
  }
  return false;
}

Error packed_field_error(const ast::Field& field, std::string_view use) {
  return Error(
      concat({"a field of a packed struct cannot be referenced (it may be unaligned); ", use}),
      span_of(field.tokens));
}

}  // namespace tv::utils
