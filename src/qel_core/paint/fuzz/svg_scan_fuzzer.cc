// libFuzzer target: the one-pass cost scan of an SVG document's text, which
// runs on every document before it is drawn. It must stop within its
// limits and never read outside the text, whatever the text is.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qel_core/paint/svg.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto cost = qel_core::svg::scan_document(text);
  if (!cost) return 0;
  if (cost->nodes > 1'000'000) qel_testing::fuzz::finding("svg_scan_fuzzer", "more nodes than the limit");
  if (cost->depth > 1'024) qel_testing::fuzz::finding("svg_scan_fuzzer", "deeper than the limit");
  if (cost->text_chars > 65'536) qel_testing::fuzz::finding("svg_scan_fuzzer", "more text than the limit");
  if (cost->layers > cost->depth + 1) qel_testing::fuzz::finding("svg_scan_fuzzer", "more open layers than levels");
  const double pixels = qel_core::svg::estimate_layer_pixels(*cost, 4096, 4096);
  if (!std::isfinite(pixels) || pixels < 0) qel_testing::fuzz::finding("svg_scan_fuzzer", "layer estimate not a size");
  return 0;
}
