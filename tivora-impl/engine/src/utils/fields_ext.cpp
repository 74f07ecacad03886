/*
 * Matches a listed source type against a number of fields and builds the error that proposes a
 * corrected tuple. `validate_type` runs `check_source_type` first and splits the type with
 * `tuple_elements` only when that succeeds. Both look through invisible groups in the same way, so
 * they agree on what counts as a tuple.
 */
#include "utils/fields_ext.h"

#include <string>

#include "syntax/printer.h"
#include "syntax/quote.h"

namespace tv::utils {
namespace {

// A type handed through a `macro_rules!` fragment sits in an invisible group;
// what is inside counts.
const ast::Type& unwrap_group(const ast::Type& ty) {
  const ast::Type* t = &ty;
  while (t->kind == ast::Type::Kind::Group && t->elem) t = t->elem;
  return *t;
}

// `a, b, _, _`: the printed types, then `holes` underscores.
std::string tuple_entries(std::span<const ast::TypePtr> types, size_t holes) {
  std::string out;
  for (const ast::TypePtr t : types) {
    if (!out.empty()) out += ", ";
    out += pretty(t->tokens);
  }
  for (size_t i = 0; i < holes; ++i) {
    if (!out.empty()) out += ", ";
    out += "_";
  }
  return out;
}

}  // namespace

std::span<const ast::TypePtr> tuple_elements(const ast::TypePtr& ty) {
  const ast::Type& inner = unwrap_group(*ty);
  // The one-element span points at the caller's own pointer variable, which must outlive it.
  if (inner.kind != ast::Type::Kind::Tuple) return {&ty, 1};
  return {inner.elems.data(), inner.elems.size()};
}

Status check_source_type(const ast::Fields& fields, const ast::Type& ty) {
  const size_t n = fields.size();
  // With no field or one field, any type is accepted.
  if (n <= 1) return {};
  const ast::Type& inner = unwrap_group(ty);
  const Span at = span_of(ty.tokens);

  if (inner.kind != ast::Type::Kind::Tuple) {
    const ast::TypePtr whole = &ty;
    // For three fields and a plain `A`, the suggestion is `(A, _, _)`.
    return Error(concat({"expected tuple: `(", tuple_entries({&whole, 1}, n - 1), ")`"}), at);
  }
  const size_t m = inner.elems.size();
  if (n == m) return {};
  std::span<const ast::TypePtr> elems(inner.elems.data(), m);
  const bool fewer = n < m;
  // Subtracting the smaller count avoids unsigned wraparound. Two fields and `(A, B, C)` give `d`
  // = 1 and suggest `(A, B)`; three fields and `(A,)` give `d` = 2 and suggest `(A, _, _)`.
  const size_t d = fewer ? m - n : n - m;
  if (fewer) elems = elems.first(n);
  // The counts are written by the literal maker, which formats them out of line.
  return Error(
      concat({"wrong tuple length: expected ", int_literal(n).text, ", found ", int_literal(m).text,
              ". ", fewer ? "Consider removing last " : "Consider adding ", int_literal(d).text,
              fewer ? " type" : " more type", d > 1 ? "s" : "", ": `(",
              tuple_entries(elems, fewer ? 0 : d), ")`"}),
      at);
}

Result<ast::List<ast::TypePtr>> validate_type(const ast::Fields& fields, const ast::Type& ty) {
  TV_CHECK(check_source_type(fields, ty));
  const ast::TypePtr whole = &ty;
  ast::List<ast::TypePtr> types;
  // The pointers are copied out because the span may refer to the local `whole`.
  for (const ast::TypePtr t : tuple_elements(whole)) types.push_back(t);
  return types;
}

}  // namespace tv::utils
