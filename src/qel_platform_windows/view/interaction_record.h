// A view's interaction record (`Semantics`) built from the engine's
// update: how the view takes the keyboard focus and the pointer, its part
// in its window's frame and its place in the focus order.
#pragma once

#include "qel_core/records/view_update.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::view {

// The record the update gives; what the update does not carry stays as in
// `previous`.
Semantics build_interaction_record(const qel_core::records::SetSemantics& update, const Semantics& previous);

}  // namespace qel_platform_windows::view
