// Test seams of the hot keys.
#pragma once

#include <cstdint>

namespace os::hotkey::testing {

// Another program holds the combination (modifiers but MOD_NOREPEAT, key)
// until reset_for_testing.
void hold_combination_elsewhere(uint32_t modifiers, uint32_t vk);
// The combination is pressed, wherever the keyboard is: its key goes down,
// repeats `repeats` times and comes up again, and each key-down goes where
// the combination is registered.
void press(uint32_t modifiers, uint32_t vk, uint32_t repeats = 0);
// No registrations of this process or of others.
void reset_for_testing();

}  // namespace os::hotkey::testing
