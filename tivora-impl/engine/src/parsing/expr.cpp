#include "parsing/expr.h"

#include <cstdint>
#include <new>

#include "syntax/ast.h"

namespace tv::parsing {
namespace {

// One group level of an expression being copied.
struct Level {
  size_t handle;       // the group's handle in the copy, or kDropped
  const Token* first;  // the level's first token
  const Token* prev;   // the last token tree copied at this level (a group: its opener)
  int angles;          // depth inside `<...>` of a type or turbofish at this level
};
constexpr size_t kDropped = SIZE_MAX;

bool is_joint_punct(const Token* t, char c) {
  return t && t->is_punct(c) && t->joint;
}

bool is_path(Tokens inner) {
  ParseStream s(inner);
  return ast::parse_path(s) && s.at_end();
}

// Whether the invisible group at `g` may be copied without delimiters: it holds
// one token tree, or it stands where only a type or path fits (inside type
// arguments, after `as`, before `::`, or a path before a struct body `$p { .. }`).
// Anywhere else it is written in parentheses. Parentheses around a type would draw
// the compiler's `unused_parens` lint.
bool stands_bare(const Level& at, const Token* g, const Token* end) {
  Tokens inner = group_inner(g);
  if (inner.empty()) return false;
  if (inner[0].tree_len() == inner.size()) return true;
  if (at.angles > 0 || (at.prev && at.prev->is_ident("as"))) return true;
  const Token* next = g + g->tree_len();
  if (next == end) return false;
  if (is_joint_punct(next, ':') && next + 1 != end && next[1].is_punct(':')) return true;
  return next->is_open(Delim::Brace) && is_path(inner);
}

// The tokens of an expression as the derives emit them. The compiler flattens
// invisible groups (`macro_rules!` fragments) in a derive's output, so `$e * 2`
// with `$e` = `1 + 2` would read `1 + 2 * 2`: such a group is written with
// parentheses, or without any delimiter where it stands bare.
// Iterative, so that deep nesting costs no stack: the levels are in the arena,
// room for one per group and the top.
TokenStream copy_expression(Tokens tokens) {
  TokenStream out;
  const Token* end = tokens.data() + tokens.size();
  size_t groups = 0;
  for (const Token* p = tokens.data(); p != end; ++p) groups += p->kind == TokenKind::Open;
  Level* levels = static_cast<Level*>(arena_alloc((groups + 1) * sizeof(Level), alignof(Level)));
  size_t depth = 0;
  ::new (static_cast<void*>(levels)) Level{kDropped, tokens.data(), nullptr, 0};
  for (const Token* p = tokens.data(); p != end; ++p) {
    Level& at = levels[depth];
    if (p->kind == TokenKind::Open) {
      size_t handle;
      if (p->delim != Delim::None) {
        handle = out.open(p->delim, p->span);
      } else if (stands_bare(at, p, end)) {
        out.end_alone();  // it met a group, and now meets the group's first token
        handle = kDropped;
      } else {
        handle = out.open(Delim::Paren, p->span);
      }
      ::new (static_cast<void*>(levels + ++depth)) Level{handle, p + 1, nullptr, 0};
      continue;
    }
    if (p->kind == TokenKind::Close) {
      if (at.handle != kDropped) out.close(at.handle);
      levels[--depth].prev = p - p->skip;
      continue;
    }
    if (p->is_punct('<') && ast::opens_generic_arguments(at.first, p, at.angles > 0)) ++at.angles;
    if (p->is_punct('>') && at.angles > 0 && !is_joint_punct(at.prev, '-')) --at.angles;
    out.push(*p);
    at.prev = p;
  }
  return out;
}

bool has_invisible_group(Tokens tokens) {
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::Open && t.delim == Delim::None) return true;
  }
  return false;
}

}  // namespace

Result<Expr> Expr::parse(ParseStream& s) {
  ast::ExprScanner scanner(s.rest());
  return parse(s, scanner);
}

Result<Expr> Expr::parse(ParseStream& s, ast::ExprScanner& scanner) {
  // A lone identifier (keywords such as `self` included) up to a `,` or the end.
  const Token* first = s.peek(0);
  const Token* second = s.peek(1);
  if (first && first->is_ident() && (!second || second->is_punct(','))) {
    return Expr(s.next());
  }

  auto scanned = scanner.scan(s, ast::ExprEnd::Argument);
  if (!scanned) return Error("failed to parse expression", s.span());
  // Without invisible groups the copy would be the scanned input tokens
  // themselves, which outlive the call's expressions.
  if (!has_invisible_group(*scanned)) return Expr(*scanned);
  return Expr(copy_expression(*scanned));
}

}  // namespace tv::parsing
