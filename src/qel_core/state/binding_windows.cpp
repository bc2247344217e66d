/*
 * Yields the active key bindings one by one, each with the window it acts in. The walk keeps
 * references to the core and the binding list, so both must outlive it and the list must not
 * change meanwhile.
 */
#include "qel_core/state/binding_windows.h"

#include "qel_core/state/windows.h"

namespace qel_core::keymap {

namespace r = element::reactive;

BindingWindowWalk::BindingWindowWalk(const core::CoreState& core, const std::vector<KeyBinding>& bindings,
                                     InstanceElement instances)
    : core_(core), bindings_(bindings), instances_(std::move(instances)) {}

std::optional<BindingWindow> BindingWindowWalk::next() {
  while (at_ < bindings_.size()) {
    const KeyBinding& b = bindings_[at_++];
    if (b.skip) continue;
    if (b.condition) {
      // A dead handle gives no value, which does not switch the binding off.
      auto value = r::get<bool>(*b.condition, "a key binding condition", false);
      if (value && !*value) {
        // Set as the walk advances, so bindings_switched_off is complete only once next has
        // returned none.
        switched_off_ = true;
        continue;
      }
    }
    return BindingWindow{&b, window_of_scope(b.scope), b.flags};
  }
  return std::nullopt;
}

node_id::NodeId BindingWindowWalk::window_of_scope(const std::optional<r::ReactiveHandle>& scope) {
  for (const auto& [cached, window] : cache_) {
    if (cached == scope) return window;
  }
  node_id::NodeId window = node_id::kRootNode;
  if (scope && instances_) {
    if (std::optional<node_id::NodeId> element = instances_(*scope)) {
      if (std::optional<std::uint32_t> key = core_.tree().find(*element)) {
        const core::ElementNode& n = core_.tree().element(*key);
        // A window modal counts as a window of its own, so its id is used instead of that of the
        // window around it.
        window = core::is_window_modal(core_, n) ? n.id : core::window_of(core_, *key);
      }
    }
  }
  // The main-window fallback is cached as well, so an unresolved scope is not looked up again.
  cache_.emplace_back(scope, window);
  return window;
}

}  // namespace qel_core::keymap
