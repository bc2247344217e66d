// Rendering under an owner of its own: content that native code renders
// (list cells, render slots) runs under a new owner below a parent owner,
// so that disposing it ends every computation of that content.
#pragma once

#include <utility>

#include "qel_core/reactive/reactive.h"
#include "qel_core/reactive/reactive_slots.h"
#include "qel_js/context/state.h"
#include "qel_js/ui/signals.h"

namespace qel_js::inline ui::owners {

// Disposes `owner`, when it is live, with no computation reading.
inline void dispose_untracked(state::JsContextState& st, qel_core::reactive::ReactiveHandle owner) {
  namespace reactive = qel_core::reactive;
  reactive::RuntimeScope scope(*st.reactive);
  const reactive::ObserverGuard untracked = reactive::suspend_observer();
  if (signals::is_live(st, owner)) signals::dispose_node(st, owner);
  reactive::restore_observer(untracked);
}

// A new owner under `parent` (none when that one is gone), made current
// with the observer cleared and a batch open while `body` runs. Answers the
// owner and the body's result.
template <class Body>
auto under_new_owner(state::JsContextState& st, qel_core::reactive::ReactiveHandle parent, Body body)
    -> std::pair<qel_core::reactive::ReactiveHandle, decltype(body())> {
  namespace reactive = qel_core::reactive;
  reactive::RuntimeScope scope(*st.reactive);
  reactive::ReactiveRuntime& rt = *st.reactive;
  const reactive::OwnerGuard outer = reactive::push_owner(rt.live(parent) ? parent.index : reactive::kNone);
  const uint32_t index = reactive::create_owner();
  reactive::ReactiveHandle owner{reactive::kNone, 0};
  if (index != reactive::kDetached) {
    owner = {index, reactive::slot_generation(rt, index)};
    signals::list_for_teardown(st, owner);
  }
  const reactive::OwnerGuard inner = reactive::push_owner(index);
  const reactive::BatchToken token = reactive::open_batch(false);
  auto result = body();
  reactive::end_batch(token);
  reactive::pop_owner(inner);
  reactive::pop_owner(outer);
  return {owner, std::move(result)};
}

}  // namespace qel_js::ui::owners
