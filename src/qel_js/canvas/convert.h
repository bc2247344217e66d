// Recorded canvas calls turned into the display list the UI thread
// replays. This is where every recorded value is judged: unusable values
// drop their call or take a default; only a malformed run of cells fails
// the whole list.
//
// Call ids and their operand counts:
//   0 save, 1 restore, 2 translate 2, 3 scale 2, 4 rotate 1, 5 transform 6,
//   6 setTransform 6, 7 beginPath, 8 moveTo 2, 9 lineTo 2,
//   10 quadraticCurveTo 4, 11 bezierCurveTo 6, 12 arc 6, 13 arcTo 5,
//   14 ellipse 8, 15 rect 4, 16 roundRect 8, 17 closePath, 18 fill 2
//   (path, rule), 19 stroke 1 (path), 20 clip 2, 21 fillRect 4,
//   22 strokeRect 4, 23 clearRect 4, 24 fillStyle 1, 25 strokeStyle 1,
//   26 lineWidth, 27 lineCap, 28 lineJoin, 29 miterLimit, 30 setLineDash,
//   31 lineDashOffset, 32 globalAlpha, 33 globalCompositeOperation,
//   34 shadowColor, 35 shadowBlur (1 each), 36 shadow offset 2, 37 font 1,
//   38 textAlign 1, 39 textBaseline 1, 40 fillText 4, 41 strokeText 4,
//   42 drawImage 6, 43 fontVariantNumeric 1. Id 50 (one operand, path
//   text) stands only inside a Path2D's cells.
//
// Animated values become slots of the list (each node once, in order of
// first use; the slot's bits hold the node id until the UI thread writes
// its value). Every number operand of an operation or path element that
// is an animated value is bound to its node's slot (`OperandSlots`),
// Path2D segments included; the few plain-number operands (miter limit,
// shadow blur and offset, a gradient's geometry and stops, a text's
// maximum width, an image's source rectangle) read an animated value as
// 0. A radial gradient keeps both its circles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "qel_core/paint/display_list.h"
#include "qel_core/paint/op_list.h"
#include "qel_js/canvas/cells.h"

namespace qel_js::canvas {

inline constexpr std::uint32_t kPathTextCall = 50;
inline constexpr std::uint32_t kLastCall = 43;
// The most distinct animated nodes one list names; an operand of a node
// past them reads as 0 and a paint of one drops its call.
inline constexpr std::size_t kMaxSlots = 65'536;

// Operand cells that follow a call id; none for an id that names no call.
std::optional<std::size_t> operand_count(std::uint32_t call);

// Converts the first `count` cells (at most the list's size).
std::expected<qel_core::paint::DisplayList, qel_core::paint::OpListError> convert_calls(const CellList& cells,
                                                                                        std::size_t count);

// "qel canvas: " and the error's text, as the script sees it.
std::string error_message(const qel_core::paint::OpListError& error);

}  // namespace qel_js::canvas
