#include "syntax/token.h"

#include <cstring>

// Whether the address sanitizer is on (g++ and clang say so differently).
#if defined(__SANITIZE_ADDRESS__)
#define TV_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TV_ARENA_ASAN 1
#endif
#endif
#ifdef TV_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace tv {

TokenStream::TokenStream(Tokens tokens) : tokens_(tokens.data(), tokens.data() + tokens.size()) {}

void TokenStream::append(Tokens tokens) {
  tokens_.append(tokens.data(), tokens.data() + tokens.size());
}

void TokenStream::puncts(std::string_view chars, Span span) {
  for (size_t i = 0; i < chars.size(); ++i) punct(chars[i], i + 1 < chars.size(), span);
}

size_t TokenStream::open(Delim delim, Span span) {
  Token t;
  t.kind = TokenKind::Open;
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
  t.kind = TokenKind::Close;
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

// Under the address sanitizer, memory of the arena that is not handed out (the
// rest of a block, what a scope's end or `arena_free` gives back) is poisoned, so
// that a use of a buffer after its scope is reported where it happens.
#ifdef TV_ARENA_ASAN
void poison(const void* p, size_t size) {
  __asan_poison_memory_region(p, size);
}
void unpoison(const void* p, size_t size) {
  __asan_unpoison_memory_region(p, size);
}
#else
void poison(const void*, size_t) {}
void unpoison(const void*, size_t) {}
#endif

// A bump allocator over blocks that are never moved, so pointers into them stay
// valid while the arena grows. A scope's end returns to the block and offset it
// started at and frees the blocks opened since.
struct Arena {
  struct Block {
    char* data;
    size_t size;
  };
  PodVector<Block> blocks;
  size_t used = 0;          // bytes taken in the last block
  uint64_t generation = 0;  // changes when a scope opens or ends

  ~Arena() { release(0); }
  void release(size_t keep) {
    while (blocks.size() > keep) {
      unpoison(blocks.back().data, blocks.back().size);
      delete[] blocks.back().data;
      blocks.pop_back();
    }
  }
};

constexpr size_t kBlockSize = 64 * 1024;

Arena& arena() {
  thread_local Arena a;
  return a;
}

}  // namespace

void* arena_grow(const void* data, uint32_t size, uint32_t& cap, size_t elem, size_t align) {
  uint32_t room = cap ? cap * 2 : 4;
  void* grown = arena_alloc(elem * room, align);
  if (size) std::memcpy(grown, data, elem * size);
  cap = room;
  return grown;
}

void pod_reserve(PodStorage& s, size_t need, size_t elem) {
  size_t cap = s.cap ? 2 * s.cap : 4;
  if (cap < need) cap = need;
  void* data = ::operator new(cap* elem);
  if (s.size) std::memcpy(data, s.data, s.size * elem);
  ::operator delete(s.data);
  s.data = data;
  s.cap = cap;
}

void pod_release(PodStorage& s) {
  ::operator delete(s.data);
  s = {};
}

void* arena_alloc(size_t size, size_t align) {
  Arena& a = arena();
  if (!a.blocks.empty()) {
    size_t at = (a.used + align - 1) & ~(align - 1);
    if (at + size <= a.blocks.back().size) {
      a.used = at + size;
      unpoison(a.blocks.back().data + at, size);
      return a.blocks.back().data + at;
    }
  }
  // operator new[] aligns for every fundamental type, which is all the arena holds.
  size_t block = size > kBlockSize ? size : kBlockSize;
  // Room for the block's entry first: were the list to grow only after the block
  // is allocated, memory running out there would lose the block.
  if (a.blocks.size() == a.blocks.capacity()) a.blocks.reserve(2 * a.blocks.size() + 4);
  a.blocks.push_back({new char[block], block});
  poison(a.blocks.back().data + size, block - size);
  a.used = size;
  return a.blocks.back().data;
}

uint64_t arena_generation() {
  return arena().generation;
}

void arena_advance_generation(uint64_t steps) {
  Arena& a = arena();
  a.generation += steps;
}

void arena_free(void* p, size_t size, uint64_t generation) {
  Arena& a = arena();
  if (generation != a.generation || a.blocks.empty() || size == 0) return;
  char* top = a.blocks.back().data + a.used;
  if (static_cast<char*>(p) + size != top) return;
  a.used -= size;
  poison(p, size);
}

std::string_view intern(std::string_view text) {
  if (text.empty()) return {};
  char* p = static_cast<char*>(arena_alloc(text.size(), 1));
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

Tokens intern(const TokenStream& tokens) {
  if (tokens.empty()) return {};
  void* p = arena_alloc(tokens.size() * sizeof(Token), alignof(Token));
  std::memcpy(p, &tokens[0], tokens.size() * sizeof(Token));
  return {static_cast<const Token*>(p), tokens.size()};
}

ArenaScope::ArenaScope() : blocks_mark_(arena().blocks.size()), used_mark_(arena().used) {
  // UINT64_MAX, which marks a stream on the heap, is 2^63 calls away.
  ++arena().generation;
}

ArenaScope::~ArenaScope() {
  Arena& a = arena();
  a.release(blocks_mark_);
  a.used = used_mark_;
  ++a.generation;
  if (!a.blocks.empty()) poison(a.blocks.back().data + a.used, a.blocks.back().size - a.used);
}

namespace {

// Whether joint or alone spacing of `c` before `next` changes what the tokens mean:
// when the two characters glue into one operator (`::` against `: :`, `->`, `>=`,
// `..=`, ...) and in a lifetime, whose `'` must be joint. Elsewhere (`>` before `:`)
// both spellings read back as the same code.
bool spacing_matters(char c, const Token& next) {
  if (c == '\'') return true;
  if (next.kind != TokenKind::Punct) return false;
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
      case TokenKind::Ident:
      case TokenKind::Literal:
        if (x.text != y.text) return false;
        break;
      case TokenKind::Punct:
        if (x.ch != y.ch) return false;
        if (compare_spacing && x.joint != y.joint && i + 1 < a.size() &&
            spacing_matters(x.ch, a[i + 1])) {
          return false;
        }
        break;
      case TokenKind::Open:
      case TokenKind::Close:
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
  if (last->kind == TokenKind::Close) last -= last->skip;
  return tokens.front().span.join(last->span);
}

}  // namespace tv

// Defined above for this file only; the build pastes the sources into shared units.
#undef TV_ARENA_ASAN
