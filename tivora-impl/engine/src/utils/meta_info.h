// Helper-attribute metadata of the older-style derives (`Deref`, `DerefMut`,
// `Error`): `#[NAME]`, `#[NAME(ignore)]`, `#[NAME(forward, not(source))]`, ...
// read into a few optional flags, which the derive state resolves against the
// defaults of the container.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "utils/polyfill.h"

namespace tv::utils {

struct FullMetaInfo;

// The raw reading of one attribute, or of its absence: every flag unset.
struct MetaInfo {
  std::optional<bool> enabled;    // true by the attribute's presence, false by `ignore`
  std::optional<bool> forward;    // `forward` / `not(forward)`
  std::optional<bool> source;     // `source` / `not(source)`
  std::optional<bool> backtrace;  // `backtrace` / `not(backtrace)`

  // `enabled` and `forward` fall back to `defaults`; `info` is this reading itself.
  FullMetaInfo into_full(const FullMetaInfo& defaults) const;
  bool operator==(const MetaInfo&) const = default;
};

// The resolved metadata of a container, variant or field.
struct FullMetaInfo {
  MetaInfo info;
  bool enabled = false;
  bool forward = false;
  bool operator==(const FullMetaInfo&) const = default;
};

// Words that outlive every expansion (static tables).
using Words = std::span<const std::string_view>;

// The parameter words a helper attribute may carry, per position. Their order is
// the order the messages list them in.
struct AttrParams {
  Words enum_params;
  Words variant_params;
  Words struct_params;
  Words field_params;

  // The same words at every position.
  static AttrParams all(Words words) { return {words, words, words, words}; }
};

// Reads the `attr_name` attribute among `attrs` (those whose path starts with
// that word), allowing the parameter words `allowed`.
Result<MetaInfo> get_meta_info(std::string_view attr_name, const ast::List<ast::Attribute>& attrs,
                               std::span<const std::string_view> allowed);

// The first attribute among `attrs` that `get_meta_info` reads for `attr_name`
// (its path starts with that word), or null.
const ast::Attribute* find_meta_attr(std::string_view attr_name,
                                     const ast::List<ast::Attribute>& attrs);

// Applies `items` to `info` from left to right, later ones overriding earlier
// ones. `wrapper` is empty at the top level and "not" inside `not(...)`.
Status parse_punctuated_nested_meta(MetaInfo& info, const ast::List<polyfill::Meta>& items,
                                    std::span<const std::string_view> allowed,
                                    std::string_view wrapper = {});

}  // namespace tv::utils
