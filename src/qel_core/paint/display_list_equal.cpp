/*
 * Compares two drawings from the outside in: lists pair their operations by position, each pair
 * settles its kind and number operands, and then the kind selects which remaining field or shared
 * payload to compare. The helpers only read their arguments and stop at the first difference. What
 * counts for a kind is decided by the operand counts and the switches here, so a new kind has to
 * be entered in them to be compared fully.
 */
#include "qel_core/paint/display_list_equal.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace qel_core::paint {

namespace {

// The first `count` number operands: the same slot, or equal constants.
template <std::size_t N, std::size_t M>
bool operands_equal(const std::array<float, M>& a, const OperandSlots<N>& a_slots, const std::array<float, M>& b,
                    const OperandSlots<N>& b_slots, std::size_t count) {
  // Operands past `count` are never looked at: a Translate has a count of 2, so a difference in
  // its fifth value goes unnoticed. `count` must not exceed M.
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::uint32_t> sa = a_slots.slot(i);
    const std::optional<std::uint32_t> sb = b_slots.slot(i);
    if (sa.has_value() != sb.has_value()) return false;
    // Past the check above, both sides are bound or neither is. Bound operands compare slot
    // indices alone, and the constants beneath them are not read.
    if (sa ? *sa != *sb : !(a[i] == b[i])) return false;
  }
  return true;
}

// Shared records: the same one, or both present with equal contents.
template <class T, class Eq>
bool shared_equal(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b, Eq&& eq) {
  // Also covers two null pointers. The contents are not visited here, so a shared record holding a
  // NaN still equals itself.
  if (a == b) return true;
  // Exactly one side can be null by now, for example a Fill of the current path against a Fill
  // with a path of its own, even an empty one.
  if (!a || !b) return false;
  return eq(*a, *b);
}
bool texts_equal(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
  return shared_equal(a, b, [](const std::string& x, const std::string& y) { return x == y; });
}

bool paths_equal(const CanvasPath& a, const CanvasPath& b) {
  return std::ranges::equal(a.elements, b.elements, path_elements_equal);
}

// How many number operands each kind carries in `values`.
std::size_t operand_count(OpKind kind) {
  // Kinds that fall to the default keep what they carry outside `values`, or carry nothing. A kind
  // with numbers must be listed, or changes to them would pass as equal.
  switch (kind) {
    case OpKind::Rotate:
    case OpKind::LineWidth:
    case OpKind::MiterLimit:
    case OpKind::LineDashOffset:
    case OpKind::GlobalAlpha:
    case OpKind::ShadowBlur:
      return 1;
    case OpKind::Translate:
    case OpKind::Scale:
    case OpKind::ShadowOffset:
    case OpKind::FillText:
    case OpKind::StrokeText:
      return 2;
    case OpKind::FillRect:
    case OpKind::StrokeRect:
    case OpKind::ClearRect:
    case OpKind::DrawImage:
      return 4;
    case OpKind::Transform:
    case OpKind::SetTransform:
      return 6;
    default:
      return 0;
  }
}

// The shared payload, read as the record the kind keeps there.
template <class T>
bool payloads_equal(const CanvasOp& a, const CanvasOp& b, bool (*eq)(const T&, const T&)) {
  // The payload's type is erased and the cast is unchecked, so T must be the record the kind
  // stores. Callers compare the kinds first, which lets one T serve both sides.
  return shared_equal(std::static_pointer_cast<const T>(a.payload), std::static_pointer_cast<const T>(b.payload), eq);
}

bool fonts_equal(const CanvasFont& a, const CanvasFont& b) {
  return a.size == b.size && a.weight == b.weight && a.italic == b.italic && a.variant == b.variant &&
         texts_equal(a.family, b.family);
}
bool canvas_texts_equal(const CanvasText& a, const CanvasText& b) {
  // An absent maximum width equals only another absent one, not a width of 0.
  return a.max_width == b.max_width && texts_equal(a.text, b.text);
}
bool images_equal(const CanvasImageDraw& a, const CanvasImageDraw& b) {
  return a.source == b.source && texts_equal(a.uri, b.uri);
}

bool nodes_equal(const CanvasNode& a, const CanvasNode& b) {
  return a.selected == b.selected && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.role == b.role && texts_equal(a.label, b.label) && texts_equal(a.test_id, b.test_id);
}

}  // namespace

bool path_elements_equal(const PathElement& a, const PathElement& b) {
  if (a.verb != b.verb) return false;
  std::size_t count = 0;
  // Counts follow the argument order of each verb: an Arc has x, y, radius, start and end, so
  // values 5 to 7 are ignored.
  switch (a.verb) {
    case PathVerb::MoveTo:
    case PathVerb::LineTo: count = 2; break;
    case PathVerb::QuadTo:
    case PathVerb::Rect: count = 4; break;
    case PathVerb::CubicTo: count = 6; break;
    case PathVerb::Arc:
    case PathVerb::ArcTo: count = 5; break;
    case PathVerb::Ellipse: count = 7; break;
    case PathVerb::RoundRect: count = 8; break;
    case PathVerb::Close: count = 0; break;
  }
  if ((a.verb == PathVerb::Arc || a.verb == PathVerb::Ellipse) && a.ccw != b.ccw) return false;
  return operands_equal(a.values, a.slots, b.values, b.slots, count);
}

bool paints_equal(const Paint& a, const Paint& b) {
  if (a.kind != b.kind) return false;
  // A colour or slot paint ignores any gradient pointer, and a gradient paint ignores `value`.
  if (a.kind != PaintKind::Gradient) return a.value == b.value;
  return shared_equal(a.gradient, b.gradient, [](const CanvasGradient& x, const CanvasGradient& y) { return x == y; });
}

bool ops_equal(const CanvasOp& a, const CanvasOp& b) {
  if (a.kind != b.kind) return false;
  // Settles the kinds that carry numbers alone, such as Rotate, so the switch below only adds what
  // lies outside `values`.
  if (!operands_equal(a.values, a.slots, b.values, b.slots, operand_count(a.kind))) return false;
  switch (a.kind) {
    case OpKind::Path:
      return payloads_equal<CanvasPath>(a, b, paths_equal);
    case OpKind::Fill:
    case OpKind::Clip:
      return a.rule == b.rule && payloads_equal<CanvasPath>(a, b, paths_equal);
    case OpKind::Stroke:
      return payloads_equal<CanvasPath>(a, b, paths_equal);
    case OpKind::FillStyle:
    case OpKind::StrokeStyle:
    case OpKind::ShadowColor:
      return paints_equal(a.paint, b.paint);
    case OpKind::LineCap:
    case OpKind::LineJoin:
    case OpKind::Composite:
    case OpKind::FontVariantNumeric:
    case OpKind::TextAlign:
    case OpKind::TextBaseline:
      return a.rule == b.rule;
    case OpKind::LineDash:
      return shared_equal(a.dash, b.dash, [](const std::vector<float>& x, const std::vector<float>& y) {
        return x == y;
      });
    case OpKind::Font:
      return payloads_equal<CanvasFont>(a, b, fonts_equal);
    case OpKind::FillText:
    case OpKind::StrokeText:
      return payloads_equal<CanvasText>(a, b, canvas_texts_equal);
    case OpKind::DrawImage:
      return payloads_equal<CanvasImageDraw>(a, b, images_equal);
    // Reached by Save, Restore and BeginPath, which carry nothing, and by the kinds whose numbers
    // were all compared above.
    default:
      return true;
  }
}

// Order and length matter in all four lists. Slots compare by their raw bits, so here, unlike in
// constant operands, 0 and -0 differ and a NaN equals the same NaN pattern.
bool display_lists_equal(const DisplayList& a, const DisplayList& b) {
  return std::ranges::equal(a.ops, b.ops, ops_equal) && a.slots == b.slots &&
         std::ranges::equal(a.nodes, b.nodes, nodes_equal) && a.view_paints == b.view_paints;
}

}  // namespace qel_core::paint
