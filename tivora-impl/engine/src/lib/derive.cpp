#include "lib/derive.h"

#include "as/mod.h"
#include "deref/deref.h"
#include "deref_mut/deref_mut.h"
#include "error/expand.h"
#include "fmt/display.h"
#include "from/from.h"
#include "syntax/ast.h"
#include "syntax/quote.h"

namespace tv {
namespace {

// Rows in the order the compiler sees them.
constexpr DeriveEntry kDerives[] = {
    {"AsMut", "as_mut", as::mut::expand},
    {"AsRef", "as_ref", as::ref::expand},
    {"Deref", "deref", deref::expand},
    {"DerefMut", "deref_mut", deref_mut::expand},
    {"Display", "display", fmt::display::expand},
    {"Binary", "binary", fmt::display::expand},
    {"Octal", "octal", fmt::display::expand},
    {"LowerHex", "lower_hex", fmt::display::expand},
    {"UpperHex", "upper_hex", fmt::display::expand},
    {"LowerExp", "lower_exp", fmt::display::expand},
    {"UpperExp", "upper_exp", fmt::display::expand},
    {"Pointer", "pointer", fmt::display::expand},
    {"Error", "error", error::expand},
    {"From", "from", from::expand},
};

// A debug rendering of a parse error, as the message of the abandon.
std::string debug_error(const Error& e) {
  std::string out = "Error(\"";
  for (char c : e.message) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

}  // namespace

std::span<const DeriveEntry> derive_table() {
  return kDerives;
}

const DeriveEntry* find_derive(std::string_view name) {
  for (const DeriveEntry& e : derive_table())
    if (e.name == name) return &e;
  return nullptr;
}

TokenStream process(const Expansion& result) {
  if (result) return *result;
  const Error& e = result.error();
  Span start = Span::of(e.span.lo);
  Span end = Span::of(e.span.hi);
  // `::core::compile_error! { "message" }`: the path and `!` carry the start span,
  // the braces and the literal the end span, so the compiler underlines the range.
  TokenStream out;
  out.punct(':', true, start);
  out.punct(':', false, start);
  out.ident("core", start);
  out.punct(':', true, start);
  out.punct(':', false, start);
  out.ident("compile_error", start);
  out.punct('!', false, start);
  size_t brace = out.open(Delim::Brace, end);
  out.push(str_literal(e.message, end));
  out.close(brace);
  return out;
}

Outcome run_derive(const DeriveEntry& entry, Tokens input) {
  Outcome outcome;
  auto item = ast::parse_derive_input(input);
  if (!item) {
    outcome.abandoned =
        concat({"called `Result::unwrap()` on an `Err` value: ", debug_error(item.error())});
    return outcome;
  }
  try {
    Expansion expanded = entry.expand(utils::Item::of(*item, entry.name, entry.helper));
    // A success moves out whole; `process` would copy it.
    outcome.tokens = expanded ? expanded.take() : process(expanded);
  } catch (Abandon& a) {
    // Moved, not copied: a handler that allocates could throw again.
    outcome.abandoned = std::move(a.message);
  }
  return outcome;
}

}  // namespace tv
