// The rectangle an overlay must stay inside, in window coordinates: the
// bounds the platform reported for the overlay's window (the bounds table),
// else the window's client size less its safe-area insets (the keyboard
// raises the main window's bottom inset), less the overlay's padding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/tree/overlay.h"

namespace qel_core::overlay {

// The window id of the main window.
inline constexpr records::NodeId kMainWindow = records::kRootNode;

// A size-only bounds entry does not hold the overlay in: it stands in this
// square.
inline constexpr std::array<float, 4> kUnboundedRect{-1'000'000.0f, -1'000'000.0f, 2'000'000.0f, 2'000'000.0f};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A window's client size and its insets (top, right, bottom, left).
struct WindowFrame {
  std::array<float, 2> size{};
  std::array<float, 4> insets{};
};

// Sets (an entry), replaces or removes (none) the bounds of `window`.
// Answers whether the table changed; after a change the frame is asked for
// when a placed, anchored overlay is bound to that window.
bool set_window_bounds(state::CoreState& core, records::NodeId window, std::optional<tree::BoundsEntry> entry);

// The bounds table's entry of a window, if any.
const tree::BoundsEntry* bounds_entry(const state::CoreState& core, records::NodeId window);

// The main window (1): its client size and insets. Another id must name a
// live modal: its reported client size (else its laid-out size) and
// insets. None otherwise.
std::optional<WindowFrame> window_frame(const state::CoreState& core, records::NodeId window);

// The padding an overlay keeps from its bounds' edges: its own when it set
// one, else 0 in terminal mode, else the core's default padding; never
// negative.
float overlay_padding(const state::CoreState& core, const tree::OverlayRecord& record);

// The bounds of the overlay `key` in window `window`, or none (no overlay
// record, no entry and no window frame).
std::optional<Rect> available_bounds(const state::CoreState& core, std::uint32_t key, records::NodeId window);
// The same for the overlay record `record`.
std::optional<Rect> available_bounds(const state::CoreState& core, const tree::OverlayRecord& record,
                                     records::NodeId window);

// The size the overlay `key` may take in the layer of window `window` (the
// room its layout is given): a size-only entry's size less the padding on
// both sides (never negative), cut to the popup size limit recorded for the
// same anchor rectangle (`anchor`, else the stored anchor's while the
// overlay is anchored); otherwise the size of `available_bounds`, also for
// a window whose entry is a rectangle (the overlay's layout needs a room
// there too). None without an overlay record or bounds.
std::optional<std::array<float, 2>> layer_available_size(const state::CoreState& core, std::uint32_t key,
                                                         records::NodeId window,
                                                         const std::optional<std::array<float, 4>>& anchor);
std::optional<std::array<float, 2>> layer_available_size(const state::CoreState& core,
                                                         const tree::OverlayRecord& record, records::NodeId window,
                                                         const std::optional<std::array<float, 4>>& anchor);

// On terminal cells an overlay keeps one cell clear around its first box
// unless that box draws its own left or top border: the clearance, the
// box's offset within the overlay and the box's size.
struct TerminalClearance {
  std::array<float, 2> clearance{};
  std::array<float, 2> offset{};
  std::array<float, 2> size{};
};

// The clearance of the overlay `key`; none outside terminal mode.
std::optional<TerminalClearance> terminal_clearance(const state::CoreState& core, std::uint32_t key);

}  // namespace qel_core::overlay
