// The senders that every pointer path uses: press-family events (PressDown,
// PressUp, Press, LongPress) of a press record, mouse events of a view,
// each with its point mapped into the target view; the pressed bits of the
// views a press marked; and the end of a press that a gesture or a drag
// took over.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel_core/records/event_kind.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/input/tracker.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/timer/thread_timer.h"

namespace qel_platform_windows::input {

inline constexpr std::string_view kLogTarget = timer::kInputLogTarget;

// Sends a press-family event of the press at window point (x, y) with a
// pointer payload (tag 18). A long press goes to the press's long-press
// target when it has one.
void send_press_event(surface::Surface& surface, const PressRecord& press, qel_core::records::EventKind kind, float x,
                      float y);

// Sends a mouse event (tag 13) to the view when it handles the kind.
void send_mouse_event(surface::Surface& surface, view::View& view, qel_core::records::EventKind kind, float x, float y,
                      const std::array<std::uint8_t, 4>& modifiers, std::uint8_t pressed_button);

// Sets or clears a view's pressed or hovered bit; a change is reported to
// the engine (InteractionState, 58).
void set_interaction_bit(surface::Surface& surface, view::View& view, std::uint16_t bit, bool on);

// Clears the pressed bit of every view the tracker's press marked.
void clear_pressed_views(surface::Surface& surface, PointerTracker& tracker);

// Drops the tracker's press; one whose PressDown was sent gets PressUp at
// the tracker's current point first, and so does a press whose PressUp was
// held for the release.
void flush_pending_press(surface::Surface& surface, PointerTracker& tracker);

// Ends the tracker's press while the pointer is still down (it moved too far
// or a gesture took it): one whose PressDown was sent keeps its PressUp for
// the release (`send_held_press_up`).
void end_press_while_down(PointerTracker& tracker);

// Sends the PressUp that `end_press_while_down` held, at the tracker's
// current point.
void send_held_press_up(surface::Surface& surface, PointerTracker& tracker);

}  // namespace qel_platform_windows::input
