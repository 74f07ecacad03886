// Robustness of the whole engine against any input the compiler can hand it.
//
// Every derive must answer every balanced token input with an expansion, a compile
// error or an abandon: no escaping exception, no crash, no unbounded recursion, and
// an answer the Rust side can rebuild without panicking (balanced groups, span
// indices it knows, text that reads back as the same tokens). The inputs are
// deterministic mutations of a corpus of items that use every helper attribute, and
// hand-made extremes (deep nesting, huge items, huge literals and identifiers).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "answer_check.h"
#include "lib/derive.h"
#include "lib/wire.h"
#include "support.h"
#include "syntax/ast.h"
#include "syntax/lexer.h"
#include "syntax/printer.h"

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TV_TEST_ASAN 1
#endif
#endif
#ifndef TV_TEST_ASAN
#define TV_TEST_ASAN 0
#endif
#if TV_TEST_ASAN
#include <sanitizer/asan_interface.h>
#define TV_TEST_NOT_INSTRUMENTED __attribute__((no_sanitize_address))
#else
#define TV_TEST_NOT_INSTRUMENTED
#endif

namespace tv {
namespace {

using namespace test;

constexpr std::string_view kCorpus[] = {
    "struct Unit;",
    R"(#[display("unit {}", 1)] pub struct U;)",
    "pub struct Wrapper<T: Clone + 'static>(#[as_ref(forward)] #[deref] #[from] T);",
    R"(struct Named<'a, T, const N: usize> where T: ?Sized + 'a, [u8; N]: Sized {
         #[as_ref(str, [u8])] #[as_mut(skip)] name: &'a mut String,
         #[deref(forward)] #[deref_mut(forward)] data: Box<T>,
         arr: [u8; N],
       })",
    R"(#[display("{x}: {y:?} {z:#x}")] struct P<T> { x: T, y: u8, z: u64 })",
    R"(#[display(fmt = "{}", x)] struct Legacy { x: i32 })",
    R"(#[display(bound(T: Clone, U: Default))]
       enum E<T, U> {
         #[display("a {_0}")] A(T),
         #[display("b {}", _0.len())] B(Vec<U>),
         #[display("{_variant}")] C,
         #[display(skip)] D { x: u8 },
       })",
    R"(#[lower_hex("{:x}", _0)] #[upper_hex("{:X}", _0)] #[octal("{:o}", _0)]
       #[binary("{:b}", _0)] struct Bits(u32);)",
    R"(#[lower_exp("{:e}", self.0)] #[upper_exp("{0:E}", self.0 * 2.0)] struct F(f64);)",
    R"(#[pointer("{:p}", _0)] struct Ptr<'a>(&'a u8);)",
    R"(#[display("{_variant}")]
       enum Errors {
         #[error(ignore)] Io(std::io::Error),
         Custom {
           #[error(source)] cause: Box<dyn std::error::Error + Send + Sync>,
           #[error(backtrace)] bt: std::backtrace::Backtrace,
         },
         #[error(not(source))] Plain { source: u8 },
       })",
    R"(#[error(forward)] struct ErrFwd { #[error(source(optional))] source: Option<io::Error> })",
    "struct WithBt { source: Inner, backtrace: Backtrace }",
    "#[from(forward)] struct Fwd(String);",
    "#[from(i32, u8, (i16, i16))] struct Listed(i64);",
    R"(enum FromEnum {
         #[from] A(u8),
         #[from(skip)] B(u8),
         #[from(types(u16, "u32"))] C { x: u64 },
         #[from(ignore)] D,
         E(u8, u16),
       })",
    "#[from((i8, i8), (i32, i32))] struct Pair(i64, i64);",
    "union Un { a: u32, #[as_ref] #[deref] b: f32 }",
    "#[as_ref(i32, i8)] #[as_mut(forward)] struct AsBad(i32);",
    "#[deref(forward)] #[deref_mut(forward)] struct DF(Vec<u8>);",
    "struct DerefField { #[deref] #[deref_mut] a: Vec<u8>, #[deref(ignore)] b: u8 }",
    "enum DE { A(u8) }",
    R"(#[display("{r#type} {self}")] struct Kw { r#type: u8, #[from] r#fn: i32 })",
    R"(pub(crate) struct Vis<T>
       where for<'b> T: Fn(&'b u8) -> &'b u8 + 'static,
             T::Assoc: Iterator<Item = (u8, fn() -> !)>
       { f: T, g: <T as Tr>::X, i: Box<dyn Fn() + Send>, j: *const [T; 3], k: (), l: &'static str })",
    R"(#[display("{:>width$.prec$}", x, width = 5, prec = self.p)] struct Width { x: f64, p: usize })",
    R"(#[display("{} {{ }} {0} {x:?} {:#?} {:08.3e}", a, x = b)] struct Many { a: u8, b: u8 })",
    R"(#[display("{}", unsafe { core::mem::transmute::<u8, i8>(self.0) }, )]
       #[octal("{}", match self.0 { 0 => |a: u8| a + 1, _ => |_| 2 }(3))]
       struct Ex(u8);)",
    R"(/// doc comment
       #[cfg_attr(feature = "x", display("y"))] #[repr(C)] #[error]
       enum Docs {
         /// v
         #[error(backtrace)] #[display("v")] V(#[error(source)] io::Error, Backtrace),
       })",
    R"(#[display("{_0}")] #[display("again")] struct Twice(u8);)",
    R"(#[deref(not(forward), forward)] #[as_ref(...)] #[from = "x"] #[display = 1]
       #[error::extra(backtrace)]
       struct Odd<#[cfg(x)] T = u8, const C: bool = { true }>(T);)",
    R"(enum Gen<'a, T: 'a + ?Sized, E: Error> where E: 'static {
         #[from] Ref(&'a T),
         #[error(source)] #[display("err: {_0}")] Err(E),
         #[as_ref] Unit,
       })",
    R"(struct Tuple(pub u8, pub(in crate::m) String, #[display("x")] u16);)",
    R"(#[as_mut(i8, u8)] #[as_ref(String)] #[lower_hex(bound(T: Tr))]
       struct Both<T> { #[as_mut] #[as_ref(forward)] #[lower_hex("{}", t)] t: T })",
};

// Pieces put in place of a token tree, or inserted: keywords and names the
// derives treat specially, literals of every kind (format strings among them),
// punctuation and small groups. Every token of kIdents and kLiterals is one piece.
constexpr std::string_view kIdents =
    "self Self crate super _ where struct enum union r#type dyn impl fn const mut ref for as "
    "unsafe __tivora_f _0 _1 _variant forward skip ignore source backtrace not types bound "
    "bounds fmt from display as_ref deref error owned Backtrace Box T Option str u8 true pub in";
constexpr std::string_view kLiterals = R"lit(
    1 1u8 1.5 1e3 0x1F 'c' b'c' "s" b"s" c"s" r"s" r#"s"# "" "{}" "{x}" "{0:?}" "{:p}" "{" "}"
    "{_variant}" "{{}}" "{:>width$}" "{:.*}" "{x:#?}" "{:x?}" "{:.1$}" "{self}" "{r#type}"
    "{:99999999999999999999}" "{99999999999999999999}" "{_1:x} {_0:e} {}" "\u{1F600}{é}"
    "\x80{}" "\u{D800}" "i32\xff"
)lit";
// clang-format off
constexpr std::string_view kStrays[] = {
    "::", "->", "=>", "..", "...", "..=", "#", "!", "?", ";", ",", ":", "<", ">", ">>", "=", "&",
    "&&", "*", "@", "$", "~", "+", "-", "'a", "'static", "()", "[]", "{}", "(,)", "<>", "#[]",
    "#[display]", "#[from]", "#[error(source)]",
};
// clang-format on

// Lexes `source` without spans; the pieces of the tables above always lex.
TokenStream lex_tokens(std::string_view source) {
  auto lexed = lex(source, false);
  if (const Error* e = lexed.ok() ? nullptr : &lexed.error()) {
    ADD_FAILURE() << "does not lex: " << source << ": " << e->message;
    return {};
  }
  return lexed.take().tokens;
}

// ---------------------------------------------------------------------------
// Mutation of token trees.

// A token tree, or a lifetime: the compiler never hands over an apostrophe
// without its identifier, so the two stay together.
struct Tree {
  Token token;  // a leaf, the `Open` of a group, or a lifetime's apostrophe
  std::vector<Tree> kids;
};
using Forest = std::vector<Tree>;

Forest to_forest(Tokens tokens) {
  Forest out;
  for (const Token& t : trees(tokens)) {
    if (!out.empty() && out.back().token.is_punct('\'') && out.back().kids.empty()) {
      out.back().kids.push_back(Tree{t, {}});
      continue;
    }
    Tree tree{t, {}};
    if (t.kind == TokenKind::Open) tree.kids = to_forest(group_inner(&t));
    out.push_back(std::move(tree));
  }
  return out;
}

void flatten(const Forest& forest, TokenStream& out) {
  for (const Tree& tree : forest) {
    if (tree.token.kind != TokenKind::Open) {
      out.push(tree.token);
      for (const Tree& ident : tree.kids) out.push(ident.token);
      continue;
    }
    size_t handle = out.open(tree.token.delim);
    flatten(tree.kids, out);
    out.close(handle);
  }
}

TokenStream to_input(const Forest& forest) {
  TokenStream out;
  flatten(forest, out);
  number_spans(out);
  return out;
}

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : rng_(seed) {
    for (auto s : kStrays) strays_.push_back(to_forest(lex_tokens(s)));
    TokenStream literals = lex_tokens(kLiterals), idents = lex_tokens(kIdents);
    literals_.assign(literals.view().begin(), literals.view().end());
    idents_.assign(idents.view().begin(), idents.view().end());
  }

  size_t pick(size_t n) { return n == 0 ? 0 : rng_() % n; }
  template <class T>
  const T& pick_of(const std::vector<T>& v) {
    return v[pick(v.size())];
  }

  // One to three edits of `item` (mostly one); `donor` is another corpus item to
  // borrow from.
  void mutate(Forest& item, const Forest& donor) {
    for (size_t n = pick(2) ? 1 : 2 + pick(2); n > 0; --n) edit(item, donor);
  }

 private:
  // Every tree list of `f`, and apart those inside attributes, where most of
  // the derives' own parsing happens.
  static void lists(Forest& f, std::vector<Forest*>& out, std::vector<Forest*>* attrs = nullptr,
                    bool in_attr = false) {
    out.push_back(&f);
    if (in_attr && attrs) attrs->push_back(&f);
    for (size_t i = 0; i < f.size(); ++i) {
      Tree& t = f[i];
      bool attr =
          in_attr || (i > 0 && f[i - 1].token.is_punct('#') && t.token.is_open(Delim::Bracket));
      if (t.token.kind == TokenKind::Open) lists(t.kids, out, attrs, attr);
    }
  }
  static void leaves(Forest& f, TokenKind kind, std::vector<Tree*>& out) {
    for (Tree& t : f) {
      if (t.token.kind == kind) out.push_back(&t);
      if (t.token.kind == TokenKind::Open) leaves(t.kids, kind, out);
    }
  }

  void edit(Forest& item, const Forest& donor) {
    std::vector<Forest*> all, attrs;
    lists(item, all, &attrs);
    Forest& list = !attrs.empty() && pick(4) ? *pick_of(attrs) : *pick_of(all);
    size_t n = list.size();
    size_t i = pick(n);
    switch (pick(10)) {
      case 0:  // delete a tree
        if (n) list.erase(list.begin() + i);
        break;
      case 1:  // duplicate one
        if (n) list.insert(list.begin() + i, Tree(list[i]));
        break;
      case 2:  // swap two
        if (n) std::swap(list[i], list[pick(n)]);
        break;
      case 3: {  // an identifier becomes a keyword, `_` or a special name
        std::vector<Tree*> ids;
        leaves(item, TokenKind::Ident, ids);
        if (!ids.empty()) pick_of(ids)->token = pick_of(idents_);
        break;
      }
      case 4: {  // a literal becomes another kind of literal
        std::vector<Tree*> lits;
        leaves(item, TokenKind::Literal, lits);
        if (!lits.empty()) pick_of(lits)->token = pick_of(literals_);
        break;
      }
      case 5: {  // a run goes into a group (invisible ones included)
        size_t end = i + pick(n - i + 1);
        Tree group{Token{}, Forest(list.begin() + i, list.begin() + end)};
        group.token.kind = TokenKind::Open;
        group.token.delim = static_cast<Delim>(pick(4));
        list.erase(list.begin() + i, list.begin() + end);
        list.insert(list.begin() + i, std::move(group));
        break;
      }
      case 6: {  // a stray punctuation or piece
        const Forest& piece = pick_of(strays_);
        list.insert(list.begin() + pick(n + 1), piece.begin(), piece.end());
        break;
      }
      case 7:  // truncate
        list.resize(i);
        break;
      case 8:  // a group gives up its delimiters
        if (n && list[i].token.kind == TokenKind::Open) {
          Forest kids = std::move(list[i].kids);
          list.erase(list.begin() + i);
          list.insert(list.begin() + i, kids.begin(), kids.end());
        }
        break;
      case 9: {  // a tree borrowed from another item
        Forest copy = donor;
        std::vector<Forest*> theirs;
        lists(copy, theirs);
        const Forest& from = *theirs[pick(theirs.size())];
        if (!from.empty()) list.insert(list.begin() + pick(n + 1), from[pick(from.size())]);
        break;
      }
    }
  }

  std::mt19937 rng_;
  std::vector<Forest> strays_;
  std::vector<Token> literals_;
  std::vector<Token> idents_;
};

// Deletes token trees from `forest` while `entry` still breaks the same rule.
Forest shrink(const DeriveEntry& entry, Forest forest, const std::string& rule) {
  auto still = [&](const Forest& f) {
    auto v = violation(entry, to_input(f));
    return v && v->substr(0, 20) == rule.substr(0, 20);
  };
  std::vector<Forest*> all;
  for (bool progress = true; progress;) {
    progress = false;
    all.clear();
    std::vector<Forest*> stack{&forest};
    while (!stack.empty()) {
      Forest* f = stack.back();
      stack.pop_back();
      all.push_back(f);
      for (Tree& t : *f) {
        if (t.token.kind == TokenKind::Open) stack.push_back(&t.kids);
      }
    }
    for (Forest* list : all) {
      for (size_t i = 0; i < list->size() && !progress; ++i) {
        Tree removed = (*list)[i];
        list->erase(list->begin() + i);
        if (still(forest)) {
          progress = true;
        } else {
          list->insert(list->begin() + i, std::move(removed));
        }
      }
      if (progress) break;
    }
  }
  return forest;
}

// Collects broken rules, each reported once with a shrunk reproducer.
class Findings {
 public:
  void check(const DeriveEntry& entry, const Forest& item) {
    auto v = violation(entry, to_input(item));
    if (!v) return;
    std::string key = std::string(entry.name) + ": " + v->substr(0, 40);
    for (const auto& k : seen_) {
      if (k == key) return;
    }
    seen_.push_back(key);
    std::string repro = to_string(to_input(shrink(entry, item, *v)));
    ADD_FAILURE() << entry.name << ": " << *v << "\n  input: " << repro;
  }

 private:
  std::vector<std::string> seen_;
};

TEST(Robustness, EveryDeriveAnswersEveryMutatedItem) {
  std::vector<Forest> corpus;
  for (auto source : kCorpus) corpus.push_back(to_forest(lex_tokens(source)));
  Mutator mutator(20240611);
  Findings findings;
  // The corpus itself (each item a valid one, so that mutants are near misses),
  // then mutants of each item.
  for (const Forest& item : corpus) {
    TokenStream input = to_input(item);
    ASSERT_TRUE(ast::parse_derive_input(input).ok()) << to_string(input);
    for (const DeriveEntry& entry : derive_table()) findings.check(entry, item);
  }
  constexpr int kMutantsPerItem = 30;
  for (size_t k = 0; k < corpus.size(); ++k) {
    for (int m = 0; m < kMutantsPerItem; ++m) {
      Forest mutant = corpus[k];
      mutator.mutate(mutant, corpus[mutator.pick(corpus.size())]);
      for (const DeriveEntry& entry : derive_table()) findings.check(entry, mutant);
    }
  }
}

// The corpus as source text, with bytes flipped, dropped, duplicated or cut: the
// lexer must report an error or give balanced tokens whose text reads back the
// same; what lexes goes through one derive, a different one each time.
TEST(Robustness, LexerAnswersEveryMutatedSource) {
  std::mt19937 rng(7);
  constexpr std::string_view kBytes = "{}()[]\"'#/*\\r!b:<>,;=_ \n\x80\xff\xe2";
  auto table = derive_table();
  Findings findings;
  for (int n = 0; n < 3000; ++n) {
    std::string source(kCorpus[rng() % std::size(kCorpus)]);
    for (int edits = 1 + rng() % 3; edits > 0 && !source.empty(); --edits) {
      size_t at = rng() % source.size();
      switch (rng() % 4) {
        case 0:
          source[at] = kBytes[rng() % kBytes.size()];
          break;
        case 1:
          source.erase(at, 1 + rng() % 4);
          break;
        case 2:
          source.insert(at, source.substr(at, 1 + rng() % 8));
          break;
        case 3:
          source.resize(at);
          break;
      }
    }
    auto lexed = lex(source);
    Lexed* ok = lexed.ok() ? &*lexed : nullptr;
    if (!ok) {
      EXPECT_LE(lexed.error().offset, source.size()) << source;
      continue;
    }
    const TokenStream& tokens = ok->tokens;
    ASSERT_EQ(unbalanced(tokens), std::nullopt) << source;
    ASSERT_EQ(ok->map.ranges.size(), span_count(tokens)) << source;
    for (auto [begin, end] : ok->map.ranges) ASSERT_LE(begin, end) << source;
    for (auto [begin, end] : ok->map.ranges) ASSERT_LE(end, source.size()) << source;
    std::string text = to_string(tokens);  // the lexed tokens point into it
    auto again = lex(text, false);
    ASSERT_TRUE(again.ok()) << source;
    ASSERT_TRUE(same_tokens(again->tokens, tokens)) << source;
    findings.check(table[n % table.size()], to_forest(tokens));
  }
}

// Random bytes for the record input and for the derive name: always an abandon
// with a message, never a crash.
TEST(Robustness, ByteInterfaceAbandonsMalformedRecords) {
  std::mt19937 rng(99);
  constexpr std::string_view kTags = "ILPOC";
  for (int n = 0; n < 4000; ++n) {
    std::vector<uint8_t> bytes(rng() % 48);
    for (auto& b : bytes) {
      // Mostly record tags and small lengths, so decoding gets past the first byte.
      b = rng() % 2 ? uint8_t(kTags[rng() % kTags.size()]) : uint8_t(rng() % 6 ? rng() % 4 : rng());
    }
    std::string name;
    if (n % 5 == 0) {
      for (size_t k = rng() % 12; k > 0; --k) name += char(rng());
    } else {
      name = derive_table()[n % derive_table().size()].name;
    }
    Answer a = call_abi(name, bytes);
    ASSERT_EQ(a.status, 1) << "input of " << bytes.size() << " bytes, case " << n;
    ASSERT_FALSE(a.bytes.empty());
  }
}

// Well-formed records of random tokens: an answer the Rust side can read, always.
TEST(Robustness, ByteInterfaceAnswersRandomTokenRecords) {
  std::mt19937 rng(5);
  TokenStream pool;
  pool.append(lex_tokens(kIdents));
  pool.append(lex_tokens(kLiterals));
  for (auto s : {"struct", "enum", "union", "S", "#", "<", ">", ":", ",", ";"}) {
    pool.append(lex_tokens(s));
  }
  Findings findings;
  for (int n = 0; n < 1500; ++n) {
    Forest item;
    std::vector<Forest*> open{&item};
    for (size_t k = rng() % 24; k > 0; --k) {
      switch (rng() % 6) {
        case 0: {
          Tree group{Token{}, {}};
          group.token.kind = TokenKind::Open;
          group.token.delim = static_cast<Delim>(rng() % 4);
          open.back()->push_back(std::move(group));
          Forest* kids = &open.back()->back().kids;
          open.push_back(kids);
          break;
        }
        case 1:
          if (open.size() > 1) open.pop_back();
          break;
        default: {
          const Token& t = pool[rng() % pool.size()];
          if (t.kind != TokenKind::Open && t.kind != TokenKind::Close)
            open.back()->push_back(Tree{t, {}});
        }
      }
    }
    // Items usually begin with a keyword and a name, so the derives get to run.
    if (rng() % 2) {
      Forest head = to_forest(lex_tokens(rng() % 2 ? "struct S" : "enum S"));
      item.insert(item.begin(), head.begin(), head.end());
    }
    findings.check(derive_table()[n % derive_table().size()], item);
  }
}

// ---------------------------------------------------------------------------
// Extremes.

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A source text built around `depth` levels of one construct.
struct DeepCase {
  const char* what;
  std::string (*source)(size_t depth);
};

constexpr size_t kDeep = 10000;

const DeepCase kDeepCases[] = {
    {"generic type in a field",
     [](size_t n) { return "struct S { f: " + repeat("Vec<", n) + "u8" + repeat(">", n) + " }"; }},
    {"references", [](size_t n) { return "struct S<'a>(" + repeat("&'a ", n) + "u8);"; }},
    {"parenthesised type",
     [](size_t n) { return "struct S(" + repeat("(", n) + "u8" + repeat(")", n) + ");"; }},
    {"tuple types",
     [](size_t n) { return "struct S(" + repeat("(u8, ", n) + "u8" + repeat(")", n) + ");"; }},
    {"array types",
     [](size_t n) { return "struct S(" + repeat("[", n) + "u8" + repeat("; 1]", n) + ");"; }},
    {"function pointers", [](size_t n) { return "struct S(" + repeat("fn() -> ", n) + "u8);"; }},
    {"raw pointers", [](size_t n) { return "struct S(" + repeat("*const ", n) + "u8);"; }},
    {"trait objects",
     [](size_t n) {
       return "struct S(" + repeat("Box<dyn Tr<", n) + "u8" + repeat(">>", n) + ");";
     }},
    {"trait object arguments",
     [](size_t n) { return "struct S(" + repeat("dyn Tr<", n) + "u8" + repeat(">", n) + ");"; }},
    {"qualified paths",
     [](size_t n) { return "struct S(" + repeat("<", n) + "u8" + repeat(" as Tr>::A", n) + ");"; }},
    {"enum variant field",
     [](size_t n) { return "enum E { A(" + repeat("Option<", n) + "u8" + repeat(">", n) + ") }"; }},
    {"type parameter default",
     [](size_t n) {
       return "struct S<T = " + repeat("Vec<", n) + "u8" + repeat(">", n) + ">(T);";
     }},
    {"where predicate",
     [](size_t n) {
       return "struct S<T>(T) where T: Tr<" + repeat("Vec<", n) + "u8" + repeat(">", n) + ">;";
     }},
    {"const generic block",
     [](size_t n) {
       return "struct S<const N: usize = " + repeat("{", n) + "1" + repeat("}", n) + ">;";
     }},
    {"array length expression",
     [](size_t n) { return "struct S([u8; " + repeat("(", n) + "1" + repeat(")", n) + "]);"; }},
    {"from type list",
     [](size_t n) {
       return "#[from(" + repeat("(", n) + "i32" + repeat(")", n) + ")] struct S(i32);";
     }},
    {"from types(...)",
     [](size_t n) {
       return "#[from(types(" + repeat("Vec<", n) + "u8" + repeat(">", n) + "))] struct S(i32);";
     }},
    {"as_ref type list",
     [](size_t n) {
       return "#[as_ref(" + repeat("[", n) + "u8" + repeat("]", n) + ")] struct S(Vec<u8>);";
     }},
    {"display argument",
     [](size_t n) {
       return R"(#[display("{}", )" + repeat("(", n) + "self.0" + repeat(")", n) +
              ")] struct S(u8);";
     }},
    {"display argument blocks",
     [](size_t n) {
       return R"(#[display("{}", )" + repeat("{", n) + "1" + repeat("}", n) + ")] enum E { A(u8) }";
     }},
    {"display bound",
     [](size_t n) {
       return "#[display(bound(T: " + repeat("Tr<", n) + "u8" + repeat(">", n) +
              "))] struct S<T>(T);";
     }},
    {"deref not(...)",
     [](size_t n) {
       return "struct S(#[deref(" + repeat("not(", n) + "forward" + repeat(")", n) + ")] u8);";
     }},
    {"error not(...)",
     [](size_t n) {
       return "struct S { #[error(" + repeat("not(", n) + "source" + repeat(")", n) + ")] e: E }";
     }},
    {"parenthesised bounds",
     [](size_t n) { return "struct S<T: " + repeat("(", n) + "Tr" + repeat(")", n) + ">(T);"; }},
    {"associated type bindings",
     [](size_t n) {
       return "struct S<T: Tr<" + repeat("Item = Tr<", n) + "u8" + repeat(">", n) + ">>(T);";
     }},
    {"parenthesised generic arguments",
     [](size_t n) { return "struct S(Box<" + repeat("dyn Fn(", n) + repeat(")", n) + ">);"; }},
    {"macro fragments around a type",
     [](size_t n) { return "struct S(" + repeat("$[", n) + "a::B" + repeat("]", n) + ");"; }},
    {"macro fragments around a bound's path",
     [](size_t n) {
       return "struct S<T: " + repeat("$[", n) + "a::Tr" + repeat("]", n) + "::Sub>(T);";
     }},
    {"macro fragments around a visibility",
     [](size_t n) { return "struct S(" + repeat("$[", n) + "pub" + repeat("]", n) + " u8);"; }},
    {"type parameter at the bottom of a field type",
     [](size_t n) {
       return "struct S<'a, T>(" + repeat("Vec<&'a ", n) + "T" + repeat(">", n) + ");";
     }},
    {"type parameter at the bottom of a trait object",
     [](size_t n) {
       return "#[display(\"{_0}\")] enum E<T> { A(" + repeat("Box<dyn Tr<", n) + "T" +
              repeat(">>", n) + ") }";
     }},
    {"groups in every helper attribute",
     [](size_t n) {
       std::string args = "(" + repeat("(", n) + repeat(")", n) + ")";
       std::string attrs;
       for (const DeriveEntry& e : derive_table()) {
         attrs += "#[" + std::string(e.helper) + args + "] ";
       }
       return attrs + "struct S { " + attrs + " f: u8 }";
     }},
};

// Runs every derive over `input`; the answer of each must break no rule.
void check_all(const std::string& what, const TokenStream& input) {
  for (const DeriveEntry& entry : derive_table()) {
    EXPECT_EQ(violation(entry, input), std::nullopt) << what << ", " << entry.name;
  }
}

// `$[ ... ]` in `source` is an invisible group.
TokenStream lexed_input(const std::string& source) {
  TokenStream tokens = with_invisible_groups(lex_tokens(source));
  number_spans(tokens);
  return tokens;
}

#if defined(__unix__) || defined(__APPLE__)
#if defined(__OPTIMIZE__) && !TV_TEST_ASAN
// As the library inside rustc is built (the engine is optimised in every profile):
// the smallest stack any mainstream host gives a proc-macro thread, of which the
// host's own frames and those of the derive's Rust side need part, the engine the
// rest.
constexpr size_t kThreadStack = size_t{256} << 10;
constexpr size_t kEngineStack = size_t{160} << 10;
#else
// Unoptimised and sanitized frames are four to five times larger (the deepest
// input takes about 520 KiB): the same inputs run on a larger thread, for the
// sanitizers' checks.
constexpr size_t kThreadStack = size_t{1} << 20;
constexpr size_t kEngineStack = kThreadStack;
#endif

constexpr unsigned char kPaint = 0xa5;

// The offset of the first byte of `stack` that is no longer kPaint. Not
// instrumented: the stack of a finished thread may still be poisoned.
TV_TEST_NOT_INSTRUMENTED size_t first_written(const unsigned char* stack, size_t size) {
  size_t i = 0;
  while (i < size && stack[i] == kPaint) ++i;
  return i;
}

// Runs `f(arg)` on a thread whose stack is `bytes` long with a page below it that
// faults (an overflow crashes instead of writing over other memory), and returns
// how much of the stack the thread used (its deepest write; the stack is painted
// first).
size_t stack_used(size_t bytes, void (*f)(const void*), const void* arg) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* map =
      mmap(nullptr, page + bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) {
    ADD_FAILURE() << "mmap failed";
    return 0;
  }
  unsigned char* stack = static_cast<unsigned char*>(map) + page;
  EXPECT_EQ(mprotect(map, page, PROT_NONE), 0);
  std::memset(stack, kPaint, bytes);
  struct Call {
    void (*f)(const void*);
    const void* arg;
  } call{f, arg};
  auto run = [](void* p) -> void* {
    const Call* c = static_cast<const Call*>(p);
    c->f(c->arg);
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_t thread;
  EXPECT_EQ(pthread_attr_init(&attr), 0);
  EXPECT_EQ(pthread_attr_setstack(&attr, stack, bytes), 0);
  EXPECT_EQ(pthread_create(&thread, &attr, run, &call), 0);
  EXPECT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  size_t used = bytes - first_written(stack, bytes);
#if TV_TEST_ASAN
  __asan_unpoison_memory_region(stack, bytes);
#endif
  munmap(map, page + bytes);
  return used;
}

// The construct nested far beyond any limit, and as deep as the parser still
// accepts (found by bisection), through every derive.
void deep_case_gives_an_answer(const void* arg) {
  const DeepCase& c = *static_cast<const DeepCase*>(arg);
  auto parses = [&](size_t depth) {
    std::string source = c.source(depth);
    TokenStream tokens = lexed_input(source);
    ArenaScope arena;
    return ast::parse_derive_input(tokens).ok();
  };
  size_t lo = 0, hi = kDeep;  // parses(lo) holds or lo is 0; the answer is in [lo, hi]
  if (parses(hi)) {
    lo = hi;
  } else {
    while (lo + 1 < hi) {
      size_t mid = (lo + hi) / 2;
      (parses(mid) ? lo : hi) = mid;
    }
  }
  // The lexed text must outlive the check: the tokens point into it.
  std::string deep = c.source(kDeep);
  check_all(std::string(c.what) + " x" + std::to_string(kDeep), lexed_input(deep));
  if (lo > 0 && lo < kDeep) {
    std::string deepest = c.source(lo);
    check_all(std::string(c.what) + " x" + std::to_string(lo), lexed_input(deepest));
  }
}

// Every deep shape on a thread of kThreadStack (in the optimised build, the
// smallest a host gives a proc macro): each gives an answer (an overflow crashes
// the test), within the engine's part of the stack.
TEST(Robustness, DeepNestingFitsTheSmallestStack) {
  for (const DeepCase& c : kDeepCases) {
    size_t used = stack_used(kThreadStack, deep_case_gives_an_answer, &c);
    EXPECT_LE(used, kEngineStack) << c.what;
  }
}
#endif

// Invisible groups come only from the compiler (macro fragments): a field type
// inside ten thousand of them.
TEST(Robustness, DeeplyNestedInvisibleGroupsGiveAnAnswer) {
  for (std::string_view inner : {"u8", "Vec<u8>", "#[from] u8"}) {
    TokenStream input = lex_tokens("struct S");
    size_t paren = input.open(Delim::Paren);
    std::vector<size_t> groups;
    for (size_t i = 0; i < kDeep; ++i) groups.push_back(input.open(Delim::None));
    input.append(lex_tokens(inner));
    for (size_t i = groups.size(); i > 0; --i) input.close(groups[i - 1]);
    input.close(paren);
    input.append(lex_tokens(";"));
    number_spans(input);
    check_all("invisible groups around " + std::string(inner), input);
  }
}

#if TV_TEST_ASAN
// Sanitized builds run ten times slower; a quarter of the item still shows their
// memory errors, and the plain build runs the whole one.
constexpr int kHuge = 5000;
#else
constexpr int kHuge = 20000;
#endif

// About a megabyte of item (kHuge fields, a quarter as many variants), a 100 KB
// format string, identifiers of 100 KB.
TEST(Robustness, HugeItemsGiveAnAnswer) {
  std::string fields, tuple, variants, placeholders, long_name(100000, 'x');
  for (int i = 0; i < kHuge; ++i) {
    // Helper attributes on some fields only: every derive reads them all, but the
    // output stays small enough to check quickly.
    if (i % 1000 == 0) fields += "#[from] #[as_ref] #[as_mut] #[deref] #[error(source)] ";
    fields += "pub f" + std::to_string(i) + ": ::core::option::Option<u8>, ";
  }
  for (int i = 0; i < kHuge / 10; ++i) tuple += "::std::vec::Vec<u8>, ";
  for (int i = 0; i < kHuge / 4; ++i) {
    if (i % 100 == 0) variants += "#[display(\"v{_0}\")] #[from] #[error(backtrace)] ";
    variants += "V" + std::to_string(i) + "(Inner<T>), ";
  }
  for (int i = 0; i < kHuge / 4; ++i) placeholders += "{f" + std::to_string(i) + "}";
  const std::string cases[] = {
      "#[display(\"" + placeholders + "\")] struct S { " + fields + "}",
      "struct S(" + tuple + ");",
      "#[display(\"{_variant}\")] enum E<T> { " + variants + "}",
      "#[display(\"" + repeat("{}", 50000) + "\", " + repeat("self.0, ", 50000) +
          ")] struct S(u8);",
      "#[display(\"" + repeat("{{", 50000) + "\")] struct S;",
      "#[display(\"" + std::string(100000, 'a') + "{\")] struct S;",
      "#[display(\"{:" + std::string(100000, '9') + "}\", self.0)] struct S(u8);",
      "#[display(\"{" + long_name + "}\")] struct S { " + long_name + ": u8 }",
      "struct " + long_name + "<" + long_name + ">(" + long_name + ");",
      "#[from(" + long_name + ")] enum " + long_name + " { " + long_name + "(u8) }",
      "struct S { " + long_name + ": r#" + long_name + "::" + long_name + " }",
  };
  for (const std::string& source : cases) {
    check_all(source.substr(0, 60) + "... (" + std::to_string(source.size()) + " bytes)",
              lexed_input(source));
  }
}

// String literals whose escapes the compiler rejects (a byte above 0x7F, a
// surrogate) still reach the derives, which report the compiler's error next to
// their own: any text they take from such a literal must stay UTF-8, or the Rust
// side cannot read the answer at all.
TEST(Robustness, LiteralsWithRejectedEscapesGiveUtf8Answers) {
  const std::string cases[] = {
      R"(#[display(bound = "\x80")] struct S;)",
      R"(#[display(fmt = "\u{D800}{}", _0)] struct S(u8);)",
      R"(#[display("\xff{}", _0)] struct S(u8);)",
      R"(#[display("{x}\u{DFFF}")] struct S { x: u8 })",
      R"(#[from(types("\x80"))] struct S(i32);)",
      R"(enum E { #[from(types("i8", "\u{DBFF}"))] A(i32) })",
  };
  for (const std::string& source : cases) check_all(source, lexed_input(source));
}

}  // namespace
}  // namespace tv
