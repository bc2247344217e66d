// libFuzzer target: any text as the saved placement of the main window.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qel_core/decode/placement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qel_core::placement::read_placement_text(text);
  return 0;
}
