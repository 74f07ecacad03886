// The pieces the parsers of syntax/ share (path.cpp, type.cpp, generics.cpp,
// item.cpp): look-ahead on the tokens a production begins with, the recursion
// guard, and the recursive cores. The cores write into out-parameters and return
// a Status: frames stay small, so the deepest nesting allowed needs little
// stack. Recursion goes through `parse_type_into` (and a few rarer spots), each
// guarded by a `Nest`, so deep input fails with "nested too deeply". The
// derives parse through ast.h, not through this header.
#pragma once

#include "syntax/ast.h"

namespace tv::ast {

// One level of recursion on `s`; `too_deep()` when more than kMaxNesting levels
// enclose this one (the outermost type of a field has none).
class Nest {
 public:
  explicit Nest(ParseStream& s) : too_deep_(s.depth() > uint32_t{kMaxNesting}), level_(s) {}
  bool too_deep() const { return too_deep_; }

 private:
  bool too_deep_;
  ParseStream::Level level_;
};

ErrorBox nested_too_deeply(const ParseStream& s);

// The `'` of the lifetime at the front of `s`: bare, or all an invisible group
// holds (`$l:lifetime`, through nested groups); null when there is none.
const Token* lifetime_at(const ParseStream& s);
bool peek_lifetime(const ParseStream& s);
// `::` at the front, and not the start of a turbofish `::<`.
bool peek_path_sep(const ParseStream& s);
bool peek_turbofish(const ParseStream& s);
// A lone `:` (not the first half of `::`).
bool peek_colon(const ParseStream& s);
// A lone `=` (not `==` or `=>`).
bool peek_eq(const ParseStream& s);
bool is_path_keyword(std::string_view t);
// Whether the next token can begin a path in type position.
bool peek_path_start(const ParseStream& s);
// A const argument that cannot be read as a type: a literal, `-` and a literal,
// `true`/`false`, or a block. Returns the number of token trees, 0 when none.
size_t const_arg_len(const ParseStream& s);
Tokens take_trees(ParseStream& s, size_t n);

// Paths (path.cpp).
enum class PathStyle {
  Bound,  // trait paths: segments may carry `<...>`, `::<...>` or `(...) -> R`
  Type,   // segments may carry `<...>` or `::<...>`; a `(...)` after one is left alone
  Mod,    // attribute paths: any identifier, no arguments
};
Status parse_path_into(ParseStream& s, PathStyle style, Path& p);
Result<Path> parse_path_impl(ParseStream& s, PathStyle style);
Status parse_segment(ParseStream& s, PathStyle style, PathSegment& seg);
Status parse_more_segments(ParseStream& s, Path& p, PathStyle style);
// Comma-separated types up to the end of `s`, an optional trailing comma.
Status parse_type_list(ParseStream& s, List<TypePtr>& out);

// Types (type.cpp).
Status parse_type_into(ParseStream& s, bool allow_plus, TypePtr& out);
Result<TypePtr> parse_type_impl(ParseStream& s, bool allow_plus);

// Lifetimes, bounds and generics (generics.cpp).
// `for` `<` (Lifetime `,`)* Lifetime? `>`
Status parse_for_lifetimes(ParseStream& s, Tokens& tokens, List<Lifetime>& out);
bool peek_for_lifetimes(const ParseStream& s);
bool peek_bound_start(const ParseStream& s);
// Bound (`+` Bound)* `+`?; one bound only without `allow_plus`.
Status parse_bounds_into(ParseStream& s, bool allow_plus, List<TypeParamBound>& out);
Status parse_generic_argument_into(ParseStream& s, GenericArgument& a);
// `<` (GenericParam `,`)* GenericParam? `>`
Status parse_generic_params(ParseStream& s, Generics& g);
// A where clause when `where` comes next.
Status parse_optional_where(ParseStream& s, Generics& g);

}  // namespace tv::ast
