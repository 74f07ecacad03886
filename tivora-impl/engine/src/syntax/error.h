// Errors are values: a message with the span range it points at.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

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

// A value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& operator*() {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& operator*() const {
    assert(ok());
    return std::get<0>(v_);
  }
  T* operator->() { return &**this; }
  const T* operator->() const { return &**this; }
  T take() { return std::move(**this); }
  Error& error() {
    assert(!ok());
    return std::get<1>(v_);
  }
  const Error& error() const {
    assert(!ok());
    return std::get<1>(v_);
  }

 private:
  std::variant<T, Error> v_;
};

// Success or an error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}

  bool ok() const { return !e_; }
  explicit operator bool() const { return ok(); }
  Error& error() { return *e_; }
  const Error& error() const { return *e_; }

 private:
  std::optional<Error> e_;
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
