#include "qel_platform_windows/selectable_view/container_selection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qel_core/records/event_kind.h"
#include "qel_core/text/selection.h"
#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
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

bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::optional<SelectionGesture>& gesture_slot() {
  thread_local std::optional<SelectionGesture> slot;
  return slot;
}

const text::TextLines* lines_of(const view::View& view) {
  if (!view.text || !view.text->layout || !view.text->params) return nullptr;
  if (view.text->layout->kind() != qel_core::text::LaidOutKind::LineLayout) return nullptr;
  return &static_cast<const text::TextLines&>(*view.text->layout);
}

void collect(view::View& v, SelectablePieces& out) {
  if (lines_of(v) != nullptr) {
    const view::TextContent& t = *v.text;
    if (const auto m = view::transform_of(v)) {
      const os::draw::RectF box{t.box.x, t.box.y, t.box.x + t.box.width, t.box.y + t.box.height};
      if (const auto r = transform::map_rect_bounds(*m, box)) {
        out.views.emplace_back(&v);
        out.texts.push_back(qel_util::utf::utf8_to_utf16_lossy(t.params->styled.text));
        out.rects.push_back(*r);
      }
    }
  }
  for (const view::ViewRef& c : v.children()) collect(*c, out);
}

std::optional<Ends> normalised(const SelectionGesture& g) {
  if (!g.anchor || !g.focus) return std::nullopt;
  return Ends{std::min(*g.anchor, *g.focus), std::max(*g.anchor, *g.focus)};
}

float horizontal_distance(const os::draw::RectF& r, float x) {
  if (x < r.left) return r.left - x;
  if (x > r.right) return x - r.right;
  return 0;
}

SelectionPoint start_of(std::size_t piece) { return {piece, 0}; }
SelectionPoint end_of(const SelectablePieces& pieces, std::size_t piece) {
  return {piece, static_cast<std::uint32_t>(pieces.texts[piece].size())};
}

SelectionPoint position_in_piece(const SelectablePieces& pieces, std::size_t piece, float x, float y) {
  const os::draw::RectF& r = pieces.rects[piece];
  const float cx = std::clamp(x, r.left, std::max(r.left, r.right));
  const float cy = std::clamp(y, r.top, std::max(r.top, r.bottom));
  const view::View& v = *pieces.views[piece];
  const text::TextLines* lines = lines_of(v);
  const std::u16string& units = pieces.texts[piece];
  if (lines == nullptr) return start_of(piece);
  const input::LocalPoint local = input::local_point(v, cx, cy);
  std::uint32_t at = text::hit_index(*lines, units, local.x - v.text->box.x, local.y - v.text->box.y).position;
  at = std::min(at, static_cast<std::uint32_t>(units.size()));
  // Never inside a surrogate pair.
  if (at > 0 && at < units.size() && is_low_surrogate(units[at])) --at;
  return {piece, at};
}

// The focus for a position while a unit is kept selected: the unit stays
// whole whichever way the pointer goes.
void extend_with_unit(SelectionGesture& g, const SelectablePieces& pieces, SelectionPoint at) {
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

void extend_to_point(SelectionGesture& g, const SelectablePieces& pieces, float x, float y) {
  if (!g.anchor) return;
  const std::optional<SelectionPoint> at = position_at(pieces, x, y);
  if (!at) return;
  if (g.unit) {
    extend_with_unit(g, pieces, *at);
  } else {
    g.focus = at;
  }
}

void clear_highlight(view::View& v) {
  if (!v.text || !v.text->selection) return;
  view::SelectionRecord& s = *v.text->selection;
  if (!s.active && !s.range) return;
  s.active = false;
  s.range.reset();
  view::mark_dirty(v);
}

void end_gesture(SelectionGesture& g) {
  for (const view::ViewRef& v : g.highlighted) clear_highlight(*v);
  g.highlighted.clear();
}

// The container's nearest scroll view, the container itself not counted.
view::View* scroll_ancestor(const view::View& v) {
  for (view::View* p = v.parent(); p != nullptr; p = p->parent()) {
    if (p->kind == view::ViewKind::Scroll && p->scroll) return p;
  }
  return nullptr;
}

bool pressable_at(view::View& container, view::View* hit, float x, float y) {
  if (hit == nullptr) return false;
  if (const text::TextLines* lines = lines_of(*hit)) {
    const view::TextContent& t = *hit->text;
    const input::LocalPoint local = input::local_point(*hit, x, y);
    const std::u16string units = qel_util::utf::utf8_to_utf16_lossy(t.params->styled.text);
    const text::TextHit h = text::hit_index(*lines, units, local.x - t.box.x, local.y - t.box.y);
    if (h.inside) {
      const auto* span = qel_core::text::find_range(t.params->styled.spans, h.position);
      if (span != nullptr && qel_core::text::span_takes_press(*span)) return true;
    }
  }
  for (view::View* v = hit; v != nullptr; v = v->parent()) {
    const auto& f = v->event_flags;
    if (f.has(EventKind::Press) || f.has(EventKind::LongPress) || f.has(EventKind::PressDown)) return true;
    if (v == &container) break;
  }
  return false;
}

void arm_autoscroll(std::uint64_t key) {
  auto started = timer::start(kAutoscrollTickMs, [key] {
    if (surface::SurfaceRef surface = surface::surface_for_window(key)) {
      if (autoscroll_tick(*surface)) arm_autoscroll(key);
    }
  });
  // The gesture stays marked armed: no tick follows until a new gesture.
  if (!started) QEL_WARN(timer::kInputLogTarget, "{}", timer::kSetTimerFailed);
}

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

std::optional<SelectionGesture> take_selection_gesture() { return std::exchange(gesture_slot(), std::nullopt); }

void put_selection_gesture(SelectionGesture gesture) {
  // Refilled while the step ran: the step's gesture ends instead.
  if (gesture_slot()) {
    end_gesture(gesture);
    return;
  }
  gesture_slot() = std::move(gesture);
}

void end_selection_gesture() {
  if (std::optional<SelectionGesture> g = take_selection_gesture()) end_gesture(*g);
}

view::View* selectable_container(view::View& v) {
  view::View* found = nullptr;
  for (view::View* p = &v; p != nullptr; p = p->parent()) {
    if (p->semantics.selectable == 1) found = p;
  }
  return found;
}

SelectablePieces collect_pieces(view::View& container) {
  SelectablePieces out;
  if (view::root_has_host(container)) collect(container, out);
  return out;
}

std::optional<SelectionPoint> position_at(const SelectablePieces& pieces, float x, float y) {
  const std::size_t n = pieces.rects.size();
  if (n == 0) return std::nullopt;
  // On a piece: the later of overlapping pieces.
  for (std::size_t i = n; i-- > 0;) {
    const os::draw::RectF& r = pieces.rects[i];
    if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) return position_in_piece(pieces, i, x, y);
  }
  // Beside pieces of the point's row: the nearest of them.
  std::optional<std::size_t> in_row;
  float best = std::numeric_limits<float>::infinity();
  bool all_below = true, all_above = true;
  std::optional<std::size_t> above, below;
  float above_gap = std::numeric_limits<float>::infinity(), below_gap = above_gap;
  for (std::size_t i = 0; i < n; ++i) {
    const os::draw::RectF& r = pieces.rects[i];
    if (r.bottom > y) all_above = false;
    if (r.top <= y) all_below = false;
    if (r.top <= y && y < r.bottom) {
      const float d = horizontal_distance(r, x);
      if (d < best) {
        best = d;
        in_row = i;
      }
    } else if (r.bottom <= y) {
      if (y - r.bottom <= above_gap) {  // the later of equals
        above_gap = y - r.bottom;
        above = i;
      }
    } else if (r.top - y < below_gap) {  // the earlier of equals
      below_gap = r.top - y;
      below = i;
    }
  }
  if (in_row) return position_in_piece(pieces, *in_row, x, y);
  if (all_below) return start_of(0);
  if (all_above) return end_of(pieces, n - 1);
  if (above && (!below || above_gap <= below_gap)) return end_of(pieces, *above);
  return start_of(*below);
}

std::pair<SelectionPoint, SelectionPoint> expand_to_unit(const SelectablePieces& pieces, SelectionPoint point,
                                                         std::uint8_t granularity) {
  if (granularity == kByCharacter || point.piece >= pieces.texts.size()) return {point, point};
  const std::u16string& units = pieces.texts[point.piece];
  if (granularity != kByWord) return {start_of(point.piece), end_of(pieces, point.piece)};
  // At a text's very end the word before the point.
  std::uint32_t probe = point.offset;
  if (probe == units.size() && probe > 0) {
    probe -= probe >= 2 && is_low_surrogate(units[probe - 1]) ? 2 : 1;
  }
  const std::string utf8 = qel_util::utf::utf16_to_utf8_lossy(units);
  const auto [a, b] = text::unit_at(utf8, probe, 1);
  if (a >= b) return {point, point};
  return {{point.piece, a}, {point.piece, b}};
}

void apply_selection(SelectionGesture& gesture, const SelectablePieces& pieces) {
  std::vector<view::ViewRef> now;
  if (const std::optional<Ends> range = normalised(gesture); range && range->first != range->second) {
    const auto [start, end] = *range;
    const std::size_t last = std::min(end.piece, pieces.views.size() - (pieces.views.empty() ? 0 : 1));
    for (std::size_t i = start.piece; !pieces.views.empty() && i <= last; ++i) {
      const auto length = static_cast<std::uint32_t>(pieces.texts[i].size());
      const std::uint32_t from = i == start.piece ? std::min(start.offset, length) : 0;
      const std::uint32_t to = i == end.piece ? std::min(end.offset, length) : length;
      if (from >= to) continue;
      view::View& v = *pieces.views[i];
      if (!v.text) continue;
      if (!v.text->selection) v.text->selection.emplace();
      view::SelectionRecord& s = *v.text->selection;
      const std::pair<std::uint32_t, std::uint32_t> part{from, to};
      if (!s.active || s.range != part) {
        s.active = true;
        s.range = part;
        view::mark_dirty(v);
      }
      now.push_back(pieces.views[i]);
    }
  }
  for (const view::ViewRef& old : gesture.highlighted) {
    if (std::find(now.begin(), now.end(), old) == now.end()) clear_highlight(*old);
  }
  gesture.highlighted = std::move(now);
  const auto node_of = [&](const std::optional<SelectionPoint>& p) -> std::optional<view::NodeId> {
    if (!p || p->piece >= pieces.views.size()) return std::nullopt;
    return pieces.views[p->piece]->node_id;
  };
  gesture.piece_nodes = {node_of(gesture.anchor), node_of(gesture.focus),
                         node_of(gesture.unit ? std::optional(gesture.unit->first) : std::nullopt),
                         node_of(gesture.unit ? std::optional(gesture.unit->second) : std::nullopt)};
}

void refresh_selection_after_batch(std::uint64_t surface_key) {
  std::optional<SelectionGesture> g = take_selection_gesture();
  if (!g) return;
  if (g->surface_key != surface_key) {
    put_selection_gesture(std::move(*g));
    return;
  }
  view::View* container = g->container.get();
  if (container == nullptr || !view::root_has_host(*container) || container->semantics.selectable != 1) {
    end_gesture(*g);
    return;
  }
  const SelectablePieces pieces = collect_pieces(*container);
  // The position in the new pieces: the same offset in the piece view
  // with the same node id.
  const auto find = [&](const std::optional<SelectionPoint>& p,
                        const std::optional<view::NodeId>& node) -> std::optional<SelectionPoint> {
    if (!p || !node) return std::nullopt;
    for (std::size_t i = 0; i < pieces.views.size(); ++i) {
      if (pieces.views[i]->node_id == *node) return SelectionPoint{i, p->offset};
    }
    return std::nullopt;
  };
  const std::optional<SelectionPoint> anchor = find(g->anchor, g->piece_nodes[0]);
  const std::optional<SelectionPoint> focus = find(g->focus, g->piece_nodes[1]);
  if (anchor && focus) {
    g->anchor = anchor;
    g->focus = focus;
    if (g->unit) {
      const std::optional<SelectionPoint> first = find(g->unit->first, g->piece_nodes[2]);
      const std::optional<SelectionPoint> second = find(g->unit->second, g->piece_nodes[3]);
      g->unit = first && second ? std::optional(std::pair{*first, *second}) : std::nullopt;
    }
  } else {
    g->anchor.reset();
    g->focus.reset();
    g->unit.reset();
  }
  apply_selection(*g, pieces);
  put_selection_gesture(std::move(*g));
}

std::array<float, 2> autoscroll_speed(const view::View& scroll_view, float x, float y) {
  const auto m = view::transform_of(scroll_view);
  if (!m) return {0, 0};
  const auto box = transform::map_rect_bounds(*m, {0, 0, scroll_view.frame.width, scroll_view.frame.height});
  if (!box) return {0, 0};
  return {edge_speed(x - box->left, box->width()), edge_speed(y - box->top, box->height())};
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
  view::View* s = g.pressed && g.drag_active && g.last_pointer ? scroll_ancestor(*g.container) : nullptr;
  if (s != nullptr && s->scroll->config.enabled != 0) {
    const auto [vx, vy] = autoscroll_speed(*s, (*g.last_pointer)[0], (*g.last_pointer)[1]);
    const float dx = s->scroll->horizontal ? vx : 0;
    const float dy = s->scroll->horizontal ? 0 : vy;
    const scroll::Range r = scroll::scroll_range(*s);
    const view::Vec2 from = s->scroll->offset;
    // At the limit in the delta's direction nothing moves.
    const float to_x = std::isnan(dx) ? from[0] : std::clamp(from[0] + dx, r.min_x, std::max(r.min_x, r.max_x));
    const float to_y = std::isnan(dy) ? from[1] : std::clamp(from[1] + dy, r.min_y, std::max(r.min_y, r.max_y));
    if (to_x != from[0] || to_y != from[1]) {
      scroll::settle_scroll(surface, *s);
      scroll::set_offset(surface, *s, to_x, to_y);
      scrolled = true;
    }
  }
  if (!scrolled) {
    g.autoscroll_armed = false;
    put_selection_gesture(std::move(g));
    return false;
  }
  const SelectablePieces pieces = collect_pieces(*g.container);
  extend_to_point(g, pieces, (*g.last_pointer)[0], (*g.last_pointer)[1]);
  apply_selection(g, pieces);
  put_selection_gesture(std::move(g));
  return true;
}

bool container_pointer_event(surface::Surface& surface, view::View& container, view::View* hit, std::uint8_t phase,
                             float x, float y, std::uint32_t clicks, bool extend) {
  if (phase > 3) return false;
  std::optional<SelectionGesture> taken = take_selection_gesture();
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
    g.pressed = true;
    g.press_point = {x, y};
    g.last_pointer.reset();
    g.press_on_pressable = pressable_at(container, hit, x, y);
    g.drag_active = clicks < 2 ? extend : true;
    const SelectablePieces pieces = collect_pieces(container);
    const std::optional<SelectionPoint> at = position_at(pieces, x, y);
    if (!at) {
      g.anchor.reset();
      g.focus.reset();
      g.unit.reset();
    } else if (extend && g.anchor) {
      if (g.unit) {
        extend_with_unit(g, pieces, *at);
      } else {
        g.focus = at;
      }
    } else if (clicks < 2) {
      g.granularity = kByCharacter;
      g.anchor = g.focus = at;
      g.unit.reset();
    } else {
      g.granularity = clicks == 2 ? kByWord : kByBlock;
      g.unit = expand_to_unit(pieces, *at, g.granularity);
      g.anchor = g.unit->first;
      g.focus = g.unit->second;
    }
    apply_selection(g, pieces);
    const bool claimed = !g.press_on_pressable;
    put_selection_gesture(std::move(g));
    return claimed;
  }
  if (!ours) {
    if (taken) put_selection_gesture(std::move(*taken));
    return false;
  }
  SelectionGesture& g = *taken;
  if (phase == 1) {
    if (!g.pressed) {
      put_selection_gesture(std::move(g));
      return false;
    }
    if (!g.drag_active) {
      const float limit = g.press_on_pressable ? kPressableSelectDragDistance : kSelectDragDistance;
      if (!(std::hypot(x - g.press_point[0], y - g.press_point[1]) > limit)) {
        put_selection_gesture(std::move(g));
        return false;
      }
      g.drag_active = true;
    }
    const SelectablePieces pieces = collect_pieces(container);
    extend_to_point(g, pieces, x, y);
    apply_selection(g, pieces);
    g.last_pointer = std::array<float, 2>{x, y};
    if (!g.autoscroll_armed) {
      if (const view::View* s = scroll_ancestor(container)) {
        const auto [vx, vy] = autoscroll_speed(*s, x, y);
        if (vx != 0 || vy != 0) {
          g.autoscroll_armed = true;
          arm_autoscroll(surface.key);
        }
      }
    }
    put_selection_gesture(std::move(g));
    return true;
  }
  // Release and cancel.
  const bool was_dragging = g.pressed && g.drag_active;
  g.pressed = false;
  g.drag_active = false;
  put_selection_gesture(std::move(g));
  return was_dragging;
}

}  // namespace qel_platform_windows::selectable_view
