// What the core asks of the platform's text beyond the text system: three
// measuring callables for one string in one style, and the geometry of
// laid-out text for selection, carets and pointer hits.
//
// The platform hands both to the core at engine start (`CoreState`'s
// `text_measurer` and `text_geometry`); until then they are empty, and a
// caller checks before it uses them. The measurers build throw-away layouts
// and cache nothing; the geometry answers from a `LaidOutText` that the
// platform made and recognises by its dynamic type: any other laid-out text
// (or none) is answered as "no text block". Text positions are UTF-16 code
// unit offsets, as everywhere in the text interface. Engine thread only,
// except where the platform says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/text/text_system.h"

namespace qel_core::text {

// The measuring input: the family (interned for the run; none: the default
// family), the font size, the weight and the two font selector bytes of a
// run style (italic and variant), passed on unchanged.
struct TextStyle {
  std::shared_ptr<const std::string> family;
  float size = 14.0f;
  std::uint16_t weight = 400;
  std::uint8_t italic = 0;
  std::uint8_t variant = 0;
};

struct TextMetrics {
  float width = 0;
  float ascent = 0;
  float descent = 0;
  float height = 0;
  friend bool operator==(const TextMetrics&, const TextMetrics&) = default;
};

// The three measuring callables; each holds only a reference to the text
// system it lays out with.
struct TextMeasurer {
  // The width of the text as one unwrapped line, trailing white space kept.
  std::function<float(const TextStyle&, std::string_view)> measure;
  // The first line's ascent (its baseline from the line's top) and descent.
  std::function<std::pair<float, float>(const TextStyle&, std::string_view)> ascent_descent;
  // Width (trailing white space kept), ascent, descent and height of the
  // first line.
  std::function<TextMetrics(const TextStyle&, std::string_view)> metrics;

  explicit operator bool() const { return measure && ascent_descent && metrics; }
};

struct CaretRect {
  float x = 0;
  float top = 0;
  float height = 0;
  friend bool operator==(const CaretRect&, const CaretRect&) = default;
};

struct SelectionRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const SelectionRect&, const SelectionRect&) = default;
};

// A caret position: the offset and whether the caret belongs to the line
// that starts there (downstream) rather than the one that ends there.
struct CaretStop {
  std::uint32_t offset = 0;
  bool downstream = true;
  friend bool operator==(const CaretStop&, const CaretStop&) = default;
};

// The geometry of a platform text block.
class TextGeometry {
 public:
  virtual ~TextGeometry() = default;
  // A copy of the block's lines; none for a value that is not a text block.
  virtual std::optional<std::vector<LineBox>> line_metrics(const LaidOutText* block) const = 0;
  // The caret stop nearest to the point; offset 0 downstream for a value
  // that is not a text block or has no line.
  virtual CaretStop offset_at_point(const LaidOutText* block, float x, float y) const = 0;
  // None for a value that is not a text block, has no line, or no line
  // starting at or before the offset.
  virtual std::optional<CaretRect> caret_at(const LaidOutText* block, std::uint32_t offset,
                                            bool downstream) const = 0;
  // Appends the rectangles covering [start, end), line by line.
  virtual void selection_rects(const LaidOutText* block, std::uint32_t start, std::uint32_t end,
                               std::vector<SelectionRect>& out) const = 0;
};
using SharedTextGeometry = std::shared_ptr<const TextGeometry>;

}  // namespace qel_core::text
