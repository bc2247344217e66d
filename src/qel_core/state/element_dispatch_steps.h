// The steps of element event dispatch that a layer above the events
// layer owns: the overlay layer opens and closes hover overlays on pointer
// and press events, and closes those whose anchor a touch starts on. The
// core state holds the steps; `connect_layers` installs them.
#pragma once

#include "qel_core/input/touch.h"
#include "qel_core/records/element_event.h"

namespace qel_core::state {

struct CoreState;

class OverlayEventSteps {
 public:
  virtual ~OverlayEventSteps() = default;
  // MouseEnter, MouseLeave and MouseMove on an anchor, PressIn and
  // ContextMenu anywhere; nothing is consumed.
  virtual void pointer_event(CoreState& core, const records::ElementEvent& event) = 0;
  // A touch gesture starts on the window: the hover overlays whose anchor
  // a changed touch lies on close.
  virtual void window_touch_start(CoreState& core, const input::TouchEvent& touch) = 0;
};

}  // namespace qel_core::state
