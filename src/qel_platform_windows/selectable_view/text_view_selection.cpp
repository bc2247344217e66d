/*
 * Turns pointer phases on one text view into a selected range. A press fixes an anchor and a unit,
 * moves stretch the range from that anchor, and a release or cancel ends the drag. What has to
 * last between events is kept in the view's `SelectionRecord`, so a move counts only after a
 * press. Anchors and ranges are in UTF-16 units, and points are shifted by the content box before
 * they are matched with the lines.
 */
#include "qel_platform_windows/selectable_view/text_view_selection.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "qel_core/records/event_kind.h"
#include "qel_core/text/selection.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "qel_platform_windows/text/hit_index.h"
#include "qel_platform_windows/text/word_or_line.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::selectable_view {

namespace {

using qel_core::records::EventKind;
using Range = std::pair<std::uint32_t, std::uint32_t>;

constexpr std::uint8_t kPress = 0, kMove = 1, kRelease = 2, kCancel = 3;

bool has_selection(const view::SelectionRecord& s) { return s.active && s.range && s.range->first < s.range->second; }

// Whether the press lands on content with press handlers: the view, or the
// innermost span under the glyph that was hit.
bool pressable_at(const view::View& view, const text::TextHit& hit) {
  const auto& flags = view.side->event_flags;
  if (flags.has(EventKind::Press) || flags.has(EventKind::LongPress) || flags.has(EventKind::PressDown)) return true;
  // A point outside the glyphs has no span under it, so only the view's own handlers, checked
  // above, could make it pressable.
  if (!hit.inside) return false;
  const qel_core::text::TextSpan* span = qel_core::text::find_range(view.text->params->styled.spans, hit.glyph);
  return span != nullptr && qel_core::text::span_takes_press(*span);
}

bool press(view::View& view, const text::TextLines& lines, float x, float y, std::uint32_t clicks, bool extend) {
  view::TextContent& content = *view.text;
  view::SelectionRecord& s = *content.selection;
  const std::string& utf8 = content.params->styled.text;
  const std::u16string units = qel_util::utf::utf8_to_utf16_lossy(utf8);
  const text::TextHit hit = text::hit_index(lines, units, x - content.box.x, y - content.box.y);
  s.pressable = pressable_at(view, hit);
  const std::uint32_t nearest = hit.position;
  std::optional<Range> selection;
  if (clicks >= 2) {
    // The unit of the character under the point, else of the nearest
    // position: a press on the right half of a word's last letter is still
    // a press on that word.
    s.granularity = clicks == 2 ? text::kWordMode : text::kLineMode;
    const Range unit = text::word_or_line_range(utf8, hit.inside ? hit.glyph : nearest, s.granularity);
    // The anchor is a whole span here, not a point, so that a later drag in either direction keeps
    // the word or line selected.
    s.anchor_start = unit.first;
    s.anchor_end = unit.second;
    // Already a drag: the next move extends the selection with no distance to cover first.
    s.dragging = true;
    selection = unit;
  } else if (extend) {
    if (has_selection(s)) {
      // The end that stays is the start when the press lies after it, else the end. With 4 to 9
      // selected, a press at 12 gives 4 to 12, at 6 gives 4 to 6, and at 2 gives 2 to 9.
      const std::uint32_t anchor = s.range->first < nearest ? s.range->first : s.range->second;
      s.anchor_start = s.anchor_end = anchor;
      selection = Range{std::min(anchor, nearest), std::max(anchor, nearest)};
    } else {
      // With nothing selected yet, this only sets the anchor, and the drag that follows selects
      // from it.
      s.anchor_start = s.anchor_end = nearest;
    }
    s.granularity = 0;
    s.dragging = true;
  } else {
    s.anchor_start = s.anchor_end = nearest;
    s.granularity = 0;
    // `selection` stays empty on a plain press, so the call below clears what the view had
    // selected.
    s.dragging = false;
  }
  set_selection(view, selection);
  return !s.pressable;
}

bool move(view::View& view, const text::TextLines& lines, float x, float y) {
  view::TextContent& content = *view.text;
  view::SelectionRecord& s = *content.selection;
  if (!s.pressed) return false;
  if (!s.dragging) {
    const float limit = s.pressable ? kPressableSelectDragDistance : kSelectDragDistance;
    // The limit itself is not enough: on plain text an offset of (3, 0) does not select, while (3,
    // 1), about 3.16 away, does. Once dragging, the distance is not tested again, so the pointer
    // may return close to the press.
    if (!(std::hypot(x - s.press_x, y - s.press_y) > limit)) return false;
    s.dragging = true;
  }
  const std::string& utf8 = content.params->styled.text;
  const std::u16string units = qel_util::utf::utf8_to_utf16_lossy(utf8);
  const float tx = x - content.box.x;
  const float ty = y - content.box.y;
  const auto boxes = lines.lines();
  const float top = boxes.empty() ? 0 : boxes.front().top;
  const float bottom = boxes.empty() ? 0 : boxes.back().top + boxes.back().height;
  std::uint32_t at = 0;
  // Above the first line the drag reaches the start of the text and below the last line its end,
  // whatever x is.
  if (ty < top) {
    at = 0;
  } else if (ty >= bottom) {
    at = static_cast<std::uint32_t>(units.size());
  } else {
    at = text::hit_index(lines, units, tx, ty).position;
  }
  std::uint32_t from = at;
  if (s.granularity != 0) {
    // Past the press's unit the unit of the character before the point is
    // taken, never one before the unit's start.
    if (at >= s.anchor_end && at > 0) at = std::max(s.anchor_start, at - 1);
    // In "one two three" with "two" (4 to 7) pressed, a drag to 7 looks up 6 and stays on "two"
    // instead of taking the blank after it. A drag to 10 looks up 9 and finds "three", 8 to 13.
    std::tie(from, at) = text::word_or_line_range(utf8, at, s.granularity);
  }
  // Joins the unit reached with the anchor span: from "two" at 4 to 7 back to "one" at 0 to 3
  // gives 0 to 7. In character mode, returning to the anchor gives an empty range, which clears
  // the selection.
  set_selection(view, Range{std::min(from, s.anchor_start), std::max(s.anchor_end, at)});
  return true;
}

}  // namespace

const text::TextLines* selection_lines(const view::View& view) {
  if (!view.text || !view.text->layout || !view.text->params || !view.text->selection) return nullptr;
  // The cast below is valid only for this kind of layout.
  if (view.text->layout->kind() != qel_core::text::LaidOutKind::LineLayout) return nullptr;
  return &static_cast<const text::TextLines&>(*view.text->layout);
}

bool text_view_pointer_event(view::View& view, std::uint8_t phase, float x, float y, std::uint32_t clicks,
                             bool extend) {
  if (!view.text || !view.text->selection) return false;
  view::SelectionRecord& s = *view.text->selection;
  const text::TextLines* lines = selection_lines(view);
  switch (phase) {
    case kPress:
      s.pressed = true;
      s.press_x = x;
      s.press_y = y;
      return lines != nullptr && press(view, *lines, x, y, clicks, extend);
    case kMove: return lines != nullptr && move(view, *lines, x, y);
    case kRelease:
    case kCancel:
      if (!s.pressed) return false;
      s.pressed = false;
      // Answers whether a drag was on and ends it in one step. A double press counts as a drag
      // even if the pointer never moved.
      return std::exchange(s.dragging, false);
    default: return false;
  }
}

}  // namespace qel_platform_windows::selectable_view
