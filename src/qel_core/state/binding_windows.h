// The window of each key binding when the key map is rebuilt: a binding
// registered by a component inside a secondary window acts in that window,
// every other binding in the main window (1). Bindings whose condition reads
// false are left out, and the walk remembers that some were.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/state/core_state.h"
#include "qel_core/reactive/reactive.h"

namespace qel_core::keymap {

struct KeyBinding {
  // Read as a boolean; a binding whose condition is false is switched off.
  std::optional<element::reactive::ReactiveHandle> condition;
  // The component instance that registered the binding.
  std::optional<element::reactive::ReactiveHandle> scope;
  bool skip = false;
  // Passed through to the key map.
  std::uint8_t flags = 0;
  std::string keystroke;
  std::string action;
};

struct BindingWindow {
  const KeyBinding* binding = nullptr;
  node_id::NodeId window = node_id::kRootNode;
  std::uint8_t flags = 0;
};

// The element of a component instance, by the instance's handle; none when
// the core knows no such instance.
using InstanceElement = std::function<std::optional<node_id::NodeId>(element::reactive::ReactiveHandle)>;

// Walks the bindings in registration order, one on each `next`, resolving
// each scope's window once. The caller installs the reactive runtime for
// the conditions.
class BindingWindowWalk {
 public:
  BindingWindowWalk(const core::CoreState& core, const std::vector<KeyBinding>& bindings, InstanceElement instances);
  std::optional<BindingWindow> next();
  // Some binding's condition read false.
  bool bindings_switched_off() const { return switched_off_; }

 private:
  node_id::NodeId window_of_scope(const std::optional<element::reactive::ReactiveHandle>& scope);

  const core::CoreState& core_;
  const std::vector<KeyBinding>& bindings_;
  InstanceElement instances_;
  std::size_t at_ = 0;
  bool switched_off_ = false;
  std::vector<std::pair<std::optional<element::reactive::ReactiveHandle>, node_id::NodeId>> cache_;
};

}  // namespace qel_core::keymap
