// Grid track values: one track size, a bracketed list of line names, and a
// whole track template with repeat(), in CSS Grid syntax
// (https://www.w3.org/TR/css-grid-1/#track-sizing), read into the values
// that the layout engine takes as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/style/layout_types.h"

namespace qel_core::css {

using style::TrackBreadth;
using style::TrackBreadthKind;
using style::TrackSize;

using LineNames = std::vector<std::string>;

enum class RepeatKind : uint16_t { AutoFill = 0, AutoFit = 1, Count = 2 };

struct RepeatCount {
  RepeatKind kind = RepeatKind::Count;
  uint16_t count = 1;  // 1 to 65535, for Count
  friend bool operator==(const RepeatCount&, const RepeatCount&) = default;
};

struct TrackRepeat {
  RepeatCount count;
  std::vector<TrackSize> tracks;  // never empty
  // One more than the tracks, or none when no name occurs inside.
  std::vector<LineNames> line_names;
  friend bool operator==(const TrackRepeat&, const TrackRepeat&) = default;
};

using TemplateEntry = std::variant<TrackSize, TrackRepeat>;

struct GridTemplate {
  std::vector<TemplateEntry> entries;
  // One list before the first entry and one after each, or none at all when
  // no name occurs anywhere.
  std::vector<LineNames> line_names;
  friend bool operator==(const GridTemplate&, const GridTemplate&) = default;
};

std::optional<TrackSize> parse_track_size(std::string_view text);
std::optional<TrackBreadth> parse_min_track_breadth(std::string_view text);
std::optional<TrackBreadth> parse_max_track_breadth(std::string_view text);
// The text between "[" and "]".
std::optional<LineNames> parse_line_names(std::string_view inside);
// https://www.w3.org/TR/css-syntax-3/#ident-token-diagram restricted to
// identifier code points, without "span" and "auto".
bool is_grid_ident(std::string_view text);
std::optional<GridTemplate> parse_grid_template(std::string_view text);

}  // namespace qel_core::css
