// Parser tests: the shape each input parses to (rendered as a compact outline),
// errors with their locations, and the helpers over parsed nodes.
#include <string>
#include <vector>

#include "support.h"
#include "syntax/printer.h"

namespace tv::ast {
namespace {

using test::lex_source;
using test::where;

// ---------------------------------------------------------------------------
// Outline of a node: the kinds the parser chose, with names and token texts.

std::string outline(const Type& t);
// Types, paths, bounds and generic arguments contain each other, so their overloads call one
// another recursively. Declaring the type and path versions first lets the bound and argument
// versions below use them before their definitions.
std::string outline(const Path& p);

std::string outline(const Lifetime& l) {
  return "'" + std::string(l.name());
}

std::string outline(const TypeParamBound& b) {
  // Lifetimes and verbatim bounds return from the switch at once; a trait bound falls out of it
  // and is put together below, from its `for<...>` list, modifier, path and parentheses.
  switch (b.kind) {
    case TypeParamBound::Kind::Lifetime:
      return outline(b.lifetime);
    case TypeParamBound::Kind::Verbatim:
      return "verbatim(" + pretty(b.tokens) + ")";
    case TypeParamBound::Kind::Trait:
      break;
  }
  std::string out;
  if (!b.bound_lifetimes.empty()) {
    out += "for<";
    // Each lifetime is followed by a comma, the last one too, so `for<'a> Fn(&'a u8)` prints as
    // `for<'a,>Fn(&'a u8)`. Expected strings have to be written that way.
    for (const auto& l : b.bound_lifetimes) out += outline(l) + ",";
    out += ">";
  }
  // Only the first character of the modifier is shown: `?Sized` keeps its `?`, while `~const Tr`
  // comes out as `~Tr`.
  if (b.modifier) out += b.modifier->ch;
  out += outline(b.path);
  return b.paren ? "(" + out + ")" : out;
}

std::string outline_bounds(const List<TypeParamBound>& bs) {
  std::string out;
  // An empty list gives an empty string. Callers print the colon themselves, which is how `W:`
  // with no bounds after it stays visible in an outline.
  for (const auto& b : bs) out += (out.empty() ? "" : " + ") + outline(b);
  return out;
}

std::string outline(const GenericArgument& a) {
  std::string ident_args;
  if (!a.ident_args.empty()) {
    // These are the arguments on the associated item's own name, as in `Tr<Item<'a> = &'a T>`,
    // which prints `Item<'a>=&'a T`. The text stays empty when there are none, so the cases below
    // can append it without checking.
    for (const auto& x : a.ident_args) ident_args += (ident_args.empty() ? "<" : ", ") + outline(x);
    ident_args += ">";
  }
  switch (a.kind) {
    case GenericArgument::Kind::Lifetime:
      return outline(a.lifetime);
    case GenericArgument::Kind::Type:
      return outline(*a.type);
    case GenericArgument::Kind::Const:
      // The wrapper shows that the parser chose a constant over a type. `3` prints as `const{3}`
      // and a braced `{N + 1}` as `const{{ N + 1 }}`, whereas a bare `N` is read as a type and
      // prints as plain `N`.
      return "const{" + pretty(a.expr) + "}";
    case GenericArgument::Kind::AssocType:
      return std::string(a.ident->text) + ident_args + "=" + outline(*a.type);
    case GenericArgument::Kind::AssocConst:
      return std::string(a.ident->text) + ident_args + "=const{" + pretty(a.expr) + "}";
    case GenericArgument::Kind::Constraint:
      return std::string(a.ident->text) + ident_args + ":" + outline_bounds(a.bounds);
  }
  return "?";
}

// Prints the segments from index `from` on. A whole path starts at 0; a qualified path passes the
// index of the first segment after its `>`, because the trait's segments before that are printed
// by the type overload.
std::string outline_segments(const Path& p, size_t from) {
  std::string out;
  for (size_t i = from; i < p.segments.size(); ++i) {
    const PathSegment& seg = p.segments[i];
    // A leading `::` is printed only when starting at segment 0, since for a later start the
    // caller has already dealt with it. For `<T>::X` the start is 0 as well and the caller has
    // just written `>::`, so the expected text also pins that `leading_colon` is unset there;
    // otherwise the colons would be doubled.
    if (i > from || (from == 0 && p.leading_colon)) out += "::";
    out += seg.ident->text;
    const PathArguments& args = seg.arguments;
    if (args.kind == PathArguments::Kind::AngleBracketed) {
      // `Vec::<u8>` and `Vec<u8>` hold the same arguments, so the turbofish flag is the one thing
      // that keeps their outlines apart.
      out += args.turbofish ? "::<" : "<";
      for (size_t k = 0; k < args.args.size(); ++k) {
        out += (k ? ", " : "") + outline(args.args[k]);
      }
      out += ">";
    } else if (args.kind == PathArguments::Kind::Parenthesized) {
      out += "(";
      for (size_t k = 0; k < args.inputs.size(); ++k) {
        out += (k ? ", " : "") + outline(*args.inputs[k]);
      }
      out += ")";
      // An absent return type adds nothing: `FnOnce()` prints without an arrow, `Fn(A, B) -> C`
      // with `->C`.
      if (args.output) out += "->" + outline(*args.output);
    }
  }
  return out;
}

std::string outline(const Path& p) {
  return outline_segments(p, 0);
}

std::string outline(const Type& t) {
  auto list = [](const List<TypePtr>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + outline(*v[i]);
    return out;
  };
  switch (t.kind) {
    case Type::Kind::Path: {
      if (!t.qself) return outline(t.path);
      Path trait;
      trait.leading_colon = t.path.leading_colon;
      std::string out = "<" + outline(*t.qself);
      // `qself_position` tells how many leading segments belong to the trait. `<T as
      // ::a::Tr<u8>>::X::Y` has the segments a, Tr, X, Y and position 2, so a and Tr go inside the
      // angle brackets and X::Y after them. Position 0 means there is no `as` part, as in
      // `<T>::X`.
      if (t.qself_position > 0) {
        out += " as ";
        for (size_t i = 0; i < t.qself_position; ++i) {
          // Just the segment names are printed, not their arguments, so the `<u8>` of `Tr<u8>`
          // doesn't appear in the outline. `::` comes before each segment but the first, and
          // before the first too when the path begins with it.
          out +=
              (i || t.path.leading_colon ? "::" : "") + std::string(t.path.segments[i].ident->text);
        }
      }
      return out + ">::" + outline_segments(t.path, t.qself_position);
    }
    case Type::Kind::Reference:
      return "&" + (t.lifetime ? outline(*t.lifetime) + " " : "") + (t.mutability ? "mut " : "") +
             outline(*t.elem);
    case Type::Kind::Ptr:
      return std::string(t.mutability ? "*mut " : "*const ") + outline(*t.elem);
    case Type::Kind::Slice:
      return "[" + outline(*t.elem) + "]";
    case Type::Kind::Array:
      return "[" + outline(*t.elem) + "; " + pretty(t.len) + "]";
    // The words tuple, paren and group separate forms that look alike in source: `(T,)` is
    // `tuple(T)`, `(T)` is `paren(T)`, and a type from an invisible group is `group(T)`. `()` is a
    // tuple with no elements.
    case Type::Kind::Tuple:
      return "tuple(" + list(t.elems) + ")";
    case Type::Kind::Paren:
      return "paren(" + outline(*t.elem) + ")";
    case Type::Kind::Group:
      return "group(" + outline(*t.elem) + ")";
    case Type::Kind::BareFn: {
      std::string out;
      if (!t.bound_lifetimes.empty()) {
        out += "for<";
        for (const auto& l : t.bound_lifetimes) out += outline(l) + ",";
        out += "> ";
      }
      // Shows parameter types, the variadic mark and the return type. Parameter names and
      // attributes as well as `unsafe` and `extern` are left out, so a passing outline says that
      // they were accepted, not how they were stored.
      out += "fn(" + list(t.elems) + (t.variadic ? ", ..." : "") + ")";
      if (t.output) out += "->" + outline(*t.output);
      return out;
    }
    case Type::Kind::TraitObject:
      // The word is printed for the node kind, not for a keyword in the source: a bare `Tr + Send`
      // or `?Sized` becomes `dyn(...)` too.
      return "dyn(" + outline_bounds(t.bounds) + ")";
    case Type::Kind::ImplTrait:
      return "impl(" + outline_bounds(t.bounds) + ")";
    case Type::Kind::Infer:
      return "_";
    case Type::Kind::Never:
      return "!";
    case Type::Kind::Macro:
      return "mac(" + outline(t.path) + "!" + pretty(t.macro_body) + ")";
  }
  return "?";
}

std::string outline(const GenericParam& p) {
  // Attributes on a parameter shrink to a single `#`, however many there are, so `#[cfg(x)] 'a`
  // prints as `#'a`.
  std::string out = p.attrs.empty() ? "" : "#";
  switch (p.kind) {
    case GenericParam::Kind::Lifetime:
      out += outline(p.lifetime);
      // The colon is checked apart from the bounds because `'c:` with nothing after it is valid;
      // it must print as `'c:` and not as `'c`. Type parameters do the same with `W:`.
      if (p.colon) {
        out += ":";
        for (size_t i = 0; i < p.lifetime_bounds.size(); ++i) {
          out += (i ? "+" : "") + outline(p.lifetime_bounds[i]);
        }
      }
      break;
    case GenericParam::Kind::Type:
      out += p.ident->text;
      if (p.colon) out += ":" + outline_bounds(p.bounds);
      break;
    case GenericParam::Kind::Const:
      out += "const " + std::string(p.ident->text) + ":" + outline(*p.const_type);
      break;
  }
  // A default is kept as tokens, whether it is a type or a constant, so this one step serves both
  // kinds.
  if (!p.default_tokens.empty()) out += "=" + pretty(p.default_tokens);
  return out;
}

std::string outline(const WherePredicate& p) {
  if (p.kind == WherePredicate::Kind::Lifetime) {
    std::string out = outline(p.lifetime) + ":";
    for (size_t i = 0; i < p.lifetime_bounds.size(); ++i) {
      out += (i ? "+" : "") + outline(p.lifetime_bounds[i]);
    }
    return out;
  }
  // The `for<...>` prefix is held as a token run here, not as a list of lifetimes, so it prints as
  // written, `for<'b> `, without the extra comma that bounds get.
  std::string out = p.for_lifetimes.empty() ? "" : pretty(p.for_lifetimes) + " ";
  return out + outline(*p.bounded_ty) + ":" + outline_bounds(p.bounds);
}

std::string outline(const Generics& g) {
  std::string out;
  // `struct S<>` has no parameters but does have tokens. Testing both prints `<>` for it and
  // nothing for a struct without angle brackets.
  if (!g.params.empty() || !g.tokens.empty()) {
    out += "<";
    for (size_t i = 0; i < g.params.size(); ++i) out += (i ? ", " : "") + outline(g.params[i]);
    out += ">";
  }
  // The clause is tested for presence, not for content: a lone `where` with no predicates prints `
  // where[]`. A trailing comma shows as `,]`, since it has to survive into generated code.
  if (g.where_clause) {
    out += " where[";
    for (size_t i = 0; i < g.where_clause->predicates.size(); ++i) {
      out += (i ? ", " : "") + outline(g.where_clause->predicates[i]);
    }
    out += g.where_clause->trailing_comma ? ",]" : "]";
  }
  return out;
}

std::string outline(const Attribute& a) {
  std::string out = a.inner ? "#![" : "#[";
  out += outline(a.path);
  switch (a.meta) {
    case Attribute::Meta::Path:
      break;
    case Attribute::Meta::List:
      // The list is shown in parentheses whatever its delimiters were, so `#[d[1]]` and `#[e{2}]`
      // print as `#[d(1)]` and `#[e(2)]`.
      out += "(" + pretty(a.args()) + ")";
      break;
    case Attribute::Meta::NameValue:
      out += " = " + pretty(a.value);
      break;
  }
  return out + "]";
}

std::string outline(const Fields& f) {
  // A unit struct adds nothing, but the caller has already put a space after the name and
  // generics. That is why expected strings such as `struct S ` end in one.
  if (f.style == Fields::Style::Unit) return "";
  std::string out = f.style == Fields::Style::Named ? "{" : "(";
  for (size_t i = 0; i < f.fields.size(); ++i) {
    const Field& x = f.fields[i];
    out += i ? ", " : "";
    for (const auto& a : x.attrs) out += outline(a) + " ";
    // Emptiness is judged by tokens. An invisible group with nothing in it still counts as a
    // visibility, so `$[] u8` prints `vis() u8` with nothing inside the parentheses.
    if (!x.vis.empty()) out += "vis(" + pretty(x.vis) + ") ";
    if (x.ident) out += std::string(x.ident->text) + ": ";
    out += outline(*x.ty);
  }
  return out + (f.style == Fields::Style::Named ? "}" : ")");
}

std::string outline(const DeriveInput& d) {
  std::string out;
  for (const auto& a : d.attrs) out += outline(a) + " ";
  if (!d.vis.empty()) out += "vis(" + pretty(d.vis) + ") ";
  out += std::string(d.keyword->text) + " " + std::string(d.ident->text) + outline(d.generics);
  // Structs and unions end here with their fields; the keyword printed above is what tells them
  // apart. Only enums go on to the variants.
  if (d.data != DeriveInput::Data::Enum) return out + " " + outline(d.fields);
  out += " {";
  for (size_t i = 0; i < d.variants.size(); ++i) {
    const Variant& v = d.variants[i];
    out += i ? ", " : "";
    for (const auto& a : v.attrs) out += outline(a) + " ";
    // No space comes between a variant and its fields, unlike for a struct: `C{x: u8}` against
    // `struct S {x: u8}`.
    out += std::string(v.ident->text) + outline(v.fields);
    if (v.eq) out += " = " + pretty(v.discriminant);
  }
  return out + "}";
}

// ---------------------------------------------------------------------------
// Inputs (`$[ ... ]` stands for an invisible group, see `with_invisible_groups`).

// A source lexed with spans and its invisible groups made.
struct Input {
  Lexed lexed;
  TokenStream tokens;
  // The lexed source is kept next to the regrouped tokens because its map is what turns their
  // spans back into lines and columns. `tokens` is filled in the body, once `lexed` is ready.
  explicit Input(std::string_view source) : lexed(lex_source(source)) {
    tokens = test::with_invisible_groups(lexed.tokens);
  }
  std::string at(Span span) const { return where(lexed.map, span); }
};

std::string parse_item_outline(std::string_view source) {
  Input in(source);
  auto r = parse_derive_input(in.tokens);
  // Success and failure both become one string, so a table row can hold either. An error that has
  // no place in the source is printed as being at the call site.
  if (!r) return "error: " + r.error().message + " at " + in.at(r.error().span);
  return outline(*r);
}

std::string parse_type_outline(std::string_view source) {
  Input in(source);
  // `parse_all` also demands that nothing is left over, so `u8 u8` fails at the second type. The
  // default span is the place given to errors at the end of the whole input, which therefore read
  // `at call site`.
  auto r = parse_all(in.tokens, Span{}, parse_type);
  if (!r) return "error: " + r.error().message + " at " + in.at(r.error().span);
  // The first star opens the result, the second follows the pointer to the type.
  return outline(**r);
}

struct Case {
  std::string_view source;
  std::string_view expected;
};

// ---------------------------------------------------------------------------
// Types

TEST(ParserTypes, Outlines) {
  // A `$[a::B]` that is continued by `::C` merges into one path, a::B::C, while a whole type in a
  // group stays `group(...)`. As generic arguments, grouped lifetimes and constants lose the group
  // but types keep it: `$[3]` prints `const{3}` and `$[T]` prints `group(T)`.
  const Case cases[] = {
      // Paths: leading `::`, keywords allowed in paths, turbofish; `Fn(A) -> B`
      // sugar only in bounds.
      {"u8", "u8"},
      {"::std::vec::Vec<T>", "::std::vec::Vec<T>"},
      {"crate::a::B", "crate::a::B"},
      {"Self::Item", "Self::Item"},
      {"super::T", "super::T"},
      {"Vec::<u8>", "Vec::<u8>"},
      {"r#type::X", "r#type::X"},
      {"HashMap<K, V,>", "HashMap<K, V>"},
      {"Vec<Vec<u8>>", "Vec<Vec<u8>>"},
      {"impl Fn(A, B) -> C", "impl(Fn(A, B)->C)"},
      {"dyn FnOnce()", "dyn(FnOnce())"},
      {"<F as FnOnce(A)>::Output", "<F as FnOnce>::Output"},
      // Qualified paths.
      {"<T as Iterator>::Item", "<T as Iterator>::Item"},
      {"<T as ::a::Tr<u8>>::X::Y", "<T as ::a::Tr>::X::Y"},
      {"<T>::X", "<T>::X"},
      {"<[T]>::len", "<[T]>::len"},
      {"<<T as A>::B as C>::D", "<<T as A>::B as C>::D"},
      // Generic arguments of every kind.
      {"S<'a, 'static, '_>", "S<'a, 'static, '_>"},
      {"A<3, -1, {N + 1}, true, 'c'>",
       "A<const{3}, const{-1}, const{{ N + 1 }}, const{true}, const{'c'}>"},
      {"A<N>", "A<N>"},
      {"Iterator<Item = T>", "Iterator<Item=T>"},
      {"Tr<Item<'a> = &'a T>", "Tr<Item<'a>=&'a T>"},
      {"Tr<N = 3>", "Tr<N=const{3}>"},
      {"Tr<Item: Clone + 'a, Other: ?Sized>", "Tr<Item:Clone + 'a, Other:?Sized>"},
      {"Box<dyn Fn(u8) -> u8 + Send>", "Box<dyn(Fn(u8)->u8 + Send)>"},
      // References, pointers, slices, arrays, tuples.
      {"&'a mut T", "&'a mut T"},
      {"&&T", "&&T"},
      {"&mut &'a [u8]", "&mut &'a [u8]"},
      {"*const T", "*const T"},
      {"*mut *const u8", "*mut *const u8"},
      {"[T; 3]", "[T; 3]"},
      {"[u8; N * 2 + size_of::<A, B>()]", "[u8; N * 2 + size_of::<A, B>()]"},
      {"()", "tuple()"},
      {"(T,)", "tuple(T)"},
      {"(A, B)", "tuple(A, B)"},
      {"(T)", "paren(T)"},
      {"((A, B,))", "paren(tuple(A, B))"},
      // Function pointers.
      {"fn()", "fn()"},
      {"fn(u8) -> !", "fn(u8)->!"},
      {"for<'a, 'b> unsafe extern \"C\" fn(a: &'a A, _: B, ...) -> R",
       "for<'a,'b,> fn(&'a A, B, ...)->R"},
      {"extern fn(x::Y)", "fn(x::Y)"},
      {"fn(#[attr] u8)", "fn(u8)"},
      // Trait objects and impl Trait.
      {"dyn Tr + 'a + Send", "dyn(Tr + 'a + Send)"},
      {"dyn for<'a> Fn(&'a u8)", "dyn(for<'a,>Fn(&'a u8))"},
      {"impl Iterator<Item = u8> + Clone", "impl(Iterator<Item=u8> + Clone)"},
      {"impl Sized + use<'a, T>", "impl(Sized + verbatim(use<'a, T>))"},
      {"Tr + Send", "dyn(Tr + Send)"},
      {"for<'a> Tr<'a>", "dyn(for<'a,>Tr<'a>)"},
      {"?Sized", "dyn(?Sized)"},
      {"dyn ~const Tr", "dyn(~Tr)"},
      {"dyn (Tr) + Send", "dyn((Tr) + Send)"},
      {"&(dyn Tr + Send)", "&paren(dyn(Tr + Send))"},
      // Odds and ends.
      {"_", "_"},
      {"!", "!"},
      {"m!(a, b)", "mac(m!(a, b))"},
      {"a::m![x]", "mac(a::m![x])"},
      // Invisible groups: a `$t:ty` fragment, and a `$p:path` continued.
      {"$[Vec<u8>]", "group(Vec<u8>)"},
      {"Option<$[&'a T]>", "Option<group(&'a T)>"},
      {"$[$[u8]]", "group(group(u8))"},
      {"$[a::B]::C", "a::B::C"},
      {"&$['a] T", "&'a T"},
      {"A<$['a], $[3], $[T], $[{ N }], $[-1]>",
       "A<'a, const{3}, group(T), const{{ N }}, const{-1}>"},
      {"Iterator<$[Item] = $[u8], $[N] = $[3], $[C]: $[Clone]>",
       "Iterator<Item=group(u8), N=const{3}, C:Clone>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_type_outline(c.source), c.expected) << c.source;
  }
}

// A type keeps its whole token run, so it can be emitted unchanged.
TEST(ParserTypes, KeepTokens) {
  for (std::string_view source :
       {"<T as a::Tr<'a>>::X", "for<'a> fn(&'a u8) -> $[T]", "&'a (dyn Tr + Send)", "[$[u8]; N]"}) {
    Input in(source);
    auto r = parse_all(in.tokens, Span{}, parse_type);
    ASSERT_TRUE(r) << source << ": " << r.error().message;
    // Compares the whole run with the input, including any invisible groups, which an outline or
    // printed text alone would not prove.
    EXPECT_TRUE(same_tokens((*r)->tokens, in.tokens)) << source;
  }
}

TEST(ParserTypes, Errors) {
  // Where an early end is reported depends on depth: at the top level it is the call site, inside
  // a delimited group it is the group. `[u8; ]` thus points at 1:1-1:7, the entire brackets. The
  // end column is one past the last character. `&dyn A + B` stops at the `+`, because a reference
  // takes just one bound unless parentheses surround the rest.
  const Case cases[] = {
      {"", "error: unexpected end of input, expected type at call site"},
      {"where", "error: expected type at 1:1-1:6"},
      {"Vec<u8", "error: unexpected end of input, expected `>` at call site"},
      {"Vec<u8 u8>", "error: expected `>` at 1:8-1:10"},
      {"a::where", "error: expected identifier, found keyword `where` at 1:4-1:9"},
      {"*u8", "error: expected `const` or `mut` at 1:2-1:4"},
      {"[u8; ]", "error: unexpected end of input, expected expression at 1:1-1:7"},
      {"(u8 u8)", "error: expected `,` at 1:5-1:7"},
      {"<T as Tr>", "error: unexpected end of input, expected `::` at call site"},
      {"fn(u8 u8)", "error: expected `,` at 1:7-1:9"},
      {"u8 u8", "error: unexpected token at 1:4-1:6"},
      {"types(u8)", "error: unexpected token at 1:6-1:10"},
      {"&dyn A + B", "error: unexpected token at 1:8-1:9"},
      {"$[u8 u8]", "error: unexpected token at 1:6-1:8"},
      {"Vec<,>", "error: expected type at 1:5-1:6"},
      {"&'a", "error: unexpected end of input, expected type at call site"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_type_outline(c.source), c.expected) << c.source;
  }
}

// ---------------------------------------------------------------------------
// Items

TEST(ParserItems, Outlines) {
  // After `pub`, parentheses may belong to the visibility or begin a type: `pub(crate) T` is a
  // restricted visibility, while `pub (crate::T)` is `pub` followed by a parenthesized type.
  // Likewise `crate struct` is a visibility and `crate::T` a path. A tuple struct's where clause
  // follows its fields in source but is printed before them, since it is part of the generics.
  const Case cases[] = {
      // Structs: named, tuple, unit; where clauses where each form puts them.
      {"struct S;", "struct S "},
      {"struct S {}", "struct S {}"},
      {"struct S();", "struct S ()"},
      {"pub struct S { a: u8, pub b: Vec<T>, }", "vis(pub) struct S {a: u8, vis(pub) b: Vec<T>}"},
      {"struct S(pub u8, pub(crate) T, pub(in crate::m) U, pub(super) V, pub(self) W);",
       "struct S (vis(pub) u8, vis(pub(crate)) T, vis(pub(in crate::m)) U, vis(pub(super)) V, "
       "vis(pub(self)) W)"},
      {"struct S(pub (u8, u8), pub (crate::T));",
       "struct S (vis(pub) tuple(u8, u8), vis(pub) paren(crate::T))"},
      {"crate struct S(crate::T);", "vis(crate) struct S (crate::T)"},
      {"struct S<T>(T) where T: Copy;", "struct S<T> where[T:Copy] (T)"},
      {"struct S<T> where T: Copy { t: T }", "struct S<T> where[T:Copy] {t: T}"},
      {"struct S<T> where T: Copy;", "struct S<T> where[T:Copy] "},
      {"struct S<T> where;", "struct S<T> where[] "},
      {"struct r#S { r#type: u8 }", "struct r#S {r#type: u8}"},
      // Generics: lifetimes with bounds, type parameters with bounds and defaults,
      // const parameters with defaults, attributes on parameters.
      {"struct S<'a, 'b: 'a + 'c, 'c:>;", "struct S<'a, 'b:'a+'c, 'c:> "},
      {"struct S<T: ?Sized + Clone + 'a, U = Vec<T>, V: Default = u8, W:>;",
       "struct S<T:?Sized + Clone + 'a, U=Vec<T>, V:Default=u8, W:> "},
      {"struct S<const N: usize, const M: i8 = -1, const K: u8 = { 1 + 2 }, const L: u8 = X>;",
       "struct S<const N:usize, const M:i8=-1, const K:u8={ 1 + 2 }, const L:u8=X> "},
      {"struct S<#[cfg(x)] 'a, #[a] T, #[b] const N: u8>;", "struct S<#'a, #T, #const N:u8> "},
      {"struct S<T: for<'a> Fn(&'a T) -> &'a T>;", "struct S<T:for<'a,>Fn(&'a T)->&'a T> "},
      {"struct S<T: Tr<X>>;", "struct S<T:Tr<X>> "},
      {"struct S<>;", "struct S<> "},
      // Where clauses: lifetimes, `for<...>`, paths and qualified types, trailing commas.
      {"struct S<'a, T> where 'a: 'static, T: 'a, for<'b> &'b T: Tr, T::A: B + C,"
       " <T as Tr>::X: Y, Vec<T>: {}",
       "struct S<'a, T> where['a:'static, T:'a, for<'b> &'b T:Tr, T::A:B + C, "
       "<T as Tr>::X:Y, Vec<T>:] {}"},
      {"struct S<T>(T) where T: A,;", "struct S<T> where[T:A,] (T)"},
      // Enums: every field style, attributes, discriminants.
      {"enum E { A, B(u8, T), C { x: u8 }, }", "enum E {A, B(u8, T), C{x: u8}}"},
      {"enum E { #[a] A = 1, B = -2 + f::<u8, i8>(3, 4), C = { 5 } }",
       "enum E {#[a] A = 1, B = -2 + f::<u8, i8>(3, 4), C = { 5 }}"},
      {"enum E<T> where T: A { X(T) }", "enum E<T> where[T:A] {X(T)}"},
      {"enum E {}", "enum E {}"},
      // Unions.
      {"union U<T: Copy> { a: T, b: u8 }", "union U<T:Copy> {a: T, b: u8}"},
      // Attributes: paths, lists with any delimiter, name-values, inner ones.
      {"#[derive(Debug)] #[a::b] #[c = \"x\"] #[d[1]] #[e{2}] #![f] struct S;",
       "#[derive(Debug)] #[a::b] #[c = \"x\"] #[d(1)] #[e(2)] #![f] struct S "},
      {"#[unsafe(no_mangle)] #[::r#type] struct S;", "#[unsafe(no_mangle)] #[::r#type] struct S "},
      {"/// doc\nstruct S { /// field\n #[serde(rename = \"b\")] a: u8 }",
       "#[doc = r\" doc\"] struct S {#[doc = r\" field\"] #[serde(rename = \"b\")] a: u8}"},
      // Items from macro_rules!: the name, field names, visibility, types,
      // attributes, discriminants and bounds as invisible groups.
      {"struct $[Name] { $[field]: $[u8] }", "struct Name {field: group(u8)}"},
      {"$[pub(crate)] struct S($[pub] $[T], $[] u8);",
       "vis(pub(crate)) struct S (vis(pub) group(T), vis() u8)"},
      {"enum E { $[V] = $[1 + 2], W($[Vec<u8>]) }", "enum E {V = 1 + 2, W(group(Vec<u8>))}"},
      {"#[$[doc = \"x\"]] #[doc = $[\"y\"]] struct S;", "#[doc = \"x\"] #[doc = \"y\"] struct S "},
      {"struct S<$['a], T: $[Clone] + $['a]> where $[T]: $[a::Tr<u8>];",
       "struct S<'a, T:Clone + 'a> where[group(T):a::Tr<u8>] "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_item_outline(c.source), c.expected) << c.source;
  }
}

TEST(ParserItems, Errors) {
  // A message names each token that could have come next, so `struct S` lists four. A keyword in
  // place of a name is quoted in the message, but `_` is not, as it doesn't count as one. `struct
  // S { a: }` points at the braces, columns 10 to 16, where the contents ran out.
  const Case cases[] = {
      {"", "error: unexpected end of input, expected `struct`, `enum` or `union` at call site"},
      {"fn f() {}", "error: expected `struct`, `enum` or `union` at 1:1-1:3"},
      {"struct", "error: unexpected end of input, expected identifier at call site"},
      {"struct match;", "error: expected identifier, found keyword `match` at 1:8-1:13"},
      {"struct _;", "error: expected identifier at 1:8-1:9"},
      {"struct S",
       "error: unexpected end of input, expected `where`, `{`, `(` or `;` at call site"},
      {"struct S(u8)", "error: unexpected end of input, expected `;` at call site"},
      {"struct S; struct T;", "error: unexpected token at 1:11-1:17"},
      {"struct S {} x", "error: unexpected token at 1:13-1:14"},
      {"struct S { a u8 }", "error: expected `:` at 1:14-1:16"},
      {"struct S { a: }", "error: unexpected end of input, expected type at 1:10-1:16"},
      {"struct S { a: u8 b: u8 }", "error: expected `,` at 1:18-1:19"},
      {"struct S<T: Tr<u8 u8>>;", "error: expected `>` at 1:19-1:21"},
      {"struct S<T T>;", "error: expected `>` at 1:12-1:13"},
      {"struct S<const N>;", "error: expected `:` at 1:17-1:18"},
      {"struct S<T> where T Copy;", "error: expected `:` at 1:21-1:25"},
      {"enum E;", "error: expected curly braces at 1:7-1:8"},
      {"enum E { A = }", "error: unexpected end of input, expected expression at 1:8-1:15"},
      {"enum E { A B }", "error: expected `,` at 1:12-1:13"},
      {"union U(u8);", "error: expected curly braces at 1:8-1:12"},
      {"#[a b] struct S;", "error: unexpected token at 1:5-1:6"},
      {"#[a =] struct S;", "error: unexpected end of input, expected expression at 1:2-1:7"},
      {"#[] struct S;", "error: unexpected end of input, expected identifier at 1:2-1:4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_item_outline(c.source), c.expected) << c.source;
  }
}

// Fields know their position; spans of nodes cover their tokens; groups are
// the `Open` tokens they were read from.
TEST(ParserItems, NodesPointAtTheirTokens) {
  Input in("#[a] pub struct S<T> { #[x] pub a: T, b: u8 }");
  auto r = parse_derive_input(in.tokens);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(same_tokens(r->tokens, in.tokens));
  EXPECT_EQ(in.at(span_of(r->attrs[0].tokens)), "1:1-1:5");
  EXPECT_EQ(in.at(span_of(r->vis)), "1:6-1:9");
  EXPECT_EQ(in.at(span_of(r->generics.tokens)), "1:18-1:21");
  ASSERT_EQ(r->fields.size(), 2u);
  EXPECT_EQ(r->fields.group->delim, Delim::Brace);
  // A field's tokens begin at its attributes and stop before the comma: `#[x] pub a: T` runs from
  // column 24 up to 37, where the comma stands.
  EXPECT_EQ(in.at(span_of(r->fields.fields[0].tokens)), "1:24-1:37");
  EXPECT_EQ(in.at(span_of(r->fields.fields[1].ty->tokens)), "1:42-1:44");
  EXPECT_EQ(r->fields.fields[0].index, 0u);
  EXPECT_EQ(r->fields.fields[1].index, 1u);
  EXPECT_EQ(r->attrs[0].bracket->delim, Delim::Bracket);

  Input e("enum E { A(u8) = 1, B { x: u8 } }");
  auto re = parse_derive_input(e.tokens);
  ASSERT_TRUE(re) << re.error().message;
  // The run of a variant takes in its discriminant, so `A(u8) = 1` ends at column 19.
  EXPECT_EQ(e.at(span_of(re->variants[0].tokens)), "1:10-1:19");
  // Numbering starts again at 0 in each variant instead of running on through the enum.
  EXPECT_EQ(re->variants[1].fields.fields[0].index, 0u);
  EXPECT_EQ(e.at(re->variants_group->span), "1:8-1:34");
}

// A field name given as a fragment is the identifier inside the group, with
// its own span; the field's tokens still hold the group.
TEST(ParserItems, InvisibleIdentifier) {
  Input in("struct $[S] { $[a]: u8 }");
  auto r = parse_derive_input(in.tokens);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->ident->text, "S");
  // In `struct $[S]` the name stands at column 10, after the `$[` at 8 and 9, so this is the span
  // of the name and not of the group.
  EXPECT_EQ(in.at(r->ident->span), "1:10-1:11");
  const Field& f = r->fields.fields[0];
  EXPECT_EQ(f.ident->text, "a");
  EXPECT_TRUE(f.tokens.front().is_open(Delim::None));
}

// Paths used in attributes and meta items.
TEST(ParserItems, GetIdent) {
  const struct {
    std::string_view source;
    std::string_view ident;  // empty: no single identifier
  } cases[] = {{"x", "x"}, {"r#x", "r#x"}, {"::x", ""}, {"a::x", ""}, {"x<T>", ""}, {"$[x]", "x"}};
  for (const auto& c : cases) {
    Input in(c.source);
    auto p = parse_all(in.tokens, Span{}, parse_path);
    ASSERT_TRUE(p) << c.source << ": " << p.error().message;
    // Null unless the path is one plain segment: a leading `::`, a second segment or generic
    // arguments all rule it out. An invisible group around the name does not.
    const Token* id = p->get_ident();
    EXPECT_EQ(id ? id->text : "", c.ident) << c.source;
  }
}

// ---------------------------------------------------------------------------
// Expressions

TEST(ParserExpr, ScansToTheNextSeparator) {
  // Delimited groups count as single trees, so the commas in `f(a, b)` and the semicolon in `{ a;
  // b }` end nothing. Angle brackets are not groups to the lexer, so the scan has to decide for
  // each `<` whether it opens arguments: `x::<A, B>(1)` keeps its comma, but `a < b, c > d` ends
  // at the first one.
  const Case cases[] = {
      {"a, b", "a"},
      {"f(a, b); c", "f(a, b)"},
      {"x::<A, B>(1), 2", "x::<A, B>(1)"},
      {"x::<Vec<A>, fn() -> B>::f, 2", "x::<Vec<A>, fn() -> B>::f"},
      {"a < b, c > d", "a < b"},
      {"{ a; b }", "{ a; b }"},
      {"<S<u8, u8>>::X, 2", "<S<u8, u8>>::X"},
      {"f::<fn(A) -> B, C>(), 2", "f::<fn(A) -> B, C>()"},
      {"a | b, c | d", "a | b"},
  };
  for (const auto& c : cases) {
    Input in(c.source);
    ParseStream s(in.tokens);
    // Called on a stream and not through `parse_all`, because tokens are meant to remain after the
    // separator.
    auto e = parse_expr(s);
    ASSERT_TRUE(e) << c.source << ": " << e.error().message;
    EXPECT_TRUE(test::same_code(*e, c.expected)) << c.source;
  }
  // A separator right at the start leaves no expression at all, which is an error at the separator
  // rather than an empty result.
  Input in(", a");
  ParseStream s(in.tokens);
  auto e = parse_expr(s);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "expected expression");
  EXPECT_EQ(in.at(e.error().span), "1:1-1:2");
}

// What stands before the `<` decides. After an operand it is a comparison, and words such as
// `self`, `true` and `.await` end an operand as a name does. At the start, after an operator,
// `::`, `return` or `as`, it opens a type or arguments.
TEST(ParserExpr, WhatALessThanMeans) {
  // `nth`: which `<` of the top level of `source` is asked about.
  const struct {
    std::string_view source;
    size_t nth;
    bool opens;
  } cases[] = {
      {"<T>::f()", 0, true},
      {"x::<T>()", 0, true},
      {"a + <T>::X", 0, true},
      {"return <T>::f()", 0, true},
      {"x as <T as Tr>::Y", 0, true},
      {"<<T as A>::B as C>::D", 1, true},
      {"a < b", 0, false},
      {"1 < b", 0, false},
      {"(a) < b", 0, false},
      {"a[0] < b", 0, false},
      {"self < b", 0, false},
      {"true < b", 0, false},
      {"f.await < b", 0, false},
      {"a? < b", 0, false},
      {"a << b", 0, false},
      {"a << b", 1, false},
      {"a? << b", 1, false},
      {"a <= b", 0, false},
  };
  for (const auto& c : cases) {
    Input in(c.source);
    const Token* first = in.tokens.view().data();
    const Token* lt = nullptr;
    size_t seen = 0;
    // Steps over whole trees, so a `<` inside parentheses or brackets is not counted. For `a[0] <
    // b` it visits a, the bracket group, `<` and b.
    for (const Token* p = first; p != first + in.tokens.size(); p += p->tree_len()) {
      // The counter moves only when the token is a `<`, because the left side of `&&` is tested
      // first. In `<<T as A>::B as C>::D`, an `nth` of 1 picks the second.
      if (p->is_punct('<') && seen++ == c.nth) lt = p;
    }
    // Guards against a row whose `nth` is too high for its source, which would otherwise hand a
    // null pointer to the function under test.
    ASSERT_NE(lt, nullptr) << c.source;
    EXPECT_EQ(opens_generic_arguments(first, lt, false), c.opens) << c.source;
    // Inside generic arguments every `<` opens more of them.
    EXPECT_TRUE(opens_generic_arguments(first, lt, true)) << c.source;
  }
}

TEST(ParserExpr, CommasStayOnlyInsideGenericArguments) {
  // In `a < b, c > ::d` the name before `<` makes it a comparison even though `::` follows the
  // `>`, so the comma ends the expression at `a < b`. In `-<T as Tr<A, B>>::X, 2` the minus leaves
  // an operand due, so the `<` starts a qualified path, the comma between A and B is kept and the
  // next one ends it.
  const Case cases[] = {
      // A comparison and a path after `>` are two expressions.
      {"a < b, c > ::d", "a < b"},
      {"self < a, b > ::c", "self < a"},
      {"x? < a, b > ::c", "x? < a"},
      {"1 < a, b > ::c", "1 < a"},
      // A qualified path nested in one, after a keyword that takes an operand.
      {"<<T as Tr<A, B>>::Item as D>::f(), 2", "<<T as Tr<A, B>>::Item as D>::f()"},
      {"-<T as Tr<A, B>>::X, 2", "-<T as Tr<A, B>>::X"},
      {"x::<<T as Tr<A, B>>::X, C>(), 2", "x::<<T as Tr<A, B>>::X, C>()"},
      // An operand's `<...>` with no path after it is a comparison.
      {"<a, b>, c", "<a"},
  };
  for (const auto& c : cases) {
    Input in(c.source);
    ParseStream s(in.tokens);
    auto e = parse_expr(s);
    ASSERT_TRUE(e) << c.source << ": " << e.error().message;
    EXPECT_TRUE(test::same_code(*e, c.expected)) << c.source;
  }
}

// ---------------------------------------------------------------------------
// Helpers over parsed nodes

Result<DeriveInput> parse(const Input& in) {
  return parse_derive_input(in.tokens);
}

TEST(ParserHelpers, SplitForImpl) {
  // `impl` keeps attributes and bounds but drops defaults, which Rust doesn't allow on an impl;
  // `ty` keeps just the names, so `const N: usize = 3` becomes `const N: usize` in one and `N` in
  // the other. Empty angle brackets or a `where` without predicates give nothing. In `T: Tr<X>=
  // Vec<u8>` the `>` and `=` touch, yet the bound must end between them.
  const struct {
    std::string_view source;
    std::string_view impl, ty, where;
  } cases[] = {
      {"struct S;", "", "", ""},
      {"struct S<>;", "", "", ""},
      {"struct S<T>;", "<T>", "<T>", ""},
      {"struct S<'a, 'b: 'a, T: Clone + 'a = u8, const N: usize = 3> where T: Copy, {}",
       "<'a, 'b: 'a, T: Clone + 'a, const N: usize>", "<'a, 'b, T, N>", "where T: Copy,"},
      {"struct S<#[cfg(x)] T: Tr<X>= Vec<u8>, U: A<B>>(T);", "<#[cfg(x)] T: Tr<X>, U: A<B>>",
       "<T, U>", ""},
      {"struct S<T> where;", "<T>", "<T>", ""},
  };
  for (const auto& c : cases) {
    Input in(c.source);
    auto r = parse(in);
    ASSERT_TRUE(r) << c.source << ": " << r.error().message;
    SplitGenerics sp = split_for_impl(r->generics);
    EXPECT_TRUE(test::same_code(sp.impl_generics, c.impl)) << c.source;
    EXPECT_TRUE(test::same_code(sp.type_generics, c.ty)) << c.source;
    EXPECT_TRUE(test::same_code(sp.where_clause, c.where)) << c.source;
  }
}

// Parameters given as fragments are copied with their invisible groups.
TEST(ParserHelpers, SplitForImplKeepsGroups) {
  Input in("struct S<$['a], $[T]: $[Clone]>;");
  auto r = parse(in);
  ASSERT_TRUE(r) << r.error().message;
  SplitGenerics sp = split_for_impl(r->generics);
  EXPECT_EQ(pretty(sp.impl_generics), "<'a, T: Clone>");
  EXPECT_EQ(pretty(sp.type_generics), "<'a, T>");
  // Printed text hides invisible groups, so the two checks above cannot see them. The stream is
  // `<`, open, `'`, a, close, `,`, open, T and so on, which puts the group openings at 1 and 6.
  EXPECT_TRUE(sp.impl_generics[1].is_open(Delim::None));
  EXPECT_TRUE(sp.impl_generics[6].is_open(Delim::None));
}

// Copied tokens keep their input spans and come out as the same tokens when
// reparsed: the split generics parse back as generics.
TEST(ParserHelpers, SplitForImplKeepsSpans) {
  Input in("struct S<'a, T: Tr<'a> = u8, const N: u8 = 1>(T);");
  auto r = parse(in);
  ASSERT_TRUE(r) << r.error().message;
  SplitGenerics sp = split_for_impl(r->generics);
  // Covers punctuation as well as names: a separator or bracket made up during the split, without
  // a source position, would fail here.
  for (const Token& t : sp.impl_generics.view()) EXPECT_FALSE(t.span.is_call_site());
  EXPECT_EQ(in.at(sp.type_generics[4].span), "1:14-1:15");  // T

  // Spacing between punctuation matters when tokens are parsed again, so the copy is fed back to
  // the parser. It has to be used up completely, and the defaults `u8` and `1` must be gone.
  ParseStream s(sp.impl_generics);
  auto g = parse_generics(s);
  ASSERT_TRUE(g) << g.error().message;
  EXPECT_TRUE(s.at_end());
  EXPECT_EQ(outline(*g), "<'a, T:Tr<'a>, const N:u8>");
}

TEST(ParserHelpers, SameType) {
  const struct {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"Vec<u8>", "Vec < u8 >", true},
      {"&'a T", "&'a T", true},
      {"&'a T", "&'b T", false},
      {"Vec<u8>", "Vec<u16>", false},
      {"::a::B", "a::B", false},
      {"(T)", "T", false},
      {"$[T]", "T", false},
  };
  for (const auto& c : cases) {
    Input a(c.a), b(c.b);
    auto ta = parse_all(a.tokens, Span{}, parse_type);
    auto tb = parse_all(b.tokens, Span{}, parse_type);
    ASSERT_TRUE(ta && tb) << c.a << " / " << c.b;
    EXPECT_EQ(same_type(**ta, **tb), c.same) << c.a << " / " << c.b;
  }
}

// Records what a walk over a type reports.
struct Recorder : TypeVisitor {
  // Entries are added in the order the walk reports them, so comparing whole vectors checks the
  // order and the number of visits too.
  std::vector<std::string> types, paths, lifetimes, exprs;
  void visit_type(const Type& t) override { types.push_back(pretty(t.tokens)); }
  void visit_path(const Path& p) override { paths.push_back(pretty(p.tokens)); }
  void visit_lifetime(const Lifetime& l) override { lifetimes.push_back(std::string(l.name())); }
  void visit_expr(Tokens e) override { exprs.push_back(pretty(e)); }
};

using Strings = std::vector<std::string>;

TEST(ParserHelpers, WalkType) {
  // A qualified path reports the type in front before itself: `<T as Tr<'b>>::X` gives T first. A
  // lifetime is reported where `for<...>` declares it and again at each use, hence c, c, d. Names
  // such as `Item` in `Item = S` are not paths, and a macro's body is not entered, so `m!(T)`
  // reports no path.
  const struct {
    std::string_view source;
    Strings paths, lifetimes, exprs;
  } cases[] = {
      {"&'a [Vec<T>; N]", {"Vec<T>", "T"}, {"a"}, {"N"}},
      {"<T as Tr<'b>>::X", {"T", "<T as Tr<'b>>::X"}, {"b"}, {}},
      {"Box<dyn for<'c> Fn(&'c A) -> B + Send + 'd>",
       {"Box<dyn for<'c> Fn(&'c A) -> B + Send + 'd>", "Fn(&'c A) -> B", "A", "B", "Send"},
       {"c", "c", "d"},
       {}},
      {"for<'e> fn(*const P, (Q,)) -> [R]", {"P", "Q", "R"}, {"e"}, {}},
      {"Tr<Item<'f> = S, C: Bound<U>, K = 3, 4, { M }>",
       {"Tr<Item<'f> = S, C: Bound<U>, K = 3, 4, { M }>", "S", "Bound<U>", "U"},
       {"f"},
       {"3", "4", "{ M }"}},
      {"impl Iterator<Item = $[V]>", {"Iterator<Item = V>", "V"}, {}, {}},
      {"(m!(T), _, !)", {}, {}, {}},
  };
  for (const auto& c : cases) {
    Input in(c.source);
    auto t = parse_all(in.tokens, Span{}, parse_type);
    ASSERT_TRUE(t) << c.source << ": " << t.error().message;
    Recorder r;
    walk_type(**t, r);
    EXPECT_EQ(r.paths, c.paths) << c.source;
    EXPECT_EQ(r.lifetimes, c.lifetimes) << c.source;
    EXPECT_EQ(r.exprs, c.exprs) << c.source;
    // The type being walked is itself the first visit. Both sides are printed, so invisible groups
    // don't affect the comparison.
    EXPECT_EQ(r.types.front(), pretty(in.tokens)) << c.source;
  }
  // Every type node is visited, outermost first.
  Input in("(&A, [B])");
  auto t = parse_all(in.tokens, Span{}, parse_type);
  ASSERT_TRUE(t);
  Recorder r;
  walk_type(**t, r);
  EXPECT_EQ(r.types, (Strings{"(&A, [B])", "&A", "A", "[B]", "B"}));
}

// A Recorder that leaves out what one `enter_` hook refuses, and stops at a path.
struct Pruner : Recorder {
  enum class Refuse { Nothing, Tuples, Arguments, Parenthesized } refuse = Refuse::Nothing;
  std::string stop_at;
  void visit_path(const Path& p) override {
    // Recording comes before the stop, so the path that ends the walk is the last one in `paths`.
    Recorder::visit_path(p);
    if (paths.back() == stop_at) stop();
  }
  bool enter_type(const Type& t) override {
    // Refusing to enter keeps the node but leaves out what it holds: `(A, Vec<B>)` is recorded as
    // a type, and neither A nor Vec<B> is.
    return !(refuse == Refuse::Tuples && t.kind == Type::Kind::Tuple);
  }
  bool enter_argument(const GenericArgument&) override { return refuse != Refuse::Arguments; }
  bool enter_parenthesized(const PathArguments&) override {
    return refuse != Refuse::Parenthesized;
  }
};

TEST(ParserHelpers, WalkTypeLeavesOutWhatAVisitorRefuses) {
  using Refuse = Pruner::Refuse;
  // With `stop_at` set to B, `(A, B, C)` yields the types `(A, B, C)`, A and B; C is never
  // reached. B is among the types because a type is visited before its path.
  const struct {
    std::string_view source;
    Refuse refuse;
    std::string stop_at;
    Strings types, paths;
  } cases[] = {
      {"(A, Vec<B>)", Refuse::Tuples, "", {"(A, Vec<B>)"}, {}},
      {"[(A,); 2]", Refuse::Tuples, "", {"[(A,); 2]", "(A,)"}, {}},
      {"Vec<(A, B)>", Refuse::Arguments, "", {"Vec<(A, B)>"}, {"Vec<(A, B)>"}},
      {"Box<dyn Fn(A) -> B>",
       Refuse::Parenthesized,
       "",
       {"Box<dyn Fn(A) -> B>", "dyn Fn(A) -> B"},
       {"Box<dyn Fn(A) -> B>", "Fn(A) -> B"}},
      {"(A, B, C)", Refuse::Nothing, "B", {"(A, B, C)", "A", "B"}, {"A", "B"}},
      {"HashMap<K, Vec<V>>",
       Refuse::Nothing,
       "K",
       {"HashMap<K, Vec<V>>", "K"},
       {"HashMap<K, Vec<V>>", "K"}},
  };
  for (const auto& c : cases) {
    Input in(c.source);
    auto t = parse_all(in.tokens, Span{}, parse_type);
    ASSERT_TRUE(t) << c.source;
    Pruner p;
    p.refuse = c.refuse;
    p.stop_at = c.stop_at;
    walk_type(**t, p);
    EXPECT_EQ(p.types, c.types) << c.source;
    EXPECT_EQ(p.paths, c.paths) << c.source;
    // Also catches a row whose `stop_at` path never turns up, since the walk would then finish
    // without having stopped.
    EXPECT_EQ(p.stopped(), !c.stop_at.empty()) << c.source;
  }
}

// ---------------------------------------------------------------------------
// Limits

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ParserLimits, DeepNestingIsAnError) {
  const size_t n = 10000;
  // Each row nests through a different route: arguments, references, parentheses, slices, bounds,
  // qualified types, invisible groups, return types and associated types. A route that recursed
  // without counting its depth could exhaust the stack instead of giving an error.
  const std::string sources[] = {
      "struct S(" + repeat("Vec<", n) + "u8" + repeat(">", n) + ");",
      "struct S(" + repeat("&", n) + "T);",
      "struct S(" + repeat("(", n) + "T" + repeat(")", n) + ");",
      "struct S(" + repeat("[", n) + "T" + repeat("]", n) + ");",
      "struct S(" + repeat("dyn A<", n) + "T" + repeat(">", n) + ");",
      "struct S<T: " + repeat("(", n) + "Tr" + repeat(")", n) + ">;",
      "struct S(" + repeat("<", n) + "T" + repeat(" as A>::B", n) + ");",
      "struct S(" + repeat("$[", n) + "T" + repeat("]", n) + ");",
      "struct S<T: " + repeat("$[", n) + "Tr" + repeat("]", n) + ">;",
      "struct S(" + repeat("fn() -> ", n) + "T);",
      "struct S(" + repeat("$[", n) + repeat("]", n) + " u8);",
      "struct S<T: Tr<" + repeat("Item = Tr<", n) + "T" + repeat(">", n) + ">>;",
  };
  for (const auto& source : sources) {
    Input in(source);
    auto r = parse_derive_input(in.tokens);
    ASSERT_FALSE(r) << source.substr(0, 40);
    // Messages show just the first 40 characters, as these sources run to ten thousand characters
    // and more.
    EXPECT_EQ(r.error().message, "nested too deeply") << source.substr(0, 40);
  }
  // The error points at the first type inside more than kMaxNesting others: the
  // `&` after the first kMaxNesting + 1 ones.
  const std::string refs = "struct S(" + repeat("&", n) + "T);";
  Input in(refs);
  auto r = parse_derive_input(in.tokens);
  ASSERT_FALSE(r);
  // `struct S(` fills nine columns, so the first `&` is at column 10 and the one after kMaxNesting
  // + 1 others is at 10 + kMaxNesting + 1. The span is one character wide, hence 12 for its end.
  std::string col = std::to_string(11 + kMaxNesting);
  EXPECT_EQ(in.at(r.error().span), "1:" + col + "-1:" + std::to_string(12 + kMaxNesting));
}

TEST(ParserLimits, NestingUpToTheLimitParses) {
  // The inner side of the boundary: with n references the `T` lies inside exactly kMaxNesting
  // types, which is still allowed. Together with the test above this catches a limit that is off
  // by one.
  const size_t n = kMaxNesting;
  const std::string sources[] = {
      "struct S(" + repeat("Vec<", n) + "u8" + repeat(">", n) + ");",
      "struct S(" + repeat("&", n) + "T);",
      "struct S(" + repeat("(", n) + "T" + repeat(")", n) + ");",
  };
  for (const auto& source : sources) {
    Input in(source);
    auto r = parse_derive_input(in.tokens);
    // The part after `<<` is evaluated only if the check fails, so `error()` is not called on a
    // successful result.
    EXPECT_TRUE(r) << source.substr(0, 40) << ": " << r.error().message;
  }
}

TEST(ParserLimits, LargeItem) {
  std::string source = "#[derive(Debug)] pub struct Big<'a, T: Clone> where T: Copy {\n";
  const size_t n = 20000;
  for (size_t i = 0; i < n; ++i) {
    source += "    #[doc = \"x\"] pub field_" + std::to_string(i) +
              ": ::std::collections::HashMap<&'a str, Vec<(T, [u8; 4])>>,\n";
  }
  source += "}\n";
  // Makes sure that the input really exceeds one mebibyte, so a shorter field template can't
  // quietly weaken the test.
  ASSERT_GT(source.size(), 1u << 20);
  Input in(source);
  auto r = parse_derive_input(in.tokens);
  ASSERT_TRUE(r) << r.error().message;
  // Each field nests only a few levels, but there are 20000 of them. Depth must be given back on
  // leaving a type; if it added up across fields, the nesting limit would be hit long before the
  // end.
  ASSERT_EQ(r->fields.size(), n);
  EXPECT_EQ(r->fields.fields.back().ident->text, "field_19999");
  EXPECT_EQ(r->fields.fields.back().index, n - 1);
}

// ---------------------------------------------------------------------------
// The parse stream

TEST(ParseStreamTest, Keywords) {
  for (std::string_view kw :
       {"as",    "async", "await", "dyn",      "try",   "abstract", "become",  "box",
        "do",    "final", "macro", "override", "priv",  "typeof",   "unsized", "virtual",
        "yield", "Self",  "self",  "where",    "match", "crate"}) {
    EXPECT_TRUE(is_keyword(kw)) << kw;
  }
  // Words with a special meaning in certain places only, such as `union` and `auto`, remain usable
  // as names, and the `r#` prefix turns a keyword into a plain identifier. `_` and empty text are
  // not keywords either.
  for (std::string_view id : {"union", "auto", "macro_rules", "gen", "r#as", "Sized", "_", ""}) {
    EXPECT_FALSE(is_keyword(id)) << id;
  }
}

TEST(ParseStreamTest, ExpectMessages) {
  using Expect = Result<const Token*> (*)(ParseStream&);
  // The lambdas capture nothing, so they convert to the plain function pointer type `Expect`. On
  // success `expect_puncts` returns the first token of the sequence, which is why `::` gives `ok
  // :`, and it refuses `: :` because the colons are not joint. A string literal with a suffix,
  // like `"a"x`, is refused as well.
  const struct {
    std::string_view source;
    Expect expect;
    std::string_view outcome;  // "ok TEXT" or the message and where
  } cases[] = {
      {"x", [](ParseStream& s) { return s.expect_ident(); }, "ok x"},
      {"r#fn", [](ParseStream& s) { return s.expect_ident(); }, "ok r#fn"},
      {"$[x]", [](ParseStream& s) { return s.expect_ident(); }, "ok x"},
      {"fn", [](ParseStream& s) { return s.expect_ident(); },
       "expected identifier, found keyword `fn` at 1:1-1:3"},
      {"1", [](ParseStream& s) { return s.expect_ident(); }, "expected identifier at 1:1-1:2"},
      {"", [](ParseStream& s) { return s.expect_ident(); },
       "unexpected end of input, expected identifier at call site"},
      {"fn", [](ParseStream& s) { return s.expect_any_ident(); }, "ok fn"},
      {"; ", [](ParseStream& s) { return s.expect_punct(','); }, "expected `,` at 1:1-1:2"},
      {"", [](ParseStream& s) { return s.expect_punct(','); },
       "unexpected end of input, expected `,` at call site"},
      {"::", [](ParseStream& s) { return s.expect_puncts("::"); }, "ok :"},
      {": :", [](ParseStream& s) { return s.expect_puncts("::"); }, "expected `::` at 1:1-1:2"},
      {"where", [](ParseStream& s) { return s.expect_keyword("where"); }, "ok where"},
      {"x", [](ParseStream& s) { return s.expect_keyword("where"); },
       "expected `where` at 1:1-1:2"},
      {"1u8", [](ParseStream& s) { return s.expect_literal(); }, "ok 1u8"},
      {"x", [](ParseStream& s) { return s.expect_literal(); }, "expected literal at 1:1-1:2"},
      {"\"a\"", [](ParseStream& s) { return s.expect_str_literal(); }, "ok \"a\""},
      {"r#\"a\"#", [](ParseStream& s) { return s.expect_str_literal(); }, "ok r#\"a\"#"},
      {"\"a\"x", [](ParseStream& s) { return s.expect_str_literal(); },
       "expected string literal at 1:1-1:5"},
      {"b\"a\"", [](ParseStream& s) { return s.expect_str_literal(); },
       "expected string literal at 1:1-1:5"},
      {"1", [](ParseStream& s) { return s.expect_str_literal(); },
       "expected string literal at 1:1-1:2"},
  };
  for (const auto& c : cases) {
    Input in(c.source);
    ParseStream s(in.tokens);
    auto r = c.expect(s);
    // The result is a pointer to one token; pairing it with a length of 1 makes a run that
    // `pretty` accepts.
    std::string got =
        r ? "ok " + pretty(Tokens(*r, 1)) : r.error().message + " at " + in.at(r.error().span);
    EXPECT_EQ(got, c.outcome) << c.source;
  }
}

TEST(ParseStreamTest, Groups) {
  const struct {
    std::string_view source;
    Delim delim;
    std::string_view outcome;
  } cases[] = {
      {"(a)", Delim::Paren, "ok a"},
      {"[a]", Delim::Paren, "expected parentheses at 1:1-1:4"},
      {"(a)", Delim::Brace, "expected curly braces at 1:1-1:4"},
      {"(a)", Delim::Bracket, "expected square brackets at 1:1-1:4"},
      {"", Delim::Bracket, "unexpected end of input, expected square brackets at call site"},
  };
  for (const auto& c : cases) {
    Input in(c.source);
    ParseStream s(in.tokens);
    // Success yields a new stream over the contents alone, so `rest()` prints `a` without the
    // parentheses.
    auto r = s.expect_group(c.delim);
    std::string got =
        r ? "ok " + pretty(r->rest()) : r.error().message + " at " + in.at(r.error().span);
    EXPECT_EQ(got, c.outcome) << c.source;
  }
  // Errors at the end of a group's contents point at the group.
  Input in("(a)");
  ParseStream s(in.tokens);
  auto inner = s.expect_group(Delim::Paren);
  ASSERT_TRUE(inner);
  // Uses up `a`, which leaves the inner stream at its end while the outer source still has a
  // position to offer.
  inner->next();
  auto e = inner->expect_punct(';');
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "unexpected end of input, expected `;`");
  EXPECT_EQ(in.at(e.error().span), "1:1-1:4");
}

TEST(ParseStreamTest, LookAheadAndForks) {
  Input in("a :: b : : (c d) -> , x");
  ParseStream s(in.tokens);
  // `peek` counts trees from the current position: a, two colons, b, two more colons, the group,
  // `-`, `>`, the comma and x take 0 to 10, so 11 is past the end and gives null.
  EXPECT_EQ(s.peek(3)->kind, TokenKind::Ident);  // b
  EXPECT_TRUE(s.peek(6)->is_open(Delim::Paren));
  EXPECT_TRUE(s.peek(7)->is_punct('-'));  // the group counts as one tree
  EXPECT_EQ(s.peek(11), nullptr);
  s.next();
  EXPECT_TRUE(s.peek_puncts("::"));
  // A fork allows a trial parse: it moves by itself, and `advance_to` brings the original up to it
  // once the attempt has succeeded. Without that call nothing is consumed from `s`.
  ParseStream f = s.fork();
  EXPECT_TRUE(f.eat_puncts("::"));
  EXPECT_TRUE(f.eat_ident("b"));
  EXPECT_FALSE(f.peek_puncts("::"));  // `: :` is spaced
  EXPECT_TRUE(s.peek_puncts("::"));   // the fork leaves `s` alone
  s.advance_to(f);
  // Gives the tokens from the pointer up to the current position, which is how a parser can keep
  // the run that a node was read from.
  EXPECT_EQ(pretty(s.since(in.tokens.view().data())), "a::b");
  // The three steps pass the two spaced colons and then the group, which counts as one.
  s.next();
  s.next();
  s.next();
  EXPECT_TRUE(s.peek_puncts("->"));
  // A failed `eat_puncts` must consume nothing, or the matching attempt that follows would not
  // find its arrow.
  EXPECT_FALSE(s.eat_puncts("=>"));
  EXPECT_TRUE(s.eat_puncts("->"));
  // The comma and `x` are left over, and the error points at the first of them, the comma in
  // column 21.
  Status end = s.expect_end();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().message, "unexpected token");
  EXPECT_EQ(in.at(end.error().span), "1:21-1:22");
}

}  // namespace
}  // namespace tv::ast
