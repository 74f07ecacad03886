/*
 * Turns Rust source text into tokens, parsed items and expansion results for tests to compare.
 * Source passes through lex_source, parse_item and expand in that order; an error in the first two
 * is recorded as a test failure, and the caller still gets a value back. An error or abandon from
 * the derive itself is handed to the test as data.
 */
#include "support.h"

#include <regex>
#include <vector>

#include "syntax/printer.h"

namespace tv::test {

Lexed lex_source(std::string_view source) {
  auto lexed = lex(source);
  if (const Error* err = lexed.ok() ? nullptr : &lexed.error()) {
    ADD_FAILURE() << "lex error at byte " << err->offset << ": " << err->message;
    return {};
  }
  return lexed.take();
}

TokenStream with_invisible_groups(Tokens in) {
  TokenStream out;
  std::vector<size_t> open;  // handles of the groups being rebuilt
  for (size_t i = 0; i < in.size(); ++i) {
    const Token& t = in[i];
    // Both `$` and `[` are consumed here, and the matching `]` later closes the group on top of
    // the stack, so `$[a + b]` leaves `a + b` in an invisible group. A `$` before anything else is
    // copied as it stands.
    if (t.is_punct('$') && i + 1 < in.size() && in[i + 1].is_open(Delim::Bracket)) {
      open.push_back(out.open(Delim::None, in[i + 1].span));
      ++i;
    } else if (t.kind == TokenKind::Open) {
      open.push_back(out.open(t.delim, t.span));
    } else if (t.kind == TokenKind::Close) {
      // A close pairs with the latest open, so the input must be balanced: back() on an empty
      // vector is undefined.
      out.close(open.back());
      open.pop_back();
    } else {
      out.push(t);
    }
  }
  return out;
}

std::string where(const SourceMap& map, Span span) {
  if (span.is_call_site()) return "call site";
  auto [begin, end] = map.byte_range(span);
  auto from = map.line_col(begin);
  auto to = map.line_col(end);
  return std::to_string(from.line) + ":" + std::to_string(from.column) + "-" +
         std::to_string(to.line) + ":" + std::to_string(to.column);
}

::testing::AssertionResult abandons_with(const std::function<void()>& run,
                                         const std::string& pattern) {
  try {
    run();
  } catch (const Abandon& a) {
    if (std::regex_search(a.message, std::regex(pattern, std::regex::extended))) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "abandoned with \"" << a.message << "\", which does not match \"" << pattern << "\"";
  }
  return ::testing::AssertionFailure() << "did not abandon (expected \"" << pattern << "\")";
}

ParsedItem parse_item(std::string_view source) {
  ParsedItem out;
  // The lexed tokens go on the heap before parsing, so their address stays the same when the
  // holder is moved.
  out.lexed = std::make_unique<Lexed>(lex_source(source));
  auto item = ast::parse_derive_input(out.lexed->tokens);
  if (!item) {
    ADD_FAILURE() << "parse error: " << item.error().message << " at "
                  << where(out.lexed->map, item.error().span);
    return out;
  }
  out.item = std::make_unique<ast::DeriveInput>(item.take());
  return out;
}

utils::Item item_for(const ast::DeriveInput& input, std::string_view trait_name) {
  std::string helper;
  for (char c : trait_name) {
    // A capital starts a new word except at the front: AsRef gives as_ref, and two capitals in a
    // row, AB, give a_b.
    if (c >= 'A' && c <= 'Z') {
      if (!helper.empty()) helper += '_';
      c = static_cast<char>(c - 'A' + 'a');
    }
    helper += c;
  }
  return utils::Item::of(input, trait_name, intern(helper));
}

Expanded expand(ExpandFn fn, std::string_view trait_name, std::string_view source) {
  Expanded out;
  ParsedItem parsed = parse_item(source);
  // parse_item has already failed the test; the result keeps ok false and its strings empty.
  if (!parsed.item) return out;
  try {
    auto result = fn(item_for(*parsed.item, trait_name));
    if (result) {
      out.ok = true;
      out.tokens = result.take();
    } else {
      out.message = result.error().message;
      out.at = where(parsed.lexed->map, result.error().span);
    }
  } catch (const Abandon& a) {
    out.abandoned = a.message;
  }
  return out;
}

::testing::AssertionResult same_code(Tokens actual, std::string_view expected) {
  auto lexed = lex(expected, false);
  // Expected text that does not lex gets its own message, so a typo in a test is not taken for a
  // mismatch.
  if (const Error* err = lexed.ok() ? nullptr : &lexed.error()) {
    return ::testing::AssertionFailure()
           << "expected code does not lex: " << err->message << " at byte " << err->offset;
  }
  const TokenStream& want = lexed->tokens;
  if (same_tokens(actual, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\n  actual:   " << pretty(actual) << "\n  expected: " << pretty(want);
}

}  // namespace tv::test
