/*
 * Runs the `Error` derive on small Rust items and compares what comes out: the chosen source and
 * backtrace fields, the bounds, the generated impl, or the error with its place. One group of
 * tests stops at the model, calling `read` and then `check` and printing the roles as one line.
 * The others go through `error::expand` and compare tokens, messages and spans. Inputs and
 * expectations sit in tables, and shared string pieces build the expected code, so a change to the
 * generated text is usually made in one constant. Cases are independent, and each failure prints
 * the input that caused it.
 */
#include "error/expand.h"

#include <gtest/gtest.h>

#include "error/model.h"
#include "support.h"
#include "syntax/printer.h"

namespace tv::error {
namespace {

using test::expand;
using test::parse_item;
using test::same_code;
using test::where;

// "source=0 backtrace=trace bounds=T|Vec<T>" for the fields the model of a struct
// chooses (by accessor, "-" for none), or the error and where it is.
std::string roles(std::string_view source) {
  // `parsed` has to outlive everything below, because the item is built from it and the error path
  // still needs its source map to turn a span into line and column.
  auto parsed = parse_item(source);
  // Each early return yields text that no expected role line matches, so a case that fails to
  // parse or read shows up as a mismatch with its reason and not as a crash.
  if (!parsed.item) return "unparsed";
  utils::Item item = test::item_for(*parsed.item, "Error");
  auto model = read(item);
  if (!model) return "read error " + model.error().message;
  auto checked = check(*model);
  // The roles are read only once `check` has accepted the model. A conflict therefore appears as a
  // message and place, for example "... @1:26-1:38", where the table would otherwise hold a
  // choice.
  if (!checked)
    return checked.error().message + " @" + where(parsed.lexed->map, checked.error().span);
  // A struct has a single body, so index 0 holds its fields. The inputs given to this helper are
  // all structs; for an enum it would show the first variant at best.
  const Fields& fields = model->bodies[0];
  // `kNone` marks a role nobody holds and must be tested before it is used as an index. The
  // accessor is the field's name, or its position in a tuple struct, which is why `struct E(A,
  // Backtrace);` gives "source=0 backtrace=1".
  auto name = [&](size_t i) {
    return i != kNone ? std::string(fields.data.field_accessors[i].text) : std::string("-");
  };
  std::string out =
      "source=" + name(fields.source.field) + " backtrace=" + name(fields.backtrace.field);
  out += " bounds=";
  // Bounds are printed in the order the model stores them, so the expected strings fix that order
  // as well as the types. The separator goes before every entry but the first: none gives an empty
  // string, two give "T|Vec<T>".
  for (size_t i = 0; i < model->bounds.size(); ++i) {
    out += (i ? "|" : "") + pretty(model->bounds[i]->tokens);
  }
  return out;
}

// Among named fields the source is found by the name `source` alone, so `cause` is not picked. A
// backtrace is found by name or by type: `backtrace: u8` counts by its name and `trace:
// std::backtrace::Backtrace` by the last path segment. `Option<Backtrace>`, `&Backtrace` and
// `Backtrace<u8>` do not match by type. `not(backtrace)` takes a field out of the running, so the
// other `Backtrace` is chosen with no conflict.
TEST(ErrorRoles, ChoosesSourceAndBacktrace) {
  struct Case {
    // The tuple rules count ignored fields too: in `(#[error(ignore)] A, B)` B is not a lone
    // field, so there is no source. The neighbour rule holds for pairs only, which is why `(A, B,
    // Backtrace)` has a backtrace but no source. For bounds, an outer reference or `Option` is
    // stripped, so `Option<&'a T>` gives `T`, while `Option<Box<T>>` gives `Box<T>`. A generic
    // backtrace field adds no bound.
    std::string_view source;
    std::string_view roles;
  } cases[] = {
      {"struct E { source: io::Error }", "source=source backtrace=- bounds="},
      {"struct E { source: A, backtrace: Backtrace }", "source=source backtrace=backtrace bounds="},
      {"struct E { cause: A, trace: std::backtrace::Backtrace }",
       "source=- backtrace=trace bounds="},
      {"struct E { backtrace: u8 }", "source=- backtrace=backtrace bounds="},
      {"struct E { a: Option<Backtrace>, b: &Backtrace, c: Backtrace<u8> }",
       "source=- backtrace=- bounds="},
      {"struct E { #[error(not(backtrace))] backtrace: Backtrace, t: Backtrace }",
       "source=- backtrace=t bounds="},
      {"struct E;", "source=- backtrace=- bounds="},
      // An explicit choice wins over any default match.
      {"struct E { #[error(source)] a: A, source: B }", "source=a backtrace=- bounds="},
      {"struct E { #[error(backtrace)] a: A, b: Backtrace, c: Backtrace }",
       "source=- backtrace=a bounds="},
      {"struct E { #[error(backtrace, source)] a: A }", "source=a backtrace=a bounds="},
      {"struct E { #[error(ignore)] source: A }", "source=- backtrace=- bounds="},
      {"#[error(ignore)] struct E { #[error(source)] a: A, source: B }",
       "source=a backtrace=- bounds="},
      // Unnamed fields: a lone field is the source, a backtrace is found by type,
      // and in a pair the field beside the backtrace is the source.
      {"struct E(A);", "source=0 backtrace=- bounds="},
      {"struct E(A, B);", "source=- backtrace=- bounds="},
      {"struct E(Backtrace);", "source=- backtrace=0 bounds="},
      {"struct E(<X as Y>::Backtrace);", "source=- backtrace=0 bounds="},
      {"struct E(Option<Backtrace>);", "source=0 backtrace=- bounds="},
      {"struct E(A, Backtrace);", "source=0 backtrace=1 bounds="},
      {"struct E(Backtrace, A);", "source=1 backtrace=0 bounds="},
      {"struct E(#[error(backtrace)] A, B);", "source=1 backtrace=0 bounds="},
      {"struct E(#[error(not(source))] A, Backtrace);", "source=- backtrace=1 bounds="},
      {"struct E(#[error(ignore)] A, B);", "source=- backtrace=- bounds="},
      {"struct E(#[error(ignore)] A, Backtrace);", "source=- backtrace=1 bounds="},
      {"struct E(A, B, Backtrace);", "source=- backtrace=2 bounds="},
      // The source type's bound, when it mentions a type parameter.
      {"struct E<T> { source: T }", "source=source backtrace=- bounds=T"},
      {"struct E<'a, T> { source: &'a T }", "source=source backtrace=- bounds=T"},
      {"struct E<T> { source: Box<dyn Error>, t: T }", "source=source backtrace=- bounds="},
      {"struct E<T, U>(#[error(ignore)] T, #[error(source)] Vec<U>);",
       "source=1 backtrace=- bounds=Vec<U>"},
      {"struct E<T>(T, Backtrace);", "source=0 backtrace=1 bounds=T"},
      {"struct E<T> { backtrace: T }", "source=- backtrace=backtrace bounds="},
      // An optional source is bounded by the type inside the `Option`.
      {"struct E<T> { source: Option<T> }", "source=source backtrace=- bounds=T"},
      {"struct E<'a, T>(std::option::Option<&'a T>);", "source=0 backtrace=- bounds=T"},
      {"struct E<T> { source: Option<Box<T>> }", "source=source backtrace=- bounds=Box<T>"},
  };
  for (const auto& c : cases) EXPECT_EQ(roles(c.source), c.roles) << c.source;
}

// A conflict is reported at the second field that claims the role, even when a third one does too.
// Two explicit attributes give the "Multiple" message, and two fields matched by default give the
// "Conflicting" one.
TEST(ErrorRoles, ReportsConflicts) {
  const std::string multiple_source =
      "Multiple `source` attributes specified. Single attribute per struct/enum variant allowed.";
  const std::string multiple_backtrace =
      "Multiple `backtrace` attributes specified. Single attribute per struct/enum variant "
      "allowed.";
  const std::string conflict =
      "Conflicting fields found. Consider specifying some `#[error(...)]` attributes to resolve "
      "conflict.";
  struct Case {
    std::string_view source;
    // The expectation is the message, then " @" and the span. Columns start at 1 and the end is
    // exclusive: in `struct E { a: Backtrace, b: Backtrace }` the second field starts at column 26
    // and its last character is at 37, giving 1:26-1:38. A field's span runs from its first
    // attribute and takes in `pub`, hence 1:35-1:60 for the `pub b` case.
    std::string expected;
  } cases[] = {
      // The second field, attributes included, is underlined.
      {"struct E { a: Backtrace, b: Backtrace }", conflict + " @1:26-1:38"},
      {"struct E(Backtrace, Backtrace);", conflict + " @1:21-1:30"},
      {"struct E { #[error(source)] a: A, #[error(source)] b: B, #[error(source)] c: C }",
       multiple_source + " @1:35-1:56"},
      {"struct E(#[error(backtrace)] A, #[error(backtrace)] B);",
       multiple_backtrace + " @1:33-1:54"},
      // The source is chosen, and fails, before the backtrace.
      {"struct E { a: Backtrace, b: Backtrace, #[error(source)] c: X, #[error(source)] d: Y }",
       multiple_source + " @1:63-1:84"},
      {"struct E { #[error(source)] a: A, #[error(source)] pub b: B }",
       multiple_source + " @1:35-1:60"},
  };
  for (const auto& c : cases) EXPECT_EQ(roles(c.source), c.expected) << c.source;
}

// This piece leaves the function's brace open, so a test that uses it must add the body and the
// closing braces, first for the function and then for the impl. The `use` is part of the piece
// because `as_dyn_error` is a trait method, callable only where its trait is in scope.
const char* const kSourceFn =
    "fn source(&self) -> Option<&(dyn tivora::with_trait::Error + 'static)> { "
    "use tivora::__private::AsDynError; ";
// Also left open, like `kSourceFn`. It brings in no trait, so a body that calls `as_dyn_error`
// inside `provide` has to carry its own `use`.
const char* const kProvideFn =
    "fn provide<'_request>(&'_request self, "
    "request: &mut tivora::core::error::Request<'_request>,) { ";
// Follows the type of a source. `source()` returns a `dyn Error + 'static`, so a generic source
// must itself be an error and hold no shorter borrow.
const char* const kErrorBounds =
    ": tivora::core::fmt::Debug + tivora::core::fmt::Display + tivora::with_trait::Error + "
    "'static";
// Follows the item's own type, as in `S<T> : Debug + Display`. The `Error` trait has `Debug` and
// `Display` as supertraits, so a generic item must be known to have both before the impl compiles.
// In the tables this predicate appears for items with a type parameter, not for those with only
// lifetimes or const parameters.
const char* const kSelfBounds = " : tivora::core::fmt::Debug + tivora::core::fmt::Display";

// Expected code is compared token by token, spacing included: a `>` that ends a
// piece copied from the input or built apart stands alone, written with a blank.
struct ExpansionCase {
  // Holds a Rust item; the derive name "Error" is supplied by the caller.
  std::string_view source;
  // Owns its text, since most expectations are joined from pieces at run time.
  std::string expected;
};

// The array length is deduced, so a table can grow without a count to keep in step.
template <size_t N>
void expect_expansions(const ExpansionCase (&cases)[N]) {
  for (const auto& c : cases) {
    auto out = expand(error::expand, "Error", c.source);
    // `EXPECT` lets the remaining cases run after a failure. Both failure texts are printed
    // because an expansion can end with a message at a place or be abandoned, as a union is.
    EXPECT_TRUE(out.ok) << c.source << ": " << out.message << out.abandoned;
    EXPECT_TRUE(same_code(out.tokens, c.expected)) << c.source;
  }
}

// The methods are emitted on demand: without a source there is no `source()`, and without a
// backtrace no `provide()`, so `struct S;` gets an empty impl. In `provide()` the item's own
// backtrace is handed out before the request goes on to the source; a `Request` keeps the first
// value it is given for a type, so the order decides which trace the caller sees. A field that is
// both roles is only passed the request, with no `provide_ref` for it.
TEST(ErrorExpand, Structs) {
  const ExpansionCase cases[] = {
      {"struct S;", "#[automatically_derived] impl tivora::with_trait::Error for S {}"},
      {"struct S<T> { source: T }",
       std::string("#[automatically_derived] impl<T> tivora::with_trait::Error for S<T> where T") +
           kErrorBounds + ", S<T>" + kSelfBounds + " { " + kSourceFn +
           "Some(self.source.as_dyn_error()) } }"},
      {"struct S<T> where T: Clone { x: T }",
       std::string(
           "#[automatically_derived] impl<T> tivora::with_trait::Error for S<T> where S<T>") +
           kSelfBounds + ", T: Clone {}"},
      {"struct S<'a, const N: usize> { x: &'a [u8; N] }",
       "#[automatically_derived] impl<'a, const N: usize> tivora::with_trait::Error for S<'a, N> "
       "{}"},
      {"struct S(Box<dyn Error>);",
       std::string("#[automatically_derived] impl tivora::with_trait::Error for S { ") + kSourceFn +
           "Some(self.0.as_dyn_error()) } }"},
      {"struct S { source: io::Error, trace: Backtrace }",
       std::string("#[automatically_derived] impl tivora::with_trait::Error for S { ") + kSourceFn +
           "Some(self.source.as_dyn_error()) } " + kProvideFn +
           "request.provide_ref::<::std::backtrace::Backtrace>(&self.trace); "
           "tivora::with_trait::Error::provide(&self.source, request); } }"},
      {"struct S { backtrace: Backtrace }",
       std::string("#[automatically_derived] impl tivora::with_trait::Error for S { ") +
           kProvideFn + "request.provide_ref::<::std::backtrace::Backtrace>(&self.backtrace); } }"},
      {"struct S { #[error(backtrace, source)] inner: Inner }",
       std::string("#[automatically_derived] impl tivora::with_trait::Error for S { ") + kSourceFn +
           "Some(self.inner.as_dyn_error()) } " + kProvideFn +
           "tivora::with_trait::Error::provide(&self.inner, request); } }"},
      // Positions count all fields, ignored ones too.
      {"struct S(#[error(ignore)] u8, #[error(source)] Inner, Backtrace);",
       std::string("#[automatically_derived] impl tivora::with_trait::Error for S { ") + kSourceFn +
           "Some(self.1.as_dyn_error()) } " + kProvideFn +
           "request.provide_ref::<::std::backtrace::Backtrace>(&self.2); "
           "tivora::with_trait::Error::provide(&self.1, request); } }"},
  };
  expect_expansions(cases);
}

// Each method matches over the variants that have something to give. A final `_` arm covers the
// rest, and it is left out when every variant already has an arm, where it could never be reached.
// The two methods decide this separately: in the largest case `source()` needs `_` for A and D,
// while `provide()` needs it for D alone. An enum where no variant has a role gets an empty impl.
TEST(ErrorExpand, Enums) {
  const std::string head = "#[automatically_derived] impl tivora::with_trait::Error for E ";
  // In an arm the chosen fields are bound to the fixed names `source` and `backtrace`, whatever
  // they are called in the input, so `trace: Backtrace` becomes `trace: backtrace`. Other fields
  // are bound to `_`, which keeps the pattern complete without unused variables. On an ignored
  // enum a bare `#[error]` brings one variant back in, as B shows.
  const ExpansionCase cases[] = {
      {"enum E { A { source: X }, B }",
       head + "{ " + kSourceFn +
           "match self { E::A { source: source } => Some(source.as_dyn_error()), _ => None } } }"},
      // Every variant has an arm: no `_` arm.
      {"enum E { A(X), B { source: Y, n: u8 } }",
       head + "{ " + kSourceFn +
           "match self { E::A(source) => Some(source.as_dyn_error()), "
           "E::B { source: source, n: _ } => Some(source.as_dyn_error()) } } }"},
      {"enum E { A(X), #[error(ignore)] B(Y) }",
       head + "{ " + kSourceFn +
           "match self { E::A(source) => Some(source.as_dyn_error()), _ => None } } }"},
      {"enum E {}", head + "{}"},
      {"enum E { A, B(u8, u8) }", head + "{}"},
      {"#[error(ignore)] enum E { A(X), B(Y) }", head + "{}"},
      {"#[error(ignore)] enum E { A(X), #[error] B(Y) }",
       head + "{ " + kSourceFn +
           "match self { E::B(source) => Some(source.as_dyn_error()), _ => None } } }"},
      {"enum E { V(#[error(ignore)] u8, #[error(source)] X) }",
       head + "{ " + kSourceFn +
           "match self { E::V(_, source) => Some(source.as_dyn_error()) } } }"},
      // The three shapes of a provide arm.
      {"enum E { A { backtrace: Backtrace }, B(#[error(source, backtrace)] X), "
       "C { source: X, trace: Backtrace, n: u8 }, D }",
       head + "{ " + kSourceFn +
           "match self { E::B(source) => Some(source.as_dyn_error()), "
           "E::C { source: source, trace: _, n: _ } => Some(source.as_dyn_error()), "
           "_ => None } } " +
           kProvideFn +
           "match self { "
           "E::A { backtrace: backtrace } => { "
           "request.provide_ref::<::std::backtrace::Backtrace>(backtrace); }, "
           "E::B(source) => { tivora::with_trait::Error::provide(source, request); }, "
           "E::C { source: source, trace: backtrace, n: _ } => { "
           "request.provide_ref::<::std::backtrace::Backtrace>(backtrace); "
           "tivora::with_trait::Error::provide(source, request); }, "
           "_ => () } } }"},
  };
  expect_expansions(cases);
}

// An `Option` source returns its content if there is one, so `None` means no source. Structs and
// variants differ in one detail: a struct borrows the field itself with `&self.0`, while in a
// match on `self` the binding is already a reference and is used as it is.
TEST(ErrorExpand, OptionalSources) {
  const std::string head = "#[automatically_derived] impl tivora::with_trait::Error for ";
  // The plain form, expected wherever the type is not recognised as an optional source. The last
  // cases of the table use it: `Option` with no type argument, with two, with only a lifetime or a
  // named argument, behind a reference, or as part of a longer path.
  const std::string some = "Some(self.source.as_dyn_error())";
  const ExpansionCase cases[] = {
      {"struct S { source: Option<io::Error> }",
       head + "S { " + kSourceFn + "self.source.as_ref().map(|source| source.as_dyn_error()) } }"},
      {"struct S<T>(core::option::Option<T>, Backtrace);",
       std::string("#[automatically_derived] impl<T> tivora::with_trait::Error for S<T> where T") +
           kErrorBounds + ", S<T>" + kSelfBounds + " { " + kSourceFn +
           "self.0.as_ref().map(|source| source.as_dyn_error()) } " + kProvideFn +
           "request.provide_ref::<::std::backtrace::Backtrace>(&self.1); "
           "if let Some(source) = &self.0 { tivora::with_trait::Error::provide(source, request); } "
           "} }"},
      {"enum E { A(Option<X>), B { #[error(source, backtrace)] b: Option<Y> }, "
       "C { source: Option<X>, trace: Backtrace } }",
       head + "E { " + kSourceFn +
           "match self { E::A(source) => source.as_ref().map(|source| source.as_dyn_error()), "
           "E::B { b: source } => source.as_ref().map(|source| source.as_dyn_error()), "
           "E::C { source: source, trace: _ } => "
           "source.as_ref().map(|source| source.as_dyn_error()) } } " +
           kProvideFn +
           "match self { "
           "E::B { b: source } => { if let Some(source) = source { "
           "tivora::with_trait::Error::provide(source, request); } }, "
           "E::C { source: source, trace: backtrace } => { "
           "request.provide_ref::<::std::backtrace::Backtrace>(backtrace); "
           "if let Some(source) = source { tivora::with_trait::Error::provide(source, request); } "
           "}, _ => () } } }"},
      // Not `Option` with one type argument: the field is the source as it stands.
      {"struct S { source: Option }", head + "S { " + kSourceFn + some + " } }"},
      {"struct S { source: Option<'static> }", head + "S { " + kSourceFn + some + " } }"},
      {"struct S { source: Option<A, B> }", head + "S { " + kSourceFn + some + " } }"},
      {"struct S { source: Option<N = A> }", head + "S { " + kSourceFn + some + " } }"},
      {"struct S { source: <X as Y>::Option<A> }", head + "S { " + kSourceFn + some + " } }"},
      {"struct S { source: Option<A>::Inner }", head + "S { " + kSourceFn + some + " } }"},
      {"struct S { source: &Option<A> }", head + "S { " + kSourceFn + some + " } }"},
  };
  expect_expansions(cases);
}

TEST(ErrorExpand, BoundsInFixedOrder) {
  // The source types' predicates in the order first met, each type once, then the
  // item's own type, then the item's own predicates.
  const char* source =
      "enum E<T, U> where U: Clone { A(T), B(#[error(ignore)] u8, #[error(source)] Vec<U>), "
      "C { source: T }, D(&'static T), F(Box<dyn Error>) }";
  std::string expected =
      std::string("#[automatically_derived] impl<T, U> tivora::with_trait::Error for E<T, U> ") +
      "where T" + kErrorBounds + ", Vec<U> " + kErrorBounds + ", E<T, U>" + kSelfBounds +
      ", U: Clone { " + kSourceFn + "match self { " +
      "E::A(source) => Some(source.as_dyn_error()), " +
      "E::B(_, source) => Some(source.as_dyn_error()), " +
      "E::C { source: source } => Some(source.as_dyn_error()), " +
      "E::D(source) => Some(source.as_dyn_error()), " +
      "E::F(source) => Some(source.as_dyn_error()) } } }";
  // The same input is expanded twice, so an order that depended on something left over from an
  // earlier expansion would show as a difference.
  for (int run = 0; run < 2; ++run) {
    auto out = expand(error::expand, "Error", source);
    // `ASSERT` stops here, as comparing the tokens of a failed expansion would only add noise.
    ASSERT_TRUE(out.ok) << out.message << out.abandoned;
    EXPECT_TRUE(same_code(out.tokens, expected));
  }
}

TEST(ErrorExpand, ManyBoundTypesEachOnce) {
  // Enough distinct source types to outgrow the set that removes repeats: each
  // type is bound once, in the order first met, however often it recurs.
  const int kTypes = 40;
  std::string source = "enum E<T> { ";
  std::string bounds;
  std::string arms;
  // Three rounds over the same types give 120 variants. S0<T>, for instance, is the type of V0,
  // V40 and V80, so every type recurs long after it was first met.
  for (int v = 0; v < 3 * kTypes; ++v) {
    std::string ty = "S" + std::to_string(v % kTypes) + "<T>";
    source += "V" + std::to_string(v) + "(" + ty + "), ";
    // Every variant has a source and so an arm, which is why the expected match ends without a `_`
    // arm.
    arms += "E::V" + std::to_string(v) + "(source) => Some(source.as_dyn_error()), ";
    // Bounds are expected from the first round only; the later two repeat types that are already
    // bound.
    if (v < kTypes) bounds += ty + kErrorBounds + ", ";
  }
  source += "}";
  // The expected text has no comma after the last arm, and the comparison is by token, so the one
  // left by the loop is cut off.
  arms.resize(arms.size() - 2);  // the last ", "
  std::string expected =
      std::string("#[automatically_derived] impl<T> tivora::with_trait::Error for E<T> where ") +
      bounds + "E<T>" + kSelfBounds + " { " + kSourceFn + "match self { " + arms + " } } }";
  auto out = expand(error::expand, "Error", source);
  ASSERT_TRUE(out.ok) << out.message << out.abandoned;
  EXPECT_TRUE(same_code(out.tokens, expected));
}

// Checks which error wins as well as its text. The allowed parameters depend on where the
// attribute stands: a whole enum takes only `ignore`, a struct or variant also `forward`, and a
// field `ignore`, `source` and `backtrace`.
TEST(ErrorExpand, Failures) {
  struct Case {
    std::string_view source;
    std::string_view message;
    // An unsupported parameter is marked alone: in `#[error(source)]` the word `source` covers
    // columns 9 to 14, so 1:9-1:15. A repeated attribute is marked whole, at the second one.
    // Attributes are read before roles are checked, so a bad parameter is reported even inside an
    // ignored variant, whose role conflicts would go unmentioned.
    std::string_view at;
  } cases[] = {
      {"#[error(source)] struct S(X);",
       "Attribute parameter not supported. Supported attribute parameters are: ignore, forward",
       "1:9-1:15"},
      // `forward` is for a struct or variant, not for the whole enum.
      {"#[error(forward)] enum E { A(X) }",
       "Attribute parameter not supported. Supported attribute parameters are: ignore", "1:9-1:16"},
      {"struct S(#[error(forward)] X);",
       "Attribute parameter not supported. Supported attribute parameters are: ignore, source, "
       "backtrace",
       "1:18-1:25"},
      {"enum E { #[error(backtrace)] A(X) }",
       "Attribute parameter not supported. Supported attribute parameters are: ignore, forward",
       "1:18-1:27"},
      {"struct S(#[error] #[error(source)] X);", "Only a single attribute is allowed", "1:19-1:35"},
      // Role conflicts of the enabled variants, in declaration order; an ignored
      // variant is not looked at.
      {"enum E { #[error(ignore)] A(Backtrace, Backtrace), B(X), C { a: Backtrace, b: Backtrace }, "
       "D(Backtrace, Backtrace) }",
       "Conflicting fields found. Consider specifying some `#[error(...)]` attributes to resolve "
       "conflict.",
       "1:76-1:88"},
      // A variant's forwarding and its roles are checked together, before the
      // next variant's.
      {"enum E { A(Backtrace, Backtrace), #[error(forward)] B(X, Y) }",
       "Conflicting fields found. Consider specifying some `#[error(...)]` attributes to resolve "
       "conflict.",
       "1:23-1:32"},
      {"enum E { #[error(forward)] B(X, Y), A(Backtrace, Backtrace) }",
       "`#[error(forward)]` passes `source()` on to a single field, but this variant has 2 "
       "fields; mark the source `#[error(source)]` instead",
       "1:10-1:27"},
      // Every variant's field attributes are read, ignored variants' too.
      {"#[error(ignore)] enum E { A(#[error(forward)] X), #[error] B(X) }",
       "Attribute parameter not supported. Supported attribute parameters are: ignore, source, "
       "backtrace",
       "1:37-1:44"},
  };
  for (const auto& c : cases) {
    auto out = expand(error::expand, "Error", c.source);
    EXPECT_EQ(out.message, c.message) << c.source;
    EXPECT_EQ(out.at, c.at) << c.source;
  }

  // A union is turned down as a whole, so the text arrives in `abandoned`, which has no place in
  // the input to compare.
  auto un = expand(error::expand, "Error", "union U { a: u8 }");
  EXPECT_EQ(un.abandoned, "cannot derive(Error) for union");
}

// With `forward` the wrapper is transparent: `source()` returns the inner error's source, where a
// plain source field would return the inner error itself. An `Option` is not unwrapped here, so
// the same field type gives different code with and without `forward`.
TEST(ErrorExpand, ForwardingWrappers) {
  const std::string head = "#[automatically_derived] impl tivora::with_trait::Error for ";
  // Weaker than `kErrorBounds`, which names `Debug`, `Display` and `'static` as well.
  const std::string forward_bound = ": tivora::with_trait::Error";
  // In `provide()` the forwarded call stands in a block with its own `use`, as the import in
  // `source()` does not reach another function. In the enum case U is bound before T although
  // Parse is declared after Io, because plain source bounds are listed ahead of forwarded ones; T
  // is bound once for both Io and Again.
  const ExpansionCase cases[] = {
      {"#[error(forward)] struct S(io::Error);",
       head + "S { " + kSourceFn + "tivora::with_trait::Error::source(self.0.as_dyn_error()) } }"},
      {"#[error(forward)] struct S { inner: io::Error }",
       head + "S { " + kSourceFn +
           "tivora::with_trait::Error::source(self.inner.as_dyn_error()) } }"},
      // A field named `source` changes nothing; one that is also the backtrace
      // gets the request passed on.
      {"#[error(forward)] struct S { source: io::Error }",
       head + "S { " + kSourceFn +
           "tivora::with_trait::Error::source(self.source.as_dyn_error()) } }"},
      {"#[error(forward)] struct S(#[error(backtrace)] Inner);",
       head + "S { " + kSourceFn + "tivora::with_trait::Error::source(self.0.as_dyn_error()) } " +
           kProvideFn +
           "{ use tivora::__private::AsDynError; "
           "tivora::with_trait::Error::provide(self.0.as_dyn_error(), "
           "request); } } }"},
      // An `Option` is forwarded to as it stands, not as an optional source.
      {"#[error(forward)] struct S(Option<Inner>);",
       head + "S { " + kSourceFn + "tivora::with_trait::Error::source(self.0.as_dyn_error()) } }"},
      // A generic field needs the error trait only, one outer reference removed.
      {"#[error(forward)] struct S<T>(T);",
       std::string("#[automatically_derived] impl<T> tivora::with_trait::Error for S<T> where T") +
           forward_bound + ", S<T>" + kSelfBounds + " { " + kSourceFn +
           "tivora::with_trait::Error::source(self.0.as_dyn_error()) } }"},
      {"#[error(forward)] struct S<'a, T: ?Sized> where T: Send { inner: &'a T }",
       std::string("#[automatically_derived] impl<'a, T: ?Sized> tivora::with_trait::Error for "
                   "S<'a, T> where T") +
           forward_bound + ", S<'a, T>" + kSelfBounds + ", T: Send { " + kSourceFn +
           "tivora::with_trait::Error::source(self.inner.as_dyn_error()) } }"},
      // A field taken back into an ignoring struct is forwarded to.
      {"#[error(ignore, forward)] struct S(#[error] Inner);",
       head + "S { " + kSourceFn + "tivora::with_trait::Error::source(self.0.as_dyn_error()) } }"},
      {"#[error(not(forward))] struct S(io::Error);",
       head + "S { " + kSourceFn + "Some(self.0.as_dyn_error()) } }"},
      // Variants: forwarded and plain sources side by side; the source bounds
      // come before the forwarded ones, each type once.
      {"enum E<T, U> { #[error(forward)] Io(T), #[error(forward)] Again(T), Parse(U), "
       "#[error(forward)] Traced { #[error(backtrace)] inner: Inner }, Empty }",
       std::string("#[automatically_derived] impl<T, U> tivora::with_trait::Error for E<T, U> "
                   "where U") +
           kErrorBounds + ", T" + forward_bound + ", E<T, U>" + kSelfBounds + " { " + kSourceFn +
           "match self { E::Io(source) => "
           "tivora::with_trait::Error::source(source.as_dyn_error()), "
           "E::Again(source) => tivora::with_trait::Error::source(source.as_dyn_error()), "
           "E::Parse(source) => Some(source.as_dyn_error()), "
           "E::Traced { inner: source } => "
           "tivora::with_trait::Error::source(source.as_dyn_error()), "
           "_ => None } } " +
           kProvideFn +
           "match self { E::Traced { inner: source } => { { use tivora::__private::AsDynError; "
           "tivora::with_trait::Error::provide(source.as_dyn_error(), request); } }, _ => () } } "
           "}"},
  };
  expect_expansions(cases);

  // Anything but one field is an error at the attribute; a field that is not
  // the source contradicts it.
  const std::string one_field = "`#[error(forward)]` passes `source()` on to a single field, but ";
  struct Case {
    std::string_view source;
    std::string message;
    // A wrong number of fields is marked at the `forward` attribute, even when other attributes
    // come before it: after `#[derive(Debug)]` and a blank it starts at column 18. A field that
    // rules itself out is marked at its own attribute, and one left out by the struct's `ignore`
    // at the struct's. The packed case marks the field.
    std::string_view at;
  } failures[] = {
      {"#[error(forward)] struct S;", one_field + "this struct has 0 fields", "1:1-1:18"},
      {"#[derive(Debug)] #[error(forward)] struct S {}", one_field + "this struct has 0 fields",
       "1:18-1:35"},
      {"#[error(forward)] struct S(A, B);",
       one_field + "this struct has 2 fields; mark the source `#[error(source)]` instead",
       "1:1-1:18"},
      {"enum E { A(X), #[error(forward)] B { a: X, b: Backtrace } }",
       one_field + "this variant has 2 fields; mark the source `#[error(source)]` instead",
       "1:16-1:33"},
      {"enum E { #[error(forward)] A }", one_field + "this variant has 0 fields", "1:10-1:27"},
      // An ignored field still counts: the wrapper has nothing else to forward to.
      {"#[error(forward)] struct S(#[error(ignore)] A, B);",
       one_field + "this struct has 2 fields; mark the source `#[error(source)]` instead",
       "1:1-1:18"},
      {"#[error(forward)] struct S(#[error(ignore)] A);",
       "the field of `#[error(forward)]` is the error it forwards to; it cannot be `ignore`",
       "1:28-1:44"},
      // The struct's `ignore` leaves out a field that says nothing.
      {"#[error(ignore, forward)] struct S(A);",
       "the field of `#[error(forward)]` is the error it forwards to; it cannot be `ignore`",
       "1:1-1:26"},
      {"enum E { #[error(forward)] A(#[error(not(source))] X) }",
       "the field of `#[error(forward)]` is the error it forwards to; it cannot be `not(source)`",
       "1:30-1:51"},
      {"#[repr(packed)] #[error(forward)] struct S(Inner);",
       "a field of a packed struct cannot be referenced (it may be unaligned); `#[error(forward)]` "
       "passes a reference to it on",
       "1:44-1:49"},
  };
  for (const auto& c : failures) {
    auto out = expand(error::expand, "Error", c.source);
    EXPECT_EQ(out.message, c.message) << c.source;
    EXPECT_EQ(out.at, c.at) << c.source;
  }
}

// Rust rejects a reference to a packed field that may be unaligned, and both generated methods
// hand out references. The derive therefore refuses such a struct once a field has a role,
// whatever the field's real alignment.
TEST(ErrorExpand, PackedStructs) {
  // Without a source or a backtrace the impl references no field.
  const ExpansionCase fine[] = {
      {"#[repr(C, packed)] struct S { code: u32, cause: u8 }",
       "#[automatically_derived] impl tivora::with_trait::Error for S {}"},
      {"#[repr(packed)] struct S(#[error(not(source))] u32);",
       "#[automatically_derived] impl tivora::with_trait::Error for S {}"},
      {"#[repr(packed)] struct S { #[error(not(backtrace))] backtrace: u8 }",
       "#[automatically_derived] impl tivora::with_trait::Error for S {}"},
  };
  expect_expansions(fine);

  struct Case {
    std::string_view source;
    std::string_view message;
    // The whole field is marked, attributes included. In the fourth case the backtrace is declared
    // first, yet the place is that of `inner`, at column 50, because the source is looked at
    // first.
    std::string_view at;
  } cases[] = {
      {"#[repr(packed)] struct S { code: u32, source: Inner }",
       "a field of a packed struct cannot be referenced (it may be unaligned); `source()` returns "
       "a reference to it (mark it `#[error(not(source))]`)",
       "1:39-1:52"},
      // The one field of a tuple struct is its source.
      {"#[repr(packed(4))] struct S(Inner);",
       "a field of a packed struct cannot be referenced (it may be unaligned); `source()` returns "
       "a reference to it (mark it `#[error(not(source))]`)",
       "1:29-1:34"},
      {"#[repr(C, packed)] struct S { a: u32, trace: Backtrace }",
       "a field of a packed struct cannot be referenced (it may be unaligned); `provide()` hands "
       "out a reference to it (mark it `#[error(not(backtrace))]`)",
       "1:39-1:55"},
      // The source is reported before the backtrace.
      {"#[repr(packed)] struct S { backtrace: Backtrace, #[error(source)] inner: Inner }",
       "a field of a packed struct cannot be referenced (it may be unaligned); `source()` returns "
       "a reference to it (mark it `#[error(not(source))]`)",
       "1:50-1:79"},
      // Role conflicts come first.
      {"#[repr(packed)] struct S(Backtrace, Backtrace);",
       "Conflicting fields found. Consider specifying some `#[error(...)]` attributes to resolve "
       "conflict.",
       "1:37-1:46"},
  };
  for (const auto& c : cases) {
    auto out = expand(error::expand, "Error", c.source);
    EXPECT_EQ(out.message, c.message) << c.source;
    EXPECT_EQ(out.at, c.at) << c.source;
  }
}

// The identifiers of an expansion that carry an input span, in output order: a
// copied one as its text, one placed at other input text as "text@that text".
std::string input_spanned(std::string_view source) {
  // The expansion is called directly here and not through the `expand` helper, since the spans are
  // resolved with the source map of this very parse.
  auto parsed = parse_item(source);
  if (!parsed.item) return "unparsed";
  auto out = error::expand(test::item_for(*parsed.item, "Error"));
  if (!out) return out.error().message;
  std::string list;
  for (const Token& t : out->view()) {
    // Tokens with a call-site span come from the template and are left out. Punctuation is skipped
    // too, which keeps the lists short; literals stay in so that a field position carrying an
    // input span would be noticed.
    if (t.span.is_call_site() || (t.kind != TokenKind::Ident && t.kind != TokenKind::Literal))
      continue;
    // The text under the span is compared with the token's own text. A copied `source` matches and
    // is listed plainly, while `as_dyn_error` placed on `io` differs and becomes
    // "as_dyn_error@io".
    auto [lo, hi] = parsed.lexed->map.byte_range(t.span);
    std::string_view at = parsed.lexed->map.source.substr(lo, hi - lo);
    list += (list.empty() ? "" : " ") + std::string(t.text);
    if (at != t.text) list += "@" + std::string(at);
  }
  return list;
}

// These spans decide where the compiler shows its errors, and comparing tokens alone would not
// catch a lost one. A name is listed once per use: in the first case `source` appears for
// `source()` and again, after `trace`, for `provide()`. In the enum case the u8 beside the
// backtrace is the source, so its method call is placed there.
TEST(ErrorExpand, SpansOfInputPiecesAreKept) {
  // Bindings and positions of unnamed fields are the template's; the item's name
  // and generics, field names and bound types are the input's. `as_dyn_error`
  // stands at the first token of the source's type (of the error inside an
  // optional source), where rustc reports a source type that is not an error.
  struct Case {
    std::string_view source;
    std::string_view spanned;
  } cases[] = {
      {"struct S { source: io::Error, trace: Backtrace }", "S source as_dyn_error@io trace source"},
      {"struct S(Inner, Backtrace);", "S as_dyn_error@Inner"},
      {"enum E<T> { A { source: T, n: u8 }, B(u8, Backtrace) }",
       "T E T T E T E A source n as_dyn_error@T E B as_dyn_error@u8 E B"},
      {"struct S { source: Option<&'static io::Error> }", "S source as_dyn_error@&"},
  };
  for (const auto& c : cases) EXPECT_EQ(input_spanned(c.source), c.spanned) << c.source;
}

}  // namespace
}  // namespace tv::error
