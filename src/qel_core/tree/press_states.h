// The pressed (active) state that code other than the pointer's press
// tracking gives an element: the touch responder's node, and a press
// cancel that takes the pressed state off a whole subtree.
#pragma once

#include <cstdint>

#include "qel_core/tree/element_tree_fwd.h"

namespace qel_core::tree {

// Sets or clears the element's pressed state, restyling it when that
// changed. Clearing leaves an element that the pointer holds pressed (the
// class context's pressed list) as it is.
void set_pressed_state(ElementTree& tree, std::uint32_t key, bool pressed);

// Takes every element of the subtree under `key` (itself included) off
// the pointer's pressed list and clears its pressed state, restyling those
// that were pressed.
void clear_presses_in_subtree(ElementTree& tree, std::uint32_t key);

}  // namespace qel_core::tree
