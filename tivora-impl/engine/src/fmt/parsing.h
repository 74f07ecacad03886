// The format-string language of the formatting macros (`"x = {x:>8.3}, {0:?}"`),
// read to learn which placeholders a string holds, what each one names and which
// formatting trait it asks for.
//
// Every production is a function from the remaining text to an optional pair of
// the rest and a value; a production that does not match yields nothing and never
// reports an error: a malformed string simply has no result, and the compiler
// diagnoses it when it sees the same string in the generated formatting call.
// Values borrow from the input text; the list of formats is the only allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tv::fmt {

// A value or nothing, for the small trivially copyable values of the format
// grammar and of the formatting derives; like `std::optional`, which costs far
// more to compile for each type it holds.
template <class T>
class Maybe {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Maybe() : none_{} {}
  Maybe(std::nullopt_t) : none_{} {}
  Maybe(const T& value) : value_(value), has_(true) {}

  explicit operator bool() const { return has_; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  bool operator==(const Maybe& other) const {
    return has_ == other.has_ && (!has_ || value_ == other.value_);
  }

 private:
  // The value is left unconstructed when there is none.
  union {
    char none_;
    T value_;
  };
  bool has_ = false;
};

namespace parsing {

// What a production yields: nothing, or the rest of the input and the value
// read. A small class of its own rather than an optional pair:
// each of the dozen value types instantiates it, and this one costs little to
// compile.
template <class T>
class Parsed {
 public:
  struct Step {
    std::string_view rest;  // the input after what was read
    T value;
  };

  Parsed(std::nullopt_t) : none_{} {}
  Parsed(const Step& step) : step_(step), ok_(true) {}

  explicit operator bool() const { return ok_; }
  const Step* operator->() const { return &step_; }
  const Step& operator*() const { return step_; }

 private:
  // Like an optional, the value is left unconstructed when there is none.
  union {
    char none_;
    Step step_;
  };
  bool ok_ = false;
};

enum class Align { Left, Center, Right };
enum class Sign { Plus, Minus };

enum class Type {
  Display,     // (empty)
  Debug,       // ?
  LowerDebug,  // x?
  UpperDebug,  // X?
  Octal,       // o
  LowerHex,    // x
  UpperHex,    // X
  Pointer,     // p
  Binary,      // b
  LowerExp,    // e
  UpperExp,    // E
};

// The formatting trait a placeholder of this type invokes ("Debug" for all three
// debug types).
std::string_view trait_name(Type ty);
// Whether the type alone adds no formatting option (false for `x?` and `X?`).
bool is_trivial(Type ty);

// What a placeholder or a `$` count names: an explicit position or a name. A
// name is never empty, so an empty one marks a position.
struct Argument {
  uint64_t index = 0;       // the position; 0 for a name
  std::string_view name{};  // the name; empty for a position

  Argument() = default;
  explicit Argument(uint64_t position) : index(position) {}
  explicit Argument(std::string_view n) : name(n) {}
  bool is_name() const { return !name.empty(); }
  bool operator==(const Argument&) const = default;
};

// A width or precision: a literal number, or the argument named before a `$`.
struct Count {
  bool is_parameter = false;  // `arg$`: `parameter` holds it, else `value` does
  uint64_t value = 0;
  Argument parameter{};

  explicit Count(uint64_t n) : value(n) {}
  explicit Count(Argument a) : is_parameter(true), parameter(a) {}
  bool operator==(const Count&) const = default;
};

// `.*`: the precision is taken from the next argument.
struct Star {};

struct Precision {
  bool star = false;  // `.*`, else `count` holds the precision
  Count count{0};

  explicit Precision(Count c) : count(c) {}
  explicit Precision(Star) : star(true) {}
  bool operator==(const Precision&) const = default;
};

struct FillAlign {
  Maybe<char32_t> fill{};
  Align align = Align::Left;
  bool operator==(const FillAlign&) const = default;
};

struct FormatSpec {
  Maybe<FillAlign> align{};
  Maybe<Sign> sign{};
  bool alternate = false;
  bool zero_padding = false;
  Maybe<Count> width{};
  Maybe<Precision> precision{};
  Type ty = Type::Display;
  bool operator==(const FormatSpec&) const = default;
};

// One placeholder `{...}`.
struct Format {
  Maybe<Argument> arg{};
  Maybe<FormatSpec> spec{};  // present whenever a `:` follows the argument
  bool operator==(const Format&) const = default;
};

struct FormatString {
  std::vector<Format> formats;  // in source order; text and `{{`/`}}` give none
};

// The whole text: `each(context, format)` for each placeholder in order, and
// whether the text follows the grammar to its end (after which the formats
// already handed over are to be dropped).
bool for_each_format(std::string_view input, void (*each)(void* context, const Format& format),
                     void* context);

// The whole text; nothing unless it follows the grammar to its end. Inline,
// so that a build that does not ask for the formats as a list compiles none of
// it.
inline std::optional<FormatString> format_string(std::string_view input) {
  FormatString out;
  auto push = [](void* formats, const Format& f) {
    static_cast<std::vector<Format>*>(formats)->push_back(f);
  };
  if (!for_each_format(input, push, &out.formats)) return std::nullopt;
  return out;
}

// The productions, each usable on its own.
Parsed<Maybe<Format>> maybe_format(std::string_view input);
Parsed<Format> format(std::string_view input);
Parsed<Argument> argument(std::string_view input);
Parsed<FormatSpec> format_spec(std::string_view input);
Parsed<Align> align(std::string_view input);
Parsed<Sign> sign(std::string_view input);
Parsed<Precision> precision(std::string_view input);
Parsed<Type> type_(std::string_view input);
Parsed<Count> count(std::string_view input);
Parsed<Argument> parameter(std::string_view input);
Parsed<std::string_view> identifier(std::string_view input);
Parsed<uint64_t> integer(std::string_view input);
Parsed<std::string_view> text(std::string_view input);

}  // namespace parsing
}  // namespace tv::fmt
