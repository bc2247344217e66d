/*
 * Checks a name in two halves around its separator and returns it unchanged or refuses it with a
 * message.
 */
#include "qel_core/input/action_name.h"

#include <fmt/format.h>

namespace qel_core::actions {

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool all_word_chars(std::string_view s) {
  for (char c : s) {
    if (!is_word_char(c)) return false;
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> parse_action_name(std::string_view text) {
  // Splits at the first "::"; a second one lands in the name half, where ":" is refused, as in
  // "editor::Re::Name".
  size_t sep = text.find("::");
  bool ok = sep != std::string_view::npos;
  if (ok) {
    std::string_view space = text.substr(0, sep);
    std::string_view name = text.substr(sep + 2);
    // The empty checks are needed: all_word_chars accepts an empty text, and name[0] needs a
    // character.
    ok = !space.empty() && all_word_chars(space) && !name.empty() && name[0] >= 'A' && name[0] <= 'Z' &&
         all_word_chars(name);
  }
  if (!ok) return std::unexpected(fmt::format(fmt::runtime(kNotAnActionName), text));
  return std::string(text);
}

}  // namespace qel_core::actions
