// Environment changes: a new environment record of the main window brings
// the core up to date with it, invalidating exactly what depends on the
// parts that changed (class results that depend on the window size, asset
// images whose density variant changes, text layouts, layout caches on a
// new cell size, the menus' titles), then publishes the record to the
// ambient signal that components read, and saves the window's placement.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/state/core_state.h"

namespace qel_core::state {

// Class records' environment dependencies: bits 0x02 and 0x04 stand for
// the window size.
inline constexpr std::uint16_t kDependsWindowSize = 0x06;

void set_environment(CoreState& core, const ambient::AmbientEnvironment& environment);

// The main window's new size: the environment in force, with its window
// size replaced, is applied through `set_environment` (classes that read
// the window size restyle, the components' ambient signal follows).
void refresh_with_window_size(CoreState& core, float width, float height);

// The root is laid out at the window's size: a new positive size marks it
// for layout again.
void set_root_size(CoreState& core, float width, float height);

// A ratio or scale as the core uses it: a positive finite value stays,
// anything else (zero, negative, infinite, NaN) counts as 1. The scale
// factor, the text pixel ratio and the font scale all pass it.
float usable_ratio(float ratio);

// The application's scale factor: a positive finite value is used as it
// is, anything else (zero, negative, infinite, NaN) counts as 1. A scale
// that differs from the core's becomes the core's and restyles the root.
void set_scale_factor(CoreState& core, float scale);

// Restyles, in slab order, every element whose environment dependencies
// share a bit with `mask`; a mask of 0 does nothing.
void restyle_dependents(CoreState& core, std::uint16_t mask);

// Restyles one element. Class resolution owns the restyle; until it is
// connected here, the element is marked to be restyled (its `restyle`
// flag) and queued on the dirty-node list for the next frame update.
void restyle_node(CoreState& core, std::uint32_t key);

// Asks for the application menus to be built again (their titles follow
// the locale).
void rebuild_app_menus(CoreState& core);

// The density variant an asset image source uses at a pixel ratio: none
// for a source that is no plain asset URL or has no variants, and none at
// ratios up to 1 when 1x exists; otherwise the scale of the first of 1.5x,
// 2x, 3x, 4x at least the ratio, else of the largest one (none for 1x).
std::optional<float> density_variant(std::string_view url, std::uint8_t variants, float ratio);

}  // namespace qel_core::state
