// What the drag driver shares with the registrations, the test session and
// the desktop's drops. Internal to os/dragdrop.
#pragma once

#include <cstdint>
#include <vector>

#include "os/dragdrop/dragdrop.h"
#include "os/ref.h"
#include "os/window/types.h"

namespace os::dragdrop::detail {

// The target registered for hwnd now; null when it has none.
Ref<DropTarget> registered_target(window::Hwnd hwnd);

// A data object offering the entries, each on TYMED_HGLOBAL.
Ref<DataObject> make_data_object(std::vector<Entry> entries);

// The MK_* state of the mouse buttons and Shift, Ctrl and Alt, from the
// devices' state now.
uint32_t key_state_now();

// One drag of one data object: the pointer over one top-level window after
// another, then a drop or the source giving up.
class Drag {
 public:
  Drag(Ref<DataObject> data, uint32_t allowed_effects);

  // The pointer is over `window` (a top-level window; null: over none).
  // Another window than before: the target entered last (if any) leaves
  // and this window's target (if any) enters; the same one: its target
  // hears drag_over.
  void over(window::Hwnd window, window::Point screen, uint32_t key_state);
  void leave();
  // The drop over `window`: first entered, when the pointer was over
  // another window before. Ends the drag: a later `over` starts a new one.
  void drop(window::Hwnd window, window::Point screen, uint32_t key_state);
  // The last answer of a target, DROPEFFECT_NONE without one.
  uint32_t effect() const { return effect_; }

 private:
  void leave_target();

  Ref<DataObject> data_;
  uint32_t allowed_;
  window::Hwnd window_;
  Ref<DropTarget> target_;  // the target that took drag_enter, until it leaves or takes the drop
  uint32_t effect_ = 0;
};

}  // namespace os::dragdrop::detail
