// PointerInput: one change of a mouse, pen or touch pointer in a window, as
// the window procedure hands it to the pointer dispatch.
//
// Coordinates are window DIPs (client pixels divided by the window's DPI
// scale); times are seconds since the surface's start instant. A record
// whose touch or pen byte is set is a pointer record (pen or touch); the
// others are mouse records.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "qel_core/records/element_event.h"

namespace qel_platform_windows::input {

enum class PointerPhase : std::uint8_t { Down = 0, Move = 1, Up = 2, Cancel = 3, Leave = 4 };

// Button numbers: 0 left, 1 right, 2 middle, 3 back, 4 forward.
inline constexpr std::uint8_t kLeftButton = 0;
inline constexpr std::uint8_t kRightButton = 1;
inline constexpr std::uint8_t kMiddleButton = 2;
inline constexpr std::uint8_t kBackButton = 3;
inline constexpr std::uint8_t kForwardButton = 4;

// The mouse's pointer id.
inline constexpr std::uint32_t kMousePointerId = 1;

struct PointerInput {
  double time = 0;
  float x = 0;
  float y = 0;
  std::uint32_t pointer_id = kMousePointerId;
  std::uint32_t clicks = 1;
  std::uint8_t button = 0;
  // The buttons held after the change: bit n for button n.
  std::uint8_t buttons = 0;
  PointerPhase phase = PointerPhase::Move;
  // Shift, control, alt, meta (either system key), each 0 or 1.
  std::array<std::uint8_t, 4> modifiers{};
  std::uint8_t touch = 0;
  std::uint8_t pen = 0;

  bool is_pointer_record() const { return touch != 0 || pen != 0; }
};

// The four input modifiers (shift, control, alt, meta) in payload order
// (control, alt, shift, platform), alt-graph 0.
qel_core::records::Modifiers payload_modifiers(const std::array<std::uint8_t, 4>& input);

// The modifiers as the keyboard state has them now.
std::array<std::uint8_t, 4> keyboard_modifiers();

// A mouse record: the time against `start` (0 when the clock reads
// earlier), pointer id 1, the keyboard's modifiers, touch and pen 0.
PointerInput make_pointer_input(PointerPhase phase, float x, float y, std::uint8_t button, std::uint8_t buttons,
                                std::uint32_t clicks, std::chrono::steady_clock::time_point start);

}  // namespace qel_platform_windows::input
