/*
 * Rebuilds generics with extra bounds or predicates, and searches types for parameter names or
 * filesystem paths. The editing functions splice tokens from the original with new ones and hand
 * the result to `reparse_generics`, except `where_clause_ahead`, which returns its tokens
 * unparsed. The searches put names in a `NameSet` and walk the type with a visitor that stops at
 * the first hit. The two visitors differ on purpose in how deep they look and which paths they
 * match.
 */
#include "utils/generics.h"

namespace tv::utils {

NameSet::NameSet(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) insert(name);
}

namespace {

// The hash table holds positions in the name list rather than the names, so comparing a candidate
// needs the list as well as the name sought.
struct NameProbe {
  const ast::List<std::string_view>& names;
  std::string_view name;
};

bool is_probed_name(const void* probe, uint32_t position) {
  const auto& p = *static_cast<const NameProbe*>(probe);
  return p.names[position] == p.name;
}

}  // namespace

bool NameSet::contains(std::string_view name) const {
  if (slots_.empty()) return false;
  NameProbe probe{names_, name};
  return slots_.find(hash_text(name), is_probed_name, &probe).entry != 0;
}

void NameSet::insert(std::string_view name) {
  NameProbe probe{names_, name};
  // The position offered is the one the name takes if it is new. Pushing only when `add` accepts
  // it keeps the table and the list in step; a duplicate changes neither.
  if (slots_.add(hash_text(name), is_probed_name, &probe, static_cast<uint32_t>(names_.size()))) {
    names_.push_back(name);
  }
}

bool NameSet::operator==(const NameSet& other) const {
  // Names are unique within a set, so with equal sizes it is enough to check inclusion one way.
  if (size() != other.size()) return false;
  for (std::string_view name : names_) {
    if (!other.contains(name)) return false;
  }
  return true;
}

ast::Generics reparse_generics(TokenStream tokens) {
  // The tree points into the tokens it was parsed from, so they are moved to lasting storage
  // before parsing.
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
  // The parameter's tokens are contiguous, so the `=` sits just before the default. `T: Clone =
  // u8` with the bound `Debug` becomes `T: Clone + Debug = u8`.
  if (!param.default_tokens.empty()) insert = param.default_tokens.data() - 1;  // the `=`
  const Token* head_end = insert;
  // A trailing `+` (`T: Clone +`) is dropped and spelled anew before the bound.
  if (ends_with_punct(param.bounds_tokens, '+')) head_end = &param.bounds_tokens.back();
  out.append(Tokens(begin, head_end));
  // `T` gains a colon, `T:` needs nothing more, and `T: A` gains a `+`. A dropped trailing `+` is
  // replaced by this one.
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
  // Without a parameter list there are no angle brackets to copy, and `front()` needs at least one
  // token.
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
  // `where T: A` put ahead of `where U: B` gives `where T: A, U: B`. The old `where` is skipped,
  // since the new clause already brings one.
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

TokenStream where_clause_ahead(const ast::Generics& generics, Tokens clause) {
  TokenStream out;
  out.append(clause);
  if (generics.where_clause && !generics.where_clause->predicates.empty()) {
    const ast::WhereClause& old = *generics.where_clause;
    // The comma needs no test, unlike in `add_extra_where_clauses`, because `clause` must hold a
    // predicate and have no trailing comma. That also ensures `back()` below has a token.
    out.punct(',');
    out.append(Tokens(old.where_token + 1, old.tokens.data() + old.tokens.size()));
  }
  // The clause ends the impl's header: its last punctuation character is alone.
  Token& last = out.raw().back();
  // An apostrophe stays joint because it forms a lifetime together with the identifier after it.
  if (last.kind == TokenKind::Punct && last.ch != '\'') last.joint = false;
  return out;
}

namespace {

// The search of `is_type_parameter_used_in_type`: through paths and references
// only, a parameter as the first segment of a path (whatever its arguments), in
// type arguments, or as the name a constraint binds (`Iterator<T: Clone>`).
struct UsesParam : ast::TypeVisitor {
  const NameSet& names;
  bool found = false;

  explicit UsesParam(const NameSet& n) : names(n) {}

  void hit() {
    found = true;
    stop();
  }
  // Tuples, arrays and other kinds are not entered, so `(T, u8)` is no match even though it
  // contains `T`.
  bool enter_type(const ast::Type& ty) override {
    return ty.kind == ast::Type::Kind::Path || ty.kind == ast::Type::Kind::Reference;
  }
  void visit_path(const ast::Path& path) override {
    // Only the first segment can be a parameter: `T::Assoc` matches and `a::T` does not.
    if (!path.segments.empty() && names.contains(path.segments.front().ident->text)) hit();
  }
  bool enter_argument(const ast::GenericArgument& arg) override {
    if (arg.kind == ast::GenericArgument::Kind::Constraint && names.contains(arg.ident->text)) {
      hit();
    }
    // Just type arguments are walked further: `Vec<T>` matches through its argument, while the `T`
    // in `Iterator<Item = T>` is passed over.
    return arg.kind == ast::GenericArgument::Kind::Type;
  }
  bool enter_parenthesized(const ast::PathArguments&) override { return false; }
};

}  // namespace

bool is_type_parameter_used_in_type(const NameSet& names, const ast::Type& ty) {
  UsesParam search(names);
  ast::walk_type(ty, search);
  return search.found;
}

const ast::Type* get_if_type_parameter_used_in_type(const NameSet& names, const ast::Type& ty) {
  if (!is_type_parameter_used_in_type(names, ty)) return nullptr;
  // One reference is removed and no more: `&T` gives `T`, and `&&T` gives `&T`.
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
        // Stored without the apostrophe, the same form `Finder::visit_lifetime` looks up.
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
  // A `::` arrives as two `:` tokens, the first joined to the second. Positions past the end
  // simply give false, so callers may ask about `i + 1` freely.
  auto colons_at = [&](size_t i) {
    return i + 1 < expr.size() && expr[i].is_punct(':') && expr[i].joint &&
           expr[i + 1].is_punct(':');
  };
  for (size_t i = 0; i < expr.size(); ++i) {
    const Token& t = expr[i];
    if (!t.is_ident() || !consts.contains(t.text)) continue;
    if (i > 0 && (expr[i - 1].is_punct('.') || expr[i - 1].is_punct('\''))) continue;
    // A `::` in front of the name starts two tokens back; the test on `i` keeps the unsigned index
    // from wrapping. With a const `N`, `N + 1` is a mention, but `a::N`, `x.N`, `N::X` and `N!`
    // are not.
    if (i > 1 && colons_at(i - 2)) continue;
    if (colons_at(i + 1) || (i + 1 < expr.size() && expr[i + 1].is_punct('!'))) continue;
    return true;
  }
  return false;
}

// The search of `GenericsSearch::any_in`: everywhere in the type.
struct Finder : ast::TypeVisitor {
  const GenericsSearch& search;
  bool found = false;

  explicit Finder(const GenericsSearch& s) : search(s) {}

  void hit() {
    found = true;
    stop();
  }
  void visit_path(const ast::Path& path) override {
    // `get_ident` gives null for a longer path, so `T::Item` is not a match here, although
    // `UsesParam` accepts it.
    const Token* ident = path.get_ident();
    if (ident && (search.types.contains(ident->text) || search.consts.contains(ident->text))) {
      hit();
    }
  }
  void visit_lifetime(const ast::Lifetime& lifetime) override {
    if (search.lifetimes.contains(lifetime.name())) hit();
  }
  void visit_expr(Tokens expr) override {
    if (expr_mentions(search.consts, expr)) hit();
  }
};

}  // namespace

bool GenericsSearch::any_in(const ast::Type& ty) const {
  if (types.empty() && lifetimes.empty() && consts.empty()) return false;
  Finder finder(*this);
  ast::walk_type(ty, finder);
  return finder.found;
}

bool is_fs_path_type(const ast::Type& written) {
  using K = ast::Type::Kind;
  const ast::Type* ty = &written;
  // Each pass strips references and groups, then either decides or steps into one smart pointer.
  // `&Arc<PathBuf>` loses its `&`, steps into `Arc`, and the second pass accepts `PathBuf`.
  while (true) {
    while (ty->kind == K::Group || ty->kind == K::Paren || ty->kind == K::Reference)
      ty = &*ty->elem;
    // A qualified path such as `<T as Tr>::Path` names an associated type, so its last segment
    // proves nothing.
    if (ty->kind != K::Path || ty->qself || ty->path.segments.empty()) return false;
    const ast::PathSegment& last = ty->path.segments.back();
    const ast::PathArguments& a = last.arguments;
    if (a.kind == ast::PathArguments::Kind::None) {
      return last.ident->is_ident("Path") || last.ident->is_ident("PathBuf");
    }
    bool pointer =
        last.ident->is_ident("Box") || last.ident->is_ident("Rc") || last.ident->is_ident("Arc");
    // A `Path` written with arguments also ends here, as do pointers with more than one argument.
    if (!pointer || a.kind != ast::PathArguments::Kind::AngleBracketed || a.args.size() != 1 ||
        a.args[0].kind != ast::GenericArgument::Kind::Type) {
      return false;
    }
    ty = &*a.args[0].type;
  }
}

}  // namespace tv::utils
