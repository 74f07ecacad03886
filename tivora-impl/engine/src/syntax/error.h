// Errors are values: a message with the span range it points at.
#pragma once

#include <new>
#include <string>
#include <utility>

#include "syntax/token.h"

namespace tv {

struct Error {
  std::string message;
  Span span;  // lo: first token underlined, hi: last one

  Error(std::string text, Span at) : message(std::move(text)), span(at) {}
};

// An expansion that cannot go on at all. The host reports the message as the
// derive's failure instead of a compile error at a span; thrown only for the few
// conditions specified as such (a union handed to a state-based derive, ...) and
// caught by the dispatcher.
struct Abandon {
  std::string message;
};

// An internal invariant broke: a bug of the engine, not of the input. In the
// library that runs inside rustc this throws an `Abandon` (the derive fails with
// the message, rustc goes on); builds with TIVORA_ABORT_ON_INVARIANT defined (the
// engine's tests, sanitizer and fuzz builds) abort instead, so that a test or a
// fuzzer stops at the fault.
[[noreturn]] void invariant_failed(const char* condition);
#define TV_INVARIANT(cond) ((cond) ? void(0) : ::tv::invariant_failed(#cond))

// A value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : ok_(true) { ::new (&value_) T(std::move(value)); }
  Result(Error error) : ok_(false) { ::new (&error_) Error(std::move(error)); }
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
    TV_INVARIANT(!ok_);
    return error_;
  }
  const Error& error() const {
    TV_INVARIANT(!ok_);
    return error_;
  }

 private:
  void take_from(Result& other) {
    if (ok_) {
      ::new (&value_) T(std::move(other.value_));
    } else {
      ::new (&error_) Error(std::move(other.error_));
    }
  }
  void destroy() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~Error();
    }
  }

  union {
    T value_;
    Error error_;
  };
  bool ok_;
};

// Success or an error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(new Error(std::move(error))) {}
  Result(Result&& other) noexcept : e_(other.e_) { other.e_ = nullptr; }
  Result& operator=(Result&& other) noexcept {
    std::swap(e_, other.e_);
    return *this;
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() { delete e_; }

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

 private:
  Error* e_ = nullptr;  // owned; null on success
};

using Status = Result<void>;

}  // namespace tv

// Evaluate `expr` (a Result); on error return the error from the enclosing function,
// otherwise bind the value to `var`.
#define TV_CONCAT_(a, b) a##b
#define TV_CONCAT(a, b) TV_CONCAT_(a, b)
#define TV_TRY(var, expr)                                                                    \
  auto TV_CONCAT(tv_try_, __LINE__) = (expr);                                                \
  if (!TV_CONCAT(tv_try_, __LINE__)) return std::move(TV_CONCAT(tv_try_, __LINE__).error()); \
  auto var = TV_CONCAT(tv_try_, __LINE__).take()
// The same for a Result<void>.
#define TV_CHECK(expr)                                   \
  do {                                                   \
    auto tv_check_ = (expr);                             \
    if (!tv_check_) return std::move(tv_check_.error()); \
  } while (0)
