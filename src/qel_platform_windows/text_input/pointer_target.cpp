#include "qel_platform_windows/text_input/pointer_target.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "qel_core/records/event_kind.h"
#include "qel_core/text/selection.h"
#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/selectable_view/container_selection.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "qel_platform_windows/text/hit_index.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::text_input {

namespace {

using qel_core::records::EventKind;
using Range = std::pair<std::uint32_t, std::uint32_t>;

const text::TextLines* lines_of(const view::View& view) {
  if (!view.text || !view.text->layout || !view.text->params || !view.text->selection) return nullptr;
  if (view.text->layout->kind() != qel_core::text::LaidOutKind::LineLayout) return nullptr;
  return &static_cast<const text::TextLines&>(*view.text->layout);
}

bool host_event(PointerTarget& target, FieldPointerPhase phase, float x, float y, std::uint32_t clicks,
                const std::array<std::uint8_t, 4>& m) {
  if (!target.content) return false;
  const input::LocalPoint local = input::local_point(*target.view, x, y);
  view::LayerPointerInput event;
  event.modifiers = (m[0] != 0 ? 1u : 0u) | (m[1] != 0 ? 1u << 8 : 0u) | (m[2] != 0 ? 1u << 16 : 0u) |
                    (m[3] != 0 ? 1u << 24 : 0u);
  event.x = local.x - target.origin_x;
  event.y = local.y - target.origin_y;
  event.clicks = clicks;
  event.phase = static_cast<std::uint8_t>(phase);
  return target.content->pointer_event(event);
}

bool selectable_event(view::View& view, FieldPointerPhase phase, float x, float y, std::uint32_t clicks,
                      const std::array<std::uint8_t, 4>& modifiers) {
  const text::TextLines* lines = lines_of(view);
  if (lines == nullptr) return false;
  view::TextContent& content = *view.text;
  view::SelectionRecord& s = *content.selection;
  const input::LocalPoint local = input::local_point(view, x, y);
  const float tx = local.x - content.box.x;
  const float ty = local.y - content.box.y;
  const std::string& utf8 = content.params->styled.text;
  const std::u16string units = qel_util::utf::utf8_to_utf16_lossy(utf8);
  const auto length = static_cast<std::uint32_t>(units.size());
  switch (phase) {
    case FieldPointerPhase::Down: {
      s.pressed = true;
      s.press_x = local.x;
      s.press_y = local.y;
      const text::TextHit hit = text::hit_index(*lines, units, tx, ty);
      const auto& flags = view.event_flags;
      bool pressable = flags.has(EventKind::Press) || flags.has(EventKind::LongPress) || flags.has(EventKind::PressDown);
      if (!pressable && hit.inside) {
        const qel_core::text::TextSpan* span = qel_core::text::find_range(content.params->styled.spans, hit.position);
        pressable = span != nullptr && qel_core::text::span_takes_press(*span);
      }
      s.pressable = pressable;
      const std::uint32_t at = hit.position;
      std::optional<Range> selection;
      if (clicks >= 2) {
        s.granularity = clicks == 2 ? 1 : 2;
        const Range unit = text::unit_at(utf8, at, s.granularity);
        s.anchor_start = unit.first;
        s.anchor_end = unit.second;
        s.dragging = true;
        selection = unit;
      } else if (modifiers[0] != 0) {
        if (s.range) {
          const std::uint32_t anchor = at <= s.range->first ? s.range->second : s.range->first;
          s.anchor_start = s.anchor_end = anchor;
          selection = Range{std::min(anchor, at), std::max(anchor, at)};
        } else {
          s.anchor_start = s.anchor_end = at;
          selection = Range{at, at};
        }
        s.granularity = 0;
        s.dragging = true;
      } else {
        s.anchor_start = s.anchor_end = at;
        s.granularity = 0;
        s.dragging = false;
      }
      selectable_view::set_selection(view, selection);
      // A press on pressable text stays the press handlers'.
      return !pressable;
    }
    case FieldPointerPhase::Move: {
      if (!s.pressed) return false;
      if (!s.dragging) {
        const float limit = s.pressable ? kPressableSelectDragDistance : kSelectDragDistance;
        if (!(std::hypot(local.x - s.press_x, local.y - s.press_y) > limit)) return false;
        s.dragging = true;
      }
      const auto boxes = lines->lines();
      const float top = boxes.empty() ? 0 : boxes.front().top;
      const float bottom = boxes.empty() ? 0 : boxes.back().top + boxes.back().height;
      std::uint32_t at = 0;
      if (ty < top) {
        at = 0;
      } else if (ty >= bottom) {
        at = length;
      } else {
        at = text::hit_index(*lines, units, tx, ty).position;
      }
      Range selection{std::min(s.anchor_start, at), std::max(s.anchor_end, at)};
      if (s.granularity != 0) {
        // Past the anchor the unit of the character before the position
        // (never one before the anchor's start).
        std::uint32_t probe = at;
        if (at >= s.anchor_end && at > 0) probe = std::max(at - 1, s.anchor_start);
        const Range unit = text::unit_at(utf8, probe, s.granularity);
        selection = Range{std::min(s.anchor_start, unit.first), std::max(s.anchor_end, unit.second)};
      }
      selectable_view::set_selection(view, selection);
      return true;
    }
    case FieldPointerPhase::Up:
    case FieldPointerPhase::Cancel: {
      s.pressed = false;
      return std::exchange(s.dragging, false);
    }
    case FieldPointerPhase::Leave: return false;
  }
  return false;
}

}  // namespace

bool is_selectable_text(const view::View& view) { return view.text && view.text->selectable() && lines_of(view); }

bool pointer_event(PointerTarget& target, surface::Surface& surface, FieldPointerPhase phase, float x, float y,
                   std::uint32_t clicks, const std::array<std::uint8_t, 4>& modifiers) {
  if (!target.view) return false;
  switch (target.kind) {
    case PointerTargetKind::Host: return host_event(target, phase, x, y, clicks, modifiers);
    case PointerTargetKind::TextField:
      return field_pointer_event(surface, *target.view, phase, x, y, clicks, modifiers);
    case PointerTargetKind::SelectableText:
      return selectable_event(*target.view, phase, x, y, clicks, modifiers);
    case PointerTargetKind::SelectionContainer:
      if (!target.container) return false;
      return selectable_view::container_pointer_event(surface, *target.container, target.view.get(),
                                                      static_cast<std::uint8_t>(phase), x, y, clicks,
                                                      modifiers[0] != 0);
  }
  return false;
}

}  // namespace qel_platform_windows::text_input
