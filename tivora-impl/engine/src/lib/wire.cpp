#include "lib/wire.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "syntax/error.h"
#include "syntax/printer.h"

namespace tv {
namespace {

// Input the Rust side never sends: the derive is abandoned, worded as an
// internal error. It is a check of what crosses the C boundary rather than an
// invariant of the engine (`internal_error`), so it abandons in every build and
// the tests meet it as the library does.
[[noreturn]] void malformed(const char* what) {
  throw Abandon{concat({kInternalError, what})};
}

// `bytes` of room on the heap, left uninitialised and given back on every path
// out of the scope. (Not `std::unique_ptr`: <memory> alone costs more to compile
// than this file's own code.)
class Scratch {
 public:
  explicit Scratch(size_t bytes) : p_(::operator new(bytes)) {}
  ~Scratch() { ::operator delete(p_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  void* get() const { return p_; }

 private:
  void* p_;
};

class Reader {
 public:
  Reader(const uint8_t* p, size_t len) : p_(p), end_(p + len) {}
  bool done() const { return p_ == end_; }
  uint8_t byte() {
    need(1);
    return *p_++;
  }
  uint32_t u32() {
    need(4);
    uint32_t v =
        uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
    p_ += 4;
    return v;
  }
  std::string_view text() {
    uint32_t len = u32();
    need(len);
    std::string_view s(reinterpret_cast<const char*>(p_), len);
    p_ += len;
    return s;
  }

 private:
  void need(size_t n) const {
    if (size_t(end_ - p_) < n) malformed("truncated token input");
  }
  const uint8_t* p_;
  const uint8_t* end_;
};

Delim delim_of(uint8_t c) {
  switch (c) {
    case '(':
      return Delim::Paren;
    case '{':
      return Delim::Brace;
    case '[':
      return Delim::Bracket;
    case 0:
      return Delim::None;
  }
  malformed("bad group delimiter in token input");
}

uint8_t delim_byte(Delim d) {
  switch (d) {
    case Delim::Paren:
      return '(';
    case Delim::Brace:
      return '{';
    case Delim::Bracket:
      return '[';
    case Delim::None:
      return 0;
  }
  return 0;
}

// Output records, written into a buffer sized for the worst case up front. Each
// record checks once, before it is written, that its longest form fits before
// `end_` (a text record: each of its tokens, as it is printed), and the writes
// themselves check nothing: a wrong bound is a broken invariant rather than a
// write past the buffer.
class Writer {
 public:
  Writer(uint8_t* at, const uint8_t* end) : p_(at), end_(end) {}
  uint8_t* end() const { return p_; }
  // That `n` more bytes fit.
  void room(size_t n) const {
    if (size_t(end_ - p_) < n) out_of_room();
  }
  void byte(uint8_t b) { *p_++ = b; }
  void u32(uint32_t v) {
    p_[0] = uint8_t(v);
    p_[1] = uint8_t(v >> 8);
    p_[2] = uint8_t(v >> 16);
    p_[3] = uint8_t(v >> 24);
    p_ += 4;
  }
  void text(std::string_view s) {
    u32(uint32_t(s.size()));
    if (!s.empty()) std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }
  // A text record: the compact text of `tokens` with its length in front,
  // printed in place.
  void text_record(Tokens tokens) {
    room(5);
    byte('T');
    uint8_t* at = p_;
    char* start = reinterpret_cast<char*>(at + 4);
    char* stop = write_text(tokens, start, reinterpret_cast<const char*>(end_));
    p_ = reinterpret_cast<uint8_t*>(stop);
    uint32_t len = uint32_t(stop - start);
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(len >> (8 * i));
  }
  // The record of an input token copied unchanged.
  void input_record(const Token& t) {
    room(5);
    byte('R');
    u32(t.span.lo);
  }
  // The record of a token that travels on its own.
  void record(const Token& t) {
    room(9 + t.text.size());  // the longest record, a text's
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        byte(t.kind == TokenKind::Ident ? 'I' : 'L');
        u32(t.span.lo);
        text(t.text);
        break;
      case TokenKind::Punct:
        byte('P');
        u32(t.span.lo);
        byte(uint8_t(t.ch));
        byte(t.joint ? 1 : 0);
        break;
      case TokenKind::Open:
        byte('O');
        u32(t.span.lo);
        byte(delim_byte(t.delim));
        break;
      case TokenKind::Close:
        byte('C');
        break;
    }
  }

 private:
  [[noreturn]] static void out_of_room() {
    internal_error("output records outgrew the buffer their bound sized");
  }

  uint8_t* p_;
  const uint8_t* end_;
};

// Whether a run of call-site trees costs the compiler less as single records
// than as text: a parse costs about as much as half a dozen tokens built one by
// one (each parse makes a source file of its own), but a literal built on its
// own is parsed anyway.
bool is_short(Tokens run) {
  constexpr size_t kShortRun = 6;
  if (run.size() > kShortRun) return false;
  for (const Token& t : run) {
    if (t.kind == TokenKind::Literal) return false;
  }
  return true;
}

// Whether a token cannot travel as source text: it carries an input span, or it
// delimits an invisible group, which text has no way to spell.
bool needs_record(const Token& t) {
  return !t.span.is_call_site() ||
         ((t.kind == TokenKind::Open || t.kind == TokenKind::Close) && t.delim == Delim::None);
}

}  // namespace

TokenStream decode_input(const uint8_t* bytes, size_t len) {
  Reader r(bytes, len);
  TokenStream out;
  out.raw().reserve(len / 3);  // records average more than 3 bytes a token
  PodVector<size_t> open;
  uint32_t next_span = 1;
  while (!r.done()) {
    switch (r.byte()) {
      case 'I':
        out.ident(r.text(), Span::of(next_span++));
        break;
      case 'L':
        out.literal(r.text(), Span::of(next_span++));
        break;
      case 'P': {
        char c = char(r.byte());
        bool joint = r.byte() != 0;
        out.punct(c, joint, Span::of(next_span++));
        break;
      }
      case 'O':
        open.push_back(out.open(delim_of(r.byte()), Span::of(next_span++)));
        break;
      case 'C':
        if (open.empty()) malformed("unbalanced group in token input");
        out.close(open.back());
        open.pop_back();
        break;
      default:
        malformed("bad record in token input");
    }
  }
  if (!open.empty()) malformed("unclosed group in token input");
  return out;
}

std::vector<uint8_t> encode_output(Tokens tokens, Tokens input, size_t room) {
  // by_span[k]: the input token of span index k (a group: its open).
  Scratch by_span_room((input.size() + 1) * sizeof(const Token*));
  auto by_span = static_cast<const Token**>(by_span_room.get());
  size_t spans = 0;
  by_span[spans++] = nullptr;
  for (const Token& t : input) {
    if (t.kind != TokenKind::Close) by_span[spans++] = &t;
  }
  // Whether `t` is a copy of the input token whose span it carries, which the
  // compiler has already made.
  auto is_input = [&](const Token& t) {
    if (t.span.lo != t.span.hi || t.span.lo >= spans || !by_span[t.span.lo]) return false;
    const Token& in = *by_span[t.span.lo];
    if (in.kind != t.kind) return false;
    if (t.kind == TokenKind::Punct) return in.ch == t.ch && in.joint == t.joint;
    return t.kind != TokenKind::Open && in.text == t.text;
  };
  // next_record[i]: the first token at or after i that needs a record of its own.
  // Every entry is written below, so none is zeroed first. The same pass bounds
  // the answer: no record is longer than 9 bytes plus its text, and a token in a
  // run of text (at least one token) takes at most 2 characters plus its text,
  // besides the run's 5 bytes in front.
  Scratch next_record_room((tokens.size() + 1) * sizeof(uint32_t));
  auto next_record = static_cast<uint32_t*>(next_record_room.get());
  uint32_t next = uint32_t(tokens.size());
  next_record[tokens.size()] = next;
  size_t bound = 9 * tokens.size();
  for (size_t i = tokens.size(); i-- > 0;) {
    const Token& t = tokens[i];
    bound += t.text.size();
    if (needs_record(t)) next = uint32_t(i);
    next_record[i] = next;
  }
  std::vector<uint8_t> buf(bound < room ? bound : room);
  Writer w(buf.data(), buf.data() + buf.size());
  // A whole tree goes out as text when none of its tokens needs a record (the
  // close of a group that went out as a record goes out as one too).
  auto is_text = [&](size_t i) {
    const Token& t = tokens[i];
    return t.kind != TokenKind::Close && next_record[i] >= i + t.tree_len();
  };
  size_t i = 0;
  while (i < tokens.size()) {
    // A run of whole call-site trees travels as text. A joint punctuation
    // character at the end of a run is left to the next record, where its
    // partner is.
    size_t run = i;
    while (i < tokens.size() && is_text(i)) i += tokens[i].tree_len();
    while (i > run && tokens[i - 1].kind == TokenKind::Punct && tokens[i - 1].joint &&
           i < tokens.size()) {
      --i;
    }
    if (i > run && !is_short(tokens.subspan(run, i - run))) {
      w.text_record(tokens.subspan(run, i - run));
      continue;
    }
    // One record per token: each of a short run, or the token that needs one.
    size_t end = i > run ? i : i + 1;
    for (i = run; i < end; ++i) {
      const Token& t = tokens[i];
      if (is_input(t)) {
        w.input_record(t);
      } else {
        w.record(t);
      }
    }
  }
  buf.resize(size_t(w.end() - buf.data()));
  return buf;
}

}  // namespace tv
