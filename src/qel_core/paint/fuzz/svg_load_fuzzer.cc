// libFuzzer target: an image source's bytes through the SVG path, plain
// or gzip-compressed (SVGZ): the sniff, then the load, which inflates,
// parses the document into its tree, checks its cost, fixes up its size
// and reads it (through the SVG library). Nothing crashes or hangs; a
// loaded document is within the size limit.
#include <cstddef>
#include <cstdint>
#include <span>

#include "qel_core/paint/svg.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  const std::span<const std::uint8_t> bytes(data, size);
  (void)qel_core::paint::is_svg(bytes);
  auto doc = qel_core::paint::load_svg(bytes);
  if (!doc) return 0;
  if (doc->text.size() > qel_core::paint::kMaxDocumentBytes) finding("svg_load_fuzzer", "a document over the size limit");
  return 0;
}
