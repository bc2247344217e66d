/*
 * Scans for the keyword byte by byte and accepts a hit only where no word byte touches it.
 * Replacement repeats that scan over the original text, copying the stretches between hits and
 * writing the hex form for each hit.
 */
#include "qel_core/css/current_color.h"

#include <fmt/format.h>

#include "qel_core/css/values.h"

namespace qel_core::css {

namespace {

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

bool is_current_color(std::string_view text) {
  return equals_ignoring_ascii_case(trim(text), kCurrentColor);
}

std::optional<size_t> find_current_color(std::string_view text, size_t& cursor) {
  const size_t n = kCurrentColor.size();
  // Adding to cursor, instead of subtracting n from the size, keeps a text shorter than the
  // keyword from wrapping around.
  while (cursor + n <= text.size()) {
    const size_t p = cursor++;
    if (!equals_ignoring_ascii_case(text.substr(p, n), kCurrentColor)) continue;
    if (p > 0 && is_word_byte(text[p - 1])) continue;
    if (p + n < text.size() && is_word_byte(text[p + n])) continue;
    return p;
  }
  return std::nullopt;
}

std::string replace_current_color(std::string_view text, PackedColor color) {
  const std::string hex = fmt::format("#{:08x}", color);
  std::string out;
  // The 9-byte hex form is shorter than the 12-byte keyword, so this capacity is enough.
  out.reserve(text.size());
  size_t cursor = 0;
  size_t copied = 0;
  while (std::optional<size_t> at = find_current_color(text, cursor)) {
    out.append(text.substr(copied, *at - copied));
    out.append(hex);
    copied = *at + kCurrentColor.size();
    cursor = copied;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace qel_core::css
