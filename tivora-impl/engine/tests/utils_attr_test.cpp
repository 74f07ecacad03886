/*
 * Checks how attributes such as `#[from(...)]` are read into values, merged when repeated and
 * reported when wrong. The `read` helper parses a small struct, reads its attributes under one
 * name and turns the outcome, with its place in the source, into one line of text; the `show`
 * overloads supply the value's part of it. Tables and single checks compare that line with an
 * expected string. Other tests call the lower pieces directly: the arguments of a hand-built
 * attribute, the conversions between item and field values, and the choice between two readings.
 */
#include "utils/attr.h"

#include <string>
#include <vector>

#include "support.h"
#include "syntax/printer.h"

namespace tv::attr {
namespace {

using test::parse_item;
using test::where;

// Comes before the other overloads because they call it. An empty list gives `types()`, which
// keeps `#[from()]` apart from a bare `#[from]`, shown as `empty`.
std::string show(const Types& t) {
  std::string out = "types(";
  for (size_t i = 0; i < t.types.size(); ++i) {
    if (i > 0) out += ", ";
    out += pretty(t.types[i]->tokens);
  }
  return out + ")";
}

std::string show(const Conversion& c) {
  return c.is_forward() ? "forward" : show(*c.types());
}

// Type lists come last because `types()` is dereferenced without a check, so each other kind has
// to be ruled out first.
std::string show(const FieldConversion& c) {
  if (c.is_empty()) return "empty";
  // The value remembers its spelling, so `#[from(ignore)]` shows as `skip(ignore)`.
  if (auto* s = c.skip()) return "skip(" + std::string(s->name()) + ")";
  if (c.is_forward()) return "forward";
  return show(*c.types());
}

// Lets `read` compile for kinds without an overload of their own, here Empty, Forward and Skip. On
// an equal match a plain function wins over a template, so the three overloads above still serve
// their own types.
template <class K>
std::string show(const K&) {
  return "value";
}

// Reads the attributes of `item` (a struct's source) as the helper `name` of kind
// K: "none", "VALUE @ L:C-L:C", or "MESSAGE @ L:C-L:C" for an error.
template <class K>
std::string read(std::string_view item, std::string_view name, const Parser& parser = Parser{}) {
  // Stays alive to the end of the function, since the map that turns spans into lines and columns
  // is reached through it.
  auto parsed = parse_item(item);
  if (!parsed.item) return "<no item>";
  auto r = parse_attrs_with<K>(parsed.item->attrs, name, parser);
  // The outcome has two layers, opened in this order: the Result separates an error from success,
  // and the value inside it may still be empty when no attribute has the name.
  if (!r) return r.error().message + " @ " + where(parsed.lexed->map, r.error().span);
  if (!*r) return "none";
  return show((*r)->item) + " @ " + where(parsed.lexed->map, (*r)->span);
}

struct Case {
  const char* item;
  // Lines and columns count from 1 and the end is exclusive. `#[from]` has 7 characters, so it
  // spans 1:1-1:8, and a second one after a space spans 1:9-1:16.
  const char* expected;
};

// Only type lists merge. A second attribute of any other kind, or of a different kind, is an error
// placed on that second attribute. A merged span runs from the first attribute to the end of the
// last and takes in what lies between: with the `#[doc = "x"]` row that is 11 + 1 + 12 + 1 + 17 =
// 42 characters, so it ends at column 43.
TEST(FieldConversion, ReadsAndMerges) {
  const Case cases[] = {
      // Only attributes whose path is exactly the name are read; others are not checked.
      {"#[display(=)] #[a::from(1)] #[from::a] struct S;", "none"},
      {"#[from] struct S;", "empty @ 1:1-1:8"},
      {"#[from()] struct S;", "types() @ 1:1-1:10"},
      {"#[from(skip)] struct S;", "skip(skip) @ 1:1-1:14"},
      {"#[from(ignore)] struct S;", "skip(ignore) @ 1:1-1:16"},
      {"#[from(forward)] struct S;", "forward @ 1:1-1:17"},
      {"#[from(i32, Vec<u8>,)] struct S;", "types(i32, Vec<u8>) @ 1:1-1:23"},
      // A keyword with more arguments is read as a type list.
      {"#[from(skip, i32)] struct S;", "types(skip, i32) @ 1:1-1:19"},
      {"#[from(forward, i32)] struct S;", "types(forward, i32) @ 1:1-1:22"},
      {"#[from(skp)] struct S;", "types(skp) @ 1:1-1:13"},
      // The delimiter of the arguments is not checked.
      {"#[from[forward]] struct S;", "forward @ 1:1-1:17"},
      {"#[from{ignore}] struct S;", "skip(ignore) @ 1:1-1:16"},
      // Type lists append, and the value spans both attributes.
      {"#[from(i8)] #[doc = \"x\"] #[from(i16, i32)] struct S;", "types(i8, i16, i32) @ 1:1-1:43"},
      {"#[from] #[from] struct S;", "only single `#[from]` attribute is allowed here @ 1:9-1:16"},
      {"#[from(skip)]\n#[from(ignore)] struct S;",
       "only single `#[from(skip)]`/`#[from(ignore)]` attribute is allowed here @ 2:1-2:16"},
      {"#[from(forward)] #[from(forward)] struct S;",
       "only single `#[from(...)]` attribute is allowed here @ 1:18-1:34"},
      {"#[from] #[from(i32)] struct S;",
       "only single kind of `#[from(...)]` attribute is allowed here @ 1:9-1:21"},
      {"#[from(skip)] #[from(forward)] struct S;",
       "only single kind of `#[from(...)]` attribute is allowed here @ 1:15-1:31"},
      {"#[from(i32)] #[from] struct S;",
       "only single kind of `#[from(...)]` attribute is allowed here @ 1:14-1:21"},
      // What fits nothing reports the type-list reading's error.
      {"#[from = \"x\"] struct S;", "expected parentheses: #[from(...)] @ 1:8-1:9"},
      {"#[from(i32 u8)] struct S;", "expected `,` @ 1:12-1:14"},
      // The first error in source order wins.
      {"#[from(forward)] #[from(skip)] #[from(i32 u8)] struct S;",
       "only single kind of `#[from(...)]` attribute is allowed here @ 1:18-1:31"},
      {"#[from(i32 u8)] #[from] struct S;", "expected `,` @ 1:12-1:14"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read<FieldConversion>(c.item, "from"), c.expected) << c.item;
  }
}

// Here a value is either forward or a type list. So `skip` is read as a type of that name, and a
// bare `#[as_ref]` is an error, though FieldConversion accepts both forms as kinds of their own.
TEST(Conversion, ReadsAndMerges) {
  const Case cases[] = {
      {"#[as_ref(forward)] struct S;", "forward @ 1:1-1:19"},
      {"#[as_ref(str, [u8])] struct S;", "types(str, [u8]) @ 1:1-1:21"},
      {"#[as_ref(str)] #[as_ref(String)] struct S;", "types(str, String) @ 1:1-1:33"},
      {"#[as_ref(skip)] struct S;", "types(skip) @ 1:1-1:16"},
      {"#[as_ref] struct S;",
       "expected attribute arguments in parentheses: #[as_ref(...)] @ 1:3-1:9"},
      {"#[as_ref = 1] struct S;", "expected parentheses: #[as_ref(...)] @ 1:10-1:11"},
      {"#[as_ref(forward)] #[as_ref(forward)] struct S;",
       "only single `#[as_ref(...)]` attribute is allowed here @ 1:20-1:38"},
      {"#[as_ref(forward)] #[as_ref(i32)] struct S;",
       "only single kind of `#[as_ref(...)]` attribute is allowed here @ 1:20-1:34"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read<Conversion>(c.item, "as_ref"), c.expected) << c.item;
  }
}

// The place of an error depends on its cause: forbidden arguments and duplicates mark the whole
// attribute, a wrong word marks just that word or path, and missing arguments mark the attribute's
// name.
TEST(SingleKinds, ErrorsAndSpans) {
  EXPECT_EQ(read<Empty>("#[x(a)] struct S;", "x"), "no attribute arguments allowed here @ 1:1-1:8");
  EXPECT_EQ(read<Empty>("#[x = 1] struct S;", "x"),
            "no attribute arguments allowed here @ 1:1-1:9");
  EXPECT_EQ(read<Forward>("#[x(forwards)] struct S;", "x"),
            "only `forward` allowed here @ 1:5-1:13");
  EXPECT_EQ(read<Forward>("#[x(a::forward)] struct S;", "x"),
            "only `forward` allowed here @ 1:5-1:15");
  // Leftovers are reported at their first token: `#[x(forward ` takes 12 characters, so `extra`
  // starts at column 13.
  EXPECT_EQ(read<Forward>("#[x(forward extra)] struct S;", "x"), "unexpected token @ 1:13-1:18");
  EXPECT_EQ(read<Forward>("#[x(forward)] #[x(forward)] struct S;", "x"),
            "only single `#[x(...)]` attribute is allowed here @ 1:15-1:28");
  EXPECT_EQ(read<Skip>("#[x(skipped)] struct S;", "x"),
            "only `skip`/`ignore` allowed here @ 1:5-1:12");
  EXPECT_EQ(read<Skip>("#[x(ignore, skip)] struct S;", "x"), "unexpected token @ 1:11-1:12");
  EXPECT_EQ(read<Types>("#[x] struct S;", "x"),
            "expected attribute arguments in parentheses: #[x(...)] @ 1:3-1:4");
}

TEST(ListArgs, InnerAttributeIsShownWithBang) {
  auto lexed = test::lex_source("#![as_ref]");
  // The tokens are `#`, `!` and then the bracket group, hence index 2. This pointer and the view
  // stored in `attr` refer to `lexed`, which therefore has to outlive both.
  const Token* bracket = &lexed.tokens[2];
  ParseStream s(group_inner(bracket), bracket->span);
  auto path = ast::parse_path(s);
  ASSERT_TRUE(path);
  ast::Attribute attr;
  attr.tokens = lexed.tokens.view();
  attr.inner = true;
  attr.bracket = bracket;
  attr.path = path.take();
  auto r = list_args(attr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "expected attribute arguments in parentheses: #![as_ref(...)]");
  EXPECT_EQ(where(lexed.map, r.error().span), "1:4-1:10");
}

// A parser that takes over type lists, as the `From` derive does for its older syntax.
struct Intercepting : Parser {
  // Fails before consuming a token, so the error lands on the first argument: `i32` in
  // `#[from(i32)]`, at 1:8-1:11.
  Result<Types> parse_types(ParseStream& s) const override { return s.error("intercepted"); }
};

// The keywords have to be recognised without `parse_types`, or `forward` and `skip` would fail
// here as well. The last check fails earlier still, on the missing parentheses, so the override is
// not reached.
TEST(Parser, InterceptsOnlyTypeLists) {
  Intercepting p;
  EXPECT_EQ(read<FieldConversion>("#[from(i32)] struct S;", "from", p), "intercepted @ 1:8-1:11");
  EXPECT_EQ(read<FieldConversion>("#[from(forward)] struct S;", "from", p), "forward @ 1:1-1:17");
  EXPECT_EQ(read<FieldConversion>("#[from(skip)] struct S;", "from", p), "skip(skip) @ 1:1-1:14");
  EXPECT_EQ(read<Conversion>("#[from] struct S;", "from", p),
            "expected attribute arguments in parentheses: #[from(...)] @ 1:3-1:7");
}

TEST(Conversions, BetweenItemAndFieldKinds) {
  auto parsed = parse_item("#[as_ref(forward)] #[as_mut(i8, u8)] struct S;");
  ASSERT_TRUE(parsed.item);
  auto fwd = parse_attrs<Conversion>(parsed.item->attrs, "as_ref");
  auto types = parse_attrs<Conversion>(parsed.item->attrs, "as_mut");
  // Tests each Result and then the value inside it, since the lines below dereference both layers.
  ASSERT_TRUE(fwd && *fwd && types && *types);

  EXPECT_EQ(show(FieldConversion::from((*fwd)->item)), "forward");
  FieldConversion field_types = FieldConversion::from((*types)->item);
  EXPECT_EQ(show(field_types), "types(i8, u8)");
  auto back = field_types.to_conversion();
  ASSERT_TRUE(back);
  EXPECT_EQ(show(*back), "types(i8, u8)");
  EXPECT_EQ(show(*FieldConversion{Forward{}}.to_conversion()), "forward");
  // Empty and Skip have no counterpart in Conversion, so converting them yields nothing instead of
  // some default.
  EXPECT_FALSE(FieldConversion{Empty{}}.to_conversion());
  EXPECT_FALSE(FieldConversion{Skip{}}.to_conversion());
  EXPECT_TRUE(test::same_code((*types)->item.types()->to_tokens(), "i8, u8"));
}

TEST(ParseEither, TriesLeftOnAForkThenRight) {
  struct Run {
    const char* source;
    const char* expected;
  };
  const Run runs[] = {
      {"forward, x", "left, rest: , x"},
      {"i32, Vec<u8>", "right: types(i32, Vec<u8>), rest: "},
      // The left side's error is dropped; only the right one is reported.
      {"1", "error: 1:1-1:2"},
  };
  for (const auto& run : runs) {
    auto lexed = test::lex_source(run.source);
    ParseStream s(lexed.tokens.view());
    // The order of the two kinds matters. `forward` can also be read as a type name, so with Types
    // first the input `forward, x` would become a list of two types.
    auto r = parse_either<Forward, Types>(s);
    std::string got;
    if (!r) {
      got = "error: " + where(lexed.map, r.error().span);
    } else if (r->is_left) {
      // A left match is accepted without looking at what follows, so `, x` is still in the stream
      // for the caller. In the `i32` run the failed left attempt consumed nothing, as the list on
      // the right still begins with `i32`.
      got = "left, rest: " + pretty(s.rest());
    } else {
      got = "right: " + show(r->right) + ", rest: " + pretty(s.rest());
    }
    EXPECT_EQ(got, run.expected) << run.source;
  }
}

}  // namespace
}  // namespace tv::attr
