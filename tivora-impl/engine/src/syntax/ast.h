// Syntax tree of a derive input and of the types, paths, generics and attributes
// inside it. Every node keeps `tokens`, the run it was parsed from, so emitting a
// node copies input tokens with their spans. Nodes never own token text: they
// point into the buffer they were parsed from, which must outlive them. Nodes
// own nothing at all: child nodes and lists live in the per-call arena, so a
// node is a plain value that copies without allocating and is never destroyed.
//
// Edited copies (generics with an extra bound, a longer where clause) are made by
// building the new tokens and parsing them again (see `parse_generics`).
#pragma once

#include <new>
#include <type_traits>
#include <vector>

#include "syntax/error.h"
#include "syntax/parse_stream.h"
#include "syntax/token.h"

namespace tv::ast {

// A new default-constructed node in the per-call arena.
template <class T>
T* arena_new() {
  static_assert(std::is_trivially_destructible_v<T>);
  return new (arena_alloc(sizeof(T), alignof(T))) T();
}

// A sequence of nodes in the per-call arena, read like a vector. The parser
// appends to it; a full list moves to a block twice the size and leaves the old
// one to the arena. Copies share the elements. `data()` and `size()` let a
// `std::span` view it (libc++ before 16 builds a span only from those).
template <class T>
class List {
 public:
  const T* data() const { return data_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return data_[i]; }
  const T& front() const { return data_[0]; }
  const T& back() const { return data_[size_ - 1]; }

  T& emplace_back() {
    static_assert(std::is_trivially_copyable_v<T>);
    if (size_ == cap_)
      data_ = static_cast<T*>(arena_grow(data_, size_, cap_, sizeof(T), alignof(T)));
    return *new (data_ + size_++) T();
  }
  void push_back(const T& value) { emplace_back() = value; }

 private:
  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t cap_ = 0;
};

struct Type;
using TypePtr = const Type*;

// `'a`: the apostrophe (joint punct) and the identifier.
struct Lifetime {
  Tokens tokens;
  const Token* ident = nullptr;
  std::string_view name() const { return ident->text; }  // without the apostrophe
};

struct Path;
struct TypeParamBound;

struct GenericArgument {
  enum class Kind {
    Lifetime,    // 'a
    Type,        // T
    Const,       // 3, -1, {N + 1}
    AssocType,   // Item = T, Item<'a> = T
    AssocConst,  // N = 3
    Constraint,  // Item: Bound + Other
  };
  Kind kind = Kind::Type;
  Tokens tokens;
  Lifetime lifetime;                 // Lifetime
  TypePtr type = nullptr;            // Type, AssocType
  Tokens expr;                       // Const, AssocConst
  const Token* ident = nullptr;      // AssocType, AssocConst, Constraint
  List<GenericArgument> ident_args;  // AssocType/Constraint: `Item<'a>`
  List<TypeParamBound> bounds;       // Constraint
};

struct PathArguments {
  enum class Kind { None, AngleBracketed, Parenthesized };
  Kind kind = Kind::None;
  Tokens tokens;  // `<...>` (with a turbofish `::`) or `(...) -> R`
  bool turbofish = false;
  List<GenericArgument> args;  // AngleBracketed
  List<TypePtr> inputs;        // Parenthesized
  TypePtr output = nullptr;    // Parenthesized: `-> R`, null when absent
};

struct PathSegment {
  Tokens tokens;
  const Token* ident = nullptr;  // may be `self`, `super`, `crate`, `Self`
  PathArguments arguments;
};

struct Path {
  Tokens tokens;
  bool leading_colon = false;
  List<PathSegment> segments;

  // The identifier when the path is exactly one identifier: no leading `::`,
  // one segment, no arguments; otherwise null.
  const Token* get_ident() const;
  bool is_ident(std::string_view text) const {
    auto id = get_ident();
    return id && id->text == text;
  }
};

struct TypeParamBound {
  enum class Kind { Trait, Lifetime, Verbatim };
  Kind kind = Kind::Trait;
  Tokens tokens;
  // Trait: `?Sized`, `~const Tr`, `for<'a> Fn(&'a T)`, `(Tr)`.
  bool paren = false;
  const Token* modifier = nullptr;  // `?` or `~`
  Tokens for_lifetimes;             // `for<'a, 'b>` when present
  List<Lifetime> bound_lifetimes;
  Path path;
  Lifetime lifetime;  // Lifetime
};

struct Type {
  enum class Kind {
    Path,         // std::vec::Vec<T>, <T as Tr>::X
    Reference,    // &'a mut T
    Ptr,          // *const T, *mut T
    Slice,        // [T]
    Array,        // [T; N]
    Tuple,        // (), (A,), (A, B)
    Paren,        // (T)
    Group,        // invisible-delimited group from a macro_rules! fragment
    BareFn,       // for<'a> unsafe extern "C" fn(A, b: B, ...) -> R
    TraitObject,  // dyn Tr + 'a, or a bare `Tr + Send` bound list
    ImplTrait,    // impl Tr
    Infer,        // _
    Never,        // !
    Macro,        // m!(...)
  };
  Kind kind = Kind::Path;
  Tokens tokens;

  // Path: `qself` is the Q of `<Q as Tr>::X` (or of `<Q>::X`); the trait's
  // segments, if any, are the first `qself_position` segments of `path`.
  TypePtr qself = nullptr;
  size_t qself_position = 0;
  Path path;  // Path, Macro (the macro's path)

  // Reference, Ptr, Slice, Array, Paren, Group: the element type.
  TypePtr elem = nullptr;
  const Lifetime* lifetime = nullptr;  // Reference
  bool mutability = false;             // Reference (`mut`), Ptr (`mut` rather than `const`)
  Tokens len;                          // Array: the length expression

  List<TypePtr> elems;             // Tuple elements; BareFn parameter types
  bool variadic = false;           // BareFn: `...`
  TypePtr output = nullptr;        // BareFn: `-> R`, null when absent
  Tokens for_lifetimes;            // BareFn: `for<'a, 'b>` when present
  List<Lifetime> bound_lifetimes;  // BareFn: the lifetimes of `for<...>`

  List<TypeParamBound> bounds;  // TraitObject, ImplTrait
  Tokens macro_body;            // Macro: the delimited group
};

struct GenericParam {
  enum class Kind { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  Tokens tokens;                   // the whole parameter, attributes included
  Tokens attrs;                    // outer attributes in front of it
  const Token* ident = nullptr;    // T, N; for a lifetime the name after `'`
  Lifetime lifetime;               // Lifetime
  bool colon = false;              // a `:` follows the name
  Tokens bounds_tokens;            // after the `:` (may be empty)
  List<TypeParamBound> bounds;     // Type
  List<Lifetime> lifetime_bounds;  // Lifetime: 'a: 'b + 'c
  TypePtr const_type = nullptr;    // Const
  Tokens default_tokens;           // after `=`, empty when there is no default
};

struct WherePredicate {
  enum class Kind { Type, Lifetime };
  Kind kind = Kind::Type;
  Tokens tokens;
  Tokens for_lifetimes;          // Type: `for<'a>` when present
  TypePtr bounded_ty = nullptr;  // Type
  List<TypeParamBound> bounds;   // Type
  Lifetime lifetime;             // Lifetime: 'a: 'b + 'c
  List<Lifetime> lifetime_bounds;
};

struct WhereClause {
  Tokens tokens;
  const Token* where_token = nullptr;
  List<WherePredicate> predicates;
  bool trailing_comma = false;
};

struct Generics {
  Tokens tokens;  // `<...>`, empty when there is no parameter list
  List<GenericParam> params;
  const WhereClause* where_clause = nullptr;
};

struct Attribute {
  enum class Meta { Path, List, NameValue };
  Tokens tokens;  // `#`, optional `!`, and the bracket group
  bool inner = false;
  const Token* bracket = nullptr;  // Open of `[...]`
  Path path;
  Meta meta = Meta::Path;
  const Token* args_group = nullptr;  // List: Open of the delimited arguments
  const Token* eq = nullptr;          // NameValue: the `=`
  Tokens value;                       // NameValue: everything after the `=`

  Tokens args() const { return group_inner(args_group); }  // List only
};

struct Field {
  Tokens tokens;
  List<Attribute> attrs;
  Tokens vis;
  const Token* ident = nullptr;  // null for an unnamed field
  TypePtr ty = nullptr;
  size_t index = 0;  // position among the fields of its struct or variant
};

struct Fields {
  enum class Style { Named, Unnamed, Unit };
  Style style = Style::Unit;
  const Token* group = nullptr;  // Open of `{...}` or `(...)`; null for Unit
  List<Field> fields;
  size_t size() const { return fields.size(); }
};

struct Variant {
  Tokens tokens;
  List<Attribute> attrs;
  const Token* ident = nullptr;
  Fields fields;
  const Token* eq = nullptr;  // `= discriminant`
  Tokens discriminant;
};

struct DeriveInput {
  enum class Data { Struct, Enum, Union };
  Tokens tokens;
  List<Attribute> attrs;
  Tokens vis;
  Data data = Data::Struct;
  const Token* keyword = nullptr;  // `struct`, `enum` or `union`
  const Token* ident = nullptr;
  Generics generics;
  Fields fields;                          // Struct, Union
  const Token* variants_group = nullptr;  // Enum: Open of `{...}`
  List<Variant> variants;                 // Enum
};

// Nodes live in the per-call arena, which never runs destructors.
static_assert(std::is_trivially_destructible_v<Type>);
static_assert(std::is_trivially_destructible_v<Generics>);
static_assert(std::is_trivially_destructible_v<WhereClause>);
static_assert(std::is_trivially_destructible_v<DeriveInput>);
static_assert(std::is_trivially_copyable_v<DeriveInput>);

// Parsers. Each reads one node from the front of the stream. A node inside more
// than `kMaxNesting` others of the recursive grammar (types in types, bounds in
// parentheses, fragment groups around paths) is an error, not a crash. The limit is
// rustc's default recursion limit (its own derives fail on a field type that deep
// unless the crate raises it); the deepest input allowed needs about 120 KiB of stack
// in an optimised build (at most about 830 bytes a level), which fits the smallest
// thread a host runs a proc macro on (256 KiB) with room for the host's frames.
inline constexpr int kMaxNesting = 128;

// The whole of `tokens` as one derive input item.
Result<DeriveInput> parse_derive_input(Tokens tokens);
Result<TypePtr> parse_type(ParseStream& s);
// A path in type position (`a::B<C>`; `::<` is accepted too). A parenthesis group
// after a segment is left in the stream: only trait bounds take `Fn(A) -> B`.
Result<Path> parse_path(ParseStream& s);
Result<Lifetime> parse_lifetime(ParseStream& s);
Result<TypeParamBound> parse_type_param_bound(ParseStream& s);
Result<WherePredicate> parse_where_predicate(ParseStream& s);
// `where` followed by predicates, up to the end of the stream or a `{` / `;`.
Result<WhereClause> parse_where_clause(ParseStream& s);
// An optional `<...>` parameter list followed by an optional where clause.
Result<Generics> parse_generics(ParseStream& s);
Result<List<Attribute>> parse_outer_attributes(ParseStream& s);
// Where a scanned expression ends: a `,` at its own level, or the end of the
// stream. Commas inside `<...>` that directly follows or precedes `::` (a
// turbofish, a qualified path) do not end it.
enum class ExprEnd {
  CommaOrSemicolon,  // a discriminant, an array length: `;` ends it too
  Argument,          // a formatting argument: commas between closure bars do not end it
};
// What a `<` in an expression is, for the scanner and for the copy of formatting
// arguments alike: whether the `<` at `lt` opens generic arguments (a turbofish
// `::<`, a qualified path `<T as Tr>::X`, or a type inside them) rather than
// comparing or shifting. It does where an operand begins: at `first` (the first
// token of the run or group it stands in), after an operator or a keyword that
// takes an operand, and always when it stands `inside` such arguments already;
// not after an operand (an identifier, a literal, a group, a postfix `?`).
bool opens_generic_arguments(const Token* first, const Token* lt, bool inside);
// An expression, scanned rather than parsed: "expected expression" when empty.
Result<Tokens> parse_expr(ParseStream& s, ExprEnd end = ExprEnd::CommaOrSemicolon);
// Scans expressions off the front of one run of token trees, one after another
// (the arguments of an attribute, the discriminants of an enum): what a scan
// learns about the `<...>` of the run serves the later ones, so that the whole
// run scans in linear time however many `<` never close.
class ExprScanner {
 public:
  explicit ExprScanner(Tokens run) : end_(run.data() + run.size()) {}
  // `parse_expr` on `s`, a stream over the rest of the run.
  Result<Tokens> scan(ParseStream& s, ExprEnd end);

 private:
  const Token* close_of(const Token* lt);

  // A `<` and the `>` that closes it (null if none).
  struct AngleMatch {
    const Token* lt;
    const Token* gt;
  };

  const Token* end_;
  // Each `<` met so far, in order.
  PodVector<AngleMatch> matches_;
  const Token* settled_to_ = nullptr;  // every `<` before it is in `matches_`
};
// Comma-separated items up to the end of the stream, an optional trailing comma,
// into `Out` (a std::vector, or an arena List of trivially copyable items).
template <class Out, class F>
Result<Out> parse_terminated_as(ParseStream& s, F&& item) {
  Out out;
  while (!s.at_end()) {
    auto r = item(s);
    if (!r) return r.release_error();
    out.push_back(r.take());
    if (s.at_end()) break;
    if (auto c = s.expect_punct(','); !c) return c.release_error();
  }
  return out;
}
template <class T, class F>
Result<std::vector<T>> parse_terminated(ParseStream& s, F&& item) {
  return parse_terminated_as<std::vector<T>>(s, std::forward<F>(item));
}
template <class T, class F>
Result<List<T>> parse_terminated_list(ParseStream& s, F&& item) {
  return parse_terminated_as<List<T>>(s, std::forward<F>(item));
}

// Type, expression and lifetime visitor for a walk over the nodes of a type. The
// `visit_` hooks report what the walk meets; by default it meets every node. A
// search that looks only into some parts says so with the `enter_` hooks (and
// may walk a part itself with `walk_type`), and ends the walk with `stop()` once
// it has its answer.
struct TypeVisitor {
  virtual ~TypeVisitor() = default;
  virtual void visit_type(const Type&) {}          // every type node, outermost first
  virtual void visit_path(const Path&) {}          // every path in type position
  virtual void visit_lifetime(const Lifetime&) {}  // every lifetime
  virtual void visit_expr(Tokens) {}               // array lengths, const arguments
  // Whether the walk goes into the parts of a type it has just visited.
  virtual bool enter_type(const Type&) { return true; }
  // Whether it goes into a generic argument of a path segment (`Vec<T>`'s `T`,
  // `Item = T`, `'a`, `N`).
  virtual bool enter_argument(const GenericArgument&) { return true; }
  // Whether it goes into the parenthesized arguments of a segment (`Fn(A) -> B`).
  virtual bool enter_parenthesized(const PathArguments&) { return true; }

  void stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }

 private:
  bool stopped_ = false;
};
void walk_type(const Type& ty, TypeVisitor& v);
// The walk from a path in type position (its `visit_path` first).
void walk_path(const Path& p, TypeVisitor& v);

// Structural equality of two types: same tokens, spans ignored.
bool same_type(const Type& a, const Type& b);

// Generics as an impl needs them: `<'a, T: Bound, const N: usize>` (no defaults),
// `<'a, T, N>`, and `where ...` (empty when there are no predicates).
struct SplitGenerics {
  TokenStream impl_generics;
  TokenStream type_generics;
  TokenStream where_clause;
};
SplitGenerics split_for_impl(const Generics& g);

}  // namespace tv::ast
