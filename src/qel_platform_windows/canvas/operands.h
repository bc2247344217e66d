// How the canvas code reads a display list: the numbers of an operation
// (constants, or values bound to the canvas's slots), its path segments and
// its shared payloads.
//
// An operation's numbers are `values` in the argument order of its call;
// one that its `slots` bind reads that slot's value instead. A path
// segment's numbers are its element's `values`, bound the same way by the
// element's `slots` (the segment of a `Path` operation and the segments of
// a Path2D alike). A bound
// operand reads 0 when its slot is missing, unset or holds a colour; a
// colour bound to a slot reads transparent black unless the slot holds a
// colour. Payloads are typed by the operation's kind, as the core writes
// them; a payload that is missing reads as none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "qel_core/paint/display_list.h"

namespace qel_platform_windows::canvas {

using qel_core::paint::CanvasOp;
using qel_core::paint::CanvasSlot;
using qel_core::paint::OpKind;
using qel_core::paint::PathElement;
using qel_core::paint::PathVerb;
using SlotTable = std::span<const CanvasSlot>;

inline constexpr std::uint16_t kOperandConstant = 0;
inline constexpr std::uint16_t kOperandBound = 1;
inline constexpr std::uint16_t kOperandAbsent = 2;

struct Operand {
  std::uint16_t tag = kOperandConstant;
  std::uint32_t slot = 0;  // meaningful when bound
  float value = 0;         // meaningful when constant
  bool bound() const { return (tag & 1) != 0; }
};

// The slot's number; 0 for a slot that is missing, unset or a colour.
float slot_number(SlotTable slots, std::uint32_t slot);
// The slot's colour 0xRRGGBBAA; 0 (transparent black) for a slot that is
// missing or not a colour.
std::uint32_t slot_color(SlotTable slots, std::uint32_t slot);
float resolve(const Operand& operand, SlotTable slots);

// The operation's i-th number (i < 6).
Operand op_operand(const CanvasOp& op, std::size_t i);

// How many numbers a segment of the verb has (RoundRect: the rectangle and
// four radii).
std::size_t segment_operand_count(PathVerb verb);

// One path segment.
struct Segment {
  const PathElement* element = nullptr;
  PathVerb verb() const { return element->verb; }
  std::size_t operand_count() const { return segment_operand_count(element->verb); }
  // A RoundRect radius that is NaN was not given: absent.
  Operand operand(std::size_t i) const;
  float number(std::size_t i, SlotTable slots) const { return resolve(operand(i), slots); }
  bool any_bound() const { return element->slots.any() && operand_count() > 0; }
};

// The segment of a `Path` operation; none without its payload.
std::optional<Segment> op_segment(const CanvasOp& op);
// The Path2D of a `Fill`, `Stroke` or `Clip`; none for the current path.
const qel_core::paint::CanvasPath* op_path2d(const CanvasOp& op);
const qel_core::paint::CanvasText* op_text(const CanvasOp& op);
const qel_core::paint::CanvasFont* op_font(const CanvasOp& op);
const qel_core::paint::CanvasImageDraw* op_image(const CanvasOp& op);

// Fill, Stroke, FillRect, StrokeRect, ClearRect, FillText, StrokeText and
// DrawImage: the operations that put pixels on the canvas.
bool is_drawing(OpKind kind);

}  // namespace qel_platform_windows::canvas
