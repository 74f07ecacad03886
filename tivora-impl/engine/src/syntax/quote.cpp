#include "syntax/quote.h"

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "syntax/error.h"
#include "syntax/lexer.h"

namespace tv {

namespace {

// A template lexed once: its tokens without the pieces, and where each piece goes.
struct Template {
  struct Hole {
    uint32_t at;  // index in `tokens` the piece goes before
    std::string_view name;
  };
  // A group of the template with holes inside: its skips grow by their pieces.
  struct Group {
    uint32_t open;                  // index in `tokens` of its Open
    uint32_t first_hole, end_hole;  // the holes inside it are [first_hole, end_hole)
  };
  std::string text;  // owned copy of the template; token text points into it
  std::string made;  // text the lexer made up (doc comments), one block that never grows
  std::vector<Token> tokens;
  std::vector<Hole> holes;
  std::vector<Group> groups;
};

void record_hole(void* ctx, std::string_view name, TokenStream& out) {
  static_cast<Template*>(ctx)->holes.push_back({uint32_t(out.size()), name});
}

// Lexes `tmpl` into `t`, a fresh template.
void lex_once(std::string_view tmpl, Template& t) {
  t.text = tmpl;
  std::string_view text = t.text;
  TokenStream lexed;
  if (auto error = lex_template(text, lexed, record_hole, &t)) {
    internal_error("quote: " + error->message + " at byte " + std::to_string(error->offset) +
                   " of template `" + t.text + "`");
  }
  // The stream is the current call's; the template keeps a copy of its own.
  t.tokens.assign(lexed.view().begin(), lexed.view().end());
  // Text the lexer interned lives only as long as the current call: keep a copy,
  // in a block sized first so that the views into it stay put.
  auto made_up = [&](const Token& token) {
    const char* p = token.text.data();
    return !token.text.empty() && (p < text.data() || p >= text.data() + text.size());
  };
  size_t made_size = 0;
  for (const Token& token : t.tokens) {
    if (made_up(token)) made_size += token.text.size();
  }
  t.made.reserve(made_size);
  for (Token& token : t.tokens) {
    if (!made_up(token)) continue;
    size_t at = t.made.size();
    t.made += token.text;
    token.text = std::string_view(t.made).substr(at, token.text.size());
  }
  struct Open {
    uint32_t index, holes_before;
  };
  std::vector<Open> open;
  uint32_t hole = 0;  // holes before token i
  for (uint32_t i = 0; i < t.tokens.size(); ++i) {
    while (hole < t.holes.size() && t.holes[hole].at == i) ++hole;
    if (t.tokens[i].kind == Kind::Open) open.push_back({i, hole});
    if (t.tokens[i].kind == Kind::Close) {
      Open o = open.back();
      open.pop_back();
      if (hole > o.holes_before) t.groups.push_back({o.index, o.holes_before, hole});
    }
  }
}

// Distinct templates are few (the engine's own string literals); a template made
// at run time could be anything, so past this many they are no longer kept.
constexpr size_t kMaxTemplates = 4096;

// The kept templates, by their text: open addressing in a table that is never
// more than half full, so it never grows. Entries are never removed or freed: a
// thread of the compiler may still expand while the process exits.
class TemplateCache {
 public:
  const Template* find(std::string_view text) const { return slots_[slot_of(text)]; }
  // Keeps `t` unless the cache is full or holds its text already; the one kept.
  const Template* add(const Template* t) {
    const Template*& slot = slots_[slot_of(t->text)];
    if (!slot && size_ < kMaxTemplates) {
      slot = t;
      ++size_;
    }
    return slot;
  }

 private:
  static constexpr size_t kSlots = 2 * kMaxTemplates;  // a power of two

  size_t slot_of(std::string_view text) const {
    size_t h = std::hash<std::string_view>{}(text);
    for (size_t i = h & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      if (!slots_[i] || slots_[i]->text == text) return i;
    }
  }

  const Template* slots_[kSlots] = {};
  size_t size_ = 0;
};

// Owns a template that is not (yet) the cache's. Token text points into the
// template, so it stays where it was made.
struct Uncached {
  Template* t = nullptr;
  Uncached() = default;
  Uncached(const Uncached&) = delete;
  Uncached& operator=(const Uncached&) = delete;
  ~Uncached() { delete t; }
};

// A thread's shortcut into the cache: the entries it met last, by the address of
// their template text (most templates are string literals, met at the same
// address every time). An entry is used only when its text equals the template,
// so a template at a reused address is looked up anew. Entries of the cache are
// immutable and live as long as the process, and nothing else is kept here.
struct Recent {
  static constexpr size_t kSlots = 256;
  struct Slot {
    const char* data = nullptr;
    const Template* t = nullptr;
  };
  Slot slots[kSlots];

  static size_t slot_of(std::string_view tmpl) {
    auto address = reinterpret_cast<uintptr_t>(tmpl.data());
    return (address ^ (address >> 9) ^ tmpl.size()) % kSlots;
  }
};

// The lexed template of `tmpl`: from the cache, or lexed now and kept, or (when
// the cache is full) lexed for this use and left to `uncached`.
const Template& lexed_template(std::string_view tmpl, Uncached& uncached) {
  thread_local Recent recent;
  Recent::Slot& slot = recent.slots[Recent::slot_of(tmpl)];
  if (slot.t && slot.data == tmpl.data() && slot.t->text == tmpl) return *slot.t;
  static auto& mutex = *new std::shared_mutex;
  static auto& cache = *new TemplateCache;
  {
    std::shared_lock lock(mutex);
    if (const Template* found = cache.find(tmpl)) {
      slot = {tmpl.data(), found};
      return *found;
    }
  }
  uncached.t = new Template;
  lex_once(tmpl, *uncached.t);
  const Template* kept;
  {
    std::unique_lock lock(mutex);
    kept = cache.add(uncached.t);
  }
  if (!kept) {
    // The cache is full: lexed for this use only. The output keeps its tokens'
    // text, so that text goes to the per-call arena like other made-up text.
    for (Token& token : uncached.t->tokens) token.text = intern(token.text);
    return *uncached.t;
  }
  if (kept == uncached.t) uncached.t = nullptr;  // the cache's now
  // Otherwise another thread lexed it meanwhile: either copy will do.
  slot = {tmpl.data(), kept};
  return *kept;
}

Tokens piece_named(std::string_view name, std::string_view tmpl, Pieces pieces) {
  for (const auto& [piece_name, piece] : pieces) {
    if (piece_name == name) return piece.tokens();
  }
  internal_error("quote: no piece `" + std::string(name) + "` for template `" + std::string(tmpl) +
                 "`");
}

}  // namespace

void quote_into(TokenStream& out, std::string_view tmpl, Pieces pieces) {
  Uncached uncached;
  const Template& t = lexed_template(tmpl, uncached);
  TokenBuffer& raw = out.raw();
  const size_t base = raw.size();
  if (t.holes.empty()) {
    raw.append(t.tokens.data(), t.tokens.data() + t.tokens.size());
    return;
  }
  // before[h]: tokens the pieces of the holes before hole h add. Templates have
  // few holes, so the counts and the pieces found usually fit on the stack.
  constexpr size_t kOnStack = 16;
  struct Found {  // a piece's tokens; left uninitialised until found
    const Token* data;
    size_t size;
  };
  uint32_t before_small[kOnStack + 1];
  Found found_small[kOnStack];
  std::vector<uint32_t> before_large;
  std::vector<Found> found_large;
  uint32_t* before = before_small;
  Found* found = found_small;
  if (t.holes.size() > kOnStack) {
    before_large.resize(t.holes.size() + 1);
    found_large.resize(t.holes.size());
    before = before_large.data();
    found = found_large.data();
  }
  before[0] = 0;
  for (size_t h = 0; h < t.holes.size(); ++h) {
    Tokens piece = piece_named(t.holes[h].name, tmpl, pieces);
    found[h] = {piece.data(), piece.size()};
    before[h + 1] = before[h] + uint32_t(piece.size());
  }
  // One allocation for the whole result instead of one per insertion; growing
  // at least twofold keeps a stream that many uses append to linear.
  size_t need = base + t.tokens.size() + before[t.holes.size()];
  if (need > raw.capacity()) raw.reserve(need > 2 * raw.capacity() ? need : 2 * raw.capacity());
  uint32_t from = 0;
  for (size_t h = 0; h < t.holes.size(); ++h) {
    const Template::Hole& hole = t.holes[h];
    raw.append(t.tokens.data() + from, t.tokens.data() + hole.at);
    raw.append(found[h].data, found[h].data + found[h].size);
    from = hole.at;
  }
  raw.append(t.tokens.data() + from, t.tokens.data() + t.tokens.size());
  for (const Template::Group& g : t.groups) {
    Token& open = raw[base + g.open + before[g.first_hole]];
    open.skip += before[g.end_hole] - before[g.first_hole];
    raw[base + g.open + before[g.first_hole] + open.skip].skip = open.skip;
  }
}

TokenStream quote(std::string_view tmpl, Pieces pieces) {
  TokenStream out;
  quote_into(out, tmpl, pieces);
  return out;
}

Token ident_token(std::string_view text, Span span) {
  return Token::ident(intern(text), span);
}

Token str_literal(std::string_view value, Span span) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string lit;
  lit.reserve(value.size() + 2);
  lit += '"';
  for (char c : value) {
    switch (c) {
      case '"':
        lit += "\\\"";
        break;
      case '\\':
        lit += "\\\\";
        break;
      case '\n':
        lit += "\\n";
        break;
      case '\r':
        lit += "\\r";
        break;
      case '\t':
        lit += "\\t";
        break;
      case '\0':
        lit += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          lit += "\\x";
          lit += kHex[(c >> 4) & 0xF];
          lit += kHex[c & 0xF];
        } else {
          lit += c;
        }
    }
  }
  lit += '"';
  return Token::literal(intern(std::move(lit)), span);
}

Token int_literal(uint64_t value, Span span) {
  return Token::literal(intern(std::to_string(value)), span);
}

}  // namespace tv
