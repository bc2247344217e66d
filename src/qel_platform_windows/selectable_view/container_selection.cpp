/*
 * Turns presses, drags and releases on a selectable container into one text selection that can
 * span several text views. A step takes the gesture out of a thread-local slot, maps the window
 * point into freshly collected pieces, moves the anchor or focus, then updates highlights and puts
 * the gesture back. The auto-scroll timer and the refresh after a batch work on that same slot.
 * End node ids must be recorded before highlights are applied, because applying reads them to tell
 * the engine which nodes hold the selection. Anchor and focus may stand in either order, so
 * changes are judged on the sorted pair.
 */
#include "qel_platform_windows/selectable_view/container_selection.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "qel_core/messages/engine_event.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/text/selection.h"
#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "qel_platform_windows/surface/selected_nodes.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text/hit_index.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/placement.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::selectable_view {

namespace {

using qel_core::records::EventKind;
using Ends = std::pair<SelectionPoint, SelectionPoint>;

// An empty slot means either that there is no selection gesture or that a step on this thread is
// holding it. Being thread-local, it needs no lock, but other threads would see a slot of their
// own.
std::optional<SelectionGesture>& gesture_slot() {
  thread_local std::optional<SelectionGesture> slot;
  return slot;
}

// Puts the ends in reading order whichever way the drag went, so two gestures that cover the same
// range with anchor and focus swapped compare equal. Nothing comes back while either end is
// missing.
std::optional<Ends> normalised(const SelectionGesture& g) {
  if (!g.anchor || !g.focus) return std::nullopt;
  return Ends{std::min(*g.anchor, *g.focus), std::max(*g.anchor, *g.focus)};
}

// The window point in the container's coordinates (the pieces' space).
std::optional<input::LocalPoint> in_container(const SelectionPieces& pieces, float x, float y) {
  return input::map_point_inverse(pieces.root_matrix, x, y);
}

// Marks the view dirty only if there was a highlight to remove, so clearing twice costs no second
// repaint. The selection record stays allocated for the next use.
bool clear_highlight(view::View& v) {
  if (!v.text || !v.text->selection) return false;
  view::SelectionRecord& s = *v.text->selection;
  if (!s.active && !s.range) return false;
  s.active = false;
  s.range.reset();
  view::mark_dirty(v);
  return true;
}

// The focus for a position while a unit is kept selected: the unit stays
// whole whichever way the pointer goes.
void extend_with_unit(SelectionGesture& g, const SelectionPieces& pieces, SelectionPoint at) {
  // The caller must have checked that a unit is set. With a unit of 10 to 15 in one piece, a
  // pointer at 4 in a word 2 to 6 gives anchor 15 and focus 2; a pointer at 22 in a word 20 to 25
  // gives anchor 10 and focus 25. The anchor switches sides so that 10 to 15 is covered both
  // times.
  const auto [u1, u2] = *g.unit;
  const auto [e1, e2] = expand_to_unit(pieces, at, g.granularity);
  if (at < u1) {
    g.anchor = u2;
    g.focus = std::min(u1, e1);
  } else {
    g.anchor = u1;
    g.focus = std::max(u2, e2);
  }
}

// A non-null result also promises that the view has text params, which pressable_at reads without
// a check of its own. The kind test is what makes the downcast below valid.
const text::TextLines* lines_of(const view::View& view) {
  if (!view.text || !view.text->layout || !view.text->params) return nullptr;
  if (view.text->layout->kind() != qel_core::text::LaidOutKind::LineLayout) return nullptr;
  return &static_cast<const text::TextLines&>(*view.text->layout);
}

bool has_press_handler(const view::View& v) {
  const auto& f = v.side->event_flags;
  return f.has(EventKind::Press) || f.has(EventKind::LongPress) || f.has(EventKind::PressDown);
}

// Whether the press at window point (x, y) lands on something pressable:
// a text span with press handlers under the point in the hit view, or a
// view with them on the way up to the container.
bool pressable_at(view::View& container, view::View* hit, float x, float y) {
  if (hit == nullptr) return false;
  if (const text::TextLines* lines = lines_of(*hit)) {
    const view::TextContent& t = *hit->text;
    const std::optional<transform::Mat4> m = view::transform_of(*hit);
    const std::optional<input::LocalPoint> local = m ? input::map_point_inverse(*m, x, y) : std::nullopt;
    if (local) {
      // Only on the text itself: the span of the cluster under the point,
      // not of the nearest caret, which lies past a letter's right half.
      const std::u16string units = qel_util::utf::utf8_to_utf16_lossy(t.params->styled.text);
      // The hit test works in coordinates of the text box, so the box origin is taken off the
      // view-local point first.
      const text::TextHit at = text::hit_index(*lines, units, local->x - t.box.x, local->y - t.box.y);
      if (at.inside) {
        const auto* span = qel_core::text::find_range(t.params->styled.spans, at.glyph);
        if (span != nullptr && qel_core::text::span_takes_press(*span)) return true;
      }
    }
  }
  // The walk starts at the hit view itself and tests the container's own handlers before it stops
  // there.
  for (view::View* v = hit; v != nullptr; v = v->parent()) {
    if (has_press_handler(*v)) return true;
    if (v == &container) break;
  }
  return false;
}

// Signed speed for a position d along an axis of length extent, negative towards the start. With
// extent 400, d = 390 lies 6 past the band's inner edge at 384 and gives 12 + 52 * 6 / 96 = 15.25;
// d = -80 is 96 past the edge at 16 and gives the full -64. In an axis so short that the two bands
// overlap, the start band wins.
float edge_speed(float d, float extent) {
  constexpr float kBand = 16, kSlowest = 12, kRise = 52, kReach = 96;
  float e = 0;
  if (d < kBand) {
    e = d - kBand;
  } else if (d > extent - kBand) {
    e = d - (extent - kBand);
  } else {
    return 0;
  }
  if (std::isnan(e)) return e;
  return (kSlowest + kRise * std::min(std::fabs(e) / kReach, 1.0f)) * (e < 0 ? -1.0f : 1.0f);
}

}  // namespace

// The exchange is what empties the slot: moving out of an optional would leave it engaged with a
// moved-from gesture, and later steps would take that for a live one.
std::optional<SelectionGesture> take_selection_gesture() { return std::exchange(gesture_slot(), std::nullopt); }

void put_selection_gesture(SelectionGesture gesture) { gesture_slot() = std::move(gesture); }

void store_gesture_and_report(SelectionGesture g, const SelectionPieces* pieces) {
  // Refilled while the step ran: the step's gesture ends instead.
  if (gesture_slot()) {
    end_gesture(g);
    return;
  }
  // Without a listener the report is never built, which spares collecting the pieces.
  if (!g.container || !g.container->side->event_flags.has(EventKind::SelectionChange)) {
    put_selection_gesture(std::move(g));
    return;
  }
  // Written into storage the thread keeps; the gesture copies it only
  // when it differs from what the script last heard.
  thread_local SelectionReport report;
  // A bare caret, where anchor equals focus, is reported like no selection at all, so a simple
  // click sends nothing unless a selection was reported before.
  if (g.anchor && g.focus && *g.anchor != *g.focus) {
    if (pieces != nullptr) {
      fill_selection_report(report, *pieces, g.anchor, g.focus, g.drag_active);
    } else {
      // The temporary collection lives until the end of this full expression, so its pieces stay
      // valid for the whole call.
      fill_selection_report(report, CollectedPieces(*g.container).pieces, g.anchor, g.focus, g.drag_active);
    }
  } else {
    fill_selection_report(report, SelectionPieces{}, std::nullopt, std::nullopt, false);
  }
  if (report == g.last_report) {
    put_selection_gesture(std::move(g));
    return;
  }
  g.last_report = report;
  // The key and node id are copied out because the gesture is moved away before the event is sent.
  const std::uint64_t key = g.surface_key;
  const view::NodeId node = g.container->node_id;
  // Stored before sending, so that code run by the send finds the gesture, with its updated last
  // report, in the slot.
  put_selection_gesture(std::move(g));
  if (const surface::SurfaceRef surface = surface::surface_for_window(key)) {
    send_selection_event(*surface, node, report);
  }
}

void end_gesture(SelectionGesture& g) {
  clear_highlights(g);
  // The script hears of the end only if its last report held a selection and the container is
  // still in a window.
  if (!g.last_report.empty() && g.container && view::root_has_host(*g.container)) {
    if (const surface::SurfaceRef surface = surface::surface_for_window(g.surface_key)) {
      send_selection_event(*surface, g.container->node_id, SelectionReport{});
    }
  }
  // Forgetting the last report keeps a second call from sending the empty event again.
  g.last_report = {};
}

void end_selection_gesture() {
  if (std::optional<SelectionGesture> g = take_selection_gesture()) end_gesture(*g);
}

view::View* selectable_container(view::View& v) {
  view::View* found = nullptr;
  for (view::View* p = &v; p != nullptr; p = p->parent()) {
    // The walk goes on to the root and overwrites earlier finds, so nested selectable views share
    // the selection of the outermost one.
    if (p->side->semantics->selectable == 1) found = p;
  }
  return found;
}

void record_end_nodes(SelectionGesture& g, const SelectionPieces& pieces) {
  const auto node_of = [&](const std::optional<SelectionPoint>& p) -> std::optional<view::NodeId> {
    if (!p || p->piece >= pieces.views.size()) return std::nullopt;
    return pieces.views[p->piece]->node_id;
  };
  // The order anchor, focus, unit start, unit end is fixed: refresh_selection_after_batch reads
  // these slots by index. A missing end, or a piece index out of range, leaves its slot empty.
  g.end_nodes = {node_of(g.anchor), node_of(g.focus),
                 node_of(g.unit ? std::optional(g.unit->first) : std::nullopt),
                 node_of(g.unit ? std::optional(g.unit->second) : std::nullopt)};
}

bool extend_to_point(SelectionGesture& g, const SelectionPieces& pieces, float x, float y) {
  if (!g.anchor) return false;
  const std::optional<SelectionPoint> at = position_at_point(pieces, x, y);
  if (!at) return false;
  const std::optional<Ends> before = normalised(g);
  if (g.unit) {
    extend_with_unit(g, pieces, *at);
  } else {
    g.focus = at;
  }
  // Recorded even when the range turns out unchanged, since the focus may have changed sides. The
  // result only tells the caller whether the highlights need applying again.
  record_end_nodes(g, pieces);
  return normalised(g) != before;
}

void report_end_nodes(std::uint64_t surface_key, const std::vector<view::NodeId>& nodes) {
  thread_local std::vector<std::uint64_t> ids;
  ids.assign(nodes.begin(), nodes.end());
  surface::report_selected_nodes(surface_key, ids);
}

void clear_highlights(SelectionGesture& g) {
  if (!g.reported_end_nodes.empty()) {
    // Emptied first, so the list passed on the next line is the empty one the engine should hear.
    g.reported_end_nodes.clear();
    report_end_nodes(g.surface_key, g.reported_end_nodes);
  }
  for (const view::ViewRef& v : g.highlighted) clear_highlight(*v);
  g.highlighted.clear();
}

// Expects end_nodes to match the current anchor, focus and unit, and the piece indices to refer to
// the given pieces. Without an anchor it reports no end nodes.
void apply_selection(SelectionGesture& gesture, const SelectionPieces& pieces) {
  std::array<view::NodeId, 4> ends{};
  std::size_t count = 0;
  if (gesture.anchor) {
    for (const std::optional<view::NodeId>& n : gesture.end_nodes) {
      if (n) ends[count++] = *n;
    }
    // Several ends often lie in one view. Ends in nodes 9, 4, 4 and 9 become 4, 9, which can be
    // compared directly with the list last reported, so dragging within the same views sends
    // nothing.
    std::sort(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(count));
    count = static_cast<std::size_t>(std::unique(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(count)) -
                                     ends.begin());
  }
  if (!std::equal(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(count), gesture.reported_end_nodes.begin(),
                  gesture.reported_end_nodes.end())) {
    gesture.reported_end_nodes.assign(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(count));
    report_end_nodes(gesture.surface_key, gesture.reported_end_nodes);
  }
  // Both lists are kept in address order, so the views that no longer
  // hold a part are found in one walk.
  thread_local std::vector<PieceRange> ranges;
  thread_local std::vector<view::ViewRef> now;
  now.clear();
  piece_ranges(gesture.anchor, gesture.focus, pieces, ranges);
  for (const PieceRange& r : ranges) {
    view::View& v = *pieces.views[r.piece];
    if (!v.text) continue;
    if (!v.text->selection) v.text->selection.emplace();
    view::SelectionRecord& s = *v.text->selection;
    const std::pair<std::uint32_t, std::uint32_t> part{r.start, r.end};
    // A view whose part is unchanged is not repainted, yet it is still added to the list below, or
    // the walk would clear its highlight.
    if (!s.active || s.range != part) {
      s.active = true;
      s.range = part;
      view::mark_dirty(v);
    }
    now.push_back(pieces.views[r.piece]);
  }
  const auto by_address = [](const view::ViewRef& a, const view::ViewRef& b) {
    // std::less gives a total order even for pointers to unrelated objects, which the built-in
    // comparison does not promise.
    return std::less<const view::View*>{}(a.get(), b.get());
  };
  std::sort(now.begin(), now.end(), by_address);
  auto kept = now.begin();
  for (const view::ViewRef& old : gesture.highlighted) {
    while (kept != now.end() && by_address(*kept, old)) ++kept;
    // Both lists ascend, so kept never has to step back. An old view missing from the new list has
    // lost its part of the selection.
    if (kept == now.end() || kept->get() != old.get()) clear_highlight(*old);
  }
  std::swap(gesture.highlighted, now);
  // After the swap this holds the previous views. Clearing it drops those references, which the
  // thread-local storage would otherwise keep until the next call.
  now.clear();
}

void refresh_selection_after_batch(std::uint64_t surface_key) {
  std::optional<SelectionGesture> g = take_selection_gesture();
  if (!g) return;
  if (g->surface_key != surface_key) {
    put_selection_gesture(std::move(*g));
    return;
  }
  view::View* container = g->container.get();
  if (container == nullptr || !view::root_has_host(*container) || container->side->semantics->selectable != 1) {
    end_gesture(*g);
    return;
  }
  const CollectedPieces collected(*container);
  const SelectionPieces& pieces = collected.pieces;
  // The position in the new pieces: the same offset in the piece view
  // with the same node id.
  const auto find = [&](const std::optional<SelectionPoint>& p,
                        const std::optional<view::NodeId>& node) -> std::optional<SelectionPoint> {
    // The offset is capped at the new text's length: offset 40 in a text now 25 units long becomes
    // 25.
    if (!p || !node) return std::nullopt;
    for (std::size_t i = 0; i < pieces.views.size(); ++i) {
      if (pieces.views[i]->node_id == *node) return SelectionPoint{i, std::min(p->offset, pieces.lengths[i])};
    }
    return std::nullopt;
  };
  const std::optional<SelectionPoint> anchor = find(g->anchor, g->end_nodes[0]);
  const std::optional<SelectionPoint> focus = find(g->focus, g->end_nodes[1]);
  // Both ends must be found again, as half a range cannot be shown. If only the unit is lost, the
  // selection stays and later moves extend it by plain positions.
  if (anchor && focus) {
    g->anchor = anchor;
    g->focus = focus;
    if (g->unit) {
      const std::optional<SelectionPoint> first = find(g->unit->first, g->end_nodes[2]);
      const std::optional<SelectionPoint> second = find(g->unit->second, g->end_nodes[3]);
      g->unit = first && second ? std::optional(std::pair{*first, *second}) : std::nullopt;
    }
  } else {
    g->anchor.reset();
    g->focus.reset();
    g->unit.reset();
  }
  record_end_nodes(*g, pieces);
  // Applied without comparing ranges, because the same positions may now belong to new views that
  // carry no highlight yet.
  apply_selection(*g, pieces);
  store_gesture_and_report(std::move(*g), &pieces);
}

view::View* scroll_ancestor(const view::View& v) {
  for (view::View* p = v.parent(); p != nullptr; p = p->parent()) {
    if (p->kind == view::ViewKind::Scroll && p->scroll) return p;
  }
  return nullptr;
}

std::array<float, 2> autoscroll_speed(const view::View& scroll_view, float x, float y) {
  const auto m = view::transform_of(scroll_view);
  if (!m) return {0, 0};
  // Speeds are measured against the bounding box of the transformed frame in the window, so a
  // scaled or rotated scroll view still reacts at its visible edges. A view that cannot be mapped
  // does not scroll.
  const auto box = transform::map_rect_bounds(*m, {0, 0, scroll_view.frame.width, scroll_view.frame.height});
  if (!box) return {0, 0};
  return {edge_speed(x - box->left, box->width()), edge_speed(y - box->top, box->height())};
}

bool arm_autoscroll_timer(std::uint64_t key) {
  // Each tick arms the next one. The callback keeps only the key and looks the surface up again,
  // so the chain ends by itself once the window is gone. The code after the check runs only when a
  // tick scrolled but the next timer could not be set; a tick that did not scroll has already
  // disarmed its gesture.
  auto started = timer::start(kAutoscrollTickMs, [key] {
    const surface::SurfaceRef surface = surface::surface_for_window(key);
    if (!surface || !autoscroll_tick(*surface) || arm_autoscroll_timer(key)) return;
    // No next tick: a later move arms again.
    if (std::optional<SelectionGesture> g = take_selection_gesture()) {
      if (g->surface_key == key) g->autoscroll_armed = false;
      put_selection_gesture(std::move(*g));
    }
  });
  if (!started) QEL_WARN(timer::kInputLogTarget, "{}", timer::kSetTimerFailed);
  return started.has_value();
}

bool autoscroll_tick(surface::Surface& surface) {
  std::optional<SelectionGesture> taken = take_selection_gesture();
  if (!taken) return false;
  SelectionGesture& g = *taken;
  if (g.surface_key != surface.key) {
    put_selection_gesture(std::move(g));
    return false;
  }
  bool scrolled = false;
  // A released button, a drag not yet begun or a pointer that could not be mapped leaves no view
  // to scroll, which ends the ticking below.
  view::View* s = g.pressed && g.drag_active && g.last_pointer ? scroll_ancestor(*g.container) : nullptr;
  if (s != nullptr) {
    const auto [vx, vy] = autoscroll_speed(*s, (*g.last_pointer)[0], (*g.last_pointer)[1]);
    // Only the scroll view's own axis counts, so holding the pointer past the side edge of a
    // vertical view does nothing.
    const float dx = s->scroll->horizontal ? vx : 0;
    const float dy = s->scroll->horizontal ? 0 : vy;
    if ((dx != 0 || dy != 0) && scroll::can_scroll_by(*s, dx, dy)) {
      scroll::scroll_by(surface, *s, dx, dy, false);
      scrolled = true;
    }
  }
  if (!scrolled) {
    g.autoscroll_armed = false;
    store_gesture_and_report(std::move(g));
    return false;
  }
  // Collected after the scroll, since the pointer stands still in the window while the content
  // under it has moved.
  const CollectedPieces collected(*g.container);
  const SelectionPieces& pieces = collected.pieces;
  if (const std::optional<input::LocalPoint> p = in_container(pieces, (*g.last_pointer)[0], (*g.last_pointer)[1])) {
    if (extend_to_point(g, pieces, p->x, p->y)) apply_selection(g, pieces);
  }
  store_gesture_and_report(std::move(g), &pieces);
  return true;
}

bool container_pointer_event(surface::Surface& surface, view::View& container, view::View* hit, std::uint8_t phase,
                             float x, float y, std::uint32_t clicks, bool extend) {
  // Leave events return before the slot is touched, so the gesture survives the pointer leaving.
  if (phase > 3) return false;
  std::optional<SelectionGesture> taken = take_selection_gesture();
  // The gesture must match both the window and the container. On a press, any other gesture is
  // ended, so the thread shows one container selection at a time.
  const bool ours = taken && taken->surface_key == surface.key && taken->container.get() == &container;
  if (phase == 0) {
    if (taken && !ours) {
      end_gesture(*taken);
      taken.reset();
    }
    if (!taken) {
      taken.emplace();
      taken->container = view::ViewRef(&container);
      taken->surface_key = surface.key;
    }
    SelectionGesture& g = *taken;
    // A selection inside one text view gives way to the container's.
    clear_text_selection();
    const CollectedPieces collected(container);
    const SelectionPieces& pieces = collected.pieces;
    const std::optional<input::LocalPoint> local = in_container(pieces, x, y);
    g.pressed = true;
    // When the point cannot be mapped, window coordinates stand in for it; the drag distance test
    // below falls back in the same way.
    g.press_point = local ? std::array<float, 2>{local->x, local->y} : std::array<float, 2>{x, y};
    g.last_pointer.reset();
    g.press_on_pressable = pressable_at(container, hit, x, y);
    // A plain single press must first travel the drag distance, while a Shift press or a multiple
    // press selects from the first move.
    g.drag_active = clicks < 2 ? extend : true;
    const std::optional<Ends> before = normalised(g);
    const std::optional<SelectionPoint> at =
        local ? position_at_point(pieces, local->x, local->y) : std::optional<SelectionPoint>{};
    if (!at) {
      // A press away from any text clears the selection, but the highlights are touched only if
      // there was one.
      const bool had = g.anchor.has_value();
      g.anchor.reset();
      g.focus.reset();
      g.unit.reset();
      g.end_nodes = {};
      if (had) apply_selection(g, pieces);
    } else {
      if (extend && g.anchor) {
        if (g.unit) {
          extend_with_unit(g, pieces, *at);
        } else {
          g.focus = at;
        }
      } else if (clicks < 2) {
        g.granularity = kByCharacter;
        // A single press leaves a caret, both ends at one position. A Shift press with no anchor
        // to extend from also comes here or to the unit case below.
        g.anchor = g.focus = at;
        g.unit.reset();
      } else {
        g.granularity = clicks == 2 ? kByWord : kByBlock;
        g.unit = expand_to_unit(pieces, *at, g.granularity);
        g.anchor = g.unit->first;
        g.focus = g.unit->second;
      }
      record_end_nodes(g, pieces);
      if (normalised(g) != before) apply_selection(g, pieces);
    }
    const bool claimed = !g.press_on_pressable;
    store_gesture_and_report(std::move(g), &pieces);
    return claimed;
  }
  if (!ours) {
    // Another container's gesture goes back as it was, with no report, because this event did not
    // change it.
    if (taken) put_selection_gesture(std::move(*taken));
    return false;
  }
  SelectionGesture& g = *taken;
  if (phase == 1) {
    // A move with no button held leaves the finished selection alone.
    if (!g.pressed) {
      store_gesture_and_report(std::move(g));
      return false;
    }
    const CollectedPieces collected(container);
    const SelectionPieces& pieces = collected.pieces;
    const std::optional<input::LocalPoint> local = in_container(pieces, x, y);
    if (!g.drag_active) {
      const float limit = g.press_on_pressable ? kPressableSelectDragDistance : kSelectDragDistance;
      const float lx = local ? local->x : x, ly = local ? local->y : y;
      // Written as a negated comparison so that a NaN distance counts as not far enough. A move of
      // exactly the limit does not start the drag either.
      if (!(std::hypot(lx - g.press_point[0], ly - g.press_point[1]) > limit)) {
        store_gesture_and_report(std::move(g), &pieces);
        return false;
      }
      g.drag_active = true;
    }
    if (local && extend_to_point(g, pieces, local->x, local->y)) apply_selection(g, pieces);
    // Kept in window coordinates because auto-scroll ticks map it again after each scroll.
    // Clearing it when the point cannot be mapped makes the next tick stop.
    g.last_pointer = local ? std::optional(std::array<float, 2>{x, y}) : std::nullopt;
    // The armed flag keeps later moves from starting a second chain of ticks beside the running
    // one.
    if (!g.autoscroll_armed && g.last_pointer) {
      if (const view::View* s = scroll_ancestor(container)) {
        const auto [vx, vy] = autoscroll_speed(*s, x, y);
        // A timer that could not be set leaves the gesture unarmed, so the
        // next move tries again.
        if (vx != 0 || vy != 0) g.autoscroll_armed = arm_autoscroll_timer(surface.key);
      }
    }
    store_gesture_and_report(std::move(g), &pieces);
    return true;
  }
  // Release and cancel.
  const bool was_dragging = g.pressed && g.drag_active;
  if (g.pressed) g.drag_active = false;
  // Anchor and focus stay, so the selection remains visible and a later Shift press can extend it.
  // A timer still armed needs no cancelling here: its next tick finds the button up and disarms
  // the gesture.
  g.pressed = false;
  store_gesture_and_report(std::move(g));
  return was_dragging;
}

}  // namespace qel_platform_windows::selectable_view
