// The caret blink timer: one periodic thread timer per UI thread that runs
// exactly while some text field has the keyboard focus (and the system's
// caret blinks at all). Each beat turns the caret on or off and repaints
// the focused fields of the windows that are shown.
#pragma once

#include <cstdint>
#include <vector>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {

// The input views whose text field has the keyboard focus, over the
// thread's surfaces.
std::vector<view::ViewRef> caret_fields();
// Those of them whose window is shown: the ones each beat repaints.
std::vector<view::ViewRef> blinking_fields();
// Starts or stops the timer to match caret_fields().
void update_caret_blink_timer();
// Starts the blink over with the caret shown (after typing, a click or a
// selection change); nothing when no field blinks or the caret does not
// blink at all.
void restart_caret_blink();
// The running timer's id (0: none), and whether the caret shows now.
std::uintptr_t caret_timer_id();
bool caret_visible();

}  // namespace qel_platform_windows::surface
