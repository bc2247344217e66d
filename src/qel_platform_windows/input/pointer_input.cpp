/*
 * Builds the mouse record that the pointer dispatch works on, stamped with the time since a given
 * start and with the modifier keys read at that moment. keyboard_modifiers yields the keys as a
 * shift, control, alt, meta array, and payload_modifiers turns such an array into the named fields
 * of the event records.
 */
#include "qel_platform_windows/input/pointer_input.h"

#include "os/clock/source.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"

namespace qel_platform_windows::input {

namespace w = os::window;

qel_core::records::Modifiers payload_modifiers(const std::array<std::uint8_t, 4>& input) {
  return {.control = input[1] != 0, .alt = input[2] != 0, .shift = input[0] != 0, .platform = input[3] != 0,
          .alt_graph = false};
}

std::array<std::uint8_t, 4> keyboard_modifiers() {
  // A negative state means the high bit is set, so the key is down; the toggle bit is left out.
  const auto down = [](std::uint32_t vk) -> std::uint8_t { return w::get_key_state(static_cast<int>(vk)) < 0 ? 1 : 0; };
  const std::uint8_t meta = (down(w::VK_LWIN) | down(w::VK_RWIN));
  return {down(w::VK_SHIFT), down(w::VK_CONTROL), down(w::VK_MENU), meta};
}

PointerInput make_pointer_input(PointerPhase phase, float x, float y, std::uint8_t button, std::uint8_t buttons,
                                std::uint32_t clicks, std::chrono::steady_clock::time_point start) {
  const auto now = os::clock::source().now();
  const double time = now > start ? std::chrono::duration<double>(now - start).count() : 0.0;
  return PointerInput{.time = time,
                      .x = x,
                      .y = y,
                      .pointer_id = kMousePointerId,
                      .clicks = clicks,
                      .button = button,
                      .buttons = buttons,
                      .phase = phase,
                      .modifiers = keyboard_modifiers(),
                      .touch = 0,
                      .pen = 0};
}

}  // namespace qel_platform_windows::input
