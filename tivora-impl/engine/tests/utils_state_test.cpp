/*
 * Drives the state that derive expansion works from, by parsing small Rust items and checking what
 * the attributes on them resolve to. Tests go through one helper that picks the attribute word and
 * accepted arguments for a trait, then compare the state's enabled members, shape, variants and
 * field data with short expected strings. Bad attributes come back as an error result with a span,
 * while unsupported uses throw an abandon, so the two are tested separately. States hold pointers
 * into the parsed item, so the parse result has to live as long as the state made from it.
 */
#include "utils/state.h"

#include <gtest/gtest.h>

#include <functional>

#include "support.h"
#include "syntax/printer.h"

namespace tv::utils {
namespace {

using test::parse_item;
using test::same_code;
using test::where;

constexpr std::string_view kIgnore[] = {"ignore"};
constexpr std::string_view kErrorFieldWords[] = {"ignore", "source", "backtrace"};
// Only the fourth list accepts `source` and `backtrace`; the other three take `ignore` alone. The
// cases below use `source` on struct fields.
const AttrParams kErrorParams = {kIgnore, kIgnore, kIgnore, kErrorFieldWords};

// `Error` goes through its own word lists, while the other traits accept ignore and forward. Any
// trait other than `Error` and `Deref` is read with the `deref_mut` attribute, so a new trait in a
// test table needs its own branch here.
Result<State> build(const ast::DeriveInput& item, std::string_view trait) {
  if (trait == "Error") return State::with_attr_params(item, trait, "error", kErrorParams);
  return State::with_field_ignore_and_forward(item, trait,
                                              trait == "Deref" ? "deref" : "deref_mut");
}

// The message `f` abandons with, or "" when it returns.
std::string abandon_message(const std::function<void()>& f) {
  // Only `Abandon` is caught; another exception type would leave this helper and fail the calling
  // test. An abandon with an empty message could not be told from a normal return.
  try {
    f();
  } catch (const Abandon& a) {
    return a.message;
  }
  return "";
}

// "0+ 2-": the enabled members by position, each with its forward flag.
std::string enabled(const State& state) {
  std::string out;
  for (size_t i = 0; i < state.member_infos.size(); ++i) {
    // Disabled members are skipped but still counted, so the printed number is the index in
    // `member_infos`. With the second of three members disabled, the string has 0 and 2, not 0 and
    // 1.
    if (!state.member_infos[i].enabled) continue;
    if (!out.empty()) out += ' ';
    out += std::to_string(i) + (state.member_infos[i].forward ? '+' : '-');
  }
  return out;
}

// Each row gives a trait, an item and the string `enabled` should produce. The last row is a unit
// struct, which has no members and so gives an empty string.
TEST(State, ChoosesEnabledMembers) {
  struct Case {
    std::string_view trait;
    std::string_view source;
    std::string_view enabled;
  } cases[] = {
      {"Deref", "struct S(u8);", "0-"},
      {"Deref", "struct S(u8, u16);", "0- 1-"},
      // Opting one field in leaves the unmarked ones out; opting one out keeps them.
      {"Deref", "struct S(u8, #[deref] u16, u32);", "1-"},
      {"Deref", "struct S(#[deref(ignore)] u8, u16, u32);", "1- 2-"},
      {"Deref", "struct S { #[deref(not(forward))] a: u8, b: u8 }", "0-"},
      {"Deref", "struct S { a: u8, #[deref(ignore)] b: u8, #[deref] c: u8 }", "0- 2-"},
      // A container attribute replaces the default for every member.
      {"Deref", "#[deref(ignore)] struct S(u8, #[deref] u16, u32);", "1-"},
      {"Deref", "#[deref(forward)] struct S(u8, #[deref] u16, #[deref(ignore)] u32);", "0+ 1+"},
      {"Deref", "#[deref] struct S(u8, #[deref(not(forward))] u16);", "0- 1-"},
      {"Deref", "#[deref(forward)] struct S(#[deref(not(forward))] u8, u16);", "0- 1+"},
      {"DerefMut", "struct S(u8, #[deref_mut(forward)] u16);", "1+"},
      {"DerefMut", "struct S(u8, #[deref] u16);", "0- 1-"},
      // `Error` takes every member unless it or the container says `ignore`.
      {"Error", "struct S(#[error(source)] u8, u16);", "0- 1-"},
      {"Error", "struct S { #[error(ignore)] a: u8, b: u16 }", "1-"},
      {"Error", "#[error(ignore)] struct S(#[error(source)] u8, u16);", "0-"},
      {"Error", "#[error] struct S(u8, u16);", "0- 1-"},
      // Enums: the members are the variants.
      {"Deref", "enum E { #[deref] A(u8), B }", "0-"},
      {"Deref", "enum E { A(u8), B }", "0- 1-"},
      {"Error", "#[error(ignore)] enum E { A, #[error] B, C }", "1-"},
      {"Error", "enum E { A, #[error(ignore)] B }", "0-"},
      {"Deref", "struct S;", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_item(c.source);
    // The assertions stop the whole test, because the lines after them dereference the item and
    // the state. The final comparison is an expectation, so one wrong row does not hide the
    // others.
    ASSERT_TRUE(parsed.item) << c.source;
    auto state = build(*parsed.item, c.trait);
    ASSERT_TRUE(state) << c.source << ": " << state.error().message;
    EXPECT_EQ(enabled(*state), c.enabled) << c.source;
  }
}

// Checks the shape chosen for an item and how many members it has. A unit struct and an empty
// braced one both count as `Named` with zero members; an enum counts its variants, not their
// fields.
TEST(State, ClassifiesItems) {
  struct Case {
    std::string_view source;
    DeriveType type;
    size_t members;
  } cases[] = {
      {"struct S { a: u8, b: u8 }", DeriveType::Named, 2},
      {"struct S(u8);", DeriveType::Unnamed, 1},
      {"struct S;", DeriveType::Named, 0},
      {"struct S {}", DeriveType::Named, 0},
      {"enum E { A(u8), B { x: u8 }, C }", DeriveType::Enum, 3},
  };
  for (const auto& c : cases) {
    auto parsed = parse_item(c.source);
    ASSERT_TRUE(parsed.item);
    auto state = build(*parsed.item, "Deref");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->derive_type, c.type) << c.source;
    EXPECT_EQ(state->member_infos.size(), c.members) << c.source;
  }

  // Each variant gets a state of its own shape.
  auto parsed = parse_item("enum E { A(u8), B { x: u8 }, C }");
  auto state = build(*parsed.item, "Deref");
  ASSERT_TRUE(state);
  ASSERT_EQ(state->variant_states.size(), 3u);
  EXPECT_EQ(state->variant_states[0].derive_type, DeriveType::Unnamed);
  EXPECT_EQ(state->variant_states[1].derive_type, DeriveType::Named);
  EXPECT_EQ(state->variant_states[2].derive_type, DeriveType::Named);
  // Compares addresses: the variant state refers to the variant inside the parsed item rather than
  // to a copy.
  EXPECT_EQ(state->variant_states[1].variant, &parsed.item->variants[1]);
}

TEST(State, VariantFieldsResolveAgainstTheVariant) {
  auto parsed = parse_item(
      "#[deref(forward)] enum E { #[deref(ignore)] A(u8, #[deref] u16), B(#[deref(not(forward))] "
      "u8, u8) }");
  // The enum's `forward` is the starting point for both variants. `A` is ignored, which turns its
  // fields off by default, but its second field opts back in and still inherits forwarding, giving
  // "1+". `B` has no attribute, so both fields stay enabled and only the first drops forwarding,
  // giving "0- 1+".
  auto state = build(*parsed.item, "Deref");
  ASSERT_TRUE(state);
  EXPECT_EQ(enabled(*state), "1+");
  EXPECT_EQ(enabled(state->variant_states[0]), "1+");
  EXPECT_EQ(enabled(state->variant_states[1]), "0- 1+");

  // The result's lists run in parallel and hold enabled variants only, so index 0 is `B` in each
  // of them although `B` is variant 1 of the enum. The state pointers lead into `state`, which
  // must outlive them.
  auto variants = state->enabled_variant_data();
  ASSERT_EQ(variants.variants.size(), 1u);
  EXPECT_EQ(variants.variants[0], &parsed.item->variants[1]);
  EXPECT_EQ(variants.variant_states[0], &state->variant_states[1]);
  EXPECT_TRUE(variants.infos[0].forward);

  // A variant state built directly takes the defaults it is given.
  FullMetaInfo defaults;
  defaults.enabled = true;
  // The `deref` attributes on `A` don't count here because the attribute word is `error`. Both
  // fields therefore take the defaults, enabled and not forwarding.
  auto direct = State::from_variant(*parsed.item, "Error", "error", kErrorParams,
                                    parsed.item->variants[0], defaults);
  ASSERT_TRUE(direct);
  EXPECT_EQ(enabled(*direct), "0- 1-");
}

// Guards which error wins when an item has several. In the fourth row the bad field argument at
// column 20 comes first in the text, yet the variant's argument at column 37 is reported, since
// variants are read before any variant's fields.
TEST(State, FirstAttributeErrorInReadingOrder) {
  // The item, then its fields or variants, then the variants' fields.
  struct Case {
    std::string_view source;
    std::string_view at;
  } cases[] = {
      {"#[deref(x)] struct S(#[deref(y)] u8);", "1:9-1:10"},
      {"struct S(#[deref(y)] u8, #[deref(z)] u8);", "1:18-1:19"},
      {"enum E { #[deref(v)] A(#[deref(f)] u8) }", "1:18-1:19"},
      {"enum E { A(#[deref(f)] u8), #[deref(v)] B }", "1:37-1:38"},
      {"enum E { A(#[deref(f)] u8), B(#[deref(g)] u8) }", "1:20-1:21"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_item(c.source);
    ASSERT_TRUE(parsed.item);
    auto state = build(*parsed.item, "Deref");
    ASSERT_FALSE(state) << c.source;
    // The span must cover just the offending word; the end column is exclusive, so a one-letter
    // word at column 9 reads "1:9-1:10".
    EXPECT_EQ(where(parsed.lexed->map, state.error().span), c.at) << c.source;
  }
}

TEST(State, Abandons) {
  auto un = parse_item("union U { a: u8 }");
  // A union is refused while the state is being built, by a throw rather than an error result. An
  // enum builds normally and is refused only when its fields are asked for.
  EXPECT_EQ(abandon_message([&] { (void)build(*un.item, "Error"); }),
            "cannot derive(Error) for union");

  auto en = parse_item("enum E { A(u8) }");
  auto en_state = build(*en.item, "DerefMut");
  ASSERT_TRUE(en_state);
  EXPECT_EQ(abandon_message([&] { en_state->enabled_fields_data(); }),
            "cannot derive(DerefMut) for enum");
  const std::string one_field =
      "derive(DerefMut) only works when forwarding to a single field. Try putting #[deref_mut] or "
      "#[deref_mut(ignore)] on the fields in the struct";
  // An enum gets the single-field message even though it has exactly one enabled member, its
  // variant.
  EXPECT_EQ(abandon_message([&] { en_state->assert_single_enabled_field(); }), one_field);

  // Two enabled fields, no fields at all, and one field that is ignored: each count other than one
  // gives the same message.
  for (std::string_view source :
       {"struct S(u8, u8);", "struct S;", "struct S(#[deref_mut(ignore)] u8);"}) {
    auto st = parse_item(source);
    auto state = build(*st.item, "DerefMut");
    ASSERT_TRUE(state);
    EXPECT_EQ(abandon_message([&] { state->assert_single_enabled_field(); }), one_field) << source;
    EXPECT_EQ(abandon_message([&] { state->enabled_variant_data(); }),
              "can only derive(DerefMut) for enum");
  }
}

TEST(State, FieldData) {
  auto parsed = parse_item(
      "struct S<'a, T: Clone, const N: usize> where T: Default { a: &'a T, #[deref(ignore)] b: u8, "
      "c: [u8; N] }");
  auto state = build(*parsed.item, "Deref");
  ASSERT_TRUE(state);
  EXPECT_TRUE(same_code(state->trait_path, "tivora::with_trait::Deref"));
  EXPECT_EQ(state->method_name.text, "deref");

  auto data = state->enabled_fields_data();
  EXPECT_TRUE(same_code(data.variant_path, "S"));
  EXPECT_EQ(data.variant_name, nullptr);
  ASSERT_EQ(data.fields.size(), 2u);
  // Positions count all fields, while the other lists are indexed by enabled field. With `b`
  // ignored, index 1 of the accessors and members is `c`, whose position is 2.
  EXPECT_EQ(std::vector<size_t>(data.field_positions.begin(), data.field_positions.end()),
            (std::vector<size_t>{0, 2}));
  EXPECT_EQ(data.field_accessors[1].text, "c");
  // The accessor keeps the span of the field's own name, so errors about generated code can point
  // at the field.
  EXPECT_EQ(data.field_accessors[1].span, parsed.item->fields.fields[2].ident->span);
  EXPECT_TRUE(same_code(data.members[1], "self.c"));
  // A `<` before an interpolated piece stands alone.
  auto single_item = parse_item("struct S<'a, T> { a: &'a T, #[deref(ignore)] b: u8 }");
  auto single_state = build(*single_item.item, "Deref");
  ASSERT_TRUE(single_state);
  // The space after `<` in the expected text matters: the lexer marks the `<` of `<&` as joint
  // with the `&`, and a space prevents that.
  EXPECT_TRUE(same_code(single_state->assert_single_enabled_field().qualified_trait,
                        "< &'a T as tivora::with_trait::Deref>"));

  // Unnamed fields are reached by their position among all fields.
  auto tuple = parse_item("enum E { V(#[error(ignore)] u8, u16) }");
  auto tuple_state = build(*tuple.item, "Error");
  ASSERT_TRUE(tuple_state);
  auto vdata = tuple_state->variant_states[0].enabled_fields_data();
  EXPECT_TRUE(same_code(vdata.variant_path, "E::V"));
  EXPECT_EQ(vdata.variant_name, tuple.item->variants[0].ident);
  ASSERT_EQ(vdata.members.size(), 1u);
  EXPECT_TRUE(same_code(vdata.members[0], "self.1"));
  // A tuple field has no name to take a span from, so its accessor uses the call site.
  EXPECT_TRUE(vdata.field_accessors[0].span.is_call_site());
}

// Binding k goes to the field at `positions[k]`, and fields without a binding become `_`. For
// positions {2, 0} with bindings x and y, `c` gets x, `a` gets y and `b` gets `_`.
TEST(State, Matcher) {
  struct Case {
    std::string_view source;
    std::vector<size_t> positions;
    std::string_view expected;
  } cases[] = {
      {"struct S { a: u8, b: u8, c: u8 }", {2, 0}, "S { a: y, b: _, c: x }"},
      {"struct S(u8, u8);", {1}, "S(_, x)"},
      {"struct S(u8, u8);", {1, 1}, "S(_, x)"},  // the first binding of a position wins
      {"struct S(u8, u8);", {}, "S(_, _)"},
      {"struct S;", {}, "S {}"},
      {"enum E { V(u8, u8), W { r#type: u8 } }", {0}, "E::V(x, _) | E::W { r#type: x }"},
      {"enum E { U }", {}, "E::U {}"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_item(c.source);
    ASSERT_TRUE(parsed.item);
    auto state = build(*parsed.item, "Error");
    ASSERT_TRUE(state);
    std::vector<TokenStream> bindings;
    for (std::string_view name : {"x", "y"}) {
      TokenStream b;
      b.ident(name);
      bindings.push_back(std::move(b));
    }
    // Keeps one binding per position; the table may list at most two positions, as only x and y
    // are made.
    bindings.resize(c.positions.size());
    TokenStream patterns;
    std::vector<const State*> containers;
    if (state->derive_type == DeriveType::Enum) {
      for (const auto& v : state->variant_states) containers.push_back(&v);
    } else {
      containers.push_back(&*state);
    }
    // An enum has no matcher of its own, so each variant is matched with the same positions and
    // bindings and the patterns are joined with `|`. Every alternative then binds the same names.
    for (const State* s : containers) {
      if (!patterns.empty()) patterns.punct('|');
      patterns.append(s->enabled_fields_data().matcher(c.positions, bindings));
    }
    EXPECT_TRUE(same_code(patterns, c.expected)) << c.source;
  }
}

// Field data does not borrow from its state: it stays whole when the state moves
// or ends (address sanitizer builds catch a dangling read here).
TEST(State, FieldDataOutlivesItsState) {
  auto parsed = parse_item("struct S { a: u8, b: u8 }");
  ASSERT_TRUE(parsed.item);
  MultiFieldData data;
  {
    auto state = build(*parsed.item, "Error");
    ASSERT_TRUE(state);
    // Moving the state out means that both the result and the moved state are gone at the closing
    // brace, before `data` is used. The parsed item is declared outside the block and stays alive.
    State moved = state.take();
    data = moved.enabled_fields_data();
  }
  TokenStream x;
  x.ident("x");
  const size_t positions[] = {1};
  EXPECT_TRUE(same_code(data.matcher(positions, {&x, 1}), "S { a: _, b: x }"));
}

}  // namespace
}  // namespace tv::utils
