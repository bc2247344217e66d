// The hover state of overlays that open when the pointer rests on their
// anchor: an overlay with an open delay (its duration option) is a hover
// overlay. The script owns whether an overlay shows; the core only asks it
// to, by Show and Dismiss events, and keeps here what it decided: whether
// it asked for the overlay to show because of hover, whether a press
// pinned it open, the pending open timer and the pointer position it opens
// at. Overlays that are opened by hover, held, pinned or waiting on their
// timer are tracked in one list, each record knowing its place in it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "qel_core/records/time.h"

namespace qel_core::executor {
class TaskHandle;
}

namespace qel_core::tree {

// What an answer of whether an overlay can be reached on screen was worked
// out from, by generation: the element tree's structure, which layout
// nodes display none, and the hover state of the overlays that could
// enclose it. The answer holds while all three stay.
struct ReachableStamp {
  std::uint64_t structure = 0;
  std::uint64_t display = 0;
  std::uint64_t hover = 0;
  friend bool operator==(const ReachableStamp&, const ReachableStamp&) = default;
};

struct OverlayHover {
  bool opened_by_hover = false;
  bool held = false;
  // Opened by a press: stays when the pointer leaves.
  bool pinned = false;
  // Closed by a press on its anchor: the pointer's hover opens it again
  // only after the pointer has left the anchor.
  bool closed_by_press = false;
  bool hover_disabled = false;
  // The pending open timer; dropping it cancels the open.
  std::shared_ptr<executor::TaskHandle> open_timer;
  // The pointer position a pending overlay opens at (an inline text span's
  // anchor has no box of its own to open against).
  bool pointer_anchor = false;
  bool pointer_event = false;
  float pointer_x = 0;
  float pointer_y = 0;
  // In the tracked list, at this index.
  bool tracked = false;
  std::size_t tracked_index = 0;
  // The last answer of whether the overlay can be reached on screen, for
  // the stamp it was worked out under.
  bool reachable = false;
  std::optional<ReachableStamp> reachable_stamp;
};

struct HoverTracking {
  // By overlay element key; made when an overlay first takes part in hover.
  std::map<std::uint32_t, OverlayHover> records;
  std::vector<std::uint32_t> tracked;
  // When an overlay opened by hover last closed because the pointer left
  // its anchor: a neighbouring anchor reached soon after opens at once.
  std::optional<records::Instant> last_close;
  // The elements marked as anchors of hover overlays (kNeedHoverAnchor).
  std::vector<std::uint32_t> anchors;
  // Advanced whenever an overlay gains or loses its open delay, starts or
  // stops being opened by hover or pinned, or goes: whether the overlays
  // inside it can be reached may change with it.
  std::uint64_t generation = 0;
};

}  // namespace qel_core::tree

namespace qel_core::tree {

// Puts the overlay into the tracked list or takes it out: it is tracked
// exactly while it is a hover overlay (`hover_overlay`) that is opened by
// hover, held, pinned or waiting on its open timer. Removal moves the last
// entry into the freed place.
void update_tracking(HoverTracking& hover, std::uint32_t key, bool hover_overlay);

// The overlay element `key` went away: it leaves the tracked list and its
// hover record goes, which cancels a pending open.
void forget_hover(HoverTracking& hover, std::uint32_t key);

}  // namespace qel_core::tree
