// libFuzzer target: the theme document reader over any bytes, over a copy
// of the default theme as an application theme is read. A text that is not
// JSON fails and writes nothing; a read one answers the same warnings when
// read again, and every colour it stores is a real colour.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qel_base/theme/theme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace theme = qel_base::theme;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const theme::Tokens base = *theme::default_theme();
  theme::Tokens first = base;
  auto warnings = theme::parse(first, base, text);
  if (!warnings) {
    if (first.colors.size() != base.colors.size() || first.numbers != base.numbers) std::abort();
    return 0;
  }
  theme::Tokens second = base;
  auto again = theme::parse(second, base, text);
  if (!again || *again != *warnings || second.colors.size() != first.colors.size()) std::abort();
  for (const auto& [name, color] : first.colors) {
    for (const auto& channel : color) {
      for (float v : channel) {
        if (!std::isfinite(v)) std::abort();
      }
    }
  }
  return 0;
}
