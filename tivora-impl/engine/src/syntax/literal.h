// Values of literal tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tv {

// The value of a string literal (plain or raw, escapes resolved, a suffix
// ignored); nothing for any other literal or a malformed one.
std::optional<std::string> str_value(std::string_view literal);
// The same value as a view into `literal` when it has no escapes to resolve (a
// plain string without a backslash); nothing otherwise, then `str_value` decides.
std::optional<std::string_view> str_value_view(std::string_view literal);

}  // namespace tv
