// libFuzzer target: the capabilities and manifest readers, through the
// file-free part of the bundle load. The input is the capabilities text, a
// NUL byte and the manifest text; without the NUL there is no capabilities
// file. What they accept is then asked the questions the runner asks.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/access/capabilities.h"
#include "qel_core/url/url.h"
#include "qel_engine/bundle.h"
#include "qel_engine/manifest_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel_engine;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  std::optional<std::string_view> capabilities;
  std::string_view manifest_text = input;
  if (nul != std::string_view::npos) {
    capabilities = input.substr(0, nul);
    manifest_text = input.substr(nul + 1);
  }
  LoadedApp app;
  if (!read_bundle_texts(app, capabilities, manifest_text)) return 0;
  if (app.capabilities) {
    const std::string url = "https://example.com/";
    if (const auto parsed = qel_core::url::parse(url)) {
      (void)qel_core::access::network_grant({*app.capabilities, std::nullopt}, "GET", url, *parsed);
    }
    (void)manifest::host_allows(*app.capabilities, "save");
  }
  return 0;
}
