/*
 * Tests each state byte against fixed values and ORs the matching bits together, so the result
 * depends on the argument alone.
 */
#include "qel_core/messages/state_bits.h"

namespace qel_core::accessibility {

namespace {

constexpr std::uint8_t kTrue = 1;
constexpr std::uint8_t kMixed = 2;

}  // namespace

std::uint16_t state_bits(const prop_value::AccessibilityState& state) {
  std::uint16_t bits = 0;
  if (state.selected == kTrue) bits |= 0x0020;
  if (state.checked == kTrue) bits |= 0x0040;
  // One value cannot equal both 1 and 2, so 0x40 and 0x80 never appear together.
  if (state.checked == kMixed) bits |= 0x0080;
  if (state.expanded == kTrue) bits |= 0x0100;
  if (state.pressed == kTrue) bits |= 0x0200;
  if (state.busy == kTrue) bits |= 0x0400;
  if (state.invalid == kTrue) bits |= 0x1000;
  return bits;
}

}  // namespace qel_core::accessibility
