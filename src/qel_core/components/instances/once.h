// Views built once, and the view state of a native component instance.
//
// Every component instance keeps a small view state next to its props: the
// owner it lives under, the anchors that decide when its view dies, the owner
// of its built view and its instance id. `build_view` builds the view exactly
// once under a fresh child owner and ties that owner's life to the key anchor
// (or the fallback anchor) through the runtime's dependents map, so disposing
// the anchor disposes the view and everything its function created.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "qel_core/reactive/reactive.h"
#include "qel_util/log.h"

namespace qel_core::element::once {

inline constexpr std::string_view kViewAgainMessage = "a component's view was asked for again";

struct ViewState {
  reactive::OptionalHandle owner;
  reactive::OptionalHandle key_anchor;
  reactive::OptionalHandle fallback_anchor;
  reactive::OptionalHandle second_view_owner{reactive::OptionalHandle::kTaken, 0, 0};
  // Tag kTaken: the view has not been built yet.
  reactive::OptionalHandle view_owner{reactive::OptionalHandle::kTaken, 0, 0};
  uint32_t instance_id = 0;

  // A new instance: owner and key anchor are the handle it is created under.
  static ViewState create(reactive::OptionalHandle creation, uint32_t instance_id) {
    ViewState s;
    s.owner = creation;
    s.key_anchor = creation;
    s.instance_id = instance_id;
    return s;
  }
  bool built() const { return view_owner.tag != reactive::OptionalHandle::kTaken; }
};

// Ties a freshly built view owner to the state's anchors.
void tie_view_owner(const ViewState& state, reactive::OptionalHandle view_owner);

// Builds the view once: `view_function(instance_id)` runs under a new child
// of the state's owner, inside an effect batch. A second call logs and
// answers an empty (default-made) view, leaving the state alone.
template <class View, class F>
View build_view(ViewState& state, F&& view_function) {
  if (state.built()) {
    QEL_ERROR(reactive::kScriptLogTarget, "{}", kViewAgainMessage);
    return View{};
  }
  reactive::OwnerBatchGuard outer = reactive::enter_owner_batch(state.owner);
  reactive::NewOwnerGuard scope = reactive::enter_new_owner();
  View view = std::forward<F>(view_function)(state.instance_id);
  scope.armed = false;
  reactive::OptionalHandle new_owner = scope.new_owner;
  reactive::leave_new_owner(scope);
  reactive::leave_owner_batch(outer);
  tie_view_owner(state, new_owner);
  state.view_owner = new_owner;
  return view;
}

}  // namespace qel_core::element::once

namespace qel_core::element::reactive {

// Before the view exists, moves the state under a new live owner unless that
// owner already encloses the current one; the fallback anchor is set either
// way.
void adopt_owner(once::ViewState& state, OptionalHandle new_owner, OptionalHandle fallback_anchor);

// Disposes the view owners (the view owner first), leaving both not built.
void release_handle_pair(once::ViewState& state);

// Calls `f` with the instance's shared state; absent (and `f` dropped
// unrun) when the id is not in the instance map.
template <class F>
auto with_instance(uint32_t instance_id, F&& f) -> std::optional<decltype(f(std::declval<ValueRef>()))> {
  ReactiveRuntime& rt = current_runtime();
  auto it = rt.instances.find(instance_id);
  if (it == rt.instances.end()) return std::nullopt;
  ValueRef held = it->second;
  return std::forward<F>(f)(std::move(held));
}

}  // namespace qel_core::element::reactive
