#include "syntax/token.h"

#include <deque>
#include <utility>

namespace tv {

void TokenStream::puncts(std::string_view chars, Span span) {
  for (size_t i = 0; i < chars.size(); ++i) punct(chars[i], i + 1 < chars.size(), span);
}

size_t TokenStream::open(Delim delim, Span span) {
  Token t;
  t.kind = Kind::Open;
  t.delim = delim;
  t.span = span;
  tokens_.push_back(t);
  return tokens_.size() - 1;
}

void TokenStream::close(size_t handle) {
  Token& open = tokens_[handle];
  uint32_t skip = static_cast<uint32_t>(tokens_.size() - handle);
  open.skip = skip;
  Token t;
  t.kind = Kind::Close;
  t.delim = open.delim;
  t.skip = skip;
  t.span = open.span;
  tokens_.push_back(t);
}

void TokenStream::group(Delim delim, Tokens inner, Span span) {
  size_t handle = open(delim, span);
  append(inner);
  close(handle);
}

namespace {

// Deques never move their elements, so views into them stay valid while they grow.
struct Arena {
  std::deque<std::string> strings;
  std::deque<std::vector<Token>> streams;
};

Arena& arena() {
  thread_local Arena a;
  return a;
}

}  // namespace

std::string_view intern(std::string text) {
  return arena().strings.emplace_back(std::move(text));
}

Tokens intern(TokenStream tokens) {
  const std::vector<Token>& v = arena().streams.emplace_back(std::move(tokens.raw()));
  return {v.data(), v.size()};
}

ArenaScope::ArenaScope()
    : strings_mark_(arena().strings.size()), streams_mark_(arena().streams.size()) {}

ArenaScope::~ArenaScope() {
  Arena& a = arena();
  while (a.strings.size() > strings_mark_) a.strings.pop_back();
  while (a.streams.size() > streams_mark_) a.streams.pop_back();
}

namespace {

// Whether joint or alone spacing of `c` before `next` changes what the tokens mean:
// when the two characters glue into one operator (`::` against `: :`, `->`, `>=`,
// `..=`, ...) and in a lifetime, whose `'` must be joint. Elsewhere (`>` before `:`)
// both spellings read back as the same code.
bool spacing_matters(char c, const Token& next) {
  if (c == '\'') return true;
  if (next.kind != Kind::Punct) return false;
  char n = next.ch;
  switch (c) {
    case '=':
      return n == '=' || n == '>';
    case '<':
      return n == '=' || n == '<' || n == '-';
    case '>':
      return n == '=' || n == '>';
    case '!':
    case '+':
    case '*':
    case '/':
    case '%':
    case '^':
      return n == '=';
    case '-':
      return n == '=' || n == '>';
    case '&':
      return n == '&' || n == '=';
    case '|':
      return n == '|' || n == '=';
    case '.':
      return n == '.' || n == '=';
    case ':':
      return n == ':';
    default:
      return false;
  }
}

}  // namespace

bool same_tokens(Tokens a, Tokens b, bool compare_spacing) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const Token& x = a[i];
    const Token& y = b[i];
    if (x.kind != y.kind) return false;
    switch (x.kind) {
      case Kind::Ident:
      case Kind::Literal:
        if (x.text != y.text) return false;
        break;
      case Kind::Punct:
        if (x.ch != y.ch) return false;
        if (compare_spacing && x.joint != y.joint && i + 1 < a.size() &&
            spacing_matters(x.ch, a[i + 1])) {
          return false;
        }
        break;
      case Kind::Open:
      case Kind::Close:
        if (x.delim != y.delim || x.skip != y.skip) return false;
        break;
    }
  }
  return true;
}

Span span_of(Tokens tokens) {
  if (tokens.empty()) return Span::call_site();
  // A trailing group is spanned by its `Open` (the run is balanced, so it is inside).
  const Token* last = &tokens.back();
  if (last->kind == Kind::Close) last -= last->skip;
  return tokens.front().span.join(last->span);
}

}  // namespace tv
