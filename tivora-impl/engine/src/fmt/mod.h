// The helper attributes of the formatting derives and the questions the expansion
// asks about a format.
//
// One attribute holds either a format, `#[display("{} is {kind}", self.name,
// kind = self.kind())]`, or extra where-predicates, `#[display(bound(T: Tr))]`
// (`bounds` works too); on one item or variant any number of bounds attributes
// and at most one format may be written. Older forms (`fmt = "..."`,
// `bound = "..."`) are rejected with a suggestion of the new one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fmt/parsing.h"
#include "parsing/expr.h"
#include "syntax/ast.h"
#include "syntax/error.h"
#include "syntax/parse_stream.h"
#include "utils/attr.h"
#include "utils/generics.h"

namespace tv::fmt {

using Expr = ::tv::parsing::Expr;

// One placeholder of a format string.
struct Placeholder {
  // What it refers to: a name written in it, or a position (explicit, or the
  // next implicit one). A name points into the format string.
  parsing::Argument arg;
  bool has_modifiers = false;   // any fill, sign, flag, width, precision, `x?`/`X?`
  std::string_view trait_name;  // "Display", "Debug", "LowerHex", ...

  // The placeholders of a format string in order; none if it is malformed.
  static ast::List<Placeholder> parse_fmt_string(std::string_view text);
};

// `name = expr` or `expr`.
struct FmtArgument {
  const Token* alias_ident = nullptr;  // with `alias_eq`, present for `name = expr`
  const Token* alias_eq = nullptr;
  Expr expr;
  const Token* comma = nullptr;  // the `,` before it; null for the first

  // Into `out`, whose other members it leaves.
  static Status parse(ParseStream& s, ast::ExprScanner& scanner, FmtArgument& out);
  const Token* alias() const { return alias_ident; }
  void to_tokens(TokenStream& out) const;
};

// A field's type paired with the formatting trait a placeholder asks of it.
struct BoundedType {
  const ast::Type* ty;
  std::string_view trait_name;
};

// The expression a whole format can be replaced by, and the trait to call on it.
struct TransparentCall {
  Expr expr;
  Token trait_ident;
};

// A string literal followed by explicit arguments. Its lists are in the per-call
// arena, so that an attribute is copied and dropped as plain bytes.
struct FmtAttribute {
  const Token* lit = nullptr;
  std::string_view value;        // the literal's value (its text, or a copy in the arena)
  const Token* comma = nullptr;  // the `,` after the literal
  ast::List<FmtArgument> args;   // a trailing comma is dropped
  // The placeholders of `value`, read once when the attribute is parsed.
  ast::List<Placeholder> placeholders;
  bool single_placeholder = false;  // `value` is one placeholder and nothing else

  // The attribute's arguments, after `check_legacy_fmt`, into an empty `out`.
  static Status parse(ParseStream& s, FmtAttribute& out);
  // Rejects `fmt = "...", args` with a suggestion; consumes nothing.
  static Status check_legacy_fmt(const ParseStream& s);

  // The literal, its comma, the arguments as written (a comma with no argument
  // after it is left out); `.display()` after the arguments at the indices of
  // `displayed` (ascending).
  void to_tokens(TokenStream& out, std::span<const size_t> displayed = {}) const;
  TokenStream to_tokens() const {
    TokenStream out;
    to_tokens(out);
    return out;
  }
  // From the literal to the end of the last argument, or to its comma.
  Span span() const;

  ast::List<Placeholder> placeholders_by_arg(std::string_view name) const;
  bool contains_arg(std::string_view name) const;
  // One pair per placeholder that refers to one of `fields`, in order.
  ast::List<BoundedType> bounded_types(const ast::Fields& fields) const;
  // Set when the format is exactly one placeholder without options, so that the
  // formatting call can go straight to the trait of that one argument.
  Maybe<TransparentCall> transparent_call() const;
  // The same, with the expression expressed through the field bindings.
  Maybe<TransparentCall> transparent_call_on_fields(const ast::Fields& fields) const;
  // `NAME = *NAME` for each field formatted as `{NAME:p}`, so that the pointer
  // printed is the field's, not that of the binding's reference to it.
  std::vector<TokenStream> additional_deref_args(const ast::Fields& fields) const;

  // What of the format stands for a filesystem path field (`Path`, `PathBuf`,
  // `&Path`, `Box<Path>`, ...) that only `Display` placeholders format: such a
  // value has no `Display` of its own and is shown through its `display()`.
  struct PathDisplays {
    ast::List<size_t> args;  // explicit arguments that are such a field's name
    ast::List<Token> names;  // bindings that placeholders name directly
    bool empty() const { return args.empty() && names.empty(); }
  };
  PathDisplays path_displays(const ast::Fields& fields) const;

  // `FMT, NAME = *NAME, ..., PATH = PATH.display(), ...`: what `write!` gets
  // after the formatter, the format with its extra arguments; `paths` are those
  // of `path_displays(fields)`.
  TokenStream write_args(const ast::Fields& fields, const PathDisplays& paths) const;

 private:
  // The name a placeholder's argument stands for, if it is a plain identifier.
  std::optional<std::string_view> resolve(const parsing::Argument& arg) const;

  // The index of the first argument aliased `name` (`name = expr`), if any.
  std::optional<size_t> alias_index(std::string_view name) const;

  // The bindings of `additional_deref_args`, in field order.
  ast::List<Token> deref_bindings(const ast::Fields& fields) const;
};

// Attributes are read and merged as plain bytes.
static_assert(std::is_trivially_copyable_v<FmtAttribute>);

// Where-predicates as written.
struct BoundsAttribute {
  ast::List<ast::WherePredicate> predicates;

  // Into an empty `out`.
  static Status parse(ParseStream& s, BoundsAttribute& out);
  // Rejects `bound = "..."` with a suggestion; consumes nothing.
  static Status check_legacy_fmt(const ParseStream& s);
};

// All formatting attributes of one item or variant, merged.
struct ContainerAttributes {
  BoundsAttribute bounds;
  Maybe<FmtAttribute> fmt;

  // The arguments of one attribute, a format, else a bounds list, into an empty
  // `out`.
  static Status parse_into(ParseStream& s, ContainerAttributes& out);
  // Every attribute named `name` among `attrs`, read and merged in source order
  // (bounds accumulate; a second format is an error); nothing when there is none.
  static Result<Maybe<attr::Spanning<ContainerAttributes>>> parse_attrs(
      std::span<const ast::Attribute> attrs, std::string_view name);
  // The same, into an empty `out`, which stays empty when there is none.
  static Status read(std::span<const ast::Attribute> attrs, std::string_view name,
                     ContainerAttributes& out);
};

// Whether a type mentions one of `type_params`.
bool contains_generics(const ast::Type& ty, const utils::NameSet& type_params);

// The name the generated code binds a field to: a named field's identifier,
// `_0`, `_1`, ... for unnamed ones.
Token fmt_arg_ident(const ast::Field& field);
// The same for each of `fields`.
inline ast::List<Token> fmt_args_idents(const ast::Fields& fields) {
  ast::List<Token> out;
  for (const ast::Field& f : fields.fields) out.push_back(fmt_arg_ident(f));
  return out;
}

// An error at `at` whose message is `parts` joined, as a caller returns it: one
// call where an error is reported.
ErrorBox error_at(Span at, std::initializer_list<std::string_view> parts);

// One token written to `out`, out of line: the stream's own writers are inline
// and would repeat its growth at every token the derives write.
void put(TokenStream& out, const Token& t);
void put_punct(TokenStream& out, char c);  // alone, at the call site

// A formatting trait of the standard library, by its name and that of its
// helper attribute.
struct FormattingTrait {
  std::string_view name;       // "LowerHex"
  std::string_view attribute;  // "lower_hex"
  // What a derive of it formats a single field with, "{:x}"; empty for `Debug`,
  // which placeholders ask for but no formatting derive implements.
  std::string_view default_placeholder;
};
// The trait named `name`, or null.
const FormattingTrait* find_formatting_trait(std::string_view name);

// "LowerHex" -> "lower_hex"; defined for the formatting traits and "Debug".
inline std::string_view trait_name_to_attribute_name(std::string_view trait_name) {
  if (const FormattingTrait* t = find_formatting_trait(trait_name)) return t->attribute;
  // The names come from the derive table, never from the input.
  internal_error(concat({"no formatting trait `", trait_name, "`"}));
}
inline std::string_view trait_name_to_attribute_name(const Token& trait_ident) {
  return trait_name_to_attribute_name(trait_ident.text);
}

// Inline, as are the other questions only tests ask: a build that does not ask
// them generates no code for them.
inline std::vector<TokenStream> FmtAttribute::additional_deref_args(
    const ast::Fields& fields) const {
  std::vector<TokenStream> out;
  for (const Token& binding : deref_bindings(fields)) {
    TokenStream& arg = out.emplace_back();
    put(arg, binding);
    put_punct(arg, '=');
    put_punct(arg, '*');
    put(arg, binding);
  }
  return out;
}

inline Result<Maybe<attr::Spanning<ContainerAttributes>>> ContainerAttributes::parse_attrs(
    std::span<const ast::Attribute> attrs, std::string_view name) {
  ContainerAttributes out;
  TV_CHECK(read(attrs, name, out));
  Maybe<attr::Spanning<ContainerAttributes>> merged;
  for (const auto& a : attrs) {
    if (!a.path.is_ident(name)) continue;
    if (merged) {
      merged->span = merged->span.join(attr::attr_span(a));
    } else {
      merged = attr::Spanning<ContainerAttributes>(out, attr::attr_span(a));
    }
  }
  return merged;
}

}  // namespace tv::fmt
