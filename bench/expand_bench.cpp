// tivora-bench: how long the engine takes per derive, over the items of a file.
//
//   tivora-bench [--derive NAME] [--reps N] FILE
//   tivora-bench --scale [--reps N]
//
// Lexes FILE (a Rust source of struct/enum items, such as `bench/gen-items.sh`
// or `bench/gen-errors.py` writes), drops their `#[derive(...)]` attributes as
// the compiler does, and runs the derive NAME (default AsRef) over every item N
// times (default 20).
// Prints the time per item of two paths, fastest and median repetition:
//   run_derive   parse, expand and render errors
//   tivora_expand the whole call the compiler makes: the wire both ways as well
//
// With --scale, it times single items that grow instead: 1k to 32k named
// placeholders, fields or variants, for every derive family, and prints the
// median time of each size (N repetitions, default 3) and its growth over the
// size half as large. Work linear in the item grows 2x per doubling.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "lib/abi.h"
#include "lib/derive.h"
#include "lib/wire.h"
#include "syntax/lexer.h"
#include "syntax/token.h"

namespace {

using namespace tv;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: tivora-bench [--derive NAME] [--reps N] FILE | tivora-bench --scale [--reps N]";

bool is_derive_attribute(const Token* p, const Token* end) {
  if (!p->is_punct('#') || p + 1 >= end || !p[1].is_open(Delim::Bracket)) return false;
  Tokens inner = group_inner(p + 1);
  return !inner.empty() && inner[0].is_ident("derive");
}

// `#![...]`, an attribute of the whole file.
bool is_inner_attribute(const Token* p, const Token* end) {
  return p->is_punct('#') && p + 2 < end && p[1].is_punct('!') && p[2].is_open(Delim::Bracket);
}

// The struct, enum and union items of `tokens`; an item ends after a brace group
// or a `;` at the top level. Other items (`use ...;`) and the file's own
// attributes are dropped.
std::vector<TokenStream> split_items(Tokens tokens) {
  std::vector<TokenStream> items;
  TokenStream item;
  bool is_data = false;
  const Token* end = tokens.data() + tokens.size();
  for (const Token* p = tokens.data(); p < end; p += p->tree_len()) {
    if (is_derive_attribute(p, end)) {
      p += p->tree_len();  // with the bracket group after it
      continue;
    }
    if (is_inner_attribute(p, end)) {
      p += 2;  // with the `!` and the bracket group after it
      continue;
    }
    item.append(Tokens(p, p->tree_len()));
    is_data = is_data || p->is_ident("struct") || p->is_ident("enum") || p->is_ident("union");
    if (p->is_open(Delim::Brace) || p->is_punct(';')) {
      if (is_data) items.push_back(std::move(item));
      item = TokenStream();
      is_data = false;
    }
  }
  return items;
}

// The input records the Rust side would send for `tokens`.
std::vector<uint8_t> encode_input(Tokens tokens) {
  std::vector<uint8_t> out;
  auto text = [&](char tag, std::string_view s) {
    out.push_back(uint8_t(tag));
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(s.size() >> (8 * i)));
    out.insert(out.end(), s.begin(), s.end());
  };
  for (const Token& t : tokens) {
    switch (t.kind) {
      case TokenKind::Ident:
        text('I', t.text);
        break;
      case TokenKind::Literal:
        text('L', t.text);
        break;
      case TokenKind::Punct:
        out.push_back('P');
        out.push_back(uint8_t(t.ch));
        out.push_back(t.joint ? 1 : 0);
        break;
      case TokenKind::Open: {
        static constexpr uint8_t kDelims[] = {'(', '{', '[', 0};
        out.push_back('O');
        out.push_back(kDelims[static_cast<int>(t.delim)]);
        break;
      }
      case TokenKind::Close:
        out.push_back('C');
        break;
    }
  }
  return out;
}

struct Stats {
  double best_us;
  double median_us;
};

// Runs `pass` (one walk over all items) `reps` times; times per item.
template <typename Pass>
Stats measure(int reps, size_t items, Pass pass) {
  std::vector<double> per_item;
  for (int r = 0; r < reps; ++r) {
    auto start = Clock::now();
    pass();
    std::chrono::duration<double, std::micro> took = Clock::now() - start;
    per_item.push_back(took.count() / double(items));
  }
  std::sort(per_item.begin(), per_item.end());
  return {per_item.front(), per_item[per_item.size() / 2]};
}

// An item that grows with `n`, and the derive that goes over it.
struct ScaleShape {
  const char* what;
  const char* derive;
  std::string (*source)(size_t n);
};

// `open`, then `each(i)` for i < n with `sep` between, then `close`.
template <typename Each>
std::string repeat(std::string open, size_t n, std::string_view sep, Each each,
                   std::string_view close) {
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) open += sep;
    open += each(std::to_string(i));
  }
  return open += close;
}

constexpr ScaleShape kScaleShapes[] = {
    {"named placeholders over as many fields", "Display",
     [](size_t n) {
       std::string fmt = repeat(
           "#[display(\"", n, " ", [](auto i) { return "{f" + i + "}"; }, "\")] ");
       return repeat(
           fmt + "struct S<T> { ", n, ", ", [](auto i) { return "f" + i + ": T"; }, " }");
     }},
    {"variants under a shared format", "Display",
     [](size_t n) {
       return repeat(
           "#[display(\"<{_variant}>\")] enum E<T> { ", n, ", ",
           [](auto i) { return "#[display(\"{_0:?}\")] V" + i + "(T)"; }, " }");
     }},
    {"variants with a source", "Error",
     [](size_t n) {
       return repeat(
           "enum E<T> { ", n, ", ", [](auto i) { return "V" + i + " { source: T }"; }, " }");
     }},
    {"variants with sources of distinct types", "Error",
     [](size_t n) {
       return repeat(
           "enum E<T> { ", n, ", ", [](auto i) { return "V" + i + "(S" + i + "<T>)"; }, " }");
     }},
    {"variants", "From",
     [](size_t n) {
       return repeat(
           "enum E { ", n, ", ", [](auto i) { return "V" + i + "(T" + i + ")"; }, " }");
     }},
    {"fields", "AsRef",
     [](size_t n) {
       return repeat(
           "struct S { ", n, ", ", [](auto i) { return "#[as_ref] f" + i + ": T" + i; }, " }");
     }},
    {"fields, the last one marked", "Deref",
     [](size_t n) {
       return repeat(
           "struct S { ", n, ", ", [](auto) { return std::string("a: u8"); },
           ", #[deref] last: u8 }");
     }},
    {"`<` that never close, in one argument", "Display",
     [](size_t n) {
       return repeat(
           "#[display(\"{}\", ", n, " < ", [](auto) { return std::string("a"); }, ")] struct S;");
     }},
    {"arguments with a `<` that never closes", "Display",
     [](size_t n) {
       std::string fmt = repeat(
           "#[display(\"", n, "", [](auto) { return std::string("{}"); }, "\", ");
       return repeat(
           fmt, n, ", ", [](auto) { return std::string("a < b"); }, ")] struct S;");
     }},
};

bool has_compile_error(Tokens tokens) {
  return std::any_of(tokens.begin(), tokens.end(),
                     [](const Token& t) { return t.is_ident("compile_error"); });
}

int run_scale(int reps) {
  std::printf("%-8s %-40s %7s %12s %8s\n", "derive", "item", "n", "ms (median)", "growth");
  for (const ScaleShape& shape : kScaleShapes) {
    const DeriveEntry* entry = find_derive(shape.derive);
    double previous = 0;
    for (size_t n = 1000; n <= 32000; n *= 2) {
      std::string source = shape.source(n);
      ArenaScope arena;
      auto lexed = lex(source);
      if (!lexed.ok()) {
        std::fprintf(stderr, "tivora-bench: %s item does not lex\n", shape.derive);
        return 1;
      }
      Tokens item = lexed->tokens;
      Outcome checked = run_derive(*entry, item);
      if (checked.abandoned || has_compile_error(checked.tokens)) {
        std::fprintf(stderr, "tivora-bench: %s over %zu %s does not expand\n", shape.derive, n,
                     shape.what);
        return 1;
      }
      Stats took = measure(reps, 1, [&] {
        ArenaScope per_call;
        run_derive(*entry, item);
      });
      double ms = took.median_us / 1000;
      std::printf("%-8s %-40s %7zu %12.2f", shape.derive, shape.what, n, ms);
      if (previous > 0) std::printf(" %7.2fx", ms / previous);
      std::printf("\n");
      previous = ms;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string derive = "AsRef";
  int reps = 0;
  const char* path = nullptr;
  bool scale = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--scale") {
      scale = true;
    } else if (arg == "--derive" && i + 1 < argc) {
      derive = argv[++i];
    } else if (arg == "--reps" && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (!path && !arg.starts_with("-")) {
      path = argv[i];
    } else {
      std::fprintf(stderr, "%s\n", kUsage);
      return 2;
    }
  }
  if (reps == 0) reps = scale ? 3 : 20;
  if (scale) return run_scale(reps);
  if (!path) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  const DeriveEntry* entry = find_derive(derive);
  if (!entry) {
    std::fprintf(stderr, "tivora-bench: no derive `%s`\n", derive.c_str());
    return 2;
  }

  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "tivora-bench: cannot read %s\n", path);
    return 2;
  }
  std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto lexed = lex(source);
  if (const Error* err = lexed.ok() ? nullptr : &lexed.error()) {
    std::fprintf(stderr, "tivora-bench: %s at byte %u\n", err->message.c_str(), err->offset);
    return 1;
  }
  std::vector<TokenStream> items = split_items(lexed->tokens);
  if (items.empty()) {
    std::fprintf(stderr, "tivora-bench: no items in %s\n", path);
    return 1;
  }
  std::vector<std::vector<uint8_t>> wire_inputs;
  for (const TokenStream& item : items) wire_inputs.push_back(encode_input(item));

  // Checked once, outside the timings: every item must expand.
  size_t output_tokens = 0;
  for (const TokenStream& item : items) {
    ArenaScope arena;
    Outcome outcome = run_derive(*entry, item);
    if (outcome.abandoned) {
      std::fprintf(stderr, "tivora-bench: abandoned: %s\n", outcome.abandoned->c_str());
      return 1;
    }
    output_tokens += outcome.tokens.size();
  }

  // The calls allocate and free memory, so the compiler cannot drop them.
  Stats direct = measure(reps, items.size(), [&] {
    for (const TokenStream& item : items) {
      ArenaScope arena;
      run_derive(*entry, item);
    }
  });
  Stats abi = measure(reps, items.size(), [&] {
    for (const auto& input : wire_inputs) {
      uint8_t* out = nullptr;
      size_t out_len = 0;
      tivora_expand(reinterpret_cast<const uint8_t*>(derive.data()), derive.size(), input.data(),
                    input.size(), &out, &out_len);
      tivora_free(out);
    }
  });

  std::printf("%zu items, derive %s, %d repetitions, %zu output tokens per pass\n", items.size(),
              derive.c_str(), reps, output_tokens);
  std::printf("run_derive     %8.2f us/item fastest, %8.2f us/item median\n", direct.best_us,
              direct.median_us);
  std::printf("tivora_expand  %8.2f us/item fastest, %8.2f us/item median\n", abi.best_us,
              abi.median_us);
  return 0;
}
