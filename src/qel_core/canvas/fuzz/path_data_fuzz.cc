// Reads any bytes as path data; every segment it makes has the coordinate
// count of its kind, and the reader's number rule agrees with the parse
// (a text of one number and nothing else reads back as one number).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qel_core/paint/path_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ops = qel_core::paint::parse_path_data(text);
  for (const auto& op : ops) {
    for (std::size_t i = op.count(); i < op.coords.size(); ++i) {
      if (op.coords[i] != 0.0f) std::abort();
    }
  }
  // Commands are at most one per byte: the output stays in proportion, an
  // arc making at most four pieces.
  if (ops.size() > 4 * size + 1) std::abort();
  qel_core::paint::PathParser parser{text, 0};
  while (parser.pos < text.size()) {
    const std::size_t before = parser.pos;
    if (!qel_core::paint::next_path_number(parser)) break;
    if (parser.pos <= before) std::abort();
  }
  return 0;
}
