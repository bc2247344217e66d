// What building an SVG document's tree would cost, estimated on its parsed
// XML before the tree is built: the characters of text it would lay out and
// the elements it would visit, following its internal references (use,
// tref and feImage links, url(#id) references to clip paths, masks,
// patterns, markers and filters) the way the tree builder expands them.
// Each link and resource is costed once and then taken from a table, so a
// fan-out of references costs additions, not re-walks.
#pragma once

#include <cstdint>
#include <expected>

#include "os/codec/xml_tree.h"
#include "qel_core/paint/svg.h"

namespace qel_core::paint {

inline constexpr uint64_t kMaxSvgText = 65536;
inline constexpr uint64_t kMaxSvgNodes = 1'000'000;
inline constexpr uint32_t kMaxSvgDepth = 1024;

// Whether the document holds text that would be laid out, or too_much_text
// past 65,536 characters, or too_complex past 1,000,000 element visits or
// 1,024 levels.
std::expected<bool, SvgError> check_cost(const os::codec::XmlTree& document);

}  // namespace qel_core::paint
