#include "parsing/expr.h"

#include <cstdint>
#include <vector>

#include "syntax/ast.h"

namespace tv::parsing {
namespace {

// The tokens from `from` up to where `rest` stands.
Step step_to(Cursor from, Cursor rest) {
  return {Tokens(from.pos, rest.pos), rest};
}

// Each parser in turn, each starting where the previous one stopped.
template <class... Ps>
auto seq(Ps... ps) {
  return [=](Cursor c) -> Scanned {
    Scanned at = step_to(c, c);
    ((at = ps(at->rest)) && ...);
    if (!at) return std::nullopt;
    return step_to(c, at->rest);
  };
}

// The first parser, in order, that succeeds.
template <class... Ps>
auto alt(Ps... ps) {
  return [=](Cursor c) {
    Scanned out;
    ((out = ps(c)) || ...);
    return out;
  };
}

// `parser` repeated until `until` matches or the input ends; at least once.
template <class P, class U>
Scanned take_until1(Cursor c, P parser, U until) {
  Cursor at = c;
  while (!at.at_end() && !until(at)) {
    Scanned s = parser(at);
    if (!s) return std::nullopt;
    at = s->rest;
  }
  if (at.pos == c.pos) return std::nullopt;
  return step_to(c, at);
}

// Whether the tokens inside an invisible group stand where they are without any
// delimiter: a single token tree, or a type (a `$t:ty` fragment, or an operand
// that reads as one: a path, so that `$p { .. }` stays a struct expression).
// Parentheses around a type would draw the compiler's `unused_parens` lint. A
// trait object without `dyn` is `a + b` as an expression.
bool stands_bare(Tokens inner) {
  if (inner.empty()) return false;
  if (inner[0].tree_len() == inner.size()) return true;
  ParseStream s(inner);
  auto ty = ast::parse_type(s);
  if (!ty || !s.at_end()) return false;
  return (*ty)->kind != ast::Type::Kind::TraitObject || inner[0].is_ident("dyn");
}

// The tokens of an expression as the derives emit them. The compiler flattens
// invisible groups (`macro_rules!` fragments) in a derive's output, so `$e * 2`
// with `$e` = `1 + 2` would read `1 + 2 * 2`: such a group is written with
// parentheses, or without any delimiter where its contents stand bare.
// Iterative, so that deep nesting costs no stack.
TokenStream copy_expression(Tokens tokens) {
  TokenStream out;
  constexpr size_t kDropped = SIZE_MAX;
  std::vector<size_t> open;  // per open group: its handle in `out`, or kDropped
  for (const Token& t : tokens) {
    if (t.kind == Kind::Open) {
      if (t.delim != Delim::None) {
        open.push_back(out.open(t.delim, t.span));
      } else if (stands_bare(group_inner(&t))) {
        out.end_alone();  // it met a group, and now meets the group's first token
        open.push_back(kDropped);
      } else {
        open.push_back(out.open(Delim::Paren, t.span));
      }
    } else if (t.kind == Kind::Close) {
      if (open.back() != kDropped) out.close(open.back());
      open.pop_back();
    } else {
      out.push(t);
    }
  }
  return out;
}

}  // namespace

Scanned punct(Cursor c, char ch) {
  if (c.at_end() || !c.pos->is_punct(ch)) return std::nullopt;
  return step_to(c, {c.pos + 1, c.end});
}

Scanned punct_with_spacing(Cursor c, char ch, bool joint) {
  if (c.at_end() || !c.pos->is_punct(ch) || c.pos->joint != joint) return std::nullopt;
  return step_to(c, {c.pos + 1, c.end});
}

Scanned path_sep(Cursor c) {
  return seq([](Cursor at) { return punct_with_spacing(at, ':', true); },
             [](Cursor at) { return punct(at, ':'); })(c);
}

Scanned token_tree(Cursor c) {
  if (c.at_end()) return std::nullopt;
  return step_to(c, {c.pos + c.pos->tree_len(), c.end});
}

Scanned balanced_pair(Cursor c, char open, char close) {
  Scanned first = punct(c, open);
  if (!first) return std::nullopt;
  Cursor at = first->rest;
  for (int32_t depth = 1; depth != 0;) {
    if (at.at_end()) return std::nullopt;
    if (Scanned s = punct(at, close)) {
      at = s->rest;
      --depth;
    } else if (Scanned o = punct(at, open)) {
      at = o->rest;
      ++depth;
    } else {
      at = token_tree(at)->rest;
    }
  }
  return step_to(c, at);
}

Result<Expr> Expr::parse(ParseStream& s) {
  // A lone identifier (keywords such as `self` included) up to a `,` or the end.
  const Token* first = s.peek(0);
  const Token* second = s.peek(1);
  if (first && first->is_ident() && (!second || second->is_punct(','))) {
    return Expr(s.next());
  }

  auto turbofish = seq(path_sep, [](Cursor at) { return balanced_pair(at, '<', '>'); });
  auto qualified = seq([](Cursor at) { return balanced_pair(at, '<', '>'); }, path_sep);
  auto closure = [](Cursor at) { return balanced_pair(at, '|', '|'); };
  Tokens rest = s.rest();
  Cursor start{rest.data(), rest.data() + rest.size()};
  Scanned scanned = take_until1(start, alt(turbofish, qualified, closure, token_tree),
                                [](Cursor at) { return punct(at, ',').has_value(); });
  if (!scanned) return Error("failed to parse expression", s.span());
  while (s.pos() != scanned->rest.pos) s.next();
  return Expr(copy_expression(scanned->tokens));
}

}  // namespace tv::parsing
