/*
 * Reads one helper attribute into optional flags and resolves them against a container's defaults.
 * `get_meta_info` finds the attribute, settles the bare and name-value forms itself, and hands a
 * parenthesized list to `parse_punctuated_nested_meta`, which writes into the same `MetaInfo` and
 * calls itself once for `not(...)`. The flags stay unset until something sets them, so `into_full`
 * can later tell silence from an explicit false.
 */
#include "utils/meta_info.h"

#include <string>

#include "syntax/parse_stream.h"

namespace tv::utils {
namespace {

std::string join_words(std::span<const std::string_view> words) {
  std::string out;
  for (auto w : words) {
    if (!out.empty()) out += ", ";
    out += w;
  }
  return out;
}

// The one word a name consists of, when it is one of `allowed`.
std::optional<std::string_view> allowed_word(const polyfill::PathOrKeyword& name,
                                             std::span<const std::string_view> allowed) {
  const Token* id = name.get_ident();
  if (!id) return std::nullopt;
  // The table's own view is returned, not the token's text, so its lifetime does not depend on the
  // input tokens.
  for (std::string_view word : allowed)
    if (word == id->text) return word;
  return std::nullopt;
}

// `a, b(...), c,` up to the end of the tokens.
Result<ast::List<polyfill::Meta>> parse_meta_list(ParseStream& s) {
  return ast::parse_terminated_list<polyfill::Meta>(s, polyfill::Meta::parse);
}

bool selects(const ast::Attribute& attr, std::string_view attr_name) {
  return !attr.path.segments.empty() && attr.path.segments.front().ident->is_ident(attr_name);
}

}  // namespace

FullMetaInfo MetaInfo::into_full(const FullMetaInfo& defaults) const {
  // Only `enabled` and `forward` are resolved; `source` and `backtrace` stay optional in the
  // copied reading, so callers can still see that they were unset.
  return FullMetaInfo{*this, enabled.value_or(defaults.enabled),
                      forward.value_or(defaults.forward)};
}

const ast::Attribute* find_meta_attr(std::string_view attr_name,
                                     const ast::List<ast::Attribute>& attrs) {
  for (const auto& a : attrs) {
    if (selects(a, attr_name)) return &a;
  }
  return nullptr;
}

Result<MetaInfo> get_meta_info(std::string_view attr_name, const ast::List<ast::Attribute>& attrs,
                               std::span<const std::string_view> allowed) {
  const ast::Attribute* attr = nullptr;
  for (const auto& a : attrs) {
    if (!selects(a, attr_name)) continue;
    // Tested before the duplicate check: where no words are allowed, even the first attribute is
    // an error.
    if (allowed.empty()) return Error("Attribute is not allowed here", span_of(a.tokens));
    if (attr) return Error("Only a single attribute is allowed", span_of(a.tokens));
    attr = &a;
  }
  MetaInfo info;
  if (!attr) return info;
  // Set before the parameters are read so that `ignore` can turn it off again: `#[NAME(forward)]`
  // gives enabled and forward both true, `#[NAME(ignore)]` gives enabled false.
  info.enabled = true;

  switch (attr->meta) {
    case ast::Attribute::Meta::Path:
      // A bare `#[NAME]` serves as the opposite of `ignore`, so it is accepted only where `ignore`
      // is an allowed word.
      for (std::string_view word : allowed)
        if (word == "ignore") return info;
      return Error("Empty attribute is not allowed, add one of the following parameters: " +
                       join_words(allowed),
                   span_of(attr->tokens));
    case ast::Attribute::Meta::NameValue:
      return Error("Attribute doesn't support name-value format here",
                   span_of(attr->path.tokens).join(span_of(attr->value)));
    case ast::Attribute::Meta::List:
      break;
  }
  auto items = parse_all(attr->args(), attr->args_group->span, parse_meta_list);
  if (!items) return items.release_error();
  TV_CHECK(parse_punctuated_nested_meta(info, *items, allowed));
  return info;
}

Status parse_punctuated_nested_meta(MetaInfo& info, const ast::List<polyfill::Meta>& items,
                                    std::span<const std::string_view> allowed,
                                    std::string_view wrapper) {
  for (const auto& item : items) {
    const polyfill::PathOrKeyword& name = item.name();
    if (const polyfill::MetaList* list = item.list()) {
      // `not` is recognized before the table lookup, so it works without being listed in
      // `allowed`.
      if (name.is_ident("not")) {
        if (!wrapper.empty()) {
          return Error("Attribute doesn't support multiple multiple or nested `not` parameters",
                       item.span());
        }
        TV_TRY(inner, list->parse_args_with(parse_meta_list));
        // The inner call shares `info`, so order decides: `forward, not(forward)` ends with
        // forward false.
        TV_CHECK(parse_punctuated_nested_meta(info, inner, allowed, "not"));
        continue;
      }
      auto word = allowed_word(name, allowed);
      if (!word) {
        return Error(
            "Attribute nested parameter not supported. Supported attribute parameters are: " +
                join_words(allowed),
            item.span());
      }
      return Error(concat({"Attribute doesn't support nested parameter `", *word, "` here"}),
                   item.span());
    }

    auto word = allowed_word(name, allowed);
    if (!word) {
      return Error("Attribute parameter not supported. Supported attribute parameters are: " +
                       join_words(allowed),
                   name.span());
    }
    const bool negated = !wrapper.empty();
    // `not(ignore)` fails this test and matches no later branch, so it ends in the error below, as
    // does an allowed word that has no flag here.
    if (*word == "ignore" && !negated) {
      info.enabled = false;
    } else if (*word == "forward") {
      info.forward = !negated;
    } else if (*word == "source") {
      info.source = !negated;
    } else if (*word == "backtrace") {
      info.backtrace = !negated;
    } else {
      return Error(concat({"Attribute doesn't support parameter `", *word, "` here"}), name.span());
    }
  }
  return {};
}

}  // namespace tv::utils
