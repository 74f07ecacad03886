// Meta items whose names may be reserved words, for the older attribute syntax:
// `#[NAME(types(i32, "u8"), ref_mut)]`, where a word such as `ref` is no path.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "syntax/ast.h"
#include "syntax/parse_stream.h"

namespace tv::polyfill {

// An ordinary path, or one identifier of any kind (reserved words included).
struct PathOrKeyword {
  std::variant<ast::Path, const Token*> value;  // Path or Keyword

  bool is_keyword() const { return value.index() == 1; }
  const ast::Path* path() const { return std::get_if<ast::Path>(&value); }
  bool is_ident(std::string_view text) const;
  const Token* get_ident() const;
  Tokens tokens() const;  // as written
  Span span() const;      // first to last token
  // As an ordinary path: a keyword becomes a one-segment path of that identifier.
  ast::Path to_path() const;

  static Result<PathOrKeyword> parse(ParseStream& s);
};

// `NAME(tokens...)`; the parentheses are not kept.
struct MetaList {
  PathOrKeyword path;
  Tokens tokens;
  const Token* group = nullptr;  // the `(...)` that was read

  // The name, then the kept tokens in a call-site parenthesis group.
  TokenStream to_tokens() const;
  // Runs `f(ParseStream&)` over the kept tokens; it must consume them all.
  template <class F>
  auto parse_args_with(F&& f) const {
    return parse_all(tokens, group ? group->span : Span{}, std::forward<F>(f));
  }
};

// A bare name, or a name with a parenthesized list.
struct Meta {
  std::variant<PathOrKeyword, MetaList> value;

  const PathOrKeyword& name() const;
  const MetaList* list() const { return std::get_if<MetaList>(&value); }
  TokenStream to_tokens() const;
  Span span() const;  // the whole item

  static Result<Meta> parse(ParseStream& s);
};

// An entry of a nested list: a meta item or a literal.
struct NestedMeta {
  std::variant<Meta, const Token*> value;  // Meta or Lit

  const Meta* meta() const { return std::get_if<Meta>(&value); }
  const Token* lit() const {
    auto p = std::get_if<const Token*>(&value);
    return p ? *p : nullptr;
  }

  static Result<NestedMeta> parse(ParseStream& s);
};

}  // namespace tv::polyfill
