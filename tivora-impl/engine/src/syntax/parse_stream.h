// A cursor over an immutable run of token trees, with look-ahead, forking and
// errors that carry spans. Copying a stream is the fork, for looking ahead; a
// fork the stream may move on to is a `Speculation`.
#pragma once

#include <string>
#include <string_view>

#include "syntax/error.h"
#include "syntax/token.h"

namespace tv {

// Reserved words of the language (strict and reserved-for-future-use, 2021 edition).
bool is_keyword(std::string_view ident);

class ParseStream {
 public:
  // `end_span` is where errors at the end of the run point: the enclosing group,
  // or the call site at the top level.
  explicit ParseStream(Tokens tokens, Span end_span = {})
      : cur_(tokens.data()), end_(tokens.data() + tokens.size()), end_span_(end_span) {}

  // How many levels of the recursive grammar enclose the parser at this stream.
  // A fork, and a stream entered from this one, start at its depth; a new stream
  // starts at 0. The count lives in the streams of one parse, so nothing of it is
  // left in the thread once the parse returns.
  uint32_t depth() const { return depth_; }
  // One level of recursion on `s`, for as long as the guard lives.
  class Level {
   public:
    explicit Level(ParseStream& s) : s_(s) { ++s_.depth_; }
    ~Level() { --s_.depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    ParseStream& s_;
  };

  bool at_end() const { return cur_ == end_; }
  // The first token of the n-th token tree ahead, or nullptr past the end.
  const Token* peek(size_t n = 0) const;
  bool peek_punct(char c) const { return !at_end() && cur_->is_punct(c); }
  // Whether the next punctuation characters spell `chars` ("::", "->", "=>"),
  // joined as one operator (every character but the last joint).
  bool peek_puncts(std::string_view chars) const;
  bool peek_ident(std::string_view text) const { return !at_end() && cur_->is_ident(text); }
  bool peek_group(Delim d) const { return !at_end() && cur_->is_open(d); }

  // Invisible groups are what `macro_rules!` fragments (`$x:ident`, `$l:literal`,
  // `$p:path`) become. The first token of the n-th token tree ahead looked at
  // through invisible groups that hold one token tree each; null past the end.
  const Token* peek_through(size_t n = 0) const;
  // The first token ahead looked at through any invisible groups it opens, whatever
  // they hold; null at the end.
  const Token* peek_first_token() const;
  // This stream, or when all it holds is one invisible group, a stream over that
  // group's contents (through nested ones), whose end span is the group's.
  ParseStream look_through() const;

  // Consumes one token tree and returns its first token. Precondition: !at_end().
  const Token& next();
  bool eat_punct(char c);
  bool eat_puncts(std::string_view chars);
  bool eat_ident(std::string_view text);

  // Checked consumption; each error names what was expected, at the current token
  // (or, at the end, "unexpected end of input, expected ..." at the end span).
  Result<const Token*> expect_punct(char c);                 // "expected `c`"
  Result<const Token*> expect_puncts(std::string_view);      // "expected `::`"
  Result<const Token*> expect_keyword(std::string_view kw);  // "expected `kw`"
  // An identifier that is not a reserved word ("expected identifier", or
  // "expected identifier, found keyword `kw`").
  Result<const Token*> expect_ident();
  // Any identifier, reserved words included.
  Result<const Token*> expect_any_ident();
  Result<const Token*> expect_literal();  // "expected literal"
  // A string literal (plain or raw, no suffix): "expected string literal".
  Result<const Token*> expect_str_literal();
  // A group with the given delimiter; returns a stream over its contents whose end
  // span is the group's span ("expected parentheses" / "expected curly braces" /
  // "expected square brackets").
  Result<ParseStream> expect_group(Delim d);

  // Consumes the group at the front and returns a stream over its contents whose
  // end span is the group's span. Precondition: the next token opens a group.
  ParseStream enter();

  // A copy to look ahead on; the stream itself does not move.
  ParseStream fork() const { return *this; }
  // Moves to where `fork`, a fork of this stream, stopped. The commit of a
  // `Speculation`: a parser that moves on to a fork says so with one, whose
  // comment says when that is allowed.
  void advance_to(const ParseStream& fork) {
    TV_INVARIANT(fork.end_ == end_ && fork.cur_ >= cur_ && fork.cur_ <= end_);
    cur_ = fork.cur_;
  }

  // Span of the next token, or the end span at the end.
  Span span() const { return at_end() ? end_span_ : cur_->span; }
  Span end_span() const { return end_span_; }
  // At the next token; at the end, "unexpected end of input, " + message at the end span.
  // Built here and handed back boxed, so that a call site passes a view of its
  // message and moves one pointer, with no string or `Error` of its own.
  [[nodiscard]] ErrorBox error(std::string_view message) const;
  // "unexpected token" at the next token unless the stream is at its end.
  Status expect_end() const;

  const Token* pos() const { return cur_; }
  Tokens rest() const { return {cur_, end_}; }
  // The tokens consumed since `start` (a `pos()` of this stream or of an ancestor fork).
  Tokens since(const Token* start) const { return {start, cur_}; }

 private:
  const Token* cur_;
  const Token* end_;
  Span end_span_;
  uint32_t depth_ = 0;
};

// Speculative parsing: a production tried on a fork, which the stream moves on to
// (`commit`) only when it succeeded, and otherwise forgets. Use it only where the
// grammar cannot tell its alternatives apart by a token tree or two of
// look-ahead (a fragment that may hold a type or an expression, a visibility
// that may be the start of a tuple field's type, two attribute forms), and only
// so that the error a user sees stays the one of the alternative the input was
// meant as: the error of a failed try is dropped, and the other alternative is
// parsed from where the stream was, with its own errors. Return an error read
// on the fork only once the input can be nothing else (`pub(in` must be followed
// by a path).
class Speculation {
 public:
  explicit Speculation(ParseStream& s) : origin_(s), fork_(s) {}
  Speculation(const Speculation&) = delete;
  Speculation& operator=(const Speculation&) = delete;

  // The stream the production is tried on.
  ParseStream& fork() { return fork_; }
  // Moves the stream to where the fork stopped.
  void commit() { origin_.advance_to(fork_); }

 private:
  ParseStream& origin_;
  ParseStream fork_;
};

// Parses all of `tokens` with `f(ParseStream&)`, which must consume everything
// ("unexpected token" at the first leftover).
template <class F>
auto parse_all(Tokens tokens, Span end_span, F&& f) -> decltype(f(std::declval<ParseStream&>())) {
  ParseStream s(tokens, end_span);
  auto r = f(s);
  if (!r) return r;
  if (auto end = s.expect_end(); !end) return end.release_error();
  return r;
}

}  // namespace tv
