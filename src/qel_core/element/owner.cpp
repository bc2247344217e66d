#include "qel_core/element/owner.h"

namespace qel_core::element::owner {

namespace r = reactive;

namespace {

r::OptionalHandle handle_of(const r::ReactiveRuntime& rt) {
  if (rt.owner == r::kDetached) return r::OptionalHandle::detached();
  if (rt.owner >= rt.nodes.size() || rt.nodes[rt.owner].kind == r::NodeKind::Free) return {};
  return r::OptionalHandle::of({rt.owner, rt.nodes[rt.owner].generation});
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
  if (!rt.alive(node) || !rt.nodes[node.index].value) return;
  r::untracked([&] { r::update_node(node.index); });
}

std::optional<r::ReactiveHandle> nearest_registered_owner(r::OptionalHandle handle) {
  r::ReactiveRuntime* rt = r::try_current_runtime();
  if (!rt || !handle.present()) return std::nullopt;
  r::ReactiveHandle at = handle.handle();
  while (rt->live(at)) {
    auto it = rt->boundaries.find(r::OptionalHandle::of(at));
    if (it != rt->boundaries.end()) return it->second;
    const r::ReactiveNode& node = rt->nodes[at.index];
    if (node.owner > r::kMaxSlotIndex) return std::nullopt;
    at = {node.owner, node.owner_generation};
  }
  return std::nullopt;
}

}  // namespace qel_core::element::owner
