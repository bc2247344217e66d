// The lines of a finished text layout as the script's `onTextLayout`
// handler receives them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel_core::core::inline layout {

struct TextLine {
  std::string text;
  // UTF-16 offsets into the element's text.
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float baseline = 0;
  friend bool operator==(const TextLine&, const TextLine&) = default;
};

using TextLines = std::vector<TextLine>;
using SharedTextLines = std::shared_ptr<const TextLines>;

}  // namespace qel_core::core::layout
