// Meta items whose names may be reserved words, for the older attribute syntax:
// `#[NAME(types(i32, "u8"), ref_mut)]`, where a word such as `ref` is no path.
#pragma once

#include <string_view>
#include <type_traits>

#include "syntax/ast.h"
#include "syntax/parse_stream.h"

namespace tv::polyfill {

// An ordinary path, or one identifier of any kind (reserved words included).
struct PathOrKeyword {
  const Token* keyword = nullptr;  // the identifier when it is one, else `path` holds
  ast::Path path_;

  bool is_keyword() const { return keyword != nullptr; }
  const ast::Path* path() const { return keyword ? nullptr : &path_; }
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
  MetaList value;  // a bare name when `value.group` is null

  const PathOrKeyword& name() const { return value.path; }
  const MetaList* list() const { return value.group ? &value : nullptr; }
  TokenStream to_tokens() const;
  Span span() const;  // the whole item

  static Result<Meta> parse(ParseStream& s);
};

// An entry of a nested list: a meta item or a literal.
struct NestedMeta {
  const Token* literal = nullptr;  // the literal when it is one, else `meta_` holds
  Meta meta_;

  const Meta* meta() const { return literal ? nullptr : &meta_; }
  const Token* lit() const { return literal; }

  static Result<NestedMeta> parse(ParseStream& s);
};

// Plain values: lists of them copy no heap memory.
static_assert(std::is_trivially_copyable_v<NestedMeta>);

}  // namespace tv::polyfill
