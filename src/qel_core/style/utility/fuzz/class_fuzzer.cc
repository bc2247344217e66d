// libFuzzer target: the utility-class compiler with the default theme, on
// one token and on the whole input as a class string.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qel_core/style/utility/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel_core::style::utility;
  static const UtilityTheme theme = default_utility_theme();
  static ClassCompiler compiler;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)compile_class(theme, text);
  (void)compiler.compile_class_string(text);
  return 0;
}
