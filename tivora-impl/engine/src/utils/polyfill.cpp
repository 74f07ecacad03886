/*
 * Parses and re-emits meta items whose names may be reserved words. `NestedMeta::parse` picks out
 * literals and passes everything else to `Meta::parse`, which reads a `PathOrKeyword` and then an
 * optional parenthesized group. The results hold pointers into the parsed tokens, so those tokens
 * must outlive them.
 */
#include "utils/polyfill.h"

namespace tv::polyfill {

bool PathOrKeyword::is_ident(std::string_view text) const {
  if (auto p = path()) return p->is_ident(text);
  return keyword->text == text;
}

const Token* PathOrKeyword::get_ident() const {
  if (auto p = path()) return p->get_ident();
  return keyword;
}

Tokens PathOrKeyword::tokens() const {
  if (auto p = path()) return p->tokens;
  // A one-token view of the keyword itself, so it keeps the span from the source.
  return Tokens(keyword, 1);
}

Span PathOrKeyword::span() const {
  return span_of(tokens());
}

ast::Path PathOrKeyword::to_path() const {
  if (auto p = path()) return *p;
  ast::Path out;
  out.tokens = tokens();
  ast::PathSegment segment;
  segment.tokens = out.tokens;
  segment.ident = keyword;
  out.segments.push_back(segment);
  return out;
}

Result<PathOrKeyword> PathOrKeyword::parse(ParseStream& s) {
  // A trial read on a fork decides; the path is then read from the stream itself.
  ParseStream fork = s.fork();
  // A failed path read may already have advanced its stream; on the fork that does no harm, and
  // the identifier is then read from the untouched position.
  if (ast::parse_path(fork)) {
    TV_TRY(path, ast::parse_path(s));
    PathOrKeyword out;
    out.path_ = path;
    return out;
  }
  TV_TRY(ident, s.expect_any_ident());
  PathOrKeyword out;
  out.keyword = ident;
  return out;
}

TokenStream MetaList::to_tokens() const {
  TokenStream out(path.tokens());
  out.group(Delim::Paren, tokens);
  return out;
}

TokenStream Meta::to_tokens() const {
  // Calling `MetaList::to_tokens` for a bare name would add an empty `()`, so that case is emitted
  // separately.
  if (auto l = list()) return l->to_tokens();
  return TokenStream(name().tokens());
}

Span Meta::span() const {
  Span name_span = name().span();
  if (auto l = list(); l && l->group) return name_span.join(l->group->span);
  return name_span;
}

Result<Meta> Meta::parse(ParseStream& s) {
  TV_TRY(name, PathOrKeyword::parse(s));
  // The null group marks a bare name: `types` has none, while `types()` has a group with no tokens
  // in it.
  if (!s.peek_group(Delim::Paren)) return Meta{MetaList{name, {}, nullptr}};
  const Token& group = s.next();
  return Meta{MetaList{name, group_inner(&group), &group}};
}

namespace {

bool is_bool(const Token* t) {
  return t && (t->is_ident("true") || t->is_ident("false"));
}

bool is_literal(const Token* t) {
  return t && (t->kind == TokenKind::Literal || is_bool(t));
}

}  // namespace

Result<NestedMeta> NestedMeta::parse(ParseStream& s) {
  // Fragments handed through `macro_rules!` (`$l:literal`, `$p:path`) arrive in
  // invisible groups, which the look-ahead sees through.
  const Token* lit = s.peek_through();
  // `true = ...` is a name-value item named `true`, not a literal.
  bool bool_name = is_bool(lit) && s.peek(1) && s.peek(1)->is_punct('=');
  // For `true = x` the item read below is just the name `true`; the `= x` stays in the stream for
  // the caller.
  if (is_literal(lit) && !bool_name) {
    s.next();
    NestedMeta out;
    out.literal = lit;
    return out;
  }
  const Token* first = s.peek_first_token();
  bool ident = first && first->is_ident();
  bool rooted = s.peek_puncts("::") && s.peek(2) && s.peek(2)->is_ident();
  if (ident || rooted) {
    TV_TRY(meta, Meta::parse(s));
    NestedMeta out;
    out.meta_ = meta;
    return out;
  }
  return s.error("expected identifier or literal");
}

}  // namespace tv::polyfill
