/*
 * Builds the arithmetic nodes that turn a sheet's offset and presence into the panel's
 * translation, the backdrop's opacity and the footer's movement. The slide nodes come first and
 * feed one of two builders: the plain one works with the panel extent, the detent one with four
 * geometry values as well. Those values are seeded from an untracked reading, after which an
 * effect rereads the geometry with tracking and sets them when it has changed.
 */
#include "qel_base/sheet/nodes.h"

#include <utility>
#include <vector>

#include "qel_base/button/pressable.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/executor/animated.h"
#include "qel_core/reactive/reactive_typed.h"

namespace qel_base::sheet {

namespace ex = qel_core::executor;
namespace amb = qel_core::ambient;

namespace {

constexpr uint8_t kAdd = 1;
constexpr uint8_t kSubtract = 2;
constexpr uint8_t kMultiply = 3;
constexpr uint8_t kDivide = 4;

// An operand is either a node's handle or a constant, and an empty handle marks the constant.
ex::NodeOperand node(r::ReactiveHandle h) { return ex::NodeOperand{h, 0.0f}; }
ex::NodeOperand number(float x) { return ex::NodeOperand{std::nullopt, x}; }

r::ReactiveHandle add(ex::NodeOperand a, ex::NodeOperand b) { return ex::combine(a, kAdd, b); }
r::ReactiveHandle sub(ex::NodeOperand a, ex::NodeOperand b) { return ex::combine(a, kSubtract, b); }
r::ReactiveHandle mul(ex::NodeOperand a, ex::NodeOperand b) { return ex::combine(a, kMultiply, b); }
r::ReactiveHandle div(ex::NodeOperand a, ex::NodeOperand b) { return ex::combine(a, kDivide, b); }
// Turns the quotients below into shares: 700 / 500 gives 1, and a negative offset gives 0.
r::ReactiveHandle unit(r::ReactiveHandle x) { return ex::clamp(node(x), 0.0f, 1.0f); }

// The geometry now, from the state's signals and the environment.
SheetGeometry geometry_now(const SheetState& s, bool tracked) {
  // Reads all six inputs before checking them. The dereferences at the end rely on
  // `pressable::stop` not returning.
  auto read = [&] {
    auto fail = [](const r::Failure& f) { pressable::stop(f); };
    auto heights = r::get<std::vector<float>>(s.detent_heights, "a memo", tracked);
    auto swipe = r::get<bool>(s.props.close_on_swipe, "a prop", tracked);
    auto side = r::get<m::Placement>(s.props.side, "a prop", tracked);
    auto panel = r::get<float>(s.panel_height, "a signal", tracked);
    auto keyboard = amb::property<float>(amb::Property::KeyboardHeight);
    auto safe = amb::property<amb::Edges>(amb::Property::SafeArea);
    if (!heights) fail(heights.error());
    if (!swipe) fail(swipe.error());
    if (!side) fail(side.error());
    if (!panel) fail(panel.error());
    if (!keyboard) fail(keyboard.error());
    if (!safe) fail(safe.error());
    // The swipe argument is true only for a bottom sheet, so closeOnSwipe does not affect the
    // geometry on other sides.
    return sheet_geometry(*heights, *panel, *swipe && *side == m::Placement::Bottom,
                          keyboard_cover(*keyboard, safe->bottom));
  };
  // The environment reads take no tracking flag, so the whole reading is wrapped; otherwise the
  // caller would be subscribed to the keyboard and the safe area.
  return tracked ? read() : r::untracked(read);
}

}  // namespace

SlideNodes slide_nodes(const SheetState& s) {
  SlideNodes out;
  out.hidden = sub(number(1.0f), node(unit(s.slide.presence)));
  out.slide_x = mul(node(s.slide.offscreen_dx), node(out.hidden));
  out.slide_y = add(node(mul(node(s.slide.offscreen_dy), node(out.hidden))), node(s.slide.offset));
  return out;
}

PanelNodes plain_nodes(const SheetState& s, const SlideNodes& slide) {
  // Offset 700 with extent 500 gives progress 1, so at factor 1 `held` is 500 - 700 = -200 and the
  // translation ends at 500. Within the extent the terms cancel and `held` is 0.
  const r::ReactiveHandle progress = unit(div(node(s.slide.offset), node(s.panel_extent)));
  // (progress x extent - offset) x swipe factor: with the factor 1 the
  // drag is held within the extent, with 0 it is used as it is.
  const r::ReactiveHandle held =
      mul(node(sub(node(mul(node(progress), node(s.panel_extent))), node(s.slide.offset))), node(s.swipe_factor));
  PanelNodes out;
  out.slide_x = slide.slide_x;
  out.translation = add(node(slide.slide_y), node(held));
  out.backdrop =
      unit(sub(node(s.slide.presence), node(mul(node(progress), node(s.swipe_factor)))));
  return out;
}

PanelNodes detent_nodes(const SheetState& s, const SlideNodes& slide, GeometryValues* made) {
  const SheetGeometry g = geometry_now(s, false);
  GeometryValues v;
  v.drag_limit = ex::create_value(g.drag_limit).first;
  v.lowest_offset = ex::create_value(g.lowest_offset).first;
  v.lowest_height = ex::create_value(g.lowest_height).first;
  v.keyboard_offset = ex::create_value(g.keyboard_offset).first;
  v.geometry = std::make_shared<SheetGeometry>(g);
  // `v` is copied, but its handles and the shared geometry cell are the ones the nodes and the
  // caller's `made` use.
  r::create_typed_effect(r::NodeKind::Effect, [s, v]() -> r::Done {
    auto heights = r::get<std::vector<float>>(s.detent_heights, "a memo", true);
    if (!heights) return std::unexpected(std::move(heights.error()));
    // The heights were read tracked before this return, so the effect runs again when detents come
    // back. Until then the values keep their last numbers.
    if (heights->empty()) return {};
    const SheetGeometry next = geometry_now(s, true);
    // The cell is replaced even when nothing changed; only the four sets are skipped.
    const SheetGeometry before = std::exchange(*v.geometry, next);
    if (!geometry_changed(before, next)) return {};
    ex::set_value(v.drag_limit, next.drag_limit);
    ex::set_value(v.lowest_offset, next.lowest_offset);
    ex::set_value(v.lowest_height, next.lowest_height);
    ex::set_value(v.keyboard_offset, next.keyboard_offset);
    return {};
  });
  const r::ReactiveHandle offset = s.slide.offset;
  const r::ReactiveHandle presence_unit = unit(s.slide.presence);
  // Offset 200 with limit 150 gives 150; a negative offset gives 0 here and is left to `up`.
  const r::ReactiveHandle down =
      mul(node(unit(div(node(offset), node(v.drag_limit)))), node(v.drag_limit));
  const r::ReactiveHandle up =
      ex::interpolate(offset, std::vector<float>(std::begin(kRubberInput), std::end(kRubberInput)),
                      std::vector<float>(std::begin(kRubberOutput), std::end(kRubberOutput)));
  const r::ReactiveHandle settled = add(node(down), node(up));
  PanelNodes out;
  out.slide_x = slide.slide_x;
  // At presence 0 this is the whole extent, at presence 1 the settled offset alone.
  out.translation = add(node(mul(node(s.panel_extent), node(sub(number(1.0f), node(presence_unit))))),
                        node(mul(node(settled), node(s.slide.presence))));
  // With lowest offset 360 and height 400, offset 560 gives 200 / 400 = 0.5. Above the smallest
  // detent the quotient is negative and becomes 0.
  const r::ReactiveHandle dismiss =
      unit(div(node(sub(node(offset), node(v.lowest_offset))), node(v.lowest_height)));
  out.backdrop = unit(sub(node(s.slide.presence), node(mul(node(dismiss), node(s.swipe_factor)))));
  // -clamp(offset / keyboard offset, 0, 1) x keyboard offset x presence.
  out.footer = mul(node(mul(node(mul(node(unit(div(node(offset), node(v.keyboard_offset)))),
                                     node(v.keyboard_offset))),
                            node(s.slide.presence))),
                   number(-1.0f));
  if (made) *made = v;
  return out;
}

}  // namespace qel_base::sheet
