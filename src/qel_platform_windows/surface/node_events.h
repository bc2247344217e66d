// The core's node events on the UI thread: the engine hands each turn's
// events over after the turn's view updates (`PlatformSink::
// submit_node_events`), and they are applied in order. The root's
// appearance (kind 19: 0 follows the system's colour scheme, 1 light, 2
// dark) decides the shade of every window's title bar, menus and menu
// bars, also of windows opened later (`Surface::dark`). The window's key
// capture list (kind 20) and the key scopes' states (kind 21) go to the
// surface's key capture tables (key_bindings/bound_keys.h). The other kinds
// (the root's direction, interaction flags, native component names) have no
// platform reader yet and are dropped.
#pragma once

#include <span>

#include "qel_core/tree/node_events.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {

void apply_node_events(Surface& surface, std::span<const qel_core::tree::NodeEvent> events);

}  // namespace qel_platform_windows::surface
