// Attribute toolkit of the newer-style derives.
//
// An attribute *kind* K knows how to read the arguments of one helper attribute and
// what to do when the helper attribute is written again on the same item, variant
// or field. A kind provides:
//   static Result<K> parse(ParseStream&);                         its plain parse
//   static Result<K> parse_attr_with(const Attribute&, const Parser&);
//   static Result<Spanning<K>> merge_attrs(Spanning<K> prev, Spanning<K> next,
//                                          std::string_view name);
// `ParseMultiple<K>` supplies the usual `parse_attr_with` (list form required, the
// parser reads the arguments, all must be consumed) and a `merge_attrs` that
// rejects the repetition.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "syntax/ast.h"
#include "syntax/error.h"
#include "syntax/parse_stream.h"

namespace tv::attr {

// A value with the span of the attribute it came from.
template <class T>
struct Spanning {
  T item;
  Span span;

  Spanning(T value, Span at) : item(std::move(value)), span(at) {}
  T into_inner() && { return std::move(item); }
  const T& operator*() const { return item; }
  const T* operator->() const { return &item; }
};

struct Types;

// Reads a kind's arguments. The plain parser uses each kind's own parse; a derive
// may override how type lists are read (the `From` derive does, to catch its
// older syntax).
class Parser {
 public:
  virtual ~Parser() = default;
  virtual Result<Types> parse_types(ParseStream& s) const;

  template <class K>
  Result<K> parse(ParseStream& s) const;
};

// The span of a whole attribute, `#` through `]`.
Span attr_span(const ast::Attribute& attr);
// `#[NAME]` / `#[NAME = ...]` rejected where a list is needed; the inner tokens
// of `#[NAME(...)]` (any delimiter) otherwise.
Result<ParseStream> list_args(const ast::Attribute& attr);

// A list-form helper attribute written twice where one is allowed, at the second.
ErrorBox repeated_list_attr(Span next, std::string_view name);

template <class K>
struct ParseMultiple {
  static Result<K> parse_attr_with(const ast::Attribute& attr, const Parser& parser) {
    TV_TRY(args, list_args(attr));
    TV_TRY(value, parser.parse<K>(args));
    TV_CHECK(args.expect_end());
    return value;
  }
  static Result<Spanning<K>> merge_attrs(Spanning<K>, Spanning<K> next, std::string_view name) {
    return repeated_list_attr(next.span, name);
  }
};

// Every occurrence of the helper attribute `name` (a path that is exactly that one
// identifier) read as K and merged, in source order. Nothing when there is none;
// the first error met otherwise.
template <class K>
Result<std::optional<Spanning<K>>> parse_attrs_with(std::span<const ast::Attribute> attrs,
                                                    std::string_view name, const Parser& parser) {
  std::optional<Spanning<K>> running;
  for (const auto& attr : attrs) {
    if (!attr.path.is_ident(name)) continue;
    TV_TRY(value, K::parse_attr_with(attr, parser));
    Spanning<K> spanned(std::move(value), attr_span(attr));
    if (!running) {
      running.emplace(std::move(spanned));
    } else {
      TV_TRY(merged, K::merge_attrs(std::move(*running), std::move(spanned), name));
      running.emplace(std::move(merged));
    }
  }
  return running;
}

template <class K>
Result<std::optional<Spanning<K>>> parse_attrs(std::span<const ast::Attribute> attrs,
                                               std::string_view name) {
  return parse_attrs_with<K>(attrs, name, Parser{});
}

// `#[NAME]`, no arguments.
struct Empty : ParseMultiple<Empty> {
  static Result<Empty> parse(ParseStream& s);  // accepts only an empty stream
  static Result<Empty> parse_attr_with(const ast::Attribute& attr, const Parser&);
  static Result<Spanning<Empty>> merge_attrs(Spanning<Empty>, Spanning<Empty> next,
                                             std::string_view name);
};

// `#[NAME(forward)]`.
struct Forward : ParseMultiple<Forward> {
  static Result<Forward> parse(ParseStream& s);
};

// `#[NAME(skip)]` or `#[NAME(ignore)]`, remembering which was written.
struct Skip : ParseMultiple<Skip> {
  std::string_view keyword;  // "skip" or "ignore"
  std::string_view name() const { return keyword; }
  static Result<Skip> parse(ParseStream& s);
  static Result<Spanning<Skip>> merge_attrs(Spanning<Skip>, Spanning<Skip> next,
                                            std::string_view name);
};

// `#[NAME(T1, T2, ...)]`: a possibly empty list of types. Repetitions append.
struct Types : ParseMultiple<Types> {
  ast::List<ast::TypePtr> types;  // in the per-call arena
  static Result<Types> parse(ParseStream& s);
  static Result<Spanning<Types>> merge_attrs(Spanning<Types> prev, Spanning<Types> next,
                                             std::string_view name);
  // The types separated by commas.
  TokenStream to_tokens() const;
};

template <class K>
Result<K> Parser::parse(ParseStream& s) const {
  if constexpr (std::is_same_v<K, Types>) {
    return parse_types(s);
  } else {
    return K::parse(s);
  }
}

// Merging two values of different alternatives.
Error kind_conflict(Span next, std::string_view name);

// Item-level kind of the conversion derives: `forward`, else a type list.
class Conversion {
 public:
  Conversion(Forward) : forward_(true) {}
  Conversion(Types types) : types_(types) {}

  bool is_forward() const { return forward_; }
  const Types* types() const { return forward_ ? nullptr : &types_; }
  static Result<Conversion> parse_attr_with(const ast::Attribute& attr, const Parser& parser);
  static Result<Spanning<Conversion>> merge_attrs(Spanning<Conversion> prev,
                                                  Spanning<Conversion> next, std::string_view name);

 private:
  bool forward_ = false;
  Types types_;  // unless forward_
};

// Field- and variant-level kind: bare, `skip`/`ignore`, `forward`, else a type list.
class FieldConversion {
 public:
  FieldConversion(Empty) : kind_(Kind::Empty) {}
  FieldConversion(Skip skip) : kind_(Kind::Skip), skip_(skip) {}
  FieldConversion(Forward) : kind_(Kind::Forward) {}
  FieldConversion(Types types) : kind_(Kind::Types), types_(types) {}

  bool is_empty() const { return kind_ == Kind::Empty; }
  const Skip* skip() const { return kind_ == Kind::Skip ? &skip_ : nullptr; }
  bool is_forward() const { return kind_ == Kind::Forward; }
  const Types* types() const { return kind_ == Kind::Types ? &types_ : nullptr; }

  static FieldConversion from(const Conversion& c);
  // Empty and Skip give nothing.
  std::optional<Conversion> to_conversion() const;

  static Result<FieldConversion> parse_attr_with(const ast::Attribute& attr, const Parser& parser);
  static Result<Spanning<FieldConversion>> merge_attrs(Spanning<FieldConversion> prev,
                                                       Spanning<FieldConversion> next,
                                                       std::string_view name);

 private:
  enum class Kind : uint8_t { Empty, Skip, Forward, Types };
  Kind kind_;
  Skip skip_;    // Skip
  Types types_;  // Types
};

// Kinds made of plain values: reading and merging them copies no heap memory.
static_assert(std::is_trivially_copyable_v<Conversion>);
static_assert(std::is_trivially_copyable_v<FieldConversion>);

// Instantiated once, in attr.cpp, rather than in every unit that reads
// conversions (`From`'s).
extern template Result<std::optional<Spanning<Conversion>>> parse_attrs_with<Conversion>(
    std::span<const ast::Attribute>, std::string_view, const Parser&);
extern template Result<std::optional<Spanning<FieldConversion>>> parse_attrs_with<FieldConversion>(
    std::span<const ast::Attribute>, std::string_view, const Parser&);

// One of two kinds, as `parse_either` read it.
template <class L, class R>
struct Either {
  bool is_left = false;
  L left{};   // when is_left
  R right{};  // otherwise
};

// Two-way choice read from a stream: L on a fork, else R from where the stream was.
template <class L, class R>
Result<Either<L, R>> parse_either(ParseStream& s) {
  Speculation as_left(s);
  Either<L, R> out;
  if (auto left = L::parse(as_left.fork())) {
    as_left.commit();
    out.is_left = true;
    out.left = left.take();
    return out;
  }
  TV_TRY(right, R::parse(s));
  out.right = std::move(right);
  return out;
}

}  // namespace tv::attr
