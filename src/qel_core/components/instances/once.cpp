/*
 * Decides how long a built view lives. Its owner is tied to the key anchor, or to the fallback
 * anchor when no key anchor is present, and can also be disposed early. Until the build the state
 * may still move under another owner; afterwards it stays put.
 */
#include "qel_core/components/instances/once.h"

namespace qel_core::element::once {

namespace r = reactive;

namespace {
void dispose_untracked(uint32_t index) {
  r::ObserverGuard g = r::suspend_observer();
  r::dispose_node(index);
  r::restore_observer(g);
}
}  // namespace

void tie_view_owner(const ViewState& state, r::OptionalHandle view_owner) {
  r::ReactiveRuntime& rt = r::current_runtime();
  if (state.key_anchor.present()) {
    if (rt.live(state.key_anchor.handle())) {
      r::dispose_with(view_owner, state.key_anchor);
    } else if (view_owner.present() && rt.alive(view_owner.handle())) {
      // The anchor died before the build: the view goes at once.
      dispose_untracked(view_owner.index);
    }
    return;
  }
  r::dispose_with(view_owner, state.fallback_anchor);
}

}  // namespace qel_core::element::once

namespace qel_core::element::reactive {

void adopt_owner(once::ViewState& state, OptionalHandle new_owner, OptionalHandle fallback_anchor) {
  if (state.built() || !new_owner.present()) return;
  ReactiveRuntime& rt = current_runtime();
  if (!rt.live(new_owner.handle())) return;
  // Set before the walk below, which may return early.
  state.fallback_anchor = fallback_anchor;
  if (state.owner.present()) {
    std::optional<ReactiveHandle> at = state.owner.handle();
    // Climbs from the current owner; meeting the new owner on the way means the state already
    // lives under it, and the deeper owner stays.
    while (at && rt.alive(*at)) {
      if (*at == new_owner.handle()) return;
      at = owner_of(*at);
    }
  }
  state.owner = new_owner;
}

void release_handle_pair(once::ViewState& state) {
  const OptionalHandle kNotBuilt{OptionalHandle::kTaken, 0, 0};
  // Both fields are reset before either disposal, so code that runs during one already sees the
  // state as not built.
  OptionalHandle view = std::exchange(state.view_owner, kNotBuilt);
  OptionalHandle second = std::exchange(state.second_view_owner, kNotBuilt);
  for (OptionalHandle h : {view, second}) {
    if (!h.present() || !current_runtime().alive(h.handle())) continue;
    ObserverGuard g = suspend_observer();
    dispose_node(h.index);
    restore_observer(g);
  }
}

}  // namespace qel_core::element::reactive
