// Token model of the engine: a token tree flattened into one buffer.
//
// A group is stored as an `Open` token, its contents, and a `Close` token; both
// delimiters know how far away the other one is, so skipping a group is O(1).
// Token text (identifiers, literals) is a view: into the input buffer for tokens
// read from the compiler or the lexer, into a string literal for template tokens,
// or into the per-call arena (`intern`) for text the engine makes up.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tv {

// A span names input tokens by index: 0 is the call site, i + 1 is input token i
// (for a group, the whole group). A joined span covers `lo` through `hi`.
struct Span {
  uint32_t lo = 0;
  uint32_t hi = 0;

  static constexpr Span call_site() { return {}; }
  static constexpr Span of(uint32_t index) { return {index, index}; }
  bool is_call_site() const { return lo == 0 && hi == 0; }
  // The range from the start of `*this` to the end of `other`. Joining with the
  // call site gives the other span unchanged.
  Span join(Span other) const {
    if (is_call_site()) return other;
    if (other.is_call_site()) return *this;
    return {lo, other.hi};
  }
  bool operator==(const Span&) const = default;
};

enum class TokenKind : uint8_t { Ident, Punct, Literal, Open, Close };
enum class Delim : uint8_t { Paren, Brace, Bracket, None };

struct Token {
  TokenKind kind = TokenKind::Punct;
  Delim delim = Delim::None;  // Open, Close
  bool joint = false;         // Punct: joined to the next punctuation character
  char ch = 0;                // Punct
  uint32_t skip = 0;          // Open: index of the Close minus own index; Close: the same
  std::string_view text;      // Ident (raw ones keep their `r#`), Literal
  Span span;

  bool is_ident() const { return kind == TokenKind::Ident; }
  bool is_ident(std::string_view s) const { return kind == TokenKind::Ident && text == s; }
  bool is_punct(char c) const { return kind == TokenKind::Punct && ch == c; }
  bool is_open(Delim d) const { return kind == TokenKind::Open && delim == d; }
  bool is_raw() const { return kind == TokenKind::Ident && text.starts_with("r#"); }
  // An identifier without its raw prefix.
  std::string_view unraw() const { return is_raw() ? text.substr(2) : text; }
  // Number of buffer slots this token tree occupies (a whole group for `Open`).
  uint32_t tree_len() const { return kind == TokenKind::Open ? skip + 1 : 1; }

  static Token ident(std::string_view text, Span span = {}) {
    Token t;
    t.kind = TokenKind::Ident;
    t.text = text;
    t.span = span;
    return t;
  }
  static Token punct(char c, bool joint = false, Span span = {}) {
    Token t;
    t.kind = TokenKind::Punct;
    t.ch = c;
    t.joint = joint;
    t.span = span;
    return t;
  }
  static Token literal(std::string_view text, Span span = {}) {
    Token t;
    t.kind = TokenKind::Literal;
    t.text = text;
    t.span = span;
    return t;
  }
};

// Per-call storage for text, token buffers and syntax tree nodes that the engine
// makes up. Everything allocated lives until the current `ArenaScope` ends (one
// derive call), so nothing outlives a call; outside any scope it lives until the
// thread ends. The memory is not freed piece by piece (`arena_free` takes back
// only the latest allocation): what goes in must be trivially destructible.
void* arena_alloc(size_t size, size_t align);
// Moves the `size` elements of `elem` bytes at `data` to a new block in the arena
// with room for twice `cap` of them (4 when `cap` is 0), sets `cap` to that room
// and returns the block: how an arena list grows, one copy for every element type.
void* arena_grow(const void* data, uint32_t size, uint32_t& cap, size_t elem, size_t align);
// The arena's generation: it changes whenever a scope opens or ends. It has 64
// bits, so that it never comes back to a value it had (a 32-bit one would after
// about 2^31 calls, in a process that stays up for long).
uint64_t arena_generation();
// Moves the generation on as `steps` scope openings and ends would, without
// running them: how tests reach the generations of a long-lived process.
void arena_advance_generation(uint64_t steps);
// Gives `size` bytes at `p` back when they are the arena's latest allocation and
// were allocated in `generation`, so that a buffer that grows or a temporary that
// dies at once leaves its room for reuse. Memory from before a scope's start or
// end stays where it is: a buffer that outlives its scope cannot give back
// memory that is someone else's by now.
void arena_free(void* p, size_t size, uint64_t generation);

// The storage of a `PodVector`, grown by one out-of-line function for every
// element type: a std::vector costs a dozen functions to compile per element
// type, where trivially copyable elements need none of them.
struct PodStorage {
  void* data = nullptr;
  size_t size = 0;  // in elements
  size_t cap = 0;   // in elements
};
// Moves `s` to room for at least `need` elements of `elem` bytes (at least
// twice the old room), keeping its elements.
void pod_reserve(PodStorage& s, size_t need, size_t elem);
// Gives the room of `s` back (null is fine) and leaves it empty.
void pod_release(PodStorage& s);

// A growable heap array of trivially copyable values: the part of std::vector
// that the engine's scratch lists use (copies, growth and destruction are
// memcpy and free), for a fraction of its compile cost.
template <class T>
class PodVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  PodVector() = default;
  PodVector(const PodVector& other) { append(other.begin(), other.size()); }
  PodVector(PodVector&& other) noexcept : s_(other.s_) { other.s_ = {}; }
  PodVector& operator=(const PodVector& other) {
    if (this != &other) {
      s_.size = 0;
      append(other.begin(), other.size());
    }
    return *this;
  }
  PodVector& operator=(PodVector&& other) noexcept {
    if (this != &other) {
      pod_release(s_);
      s_ = other.s_;
      other.s_ = {};
    }
    return *this;
  }
  ~PodVector() { pod_release(s_); }

  T* data() { return static_cast<T*>(s_.data); }
  const T* data() const { return static_cast<const T*>(s_.data); }
  T* begin() { return data(); }
  T* end() { return data() + s_.size; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + s_.size; }
  size_t size() const { return s_.size; }
  bool empty() const { return s_.size == 0; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T& back() { return data()[s_.size - 1]; }
  const T& back() const { return data()[s_.size - 1]; }
  size_t capacity() const { return s_.cap; }

  void reserve(size_t n) {
    if (n > s_.cap) pod_reserve(s_, n, sizeof(T));
  }
  void push_back(T value) {  // by value: it may be one of ours
    if (s_.size == s_.cap) pod_reserve(s_, s_.size + 1, sizeof(T));
    data()[s_.size++] = value;
  }
  void pop_back() { --s_.size; }
  void clear() { s_.size = 0; }
  // Grows to `n` elements, the new ones zeroed, or shrinks to it.
  void resize(size_t n) {
    reserve(n);
    if (n > s_.size)
      std::memset(static_cast<void*>(data() + s_.size), 0, (n - s_.size) * sizeof(T));
    s_.size = n;
  }

 private:
  void append(const T* first, size_t n) {
    reserve(s_.size + n);
    if (n) std::memcpy(static_cast<void*>(data() + s_.size), first, n * sizeof(T));
    s_.size += n;
  }

  PodStorage s_;
};

// The growable token array of a stream, in the per-call arena. Tokens are
// trivially copyable, so copies and growth are one `memcpy`; a buffer that dies
// or grows gives its memory back when it is the arena's latest allocation.
class TokenBuffer {
 public:
  TokenBuffer() = default;
  TokenBuffer(const Token* first, const Token* last) { append(first, last); }
  TokenBuffer(const TokenBuffer& other) { append(other.begin(), other.end()); }
  TokenBuffer(TokenBuffer&& other) noexcept
      : data_(other.data_), size_(other.size_), cap_(other.cap_), generation_(other.generation_) {
    other.data_ = nullptr;
    other.size_ = other.cap_ = 0;
  }
  TokenBuffer& operator=(const TokenBuffer& other) {
    if (this != &other) {
      clear();
      append(other.begin(), other.end());
    }
    return *this;
  }
  TokenBuffer& operator=(TokenBuffer&& other) noexcept {
    if (this != &other) {
      release();
      data_ = other.data_;
      size_ = other.size_;
      cap_ = other.cap_;
      generation_ = other.generation_;
      other.data_ = nullptr;
      other.size_ = other.cap_ = 0;
    }
    return *this;
  }
  ~TokenBuffer() { release(); }

  Token* data() { return data_; }
  const Token* data() const { return data_; }
  Token* begin() { return data_; }
  Token* end() { return data_ + size_; }
  const Token* begin() const { return data_; }
  const Token* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  size_t capacity() const { return cap_; }
  bool empty() const { return size_ == 0; }
  Token& operator[](size_t i) { return data_[i]; }
  const Token& operator[](size_t i) const { return data_[i]; }
  Token& front() { return data_[0]; }
  Token& back() { return data_[size_ - 1]; }
  const Token& back() const { return data_[size_ - 1]; }
  void clear() { size_ = 0; }

  void reserve(size_t n) {
    if (n > cap_) grow(n, nullptr, nullptr);
  }
  void push_back(const Token& t) {
    if (size_ == cap_) {
      grow(cap_ ? 2 * cap_ : 8, &t, &t + 1);  // `t` may be one of ours
    } else {
      data_[size_++] = t;
    }
  }
  // Appends [first, last), which may lie in this buffer.
  void append(const Token* first, const Token* last) {
    size_t n = size_t(last - first);
    if (n == 0) return;
    if (size_ + n > cap_) {
      grow(size_ + n > 2 * cap_ ? size_ + n : 2 * cap_, first, last);
    } else {
      std::memmove(data_ + size_, first, n * sizeof(Token));
      size_ += n;
    }
  }

 private:
  // Moves to room for `cap` tokens and appends [first, last) there, before the
  // old room (which the range may lie in) is given back.
  void grow(size_t cap, const Token* first, const Token* last) {
    // A long stream (a huge item's) takes the heap, which gives its memory back
    // at once: the arena would keep every copy it outgrew until the call ends.
    bool heap = cap >= kHeapTokens;
    Token* data = static_cast<Token*>(heap ? ::operator new(cap * sizeof(Token))
                                           : arena_alloc(cap * sizeof(Token), alignof(Token)));
    if (size_) std::memcpy(static_cast<void*>(data), data_, size_ * sizeof(Token));
    size_t n = size_t(last - first);
    if (n) std::memcpy(static_cast<void*>(data + size_), first, n * sizeof(Token));
    release();
    data_ = data;
    cap_ = cap;
    size_ += n;
    generation_ = heap ? kOnHeap : arena_generation();
  }
  void release() {
    if (data_ && generation_ == kOnHeap) {
      ::operator delete(data_);
    } else if (data_) {
      arena_free(data_, cap_ * sizeof(Token), generation_);
    }
    data_ = nullptr;
    cap_ = 0;
  }

  static constexpr size_t kHeapTokens = 4096;
  static constexpr uint64_t kOnHeap = UINT64_MAX;  // a generation the arena never has

  Token* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
  uint64_t generation_ = 0;  // the arena's when `data_` was allocated
};

// A balanced run of token trees inside some buffer.
using Tokens = std::span<const Token>;

// An owned, balanced run of token trees, in the per-call arena: a stream must not
// be used after the `ArenaScope` it was made or grown in has ended.
class TokenStream {
 public:
  TokenStream() = default;
  explicit TokenStream(Tokens tokens);

  void push(const Token& t) { tokens_.push_back(t); }
  void append(Tokens tokens);  // out of line: one copy of the range insertion
  void append(const TokenStream& other) { append(other.view()); }
  void ident(std::string_view text, Span span = {}) { push(Token::ident(text, span)); }
  void punct(char c, bool joint = false, Span span = {}) { push(Token::punct(c, joint, span)); }
  // Spells a run of punctuation such as "::" or "->": all but the last character joint.
  void puncts(std::string_view chars, Span span = {});
  void literal(std::string_view text, Span span = {}) { push(Token::literal(text, span)); }
  // Opens a group; returns a handle for `close`.
  size_t open(Delim delim, Span span = {});
  void close(size_t handle);
  // `delim` around `inner`.
  void group(Delim delim, Tokens inner, Span span = {});
  // Where copied tokens meet tokens from elsewhere: a last punctuation character
  // stands alone, so that it cannot glue to the next one (`=` before `=`).
  void end_alone() {
    if (!tokens_.empty() && tokens_.back().kind == TokenKind::Punct) tokens_.back().joint = false;
  }

  Tokens view() const { return {tokens_.data(), tokens_.size()}; }
  operator Tokens() const { return view(); }
  bool empty() const { return tokens_.empty(); }
  size_t size() const { return tokens_.size(); }
  const Token& operator[](size_t i) const { return tokens_[i]; }
  void clear() { tokens_.clear(); }
  TokenBuffer& raw() { return tokens_; }

 private:
  TokenBuffer tokens_;
};

std::string_view intern(std::string_view text);
Tokens intern(const TokenStream& tokens);

class ArenaScope {
 public:
  ArenaScope();
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  size_t blocks_mark_;
  size_t used_mark_;
};

// Token trees of a run, one at a time: `for (auto& tree : trees(ts))` visits the
// first token of each tree at the top level (a whole group counts as one).
class TreeIter {
 public:
  TreeIter(const Token* p) : p_(p) {}
  const Token& operator*() const { return *p_; }
  const Token* operator->() const { return p_; }
  TreeIter& operator++() {
    p_ += p_->tree_len();
    return *this;
  }
  bool operator!=(const TreeIter& o) const { return p_ != o.p_; }
  const Token* ptr() const { return p_; }

 private:
  const Token* p_;
};
struct Trees {
  Tokens tokens;
  TreeIter begin() const { return {tokens.data()}; }
  TreeIter end() const { return {tokens.data() + tokens.size()}; }
};
inline Trees trees(Tokens t) {
  return {t};
}

// The tokens inside a group whose `Open` is `*open` (which must be in a buffer).
inline Tokens group_inner(const Token* open) {
  return {open + 1, open + open->skip};
}

// Structural equality: same tokens in the same shape; spans are ignored, and so
// is spacing where it cannot change an operator. Without `compare_spacing`,
// spacing is ignored altogether (`Vec<Vec<u8>>` and `Vec<Vec<u8> >` are equal).
bool same_tokens(Tokens a, Tokens b, bool compare_spacing = true);

// Span from the first to the last token tree of a run (call site when empty).
Span span_of(Tokens tokens);

}  // namespace tv
