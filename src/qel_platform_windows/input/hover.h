// Hover between presses, and native pointer grabs.
//
// Every mouse move runs `update_hover`: the views on the hit path that take
// part in hovering (hover styles, or a MouseEnter, MouseLeave or MouseMove
// handler) become the hovered list, innermost first; views that leave it
// lose their hovered bit and hear MouseLeave, views that join it (outermost
// first) gain the bit and hear MouseEnter, so moving into a child enters the
// child only and ancestors stay hovered. A link range inside a text view is
// the mouse target, with enter and leave events of its own node; a hosted
// view under the mouse (a text field, hosted content) follows it. Then
// MouseMove reaches every view on the path that handles it. A leave empties
// all of it.
//
// A native component hosted in a view may take a pointer's press for
// itself (`route_to_grab`, asked first for every record): from then on
// every record of that pointer goes to the component, until the buttons
// that pressed on it are all up; a pen or touch grab ends at its release.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qel_platform_windows/input/hover_state.h"
#include "qel_platform_windows/input/pointer_input.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::input {

// The button payloads carry when no button is held.
inline constexpr std::uint8_t kNoPrimaryButton = 255;

// The lowest held button of a record's buttons, or 255.
std::uint8_t primary_button(std::uint8_t buttons);

// The hover step of a mouse move at window point (x, y).
void update_hover(surface::Surface& surface, float x, float y, const std::array<std::uint8_t, 4>& modifiers,
                  std::uint8_t primary);

// After a batch that changed what lies under a still mouse (a view shown,
// hidden, or made to take or pass the pointer): the hover step again where
// the mouse rests, without a MouseMove, unless a button or pointer is down.
void refresh_hover(surface::Surface& surface);

// The hover step of a leave: nothing hovered, no mouse target, no host.
void leave_all(surface::Surface& surface, float x, float y, const std::array<std::uint8_t, 4>& modifiers);

// Makes `views` (innermost first) the hovered list.
void set_hovered(surface::Surface& surface, std::vector<view::ViewRef> views, float x, float y,
                 const std::array<std::uint8_t, 4>& modifiers, std::uint8_t primary);

// Makes `target` the mouse target; a target of the same node as the stored
// one changes nothing.
void set_mouse_target(surface::Surface& surface, std::optional<MouseTarget> target, float x, float y,
                      const std::array<std::uint8_t, 4>& modifiers, std::uint8_t primary);

// Makes `target` (empty: none) the hosted view that follows the mouse: the
// one it replaces gets a leave, the new one a move.
void set_host_hover(surface::Surface& surface, text_input::PointerTarget target, float x, float y,
                    const std::array<std::uint8_t, 4>& modifiers);

// MouseMove to every view on the hit path at (x, y) that handles it,
// innermost first; nothing while no view of the surface handles it.
void send_mouse_move(surface::Surface& surface, float x, float y, const std::array<std::uint8_t, 4>& modifiers,
                     std::uint8_t primary);

// Hands the record to the native component that holds its pointer, or that
// takes it now (a press on such a component). Answers whether it did.
bool route_to_grab(surface::Surface& surface, const PointerInput& input);

}  // namespace qel_platform_windows::input
