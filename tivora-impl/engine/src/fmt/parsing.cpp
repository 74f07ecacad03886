#include "fmt/parsing.h"

#include <tuple>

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

// --- Combinators -------------------------------------------------------------

auto char_(char c) {
  return [c](std::string_view in) -> Rest {
    if (in.empty() || in.front() != c) return std::nullopt;
    return in.substr(1);
  };
}

auto str(std::string_view s) {
  return [s](std::string_view in) -> Rest {
    if (!in.starts_with(s)) return std::nullopt;
    return in.substr(s.size());
  };
}

template <class Pred>
auto check_char(Pred pred) {
  return [pred](std::string_view in) -> Rest {
    if (in.empty()) return std::nullopt;
    auto [c, len] = first_char(in);
    if (!pred(c)) return std::nullopt;
    return in.substr(len);
  };
}

// `chars` is ASCII.
auto one_of(std::string_view chars) {
  return check_char([chars](char32_t c) {
    return c < 0x80 && chars.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

auto any_char() {
  return check_char([](char32_t) { return true; });
}

Parsed<char32_t> take_any_char(std::string_view in) {
  if (in.empty()) return std::nullopt;
  auto [c, len] = first_char(in);
  return {{in.substr(len), c}};
}

template <class Pred>
auto take_while0(Pred pred) {
  return [pred](std::string_view in) -> Parsed<std::string_view> {
    std::string_view rest = in;
    while (auto next = check_char(pred)(rest)) rest = *next;
    return {{rest, consumed(in, rest)}};
  };
}

template <class Pred>
auto take_while1(Pred pred) {
  return [pred](std::string_view in) -> Parsed<std::string_view> {
    if (!check_char(pred)(in)) return std::nullopt;
    return take_while0(pred)(in);
  };
}

// One `step`, then more while `stop` does not match and `step` succeeds.
template <class Stop, class Step>
auto take_until1(Stop stop, Step step) {
  return [stop, step](std::string_view in) -> Parsed<std::string_view> {
    if (stop(in)) return std::nullopt;
    Rest rest = step(in);
    if (!rest) return std::nullopt;
    while (!stop(*rest)) {
      Rest next = step(*rest);
      if (!next) break;
      rest = next;
    }
    return {{*rest, consumed(in, *rest)}};
  };
}

template <class P>
auto lookahead(P p) {
  return [p](std::string_view in) -> Rest {
    if (!p(in)) return std::nullopt;
    return in;
  };
}

// Never fails: `p`'s value, or nothing with the input untouched.
template <class P>
auto optional_result(P p) {
  return [p](std::string_view in) {
    using T = typename decltype(p(in))::value_type::second_type;
    std::pair<std::string_view, std::optional<T>> out{in, std::nullopt};
    if (auto r = p(in)) out = {r->first, std::move(r->second)};
    return out;
  };
}

// The first of `ps`, in order, that succeeds.
template <class... Ps>
auto alt(Ps... ps) {
  return [=](std::string_view in) {
    decltype((ps, ...)(in)) out;
    ((out = ps(in)) || ...);
    return out;
  };
}

// Each of `ps` applied to the rest of the previous one.
template <class... Ps>
auto try_seq(Ps... ps) {
  return [=](std::string_view in) {
    Rest rest = in;
    ((rest = ps(*rest)) && ...);
    return rest;
  };
}

// A character-level parser yielding `value` when it matches.
template <class P, class T>
auto value(P p, T v) {
  return [p, v](std::string_view in) -> Parsed<T> {
    if (auto rest = p(in)) return {{*rest, v}};
    return std::nullopt;
  };
}

}  // namespace

std::string_view trait_name(Type ty) {
  switch (ty) {
    case Type::Display:
      return "Display";
    case Type::Debug:
    case Type::LowerDebug:
    case Type::UpperDebug:
      return "Debug";
    case Type::Octal:
      return "Octal";
    case Type::LowerHex:
      return "LowerHex";
    case Type::UpperHex:
      return "UpperHex";
    case Type::Pointer:
      return "Pointer";
    case Type::Binary:
      return "Binary";
    case Type::LowerExp:
      return "LowerExp";
    case Type::UpperExp:
      return "UpperExp";
  }
  return "Display";
}

bool is_trivial(Type ty) {
  return ty != Type::LowerDebug && ty != Type::UpperDebug;
}

// format_string := text? (maybe_format | text)*
std::optional<FormatString> format_string(std::string_view input) {
  FormatString out;
  std::string_view rest = optional_result(text)(input).first;
  for (;;) {
    if (auto f = maybe_format(rest)) {
      if (f->second) out.formats.push_back(*f->second);
      rest = f->first;
    } else if (auto t = text(rest)) {
      rest = t->first;
    } else {
      break;
    }
  }
  if (!rest.empty()) return std::nullopt;
  return out;
}

// maybe_format := "{{" | "}}" | format
Parsed<std::optional<Format>> maybe_format(std::string_view input) {
  if (Rest rest = alt(str("{{"), str("}}"))(input)) return {{*rest, std::nullopt}};
  if (auto f = format(input)) return {{f->first, f->second}};
  return std::nullopt;
}

// format := '{' argument? (':' format_spec)? '}'
Parsed<Format> format(std::string_view input) {
  Rest open = char_('{')(input);
  if (!open) return std::nullopt;
  auto [rest, arg] = optional_result(argument)(*open);
  std::optional<FormatSpec> spec;
  if (Rest colon = char_(':')(rest)) {
    auto s = format_spec(*colon);
    if (!s) return std::nullopt;
    rest = s->first;
    spec = s->second;
  }
  Rest close = char_('}')(rest);
  if (!close) return std::nullopt;
  return {{*close, Format{arg, spec}}};
}

// argument := identifier | integer
Parsed<Argument> argument(std::string_view input) {
  if (auto id = identifier(input)) return {{id->first, Argument(id->second)}};
  if (auto n = integer(input)) return {{n->first, Argument(n->second)}};
  return std::nullopt;
}

// format_spec := (any_char align | align)? sign? '#'? ('0' !'$')? count? ('.' precision)? type_
Parsed<FormatSpec> format_spec(std::string_view input) {
  FormatSpec spec;
  std::string_view rest = input;

  auto with_fill = [](std::string_view in) -> Parsed<FillAlign> {
    auto fill = take_any_char(in);
    if (!fill) return std::nullopt;
    auto a = align(fill->first);
    if (!a) return std::nullopt;
    return {{a->first, FillAlign{fill->second, a->second}}};
  };
  auto without_fill = [](std::string_view in) -> Parsed<FillAlign> {
    auto a = align(in);
    if (!a) return std::nullopt;
    return {{a->first, FillAlign{std::nullopt, a->second}}};
  };
  std::tie(rest, spec.align) = optional_result(alt(with_fill, without_fill))(rest);
  std::tie(rest, spec.sign) = optional_result(sign)(rest);
  if (Rest hash = char_('#')(rest)) {
    spec.alternate = true;
    rest = *hash;
  }
  // A `0` before `$` starts a width parameter naming position 0 instead.
  if (Rest zero =
          try_seq(char_('0'), lookahead(check_char([](char32_t c) { return c != '$'; })))(rest)) {
    spec.zero_padding = true;
    rest = *zero;
  }
  std::tie(rest, spec.width) = optional_result(count)(rest);
  if (Rest dot = char_('.')(rest)) {
    auto p = precision(*dot);
    if (!p) return std::nullopt;
    rest = p->first;
    spec.precision = p->second;
  }
  auto ty = type_(rest);
  if (!ty) return std::nullopt;
  spec.ty = ty->second;
  return {{ty->first, spec}};
}

// align := '<' | '^' | '>'
Parsed<Align> align(std::string_view input) {
  return alt(value(char_('<'), Align::Left), value(char_('^'), Align::Center),
             value(char_('>'), Align::Right))(input);
}

// sign := '+' | '-'
Parsed<Sign> sign(std::string_view input) {
  return alt(value(char_('+'), Sign::Plus), value(char_('-'), Sign::Minus))(input);
}

// precision := count | '*'
Parsed<Precision> precision(std::string_view input) {
  if (auto c = count(input)) return {{c->first, Precision(c->second)}};
  if (Rest star = char_('*')(input)) return {{*star, Precision(Star{})}};
  return std::nullopt;
}

// type_ := "x?" | "X?" | '?' | 'o' | 'x' | 'X' | 'p' | 'b' | 'e' | 'E' | &'}'
Parsed<Type> type_(std::string_view input) {
  return alt(value(str("x?"), Type::LowerDebug), value(str("X?"), Type::UpperDebug),
             value(char_('?'), Type::Debug), value(char_('o'), Type::Octal),
             value(char_('x'), Type::LowerHex), value(char_('X'), Type::UpperHex),
             value(char_('p'), Type::Pointer), value(char_('b'), Type::Binary),
             value(char_('e'), Type::LowerExp), value(char_('E'), Type::UpperExp),
             value(lookahead(char_('}')), Type::Display))(input);
}

// count := parameter | integer
Parsed<Count> count(std::string_view input) {
  if (auto p = parameter(input)) return {{p->first, Count(p->second)}};
  if (auto n = integer(input)) return {{n->first, Count(n->second)}};
  return std::nullopt;
}

// parameter := argument '$'
Parsed<Argument> parameter(std::string_view input) {
  auto arg = argument(input);
  if (!arg) return std::nullopt;
  Rest dollar = char_('$')(arg->first);
  if (!dollar) return std::nullopt;
  return {{*dollar, arg->second}};
}

// identifier := XID_Start XID_Continue* | '_' XID_Continue+
Parsed<std::string_view> identifier(std::string_view input) {
  Rest head =
      alt(check_char(is_xid_start), try_seq(char_('_'), check_char(is_xid_continue)))(input);
  if (!head) return std::nullopt;
  std::string_view rest = take_while0(is_xid_continue)(*head)->first;
  return {{rest, consumed(input, rest)}};
}

// integer := [0-9]+   (fails when it does not fit in 64 bits)
Parsed<uint64_t> integer(std::string_view input) {
  auto digits = take_while1(is_digit)(input);
  if (!digits) return std::nullopt;
  uint64_t n = 0;
  for (char d : digits->second) {
    uint64_t digit = static_cast<uint64_t>(d - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return {{digits->first, n}};
}

// text := (!('{' | '}') any_char)+
Parsed<std::string_view> text(std::string_view input) {
  return take_until1(one_of("{}"), any_char())(input);
}

}  // namespace tv::fmt::parsing
