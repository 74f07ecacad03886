/*
 * Checks the parsers for attribute arguments: `NestedMeta` reads a literal or a `Meta`, a `Meta`
 * is a name with an optional list in parentheses, and the name is a `PathOrKeyword`. Lists are
 * parsed from text and flattened by `describe`; the other tests read a single item from a stream
 * and look at what is left. The parsers leave trailing tokens alone, so complaining about them is
 * up to the caller.
 */
#include "utils/polyfill.h"

#include <gtest/gtest.h>

#include "support.h"
#include "syntax/printer.h"

namespace tv::polyfill {
namespace {

using test::lex_source;
using test::where;

// "keyword ref", "path ::std::fmt", "list types [i32, u8]", "lit \"u8\"".
std::string describe(const NestedMeta& entry) {
  // The literal has to be ruled out first, since `meta()` is dereferenced below without a check.
  if (const Token* lit = entry.lit()) return "lit " + std::string(lit->text);
  const Meta& meta = *entry.meta();
  std::string name = meta.name().is_keyword() ? "keyword " : "path ";
  name += pretty(meta.name().tokens());
  if (const MetaList* list = meta.list()) return "list " + name + " [" + pretty(list->tokens) + "]";
  return name;
}

// A whole comma-separated list of entries, or its error with where it points.
std::string read_list(std::string_view source) {
  Lexed lexed = lex_source(source);
  auto entries = parse_all(lexed.tokens, {}, [](ParseStream& s) {
    return ast::parse_terminated<NestedMeta>(s, NestedMeta::parse);
  });
  if (!entries)
    return "error " + entries.error().message + " @" + where(lexed.map, entries.error().span);
  std::string out;
  for (const auto& e : *entries) out += (out.empty() ? "" : " | ") + describe(e);
  return out;
}

// `self`, `crate`, `Self` and `super` are read as paths, whereas `ref`, `type` and `mut` are
// keywords. The arguments of a list are kept as raw tokens, so `ref(a b c)` passes although they
// form no valid list. In `true = 1` the `true` is taken as a name, and the error falls on the `=`
// at column 6, where the list wants a comma.
TEST(NestedMeta, ReadsListsOfEntries) {
  struct Case {
    std::string_view source;
    std::string_view expected;
  } cases[] = {
      {"types(i32, u8)", "list path types [i32, u8]"},
      {"ref", "keyword ref"},
      {"ref_mut, type, mut", "path ref_mut | keyword type | keyword mut"},
      {"::std::fmt", "path ::std::fmt"},
      {"\"u8\", b'x', 1.5, true, false", "lit \"u8\" | lit b'x' | lit 1.5 | lit true | lit false"},
      {"self, crate, Self, super", "path self | path crate | path Self | path super"},
      {"Vec<T>, std::string::String,", "path Vec<T> | path std::string::String"},
      {"not(ref, \"x\")", "list path not [ref, \"x\"]"},
      {"ref(a b c)", "list keyword ref [a b c]"},
      // Parentheses inside angle brackets belong to the path; after it they open a list.
      {"Vec<(u8, u8)>(a), Box<dyn Fn(u8) -> u8>(x)",
       "list path Vec<(u8, u8)> [a] | list path Box<dyn Fn(u8) -> u8> [x]"},
      {"", ""},
      // Failures of the entries themselves, and leftovers the list rejects.
      {"(i32)", "error expected identifier or literal @1:1-1:6"},
      {"a, &str", "error expected identifier or literal @1:4-1:5"},
      {"a = 1", "error expected `,` @1:3-1:4"},
      {"true = 1", "error expected `,` @1:6-1:7"},
      {"a b", "error expected `,` @1:3-1:4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_list(c.source), c.expected) << c.source;
  }
}

TEST(NestedMeta, LooksInsideInvisibleGroups) {
  // `types($l, $t, $b)` in a `macro_rules!` body: each fragment arrives wrapped.
  Lexed lexed = lex_source("\"u8\" u16 true Vec<u8>");
  TokenStream wrapped;
  // Wraps the half-open token range from `from` to `to` in an invisible group, with a comma before
  // each group but the first. The source has seven tokens: three single ones, then `Vec`, `<`,
  // `u8` and `>` at 3 to 6, so the last call passes 3 and 7.
  auto wrap = [&](size_t from, size_t to) {
    if (!wrapped.empty()) wrapped.punct(',');
    wrapped.group(Delim::None, Tokens(lexed.tokens).subspan(from, to - from));
  };
  wrap(0, 1);
  wrap(1, 2);
  wrap(2, 3);
  wrap(3, 7);
  auto entries = parse_all(wrapped, {}, [](ParseStream& s) {
    return ast::parse_terminated<NestedMeta>(s, NestedMeta::parse);
  });
  ASSERT_TRUE(entries) << entries.error().message;
  std::string out;
  for (const auto& e : *entries) out += (out.empty() ? "" : " | ") + describe(e);
  EXPECT_EQ(out, "lit \"u8\" | path u16 | lit true | path Vec<u8>");
}

TEST(NestedMeta, BooleanNameBeforeEqualsIsAMeta) {
  // `true` directly followed by `=` names an item; the `=` stays in the stream.
  Lexed lexed = lex_source("true = 1");
  ParseStream s(lexed.tokens);
  auto entry = NestedMeta::parse(s);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->meta());
  // The same word is a literal when no `=` follows, so the parser has to look one token ahead
  // before it decides.
  EXPECT_TRUE(entry->meta()->name().is_keyword());
  EXPECT_TRUE(entry->meta()->name().is_ident("true"));
  EXPECT_TRUE(s.peek_punct('='));
}

// `get_ident` answers for a lone identifier or keyword; a leading `::`, a second segment or
// generic arguments make it null, which the table writes as "". `is_ident` has to agree with it.
TEST(PathOrKeyword, NamesAndIdentifiers) {
  struct Case {
    std::string_view source;
    bool keyword;
    std::string_view ident;  // what get_ident() gives, "" for nothing
  } cases[] = {
      {"forward", false, "forward"}, {"ref", true, "ref"},  {"type", true, "type"},
      {"self", false, "self"},       {"Vec<T>", false, ""}, {"::forward", false, ""},
      {"a::b", false, ""},
  };
  for (const auto& c : cases) {
    Lexed lexed = lex_source(c.source);
    ParseStream s(lexed.tokens);
    auto name = PathOrKeyword::parse(s);
    ASSERT_TRUE(name) << c.source;
    EXPECT_TRUE(s.at_end()) << c.source;
    EXPECT_EQ(name->is_keyword(), c.keyword) << c.source;
    const Token* id = name->get_ident();
    EXPECT_EQ(id ? id->text : "", c.ident) << c.source;
    EXPECT_EQ(name->is_ident(c.source), !c.ident.empty()) << c.source;
    EXPECT_EQ(pretty(name->tokens()), c.source);
    // The end column is exclusive: the seven characters of `forward` give 1:1-1:8.
    EXPECT_EQ(where(lexed.map, name->span()), "1:1-1:" + std::to_string(c.source.size() + 1));
    EXPECT_EQ(pretty(name->to_path().tokens), c.source);
  }
}

TEST(PathOrKeyword, KeywordBecomesOneSegmentPath) {
  Lexed lexed = lex_source("ref");
  ParseStream s(lexed.tokens);
  auto name = PathOrKeyword::parse(s);
  ASSERT_TRUE(name);
  ast::Path path = name->to_path();
  EXPECT_FALSE(path.leading_colon);
  ASSERT_EQ(path.segments.size(), 1u);
  EXPECT_TRUE(path.is_ident("ref"));
}

TEST(PathOrKeyword, RejectsWhatIsNoIdentifier) {
  Lexed lexed = lex_source("123");
  ParseStream s(lexed.tokens);
  auto name = PathOrKeyword::parse(s);
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error().message, "expected identifier");
  EXPECT_EQ(where(lexed.map, name.error().span), "1:1-1:4");
}

// A `Meta` never takes in a value: the parse succeeds at `a`, and the `=` is left for the caller
// to accept or refuse.
TEST(Meta, PathLeavesWhatFollows) {
  Lexed lexed = lex_source("a = 1");
  ParseStream s(lexed.tokens);
  auto meta = Meta::parse(s);
  ASSERT_TRUE(meta);
  EXPECT_FALSE(meta->list());
  EXPECT_TRUE(meta->name().is_ident("a"));
  EXPECT_TRUE(s.peek_punct('='));
}

// The list stores the tokens between the parentheses, not the parentheses themselves. `to_tokens`
// therefore makes new ones with call-site spans, while the name at index 0 keeps its source span.
// The span of the whole item still takes in the closing parenthesis: 19 characters give 1:1-1:20.
TEST(MetaList, EmitsAsWrittenWithCallSiteParentheses) {
  Lexed lexed = lex_source("types(i32, Vec<u8>)");
  ParseStream s(lexed.tokens);
  auto meta = Meta::parse(s);
  ASSERT_TRUE(meta);
  const MetaList* list = meta->list();
  ASSERT_TRUE(list);
  EXPECT_EQ(pretty(list->tokens), "i32, Vec<u8>");
  EXPECT_EQ(where(lexed.map, meta->span()), "1:1-1:20");
  TokenStream out = meta->to_tokens();
  EXPECT_TRUE(test::same_code(out, "types(i32, Vec<u8>)"));
  ASSERT_EQ(out[1].kind, TokenKind::Open);
  EXPECT_TRUE(out[1].span.is_call_site());
  EXPECT_EQ(out[0].span, lexed.tokens[0].span);
}

// `Meta::parse` accepts the list without looking at its contents, so the error comes from
// `parse_args_with`, which refuses whatever the callback leaves behind. `parse_type` takes `i32`;
// `u8`, at columns 11 and 12, remains and is reported.
TEST(MetaList, ArgumentsMustBeConsumed) {
  Lexed lexed = lex_source("types(i32 u8)");
  ParseStream s(lexed.tokens);
  auto meta = Meta::parse(s);
  ASSERT_TRUE(meta && meta->list());
  auto one = meta->list()->parse_args_with([](ParseStream& args) { return ast::parse_type(args); });
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().message, "unexpected token");
  EXPECT_EQ(where(lexed.map, one.error().span), "1:11-1:13");
}

}  // namespace
}  // namespace tv::polyfill
