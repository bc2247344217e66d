#include "qel_platform_windows/selectable_view/selection_owner.h"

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

void release_selection_owner(const view::View& owner) {
  if (owner_slot().get() == &owner) owner_slot().reset();
}

void set_selection(view::View& view, std::optional<std::pair<std::uint32_t, std::uint32_t>> range) {
  if (!view.text || !view.text->selection) return;
  view::SelectionRecord& record = *view.text->selection;
  if (range) {
    const view::ViewRef previous = owner_slot();
    if (previous && previous.get() != &view && previous->text && previous->text->selection) {
      view::SelectionRecord& other = *previous->text->selection;
      if (other.range || other.active) {
        other.range.reset();
        other.active = false;
        view::mark_dirty(*previous);
      }
    }
    owner_slot() = view::ViewRef(&view);
  } else {
    release_selection_owner(view);
  }
  const bool active = range.has_value();
  if (record.range == range && record.active == active) return;
  record.range = range;
  record.active = active;
  view::mark_dirty(view);
}

}  // namespace qel_platform_windows::selectable_view
