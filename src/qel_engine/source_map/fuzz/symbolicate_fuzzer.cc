// libFuzzer target: the symbolication of arbitrary texts with one fixed
// map. A text that does not name the script comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_engine/symbolicate/symbolicate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel_engine::symbolicate;
  static const auto map = std::make_shared<const std::string>(
      R"({"version":3,"sources":["./src/App.tsx","b.ts","c.ts"],"mappings":"GACC,ACAA,CAAA,M,otBDwCK;;AEzCN,IFIC"})");
  std::vector<ScriptMapEntry> entries{entry_for("bundle.js", MapText::shared(map)),
                                      entry_for("bundle.js", MapText::shared(map))};
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string out = symbolicate(entries, text);
  if (text.find("bundle.js:") == std::string_view::npos) {
    if (out != text) std::abort();
  } else if (!std::holds_alternative<SourceMapIndex>(entries[0].map)) {
    // The fixed map is a good one: once named, it must be loaded.
    std::abort();
  }
  return 0;
}
