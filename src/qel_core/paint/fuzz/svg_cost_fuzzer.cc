// libFuzzer target: a document's text through the XML tree and the cost
// walk that follows its references, without the SVG library. Nothing
// crashes, hangs or recurses past its depth limit; a tree stays within its
// byte budget and the walk answers or refuses with one of its two kinds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "os/codec/xml_tree.h"
#include "qel_core/paint/svg_cost.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_core::paint::SvgError;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A small budget, so that entity expansion past it is reached quickly.
  auto tree = os::codec::parse_xml_tree(text, 1 << 20);
  if (!tree) return 0;
  for (const auto& node : tree->nodes) {
    if (node.parent != os::codec::XmlNode::kNone && node.parent >= tree->nodes.size()) {
      qel_testing::fuzz::finding("svg_cost_fuzzer", "a parent outside the tree");
    }
  }
  const auto cost = qel_core::paint::check_cost(*tree);
  if (!cost && cost.error().kind != SvgError::Kind::too_complex && cost.error().kind != SvgError::Kind::too_much_text) {
    qel_testing::fuzz::finding("svg_cost_fuzzer", "a refusal of another kind");
  }
  return 0;
}
