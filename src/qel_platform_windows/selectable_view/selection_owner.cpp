#include "qel_platform_windows/selectable_view/selection_owner.h"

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

}  // namespace qel_platform_windows::selectable_view
