#include "lib/wire.h"

#include <cstdlib>
#include <cstring>

#include "syntax/error.h"
#include "syntax/printer.h"

namespace tv {
namespace {

// Input the Rust side never sends: the derive is abandoned.
[[noreturn]] void malformed(const char* what) {
  throw Abandon{std::string("tivora: internal error: ") + what};
}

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

class Writer {
 public:
  void byte(uint8_t b) { out.push_back(b); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  void text(std::string_view s) {
    u32(uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> out;
};

// Whether the whole tree at `t` carries only the call-site span and can be given
// to the compiler as source text. Invisible groups cannot: text has no way to
// spell them.
bool is_plain_tree(const Token* t) {
  // The close of a group that went out as a record must go out as one too.
  if (t->kind == Kind::Close) return false;
  if (t->kind != Kind::Open) return t->span.is_call_site();
  if (t->delim == Delim::None || !t->span.is_call_site()) return false;
  for (const Token* p = t + 1; p < t + t->skip; ++p) {
    if (!p->span.is_call_site() || (p->kind == Kind::Open && p->delim == Delim::None)) return false;
  }
  return true;
}

}  // namespace

TokenStream decode_input(const uint8_t* bytes, size_t len) {
  Reader r(bytes, len);
  TokenStream out;
  std::vector<size_t> open;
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

std::vector<uint8_t> encode_output(Tokens tokens) {
  Writer w;
  const Token* p = tokens.data();
  const Token* end = p + tokens.size();
  while (p < end) {
    // A run of whole call-site trees travels as text. A joint punctuation character
    // at the end of a run is left to the next record, where its partner is.
    const Token* run = p;
    while (p < end && is_plain_tree(p)) p += p->tree_len();
    while (p > run && p[-1].kind == Kind::Punct && p[-1].joint && p < end) --p;
    if (p > run) {
      w.byte('T');
      w.text(to_string(Tokens(run, p)));
      continue;
    }
    const Token& t = *p++;
    switch (t.kind) {
      case Kind::Ident:
      case Kind::Literal:
        w.byte(t.kind == Kind::Ident ? 'I' : 'L');
        w.u32(t.span.lo);
        w.text(t.text);
        break;
      case Kind::Punct:
        w.byte('P');
        w.u32(t.span.lo);
        w.byte(uint8_t(t.ch));
        w.byte(t.joint ? 1 : 0);
        break;
      case Kind::Open:
        w.byte('O');
        w.u32(t.span.lo);
        w.byte(delim_byte(t.delim));
        break;
      case Kind::Close:
        w.byte('C');
        break;
    }
  }
  return std::move(w.out);
}

}  // namespace tv
