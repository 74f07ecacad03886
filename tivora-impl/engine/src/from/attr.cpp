// Reading `#[from(...)]` and answering the older `#[from(types(...))]` form.
#include <optional>
#include <string>

#include "from/from.h"
#include "syntax/literal.h"
#include "syntax/printer.h"
#include "utils/polyfill.h"

namespace tv::from {
namespace {

// `(E, E, ...)` with one copy of `entry` per field.
std::string repeated(const std::string& entry, size_t n) {
  std::string out = "(";
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += ", ";
    out += entry;
  }
  out += ')';
  return out;
}

// `#[from(types(i32, "u8"))]` on `Str(String)` is now `#[from(i32, u8, String)]`:
// every listed type, then the fields' own type(s), each shaped like the fields.
Result<attr::Types> legacy_error(ParseStream& after_types, Span at, const ast::Fields& fields) {
  auto args = after_types.expect_group(Delim::Paren);
  if (!args) return args.release_error();
  auto entries = ast::parse_terminated<polyfill::NestedMeta>(*args, polyfill::NestedMeta::parse);
  if (!entries) return entries.release_error();

  const size_t n = fields.size();
  std::string list;
  auto add = [&](std::string_view text) {
    if (!list.empty()) list += ", ";
    list += text;
  };
  for (const auto& entry : *entries) {
    std::string text;
    if (const Token* lit = entry.lit()) {
      auto value = str_value(lit->text);
      if (!value) return Error("expected a type or a string literal", lit->span);
      text = std::move(*value);
    } else {
      text = pretty(entry.meta()->to_tokens());
    }
    add(n > 1 ? repeated(text, n) : text);
  }
  if (n == 1) {
    add(pretty(fields.fields[0].ty->tokens));
  } else if (n > 1) {
    std::string own = "(";
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) own += ", ";
      own += pretty(fields.fields[i].ty->tokens);
    }
    own += ')';
    add(own);
  }
  return Error(concat({"legacy syntax, remove `types` and use `", list, "` instead"}), at);
}

}  // namespace

Result<attr::Types> ConsiderLegacySyntax::parse_types(ParseStream& s) const {
  ParseStream fork = s.fork();
  if (auto path = ast::parse_path(fork); path && path->is_ident("types")) {
    return legacy_error(fork, s.span(), fields_);
  }
  return attr::Parser::parse_types(s);
}

}  // namespace tv::from
