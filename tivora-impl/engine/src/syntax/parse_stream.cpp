/*
 * A cursor over a flat token buffer, in which a group with all it holds counts as one token tree.
 * Peeks leave the cursor where it is, the eat methods move it only on a match, and the expect
 * methods give an error at the current position instead. Entering a group moves this stream past
 * it and hands out a second stream over its contents. Where a single token is wanted, invisible
 * groups around it are seen through: the inner token is returned, but the whole group is consumed.
 */
#include "syntax/parse_stream.h"

#include <array>
#include <cstring>

namespace tv {

namespace {

// Sorted, so that the keywords of one first letter are adjacent.
constexpr std::array<std::string_view, 51> kKeywords = {
    "Self",     "abstract", "as",      "async",    "await", "become", "box",    "break",  "const",
    "continue", "crate",    "do",      "dyn",      "else",  "enum",   "extern", "false",  "final",
    "fn",       "for",      "if",      "impl",     "in",    "let",    "loop",   "macro",  "match",
    "mod",      "move",     "mut",     "override", "priv",  "pub",    "ref",    "return", "self",
    "static",   "struct",   "super",   "trait",    "true",  "try",    "type",   "typeof", "unsafe",
    "unsized",  "use",      "virtual", "where",    "while", "yield",
};
// The index table and the search in `is_keyword` both rely on this order, so a keyword added out
// of place stops the build.
static_assert([] {
  for (size_t i = 1; i < kKeywords.size(); ++i)
    if (!(kKeywords[i - 1] < kKeywords[i])) return false;
  return true;
}());

// kFirstWithLetter[c - 'a']: the index of the first keyword that starts with c
// or a later letter.
constexpr std::array<uint8_t, 26> kFirstWithLetter = [] {
  std::array<uint8_t, 26> first{};
  for (char c = 'a'; c <= 'z'; ++c) {
    size_t i = 0;
    while (i < kKeywords.size() && kKeywords[i][0] < c) ++i;
    // `Self` sits at 0 because capitals sort first, so `a` gets 1 and `b` gets 5. No keyword
    // starts with `z`, which gets 51, the end of the list.
    first[c - 'a'] = uint8_t(i);
  }
  return first;
}();

// Whether `t` opens an invisible group that holds exactly one token tree.
bool invisible_around_one_tree(const Token* t) {
  // `skip` leads from the opening token to its closing one: around a lone identifier it is 2, and
  // 1 + 1 matches. An empty group has 1 and is refused before its contents are measured.
  return t->is_open(Delim::None) && t->skip > 1 && t[1].tree_len() + 1 == t->skip;
}

// The single token tree inside an invisible group, looking through nested ones;
// `t` itself when it is no such group.
const Token* unwrap_invisible(const Token* t) {
  while (invisible_around_one_tree(t)) ++t;
  return t;
}

std::string quoted(std::string_view s) {
  std::string out = "expected `";
  out += s;
  out += '`';
  return out;
}

}  // namespace

bool is_keyword(std::string_view ident) {
  // Every keyword has two to eight letters, all lower case but in `Self`: most
  // names (types above all) are told apart without a search.
  if (ident.size() < 2 || ident.size() > 8) return false;
  // Handled apart because the index table covers lower-case letters only.
  if (ident[0] == 'S') return ident == "Self";
  if (ident[0] < 'a' || ident[0] > 'z') return false;
  // Only the keywords with the same first letter are compared, shortest test first.
  const std::string_view* k = kKeywords.begin() + kFirstWithLetter[ident[0] - 'a'];
  for (; k != kKeywords.end() && (*k)[0] == ident[0]; ++k) {
    if (k->size() == ident.size() && std::memcmp(k->data(), ident.data(), ident.size()) == 0) {
      return true;
    }
  }
  return false;
}

const Token* ParseStream::peek(size_t n) const {
  const Token* p = cur_;
  // Steps by whole trees, so with a group in front `peek(1)` is the token after its closing
  // delimiter.
  for (; n > 0 && p != end_; --n) p += p->tree_len();
  return p == end_ ? nullptr : p;
}

const Token* ParseStream::peek_through(size_t n) const {
  const Token* t = peek(n);
  return t ? unwrap_invisible(t) : nullptr;
}

const Token* ParseStream::peek_first_token() const {
  if (at_end()) return nullptr;
  // Unlike `unwrap_invisible`, this also goes into groups that hold several trees. An empty
  // invisible group is returned itself.
  const Token* t = cur_;
  while (t->is_open(Delim::None) && t->skip > 1) ++t;
  return t;
}

ParseStream ParseStream::look_through() const {
  // Works on a copy, so this stream does not move. It descends only while one invisible group
  // spans everything left, and the result may be an empty stream.
  ParseStream in = *this;
  while (!in.at_end() && in.cur_->is_open(Delim::None) &&
         in.cur_ + in.cur_->tree_len() == in.end_) {
    in = in.fork().enter();
  }
  return in;
}

ParseStream ParseStream::enter() {
  TV_INVARIANT(!at_end() && cur_->kind == TokenKind::Open);
  // This stream is past the whole group from here on, whether or not the caller reads the contents
  // to their end.
  const Token& open = next();
  ParseStream in(group_inner(&open), open.span);
  // The new stream is built without the depth, and nesting has to go on counting inside groups.
  in.depth_ = depth_;
  return in;
}

bool ParseStream::peek_puncts(std::string_view chars) const {
  if (chars.empty() || static_cast<size_t>(end_ - cur_) < chars.size()) return false;
  for (size_t i = 0; i < chars.size(); ++i) {
    const Token& t = cur_[i];
    if (!t.is_punct(chars[i])) return false;
    // Each character but the last must be joined to the next, so `: :` is not `::`. The last one's
    // own jointness is not looked at, so `::` also matches at the front of `::<`.
    if (i + 1 < chars.size() && !t.joint) return false;
  }
  return true;
}

const Token& ParseStream::next() {
  const Token& t = *cur_;
  cur_ += t.tree_len();
  return t;
}

bool ParseStream::eat_punct(char c) {
  if (!peek_punct(c)) return false;
  ++cur_;
  return true;
}

bool ParseStream::eat_puncts(std::string_view chars) {
  if (!peek_puncts(chars)) return false;
  cur_ += chars.size();
  return true;
}

bool ParseStream::eat_ident(std::string_view text) {
  if (!peek_ident(text)) return false;
  ++cur_;
  return true;
}

ErrorBox ParseStream::error(std::string_view message) const {
  if (at_end()) return {box_error(Error(concat({"unexpected end of input, ", message}), span()))};
  return {box_error(Error(std::string(message), span()))};
}

Status ParseStream::expect_end() const {
  if (at_end()) return {};
  return Error("unexpected token", cur_->span);
}

Result<const Token*> ParseStream::expect_punct(char c) {
  if (peek_punct(c)) return &next();
  return error(quoted(std::string_view(&c, 1)));
}

Result<const Token*> ParseStream::expect_puncts(std::string_view chars) {
  if (peek_puncts(chars)) {
    const Token* first = cur_;
    cur_ += chars.size();
    return first;
  }
  return error(quoted(chars));
}

Result<const Token*> ParseStream::expect_keyword(std::string_view kw) {
  if (peek_ident(kw)) return &next();
  return error(quoted(kw));
}

Result<const Token*> ParseStream::expect_ident() {
  if (at_end()) return error("expected identifier");
  const Token* t = unwrap_invisible(cur_);
  if (!t->is_ident() || t->text == "_") return error("expected identifier");
  if (is_keyword(t->text)) {
    return error(concat({"expected identifier, found keyword `", t->text, "`"}));
  }
  // Moves over the surrounding invisible groups as well, while `t` still points at the identifier
  // inside. The error returns above leave the cursor unmoved.
  next();
  return t;
}

// Takes keywords and `_` too, which `expect_ident` refuses.
Result<const Token*> ParseStream::expect_any_ident() {
  if (at_end()) return error("expected identifier");
  const Token* t = unwrap_invisible(cur_);
  if (!t->is_ident()) return error("expected identifier");
  next();
  return t;
}

Result<const Token*> ParseStream::expect_literal() {
  if (at_end()) return error("expected literal");
  const Token* t = unwrap_invisible(cur_);
  if (t->kind != TokenKind::Literal) return error("expected literal");
  next();
  return t;
}

Result<const Token*> ParseStream::expect_str_literal() {
  if (at_end()) return error("expected string literal");
  const Token* t = unwrap_invisible(cur_);
  bool ok = false;
  // Two characters at least, so that `x[1]` can be read below.
  if (t->kind == TokenKind::Literal && t->text.size() >= 2) {
    std::string_view x = t->text;
    // "..." ends with its quote; r"..." and r#"..."# with a quote or a hash.
    // Anything else at the end is a suffix.
    if (x.front() == '"') ok = x.back() == '"';
    // The second character tells a raw string from other text that starts with `r`.
    if (x.front() == 'r' && (x[1] == '"' || x[1] == '#')) ok = x.back() == '"' || x.back() == '#';
  }
  if (!ok) return error("expected string literal");
  next();
  return t;
}

Result<ParseStream> ParseStream::expect_group(Delim d) {
  if (peek_group(d)) return enter();
  switch (d) {
    case Delim::Paren:
      return error("expected parentheses");
    case Delim::Brace:
      return error("expected curly braces");
    case Delim::Bracket:
      return error("expected square brackets");
    case Delim::None:
      break;
  }
  return error("expected invisible group");
}

}  // namespace tv
