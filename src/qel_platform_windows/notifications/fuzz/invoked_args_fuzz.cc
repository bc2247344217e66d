// The launch text of a toast comes from outside the application: the input
// is read as UTF-16 (pairs of bytes, little-endian) and decoded; a decoded
// text must be valid UTF-8 of half the digits' count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qel_platform_windows/notifications/activation.h"
#include "qel_util/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const std::optional<std::string> decoded = qel_platform_windows::notifications::decode_invoked_args(text);
  if (decoded && (decoded->empty() || decoded->size() * 2 != text.size() ||
                  !qel_util::utf::is_valid_utf8(*decoded))) {
    std::abort();
  }
  return 0;
}
