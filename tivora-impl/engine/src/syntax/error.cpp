/*
 * Builds and copies errors out of line, puts them on the heap and frees them, joins message texts,
 * and turns a broken invariant into either an abort or a thrown `Abandon`.
 */
#include "syntax/error.h"

#include <cstdio>
#include <cstdlib>

namespace tv {

std::string concat(std::initializer_list<std::string_view> parts) {
  // The sizes are added up first so that one reserve covers the whole text and the appends need no
  // further allocation.
  size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (std::string_view part : parts) out += part;
  return out;
}

Error::Error(const char* text, Span at) : message(text), span(at) {}
Error::Error(std::string&& text, Span at) : message(std::move(text)), span(at) {}
Error::Error(const std::string& text, Span at) : message(text), span(at) {}
Error::Error(const Error&) = default;
Error::Error(Error&&) noexcept = default;
Error& Error::operator=(const Error&) = default;
Error& Error::operator=(Error&&) noexcept = default;
Error::~Error() = default;

// The caller owns the result, which has to reach `free_error` exactly once.
Error* box_error(Error&& error) {
  return new Error(std::move(error));
}

void free_error(Error* error) {
  delete error;
}

void internal_error(const std::string& what) {
#ifdef TIVORA_ABORT_ON_INVARIANT
  std::fprintf(stderr, "%.*s%s\n", int(kInternalError.size()), kInternalError.data(), what.c_str());
  std::abort();
#else
  throw Abandon{concat({kInternalError, what})};
#endif
}

void invariant_failed(const char* condition) {
  internal_error(std::string("`") + condition + "` does not hold");
}

}  // namespace tv
