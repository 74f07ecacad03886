// The thiserror migration of `tivora-expand --migrate` (see migrate.h).
//
// thiserror and tivora read an error type differently in a few places, and the
// rewrite spells out where tivora would otherwise read it another way:
// - thiserror's `#[error("...")]` is tivora's `#[display("...")]`; fields in the
//   format are `{_0}` rather than `{0}` in a tuple, and `.0` / `.name` in the
//   arguments are the plain names `_0` / `name`;
// - `#[error(transparent)]` is a forwarding wrapper, `#[error(forward)]`, whose
//   `Display` delegates to its one field;
// - `#[from]` on a field is `#[from]` on the variant with `derive(From)` (a
//   struct converts from its one field without an attribute);
// - thiserror takes as the source a field marked `#[source]` or `#[from]` or
//   named `source`; tivora also takes the only field of a tuple, so such a field
//   that thiserror does not take gets `#[error(not(source))]`, and one it takes
//   but tivora would not gets `#[error(source)]`;
// - thiserror takes as the backtrace a field marked `#[backtrace]` or of a type
//   named `Backtrace`; tivora also takes a field named `backtrace` (which then
//   gets `#[error(not(backtrace))]`), and its `provide()` needs a nightly
//   compiler, so backtrace fields are translated only where the file enables
//   `error_generic_member_access`.
// A field's roles are written as one `#[error(...)]`, the only form tivora takes.
#include "migrate.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "syntax/ast.h"
#include "syntax/lexer.h"
#include "syntax/token.h"

namespace tv::migrate {
namespace {

using ast::Attribute;
using ast::DeriveInput;
using ast::Field;
using ast::Fields;

struct Edit {
  uint32_t lo, hi;
  std::string text;
};

struct Module;

// A `use thiserror::Error [as Name];` line of one module.
struct UseLine {
  uint32_t lo = 0, hi = 0;             // `use` through `;`
  std::string name;                    // what the derive is called in the module
  bool blocked = false;                // an item that resolves through it is left as it was
  bool display = false, from = false;  // what the translated items need
  bool used = false;
  bool in_tree = false;  // an entry of a braced tree, `use {std::io, thiserror::Error};`
  const Module* owner = nullptr;
};

// A struct or enum that derives thiserror's `Error`.
struct Candidate {
  Tokens tokens;
  const Token* entry_lo;    // the derive list's entry naming thiserror's Error
  const Token* entry_hi;    // its last token
  UseLine* through;         // the use line its name resolves through; null for a path
  std::vector<Edit> edits;  // the item's rewrite, less its derive entry
  bool display = false, from = false, ok = true;
};

struct Module {
  Module* parent = nullptr;
  bool glob_super = false;  // `use super::*;`
  bool uses_tivora = false;
  std::vector<std::unique_ptr<UseLine>> uses;
  std::vector<std::unique_ptr<Module>> children;
};

bool is_attribute(const Token* p, const Token* end) {
  return p->is_punct('#') && p + 1 < end && p[1].is_open(Delim::Bracket);
}

class Migrator {
 public:
  Migrator(std::string_view source, const SourceMap& map, Tokens tokens)
      : src_(source), map_(map), tokens_(tokens) {}

  Outcome run();

 private:
  std::pair<uint32_t, uint32_t> range(const Token& t) const { return map_.byte_range(t.span); }
  uint32_t lo(const Token& t) const { return range(t).first; }
  uint32_t hi(const Token& t) const { return range(t).second; }
  uint32_t line(uint32_t offset) const { return map_.line_col(offset).line; }
  void leave(uint32_t offset, std::string why) { left_.push_back({line(offset), std::move(why)}); }

  void walk(Tokens body, Module& module);
  void read_use(const Token* begin, const Token* use, const Token* semi, Module& module);
  void consider(Tokens item, Module& module);
  UseLine* resolve(const Module& module, std::string_view name) const;
  void translate(Candidate& c);
  void mark_handled(Tokens tokens);

  // Helpers over the text.
  uint32_t line_start(uint32_t offset) const {
    size_t nl = offset == 0 ? std::string_view::npos : src_.rfind('\n', offset - 1);
    return nl == std::string_view::npos ? 0 : uint32_t(nl + 1);
  }
  bool blank_before(uint32_t offset) const {
    for (uint32_t i = line_start(offset); i < offset; ++i) {
      if (src_[i] != ' ' && src_[i] != '\t') return false;
    }
    return true;
  }
  // An attribute `text` inserted before the token at `offset`: on a line of its
  // own when the token starts its line, else in front of it on the same line.
  Edit insert_attr(uint32_t offset, std::string_view text) const {
    if (blank_before(offset)) {
      std::string indent(src_.substr(line_start(offset), offset - line_start(offset)));
      return {offset, offset, std::string(text) + newline() + indent};
    }
    return {offset, offset, std::string(text) + " "};
  }
  // The file's line break: a line added to a CRLF file ends as its others do.
  const char* newline() const {
    return src_.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  }
  // Removes the attribute at [a, b): its whole line when it is alone on it,
  // else with the spaces after it.
  Edit remove_attr(uint32_t a, uint32_t b) const {
    uint32_t e = b;
    while (e < src_.size() && (src_[e] == ' ' || src_[e] == '\t')) ++e;
    if (blank_before(a) && (e == src_.size() || src_[e] == '\n' || src_[e] == '\r')) {
      if (e < src_.size() && src_[e] == '\r') ++e;
      if (e < src_.size() && src_[e] == '\n') ++e;
      return {line_start(a), e, ""};
    }
    return {a, e, ""};
  }

  std::string_view src_;
  const SourceMap& map_;
  Tokens tokens_;
  bool nightly_ = false;  // the file enables `error_generic_member_access`
  std::set<std::string, std::less<>> path_aliases_;  // `type X = PathBuf;` and the like
  std::vector<Left> left_;
  std::vector<Candidate> candidates_;
  std::set<const Token*> handled_;  // `thiserror` identifiers and derive lists accounted for
  Module root_;
};

// Whether `ty`, as written, is a filesystem path type as tivora's formats
// recognise one: `Path` or `PathBuf` as the last segment, behind references or
// a `Box`, `Rc` or `Arc`.
bool is_path_type(const ast::Type* ty) {
  while (ty) {
    if (ty->kind == ast::Type::Kind::Reference || ty->kind == ast::Type::Kind::Paren ||
        ty->kind == ast::Type::Kind::Group) {
      ty = ty->elem;
      continue;
    }
    if (ty->kind != ast::Type::Kind::Path || ty->qself || ty->path.segments.empty()) return false;
    const ast::PathSegment& last = ty->path.segments.back();
    std::string_view name = last.ident->text;
    if (name == "Path" || name == "PathBuf") return true;
    if ((name == "Box" || name == "Rc" || name == "Arc") && last.arguments.args.size() == 1 &&
        last.arguments.args[0].kind == ast::GenericArgument::Kind::Type) {
      ty = last.arguments.args[0].type;
      continue;
    }
    return false;
  }
  return false;
}

// The last path segment's identifier of a type, or empty.
std::string_view last_segment(const ast::Type* ty) {
  while (ty && (ty->kind == ast::Type::Kind::Reference || ty->kind == ast::Type::Kind::Paren ||
                ty->kind == ast::Type::Kind::Group)) {
    ty = ty->elem;
  }
  if (!ty || ty->kind != ast::Type::Kind::Path || ty->path.segments.empty()) return {};
  return ty->path.segments.back().ident->text;
}

// A marker attribute without arguments, such as `#[from]`.
bool is_marker(const Attribute& a, std::string_view name) {
  return !a.inner && a.meta == Attribute::Meta::Path && a.path.is_ident(name);
}

const Attribute* find_marker(const Field& f, std::string_view name) {
  for (const Attribute& a : f.attrs) {
    if (is_marker(a, name)) return &a;
  }
  return nullptr;
}

// The placeholders of a format string's text, with the byte offsets of their
// argument names inside the text.
struct Placeholder {
  size_t name_at;            // offset of the argument name
  std::string_view name;     // empty for `{}` and `{:?}`
  std::string_view options;  // after the `:`
};

// Scans the body of a string literal; false with `why` set when the format
// hides braces in escapes or cannot be read.
bool scan_format(std::string_view body, bool raw, std::vector<Placeholder>& out, std::string& why) {
  for (size_t i = 0; i < body.size();) {
    char c = body[i];
    if (c == '\\' && !raw) {
      std::string_view rest = body.substr(i);
      if (rest.starts_with("\\x7b") || rest.starts_with("\\x7B") || rest.starts_with("\\x7d") ||
          rest.starts_with("\\x7D") || rest.starts_with("\\u{7b}") || rest.starts_with("\\u{7B}") ||
          rest.starts_with("\\u{7d}") || rest.starts_with("\\u{7D}")) {
        why = "the format writes a brace as an escape";
        return false;
      }
      if (rest.starts_with("\\u{")) {
        size_t close = body.find('}', i);
        i = close == std::string_view::npos ? body.size() : close + 1;
      } else {
        i += 2;
      }
      continue;
    }
    if (c == '{' && i + 1 < body.size() && body[i + 1] == '{') {
      i += 2;
      continue;
    }
    if (c == '}') {
      i += c == '}' && i + 1 < body.size() && body[i + 1] == '}' ? 2 : 1;
      continue;
    }
    if (c != '{') {
      ++i;
      continue;
    }
    size_t close = body.find('}', i);
    if (close == std::string_view::npos) {
      why = "the format has an unclosed `{`";
      return false;
    }
    std::string_view inside = body.substr(i + 1, close - i - 1);
    size_t colon = inside.find(':');
    Placeholder p{i + 1, inside.substr(0, colon), {}};
    if (colon != std::string_view::npos) p.options = inside.substr(colon + 1);
    out.push_back(p);
    i = close + 1;
  }
  return true;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void Migrator::mark_handled(Tokens tokens) {
  for (const Token& t : tokens) {
    if (t.is_ident("thiserror")) handled_.insert(&t);
  }
}

// Whether the `use` at `use`, whose item starts at `begin`, is `pub`.
bool visible_use(const Token* begin, const Token* use) {
  for (const Token* q = begin; q < use; q += q->tree_len()) {
    if (q->is_ident("pub")) return true;
  }
  return false;
}

// Reads `use ...;` at the module's level: thiserror's derive by name, a glob of
// the parent module, or a use of tivora.
void Migrator::read_use(const Token* begin, const Token* use, const Token* semi, Module& module) {
  const Token* p = use + 1;
  if (p < semi && p->is_punct(':') && p + 1 < semi && p[1].is_punct(':')) p += 2;
  if (p == semi) return;
  if (p->is_ident("super") && semi - p == 4 && p[1].is_punct(':') && p[2].is_punct(':') &&
      p[3].is_punct('*')) {
    module.glob_super = true;
    return;
  }
  if (p->is_open(Delim::Brace) && p + p->tree_len() == semi) {
    // A braced tree: each entry on its own, and one of thiserror's derive
    // replaced where it stands.
    Tokens inner = group_inner(p);
    const Token* end = inner.data() + inner.size();
    for (const Token* a = inner.data(); a < end;) {
      const Token* b = a;
      while (b < end && !b->is_punct(',')) b += b->tree_len();
      const Token* first = a;
      if (b - first >= 2 && first->is_punct(':') && first[1].is_punct(':')) first += 2;
      if (first < b && first->is_ident("tivora")) module.uses_tivora = true;
      if (first < b && first->is_ident("thiserror")) {
        mark_handled(Tokens(a, b));
        if (b - first == 4 && first[1].is_punct(':') && first[3].is_ident("Error") &&
            !visible_use(begin, use)) {
          auto line = std::make_unique<UseLine>();
          line->lo = lo(*a);
          line->hi = hi(b[-1]);
          line->name = "Error";
          line->in_tree = true;
          line->owner = &module;
          module.uses.push_back(std::move(line));
        } else {
          leave(lo(*a), "a `use` of thiserror it does not read");
        }
      }
      a = b < end ? b + 1 : b;
    }
    return;
  }
  if (p->is_ident("tivora")) {
    module.uses_tivora = true;
    return;
  }
  if (!p->is_ident("thiserror")) return;
  mark_handled(Tokens(use, semi));
  bool visible = visible_use(begin, use);
  // `thiserror::Error`, `thiserror::Error as Name`, or either in braces, where
  // `self` may stand beside it: a path `thiserror::...` finds the crate without
  // that import, so the line can go.
  const Token* q = p + 1;
  const Token* stop = semi;
  bool braces = false;
  if (stop - q >= 3 && q[0].is_punct(':') && q[1].is_punct(':') && q[2].is_open(Delim::Brace) &&
      q + 2 + q[2].tree_len() == stop) {
    Tokens inner = group_inner(q + 2);
    q = inner.data();
    stop = q + inner.size();
    braces = true;
  } else if (stop - q >= 2 && q[0].is_punct(':') && q[1].is_punct(':')) {
    q += 2;
  } else {
    q = stop;
  }
  std::string name;
  bool other = q == stop;
  for (const Token* a = q; a < stop;) {
    const Token* b = a;
    while (b < stop && !b->is_punct(',')) b += b->tree_len();
    if (braces && b - a == 1 && a->is_ident("self")) {
      // The crate's own name, which paths reach without it.
    } else if (name.empty() && b - a == 1 && a->is_ident("Error")) {
      name = "Error";
    } else if (name.empty() && b - a == 3 && a->is_ident("Error") && a[1].is_ident("as") &&
               a[2].is_ident()) {
      name = std::string(a[2].text);
    } else {
      other = true;
    }
    a = b < stop ? b + 1 : b;
  }
  if (other) name.clear();
  if (name.empty() || visible) {
    leave(lo(*use), visible ? "a public re-export of thiserror's derive"
                            : "a `use` of thiserror it does not read");
    return;
  }
  auto line = std::make_unique<UseLine>();
  line->lo = lo(*use);
  line->hi = hi(*semi);
  line->name = name;
  line->owner = &module;
  module.uses.push_back(std::move(line));
}

// Finds the items of a module's body, in source order, and the modules inside it.
void Migrator::walk(Tokens body, Module& module) {
  const Token* p = body.data();
  const Token* end = p + body.size();
  const Token* begin = p;  // where the current item's tokens start
  std::vector<std::pair<Tokens, Module*>> later;
  std::vector<Tokens> items;
  while (p < end) {
    if (p->is_punct('#') && p + 2 < end && p[1].is_punct('!') && p[2].is_open(Delim::Bracket)) {
      p = begin = p + 2 + p[2].tree_len();  // an inner attribute
    } else if (is_attribute(p, end)) {
      p += 1 + p[1].tree_len();
    } else if ((p->is_ident("struct") || p->is_ident("enum") || p->is_ident("union")) &&
               p + 1 < end && p[1].is_ident()) {
      const Token* stop = item_end(p + 1, end);
      items.emplace_back(begin, stop);
      p = begin = stop;
    } else if (p->is_ident("mod") && p + 2 < end && p[1].is_ident() && p[2].is_open(Delim::Brace)) {
      auto child = std::make_unique<Module>();
      child->parent = &module;
      later.emplace_back(group_inner(p + 2), child.get());
      module.children.push_back(std::move(child));
      p = begin = p + 2 + p[2].tree_len();
    } else if (p->is_ident("use")) {
      const Token* semi = p;
      while (semi < end && !semi->is_punct(';')) semi += semi->tree_len();
      if (semi == end) break;
      read_use(begin, p, semi, module);
      p = begin = semi + 1;
    } else {
      bool ends_item = p->is_punct(';') || p->is_open(Delim::Brace);
      p += p->tree_len();
      if (ends_item) begin = p;
    }
  }
  // Uses apply to the whole module, wherever they stand in it.
  for (Tokens item : items) consider(item, module);
  for (auto& [inner, child] : later) walk(inner, *child);
}

UseLine* Migrator::resolve(const Module& module, std::string_view name) const {
  for (const Module* m = &module; m; m = m->glob_super ? m->parent : nullptr) {
    for (const auto& line : m->uses) {
      if (line->name == name) return line.get();
    }
  }
  return nullptr;
}

// An item whose derive lists name thiserror's `Error` becomes a candidate.
void Migrator::consider(Tokens item, Module& module) {
  const Token* end = item.data() + item.size();
  for (const Token* p = item.data(); p < end && is_attribute(p, end); p += 1 + p[1].tree_len()) {
    Tokens inner = group_inner(p + 1);
    if (inner.size() < 2 || !inner[0].is_ident("derive") || !inner[1].is_open(Delim::Paren) ||
        inner[1].tree_len() + 1 != inner.size()) {
      continue;
    }
    // Read here with the module's names, so the scan for derives out of reach skips it.
    handled_.insert(&inner[1]);
    Tokens list = group_inner(&inner[1]);
    const Token* start = list.data();
    const Token* stop = list.data() + list.size();
    for (const Token* q = start;; q += q->tree_len()) {
      if (q != stop && !q->is_punct(',')) continue;
      Tokens entry(start, q);
      const Token* first = entry.empty() ? nullptr : entry.data();
      if (first && first->is_punct(':')) first += 2;
      bool by_path = first && entry.data() + entry.size() - first == 4 &&
                     first->is_ident("thiserror") && first[3].is_ident("Error");
      UseLine* through = nullptr;
      if (!by_path && entry.size() == 1 && entry[0].is_ident()) {
        through = resolve(module, entry[0].text);
      }
      if (by_path || through) {
        mark_handled(item);
        Candidate c{item, entry.data(), &entry.back(), through, {}, false, false, true};
        translate(c);
        if (through) {
          through->used = true;
          if (!c.ok) through->blocked = true;
        }
        candidates_.push_back(std::move(c));
        return;
      }
      if (q == stop) break;
      start = q + 1;
    }
  }
}

// The rewrite of one candidate, or `ok` false with the reasons left.
void Migrator::translate(Candidate& c) {
  auto parsed = ast::parse_derive_input(c.tokens);
  uint32_t item_at = lo(c.tokens[0]);
  auto fail = [&](uint32_t offset, std::string why) {
    c.ok = false;
    leave(offset, std::move(why));
  };
  if (!parsed.ok()) {
    fail(item_at, "the item does not parse: " + parsed.error().message);
    return;
  }
  const DeriveInput& input = *parsed;
  if (input.data == DeriveInput::Data::Union) {
    fail(lo(*input.keyword), "thiserror does not derive for a union");
    return;
  }
  // The derive entries tivora adds beside `Error` must not be there already.
  for (const Attribute& a : input.attrs) {
    if (a.meta != Attribute::Meta::List || !a.path.is_ident("derive")) continue;
    for (const Token& t : a.args()) {
      if (t.is_ident("Display") || t.is_ident("From")) {
        fail(lo(t), "the item derives `" + std::string(t.text) + "` already");
      }
    }
  }
  bool enum_item = input.data == DeriveInput::Data::Enum;

  // One struct or variant: its `#[error(...)]` attribute and its fields.
  auto shape = [&](const ast::List<Attribute>& attrs, const Fields& fields,
                   const Token* variant_ident) {
    const Attribute* error = nullptr;
    for (const Attribute& a : attrs) {
      if (!a.inner && a.path.is_ident("error")) {
        if (error) fail(lo(a.tokens[0]), "two `#[error(...)]` attributes");
        error = &a;
      }
    }
    bool transparent = false;
    if (error) {
      c.display = true;
      if (error->meta != Attribute::Meta::List || error->args().empty()) {
        fail(lo(error->tokens[0]), "an `#[error]` attribute without a format");
        return;
      }
      Tokens args = error->args();
      if (args.size() == 1 && args[0].is_ident("transparent")) {
        transparent = true;
        if (fields.size() != 1) {
          fail(lo(error->tokens[0]), "a transparent error without exactly one field");
          return;
        }
        c.edits.push_back({lo(args[0]), hi(args[0]), "forward"});
      } else if (args[0].kind == TokenKind::Literal &&
                 (args[0].text.starts_with('"') || args[0].text.starts_with('r'))) {
        // The format: `error` becomes `display`, fields in the string and the
        // arguments are renamed.
        const Token& lit = args[0];
        c.edits.push_back(
            {lo(*error->path.segments[0].ident), hi(*error->path.segments[0].ident), "display"});
        std::string_view text = lit.text;
        bool raw = text.starts_with('r');
        size_t open = text.find('"');
        size_t close = text.rfind('"');
        std::string_view body = text.substr(open + 1, close - open - 1);
        std::vector<Placeholder> holes;
        std::string why;
        if (!scan_format(body, raw, holes, why)) {
          fail(lo(lit), why);
          return;
        }
        // The explicit arguments: their count, their names, and `.field` shorthands.
        size_t positional = 0;
        std::set<std::string_view> named;
        const Token* end = args.data() + args.size();
        const Token* a = &lit + 1;
        bool expect_start = true;
        for (const Token* p = a; p < end; p += p->tree_len()) {
          if (p->is_punct(',')) {
            expect_start = true;
            continue;
          }
          if (expect_start) {
            if (p->is_ident() && p + 1 < end && p[1].is_punct('=') &&
                !(p[1].joint && p + 2 < end && p[2].is_punct('='))) {
              named.insert(p->unraw());
            } else {
              ++positional;
            }
            expect_start = false;
          }
        }
        // `.field` where an expression starts: the previous token is not one
        // that ends an operand, nor the first dot of a range (`[..1]`).
        auto rewrite_fields = [&](auto& self, Tokens run) -> void {
          const Token* prev = nullptr;
          const Token* stop = run.data() + run.size();
          for (const Token* p = run.data(); p < stop; p += p->tree_len()) {
            if (p->is_ident("thiserror")) {
              fail(lo(*p), "a format argument that names thiserror's own items");
            }
            bool starts = !prev || (prev->kind == TokenKind::Punct && !prev->is_punct('?') &&
                                    !prev->is_punct('.'));
            if (p->is_punct('.') && !p->joint && starts && p + 1 < stop &&
                (p[1].is_ident() || p[1].kind == TokenKind::Literal)) {
              if (p[1].kind == TokenKind::Literal) {
                c.edits.push_back({lo(*p), hi(*p), "_"});
              } else {
                c.edits.push_back({lo(*p), hi(*p), ""});
              }
            }
            if (p->kind == TokenKind::Open) self(self, group_inner(p));
            prev = p;
          }
        };
        rewrite_fields(rewrite_fields, Tokens(a, end));

        // Fields by name, to check what the placeholders format.
        auto field_named = [&](std::string_view name) -> const Field* {
          for (const Field& f : fields.fields) {
            if (fields.style == Fields::Style::Unnamed
                    ? all_digits(name) && std::to_string(f.index) == name
                    : f.ident && f.ident->unraw() == name) {
              return &f;
            }
          }
          return nullptr;
        };
        std::string new_body(body);
        std::map<const Field*, int> path_traits;  // bit 1: Display, bit 2: other
        size_t shift = 0;
        bool tuple = fields.style == Fields::Style::Unnamed;
        for (const Placeholder& h : holes) {
          const Field* f = nullptr;
          if (all_digits(h.name) && tuple && positional == 0) {
            f = field_named(h.name);
            new_body.insert(h.name_at + shift, "_");
            ++shift;
          } else if (!h.name.empty() && !all_digits(h.name) && !named.count(h.name)) {
            f = field_named(h.name);
          }
          if (!f) continue;
          bool display =
              h.options.empty() || h.options.find_first_of("?xXobeEp") == std::string::npos;
          std::string_view alias = last_segment(f->ty);
          if (display && path_aliases_.count(alias)) {
            fail(lo(lit), "a field of type `" + std::string(alias) +
                              "`, an alias of a path type, shown with `Display`");
            return;
          }
          if (is_path_type(f->ty)) path_traits[f] |= display ? 1 : 2;
        }
        for (auto [f, traits] : path_traits) {
          if (traits == 3) {
            fail(lo(lit), "a path field shown both with `Display` and another trait");
            return;
          }
        }
        if (shift) {
          c.edits.push_back(
              {uint32_t(lo(lit) + open + 1), uint32_t(lo(lit) + close), std::move(new_body)});
        }
      } else {
        fail(lo(error->tokens[0]), "an `#[error(...)]` form other than a format or `transparent`");
        return;
      }
    }

    // Field roles. tivora takes one `#[error(...)]` per field, so the roles a
    // field gets are gathered and written as one attribute: in place of its
    // first `#[source]` or `#[backtrace]`, or in front of the field.
    const Field* from = nullptr;
    const Field* source = nullptr;  // thiserror's
    const Field* marked_source = nullptr;
    const Field* backtrace = nullptr;  // thiserror's
    std::map<const Field*, std::vector<std::string>> roles;
    std::map<const Field*, std::vector<const Attribute*>> markers;  // `#[source]`, `#[backtrace]`
    for (const Field& f : fields.fields) {
      const Attribute* from_attr = find_marker(f, "from");
      for (const Attribute& a : f.attrs) {
        if (a.inner) continue;
        bool thiserror_attr =
            a.path.is_ident("from") || a.path.is_ident("source") || a.path.is_ident("backtrace");
        if (thiserror_attr && a.meta != Attribute::Meta::Path) {
          fail(lo(a.tokens[0]), "a thiserror field attribute with arguments");
        } else if (is_marker(a, "source")) {
          marked_source = &f;
          markers[&f].push_back(&a);
          if (!transparent) roles[&f].push_back("source");
        } else if (is_marker(a, "backtrace")) {
          backtrace = &f;
          markers[&f].push_back(&a);
          roles[&f].push_back("backtrace");
        }
      }
      if (from_attr) {
        if (from) fail(lo(from_attr->tokens[0]), "two `#[from]` fields");
        from = &f;
        c.from = true;
        c.edits.push_back(remove_attr(lo(from_attr->tokens[0]), hi(*from_attr->bracket)));
      }
    }
    source = marked_source ? marked_source : from;
    for (const Field& f : fields.fields) {
      if (!source && f.ident && f.ident->is_ident("source")) source = &f;
      if (!backtrace && last_segment(f.ty) == "Backtrace") backtrace = &f;
    }
    if (from && fields.size() != 1) {
      fail(lo(fields.group ? *fields.group : *input.ident),
           "`#[from]` beside other fields (its conversion fills in the others)");
      return;
    }
    if (backtrace && !nightly_) {
      fail(lo(backtrace->tokens[0]),
           "a backtrace field: tivora's `provide()` needs a nightly compiler and "
           "`#![feature(error_generic_member_access)]`");
      return;
    }
    if (from && enum_item) c.edits.push_back(insert_attr(lo(*variant_ident), "#[from]"));

    // What tivora takes as the source and backtrace, given the markers so far;
    // a forwarding wrapper takes its field as it is.
    if (!transparent) {
      const Field* tivora_source = marked_source;
      const Field* tivora_backtrace = backtrace;
      for (const Field& f : fields.fields) {
        if (!tivora_source && f.ident && f.ident->is_ident("source")) tivora_source = &f;
        if (!tivora_backtrace && f.ident && f.ident->is_ident("backtrace")) tivora_backtrace = &f;
      }
      if (!tivora_source && fields.style == Fields::Style::Unnamed) {
        if (fields.size() == 1) {
          tivora_source = &fields.fields[0];
        } else if (fields.size() == 2 && tivora_backtrace) {
          tivora_source = &fields.fields[tivora_backtrace == &fields.fields[0] ? 1 : 0];
        }
      }
      // A field named `backtrace` that thiserror does not take.
      if (tivora_backtrace != backtrace) roles[tivora_backtrace].push_back("not(backtrace)");
      if (source && source != tivora_source) roles[source].push_back("source");
      if (!source && tivora_source) roles[tivora_source].push_back("not(source)");
    }

    for (const Field& f : fields.fields) {
      const std::vector<std::string>& r = roles[&f];
      const std::vector<const Attribute*>& m = markers[&f];
      std::string attr;
      for (const std::string& role : r) attr += (attr.empty() ? "#[error(" : ", ") + role;
      if (!attr.empty()) attr += ")]";
      for (size_t i = 0; i < m.size(); ++i) {
        uint32_t a = lo(m[i]->tokens[0]), b = hi(*m[i]->bracket);
        if (i == 0 && !attr.empty()) {
          c.edits.push_back({a, b, attr});
        } else {
          c.edits.push_back(remove_attr(a, b));
        }
      }
      if (m.empty() && !attr.empty()) {
        const Token* first = !f.vis.empty() ? f.vis.data()
                             : f.ident      ? f.ident
                                            : f.ty->tokens.data();
        c.edits.push_back(insert_attr(lo(*first), attr));
      }
    }
  };

  if (enum_item) {
    for (const Attribute& a : input.attrs) {
      if (!a.inner && a.path.is_ident("error")) {
        fail(lo(a.tokens[0]), "an `#[error(...)]` attribute on the enum itself");
      }
    }
    for (const ast::Variant& v : input.variants) shape(v.attrs, v.fields, v.ident);
  } else {
    shape(input.attrs, input.fields, nullptr);
  }
}

Outcome Migrator::run() {
  // Whether the crate's root, if this is it, enables what backtraces need.
  for (size_t i = 0; i + 2 < tokens_.size(); ++i) {
    if (tokens_[i].is_punct('#') && tokens_[i + 1].is_punct('!') &&
        tokens_[i + 2].is_open(Delim::Bracket)) {
      for (const Token& t : group_inner(&tokens_[i + 2])) {
        if (t.is_ident("error_generic_member_access")) nightly_ = true;
      }
    }
  }
  // Type aliases of path types, which tivora's formats cannot see through.
  for (size_t i = 0; i + 2 < tokens_.size(); ++i) {
    if (!tokens_[i].is_ident("type") || !tokens_[i + 1].is_ident()) continue;
    for (size_t j = i + 2; j < tokens_.size() && !tokens_[j].is_punct(';'); ++j) {
      if (tokens_[j].is_ident("Path") || tokens_[j].is_ident("PathBuf")) {
        path_aliases_.insert(std::string(tokens_[i + 1].text));
        break;
      }
    }
  }
  walk(tokens_, root_);

  // Derive lists the walk did not reach (in functions, macros, `cfg_attr`) that
  // name a derive as a thiserror use line imports it keep that line as it is.
  std::set<std::string_view> imported;
  std::vector<UseLine*> lines;
  auto gather = [&](auto& self, Module& m) -> void {
    for (auto& u : m.uses) {
      imported.insert(u->name);
      lines.push_back(u.get());
    }
    for (auto& child : m.children) self(self, *child);
  };
  gather(gather, root_);
  for (size_t i = 0; i + 1 < tokens_.size(); ++i) {
    const Token& t = tokens_[i];
    if (!t.is_ident("derive") || !tokens_[i + 1].is_open(Delim::Paren) ||
        handled_.count(&tokens_[i + 1])) {
      continue;
    }
    // Entries that are one identifier, as a use line's name is written.
    Tokens list = group_inner(&tokens_[i + 1]);
    for (size_t k = 0; k < list.size(); k += list[k].tree_len()) {
      const Token& e = list[k];
      bool alone = (k == 0 || list[k - 1].is_punct(',')) &&
                   (k + 1 == list.size() || list[k + 1].is_punct(','));
      if (alone && e.is_ident() && imported.count(e.text)) {
        leave(lo(t), "a derive of `" + std::string(e.text) +
                         "` outside the items it reads (in a function, a macro or `cfg_attr`)");
        for (UseLine* u : lines) {
          if (u->name == e.text) u->blocked = true;
        }
      }
    }
  }
  for (const Token& t : tokens_) {
    if (t.is_ident("thiserror") && !handled_.count(&t)) {
      leave(lo(t), "thiserror is named here, outside the items and `use` lines it reads");
    }
  }

  std::vector<Edit> edits;
  for (Candidate& c : candidates_) {
    if (!c.ok) continue;
    // The item's module path to tivora: by the use line when it stays replaced.
    bool plain = c.through && !c.through->blocked && !c.through->owner->uses_tivora;
    // A tree entry stays where the module names tivora already (see below).
    std::string prefix = plain ? "" : "tivora::";
    std::string error_name = plain ? c.through->name : "Error";
    std::string list;
    if (c.display) list += prefix + "Display, ";
    list += prefix + error_name;
    if (c.from) list += ", " + prefix + "From";
    if (c.through) {
      c.through->display |= c.display;
      c.through->from |= c.from;
    }
    edits.push_back({lo(*c.entry_lo), hi(*c.entry_hi), list});
    for (Edit& e : c.edits) edits.push_back(std::move(e));
  }
  for (UseLine* u : lines) {
    if (!u->used || u->blocked) continue;
    if (u->owner->uses_tivora && u->in_tree) continue;  // kept: its items name tivora by path
    if (u->owner->uses_tivora) {
      // The module names tivora already: its items name the derives by path.
      Edit gone = remove_attr(u->lo, u->hi);
      edits.push_back(gone);
      continue;
    }
    std::vector<std::string> names;
    if (u->display) names.push_back("Display");
    names.push_back(u->name == "Error" ? "Error" : "Error as " + u->name);
    if (u->from) names.push_back("From");
    std::string text = "tivora::";
    if (names.size() == 1) {
      text += names[0];
    } else {
      text += "{";
      for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
      text += "}";
    }
    edits.push_back({u->lo, u->hi, u->in_tree ? text : "use " + text + ";"});
  }
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi; });
  Outcome out;
  uint32_t at = 0;
  for (const Edit& e : edits) {
    if (e.lo < at) continue;  // overlapping edits cannot come from one item; keep the first
    out.text.append(src_.substr(at, e.lo - at));
    out.text += e.text;
    at = e.hi;
  }
  out.text.append(src_.substr(at));
  std::stable_sort(left_.begin(), left_.end(),
                   [](const Left& a, const Left& b) { return a.line < b.line; });
  out.left = std::move(left_);
  return out;
}

Outcome migrate(std::string_view source) {
  // A file that never names thiserror has nothing to rewrite, even when it
  // would not lex (a test input of some other tool).
  if (source.find("thiserror") == std::string_view::npos) return {std::string(source), {}};
  ArenaScope scope;
  auto lexed = lex(source, true);
  if (!lexed.ok()) {
    SourceMap map{source, {}};
    return {std::string(source),
            {{map.line_col(lexed.error().offset).line,
              "the file does not lex: " + lexed.error().message}}};
  }
  return Migrator(source, lexed->map, lexed->tokens).run();
}

namespace {

bool write_all(const std::filesystem::path& file, std::string_view text, std::string& reason) {
  std::FILE* f = std::fopen(file.string().c_str(), "wb");
  if (!f) {
    reason = std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int error = ok ? 0 : errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) reason = std::strerror(error);
  return ok;
}

constexpr const char* kUsage = "usage: tivora-expand --migrate [--stdout] FILE|DIR...";

}  // namespace

// Where the item whose name is at `name` ends: after its brace body or its `;`.
const Token* item_end(const Token* name, const Token* end) {
  int angles = 0;
  for (const Token* p = name + 1; p < end; p += p->tree_len()) {
    if (p->is_punct('<')) ++angles;
    if (p->is_punct('>') && !(p > name + 1 && p[-1].is_punct('-') && p[-1].joint)) --angles;
    if (angles <= 0 && (p->is_open(Delim::Brace) || p->is_punct(';'))) return p + p->tree_len();
  }
  return end;
}

bool read_file(const std::string& file, std::string& text, std::string& reason) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) {
    reason = std::strerror(errno);
    return false;
  }
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  int error = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (error) reason = std::strerror(error);
  return error == 0;
}

int main(const std::vector<std::string_view>& args) {
  namespace fs = std::filesystem;
  bool to_stdout = false;
  std::vector<fs::path> inputs;
  for (std::string_view arg : args) {
    if (arg == "--migrate") continue;
    if (arg == "--stdout") {
      to_stdout = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "error: unknown option `" << arg << "` with `--migrate`\n" << kUsage << "\n";
      return 2;
    } else {
      inputs.emplace_back(std::string(arg));
    }
  }
  if (inputs.empty()) {
    std::cerr << "error: `--migrate` needs a file or directory\n" << kUsage << "\n";
    return 2;
  }
  // Directories give their `.rs` files, in name order, skipping `target` and
  // hidden directories.
  std::vector<fs::path> files;
  int status = 0;
  for (const fs::path& input : inputs) {
    std::error_code ec;
    if (!fs::is_directory(input, ec)) {
      files.push_back(input);
      continue;
    }
    std::vector<fs::path> found;
    fs::recursive_directory_iterator it(input, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (it->is_directory(ec) && (name == "target" || name.starts_with("."))) {
        it.disable_recursion_pending();
      } else if (it->is_regular_file(ec) && it->path().extension() == ".rs") {
        found.push_back(it->path());
      }
    }
    if (ec) {
      std::cerr << "error: cannot read `" << input.string() << "`: " << ec.message() << "\n";
      status = 1;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  for (const fs::path& file : files) {
    std::string source, reason;
    if (!read_file(file.string(), source, reason)) {
      std::cerr << "error: cannot read `" << file.string() << "`: " << reason << "\n";
      status = 1;
      continue;
    }
    Outcome out = migrate(source);
    for (const Left& l : out.left) {
      std::cerr << file.string() << ":" << l.line << ": " << l.why << "\n";
      status = 1;
    }
    if (to_stdout) {
      std::cout << out.text;
    } else if (out.text != source) {
      if (!write_all(file, out.text, reason)) {
        std::cerr << "error: cannot write `" << file.string() << "`: " << reason << "\n";
        status = 1;
      } else {
        std::cerr << "migrated " << file.string() << "\n";
      }
    }
  }
  std::cout.flush();
  return status;
}

}  // namespace tv::migrate
