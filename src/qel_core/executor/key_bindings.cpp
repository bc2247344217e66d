/*
 * Keeps the executor's list of key bindings and runs the handler that an action number stands for.
 * Binding gives out an id, the action is that id plus a fixed base, and running turns it back into
 * the id. Changes to the list set a dirty flag, which a reader takes and clears.
 */
#include "qel_core/executor/key_bindings.h"

#include <algorithm>
#include <utility>

namespace qel_core::executor {

namespace {

bool id_in_use(const KeyBindingList& list, std::uint32_t id) {
  return std::any_of(list.entries.begin(), list.entries.end(), [id](const KeyBinding& b) { return b.id == id; });
}

}  // namespace

std::uint32_t bind_key(TaskExecutor& executor, KeyBinding binding) {
  KeyBindingList& list = *executor.key_bindings;
  BorrowFlag::Write w(list.borrow);
  // The counter wraps past the last id, skipping ids still bound.
  do {
    // Starts again at 1, so 0 is never given out. The loop ends only if some id is free.
    list.counter = list.counter >= kLastKeyBindingId ? 1 : list.counter + 1;
  } while (id_in_use(list, list.counter));
  binding.id = list.counter;
  list.entries.push_back(std::move(binding));
  list.dirty = true;
  return list.counter;
}

void unbind_key(TaskExecutor& executor, std::uint32_t id) {
  KeyBindingList& list = *executor.key_bindings;
  KeyHandler released;
  {
    BorrowFlag::Write w(list.borrow);
    auto at = std::find_if(list.entries.begin(), list.entries.end(), [id](const KeyBinding& b) { return b.id == id; });
    if (at == list.entries.end()) return;
    // The handler is released after the borrow: it may hold what unbinds.
    released = std::move(at->handler);
    list.entries.erase(at);
    list.dirty = true;
  }
}

std::optional<std::uint32_t> key_binding_of_action(std::uint32_t action) {
  // The first test keeps the unsigned subtraction from wrapping. The base itself is no binding;
  // base plus 1 is id 1.
  if (action <= kFirstKeyBindingAction || action - kFirstKeyBindingAction > kLastKeyBindingId) return std::nullopt;
  return action - kFirstKeyBindingAction;
}

bool run_key_command(TaskExecutor& executor, std::uint32_t action) {
  const std::optional<std::uint32_t> id = key_binding_of_action(action);
  if (!id) return false;
  KeyHandler handler;
  reactive::OptionalHandle scope;
  {
    KeyBindingList& list = *executor.key_bindings;
    BorrowFlag::Read r(list.borrow);
    for (const KeyBinding& b : list.entries) {
      if (b.id != *id) continue;
      // Copied so that the borrow ends before the call: the handler may bind or unbind keys, even
      // its own.
      handler = b.handler;
      scope = b.scope;
      break;
    }
  }
  // The action lies in the key range, so it counts as handled even when its binding is gone.
  if (!handler || !*handler) return true;
  // The handler runs in the owner scope stored with its binding, and the batch is closed after it
  // returns.
  const reactive::OwnerBatchGuard guard = reactive::enter_owner_batch(scope);
  (*handler)();
  reactive::leave_owner_batch(guard);
  return true;
}

bool take_key_bindings_dirty(TaskExecutor& executor) {
  KeyBindingList& list = *executor.key_bindings;
  return std::exchange(list.dirty, false);
}

}  // namespace qel_core::executor
