// For tests: canvas operations and display lists built in a line each, and
// a list that a canvas view draws.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/paint/display_list.h"
#include "qel_core/records/view_update.h"

namespace qel_platform_windows::testing {

namespace cp = qel_core::paint;

// `slot`, when given, binds the first number.
inline cp::CanvasOp canvas_op(cp::OpKind kind, std::initializer_list<float> values = {},
                              std::optional<std::uint32_t> slot = std::nullopt) {
  // The other operation builders start from this one, directly or through `canvas_rule`, and then
  // fill in the paint, payload or dash they need.
  cp::CanvasOp op;
  op.kind = kind;
  std::size_t i = 0;
  // Numbers fill `values` from index 0 and the rest keep their defaults: {3, 4} sets values[0] and
  // values[1]. The count is not stored, so pass no more than `values` holds.
  for (float v : values) op.values[i++] = v;
  // The cast keeps the low 16 bits, so slot numbers must stay below 65536; 65536 itself would bind
  // slot 0.
  if (slot) op.slots.bind(0, static_cast<std::uint16_t>(*slot));
  return op;
}
inline cp::CanvasOp canvas_rule(cp::OpKind kind, std::uint8_t rule) {
  cp::CanvasOp op = canvas_op(kind);
  op.rule = rule;
  return op;
}
// `ccw` is stored whatever the verb is.
inline cp::PathElement path_element(cp::PathVerb verb, std::initializer_list<float> values, bool ccw = false) {
  cp::PathElement e;
  e.verb = verb;
  e.ccw = ccw;
  std::size_t i = 0;
  for (float v : values) e.values[i++] = v;
  return e;
}
// `slot`, when given, binds the segment's first number.
inline cp::CanvasOp path_op(cp::PathVerb verb, std::initializer_list<float> values, bool ccw = false,
                            std::optional<std::uint32_t> slot = std::nullopt) {
  cp::CanvasOp op = canvas_op(cp::OpKind::Path);
  auto path = std::make_shared<cp::CanvasPath>();
  path->elements.push_back(path_element(verb, values, ccw));
  // The binding belongs to the path element, because the segment's numbers live there; the
  // operation's own `slots` stay unbound.
  if (slot) path->elements.back().slots.bind(0, static_cast<std::uint16_t>(*slot));
  op.payload = path;
  return op;
}
// Fill, Stroke or Clip of a Path2D made of the elements.
inline cp::CanvasOp path2d_op(cp::OpKind kind, std::vector<cp::PathElement> elements, std::uint8_t rule = 0) {
  // An empty element list still attaches a path, which sets this apart from a bare `canvas_rule`
  // operation, whose payload is left at its default.
  cp::CanvasOp op = canvas_rule(kind, rule);
  auto path = std::make_shared<cp::CanvasPath>();
  path->elements = std::move(elements);
  op.payload = path;
  return op;
}
inline cp::CanvasOp color_style(cp::OpKind kind, std::uint32_t rgba) {
  cp::CanvasOp op = canvas_op(kind);
  // The second paint field depends on the kind: the packed colour here, the slot number in
  // `slot_style`, and 0 in `gradient_style`, where the pointer carries the value.
  op.paint = {cp::PaintKind::Color, rgba, nullptr};
  return op;
}
inline cp::CanvasOp slot_style(cp::OpKind kind, std::uint32_t slot) {
  cp::CanvasOp op = canvas_op(kind);
  // The slot number is stored in the paint itself, without the 16-bit cast that number bindings go
  // through.
  op.paint = {cp::PaintKind::Slot, slot, nullptr};
  return op;
}
inline cp::CanvasOp gradient_style(cp::OpKind kind, cp::CanvasGradient gradient) {
  cp::CanvasOp op = canvas_op(kind);
  op.paint = {cp::PaintKind::Gradient, 0, std::make_shared<const cp::CanvasGradient>(std::move(gradient))};
  return op;
}
inline cp::CanvasOp shadow_color_op(std::uint32_t rgba) { return color_style(cp::OpKind::ShadowColor, rgba); }
inline cp::CanvasOp font_op(float size, std::shared_ptr<const std::string> family = nullptr) {
  cp::CanvasOp op = canvas_op(cp::OpKind::Font);
  auto font = std::make_shared<cp::CanvasFont>();
  font->size = size;
  // Without a family the pointer stays null, which is distinct from a pointer to an empty name.
  font->family = std::move(family);
  op.payload = font;
  return op;
}
inline cp::CanvasOp text_op(cp::OpKind kind, std::string text, float x, float y,
                            std::optional<float> max_width = std::nullopt,
                            std::optional<std::uint32_t> slot = std::nullopt) {
  // x is the first number, so a given slot binds x; y stays the literal passed in.
  cp::CanvasOp op = canvas_op(kind, {x, y}, slot);
  auto t = std::make_shared<cp::CanvasText>();
  t->text = std::make_shared<const std::string>(std::move(text));
  t->max_width = max_width;
  op.payload = t;
  return op;
}
inline cp::CanvasOp image_op(std::string uri, std::initializer_list<float> dest,
                             std::optional<std::array<float, 4>> source = std::nullopt) {
  // The destination numbers go into `values` in the order given, while the optional source
  // rectangle travels in the payload.
  cp::CanvasOp op = canvas_op(cp::OpKind::DrawImage, dest);
  auto d = std::make_shared<cp::CanvasImageDraw>();
  d->uri = std::make_shared<const std::string>(std::move(uri));
  d->source = source;
  op.payload = d;
  return op;
}
inline cp::CanvasOp dash_op(std::vector<float> dashes) {
  cp::CanvasOp op = canvas_op(cp::OpKind::LineDash);
  op.dash = std::make_shared<const std::vector<float>>(std::move(dashes));
  return op;
}
inline cp::CanvasSlot number_slot(float v) { return {cp::kSlotNumber, std::bit_cast<std::uint32_t>(v)}; }
inline cp::CanvasSlot color_slot(std::uint32_t rgba) { return {cp::kSlotColor, rgba}; }

// A painted display list as the core sends it.
class ListDrawing : public qel_core::records::CanvasDisplayList {
 public:
  explicit ListDrawing(cp::DisplayList list, std::vector<std::string> sources = {})
      : list_(std::move(list)), sources_(std::move(sources)) {}
  std::span<const std::string> image_sources() const override { return sources_; }
  // Points into this object, so it is valid only while the drawing lives; it is never null, even
  // for an empty list.
  const cp::DisplayList* display_list() const override { return &list_; }

 private:
  cp::DisplayList list_;
  std::vector<std::string> sources_;
};

inline std::shared_ptr<const ListDrawing> list_drawing(std::vector<cp::CanvasOp> ops,
                                                       std::vector<cp::CanvasSlot> slots = {}) {
  // No image sources are passed on, so `image_sources()` is empty even when the operations include
  // `image_op`. A test that needs them constructs `ListDrawing` itself.
  cp::DisplayList list;
  list.ops = std::move(ops);
  list.slots = std::move(slots);
  return std::make_shared<const ListDrawing>(std::move(list));
}

}  // namespace qel_platform_windows::testing
