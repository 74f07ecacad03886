/*
 * Checks how `validate_type` matches a type against the fields of a struct: for two or more fields
 * it wants a tuple with one element per field, and its error spells out a tuple of the right
 * length. Both tests are tables run through `check`, which parses the struct and the type from
 * text and flattens either outcome to one string, so that a row compares types or message and span
 * at once.
 */
#include "utils/fields_ext.h"

#include <gtest/gtest.h>

#include "support.h"
#include "syntax/printer.h"

namespace tv::utils {
namespace {

// The field types `validate_type` hands back, joined by " | ", or the error
// with where it points inside `ty`.
std::string check(std::string_view item, std::string_view ty) {
  test::ParsedItem parsed = test::parse_item(item);
  if (!parsed.item) return "bad item";
  Lexed lexed = test::lex_source(ty);
  ParseStream s(lexed.tokens);
  auto type = ast::parse_type(s);
  // `parse_type` may stop before the end, so leftover tokens are ruled out here; otherwise a row
  // with trailing text would test just its first part.
  if (!type || !s.at_end()) return "bad type";
  auto result = validate_type(parsed.item->fields, **type);
  if (!result) return result.error().message + " @" + test::where(lexed.map, result.error().span);
  std::string out;
  // An empty list leaves `out` empty, which is what the row with `()` expects.
  for (const ast::Type* t : *result) out += (out.empty() ? "" : " | ") + pretty(t->tokens);
  return out;
}

TEST(ValidateType, FieldTypesOfAListedType) {
  struct Case {
    std::string_view item;
    std::string_view ty;
    std::string_view expected;
  } cases[] = {
      {"struct S(i32, bool);", "(i32, i32)", "i32 | i32"},
      {"struct S { a: u8, b: u8, c: u8 }", "(Vec<u8>, &'a str, [u8; 2])",
       "Vec<u8> | &'a str | [u8; 2]"},
      // One field or none: a tuple still gives its elements, anything else itself.
      {"struct S(i32);", "(i32, i32)", "i32 | i32"},
      {"struct S(i32);", "i32", "i32"},
      {"struct S;", "i32", "i32"},
      {"struct S {}", "Option<i32>", "Option<i32>"},
      {"struct S(i32);", "()", ""},
      // A parenthesized type is no tuple.
      {"struct S(i32);", "(i32)", "(i32)"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.item, c.ty), c.expected) << c.item << " " << c.ty;
}

// A tuple that is too long is cut to its first elements, one that is too short is filled up with
// `_`: four types for two fields lose 4 - 2 = 2, one type for three fields gains 3 - 1 = 2. A type
// that is no tuple becomes the first element, `(i32)` with its parentheses kept. The span covers
// the whole type with an exclusive end: 15 characters give 1:1-1:16.
TEST(ValidateType, ShapeMessagesSpellOutACorrectedTuple) {
  struct Case {
    std::string_view item;
    std::string_view ty;
    std::string_view expected;
  } cases[] = {
      {"struct S(i32, i32);", "(i32, i32, i32)",
       "wrong tuple length: expected 2, found 3. Consider removing last 1 type: `(i32, i32)` "
       "@1:1-1:16"},
      {"struct S(i32, i32);", "(u8, Vec<u8>, i32, i64)",
       "wrong tuple length: expected 2, found 4. Consider removing last 2 types: `(u8, Vec<u8>)` "
       "@1:1-1:24"},
      {"struct S { a: i32, b: i32, c: i32 }", "(i32,)",
       "wrong tuple length: expected 3, found 1. Consider adding 2 more types: `(i32, _, _)` "
       "@1:1-1:7"},
      {"struct S(i32, i32, i32);", "(i32, u8)",
       "wrong tuple length: expected 3, found 2. Consider adding 1 more type: `(i32, u8, _)` "
       "@1:1-1:10"},
      {"struct S(i32, i32);", "()",
       "wrong tuple length: expected 2, found 0. Consider adding 2 more types: `(_, _)` @1:1-1:3"},
      {"struct S(i32, i32);", "i32", "expected tuple: `(i32, _)` @1:1-1:4"},
      {"struct S(i32, i32, i32);", "Vec<i32>", "expected tuple: `(Vec<i32>, _, _)` @1:1-1:9"},
      {"struct S(i32, i32);", "(i32)", "expected tuple: `((i32), _)` @1:1-1:6"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.item, c.ty), c.expected) << c.item << " " << c.ty;
}

}  // namespace
}  // namespace tv::utils
