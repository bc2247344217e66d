// The executor's key bindings: keystrokes that native components bind
// while they need them (a roving group binds its arrow keys while the focus
// is inside it), each with a handler run under the owner that bound it.
//
// The list lives on the engine's task executor. Registering takes the
// keystroke as written, its parsed form, a flag byte (kept as given), an
// option byte (kForFocusOption: the binding also takes the key while a
// pressable element has the focus, whose activation keys would otherwise
// win), the handler and its scope owner, and answers the
// binding's id from the list's counter; `unbind` removes an entry by id.
// Every change sets the list's dirty flag, which the frame's key phase
// takes to hand the window a new capture list: each binding is captured
// as a platform key binding whose action word is kFirstKeyBindingAction
// plus its id, after the script's own key map. A key command with such an
// action runs the binding's handler with its scope owner current, inside
// one reactive batch (`run_key_command`).
//
// Engine thread only. The list has a borrow guard; the handler runs with
// no borrow held, so it may bind and unbind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/executor/task.h"
#include "qel_core/input/keystroke.h"
#include "qel_core/reactive/reactive.h"

namespace qel_core::executor {

// The action words of the executor's bindings: kFirstKeyBindingAction +
// id. The script's key map uses the words below 0x40000000, and the core's
// Escape binding 0xFFFFFFFE, so ids run from 1 to kLastKeyBindingId and
// then start again at the first one no live binding holds.
inline constexpr std::uint32_t kFirstKeyBindingAction = 0xC000'0000u;
inline constexpr std::uint32_t kLastKeyBindingId = 0x3FFF'FFFDu;

// The option bit of a binding that holds while a pressable element has the
// focus (the platform binding's focus mark).
inline constexpr std::uint8_t kForFocusOption = 2;

using KeyHandler = std::shared_ptr<const std::function<void()>>;

struct KeyBinding {
  std::shared_ptr<const std::string> keystroke;
  input::Keystroke parsed;
  std::uint8_t flag = 0;
  std::uint8_t options = 0;
  KeyHandler handler;
  // The owner the handler runs under (none: the detached owner).
  reactive::OptionalHandle scope;
  std::uint32_t id = 0;
};

struct KeyBindingList {
  executor::BorrowFlag borrow;
  std::vector<KeyBinding> entries;
  std::uint32_t counter = 0;
  // Set by every change; the key phase clears it when it rebuilds the
  // capture list.
  bool dirty = false;
};

// Appends the binding (its `id` is ignored) and answers its id.
std::uint32_t bind_key(TaskExecutor& executor, KeyBinding binding);
// Removes the binding with that id; a missing id changes nothing.
void unbind_key(TaskExecutor& executor, std::uint32_t id);

// The id an action word names, when it is one of the executor's.
std::optional<std::uint32_t> key_binding_of_action(std::uint32_t action);

// A key command's action: when it names one of the executor's bindings,
// runs that binding's handler (a binding removed meanwhile runs nothing)
// and answers true; false for any other action.
bool run_key_command(TaskExecutor& executor, std::uint32_t action);

// Takes the dirty flag: true when the list changed since the last take.
bool take_key_bindings_dirty(TaskExecutor& executor);

}  // namespace qel_core::executor
