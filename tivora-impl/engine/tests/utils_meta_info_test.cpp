/*
 * Checks how `get_meta_info` turns the attributes on a field into optional flags, how it rejects
 * malformed or disallowed ones, and how `into_full` then fills unset flags from defaults. `read`
 * places the attributes in a one-field struct and returns flags or an error as one string; `at`
 * computes the matching error position. The two share one layout, so the struct text in `read` and
 * the column offset in `at` must change together.
 */
#include "utils/meta_info.h"

#include <gtest/gtest.h>

#include "support.h"

namespace tv::utils {
namespace {

using test::parse_item;
using test::where;

// The order of the words matters, since the error messages list them in it: `kRoles` reads
// "source, backtrace". The tables hold references to these vectors, so they have to be named
// objects that outlive the rows.
const std::vector<std::string_view> kDeref = {"ignore", "forward"};
const std::vector<std::string_view> kErrorField = {"ignore", "source", "backtrace"};
const std::vector<std::string_view> kErrorItem = {"ignore"};
const std::vector<std::string_view> kNone = {};
const std::vector<std::string_view> kRoles = {"source", "backtrace"};

// Unset is tested first because an empty optional must not be dereferenced; it also has to stay
// distinct from false.
char flag(std::optional<bool> f) {
  return !f ? '.' : *f ? '+' : '-';
}

// The flags enabled, forward, source, backtrace as '+' (true), '-' (false) or
// '.' (unset), or the error with where it points, for the attributes `attrs`
// placed on the one field of a struct.
std::string read(std::string_view attrs, Words allowed, std::string_view name = "deref") {
  std::string source = "struct S { " + std::string(attrs) + " x: u8 }";
  auto parsed = parse_item(source);
  if (!parsed.item) return "unparsed";
  auto info = get_meta_info(name, parsed.item->fields.fields[0].attrs, allowed);
  if (!info) return info.error().message + " @" + where(parsed.lexed->map, info.error().span);
  // The braces build a string from four characters, so their order is the order of the expected
  // flags: `#[error(not(source, backtrace), source)]` sets both to false, then `source` to true,
  // and gives "+.+-".
  return {flag(info->enabled), flag(info->forward), flag(info->source), flag(info->backtrace)};
}

// Where the `nth` occurrence of `snippet` stands inside the struct that `read`
// builds around `attrs`.
std::string at(std::string_view attrs, std::string_view snippet, int nth = 1) {
  // The snippet must occur at least `nth` times. Each further search starts one past the last hit:
  // in `#[deref(ref)]` the first `ref` is the one inside `deref` at offset 4, so the parameter at
  // offset 8 needs `nth` 2.
  size_t pos = attrs.find(snippet);
  for (int i = 1; i < nth; ++i) pos = attrs.find(snippet, pos + 1);
  // The prefix has 11 characters and columns start at 1, hence 12. In `#[deref] #[deref]` the
  // second attribute has offset 9 and length 8, which gives 1:21-1:29 with an exclusive end.
  const uint32_t col = static_cast<uint32_t>(pos + 12);  // after "struct S { "
  return "1:" + std::to_string(col) + "-1:" + std::to_string(col + snippet.size());
}

// An attribute that is present sets `enabled`, and `ignore` turns it off without stopping the
// other items: `ignore, forward` gives "-+..". The items apply from left to right, and `not(...)`
// clears the flags it names but leaves `enabled` alone.
TEST(GetMetaInfo, ReadsFlags) {
  struct Case {
    std::string_view attrs;
    const std::vector<std::string_view>& allowed;
    std::string_view flags;  // enabled, forward, source, backtrace
  } cases[] = {
      {"", kDeref, "...."},
      {"#[deref]", kDeref, "+..."},
      // An empty list needs no `ignore` among the allowed words.
      {"#[deref()]", kErrorField, "+..."},
      {"#[deref(ignore)]", kDeref, "-..."},
      {"#[deref(ignore, forward)]", kDeref, "-+.."},
      {"#[deref(forward,)]", kDeref, "++.."},
      // Later items override earlier ones.
      {"#[deref(forward, not(forward))]", kDeref, "+-.."},
      {"#[deref(not(forward), forward)]", kDeref, "++.."},
      {"#[deref(not(forward, forward))]", kDeref, "+-.."},
      {"#[deref(not())]", kDeref, "+..."},
      {"#[error(not(source), not(backtrace))]", kErrorField, "+.--"},
      {"#[error(backtrace, source)]", kErrorField, "+.++"},
      {"#[error(not(source, backtrace), source)]", kErrorField, "+.+-"},
      // Attributes of other names are not read; a longer path starting with the
      // name is.
      {"#[derefx(forward)] #[other(deref)] #[doc = \"x\"]", kDeref, "...."},
      {"#[deref::extra]", kDeref, "+..."},
      {"#[deref::extra(forward)]", kDeref, "++.."},
  };
  for (const auto& c : cases) {
    // A row with `#[derefx` is read under the name "deref", which makes its attributes foreign
    // ones, as the row intends.
    std::string_view name = c.attrs.starts_with("#[error") ? "error" : "deref";
    EXPECT_EQ(read(c.attrs, c.allowed, name), c.flags) << c.attrs;
  }
}

// Syntax comes before meaning: `#[deref(owned, a b)]` fails at `b` although `owned`, further left,
// is unsupported. The span narrows with the cause, from the whole attribute where it is
// disallowed, repeated or empty, down to the offending item inside a list.
TEST(GetMetaInfo, RejectsWithMessageAtSpan) {
  // Has to match the words of `kDeref` and their order.
  const std::string deref_words = "ignore, forward";
  struct Case {
    std::string_view attrs;
    const std::vector<std::string_view>& allowed;
    std::string message;
    std::string_view snippet;  // what the error underlines
    // Needed where the snippet also occurs earlier in the attributes; otherwise the first
    // occurrence is the one meant.
    int nth = 1;
  } cases[] = {
      {"#[deref(forward)]", kNone, "Attribute is not allowed here", "#[deref(forward)]"},
      {"#[deref] #[deref]", kDeref, "Only a single attribute is allowed", "#[deref]", 2},
      {"#[deref] #[deref::x(forward)]", kDeref, "Only a single attribute is allowed",
       "#[deref::x(forward)]"},
      {"#[deref]", kRoles,
       "Empty attribute is not allowed, add one of the following parameters: source, backtrace",
       "#[deref]"},
      {"#[deref = \"x\"]", kDeref, "Attribute doesn't support name-value format here",
       "deref = \"x\""},
      // The list is read as meta items before anything is checked.
      {"#[deref(a = 1)]", kDeref, "expected `,`", "="},
      {"#[deref(owned, a b)]", kDeref, "expected `,`", "b"},
      {"#[deref(not(a b))]", kDeref, "expected `,`", "b"},
      {"#[deref(owned)]", kDeref,
       "Attribute parameter not supported. Supported attribute parameters are: " + deref_words,
       "owned"},
      {"#[deref(ref)]", kDeref,
       "Attribute parameter not supported. Supported attribute parameters are: " + deref_words,
       "ref", 2},
      {"#[deref(not)]", kDeref,
       "Attribute parameter not supported. Supported attribute parameters are: " + deref_words,
       "not"},
      {"#[deref(::forward)]", kDeref,
       "Attribute parameter not supported. Supported attribute parameters are: " + deref_words,
       "::forward"},
      {"#[deref(forward, source)]", kDeref,
       "Attribute parameter not supported. Supported attribute parameters are: " + deref_words,
       "source"},
      {"#[deref(not(owned))]", kDeref,
       "Attribute parameter not supported. Supported attribute parameters are: " + deref_words,
       "owned"},
      {"#[error(source)]", kErrorItem,
       "Attribute parameter not supported. Supported attribute parameters are: ignore", "source"},
      {"#[deref(types(i32))]", kDeref,
       "Attribute nested parameter not supported. Supported attribute parameters are: " +
           deref_words,
       "types(i32)"},
      {"#[deref(forward(x))]", kDeref, "Attribute doesn't support nested parameter `forward` here",
       "forward(x)"},
      {"#[deref(not(forward(x)))]", kDeref,
       "Attribute doesn't support nested parameter `forward` here", "forward(x)"},
      {"#[error(not(not(source)))]", kErrorField,
       "Attribute doesn't support multiple multiple or nested `not` parameters", "not(source)"},
      {"#[error(not(ignore))]", kErrorField, "Attribute doesn't support parameter `ignore` here",
       "ignore"},
      {"#[error(not(source, ignore))]", kErrorField,
       "Attribute doesn't support parameter `ignore` here", "ignore"},
      // The first failing item wins.
      {"#[deref(owned, forward(x))]", kDeref,
       "Attribute parameter not supported. Supported attribute parameters are: " + deref_words,
       "owned"},
  };
  for (const auto& c : cases) {
    std::string_view name = c.attrs.starts_with("#[error") ? "error" : "deref";
    EXPECT_EQ(read(c.attrs, c.allowed, name), c.message + " @" + at(c.attrs, c.snippet, c.nth))
        << c.attrs;
  }
}

// A flag that was set wins over the default, even when it is false, so a fallback on any false
// value would break this. The original `MetaInfo` is kept in `info`, where `source` and
// `backtrace` can still be read as set or unset.
TEST(MetaInfo, IntoFullFallsBackToDefaults) {
  FullMetaInfo defaults;
  defaults.enabled = true;
  defaults.forward = true;

  MetaInfo unset;
  EXPECT_EQ(unset.into_full(defaults), (FullMetaInfo{unset, true, true}));

  MetaInfo own;
  own.enabled = false;
  own.source = true;
  FullMetaInfo full = own.into_full(defaults);
  EXPECT_EQ(full.info, own);
  EXPECT_FALSE(full.enabled);
  EXPECT_TRUE(full.forward);

  own.forward = false;
  EXPECT_FALSE(own.into_full(defaults).forward);
}

}  // namespace
}  // namespace tv::utils
