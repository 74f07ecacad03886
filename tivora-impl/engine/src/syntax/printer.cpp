#include "syntax/printer.h"

#include <cstring>

#include "syntax/error.h"

namespace tv {

namespace {

// Room for the compact text of `tokens`: each token's text, a delimiter or a
// character, and at most one space before it.
size_t compact_bound(Tokens tokens) {
  size_t n = 2 * tokens.size();
  for (const Token& t : tokens) n += t.text.size();
  return n;
}

[[noreturn]] void out_of_room() {
  internal_error("printed tokens outgrew the room their bound gave them");
}

}  // namespace

char* write_text(Tokens tokens, char* p, const char* end) {
  bool space = false;  // whether the next token tree is separated by a space
  for (const Token& t : tokens) {
    // A space, then a delimiter, a character or the token's text.
    if (size_t(end - p) < 2 + t.text.size()) out_of_room();
    switch (t.kind) {
      case TokenKind::Open:
        if (t.delim == Delim::None) break;
        if (space) *p++ = ' ';
        *p++ = t.delim == Delim::Paren ? '(' : t.delim == Delim::Bracket ? '[' : '{';
        space = false;
        break;
      case TokenKind::Close:
        if (t.delim == Delim::None) break;
        *p++ = t.delim == Delim::Paren ? ')' : t.delim == Delim::Bracket ? ']' : '}';
        space = true;
        break;
      case TokenKind::Punct:
        if (space) *p++ = ' ';
        *p++ = t.ch;
        space = !t.joint;
        break;
      case TokenKind::Ident:
      case TokenKind::Literal:
        if (space) *p++ = ' ';
        if (!t.text.empty()) std::memcpy(p, t.text.data(), t.text.size());
        p += t.text.size();
        space = true;
        break;
    }
  }
  return p;
}

std::string to_string(Tokens tokens) {
  std::string out(compact_bound(tokens), '\0');
  out.resize(size_t(write_text(tokens, out.data(), out.data() + out.size()) - out.data()));
  return out;
}

namespace {

// Keywords after which a group or a leading `::` is set off by a space, and after
// which `&`, `*`, `-` are prefix operators (`impl (A, B)`, `as &T`, `for ::x`).
bool spacing_keyword(std::string_view s) {
  static constexpr std::string_view kWords[] = {
      "as",     "box",    "break",  "const", "dyn",   "else", "fn",  "for",
      "if",     "impl",   "in",     "let",   "match", "move", "mut", "ref",
      "return", "static", "unsafe", "where", "while", "yield"};
  for (std::string_view w : kWords) {
    if (s == w) return true;
  }
  return false;
}

// Multi-character operators, longest first; a run of joint punctuation is split
// into these (and single characters) from the left.
constexpr std::string_view kOperators[] = {
    "<<=", ">>=", "...", "..=", "::", "->", "=>", "==", "!=", "<=", ">=", "&&",
    "||",  "+=",  "-=",  "*=",  "/=", "%=", "^=", "&=", "|=", "<<", ">>", ".."};
constexpr std::string_view kPunctuation = "=<>!~+-*/%^&|@.,;:#$?'";

std::string_view operator_at(std::string_view run) {
  for (std::string_view op : kOperators) {
    if (run.starts_with(op)) return op;
  }
  size_t i = kPunctuation.find(run[0]);
  return i == std::string_view::npos ? run.substr(0, 1) : kPunctuation.substr(i, 1);
}

// Lays out token trees for people: each atom (identifier, literal, delimiter,
// operator) says whether it wants a space on its left and on its right, and a space
// is written where both sides want one. The block layout also breaks lines inside
// brace groups that hold statements, fields, arms or items.
class Pretty {
 public:
  explicit Pretty(bool block) : block_(block) { angle_marks_.push_back(0); }

  std::string run(Tokens tokens) {
    const Token* p = tokens.data();
    const Token* end = p + tokens.size();
    while (p < end) p = step(p, end);
    return std::move(out_);
  }

 private:
  enum class Prev { None, Word, Keyword, Literal, Open, Close, Op };
  enum class Group { Paren, Bracket, Brace, Lines, None };  // Lines: a broken brace group

  // Whether line breaks apply here: at the top level or directly in a broken brace group.
  bool at_line_level() const {
    if (!block_) return false;
    for (size_t i = groups_.size(); i-- > 0;) {
      if (groups_[i] != Group::None) return groups_[i] == Group::Lines;
    }
    return true;
  }

  void newline() {
    if (!out_.empty() && !line_start_) {
      out_ += '\n';
      line_start_ = true;
    }
  }

  void atom(std::string_view text, bool left, bool right, Prev kind) {
    if (line_start_ && !out_.empty()) {
      out_.append(4 * static_cast<size_t>(indent_), ' ');
    } else if (right_ && left) {
      out_ += ' ';
    }
    line_start_ = false;
    out_ += text;
    right_ = right;
    prev_ = kind;
    prev_text_ = text;
  }

  // After a brace group at line level the next token may start a new line. After a
  // broken group it does unless it goes on with the same expression (`} else`, `};`,
  // `},`, `}.x`, `}?`); after a one-line group only a new word does (`A => { 1 } B`,
  // but `S { .. } => x`).
  void take_break(std::string_view next, bool word) {
    bool go_on = next == "else" || next == ";" || next == "," || next == "." || next == "?";
    if ((break_ == Break::AfterLines && !go_on) ||
        (break_ == Break::AfterLine && (word || next == "#") && !go_on && next != "as")) {
      newline();
    }
    break_ = Break::None;
  }

  bool prev_is(std::string_view op) const { return prev_ == Prev::Op && prev_text_ == op; }
  bool after_operand() const {
    return prev_ == Prev::Word || prev_ == Prev::Literal || prev_ == Prev::Close || prev_is(">") ||
           prev_is(">>");
  }

  const Token* step(const Token* p, const Token* end) {
    const Token& t = *p;
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        attr_next_ = false;
        take_break(t.text, true);
        atom(t.text, true, true,
             t.kind == TokenKind::Literal ? Prev::Literal
             : spacing_keyword(t.text)    ? Prev::Keyword
                                          : Prev::Word);
        return p + 1;
      case TokenKind::Open:
        return open(p);
      case TokenKind::Close:
        return close(p);
      case TokenKind::Punct:
        return puncts(p, end);
    }
    return p + 1;
  }

  // Whether a brace group is laid out over lines: when it directly holds `;`, `,`, an
  // attribute or a non-empty brace group.
  bool needs_lines(const Token* open) const {
    if (!block_) return false;
    int angles = 0;  // `,` inside `Conv<A, B>` does not count
    char prev = 0;
    for (const Token& t : trees(group_inner(open))) {
      if (t.is_punct('<')) ++angles;
      if (t.is_punct('>') && prev != '-' && prev != '=' && angles > 0) --angles;
      if (t.is_punct(';') || t.is_punct('#') || (t.is_punct(',') && angles == 0)) return true;
      if (t.is_open(Delim::Brace) && t.skip > 1) return true;
      prev = t.kind == TokenKind::Punct && t.joint ? t.ch : 0;
    }
    return false;
  }

  const Token* open(const Token* p) {
    const Token& t = *p;
    bool attr = attr_next_;
    attr_next_ = false;
    angle_marks_.push_back(angles_.size());
    if (t.delim == Delim::None) {
      groups_.push_back(Group::None);
      attrs_.push_back(false);
      return p + 1;
    }
    take_break("{", false);
    if (t.delim == Delim::Brace) {
      bool left = prev_ != Prev::Open && !prev_is("::");
      if (t.skip == 1) {  // `{}`
        angle_marks_.pop_back();
        atom("{}", left, true, Prev::Close);
        if (at_line_level()) break_ = Break::AfterLine;
        return p + 2;
      }
      bool lines = needs_lines(p);
      groups_.push_back(lines ? Group::Lines : Group::Brace);
      attrs_.push_back(false);
      atom("{", left, true, Prev::Open);
      if (lines) {
        ++indent_;
        newline();
      }
      return p + 1;
    }
    groups_.push_back(t.delim == Delim::Paren ? Group::Paren : Group::Bracket);
    attrs_.push_back(attr);
    // `f(x)`, `a[0]`, `#[x]`, `m!(x)` attach; `impl (A, B)`, `= [1]` do not.
    bool attaches = after_operand() || prev_is("!") || prev_is("#");
    atom(t.delim == Delim::Paren ? "(" : "[", !attaches, false, Prev::Open);
    return p + 1;
  }

  const Token* close(const Token* p) {
    const Token& t = *p;
    Group g = groups_.back();
    bool attr = attrs_.back();
    groups_.pop_back();
    attrs_.pop_back();
    // A `<` left open inside the group was a comparison.
    angles_.resize(angle_marks_.back());
    angle_marks_.pop_back();
    if (g == Group::None) return p + 1;
    if (t.delim == Delim::Brace) {
      if (g == Group::Lines) {
        --indent_;
        newline();
      }
      atom("}", true, true, Prev::Close);
      if (at_line_level()) break_ = g == Group::Lines ? Break::AfterLines : Break::AfterLine;
      return p + 1;
    }
    atom(t.delim == Delim::Paren ? ")" : "]", false, true, Prev::Close);
    if (attr && at_line_level()) newline();
    return p + 1;
  }

  // A run of joint punctuation, split into operators.
  const Token* puncts(const Token* p, const Token* end) {
    char run[8];
    size_t n = 0;
    const Token* q = p;
    run[n++] = q->ch;
    while (q->joint && q + 1 < end && q[1].kind == TokenKind::Punct && n < sizeof run) {
      ++q;
      run[n++] = q->ch;
    }
    std::string_view rest(run, n);
    while (!rest.empty()) {
      std::string_view op = operator_at(rest);
      rest.remove_prefix(op.size());
      const Token* next = rest.empty() && q + 1 < end ? q + 1 : nullptr;
      punct(op, next);
    }
    return q + 1;
  }

  void punct(std::string_view op, const Token* next) {
    take_break(op, false);
    bool left = true, right = true;
    if (op == "," || op == ";" || op == ":") {
      left = false;
    } else if (op == ".") {
      left = right = false;
    } else if (op == "$" || op == "~" || op == "'") {
      right = false;
    } else if (op == ".." || op == "..=") {
      // Tight around operands (`0..n`), spaced as a rest pattern (`{ a, .. }`).
      left = !after_operand();
      right = !(next && (next->kind == TokenKind::Ident || next->kind == TokenKind::Literal));
    } else if (op == "::") {
      // `a::b`, `Vec<T>::new`, but `impl<T> ::x` and `for ::x`.
      left = !after_operand() || (impl_angle_closed_ && prev_is(">"));
      right = false;
    } else if (op == "<" || op == "<<") {
      // `Vec<T>`, `impl<T>`, `for<'a>`, but `= <T as Tr>::f()` and `&mut <T as Tr>::X`.
      bool params = prev_ == Prev::Keyword && (prev_text_ == "impl" || prev_text_ == "for");
      left = !(after_operand() || params);
      right = false;
      for (size_t i = 0; i < op.size(); ++i) angles_.push_back(params);
    } else if (op == ">" || op == ">>") {
      for (size_t i = 0; i < op.size() && !angles_.empty(); ++i) {
        impl_angle_closed_ = angles_.back();
        angles_.pop_back();
      }
      left = false;
    } else if (op == "#") {
      right = false;
      attr_next_ = at_line_level();
    } else if (op == "!" && prev_ == Prev::Word) {
      left = false;  // a macro call
    } else if (op == "?" && after_operand()) {
      left = false;  // the try operator
    } else if ((op == "&" || op == "&&" || op == "*" || op == "-" || op == "!" || op == "?") &&
               !after_operand()) {
      right = false;  // a prefix operator: `&T`, `*const T`, `-1`, `!x`, `?Sized`
    }
    bool keep_attr = op == "#" || (op == "!" && prev_is("#"));
    if (!keep_attr) attr_next_ = false;
    atom(op, left, right, Prev::Op);
    bool in_angles = angles_.size() > angle_marks_.back();
    if (op == ";" ||
        (op == "," && !in_angles && !groups_.empty() && groups_.back() == Group::Lines)) {
      if (at_line_level()) newline();
    }
  }

  bool block_;
  std::string out_;
  int indent_ = 0;
  bool line_start_ = true;
  bool right_ = false;
  enum class Break { None, AfterLines, AfterLine } break_ = Break::None;
  bool attr_next_ = false;  // the next `[` group is an attribute on its own line
  bool impl_angle_closed_ = false;
  Prev prev_ = Prev::None;
  std::string_view prev_text_;  // into a token or the operator tables
  PodVector<Group> groups_;
  PodVector<bool> attrs_;          // per open group: whether it is an attribute's brackets
  PodVector<bool> angles_;         // per open `<`: whether it follows a keyword (`impl<T>`)
  PodVector<size_t> angle_marks_;  // per open group (and the top level): angles_ at its start
};

}  // namespace

std::string pretty(Tokens tokens) {
  return Pretty(false).run(tokens);
}

std::string pretty_block(Tokens tokens) {
  std::string s = Pretty(true).run(tokens);
  if (!s.empty() && s.back() != '\n') s += '\n';
  return s;
}

}  // namespace tv
