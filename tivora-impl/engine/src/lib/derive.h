// The derive table, dispatch, and `process`.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "syntax/token.h"
#include "utils/item.h"

namespace tv {

using Expansion = Result<TokenStream>;
using ExpandFn = Expansion (*)(const utils::Item& item);

struct DeriveEntry {
  std::string_view name;    // the trait name users write in #[derive(...)]
  std::string_view helper;  // its helper attribute
  ExpandFn expand;
};

// The registered derives, in table order.
std::span<const DeriveEntry> derive_table();
const DeriveEntry* find_derive(std::string_view name);

// An expansion's result as output tokens: the tokens themselves, or one
// `::core::compile_error! { "message" }` spanning the error's range.
TokenStream process(const Expansion& result);

struct Outcome {
  TokenStream tokens;
  std::optional<std::string> abandoned;  // the message of an abandoned expansion
};

// Parses `input` as an item and runs the derive `entry` over it.
Outcome run_derive(const DeriveEntry& entry, Tokens input);

}  // namespace tv
