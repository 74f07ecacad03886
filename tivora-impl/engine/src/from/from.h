// The `From` derive: conversions that build a struct, or one variant of an enum,
// from its fields' values, steered by the helper attribute `from`.
//
// `read` gathers every struct or variant with its attribute, `check` holds the
// derive's rules (a union, a listed type that does not fit the fields), and
// `emit` writes the impls from the checked model.
#pragma once

#include <string_view>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "utils/attr.h"
#include "utils/item.h"

namespace tv::from {

Result<TokenStream> expand(const utils::Item& item);

// Which conversion one struct or variant gets.
enum class How : uint8_t {
  None,     // skipped; also an unmarked variant without fields or beside marked ones
  Fields,   // from a tuple of the fields' own types
  Forward,  // from anything each field's type converts from
  Listed,   // from each type listed in the attribute
};

// One struct, or one variant of an enum, to generate conversions for. Plain
// values: the model's lists live in the per-call arena.
struct Target {
  const ast::Fields* fields;
  const Token* variant;  // null for a struct
  How how;
  ast::List<ast::TypePtr> listed;  // How::Listed; may be empty: `#[from()]`
};

struct Model {
  const utils::Item& item;
  ast::List<Target> targets;  // in source order; none for a union
};

// Every attribute of the struct or of the enum's variants, read before
// anything is checked; the first read error otherwise.
Result<Model> read(const utils::Item& item);
// The derive's rules over the whole model (not a union; each listed type fits
// the fields it fills), in source order: the first broken one is reported.
Status check(const Model& model);
// The impls, in source order.
TokenStream emit(const Model& model);

// Reads `from` arguments like the plain parser, except that a type list beginning
// with the older form `types(...)` is rejected with the same conversions spelled
// in the current syntax. The fields of the struct or variant being read are
// needed for that suggestion only.
class ConsiderLegacySyntax : public attr::Parser {
 public:
  explicit ConsiderLegacySyntax(const ast::Fields& fields) : fields_(fields) {}
  Result<attr::Types> parse_types(ParseStream& s) const override;

 private:
  const ast::Fields& fields_;
};

}  // namespace tv::from
