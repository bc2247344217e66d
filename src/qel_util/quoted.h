// The debug form of a text inside messages: between double quotes, with a
// backslash before double quotes and backslashes, \n \r \t for line breaks
// and tabs, and \u{hex} for other control characters. Error texts quote
// the input they refuse this way, so a text with quotes, spaces or control
// characters in it still reads as one value.
#pragma once

#include <string>
#include <string_view>

namespace qel_util {

std::string quoted(std::string_view text);

}  // namespace qel_util
