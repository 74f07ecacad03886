#include "utils/fields_ext.h"

#include <string>

#include "syntax/printer.h"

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
std::string tuple_entries(const std::vector<const ast::Type*>& types, size_t holes) {
  std::string out;
  for (const ast::Type* t : types) {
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

Result<std::vector<const ast::Type*>> validate_type(const ast::Fields& fields,
                                                    const ast::Type& ty) {
  const size_t n = fields.size();
  const ast::Type& inner = unwrap_group(ty);
  const Span at = span_of(ty.tokens);

  if (inner.kind != ast::Type::Kind::Tuple) {
    if (n > 1) return Error(concat({"expected tuple: `(", tuple_entries({&ty}, n - 1), ")`"}), at);
    return std::vector<const ast::Type*>{&ty};
  }

  std::vector<const ast::Type*> elems;
  for (const auto& e : inner.elems) elems.push_back(e);
  const size_t m = elems.size();
  if (n > 1 && n != m) {
    const bool fewer = n < m;
    const size_t d = fewer ? m - n : n - m;
    if (fewer) elems.resize(n);
    return Error(
        concat({"wrong tuple length: expected ", std::to_string(n), ", found ", std::to_string(m),
                ". ", fewer ? "Consider removing last " : "Consider adding ", std::to_string(d),
                fewer ? " type" : " more type", d > 1 ? "s" : "", ": `(",
                tuple_entries(elems, fewer ? 0 : d), ")`"}),
        at);
  }
  return elems;
}

}  // namespace tv::utils
