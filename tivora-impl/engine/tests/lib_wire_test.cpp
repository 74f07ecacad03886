#include "lib/abi.h"
#include "lib/wire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "answer_check.h"
#include "support.h"
#include "syntax/lexer.h"
#include "syntax/printer.h"

namespace tv {
namespace {

// The calls of `operator new` counted since the count was last reset; and when
// not 0, the first of them that fails, as does every later one, the way they
// fail when memory runs out.
size_t g_news = 0;
size_t g_fail_from = 0;

TEST(Wire, DecodesInputRecordsWithSpanIndices) {
  Lexed src = test::lex_source("a::b(1, 'x')");
  auto bytes = test::input_records(src.tokens);
  TokenStream decoded = decode_input(bytes.data(), bytes.size());
  ASSERT_TRUE(same_tokens(decoded, src.tokens)) << pretty(decoded);
  // Spans count every record but the closes, from 1, in order.
  for (size_t k = 0; k < decoded.size(); ++k) EXPECT_EQ(decoded[k].span, src.tokens[k].span);
}

TEST(Wire, RejectsMalformedInput) {
  const std::vector<std::vector<uint8_t>> cases = {
      {'O', '('},              // unclosed group
      {'C'},                   // close without open
      {'I', 9, 0, 0, 0, 'a'},  // truncated text
      {'O', 'x', 'C'},         // unknown delimiter
      {'Z'},                   // unknown record
  };
  for (const auto& bytes : cases) {
    EXPECT_THROW(decode_input(bytes.data(), bytes.size()), Abandon);
  }
}

// Generated code mixes template tokens (call site) with copied input tokens; the
// answer must rebuild the same tokens with the same spans, and send long call-site
// runs as text (here only `fn f(&self) -> &u8`: `impl X for`, `&self.` and
// `! ('a)` are short enough to travel token by token).
TEST(Wire, OutputRoundTripsAndBatchesCallSiteRuns) {
  auto lexed = lex("impl X for Y { fn f(&self) -> &u8 { &self.0 } } :: Z ! ( 'a )", false);
  TokenStream tokens(lexed->tokens);
  auto& raw = tokens.raw();
  // Give input spans to `Y`, to the group `{ &self.0 }` and to the `0` inside it,
  // and to the `:` before `Z` (joint, so its partner must travel with it).
  for (size_t k = 0; k < raw.size(); ++k) {
    const Token& t = raw[k];
    if (t.is_ident("Y")) raw[k].span = Span::of(7);
    if (t.kind == TokenKind::Literal && t.text == "0") raw[k].span = Span::of(9);
    if (t.is_ident("Z")) raw[k].span = Span::of(11);
  }
  size_t inner_open = 0;
  for (size_t k = 0; k < raw.size(); ++k) {
    if (raw[k].is_open(Delim::Brace)) inner_open = k;  // the last brace group opened
  }
  // The last `{` is the body group `{ &self.0 }`.
  raw[inner_open].span = raw[inner_open + raw[inner_open].skip].span = Span::of(8);

  // The input those spans name: `Y` and `Z` are copies the answer can name by
  // index; span 9 holds another literal, so the `0` must travel as itself.
  TokenStream input;
  for (int k = 1; k <= 11; ++k) input.ident(k == 7 ? "Y" : k == 11 ? "Z" : "other");
  input.raw()[8] = Token::literal("1");

  const std::vector<uint8_t> bytes = encode_output(tokens, input);
  test::ReadStats stats;
  std::optional<TokenStream> back =
      test::read_output({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, input, &stats);
  ASSERT_TRUE(back);
  ASSERT_TRUE(same_tokens(*back, tokens)) << "\n" << pretty(*back) << "\n" << pretty(tokens);
  for (size_t k = 0; k < tokens.size(); ++k) {
    if (tokens[k].kind == TokenKind::Close) continue;
    EXPECT_EQ((*back)[k].span, tokens[k].span) << "token " << k;
  }
  EXPECT_EQ(stats.text_runs, 1);
  EXPECT_EQ(stats.reused, 2);
}

// Given a buffer one byte shorter than its answer, the writer stops at the
// invariant before the record that would not fit, whichever kind it is, instead
// of writing past the buffer's end. Identifiers and literals with input spans
// that copy no input token take all the room the bound gives a token (9 bytes
// and the text), so their answer is the bound itself.
TEST(Wire, TheWriterStopsAtItsBound) {
  struct Case {
    const char* source;
    const char* spanned;  // the tokens (not groups) that carry input spans ("*": all)
    bool copies;          // whether the input holds those tokens, so they travel as copies
  };
  const Case cases[] = {
      {"a", "*", false},
      {"first second \"\u00e9t\u00e9\" 1u8 r#type 'x' \u00fcber", "*", false},
      {"impl Display for Type { fn fmt(&self) -> Result { write!(f, \"{}\", self.0) } }", "",
       false},
      {"impl Display for Type { fn fmt(&self) -> Result { write!(f, \"{}\", self.0) } }",
       "Type fmt 0", true},
      {"impl Display for Type { fn fmt(&self) -> Result { write!(f, \"{}\", self.0) } }",
       "Type \"{}\" , &", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto lexed = lex(c.source, false);
    ASSERT_TRUE(lexed.ok());
    TokenStream tokens(lexed->tokens);
    TokenStream input;
    std::string spanned = std::string(" ") + c.spanned + " ";
    for (size_t k = 0; k < tokens.size(); ++k) {
      Token& t = tokens.raw()[k];
      if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) continue;
      std::string text = t.kind == TokenKind::Punct ? std::string(1, t.ch) : std::string(t.text);
      if (spanned != " * " && spanned.find(" " + text + " ") == std::string::npos) continue;
      if (c.copies) input.push(t);
      t.span = Span::of(uint32_t(c.copies ? input.size() : k + 1));
    }
    const std::vector<uint8_t> bytes = encode_output(tokens, input);
    std::optional<TokenStream> back =
        test::read_output({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, input);
    ASSERT_TRUE(back);
    ASSERT_TRUE(same_tokens(*back, tokens)) << pretty(*back);
    for (size_t k = 0; k < tokens.size(); ++k) EXPECT_EQ((*back)[k].span, tokens[k].span) << k;
    // The writer's own check, or the printer's inside a text record.
    TV_EXPECT_INVARIANT(encode_output(tokens, input, bytes.size() - 1),
                        "internal error: (output records|printed tokens) outgrew");
  }
}

TEST(Wire, AbiAnswersEveryInputWithoutThrowing) {
  uint8_t* out = nullptr;
  size_t len = 0;
  auto call = [&](std::string_view derive, const std::vector<uint8_t>& input) {
    TivoraStatus status = tivora_expand(reinterpret_cast<const uint8_t*>(derive.data()),
                                        derive.size(), input.data(), input.size(), &out, &len);
    std::string text(reinterpret_cast<const char*>(out), len);
    tivora_free(out);
    return std::make_pair(status, text);
  };
  Lexed item = test::lex_source("struct W(String);");
  auto ok = call("AsRef", test::input_records(item.tokens));
  EXPECT_EQ(ok.first, TIVORA_EXPANDED);
  EXPECT_NE(ok.second.find("as_ref"), std::string::npos);

  auto unknown = call("Nope", test::input_records(item.tokens));
  EXPECT_EQ(unknown.first, TIVORA_ABANDONED);
  EXPECT_EQ(unknown.second, "tivora: internal error: unknown derive `Nope`");

  auto malformed = call("AsRef", {'O', '('});
  EXPECT_EQ(malformed.first, TIVORA_ABANDONED);
  EXPECT_EQ(malformed.second, "tivora: internal error: unclosed group in token input");

  Lexed bad = test::lex_source("struct;");
  auto unparsable = call("AsRef", test::input_records(bad.tokens));
  EXPECT_EQ(unparsable.first, TIVORA_ABANDONED);
  EXPECT_EQ(unparsable.second.rfind("called `Result::unwrap()` on an `Err` value: Error(\"", 0), 0u)
      << unparsable.second;
}

// Every kind of call the entry point can be asked, with `operator new` failing
// from the n-th allocation of the call on, for every n the call reaches: the
// answer is the one the call gives with memory to spare, or the out-of-memory
// status with an empty buffer, and the next call is answered as if nothing had
// happened. Each runs on this thread, whose arena has grown already, and on a
// thread of its own, whose arena and template shortcuts start empty (a host may
// expand on a new thread each time). An exception leaving `tivora_expand` would
// end the program (the function is `noexcept`), which fails the test too; a
// block of memory lost on the way shows in the sanitizer build.
TEST(Wire, AbiAnswersEveryAllocationFailure) {
  struct Case {
    std::string_view derive;
    std::string_view source;  // lexed into input records, unless `records` is set
    std::vector<uint8_t> records;
    TivoraStatus status;  // of the call with memory to spare
  };
  const Case cases[] = {
      {"AsRef", "struct W(String);", {}, TIVORA_EXPANDED},
      {"Display",
       "#[display(\"{a} and {b:?}\")] struct P<T> { a: u8, b: Vec<T> }",
       {},
       TIVORA_EXPANDED},
      {"Error",
       "enum E { #[error(source)] Io(Box<dyn std::error::Error>), Other { code: u8 } }",
       {},
       TIVORA_EXPANDED},
      {"From", "enum F { A(u8), B { b: String } }", {}, TIVORA_EXPANDED},
      // An error at a span: a `compile_error!` in an expansion.
      {"Display", "#[display(nope)] struct S;", {}, TIVORA_EXPANDED},
      // Abandoned: by the derive, by the parser, and on a malformed record.
      {"Deref", "union U { a: u8 }", {}, TIVORA_ABANDONED},
      {"AsRef", "struct;", {}, TIVORA_ABANDONED},
      {"AsRef", "", {'O', '('}, TIVORA_ABANDONED},
      {"An unknown derive whose name is too long for any short-string buffer",
       "struct S;",
       {},
       TIVORA_ABANDONED},
  };
  struct Call {
    TivoraStatus status;
    std::string bytes;
    bool empty;  // a null buffer of no bytes
  };
  // One call, on a thread of its own when `fresh`; its answer and how many
  // allocations it made.
  auto call = [](std::string_view derive, const std::vector<uint8_t>& input, size_t fail_from,
                 bool fresh) {
    Call c{};
    size_t news = 0;
    auto run = [&] {
      uint8_t* out = nullptr;
      size_t len = 1;
      g_news = 0;
      g_fail_from = fail_from;
      c.status = tivora_expand(reinterpret_cast<const uint8_t*>(derive.data()), derive.size(),
                               input.data(), input.size(), &out, &len);
      news = g_news;
      g_fail_from = 0;
      if (out) c.bytes.assign(reinterpret_cast<const char*>(out), len);
      c.empty = !out && len == 0;
      tivora_free(out);
    };
    if (fresh) {
      std::thread(run).join();
    } else {
      run();
    }
    return std::make_pair(c, news);
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> input =
        c.records.empty() ? test::input_records(test::lex_source(c.source).tokens) : c.records;
    // The first call fills the process's cache of templates, which later calls
    // only read.
    (void)call(c.derive, input, 0, false);
    for (bool fresh : {false, true}) {
      SCOPED_TRACE(std::string(c.derive) + ": " + std::string(c.source) +
                   (fresh ? " (a thread of its own)" : ""));
      auto [spare, count] = call(c.derive, input, 0, fresh);
      ASSERT_EQ(spare.status, c.status) << spare.bytes;
      ASSERT_FALSE(spare.empty);
      // An expansion takes at least its arena's first block: the counting works.
      if (c.status == TIVORA_EXPANDED) {
        EXPECT_GT(count, 0u);
      }
      for (size_t n = 1; n <= count; ++n) {
        Call failed = call(c.derive, input, n, fresh).first;
        bool same = failed.status == spare.status && failed.bytes == spare.bytes;
        bool out_of_memory = failed.status == TIVORA_OUT_OF_MEMORY && failed.empty;
        EXPECT_TRUE(same || out_of_memory)
            << "allocation " << n << " of " << count << " failing: status " << failed.status << " "
            << failed.bytes;
        Call after = call(c.derive, input, 0, fresh).first;
        ASSERT_TRUE(after.status == spare.status && after.bytes == spare.bytes)
            << "after allocation " << n << " failed: " << after.bytes;
      }
    }
  }
}

}  // namespace
}  // namespace tv

// The allocation functions of this test program, which count their calls and
// fail from `g_fail_from` on; the deallocation functions match them. g++ 12
// takes a `free` inside a replaced `operator delete` for a mismatch with
// `operator new` in the caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  ++tv::g_news;
  bool fail = tv::g_fail_from != 0 && tv::g_news >= tv::g_fail_from;
  void* p = fail ? nullptr : std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
