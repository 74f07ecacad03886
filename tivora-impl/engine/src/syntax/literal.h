// Values of literal tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tv {

// The value of a string literal (plain or raw, escapes resolved, a suffix
// ignored); nothing for any other literal or a malformed one.
std::optional<std::string> str_value(std::string_view literal);

}  // namespace tv
