/*
 * Turns the runtime's current owner into a stored handle and acts on such handles later. Since the
 * node may be gone by then, each function checks the handle against the runtime before touching
 * the slot.
 */
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::element::owner {

namespace r = reactive;

namespace {

r::OptionalHandle handle_of(const r::ReactiveRuntime& rt) {
  // Tested before the range check, which would take the marker's large index for a missing node
  // and answer absent.
  if (rt.owner == r::kDetached) return r::OptionalHandle::detached();
  // The range check must come first, as slot_kind reads the slot.
  if (rt.owner >= rt.nodes.size() || r::slot_kind(rt, rt.owner) == r::NodeKind::Free) return {};
  return r::OptionalHandle::of({rt.owner, r::slot_generation(rt, rt.owner)});
}

}  // namespace

r::OptionalHandle current_owner_handle() {
  r::ReactiveRuntime* rt = r::try_current_runtime();
  return rt ? handle_of(*rt) : r::OptionalHandle{};
}

r::OptionalHandle current_owner_handle_required() { return handle_of(r::current_runtime()); }

bool is_live_handle(r::OptionalHandle handle) {
  r::ReactiveRuntime* rt = r::try_current_runtime();
  return handle.present() && rt && rt->live(handle.handle());
}

void dispose_owner_handle(r::OptionalHandle handle) {
  r::ReactiveRuntime* rt = r::try_current_runtime();
  if (!handle.present() || !rt || !rt->alive(handle.handle())) return;
  r::untracked([&] { r::dispose_node(handle.index); });
}

void refresh_node(r::ReactiveHandle node) {
  r::ReactiveRuntime& rt = r::current_runtime();
  if (!rt.alive(node) || !r::slot_value(rt, node.index)) return;
  r::untracked([&] { r::update_node(node.index); });
}

std::optional<r::ReactiveHandle> nearest_registered_owner(r::OptionalHandle handle) {
  r::ReactiveRuntime* rt = r::try_current_runtime();
  if (!rt || !handle.present()) return std::nullopt;
  r::ReactiveHandle at = handle.handle();
  while (rt->live(at)) {
    // The starting node is looked up too, so its own entry wins over its parents'.
    auto it = rt->boundaries.find(r::OptionalHandle::of(at));
    if (it != rt->boundaries.end()) return it->second;
    const r::ReactiveHandle above = r::slot_owner_link(*rt, at.index);
    // An index above kMaxSlotIndex names no slot, so the walk has passed the topmost owner.
    if (above.index > r::kMaxSlotIndex) return std::nullopt;
    at = above;
  }
  return std::nullopt;
}

}  // namespace qel_core::element::owner
