// The saved placement of a window (its bounds and mode) as a JSON record,
// read back at start-up so that the main window comes back where the user
// left it. Each reader reads one value from a record reader positioned at
// it; records come as objects (keys in any order, other keys skipped) or
// as arrays of their two fields in order.
#pragma once

#include <string_view>

#include "qel_core/decode/decoders.h"
#include "qel_util/record_reader.h"

namespace qel_core::placement {

using decode::Bounds;
using decode::Point;
using decode::Size;
using decode::WindowMode;

struct WindowPlacement {
  Bounds bounds;
  WindowMode mode = WindowMode::Normal;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// "normal", "maximized", "fullScreen", or an object holding one of them as
// its only key with null as its value.
qel_util::Result<WindowMode> read_mode(qel_util::record::RecordReader& reader);
qel_util::Result<Bounds> read_bounds(qel_util::record::RecordReader& reader);
qel_util::Result<Point> read_point(qel_util::record::RecordReader& reader);
qel_util::Result<Size> read_size(qel_util::record::RecordReader& reader);
qel_util::Result<WindowPlacement> read_placement(qel_util::record::RecordReader& reader);

// The whole text as one placement record.
qel_util::Result<WindowPlacement> read_placement_text(std::string_view text);

}  // namespace qel_core::placement
