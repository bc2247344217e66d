// The element states that an accessibility state stands for, as the bits of
// a node's stored state flags, so that class variants such as `checked:` and
// `aria-busy:` follow what the accessibility props say.
#pragma once

#include <cstdint>

#include "qel_core/messages/prop_value.h"

namespace qel_core::accessibility {

// The stored-state bits that the accessibility state owns: selected,
// checked, indeterminate, expanded, pressed, busy and invalid.
inline constexpr std::uint16_t kAccessibilityStateMask = 0x17E0;

// selected 0x20, checked 0x40 (mixed: indeterminate 0x80 instead), expanded
// 0x100, pressed 0x200 (only a pressed byte of 1), busy 0x400, invalid
// 0x1000. Unset fields give no bit.
std::uint16_t state_bits(const prop_value::AccessibilityState& state);

}  // namespace qel_core::accessibility
