// Reading the `From` derive's model, answering the older `#[from(types(...))]`
// form, and the derive's checks.
#include <optional>
#include <string>

#include "from/from.h"
#include "syntax/literal.h"
#include "syntax/printer.h"
#include "utils/fields_ext.h"
#include "utils/polyfill.h"

namespace tv::from {
namespace {

// `(E, E, ...)` with one copy of `entry` per field.
std::string repeated(const std::string& entry, size_t n) {
  std::string out = "(";
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += ", ";
    out += entry;
  }
  out += ')';
  return out;
}

// `#[from(types(i32, "u8"))]` on `Str(String)` is now `#[from(i32, u8, String)]`:
// every listed type, then the fields' own type(s), each shaped like the fields.
Result<attr::Types> legacy_error(ParseStream& after_types, Span at, const ast::Fields& fields) {
  auto args = after_types.expect_group(Delim::Paren);
  if (!args) return args.release_error();
  auto entries = ast::parse_terminated<polyfill::NestedMeta>(*args, polyfill::NestedMeta::parse);
  if (!entries) return entries.release_error();

  const size_t n = fields.size();
  std::string list;
  auto add = [&](std::string_view text) {
    if (!list.empty()) list += ", ";
    list += text;
  };
  for (const auto& entry : *entries) {
    std::string text;
    if (const Token* lit = entry.lit()) {
      auto value = str_value(lit->text);
      if (!value) return Error("expected a type or a string literal", lit->span);
      text = std::move(*value);
    } else {
      text = pretty(entry.meta()->to_tokens());
    }
    add(n > 1 ? repeated(text, n) : text);
  }
  if (n == 1) {
    add(pretty(fields.fields[0].ty->tokens));
  } else if (n > 1) {
    std::string own = "(";
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) own += ", ";
      own += pretty(fields.fields[i].ty->tokens);
    }
    own += ')';
    add(own);
  }
  return Error(concat({"legacy syntax, remove `types` and use `", list, "` instead"}), at);
}

}  // namespace

Result<attr::Types> ConsiderLegacySyntax::parse_types(ParseStream& s) const {
  ParseStream fork = s.fork();
  if (auto path = ast::parse_path(fork); path && path->is_ident("types")) {
    return legacy_error(fork, s.span(), fields_);
  }
  return attr::Parser::parse_types(s);
}

namespace {

// A struct's or variant's conversion as its attribute asks; `unmarked` when it
// has none.
Target target_of(const ast::Fields& fields, const Token* variant,
                 const attr::FieldConversion* conversion, How unmarked) {
  Target t{&fields, variant, unmarked, {}};
  if (!conversion) return t;
  if (conversion->is_empty()) {
    t.how = How::Fields;
  } else if (conversion->skip()) {
    t.how = How::None;
  } else if (conversion->is_forward()) {
    t.how = How::Forward;
  } else {
    t.how = How::Listed;
    t.listed = conversion->types()->types;
  }
  return t;
}

}  // namespace

Result<Model> read(const utils::Item& item) {
  const ast::DeriveInput& input = item.input;
  Model model{item, {}};
  switch (input.data) {
    case ast::DeriveInput::Data::Union:
      // Nothing of a union is read: `check` rejects it.
      break;

    case ast::DeriveInput::Data::Struct: {
      // A struct's attribute is `forward` or a type list.
      TV_TRY(read, attr::parse_attrs_with<attr::Conversion>(input.attrs, item.helper,
                                                            ConsiderLegacySyntax(input.fields)));
      std::optional<attr::FieldConversion> conversion;
      if (read) conversion = attr::FieldConversion::from(read->item);
      model.targets.push_back(
          target_of(input.fields, nullptr, conversion ? &*conversion : nullptr, How::Fields));
      break;
    }

    case ast::DeriveInput::Data::Enum: {
      // Every variant is read before the unmarked ones are settled: once some
      // variant carries an explicit conversion, unmarked ones get none.
      ast::List<Target> read_targets;
      ast::List<bool> marked;
      bool has_explicit = false;
      for (const auto& v : input.variants) {
        TV_TRY(read, attr::parse_attrs_with<attr::FieldConversion>(v.attrs, item.helper,
                                                                   ConsiderLegacySyntax(v.fields)));
        if (read && !read->item.skip()) has_explicit = true;
        // A variant without fields has nothing to convert from unless it asks.
        How unmarked = v.fields.size() == 0 ? How::None : How::Fields;
        read_targets.push_back(
            target_of(v.fields, v.ident, read ? &read->item : nullptr, unmarked));
        marked.push_back(read.has_value());
      }
      if (!has_explicit) {
        model.targets = read_targets;
        break;
      }
      for (size_t i = 0; i < read_targets.size(); ++i) {
        Target t = read_targets[i];
        if (!marked[i]) t.how = How::None;
        model.targets.push_back(t);
      }
      break;
    }
  }
  return model;
}

Status check(const Model& model) {
  const ast::DeriveInput& input = model.item.input;
  if (input.data == ast::DeriveInput::Data::Union) {
    return Error("`From` cannot be derived for unions", input.keyword->span);
  }
  for (const Target& t : model.targets) {
    for (const ast::TypePtr listed : t.listed) {
      TV_CHECK(utils::check_source_type(*t.fields, *listed));
    }
  }
  return {};
}

}  // namespace tv::from
