/*
 * Turns the packed numbers and untyped payloads of display-list operations into tagged operands
 * and typed pointers. op_operand and Segment::operand choose a number's source, a slot binding
 * before a stored value, and resolve reads it against the slot table only when asked, so one
 * operation can give new numbers as slots change. The op_ accessors compare the kind before
 * handing out a payload, because the kind is all that makes their static_cast valid.
 */
#include "qel_platform_windows/canvas/operands.h"

#include <bit>
#include <cmath>

namespace qel_platform_windows::canvas {

namespace paint = qel_core::paint;

float slot_number(SlotTable slots, std::uint32_t slot) {
  if (slot >= slots.size()) return 0;
  const CanvasSlot& s = slots[slot];
  // Odd kinds are colours, the same test as in slot_color, so colour bits are not reinterpreted as
  // a float.
  if (s.kind == paint::kSlotUnset || (s.kind & 1) != 0) return 0;
  return std::bit_cast<float>(s.bits);
}

std::uint32_t slot_color(SlotTable slots, std::uint32_t slot) {
  if (slot >= slots.size()) return 0;
  const CanvasSlot& s = slots[slot];
  return (s.kind & 1) != 0 ? s.bits : 0;
}

float resolve(const Operand& operand, SlotTable slots) {
  return operand.bound() ? slot_number(slots, operand.slot) : operand.value;
}

Operand op_operand(const CanvasOp& op, std::size_t i) {
  if (const std::optional<std::uint32_t> slot = op.slots.slot(i)) return {kOperandBound, *slot, 0};
  return {kOperandConstant, 0, i < op.values.size() ? op.values[i] : 0.0f};
}

std::size_t segment_operand_count(PathVerb verb) {
  switch (verb) {
    case PathVerb::MoveTo:
    case PathVerb::LineTo: return 2;
    case PathVerb::QuadTo:
    case PathVerb::Rect: return 4;
    case PathVerb::CubicTo: return 6;
    case PathVerb::Arc:
    case PathVerb::ArcTo: return 5;
    case PathVerb::Ellipse: return 7;
    case PathVerb::RoundRect: return 8;
    case PathVerb::Close: return 0;
  }
  return 0;
}

Operand Segment::operand(std::size_t i) const {
  if (const std::optional<std::uint32_t> slot = element->slots.slot(i)) return {kOperandBound, *slot, 0};
  const float v = i < element->values.size() ? element->values[i] : 0.0f;
  // Only a stored radius can be absent, since bindings were handled above; a NaN among the first
  // four numbers stays a constant. resolve turns an absent radius into 0, so a caller that must
  // tell it from a given 0 has to look at the tag.
  if (element->verb == PathVerb::RoundRect && i >= 4 && std::isnan(v)) return {kOperandAbsent, 0, 0};
  return {kOperandConstant, 0, v};
}

std::optional<Segment> op_segment(const CanvasOp& op) {
  // The pointer is meaningless until the kind test below passes, so nothing may dereference it
  // earlier. The segment returned borrows from the payload and must not outlive it.
  const auto* path = static_cast<const paint::CanvasPath*>(op.payload.get());
  if (op.kind != OpKind::Path || path == nullptr || path->elements.empty()) return std::nullopt;
  return Segment{&path->elements.front()};
}

const paint::CanvasPath* op_path2d(const CanvasOp& op) {
  if (op.kind != OpKind::Fill && op.kind != OpKind::Stroke && op.kind != OpKind::Clip) return nullptr;
  return static_cast<const paint::CanvasPath*>(op.payload.get());
}

const paint::CanvasText* op_text(const CanvasOp& op) {
  if (op.kind != OpKind::FillText && op.kind != OpKind::StrokeText) return nullptr;
  return static_cast<const paint::CanvasText*>(op.payload.get());
}

const paint::CanvasFont* op_font(const CanvasOp& op) {
  return op.kind == OpKind::Font ? static_cast<const paint::CanvasFont*>(op.payload.get()) : nullptr;
}

const paint::CanvasImageDraw* op_image(const CanvasOp& op) {
  return op.kind == OpKind::DrawImage ? static_cast<const paint::CanvasImageDraw*>(op.payload.get()) : nullptr;
}

bool is_drawing(OpKind kind) {
  switch (kind) {
    case OpKind::Fill:
    case OpKind::Stroke:
    case OpKind::FillRect:
    case OpKind::StrokeRect:
    case OpKind::ClearRect:
    case OpKind::FillText:
    case OpKind::StrokeText:
    case OpKind::DrawImage: return true;
    default: return false;
  }
}

}  // namespace qel_platform_windows::canvas
