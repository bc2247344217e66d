// Keys and clicks made up by the program for a text field's editing
// service. The service reads Shift, Ctrl and Alt from the calling thread's
// keyboard state, so a made-up input that wants other modifiers than the
// ones held installs a state with them for the one call and puts the
// person's state back afterwards.
#pragma once

#include <array>
#include <cstdint>

namespace qel_platform_windows::text_input {

struct TextField;

struct KeyModifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

// While it lives, Shift, Ctrl and Alt of the calling thread's keyboard
// state are down exactly as `held` says (their other bits and every other
// key as they were); the state it found is put back when it ends. When the
// three already match, it changes nothing.
class HeldModifiers {
 public:
  explicit HeldModifiers(KeyModifiers held);
  ~HeldModifiers();
  HeldModifiers(const HeldModifiers&) = delete;
  HeldModifiers& operator=(const HeldModifiers&) = delete;

 private:
  std::array<std::uint8_t, 256> saved_{};
  bool installed_ = false;
};

// The lParam of a made-up key-down of `vk`: repeat count 1, the key's scan
// code in the thread's layout at bit 16, and the extended-key bit (24) for
// the navigation keys Page Up, Page Down, End, Home, the four arrows,
// Insert and Delete.
std::int64_t synthesized_key_lparam(std::uint32_t vk);

// Presses and releases `vk` in the field's service (WM_KEYDOWN, then
// WM_KEYUP with the key-up bits 30 and 31 set) with `modifiers` held for
// the two messages. Nothing is sent to a field without a service. The
// field's changes are not flushed: the caller reports them.
void send_key(TextField& field, std::uint32_t vk, KeyModifiers modifiers);

}  // namespace qel_platform_windows::text_input
