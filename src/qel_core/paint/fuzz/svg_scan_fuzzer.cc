// libFuzzer target: the layer estimate every SVG document goes through
// before it is drawn: the document's XML tree, the layer tree read from it
// and the walk at a 4096 x 4096 raster. It must stop within its node
// budget and answer a cost that is a number of pixels, whatever the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "os/codec/xml_tree.h"
#include "qel_core/paint/svg.h"
#include "qel_core/paint/svg_layers.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace estimate = qel_core::paint::svg_estimate;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = os::codec::parse_xml_tree(text, qel_core::paint::kMaxDocumentBytes);
  if (!tree) return 0;
  const estimate::LayerTree layers = estimate::build_layer_tree(*tree);
  uint32_t counter = 0;
  const estimate::LayerEstimate e =
      estimate::nodes(layers, counter, layers.root, estimate::Transform::scale(2, 2), 5.0 * 4096, 5.0 * 4096);
  if (counter > estimate::kMaxVisits + 1) qel_testing::fuzz::finding("svg_scan_fuzzer", "visits past the budget");
  if (e.ok && (std::isnan(e.cost) || e.cost < 0)) qel_testing::fuzz::finding("svg_scan_fuzzer", "a cost not a size");
  return 0;
}
