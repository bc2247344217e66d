/*
 * Turns a toast's launch text back into the notification's id, undoing launch_argument of
 * toasts.cpp, and refuses what does not decode to non-empty valid UTF-8.
 */
#include "qel_platform_windows/notifications/activation.h"

#include "qel_util/utf.h"

namespace qel_platform_windows::notifications {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> decode_invoked_args(std::u16string_view invoked_args) {
  std::expected<std::string, qel_util::utf::Utf16Error> text = qel_util::utf::utf16_to_utf8(invoked_args);
  // An even count is what keeps the read of digit i + 1 below in range.
  if (!text || text->size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text->size() / 2);
  // Exactly two digits a byte: no sign, no space.
  for (std::size_t i = 0; i < text->size(); i += 2) {
    const int high = hex_digit((*text)[i]);
    const int low = hex_digit((*text)[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "6e" gives 6 * 16 + 14 = 110, the letter n.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  if (bytes.empty() || !qel_util::utf::is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

}  // namespace qel_platform_windows::notifications
