// Errors are values: a message with the span range it points at.
#pragma once

#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "syntax/token.h"

namespace tv {

struct Error {
  std::string message;
  Span span;  // lo: first token underlined, hi: last one
  // An error of the lexer, which has no token to point at: the byte offset into
  // the source text (the span is then the call site).
  uint32_t offset = 0;

  // Out of line, as are the copies, moves and the destructor: an error is built
  // at hundreds of sites, each of which then makes one call instead of its own
  // copy of the string's construction and destruction.
  Error(const char* text, Span at);
  Error(std::string&& text, Span at);
  Error(const std::string& text, Span at);
  Error(const Error&);
  Error(Error&&) noexcept;
  Error& operator=(const Error&);
  Error& operator=(Error&&) noexcept;
  ~Error();
};

// The parts of a message as one text: one out-of-line call, which costs less to
// compile at each message than a chain of `std::string` concatenations.
std::string concat(std::initializer_list<std::string_view> parts);

// The engine's one error convention:
// - an error in the user's input is a value, an `Error` in a `Result` (below),
//   which the derive reports as a compile error at its span;
// - an expansion that cannot go on at all throws an `Abandon`, which the host
//   reports as the derive's failure (a panic) instead of an error at a span. It
//   is thrown only for the few conditions specified as such (a union handed to a
//   state-based derive, ...), for input the Rust side never sends, and for broken
//   invariants (below), and caught by the dispatcher and the C entry point;
// - nothing else is thrown on purpose (allocation failure aside).
struct Abandon {
  std::string message;
};

// How every message of an engine bug starts, whether it abandons the derive or
// ends a test build, and whichever part of the engine noticed it.
inline constexpr std::string_view kInternalError = "tivora: internal error: ";

// An internal invariant broke: a bug of the engine, not of the input. In the
// library that runs inside rustc this throws an `Abandon` (the derive fails with
// the message, rustc goes on); builds with TIVORA_ABORT_ON_INVARIANT defined (the
// engine's tests, sanitizer and fuzz builds) abort instead, so that a test or a
// fuzzer stops at the fault. The message is `kInternalError` and `what`, which
// says what went wrong.
[[noreturn]] void internal_error(const std::string& what);
[[noreturn]] void invariant_failed(const char* condition);
#define TV_INVARIANT(cond) ((cond) ? void(0) : ::tv::invariant_failed(#cond))

// An error on its way up to the caller, owned; what TV_TRY and TV_CHECK pass on.
// An error is boxed so that passing it on moves one pointer.
struct ErrorBox {
  Error* error;
};
Error* box_error(Error&& error);
void free_error(Error* error);
// Null is fine, and known null at most call sites: no call then.
inline void drop_error(Error* error) {
  if (error) free_error(error);
}

// A value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  // By reference, not by value: a value returned as a Result is moved once.
  Result(T&& value) : ok_(true) { ::new (&value_) T(std::move(value)); }
  Result(const T& value) : ok_(true) { ::new (&value_) T(value); }
  Result(Error error) : error_(box_error(std::move(error))), ok_(false) {}
  Result(ErrorBox box) : error_(box.error), ok_(false) {}
  Result(Result&& other) noexcept : ok_(other.ok_) { take_from(other); }
  Result& operator=(Result&& other) noexcept {
    if (this != &other) {
      destroy();
      ok_ = other.ok_;
      take_from(other);
    }
    return *this;
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() { destroy(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  T& operator*() {
    TV_INVARIANT(ok_);
    return value_;
  }
  const T& operator*() const {
    TV_INVARIANT(ok_);
    return value_;
  }
  T* operator->() { return &**this; }
  const T* operator->() const { return &**this; }
  T take() { return std::move(**this); }
  Error& error() {
    TV_INVARIANT(!ok_ && error_);
    return *error_;
  }
  const Error& error() const {
    TV_INVARIANT(!ok_ && error_);
    return *error_;
  }
  ErrorBox release_error() {
    TV_INVARIANT(!ok_);
    return passed_error();
  }

  // What TV_TRY and TV_CHECK use, right after they have tested the result: the
  // value or the error without testing it again. Each is expanded at every such
  // site, where the test again would be one more branch and call to compile.
  T passed_value() { return std::move(value_); }
  ErrorBox passed_error() {
    Error* e = error_;
    error_ = nullptr;
    return {e};
  }

 private:
  void take_from(Result& other) {
    if (ok_) {
      ::new (&value_) T(std::move(other.value_));
    } else {
      error_ = other.error_;
      other.error_ = nullptr;
    }
  }
  void destroy() {
    if (ok_) {
      value_.~T();
    } else {
      drop_error(error_);
    }
  }

  union {
    T value_;
    Error* error_;
  };
  bool ok_;
};

// Success or an error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(box_error(std::move(error))) {}
  Result(ErrorBox box) : e_(box.error) {}
  Result(Result&& other) noexcept : e_(other.e_) { other.e_ = nullptr; }
  Result& operator=(Result&& other) noexcept {
    std::swap(e_, other.e_);
    return *this;
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() { drop_error(e_); }

  bool ok() const { return !e_; }
  explicit operator bool() const { return ok(); }
  Error& error() {
    TV_INVARIANT(e_);
    return *e_;
  }
  const Error& error() const {
    TV_INVARIANT(e_);
    return *e_;
  }
  ErrorBox release_error() {
    TV_INVARIANT(e_);
    return passed_error();
  }
  // What TV_CHECK uses, right after it has tested the result (see `Result<T>`).
  ErrorBox passed_error() {
    Error* e = e_;
    e_ = nullptr;
    return {e};
  }

 private:
  Error* e_ = nullptr;  // owned; null on success
};

using Status = Result<void>;

}  // namespace tv

// Evaluate `expr` (a Result); on error return the error from the enclosing function,
// otherwise bind the value to `var`.
#define TV_CONCAT_(a, b) a##b
#define TV_CONCAT(a, b) TV_CONCAT_(a, b)
#define TV_TRY(var, expr)                                                                \
  auto TV_CONCAT(tv_try_, __LINE__) = (expr);                                            \
  if (!TV_CONCAT(tv_try_, __LINE__)) return TV_CONCAT(tv_try_, __LINE__).passed_error(); \
  auto var = TV_CONCAT(tv_try_, __LINE__).passed_value()
// The same for a Result<void>.
#define TV_CHECK(expr)                               \
  do {                                               \
    auto tv_check_ = (expr);                         \
    if (!tv_check_) return tv_check_.passed_error(); \
  } while (0)
