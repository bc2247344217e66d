/*
 * Wraps a text in double quotes in one pass, escaping it byte by byte.
 */
#include "qel_util/quoted.h"

#include <fmt/format.h>

namespace qel_util {

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char ch : text) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The unsigned cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, out of
        // this branch.
        if (static_cast<unsigned char>(ch) < 0x20) out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(ch));
        else out += ch;
    }
  }
  out += '"';
  return out;
}

}  // namespace qel_util
