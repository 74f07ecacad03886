#include "utils/generics.h"

namespace tv::utils {

ast::Generics reparse_generics(TokenStream tokens) {
  Tokens stored = intern(std::move(tokens));
  auto parsed = parse_all(stored, Span{}, ast::parse_generics);
  if (!parsed) internal_error("rebuilt generics do not parse: " + parsed.error().message);
  return parsed.take();
}

namespace {

bool ends_with_punct(Tokens tokens, char c) {
  return !tokens.empty() && tokens.back().is_punct(c);
}

// `T: Bounds + bound` for a type parameter, everything else unchanged.
void param_with_bound(TokenStream& out, const ast::GenericParam& param, Tokens bound) {
  if (param.kind != ast::GenericParam::Kind::Type) {
    out.append(param.tokens);
    return;
  }
  // The bound goes after the existing bounds, in front of a default `= X`.
  const Token* begin = param.tokens.data();
  const Token* end = begin + param.tokens.size();
  const Token* insert = end;
  if (!param.default_tokens.empty()) insert = param.default_tokens.data() - 1;  // the `=`
  const Token* head_end = insert;
  // A trailing `+` (`T: Clone +`) is dropped and spelled anew before the bound.
  if (ends_with_punct(param.bounds_tokens, '+')) head_end = &param.bounds_tokens.back();
  out.append(Tokens(begin, head_end));
  if (!param.colon) {
    out.punct(':');
  } else if (!param.bounds_tokens.empty()) {
    out.punct('+');
  }
  out.append(bound);
  out.append(Tokens(insert, end));
}

}  // namespace

ast::Generics add_extra_ty_param_bound(const ast::Generics& generics, Tokens bound) {
  TokenStream tokens;
  if (!generics.tokens.empty()) {
    tokens.push(generics.tokens.front());  // `<`
    for (size_t i = 0; i < generics.params.size(); ++i) {
      if (i > 0) tokens.punct(',');
      param_with_bound(tokens, generics.params[i], bound);
    }
    tokens.push(generics.tokens.back());  // `>`
  }
  if (generics.where_clause) tokens.append(generics.where_clause->tokens);
  return reparse_generics(std::move(tokens));
}

ast::Generics add_extra_where_clauses(const ast::Generics& generics, Tokens clause) {
  TokenStream tokens;
  tokens.append(generics.tokens);
  tokens.append(clause);
  if (generics.where_clause && !generics.where_clause->predicates.empty()) {
    const ast::WhereClause& old = *generics.where_clause;
    // The clause's own predicates may end without a comma, or there may be none.
    bool has_new = clause.size() > 1;
    if (has_new && !ends_with_punct(clause, ',')) tokens.punct(',');
    const Token* after_where = old.where_token + 1;
    const Token* end = old.tokens.data() + old.tokens.size();
    tokens.append(Tokens(after_where, end));
  }
  return reparse_generics(std::move(tokens));
}

bool is_type_parameter_used_in_type(const NameSet& names, const ast::Type& ty) {
  switch (ty.kind) {
    case ast::Type::Kind::Path: {
      if (ty.qself && is_type_parameter_used_in_type(names, *ty.qself)) return true;
      const auto& segments = ty.path.segments;
      if (!segments.empty() && names.count(segments.front().ident->text)) return true;
      for (const auto& segment : segments) {
        if (segment.arguments.kind != ast::PathArguments::Kind::AngleBracketed) continue;
        for (const auto& arg : segment.arguments.args) {
          using K = ast::GenericArgument::Kind;
          if (arg.kind == K::Type && is_type_parameter_used_in_type(names, *arg.type)) return true;
          if (arg.kind == K::Constraint && names.count(arg.ident->text)) return true;
        }
      }
      return false;
    }
    case ast::Type::Kind::Reference:
      return is_type_parameter_used_in_type(names, *ty.elem);
    default:
      return false;
  }
}

const ast::Type* get_if_type_parameter_used_in_type(const NameSet& names, const ast::Type& ty) {
  if (!is_type_parameter_used_in_type(names, ty)) return nullptr;
  return ty.kind == ast::Type::Kind::Reference ? ty.elem : &ty;
}

GenericsSearch GenericsSearch::of(const ast::Generics& generics) {
  GenericsSearch search;
  for (const auto& param : generics.params) {
    switch (param.kind) {
      case ast::GenericParam::Kind::Type:
        search.types.insert(param.ident->text);
        break;
      case ast::GenericParam::Kind::Lifetime:
        search.lifetimes.insert(param.lifetime.name());
        break;
      case ast::GenericParam::Kind::Const:
        search.consts.insert(param.ident->text);
        break;
    }
  }
  return search;
}

namespace {

// Whether an expression mentions one of `consts` as a path of one identifier.
// Expressions are kept as tokens, so a one-identifier path is an identifier not
// preceded by `::`, `.` or a lifetime's apostrophe, and not followed by `::` or `!`.
bool expr_mentions(const NameSet& consts, Tokens expr) {
  auto colons_at = [&](size_t i) {
    return i + 1 < expr.size() && expr[i].is_punct(':') && expr[i].joint &&
           expr[i + 1].is_punct(':');
  };
  for (size_t i = 0; i < expr.size(); ++i) {
    const Token& t = expr[i];
    if (!t.is_ident() || !consts.count(t.text)) continue;
    if (i > 0 && (expr[i - 1].is_punct('.') || expr[i - 1].is_punct('\''))) continue;
    if (i > 1 && colons_at(i - 2)) continue;
    if (colons_at(i + 1) || (i + 1 < expr.size() && expr[i + 1].is_punct('!'))) continue;
    return true;
  }
  return false;
}

struct Finder : ast::TypeVisitor {
  const GenericsSearch& search;
  bool found = false;

  explicit Finder(const GenericsSearch& s) : search(s) {}

  void visit_path(const ast::Path& path) override {
    const Token* ident = path.get_ident();
    if (ident && (search.types.count(ident->text) || search.consts.count(ident->text))) {
      found = true;
    }
  }
  void visit_lifetime(const ast::Lifetime& lifetime) override {
    if (search.lifetimes.count(lifetime.name())) found = true;
  }
  void visit_expr(Tokens expr) override {
    if (expr_mentions(search.consts, expr)) found = true;
  }
};

}  // namespace

bool GenericsSearch::any_in(const ast::Type& ty) const {
  if (types.empty() && lifetimes.empty() && consts.empty()) return false;
  Finder finder(*this);
  ast::walk_type(ty, finder);
  return finder.found;
}

}  // namespace tv::utils
