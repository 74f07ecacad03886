// libFuzzer target: the item and type parsers. Every type inside a parsed item's
// fields, read again on its own, gives the same type; equality of types is
// reflexive; the generics split for an impl are balanced.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "answer_check.h"
#include "syntax/ast.h"
#include "syntax/lexer.h"

namespace {

using namespace tv;

void check_type(const ast::Type& ty) {
  if (!ast::same_type(ty, ty)) std::abort();
  ParseStream s(ty.tokens);
  auto again = ast::parse_type(s);
  if (!again || !s.at_end() || !ast::same_type(**again, ty)) std::abort();
}

struct EveryType : ast::TypeVisitor {
  void visit_type(const ast::Type& ty) override { check_type(ty); }
};

void check_fields(const ast::Fields& fields) {
  EveryType visitor;
  for (const ast::Field& f : fields.fields) ast::walk_type(*f.ty, visitor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  ArenaScope arena;  // opened before lexing: the lexer interns text too
  auto lexed = lex(source);
  Lexed* ok = lexed.ok() ? &*lexed : nullptr;
  if (!ok) return 0;
  // The whole input as one type, then as one item.
  ParseStream s(ok->tokens);
  if (auto ty = ast::parse_type(s); ty && s.at_end()) check_type(**ty);
  auto item = ast::parse_derive_input(ok->tokens);
  if (!item) return 0;
  check_fields(item->fields);
  for (const ast::Variant& v : item->variants) check_fields(v.fields);
  ast::SplitGenerics split = ast::split_for_impl(item->generics);
  for (Tokens t :
       {split.impl_generics.view(), split.type_generics.view(), split.where_clause.view()}) {
    if (test::unbalanced(t)) std::abort();
  }
  return 0;
}
