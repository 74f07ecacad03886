#include "fmt/parsing.h"

#include <utility>

#include "syntax/unicode.h"

namespace tv::fmt::parsing {
namespace {

// What the character-level parsers yield: only the rest of the input.
using Rest = std::optional<std::string_view>;

// The first Unicode scalar of a non-empty text and its length in bytes. The text
// comes from a string literal and so is valid UTF-8; should a byte not fit, it is
// taken alone as U+FFFD rather than read past the end.
std::pair<char32_t, size_t> first_char(std::string_view s) {
  size_t len = 1;
  char32_t c = decode_utf8(s, 0, len);
  return {c == kBadUtf8 ? char32_t{0xFFFD} : c, len};
}

bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

// The part of `in` that a parser consumed before stopping at `rest`.
std::string_view consumed(std::string_view in, std::string_view rest) {
  return in.substr(0, in.size() - rest.size());
}

// `in` without the character `c` in front, or nothing.
Rest skip_char(std::string_view in, char c) {
  if (in.empty() || in.front() != c) return std::nullopt;
  return in.substr(1);
}

// `in` without the one character in front when `pred` holds for it, or nothing.
Rest skip_if(std::string_view in, bool (*pred)(char32_t)) {
  if (in.empty()) return std::nullopt;
  auto [c, len] = first_char(in);
  if (!pred(c)) return std::nullopt;
  return in.substr(len);
}

// `in` without the longest run in front whose characters satisfy `pred`.
std::string_view skip_while(std::string_view in, bool (*pred)(char32_t)) {
  while (Rest next = skip_if(in, pred)) in = *next;
  return in;
}

Parsed<char32_t> take_any_char(std::string_view in) {
  if (in.empty()) return std::nullopt;
  auto [c, len] = first_char(in);
  return {{in.substr(len), c}};
}

}  // namespace

std::string_view trait_name(Type ty) {
  // By `Type`, in its order.
  static constexpr std::string_view kTraits[] = {
      "Display",  "Debug",   "Debug",  "Debug",    "Octal",    "LowerHex",
      "UpperHex", "Pointer", "Binary", "LowerExp", "UpperExp",
  };
  static_assert(sizeof kTraits / sizeof kTraits[0] == static_cast<size_t>(Type::UpperExp) + 1);
  return kTraits[static_cast<size_t>(ty)];
}

bool is_trivial(Type ty) {
  return ty != Type::LowerDebug && ty != Type::UpperDebug;
}

// format_string := text? (maybe_format | text)*
bool for_each_format(std::string_view input, void (*each)(void* context, const Format& format),
                     void* context) {
  std::string_view rest = input;
  if (auto t = text(input)) rest = t->rest;
  for (;;) {
    if (auto f = maybe_format(rest)) {
      if (f->value) each(context, *f->value);
      rest = f->rest;
    } else if (auto t = text(rest)) {
      rest = t->rest;
    } else {
      break;
    }
  }
  return rest.empty();
}

// maybe_format := "{{" | "}}" | format
Parsed<Maybe<Format>> maybe_format(std::string_view input) {
  if (input.starts_with("{{") || input.starts_with("}}")) return {{input.substr(2), std::nullopt}};
  if (auto f = format(input)) return {{f->rest, f->value}};
  return std::nullopt;
}

// format := '{' argument? (':' format_spec)? '}'
Parsed<Format> format(std::string_view input) {
  Rest open = skip_char(input, '{');
  if (!open) return std::nullopt;
  std::string_view rest = *open;
  Maybe<Argument> arg;
  if (auto a = argument(rest)) {
    rest = a->rest;
    arg = a->value;
  }
  Maybe<FormatSpec> spec;
  if (Rest colon = skip_char(rest, ':')) {
    auto s = format_spec(*colon);
    if (!s) return std::nullopt;
    rest = s->rest;
    spec = s->value;
  }
  Rest close = skip_char(rest, '}');
  if (!close) return std::nullopt;
  return {{*close, Format{arg, spec}}};
}

// argument := identifier | integer
Parsed<Argument> argument(std::string_view input) {
  if (auto id = identifier(input)) return {{id->rest, Argument(id->value)}};
  if (auto n = integer(input)) return {{n->rest, Argument(n->value)}};
  return std::nullopt;
}

// format_spec := (any_char align | align)? sign? '#'? ('0' !'$')? count? ('.' precision)? type_
Parsed<FormatSpec> format_spec(std::string_view input) {
  FormatSpec spec;
  std::string_view rest = input;

  // A fill character is taken when an alignment follows it.
  if (auto fill = take_any_char(rest)) {
    if (auto a = align(fill->rest)) {
      spec.align = FillAlign{fill->value, a->value};
      rest = a->rest;
    }
  }
  if (!spec.align) {
    if (auto a = align(rest)) {
      spec.align = FillAlign{std::nullopt, a->value};
      rest = a->rest;
    }
  }
  if (auto sg = sign(rest)) {
    spec.sign = sg->value;
    rest = sg->rest;
  }
  if (Rest hash = skip_char(rest, '#')) {
    spec.alternate = true;
    rest = *hash;
  }
  // A `0` before `$` starts a width parameter naming position 0 instead.
  if (Rest zero = skip_char(rest, '0'); zero && !zero->empty() && first_char(*zero).first != '$') {
    spec.zero_padding = true;
    rest = *zero;
  }
  if (auto width = count(rest)) {
    spec.width = width->value;
    rest = width->rest;
  }
  if (Rest dot = skip_char(rest, '.')) {
    auto p = precision(*dot);
    if (!p) return std::nullopt;
    rest = p->rest;
    spec.precision = p->value;
  }
  auto ty = type_(rest);
  if (!ty) return std::nullopt;
  spec.ty = ty->value;
  return {{ty->rest, spec}};
}

// align := '<' | '^' | '>'
Parsed<Align> align(std::string_view input) {
  if (input.empty()) return std::nullopt;
  switch (input.front()) {
    case '<':
      return {{input.substr(1), Align::Left}};
    case '^':
      return {{input.substr(1), Align::Center}};
    case '>':
      return {{input.substr(1), Align::Right}};
  }
  return std::nullopt;
}

// sign := '+' | '-'
Parsed<Sign> sign(std::string_view input) {
  if (Rest rest = skip_char(input, '+')) return {{*rest, Sign::Plus}};
  if (Rest rest = skip_char(input, '-')) return {{*rest, Sign::Minus}};
  return std::nullopt;
}

// precision := count | '*'
Parsed<Precision> precision(std::string_view input) {
  if (auto c = count(input)) return {{c->rest, Precision(c->value)}};
  if (Rest star = skip_char(input, '*')) return {{*star, Precision(Star{})}};
  return std::nullopt;
}

// type_ := "x?" | "X?" | '?' | 'o' | 'x' | 'X' | 'p' | 'b' | 'e' | 'E' | &'}'
Parsed<Type> type_(std::string_view input) {
  struct Spelling {
    std::string_view text;
    Type ty;
  };
  static constexpr Spelling kSpellings[] = {
      {"x?", Type::LowerDebug}, {"X?", Type::UpperDebug}, {"?", Type::Debug},   {"o", Type::Octal},
      {"x", Type::LowerHex},    {"X", Type::UpperHex},    {"p", Type::Pointer}, {"b", Type::Binary},
      {"e", Type::LowerExp},    {"E", Type::UpperExp},
  };
  for (const Spelling& sp : kSpellings) {
    if (input.starts_with(sp.text)) return {{input.substr(sp.text.size()), sp.ty}};
  }
  if (input.starts_with('}')) return {{input, Type::Display}};
  return std::nullopt;
}

// count := parameter | integer
Parsed<Count> count(std::string_view input) {
  if (auto p = parameter(input)) return {{p->rest, Count(p->value)}};
  if (auto n = integer(input)) return {{n->rest, Count(n->value)}};
  return std::nullopt;
}

// parameter := argument '$'
Parsed<Argument> parameter(std::string_view input) {
  auto arg = argument(input);
  if (!arg) return std::nullopt;
  Rest dollar = skip_char(arg->rest, '$');
  if (!dollar) return std::nullopt;
  return {{*dollar, arg->value}};
}

// identifier := XID_Start XID_Continue* | '_' XID_Continue+
Parsed<std::string_view> identifier(std::string_view input) {
  Rest head = skip_if(input, is_xid_start);
  if (!head) {
    if (Rest underscore = skip_char(input, '_')) head = skip_if(*underscore, is_xid_continue);
  }
  if (!head) return std::nullopt;
  std::string_view rest = skip_while(*head, is_xid_continue);
  return {{rest, consumed(input, rest)}};
}

// integer := [0-9]+   (fails when it does not fit in 64 bits)
Parsed<uint64_t> integer(std::string_view input) {
  std::string_view rest = skip_while(input, is_digit);
  if (rest.size() == input.size()) return std::nullopt;
  uint64_t n = 0;
  for (char d : consumed(input, rest)) {
    uint64_t digit = static_cast<uint64_t>(d - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return {{rest, n}};
}

// text := (!('{' | '}') any_char)+
// A byte search: a brace is ASCII, and no byte of a longer character is.
Parsed<std::string_view> text(std::string_view input) {
  size_t end = 0;
  while (end < input.size() && input[end] != '{' && input[end] != '}') ++end;
  if (end == 0) return std::nullopt;
  return {{input.substr(end), input.substr(0, end)}};
}

}  // namespace tv::fmt::parsing
