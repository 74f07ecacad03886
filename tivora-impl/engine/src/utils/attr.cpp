// Attribute kinds of the newer-style derives and their merge rules.
#include "utils/attr.h"

#include "syntax/printer.h"

namespace tv::attr {

namespace {

// One path that must be exactly one of `keywords`; the matching keyword (a static
// string) or `message` at the path.
Result<std::string_view> parse_keyword(ParseStream& s,
                                       std::initializer_list<std::string_view> keywords,
                                       const char* message) {
  TV_TRY(path, ast::parse_path(s));
  for (std::string_view kw : keywords) {
    if (path.is_ident(kw)) return kw;
  }
  return Error(message, span_of(path.tokens));
}

}  // namespace

Result<Types> Parser::parse_types(ParseStream& s) const {
  return Types::parse(s);
}

Span attr_span(const ast::Attribute& attr) {
  return span_of(attr.tokens);
}

Result<ParseStream> list_args(const ast::Attribute& attr) {
  // The attribute as the messages show it, made only for a message.
  auto shown = [&] {
    return std::string(attr.inner ? "#!" : "#") + "[" + pretty(attr.path.tokens) + "(...)]";
  };
  switch (attr.meta) {
    case ast::Attribute::Meta::Path:
      return Error("expected attribute arguments in parentheses: " + shown(),
                   span_of(attr.path.tokens));
    case ast::Attribute::Meta::NameValue:
      return Error("expected parentheses: " + shown(), attr.eq->span);
    case ast::Attribute::Meta::List:
      break;
  }
  return ParseStream(attr.args(), attr.args_group->span);
}

// ---- Empty ----

Result<Empty> Empty::parse(ParseStream& s) {
  if (!s.at_end()) return s.error("no attribute arguments allowed here");
  return Empty{};
}

Result<Empty> Empty::parse_attr_with(const ast::Attribute& attr, const Parser&) {
  if (attr.meta != ast::Attribute::Meta::Path) {
    return Error("no attribute arguments allowed here", attr_span(attr));
  }
  return Empty{};
}

Result<Spanning<Empty>> Empty::merge_attrs(Spanning<Empty>, Spanning<Empty> next,
                                           std::string_view name) {
  return Error("only single `#[" + std::string(name) + "]` attribute is allowed here", next.span);
}

// ---- Forward ----

Result<Forward> Forward::parse(ParseStream& s) {
  TV_TRY(kw, parse_keyword(s, {"forward"}, "only `forward` allowed here"));
  (void)kw;
  return Forward{};
}

// ---- Skip ----

Result<Skip> Skip::parse(ParseStream& s) {
  TV_TRY(kw, parse_keyword(s, {"skip", "ignore"}, "only `skip`/`ignore` allowed here"));
  Skip skip;
  skip.keyword = kw;
  return skip;
}

Result<Spanning<Skip>> Skip::merge_attrs(Spanning<Skip>, Spanning<Skip> next,
                                         std::string_view name) {
  std::string n(name);
  return Error("only single `#[" + n + "(skip)]`/`#[" + n + "(ignore)]` attribute is allowed here",
               next.span);
}

// ---- Types ----

Result<Types> Types::parse(ParseStream& s) {
  TV_TRY(list, ast::parse_terminated<ast::TypePtr>(s, ast::parse_type));
  Types types;
  types.types = std::move(list);
  return types;
}

Result<Spanning<Types>> Types::merge_attrs(Spanning<Types> prev, Spanning<Types> next,
                                           std::string_view) {
  Span span = prev.span.join(next.span);
  Types merged = std::move(prev).into_inner();
  for (auto ty : next.item.types) merged.types.push_back(ty);
  return Spanning<Types>(std::move(merged), span);
}

TokenStream Types::to_tokens() const {
  TokenStream out;
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) out.punct(',');
    out.append(types[i]->tokens);
  }
  return out;
}

Error kind_conflict(Span next, std::string_view name) {
  return Error("only single kind of `#[" + std::string(name) + "(...)]` attribute is allowed here",
               next);
}

namespace {

// Merges two attributes of a type `W` that both hold the alternative `K`, by
// `K`'s own rule.
template <class K, class W>
Result<Spanning<W>> merge_as(Spanning<W>& prev, Spanning<W>& next, std::string_view name) {
  Spanning<K> a(std::move(*std::get_if<K>(&prev.item.value)), prev.span);
  Spanning<K> b(std::move(*std::get_if<K>(&next.item.value)), next.span);
  TV_TRY(merged, K::merge_attrs(std::move(a), std::move(b), name));
  Span span = merged.span;
  return Spanning<W>(W{std::move(merged).into_inner()}, span);
}

// The first alternative of `Ks` that reads the attribute; the last one's error
// when none does. Each alternative reads the arguments afresh.
template <class V, class K, class... Rest>
Result<V> parse_first(const ast::Attribute& attr, const Parser& parser) {
  auto r = K::parse_attr_with(attr, parser);
  if (r) return V(r.take());
  if constexpr (sizeof...(Rest) == 0) {
    return r.release_error();
  } else {
    return parse_first<V, Rest...>(attr, parser);
  }
}

}  // namespace

// ---- Conversion ----

Result<Conversion> Conversion::parse_attr_with(const ast::Attribute& attr, const Parser& parser) {
  using V = decltype(Conversion::value);
  TV_TRY(value, (parse_first<V, Forward, Types>(attr, parser)));
  return Conversion{std::move(value)};
}

Result<Spanning<Conversion>> Conversion::merge_attrs(Spanning<Conversion> prev,
                                                     Spanning<Conversion> next,
                                                     std::string_view name) {
  if (prev.item.value.index() != next.item.value.index()) return kind_conflict(next.span, name);
  if (prev.item.is_forward()) return merge_as<Forward>(prev, next, name);
  return merge_as<Types>(prev, next, name);
}

// ---- FieldConversion ----

FieldConversion FieldConversion::from(Conversion c) {
  if (auto* types = std::get_if<Types>(&c.value)) return FieldConversion{std::move(*types)};
  return FieldConversion{Forward{}};
}

std::optional<Conversion> FieldConversion::to_conversion() const {
  if (is_forward()) return Conversion{Forward{}};
  if (auto* t = types()) return Conversion{*t};
  return std::nullopt;
}

Result<FieldConversion> FieldConversion::parse_attr_with(const ast::Attribute& attr,
                                                         const Parser& parser) {
  using V = decltype(FieldConversion::value);
  TV_TRY(value, (parse_first<V, Empty, Skip, Forward, Types>(attr, parser)));
  return FieldConversion{std::move(value)};
}

Result<Spanning<FieldConversion>> FieldConversion::merge_attrs(Spanning<FieldConversion> prev,
                                                               Spanning<FieldConversion> next,
                                                               std::string_view name) {
  if (prev.item.value.index() != next.item.value.index()) return kind_conflict(next.span, name);
  switch (prev.item.value.index()) {
    case 0:
      return merge_as<Empty>(prev, next, name);
    case 1:
      return merge_as<Skip>(prev, next, name);
    case 2:
      return merge_as<Forward>(prev, next, name);
    default:
      return merge_as<Types>(prev, next, name);
  }
}

}  // namespace tv::attr
