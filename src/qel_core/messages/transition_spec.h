// A transition as the script's props and layout-animation configuration
// give it (a curve code with its parameters), as the record the view
// updates carry.
#pragma once

#include "qel_core/messages/prop_value.h"
#include "qel_core/records/view_update.h"

namespace qel_core::messages {

// Curve codes 0 and 1 are physical springs (stiffness, damping, mass), 2-5
// the named easings, 7 a spring by damping ratio, 8 the keyboard's curve, 9
// a cubic Bezier; any other code eases in and out.
records::LayoutTransition layout_transition(const TransitionSpec& spec);

}  // namespace qel_core::messages
