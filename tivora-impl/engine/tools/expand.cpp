// tivora-expand: prints what the engine generates for the derives of each struct,
// enum and union item of a Rust source file.
//
//   tivora-expand [--derive NAME]... [FILE|-]
//   tivora-expand --migrate [--stdout] FILE|DIR...
//
// Without `--derive`, every item gets the registered derives its `#[derive(...)]`
// attributes name; with it, every item gets the derives named on the command line.
// Errors are shown the way the compiler shows them, against the source text.
// With `--migrate`, it rewrites thiserror derives into tivora's (migrate.h).
//
// The program's entry point is `tivora_expand_main`, called by the `main` of
// the cargo package `tivora-expand` and by `expand_main.cpp` in the CMake build.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "lib/derive.h"
#include "migrate.h"
#include "syntax/lexer.h"
#include "syntax/literal.h"
#include "syntax/printer.h"
#include "syntax/token.h"

namespace {

using namespace tv;

constexpr const char* kUsage = "usage: tivora-expand [--derive NAME]... [FILE|-]";

struct Item {
  Tokens tokens;      // the whole item, attributes included
  const Token* name;  // its identifier
  std::vector<const DeriveEntry*> derives;
  std::vector<Span> derive_spans;  // where each derive is named (call site with --derive)
};

// The last identifier of a path such as `tivora::Display`, or nullptr.
const Token* last_segment(const Token* begin, const Token* end) {
  const Token* last = nullptr;
  for (const Token* p = begin; p < end; ++p) {
    if (p->is_ident()) last = p;
  }
  return last;
}

// The first identifier of a path such as `::tivora::Display`; one exists when
// `last_segment` finds one.
const Token* first_segment(const Token* begin, const Token* end) {
  return std::find_if(begin, end, [](const Token& t) { return t.is_ident(); });
}

// Whether the tree at `p` is an outer attribute `#[...]`; its bracket group is p[1].
bool is_attribute(const Token* p, const Token* end) {
  return p->is_punct('#') && p + 1 < end && p[1].is_open(Delim::Bracket);
}

// The derive attribute `#[derive(...)]` whose `#` is at `p`: its paren group, or nullptr.
const Token* derive_list(const Token* p) {
  Tokens inner = group_inner(p + 1);
  if (inner.size() >= 2 && inner[0].is_ident("derive") && inner[1].is_open(Delim::Paren) &&
      inner[1].tree_len() + 1 == inner.size()) {
    return &inner[1];
  }
  return nullptr;
}

// The registered derive closest to `name` (ignoring case, at most a third of
// its letters wrong), or nullptr.
const DeriveEntry* closest_derive(std::string_view name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  const DeriveEntry* best = nullptr;
  size_t best_distance = std::max<size_t>(1, name.size() / 3) + 1;
  for (const DeriveEntry& entry : derive_table()) {
    // Edit distance between `name` and the entry's name, one row at a time.
    std::string_view other = entry.name;
    std::vector<size_t> row(other.size() + 1);
    for (size_t j = 0; j <= other.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= name.size(); ++i) {
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= other.size(); ++j) {
        size_t above = row[j];
        bool same = lower(name[i - 1]) == lower(other[j - 1]);
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
        diagonal = above;
      }
    }
    if (row.back() < best_distance) {
      best_distance = row.back();
      best = &entry;
    }
  }
  return best;
}

// `unknown derive `name``, with the closest registered derive as a suggestion.
std::string unknown_derive(std::string_view name) {
  std::string message = "unknown derive `" + std::string(name) + "`";
  if (const DeriveEntry* near = closest_derive(name)) {
    message += "; did you mean `" + std::string(near->name) + "`?";
  }
  return message;
}

// The registered derives a `derive(...)` list names, in order. A path into
// `tivora` naming no derive of it is recorded as unknown; other names belong
// to other crates and are left alone.
void collect_derives(const Token* list, Item& item, std::vector<const Token*>& unknown) {
  Tokens inner = group_inner(list);
  const Token* begin = inner.data();
  const Token* end = begin + inner.size();
  const Token* start = begin;
  for (const Token* p = begin;; p += p->tree_len()) {
    if (p == end || p->is_punct(',')) {
      if (const Token* name = last_segment(start, p)) {
        if (const DeriveEntry* entry = find_derive(name->text)) {
          item.derives.push_back(entry);
          item.derive_spans.push_back(name->span);
        } else if (first_segment(start, p)->is_ident("tivora")) {
          unknown.push_back(name);
        }
      }
      if (p == end) break;
      start = p + 1;
    }
  }
}

// Finds the struct, enum and union items at the top level and inside `mod x { ... }`,
// in source order.
std::vector<Item> find_items(Tokens tokens) {
  struct Level {
    const Token* p;  // the next tree
    const Token* end;
    const Token* begin;  // where the current item's tokens start
  };
  std::vector<Item> items;
  std::vector<Level> levels{{tokens.data(), tokens.data() + tokens.size(), tokens.data()}};
  while (!levels.empty()) {
    Level& l = levels.back();
    const Token* p = l.p;
    const Token* end = l.end;
    if (p >= end) {
      levels.pop_back();
      continue;
    }
    if (p->is_punct('#') && p + 2 < end && p[1].is_punct('!') && p[2].is_open(Delim::Bracket)) {
      l.p = l.begin = p + 2 + p[2].tree_len();  // an inner attribute
    } else if (is_attribute(p, end)) {
      l.p = p + 1 + p[1].tree_len();
    } else if ((p->is_ident("struct") || p->is_ident("enum") || p->is_ident("union")) &&
               p + 1 < end && p[1].is_ident()) {
      const Token* stop = migrate::item_end(p + 1, end);
      items.push_back({Tokens(l.begin, stop), p + 1, {}, {}});
      l.p = l.begin = stop;
    } else if (p->is_ident("mod") && p + 2 < end && p[1].is_ident() && p[2].is_open(Delim::Brace)) {
      l.p = l.begin = p + 2 + p[2].tree_len();
      Tokens inner = group_inner(p + 2);
      levels.push_back({inner.data(), inner.data() + inner.size(), inner.data()});
    } else {
      l.p = p + p->tree_len();
      if (p->is_punct(';') || p->is_open(Delim::Brace)) l.begin = l.p;
    }
  }
  return items;
}

// The item's tokens without its `#[derive(...)]` attributes.
TokenStream without_derives(Tokens item) {
  TokenStream out;
  const Token* end = item.data() + item.size();
  for (const Token* p = item.data(); p < end;) {
    if (is_attribute(p, end) && derive_list(p)) {
      p += 1 + p[1].tree_len();
      continue;
    }
    out.append(Tokens(p, p->tree_len()));
    p += p->tree_len();
  }
  return out;
}

// An expansion error as `process` renders it: `::core::compile_error! { "message" }`.
bool as_compile_error(Tokens t, std::string& message, Span& span) {
  if (t.size() != 10 || !t[2].is_ident("core") || !t[5].is_ident("compile_error") ||
      !t[7].is_open(Delim::Brace) || t[8].kind != TokenKind::Literal) {
    return false;
  }
  message = tv::str_value(t[8].text).value_or("");
  span = Span{t[5].span.lo, t[7].span.hi};
  return true;
}

class Reporter {
 public:
  Reporter(std::string file, const SourceMap& map) : file_(std::move(file)), map_(map) {}

  // `error: message` with the source under it and the span [lo, hi) marked as
  // rustc marks it: carets under a span on one line, and a bracket down the
  // gutter from its first character to its last for a span over several lines.
  void error(std::string_view message, uint32_t lo, uint32_t hi, std::string_view help = {}) {
    std::cout.flush();
    uint32_t last = hi > lo ? hi - 1 : lo;
    auto from = map_.line_col(lo);
    auto to = map_.line_col(last);
    std::string number = std::to_string(to.line);
    std::string pad(number.size(), ' ');
    auto gutter = [&](uint32_t n) {
      std::string num = std::to_string(n);
      return std::string(number.size() - num.size(), ' ') + num + " | ";
    };
    std::cerr << "error: " << message << "\n"
              << pad << "--> " << file_ << ":" << from.line << ":" << from.column << "\n"
              << pad << " |\n";
    if (from.line == to.line) {
      std::cerr << gutter(from.line) << line_at(lo) << "\n"
                << pad << " | " << std::string(from.column - 1, ' ')
                << std::string(to.column - from.column + 1, '^') << "\n";
    } else {
      std::string first = line_at(lo);
      bool at_text = first.find_first_not_of(" \t") + 1 >= from.column;
      std::cerr << gutter(from.line) << (at_text ? "/ " : "  ") << first << "\n";
      if (!at_text) std::cerr << pad << " |  " << std::string(from.column, '_') << "^\n";
      uint32_t offset = lo;
      for (uint32_t n = from.line + 1; n <= to.line; ++n) {
        offset = uint32_t(map_.source.find('\n', offset) + 1);
        std::cerr << gutter(n) << "| " << line_at(offset) << "\n";
      }
      std::cerr << pad << " | |" << std::string(to.column, '_') << "^\n";
    }
    if (!help.empty()) std::cerr << pad << " |\n" << pad << " = help: message: " << help << "\n";
    std::cerr << "\n";
  }

  void error_at(std::string_view message, Span span, std::string_view help = {}) {
    auto [lo, hi] = map_.byte_range(span);
    error(message, lo, hi, help);
  }

  void abandon(std::string_view message, Span at) {
    if (at.is_call_site()) {
      std::cout.flush();
      std::cerr << "error: proc-macro derive panicked\n  = help: message: " << message << "\n\n";
      return;
    }
    error_at("proc-macro derive panicked", at, message);
  }

  // The text of the source line holding byte `offset`, without its line break.
  std::string line_at(uint32_t offset) const {
    std::string_view src = map_.source;
    size_t begin = offset == 0 ? std::string_view::npos : src.rfind('\n', offset - 1);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    size_t end = src.find('\n', begin);
    if (end == std::string_view::npos) end = src.size();
    std::string line(src.substr(begin, end - begin));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  std::string file_;
  const SourceMap& map_;
};

// The byte offset of the first malformed UTF-8 sequence in `text`, or npos.
size_t invalid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    auto byte = [&](size_t k) { return i + k < text.size() ? uint8_t(text[i + k]) : 0; };
    auto continuation = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
    uint8_t b = byte(0);
    size_t len = b < 0x80                ? 1
                 : b >= 0xC2 && b < 0xE0 ? 2
                 : b >= 0xE0 && b < 0xF0 ? 3
                 : b >= 0xF0 && b < 0xF5 ? 4
                                         : 0;
    if (len == 0) return i;
    for (size_t k = 1; k < len; ++k) {
      if (!continuation(k)) return i;
    }
    // Overlong three- and four-byte forms, surrogates, and code points past U+10FFFF.
    if ((b == 0xE0 && byte(1) < 0xA0) || (b == 0xED && byte(1) >= 0xA0) ||
        (b == 0xF0 && byte(1) < 0x90) || (b == 0xF4 && byte(1) >= 0x90)) {
      return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

int run(const std::vector<const DeriveEntry*>& forced, const std::string& file,
        const std::string& source) {
  if (size_t bad = invalid_utf8(source); bad != std::string_view::npos) {
    // The compiler refuses such a file as a whole; so does this tool.
    SourceMap map{source, {}};
    auto at = map.line_col(uint32_t(bad));
    std::cerr << "error: `" << file << "` is not valid UTF-8 (byte " << bad + 1 << ", line "
              << at.line << ")\n";
    return 1;
  }
  auto lexed = lex(source, true);
  if (const Error* e = lexed.ok() ? nullptr : &lexed.error()) {
    SourceMap map{source, {}};
    Reporter(file, map).error(e->message, e->offset, e->offset + 1);
    return 1;
  }
  const Lexed& input = *lexed;
  Reporter report(file, input.map);
  bool failed = false;
  bool expanded = false;
  for (Item& item : find_items(input.tokens)) {
    if (forced.empty()) {
      const Token* end = item.tokens.data() + item.tokens.size();
      std::vector<const Token*> unknown;
      for (const Token* p = item.tokens.data(); is_attribute(p, end); p += 1 + p[1].tree_len()) {
        if (const Token* list = derive_list(p)) collect_derives(list, item, unknown);
      }
      for (const Token* name : unknown) {
        report.error_at(unknown_derive(name->text), name->span);
        failed = true;
      }
    } else {
      item.derives = forced;
      item.derive_spans.assign(forced.size(), Span::call_site());
    }
    if (item.derives.empty()) continue;
    expanded = true;
    TokenStream tokens = without_derives(item.tokens);
    for (size_t i = 0; i < item.derives.size(); ++i) {
      const DeriveEntry& entry = *item.derives[i];
      // A call-site error points where the derive is named, or at the item's name.
      Span call_site = item.derive_spans[i].is_call_site() ? item.name->span : item.derive_spans[i];
      std::cout << "// ---- #[derive(" << entry.name << ")] on " << item.name->text << "\n";
      ArenaScope scope;
      Outcome outcome;
      try {
        outcome = run_derive(entry, tokens);
      } catch (const std::exception& e) {
        outcome.abandoned = concat({kInternalError, e.what()});
      }
      std::string message;
      Span span;
      if (outcome.abandoned) {
        report.abandon(*outcome.abandoned, call_site);
        failed = true;
      } else if (as_compile_error(outcome.tokens, message, span)) {
        report.error_at(message, span.is_call_site() ? call_site : span);
        failed = true;
      } else {
        std::cout << pretty_block(outcome.tokens) << "\n";
      }
    }
  }
  if (!expanded && !failed) {
    std::cerr << "note: no struct, enum or union in `" << file << "` "
              << (forced.empty() ? "derives one of tivora's derives\n" : "to expand\n");
  }
  return failed ? 1 : 0;
}

int usage(std::string_view problem) {
  if (!problem.empty()) std::cerr << "error: " << problem << "\n";
  std::cerr << kUsage << "\n";
  return 2;
}

}  // namespace

extern "C" int tivora_expand_main(int argc, char** argv) {
  if (std::find(argv + 1, argv + argc, std::string_view("--migrate")) != argv + argc) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
      return tv::migrate::main(args);
    } catch (const std::exception& e) {
      std::cerr << "error: " << e.what() << "\n";
      return 1;
    }
  }
  std::vector<const DeriveEntry*> forced;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << "\n       tivora-expand --migrate [--stdout] FILE|DIR...\n";
      return 0;
    }
    if (arg == "--derive") {
      if (i + 1 == argc) return usage("`--derive` needs a derive name");
      std::string_view name = argv[++i];
      const DeriveEntry* entry = find_derive(name);
      if (!entry) return usage(unknown_derive(name));
      forced.push_back(entry);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage("unknown option `" + std::string(arg) + "`");
    } else if (!file.empty()) {
      return usage("more than one input file");
    } else {
      file = arg;
    }
  }
  std::string source;
  if (file.empty() || file == "-") {
    file = "<stdin>";
    source.assign(std::istreambuf_iterator<char>(std::cin), {});
  } else {
    std::string reason;
    if (!migrate::read_file(file, source, reason)) {
      std::cerr << "error: cannot read `" << file << "`: " << reason << "\n";
      return 1;
    }
  }
  int status;
  try {
    status = run(forced, file, source);
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    status = 1;
  }
  std::cout.flush();
  return status;
}
