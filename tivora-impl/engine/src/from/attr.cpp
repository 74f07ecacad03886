// Reading `#[from(...)]` and answering the older `#[from(types(...))]` form.
#include <optional>
#include <string>

#include "from/from.h"
#include "syntax/printer.h"
#include "utils/polyfill.h"

namespace tv::from {
namespace {

uint32_t hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  return 0;
}

void push_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The value of a string literal (plain or raw, escapes resolved, any suffix
// dropped); nothing for every other literal.
std::optional<std::string> string_value(std::string_view lit) {
  if (lit.starts_with('r')) {
    size_t hashes = 1;
    while (hashes < lit.size() && lit[hashes] == '#') ++hashes;
    if (hashes >= lit.size() || lit[hashes] != '"') return std::nullopt;
    std::string closing = "\"" + std::string(hashes - 1, '#');
    size_t end = lit.rfind(closing);
    if (end == std::string_view::npos || end <= hashes) return std::nullopt;
    return std::string(lit.substr(hashes + 1, end - hashes - 1));
  }
  if (!lit.starts_with('"')) return std::nullopt;
  size_t end = lit.rfind('"');
  if (end == 0) return std::nullopt;
  std::string_view body = lit.substr(1, end - 1);
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 >= body.size()) {
      out += body[i];
      continue;
    }
    char e = body[++i];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case 'x':
        if (i + 2 < body.size()) {
          out += static_cast<char>(hex_value(body[i + 1]) * 16 + hex_value(body[i + 2]));
          i += 2;
        }
        break;
      case 'u': {
        // \u{1F600}
        size_t close = body.find('}', i);
        if (close == std::string_view::npos) return std::nullopt;
        uint32_t cp = 0;
        for (size_t k = i + 2; k < close; ++k) {
          if (body[k] != '_') cp = cp * 16 + hex_value(body[k]);
        }
        push_utf8(out, cp);
        i = close;
        break;
      }
      case '\n':
      case '\r':
        // A line continuation skips the line break and the next line's indentation.
        while (i + 1 < body.size() && (body[i + 1] == ' ' || body[i + 1] == '\t' ||
                                       body[i + 1] == '\n' || body[i + 1] == '\r'))
          ++i;
        break;
      default:
        out += e;
        break;  // \\ \' \"
    }
  }
  return out;
}

// `(E, E, ...)` with one copy of `entry` per field.
std::string repeated(const std::string& entry, size_t n) {
  std::string out = "(";
  for (size_t i = 0; i < n; ++i) out += (i ? ", " : "") + entry;
  return out + ")";
}

// `#[from(types(i32, "u8"))]` on `Str(String)` is now `#[from(i32, u8, String)]`:
// every listed type, then the fields' own type(s), each shaped like the fields.
Error legacy_error(ParseStream& after_types, Span at, const ast::Fields& fields) {
  auto args = after_types.expect_group(Delim::Paren);
  if (!args) return std::move(args.error());
  auto entries = ast::parse_terminated<polyfill::NestedMeta>(*args, polyfill::NestedMeta::parse);
  if (!entries) return std::move(entries.error());

  const size_t n = fields.size();
  std::string list;
  auto add = [&](const std::string& text) { list += (list.empty() ? "" : ", ") + text; };
  for (const auto& entry : *entries) {
    std::string text;
    if (const Token* lit = entry.lit()) {
      auto value = string_value(lit->text);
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
    std::string own;
    for (const auto& f : fields.fields) own += (own.empty() ? "" : ", ") + pretty(f.ty->tokens);
    add("(" + own + ")");
  }
  return Error("legacy syntax, remove `types` and use `" + list + "` instead", at);
}

}  // namespace

Result<attr::Types> ConsiderLegacySyntax::parse_types(ParseStream& s) const {
  ParseStream fork = s.fork();
  if (auto path = polyfill::parse_meta_path(fork); path && path->is_ident("types")) {
    return legacy_error(fork, s.span(), fields_);
  }
  return attr::Parser::parse_types(s);
}

}  // namespace tv::from
