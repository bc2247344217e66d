// Test seams of drag and drop.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "os/dragdrop/dragdrop.h"
#include "os/window/types.h"

namespace os::dragdrop::detail {
class Drag;
}

namespace os::dragdrop::testing {

// A drag from a source outside the windows, offering `formats` with
// `allowed_effects`. Each move finds the top-level window under the point
// (os::window::window_from_point) and drives the registered targets as
// os/dragdrop/dragdrop.h says; a drop on another window than the last move's
// first enters it. A session that ends while a target is entered ends as
// `leave` does. Calls to windows of other threads wait until those
// threads serve their sent messages.
class DragSession {
 public:
  DragSession(std::vector<Entry> formats, uint32_t allowed_effects);
  ~DragSession();
  DragSession(const DragSession&) = delete;
  DragSession& operator=(const DragSession&) = delete;

  void move(window::Point screen, uint32_t key_state);
  // The source gives up (Escape): the entered target leaves.
  void leave();
  void drop(window::Point screen, uint32_t key_state);
  // The last answer of a target (after a drop: the drop's), limited to
  // the allowed effects; DROPEFFECT_NONE over no target.
  uint32_t effect() const;

 private:
  std::unique_ptr<detail::Drag> drag_;
};

// Releases every registration. The threads' OLE flags stay.
void reset_for_testing();

}  // namespace os::dragdrop::testing
