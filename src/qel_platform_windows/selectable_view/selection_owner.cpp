/*
 * Keeps one text view per thread as the holder of the selection. `set_selection` changes the
 * view's record, the owner slot and the container's gesture together, so that only one selection
 * shows at a time.
 */
#include "qel_platform_windows/selectable_view/selection_owner.h"

#include <utility>

#include "qel_platform_windows/selectable_view/container_selection.h"
#include "qel_platform_windows/view/dirty.h"

namespace qel_platform_windows::selectable_view {
namespace {

view::ViewRef& owner_slot() {
  thread_local view::ViewRef slot;
  return slot;
}

}  // namespace

const view::ViewRef& selection_owner() { return owner_slot(); }

void set_selection_owner(view::ViewRef owner) { owner_slot() = std::move(owner); }

void drop_selection_view(const view::View& owner) {
  if (owner_slot().get() == &owner) owner_slot().reset();
}

void set_selection(view::View& view, std::optional<std::pair<std::uint32_t, std::uint32_t>> range) {
  if (!view.text || !view.text->selection) return;
  // Empty and reversed ranges, such as 5 to 5 or 7 to 3, turn into a clear.
  if (range && range->first >= range->second) range.reset();
  view::SelectionRecord& record = *view.text->selection;
  const bool shown = record.active && record.range;
  // An unchanged selection returns before the gesture and the slot are touched.
  if (shown == range.has_value() && (!range || *record.range == *range)) return;
  record.range = range;
  record.active = range.has_value();
  view::mark_dirty(view);
  if (!range) {
    drop_selection_view(view);
    return;
  }
  end_selection_gesture();
  const view::ViewRef previous = std::exchange(owner_slot(), view::ViewRef(&view));
  // The old owner's record is cleared directly, since the slot already names the new view.
  if (previous && previous.get() != &view && previous->text && previous->text->selection) {
    view::SelectionRecord& other = *previous->text->selection;
    const bool showed = other.active && other.range;
    other.range.reset();
    other.active = false;
    if (showed) view::mark_dirty(*previous);
  }
}

void clear_text_selection() {
  // The copy keeps the view referenced while `set_selection` empties the slot.
  if (const view::ViewRef owner = owner_slot()) set_selection(*owner, std::nullopt);
}

}  // namespace qel_platform_windows::selectable_view
