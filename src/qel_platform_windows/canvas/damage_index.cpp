/*
 * Works out which slots each drawing op of a canvas depends on, and uses that to answer what a
 * change of slots damages without walking the list for every change. build_index follows the
 * drawing state through the ops and collects a slot set per drawing op, or marks the index
 * unusable. damage_from_index builds that index on first need, walks the list once per changed
 * slot, keeps the region in the canvas state and unites the regions.
 */
#include "qel_platform_windows/canvas/damage_index.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "qel_platform_windows/canvas/damage_walk.h"
#include "qel_platform_windows/view/image_state.h"

namespace qel_platform_windows::canvas {

namespace paint = qel_core::paint;

namespace {

// The six sets of the drawing state that `Save` and `Restore` keep.
struct StateSets {
  // The current path is not among them: Restore leaves it alone, so build_index tracks it
  // separately.
  SlotSet transform, alpha, fill, stroke, width, dash;
};

SlotSet just(const Operand& o) {
  SlotSet s;
  if (o.bound()) s.add(o.slot);
  return s;
}

}  // namespace

// Grows the answer to the smallest rectangle around both: 0, 0, 10, 10 with 20, 5, 10, 10 gives 0,
// 0, 30, 15. Whole absorbs everything, and nothing leaves the other side as it is.
void unite_damage(CanvasDamage& answer, const CanvasDamage& region) {
  if (answer.kind == kDamageWhole || region.kind == kDamageNothing) return;
  if (region.kind == kDamageWhole || answer.kind == kDamageNothing) {
    answer = region;
    return;
  }
  const float x = std::min(answer.x, region.x), y = std::min(answer.y, region.y);
  const float right = std::max(answer.x + answer.width, region.x + region.width);
  const float bottom = std::max(answer.y + answer.height, region.y + region.height);
  answer = {kDamageRect, x, y, right - x, bottom - y};
  // Sums of very large edges can overflow to infinity or NaN; such a rectangle is widened to the
  // whole canvas.
  if (!std::isfinite(answer.width) || !std::isfinite(answer.height)) answer = {kDamageWhole};
}

// Reads at most `count` operands and stops at the first absent one, so a caller may pass the
// largest count for ops that carry fewer.
void add_operand_slots(SlotSet& set, const CanvasOp& op, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const Operand o = op_operand(op, i);
    if (o.tag == kOperandAbsent) return;
    if (o.bound()) set.add(o.slot);
  }
}

void add_segment_slots(SlotSet& set, const Segment& segment) {
  const std::size_t count = segment.operand_count();
  for (std::size_t i = 0; i < count; ++i) {
    const Operand o = segment.operand(i);
    if (o.bound()) set.add(o.slot);
  }
}

bool segment_uses_slot(const Segment& segment, std::uint32_t slot) {
  return segment_uses_changed_slot(segment, ChangeTest{{}, slot});
}

BuiltIndex build_index(std::span<const CanvasOp> ops) {
  // No case sets `usable` back to true, so a single op that the index cannot serve rules it out
  // for the whole list.
  BuiltIndex out;
  StateSets st;
  SlotSet path;
  std::vector<StateSets> saves;
  // The path a fill, stroke or clip draws: a Path2D (whose numbers are
  // constants) depends on the transform only.
  auto path_dependency = [&](const CanvasOp& op) {
    SlotSet dep = st.transform;
    if (op_path2d(op) == nullptr) dep.add_all(path);
    return dep;
  };
  // A slot that feeds a position or size makes the index unusable. With transforms, paths and line
  // widths treated alike, a usable index holds only slots of alpha, paints and dash offset.
  auto geometry = [&](const CanvasOp& op, std::size_t count, SlotSet& dep) {
    SlotSet own;
    add_operand_slots(own, op, count);
    if (!own.empty()) out.usable = false;
    dep.add_all(own);
  };
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const CanvasOp& op = ops[i];
    SlotSet dep;
    bool draws = false;
    switch (op.kind) {
      case OpKind::Save: saves.push_back(st); break;
      case OpKind::Restore:
        // A Restore without a matching Save changes nothing.
        if (!saves.empty()) {
          st = std::move(saves.back());
          saves.pop_back();
        }
        break;
      // Replaces the matrix, so slots of earlier transforms no longer count; the cases it falls
      // into multiply onto the matrix and therefore add to the set.
      case OpKind::SetTransform: st.transform.clear(); [[fallthrough]];
      case OpKind::Translate:
      case OpKind::Scale:
      case OpKind::Rotate:
      case OpKind::Transform: {
        SlotSet own;
        add_operand_slots(own, op, 6);
        if (!own.empty()) out.usable = false;
        st.transform.add_all(own);
        break;
      }
      case OpKind::BeginPath: path.clear(); break;
      case OpKind::Path:
        if (const std::optional<Segment> seg = op_segment(op)) {
          SlotSet own;
          add_segment_slots(own, *seg);
          if (!own.empty()) out.usable = false;
          path.add_all(own);
        }
        // Points are placed under the transform in force when they are added, so the path takes on
        // its slots too, even if the transform changes before the fill.
        path.add_all(st.transform);
        break;
      case OpKind::FillStyle:
      case OpKind::StrokeStyle: {
        SlotSet& set = op.kind == OpKind::FillStyle ? st.fill : st.stroke;
        set.clear();
        // Any other kind of paint leaves the set empty, which also drops the slot of the style
        // before it.
        if (op.paint.kind == paint::PaintKind::Slot) set.add(op.paint.value);
        break;
      }
      case OpKind::GlobalAlpha: st.alpha = just(op_operand(op, 0)); break;
      case OpKind::LineDashOffset: st.dash = just(op_operand(op, 0)); break;
      case OpKind::LineWidth:
        st.width = just(op_operand(op, 0));
        if (!st.width.empty()) out.usable = false;
        break;
      case OpKind::Composite:
        if (op.rule != 0) out.usable = false;
        break;
      case OpKind::ClearRect: out.usable = false; break;
      case OpKind::Clip:
        if (!path_dependency(op).empty()) out.usable = false;
        break;
      case OpKind::Fill:
        dep = path_dependency(op);
        dep.add_all(st.alpha);
        dep.add_all(st.fill);
        draws = true;
        break;
      case OpKind::Stroke:
        dep = path_dependency(op);
        for (const SlotSet* s : {&st.alpha, &st.stroke, &st.width, &st.dash}) dep.add_all(*s);
        draws = true;
        break;
      case OpKind::FillRect:
      case OpKind::FillText:
        geometry(op, op.kind == OpKind::FillRect ? 4 : 2, dep);
        for (const SlotSet* s : {&st.transform, &st.alpha, &st.fill}) dep.add_all(*s);
        draws = true;
        break;
      case OpKind::StrokeRect:
      case OpKind::StrokeText:
        geometry(op, op.kind == OpKind::StrokeRect ? 4 : 2, dep);
        for (const SlotSet* s : {&st.transform, &st.alpha, &st.stroke, &st.width, &st.dash}) dep.add_all(*s);
        draws = true;
        break;
      case OpKind::DrawImage:
        geometry(op, 4, dep);
        dep.add_all(st.transform);
        dep.add_all(st.alpha);
        draws = true;
        break;
      default: break;
    }
    // An op that depends on no slot gets no group, since no slot change can alter it. The op's
    // position in the list is kept with its set.
    if (draws && !dep.empty()) {
      out.index.used.add_all(dep);
      out.index.groups.push_back({std::move(dep), static_cast<std::uint32_t>(i)});
    }
  }
  const std::optional<std::uint32_t> highest = out.index.used.highest();
  if (out.index.groups.size() > kMaxIndexGroups || (highest && *highest >= kMaxIndexSlot)) out.usable = false;
  return out;
}

std::optional<CanvasDamage> damage_from_index(view::CanvasState& state) {
  const paint::DisplayList* list = state.list ? state.list->display_list() : nullptr;
  if (list == nullptr) return std::nullopt;
  // Regions are stored by slot number and belong to one index, so they are dropped together with
  // the old one.
  if (!state.index) {
    BuiltIndex built = build_index(list->ops);
    state.index = std::move(built.index);
    state.index_usable = built.usable;
    state.slot_regions.clear();
    state.slot_cached.clear();
  }
  // No value means the index cannot answer, which differs from the empty damage returned below.
  if (!state.index_usable) return std::nullopt;
  SlotSet changed;
  for (const std::uint32_t s : state.changed) {
    // Leaving out slots beyond the limit loses nothing: build_index makes an index that uses one
    // unusable.
    if (s < kMaxIndexSlot) changed.add(s);
  }
  const bool touched = std::ranges::any_of(state.index->groups,
                                           [&](const DamageGroup& g) { return g.slots.intersects(changed); });
  if (!touched) return CanvasDamage{};
  CanvasDamage answer;
  for (const std::uint32_t s : state.changed) {
    if (!state.index->used.contains(s)) continue;
    // Grown on demand, with new entries marked as not walked: slot 7 on arrays of 3 makes them 8
    // long.
    if (state.slot_cached.size() <= s) {
      state.slot_cached.resize(s + 1, 0);
      state.slot_regions.resize(s + 1);
    }
    if (state.slot_cached[s] == 0) {
      // Walks the list for this slot alone, so the region can be reused whichever other slots
      // change with it.
      state.slot_regions[s] =
          walk_damage(list->ops, state.slots, ChangeTest{{}, s}, state.damage_saves, state.op_rects);
      state.slot_cached[s] = 1;
    }
    unite_damage(answer, state.slot_regions[s]);
  }
  return answer;
}

}  // namespace qel_platform_windows::canvas
