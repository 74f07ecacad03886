#include "fmt/mod.h"

#include "syntax/hash_table.h"
#include "syntax/literal.h"
#include "syntax/quote.h"
#include "utils/generics.h"

namespace tv::fmt {
namespace {

// A literal token, or a negative number written as `-` and a literal, or the
// literals `true` and `false`; the token that carries the value, else null.
const Token* eat_literal(ParseStream& s) {
  const Token* t = s.peek(0);
  if (!t) return nullptr;
  if (t->kind == TokenKind::Literal || t->is_ident("true") || t->is_ident("false"))
    return &s.next();
  const Token* num = s.peek(1);
  if (t->is_punct('-') && num && num->kind == TokenKind::Literal && !num->text.empty() &&
      num->text[0] >= '0' && num->text[0] <= '9') {
    s.next();
    return &s.next();
  }
  return nullptr;
}

// Whether the stream starts with a path that is exactly `name`, followed by `=`;
// both are consumed from the fork `f`.
bool eat_legacy_head(ParseStream& f, std::string_view name) {
  // Such a path starts with the identifier itself: anything else (a format
  // string, most often) is not one, and needs no parse that builds an error.
  const Token* first = f.peek_first_token();
  if (!first || !first->is_ident(name)) return false;
  auto path = ast::parse_path(f);
  return path && path->is_ident(name) && f.eat_punct('=');
}

bool any_modifier(const parsing::Format& f) {
  if (!f.spec) return false;
  const parsing::FormatSpec& s = *f.spec;
  return s.align || s.sign || s.alternate || s.zero_padding || s.width || s.precision ||
         !parsing::is_trivial(s.ty);
}

std::string_view trait_of(const parsing::Format& f) {
  return f.spec ? parsing::trait_name(f.spec->ty) : "Display";
}

// `_N` names the unnamed field N.
std::optional<uint64_t> tuple_index(std::string_view name) {
  if (!name.starts_with('_')) return std::nullopt;
  auto n = parsing::integer(name.substr(1));
  if (!n || !n->rest.empty()) return std::nullopt;
  return n->value;
}

// The fields by the names placeholders give them: a named field's identifier
// (without `r#`), `_N` for unnamed field N.
class FieldIndex {
 public:
  explicit FieldIndex(const ast::Fields& fields) : fields_(fields) {
    // A few fields are searched in place; a table pays only for many.
    if (fields.style != ast::Fields::Style::Named || fields.size() <= kSearched) return;
    for (uint32_t i = 0; i < fields.size(); ++i) {
      // A repeated name keeps its first field.
      Probe probe{fields_, fields.fields[i].ident->unraw()};
      named_.add(hash_text(probe.name), is_named, &probe, i);
    }
  }

  const ast::Field* find(std::string_view name) const {
    if (auto index = tuple_index(name)) {
      if (fields_.style != ast::Fields::Style::Unnamed || *index >= fields_.size()) return nullptr;
      return &fields_.fields[*index];
    }
    if (fields_.style != ast::Fields::Style::Named) return nullptr;
    if (fields_.size() <= kSearched) {
      for (const ast::Field& f : fields_.fields) {
        if (f.ident->unraw() == name) return &f;  // the first, as the map keeps
      }
      return nullptr;
    }
    Probe probe{fields_, name};
    const HashSlots::Slot& slot = named_.find(hash_text(name), is_named, &probe);
    return slot.entry == 0 ? nullptr : &fields_.fields[slot.entry - 1];
  }

 private:
  struct Probe {
    const ast::Fields& fields;
    std::string_view name;
  };
  static bool is_named(const void* probe, uint32_t position) {
    const auto& p = *static_cast<const Probe*>(probe);
    return p.fields.fields[position].ident->unraw() == p.name;
  }

  static constexpr size_t kSearched = 16;
  const ast::Fields& fields_;
  HashSlots named_;  // positions of `fields_` by name, when there are many
};

// The name the generated code binds a field to: its identifier, `_N` for an
// unnamed one.
Token binding_of(const ast::Field& f) {
  if (f.ident) return *f.ident;
  // `_` and the digits of the index, written from the end.
  char text[24];
  size_t at = sizeof text;
  uint64_t n = f.index;
  do {
    text[--at] = char('0' + n % 10);
    n /= 10;
  } while (n != 0);
  text[--at] = '_';
  return ident_token(std::string_view(text + at, sizeof text - at));
}

// Whether the identifier `id` of an argument names the field bound to `binding`,
// with or without `r#`.
bool names_binding(const Token& id, const Token& binding) {
  return id.text == binding.text || id.text == binding.unraw();
}

// `.display()`
void push_display_call(TokenStream& out) {
  put_punct(out, '.');
  put(out, Token::ident("display"));
  out.close(out.open(Delim::Paren));
}

// `NAME = *NAME`
void push_deref_arg(TokenStream& out, const Token& binding) {
  put(out, binding);
  put_punct(out, '=');
  put_punct(out, '*');
  put(out, binding);
}

// `text`, after a comma unless it is the first of `count`, between `quote`s.
void append_text(std::string& out, size_t& count, std::string_view quote, std::string_view text) {
  if (count++ > 0) out += ", ";
  out += quote;
  out += text;
  out += quote;
}

// Whether some placeholders refer to the name `name` (when not empty) or to the
// position `*index` (when given), and all of them ask for `Display`.
bool only_display(const ast::List<Placeholder>& placeholders, std::string_view name,
                  const size_t* index) {
  bool any = false;
  for (const Placeholder& p : placeholders) {
    bool refers =
        p.arg.is_name() ? !name.empty() && p.arg.name == name : index && p.arg.index == *index;
    if (!refers) continue;
    if (p.trait_name != "Display") return false;
    any = true;
  }
  return any;
}

Placeholder placeholder_of(const parsing::Format& f, uint64_t& next_implicit) {
  Placeholder p;
  p.arg = f.arg ? *f.arg : parsing::Argument(next_implicit++);
  p.has_modifiers = any_modifier(f);
  p.trait_name = trait_of(f);
  return p;
}

bool in_list(std::string_view name, const utils::NameSet& names) {
  return names.contains(name);
}

}  // namespace

// --- Placeholders ------------------------------------------------------------

namespace {

// The placeholders read so far, and the position the next implicit one takes.
struct Reading {
  ast::List<Placeholder> placeholders;
  uint64_t next_implicit = 0;
};

}  // namespace

ast::List<Placeholder> Placeholder::parse_fmt_string(std::string_view text) {
  Reading r;
  auto push = [](void* reading, const parsing::Format& f) {
    auto& read = *static_cast<Reading*>(reading);
    read.placeholders.push_back(placeholder_of(f, read.next_implicit));
  };
  if (!parsing::for_each_format(text, push, &r)) return {};
  return r.placeholders;
}

// --- Arguments -----------------------------------------------------------------

Status FmtArgument::parse(ParseStream& s, ast::ExprScanner& scanner, FmtArgument& out) {
  const Token* first = s.peek(0);
  const Token* second = s.peek(1);
  if (first && first->is_ident() && !is_keyword(first->text) && first->text != "_" && second &&
      second->is_punct('=')) {
    out.alias_ident = &s.next();
    out.alias_eq = &s.next();
  }
  TV_TRY(expr, Expr::parse(s, scanner));
  out.expr = expr;
  return {};
}

void FmtArgument::to_tokens(TokenStream& out) const {
  if (alias_ident) {
    put(out, *alias_ident);
    put(out, *alias_eq);
  }
  expr.to_tokens(out);
}

// --- Formats -------------------------------------------------------------------

Status FmtAttribute::check_legacy_fmt(const ParseStream& s) {
  ParseStream f = s.fork();
  if (!eat_legacy_head(f, "fmt")) return {};
  // Literals and identifiers separated by commas, a trailing one allowed; the
  // suggestion holds the identifiers and the strings' values (the first, the
  // format, quoted), and no other literal.
  std::string suggestion;
  size_t texts = 0;
  for (size_t i = 0; !f.at_end(); ++i) {
    const Token* t = eat_literal(f);
    if (!t) {
      auto id = f.expect_ident();
      if (!id) return {};
      t = *id;
    }
    if (t->kind == TokenKind::Ident) {
      if (!t->is_ident("true") && !t->is_ident("false"))
        append_text(suggestion, texts, {}, t->text);
    } else if (auto value = str_value(t->text)) {
      append_text(suggestion, texts, i == 0 ? std::string_view("\"") : std::string_view(), *value);
    }
    if (f.at_end()) break;
    if (!f.eat_punct(',')) return {};
  }
  if (texts == 0) return {};
  return error_at(s.span(), {"legacy syntax, remove `fmt =` and use `", suggestion, "` instead"});
}

// `check_legacy_fmt` is left to the caller, `ContainerAttributes::parse_into`.
Status FmtAttribute::parse(ParseStream& s, FmtAttribute& out) {
  TV_TRY(lit, s.expect_str_literal());
  out.lit = lit;
  if (auto plain = str_value_view(lit->text)) {
    out.value = *plain;
  } else if (auto value = str_value(lit->text)) {
    out.value = intern(*value);
  }
  if (auto whole = parsing::format(out.value); whole && whole->rest.empty()) {
    uint64_t next_implicit = 0;
    out.placeholders.push_back(placeholder_of(whole->value, next_implicit));
    out.single_placeholder = true;
  } else {
    out.placeholders = Placeholder::parse_fmt_string(out.value);
  }
  if (s.peek_punct(',')) out.comma = &s.next();
  ast::ExprScanner arguments(s.rest());
  const Token* comma = nullptr;  // the one before the next argument
  while (!s.at_end()) {
    FmtArgument arg;
    arg.comma = comma;
    TV_CHECK(FmtArgument::parse(s, arguments, arg));
    out.args.push_back(arg);
    if (s.at_end()) break;
    TV_TRY(next, s.expect_punct(','));
    comma = next;
  }
  return {};
}

void FmtAttribute::to_tokens(TokenStream& out, std::span<const size_t> displayed) const {
  put(out, *lit);
  // A comma with no argument after it is left out: the expansion writes its own
  // comma after the format, and `"x", ,` would not compile.
  if (comma && !args.empty()) put(out, *comma);
  size_t next = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) put(out, *args[i].comma);
    args[i].to_tokens(out);
    if (next < displayed.size() && displayed[next] == i) {
      push_display_call(out);
      ++next;
    }
  }
}

Span FmtAttribute::span() const {
  if (!args.empty()) return span_of(to_tokens());
  return comma ? lit->span.join(comma->span) : lit->span;
}

std::optional<size_t> FmtAttribute::alias_index(std::string_view name) const {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].alias_ident && args[i].alias_ident->text == name) return i;
  }
  return std::nullopt;
}

std::optional<std::string_view> FmtAttribute::resolve(const parsing::Argument& arg) const {
  const FmtArgument* named = nullptr;
  if (arg.is_name()) {
    auto alias = alias_index(arg.name);
    if (!alias) return arg.name;
    named = &args[*alias];
  } else if (arg.index < args.size()) {
    if (args[arg.index].alias_ident) return std::nullopt;
    named = &args[arg.index];
  } else {
    return std::nullopt;
  }
  if (auto id = named->expr.ident()) return id->text;
  return std::nullopt;
}

ast::List<Placeholder> FmtAttribute::placeholders_by_arg(std::string_view name) const {
  ast::List<Placeholder> out;
  for (const Placeholder& p : placeholders) {
    if (resolve(p.arg) == name) out.push_back(p);
  }
  return out;
}

bool FmtAttribute::contains_arg(std::string_view name) const {
  for (const Placeholder& p : placeholders) {
    if (resolve(p.arg) == name) return true;
  }
  return false;
}

ast::List<BoundedType> FmtAttribute::bounded_types(const ast::Fields& fields) const {
  ast::List<BoundedType> out;
  FieldIndex index(fields);
  for (const Placeholder& p : placeholders) {
    auto name = resolve(p.arg);
    if (!name) continue;
    if (const ast::Field* field = index.find(*name)) out.push_back({field->ty, p.trait_name});
  }
  return out;
}

Maybe<TransparentCall> FmtAttribute::transparent_call() const {
  if (!single_placeholder) return std::nullopt;
  const Placeholder& p = placeholders[0];
  if (p.has_modifiers) return std::nullopt;

  // The one argument: a sole explicit one that the placeholder names by position
  // or by its alias, else the name itself.
  std::string_view name = p.arg.name;
  if (args.empty()) {
    if (!p.arg.is_name()) return std::nullopt;
    return TransparentCall{Expr(ident_token(name)), ident_token(p.trait_name)};
  }
  if (args.size() > 1) return std::nullopt;
  const FmtArgument& only = args[0];
  if (p.arg.is_name() && !(only.alias_ident && only.alias_ident->text == name)) {
    return std::nullopt;
  }
  return TransparentCall{only.expr, ident_token(p.trait_name)};
}

Maybe<TransparentCall> FmtAttribute::transparent_call_on_fields(const ast::Fields& fields) const {
  auto call = transparent_call();
  if (!call) return std::nullopt;
  if (const Token* id = call->expr.ident()) {
    for (const ast::Field& f : fields.fields) {
      Token binding = binding_of(f);
      if (names_binding(*id, binding)) {
        call->expr = Expr(binding);
        return call;
      }
    }
  }
  TokenStream borrowed;
  put_punct(borrowed, '&');
  borrowed.group(Delim::Paren, call->expr.tokens());
  call->expr = Expr(borrowed);
  return call;
}

ast::List<Token> FmtAttribute::deref_bindings(const ast::Fields& fields) const {
  ast::List<Token> out;
  utils::NameSet pointers;  // the names formatted with `{:p}`
  for (const Placeholder& p : placeholders) {
    if (p.arg.is_name() && p.trait_name == "Pointer") pointers.insert(p.arg.name);
  }
  if (pointers.empty()) return out;
  for (const ast::Field& f : fields.fields) {
    Token binding = binding_of(f);
    if (pointers.contains(binding.unraw()) && !alias_index(binding.text)) out.push_back(binding);
  }
  return out;
}

FmtAttribute::PathDisplays FmtAttribute::path_displays(const ast::Fields& fields) const {
  PathDisplays out;
  ast::List<Token> bindings;  // of the path fields; the names are made only for them
  for (const ast::Field& f : fields.fields) {
    if (!utils::is_fs_path_type(*f.ty)) continue;
    bindings.push_back(binding_of(f));
  }
  if (bindings.empty()) return out;
  for (const Token& binding : bindings) {
    // An alias of the same name is an explicit argument, looked at below.
    if (alias_index(binding.text)) continue;
    if (only_display(placeholders, binding.unraw(), nullptr)) out.names.push_back(binding);
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const Token* id = args[i].expr.ident();
    if (!id) continue;
    bool is_path = false;
    for (const Token& binding : bindings) is_path = is_path || names_binding(*id, binding);
    if (!is_path) continue;
    std::string_view alias = args[i].alias_ident ? args[i].alias_ident->text : "";
    if (only_display(placeholders, alias, &i)) out.args.push_back(i);
  }
  return out;
}

TokenStream FmtAttribute::write_args(const ast::Fields& fields, const PathDisplays& paths) const {
  TokenStream out;
  to_tokens(out, {paths.args.data(), paths.args.size()});
  put_punct(out, ',');
  ast::List<Token> deref = deref_bindings(fields);
  for (size_t i = 0; i < deref.size(); ++i) {
    if (i > 0) put_punct(out, ',');
    push_deref_arg(out, deref[i]);
  }
  for (size_t i = 0; i < paths.names.size(); ++i) {
    if (i > 0 || !deref.empty()) put_punct(out, ',');
    put(out, paths.names[i]);
    put_punct(out, '=');
    put(out, paths.names[i]);
    push_display_call(out);
  }
  return out;
}

// --- Bounds ----------------------------------------------------------------------

Status BoundsAttribute::check_legacy_fmt(const ParseStream& s) {
  ParseStream f = s.fork();
  if (!eat_legacy_head(f, "bound")) return {};
  const Token* lit = eat_literal(f);
  if (!lit || lit->kind != TokenKind::Literal) return {};
  auto value = str_value(lit->text);
  if (!value) return {};
  return error_at(s.span(), {"legacy syntax, use `bound(", *value, ")` instead"});
}

Status BoundsAttribute::parse(ParseStream& s, BoundsAttribute& out) {
  TV_CHECK(check_legacy_fmt(s));
  TV_TRY(path, ast::parse_path(s));
  if (!path.is_ident("bound") && !path.is_ident("bounds")) {
    return error_at(span_of(path.tokens), {"unknown attribute argument, expected `bound(...)`"});
  }
  TV_TRY(inner, s.expect_group(Delim::Paren));
  // Comma-separated, a trailing comma allowed.
  while (!inner.at_end()) {
    TV_TRY(predicate, ast::parse_where_predicate(inner));
    out.predicates.push_back(predicate);
    if (inner.at_end()) break;
    TV_CHECK(inner.expect_punct(','));
  }
  return {};
}

// --- Container attributes ----------------------------------------------------------

Status ContainerAttributes::read(std::span<const ast::Attribute> attrs, std::string_view name,
                                 ContainerAttributes& out) {
  bool first = true;
  for (const auto& a : attrs) {
    if (!a.path.is_ident(name)) continue;
    TV_TRY(args, attr::list_args(a));
    if (first) {
      // The usual case, one attribute: read in place.
      TV_CHECK(parse_into(args, out));
      TV_CHECK(args.expect_end());
      first = false;
      continue;
    }
    ContainerAttributes next;
    TV_CHECK(parse_into(args, next));
    TV_CHECK(args.expect_end());
    if (out.fmt && next.fmt) {
      return error_at(attr::attr_span(a),
                      {"multiple `#[", name, "(\"...\", ...)]` attributes aren't allowed"});
    }
    for (const auto& p : next.bounds.predicates) out.bounds.predicates.push_back(p);
    if (next.fmt) out.fmt = next.fmt;
  }
  return {};
}

Status ContainerAttributes::parse_into(ParseStream& s, ContainerAttributes& out) {
  TV_CHECK(FmtAttribute::check_legacy_fmt(s));
  Speculation as_fmt(s);
  FmtAttribute fmt;
  if (FmtAttribute::parse(as_fmt.fork(), fmt)) {
    as_fmt.commit();
    out.fmt = fmt;
    return {};
  }
  return BoundsAttribute::parse(s, out.bounds);
}

// --- Generic parameters in types ----------------------------------------------------

namespace {

// The search of `contains_generics`: a parameter named by a path whose first
// segment has no arguments (`T`, `T::Assoc`, `Vec<T>`, `fn(T)`, `dyn Tr<T>`), in
// type arguments and associated types (`Iterator<Item = T>`), not inside `impl
// Trait`, bounds of associated types, lifetimes or const arguments.
struct MentionsParam : ast::TypeVisitor {
  const utils::NameSet& params;
  bool found = false;

  explicit MentionsParam(const utils::NameSet& p) : params(p) {}

  bool enter_type(const ast::Type& ty) override { return ty.kind != ast::Type::Kind::ImplTrait; }
  void visit_path(const ast::Path& path) override {
    if (path.segments.empty()) return;
    const ast::PathSegment& first = path.segments[0];
    if (first.arguments.kind == ast::PathArguments::Kind::None &&
        in_list(first.ident->text, params)) {
      found = true;
      stop();
    }
  }
  bool enter_argument(const ast::GenericArgument& arg) override {
    // Of `Item<'a> = T`, only `T`.
    if (arg.kind == ast::GenericArgument::Kind::AssocType) ast::walk_type(*arg.type, *this);
    return arg.kind == ast::GenericArgument::Kind::Type;
  }
};

}  // namespace

bool contains_generics(const ast::Type& ty, const utils::NameSet& params) {
  if (params.empty()) return false;
  MentionsParam search(params);
  ast::walk_type(ty, search);
  return search.found;
}

// --- Names -------------------------------------------------------------------------

Token fmt_arg_ident(const ast::Field& field) {
  return binding_of(field);
}

ErrorBox error_at(Span at, std::initializer_list<std::string_view> parts) {
  return {box_error(Error(concat(parts), at))};
}

void put(TokenStream& out, const Token& t) {
  out.append(Tokens(&t, 1));
}

void put_punct(TokenStream& out, char c) {
  put(out, Token::punct(c));
}

const FormattingTrait* find_formatting_trait(std::string_view name) {
  static constexpr FormattingTrait kTraits[] = {
      {"Display", "display", "{}"},      {"Debug", "debug", ""},
      {"Binary", "binary", "{:b}"},      {"Octal", "octal", "{:o}"},
      {"LowerHex", "lower_hex", "{:x}"}, {"UpperHex", "upper_hex", "{:X}"},
      {"LowerExp", "lower_exp", "{:e}"}, {"UpperExp", "upper_exp", "{:E}"},
      {"Pointer", "pointer", "{:p}"},
  };
  for (const FormattingTrait& t : kTraits) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

}  // namespace tv::fmt
