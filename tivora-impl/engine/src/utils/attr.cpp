// Attribute kinds of the newer-style derives and their merge rules.
#include "utils/attr.h"

#include "syntax/printer.h"

namespace tv::attr {

namespace {

// One path that must be exactly one of `keywords`: the matching keyword (a static
// string) into `found`, or `message` at the path.
Status parse_keyword(ParseStream& s, std::initializer_list<std::string_view> keywords,
                     const char* message, std::string_view& found) {
  // The whole path is read before it is compared, so `a::forward` is rejected with a span over all
  // of it. Tokens after the path are left alone here; `ParseMultiple` rejects them with
  // `expect_end`.
  TV_TRY(path, ast::parse_path(s));
  for (std::string_view kw : keywords) {
    if (path.is_ident(kw)) {
      // The view comes from the caller's list, not from the parsed tokens, so it stays valid
      // however long the tokens live. `Skip::keyword` depends on this.
      found = kw;
      return {};
    }
  }
  return Error(message, span_of(path.tokens));
}

// `prev`'s types followed by `next`'s, in a fresh list: `prev` may share its
// elements with a copy.
Types joined(const Types& prev, const Types& next) {
  // Order is kept and nothing is deduplicated: `A` joined with `A, B` gives `A, A, B`.
  Types merged;
  for (auto ty : prev.types) merged.types.push_back(ty);
  for (auto ty : next.types) merged.types.push_back(ty);
  return merged;
}

// Shared by the bare kind and the field-level kind, so both report a repetition in the same words.
ErrorBox repeated_bare_attr(Span next, std::string_view name) {
  return {
      box_error(Error(concat({"only single `#[", name, "]` attribute is allowed here"}), next))};
}

// Names both spellings because `skip` followed by `ignore` counts as a repetition too.
ErrorBox repeated_skip_attr(Span next, std::string_view name) {
  return {box_error(Error(concat({"only single `#[", name, "(skip)]`/`#[", name,
                                  "(ignore)]` attribute is allowed here"}),
                          next))};
}

}  // namespace

// `Parser::parse<Types>` lands here, so an override changes every type list read through that
// parser. The default must call `Types::parse` directly: going through `parse<Types>` would come
// straight back.
Result<Types> Parser::parse_types(ParseStream& s) const {
  return Types::parse(s);
}

Span attr_span(const ast::Attribute& attr) {
  return span_of(attr.tokens);
}

// The error text rebuilds the attribute as it should have been written: a bare `#[from]` is
// answered with `#[from(...)]`, and an inner attribute keeps its `#!`.
Result<ParseStream> list_args(const ast::Attribute& attr) {
  auto shown = [&](const char* head) {
    return concat({head, attr.inner ? "#!" : "#", "[", pretty(attr.path.tokens), "(...)]"});
  };
  switch (attr.meta) {
    case ast::Attribute::Meta::Path:
      return Error(shown("expected attribute arguments in parentheses: "),
                   span_of(attr.path.tokens));
    case ast::Attribute::Meta::NameValue:
      // Points at the `=`, the place where the parenthesis should have been.
      return Error(shown("expected parentheses: "), attr.eq->span);
    case ast::Attribute::Meta::List:
      break;
  }
  // Only the list form gets this far, so `args_group` may be dereferenced. Its span goes along
  // because an empty `()` has no inner token to supply one.
  return ParseStream(attr.args(), attr.args_group->span);
}

// ---- Empty ----

Result<Empty> Empty::parse(ParseStream& s) {
  if (!s.at_end()) return s.error("no attribute arguments allowed here");
  return Empty{};
}

// Replaces the `ParseMultiple` version, which goes through `list_args` and would reject the bare
// form. Even `#[NAME()]` is an error here; a field-level `()` is therefore left for the type list,
// which may be empty.
Result<Empty> Empty::parse_attr_with(const ast::Attribute& attr, const Parser&) {
  if (attr.meta != ast::Attribute::Meta::Path) {
    return Error("no attribute arguments allowed here", attr_span(attr));
  }
  return Empty{};
}

// Two bare attributes never combine, so the merge fails whatever the values are, at the second
// one.
Result<Spanning<Empty>> Empty::merge_attrs(Spanning<Empty>, Spanning<Empty> next,
                                           std::string_view name) {
  return repeated_bare_attr(next.span, name);
}

// ---- Forward ----

Result<Forward> Forward::parse(ParseStream& s) {
  std::string_view kw;
  // There is one possible keyword, so the match itself is the result and `kw` is dropped.
  TV_CHECK(parse_keyword(s, {"forward"}, "only `forward` allowed here", kw));
  return Forward{};
}

// ---- Skip ----

Result<Skip> Skip::parse(ParseStream& s) {
  Skip skip;
  TV_CHECK(parse_keyword(s, {"skip", "ignore"}, "only `skip`/`ignore` allowed here", skip.keyword));
  return skip;
}

// Hides the inherited merge so that the message can spell out `skip` and `ignore` instead of
// `(...)`.
Result<Spanning<Skip>> Skip::merge_attrs(Spanning<Skip>, Spanning<Skip> next,
                                         std::string_view name) {
  return repeated_skip_attr(next.span, name);
}

// ---- Types ----

Result<Types> Types::parse(ParseStream& s) {
  Types types;
  // Testing for the end both before a type and after it allows an empty list and a trailing comma:
  // `A, B,` gives two types, while `A B` fails at the missing comma.
  while (!s.at_end()) {
    TV_TRY(ty, ast::parse_type(s));
    types.types.push_back(ty);
    if (s.at_end()) break;
    TV_CHECK(s.expect_punct(','));
  }
  return types;
}

// The joined span runs from the first attribute to the latest, so an error about the merged list
// can cover all of its sources.
Result<Spanning<Types>> Types::merge_attrs(Spanning<Types> prev, Spanning<Types> next,
                                           std::string_view) {
  return Spanning<Types>(joined(prev.item, next.item), prev.span.join(next.span));
}

TokenStream Types::to_tokens() const {
  TokenStream out;
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) out.punct(',');
    out.append(types[i]->tokens);
  }
  return out;
}

ErrorBox repeated_list_attr(Span next, std::string_view name) {
  return {box_error(
      Error(concat({"only single `#[", name, "(...)]` attribute is allowed here"}), next))};
}

Error kind_conflict(Span next, std::string_view name) {
  return Error(concat({"only single kind of `#[", name, "(...)]` attribute is allowed here"}),
               next);
}

// ---- Conversion ----

Result<Conversion> Conversion::parse_attr_with(const ast::Attribute& attr, const Parser& parser) {
  // Each alternative reads the arguments afresh; the last one's error when none does.
  if (auto forward = Forward::parse_attr_with(attr, parser)) return Conversion(*forward);
  TV_TRY(types, Types::parse_attr_with(attr, parser));
  return Conversion(types);
}

Result<Spanning<Conversion>> Conversion::merge_attrs(Spanning<Conversion> prev,
                                                     Spanning<Conversion> next,
                                                     std::string_view name) {
  const Conversion &a = prev.item, &b = next.item;
  // Once the kinds are known to be equal, testing `a` alone settles both: two `forward`s are a
  // repetition, two lists are joined.
  if (a.forward_ != b.forward_) return kind_conflict(next.span, name);
  if (a.forward_) return repeated_list_attr(next.span, name);
  return Spanning<Conversion>(joined(a.types_, b.types_), prev.span.join(next.span));
}

// ---- FieldConversion ----

FieldConversion FieldConversion::from(const Conversion& c) {
  // `types()` is null exactly when the conversion is `forward`, so the two cases cover everything.
  if (auto* types = c.types()) return FieldConversion(*types);
  return FieldConversion(Forward{});
}

std::optional<Conversion> FieldConversion::to_conversion() const {
  if (is_forward()) return Conversion(Forward{});
  if (auto* t = types()) return Conversion(*t);
  return std::nullopt;
}

Result<FieldConversion> FieldConversion::parse_attr_with(const ast::Attribute& attr,
                                                         const Parser& parser) {
  // Each alternative reads the arguments afresh; the last one's error when none
  // does. The last two are those of the item-level kind.
  if (auto empty = Empty::parse_attr_with(attr, parser)) return FieldConversion(*empty);
  if (auto skip = Skip::parse_attr_with(attr, parser)) return FieldConversion(*skip);
  TV_TRY(conversion, Conversion::parse_attr_with(attr, parser));
  return from(conversion);
}

Result<Spanning<FieldConversion>> FieldConversion::merge_attrs(Spanning<FieldConversion> prev,
                                                               Spanning<FieldConversion> next,
                                                               std::string_view name) {
  const FieldConversion &a = prev.item, &b = next.item;
  // From here both values have the same kind, so the switch looks only at `a`. `#[NAME]` followed
  // by `#[NAME(skip)]` stops here.
  if (a.kind_ != b.kind_) return kind_conflict(next.span, name);
  switch (a.kind_) {
    case Kind::Empty:
      return repeated_bare_attr(next.span, name);
    case Kind::Skip:
      return repeated_skip_attr(next.span, name);
    case Kind::Forward:
      return repeated_list_attr(next.span, name);
    case Kind::Types:
      break;
  }
  // The item-level kind's rule for type lists: they are joined.
  return Spanning<FieldConversion>(FieldConversion(joined(a.types_, b.types_)),
                                   prev.span.join(next.span));
}

// These pair with the `extern template` declarations in the header, which keep other units from
// instantiating the templates themselves; without these definitions such units would not link.
template Result<std::optional<Spanning<Conversion>>> parse_attrs_with<Conversion>(
    std::span<const ast::Attribute>, std::string_view, const Parser&);
template Result<std::optional<Spanning<FieldConversion>>> parse_attrs_with<FieldConversion>(
    std::span<const ast::Attribute>, std::string_view, const Parser&);

}  // namespace tv::attr
