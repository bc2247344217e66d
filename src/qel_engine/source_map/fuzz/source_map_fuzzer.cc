// libFuzzer target: `source_map::parse` over arbitrary bytes. An accepted
// map must hold only segments whose indices are in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qel_engine/source_map/source_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel_engine::source_map;
  const auto map = parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!map) return 0;
  uint32_t line = 0;
  for (const MappingSegment& s : map->segments) {
    if (s.generated_line < line) std::abort();
    line = s.generated_line;
    if (s.source_index != kNoIndex && s.source_index >= map->sources.size()) std::abort();
    if (s.name_index != kNoIndex && s.name_index >= map->names.size()) std::abort();
  }
  return 0;
}
