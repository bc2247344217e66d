#include "qel_platform_windows/view/child_cull.h"

#include <memory>
#include <unordered_map>

namespace qel_platform_windows::view {
namespace {

using Records = std::unordered_map<const View*, std::unique_ptr<ChildCull>>;

// The UI thread's records, by view; only views with many children have one.
// Never destroyed: a view may outlive the thread's own objects at exit.
Records& records() {
  thread_local Records* kept = new Records;
  return *kept;
}

}  // namespace

ChildCull& child_cull_of(View& view) {
  std::unique_ptr<ChildCull>& slot = records()[&view];
  if (!slot) slot = std::make_unique<ChildCull>();
  view.has_child_cull = true;
  return *slot;
}

ChildCull* find_child_cull(const View& view) {
  if (!view.has_child_cull) return nullptr;
  auto it = records().find(&view);
  return it == records().end() ? nullptr : it->second.get();
}

void forget_child_cull(const View& view) {
  if (view.has_child_cull) records().erase(&view);
}

void note_changed(View& view) {
  View* parent = view.parent();
  if (parent == nullptr || !parent->has_child_cull) return;
  ChildCull* record = find_child_cull(*parent);
  // Without entries the next frame that makes them visits every child.
  if (record == nullptr || !record->built) return;
  const auto& siblings = parent->children();
  if (view.cull_slot < record->entries.size() && view.cull_slot < siblings.size() &&
      siblings[view.cull_slot].get() == &view) {
    record->entries[view.cull_slot].changed = true;
    return;
  }
  drop_child_cull(*parent);
}

void drop_child_cull(View& view) {
  ChildCull* record = find_child_cull(view);
  if (record == nullptr) return;
  // Kept while a walk may be reading it; unusable from now on.
  record->pass = 0;
  record->built = false;
  record->dropped = true;
}

}  // namespace qel_platform_windows::view
