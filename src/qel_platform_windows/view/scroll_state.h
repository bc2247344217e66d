// The per-kind state of a scroll view (view kind 3), as the view appliers
// keep it. The scroll code drives gestures, animations and settling from
// these fields; the appliers only store the engine's settings and ask for
// the work that follows (an animation target, a settle).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/records/view_update.h"

namespace qel_platform_windows::view {

// The refresh position of a scroll view without a configured one.
inline constexpr float kDefaultRefreshOffset = 56.0f;
// How long the refresh animations run.
inline constexpr float kRefreshAnimationMs = 300.0f;

enum class ScrollPhase : std::uint8_t { Idle = 0, Dragging = 1, Animating = 2, Flinging = 3 };

// An offset the scroll code animates to.
struct ScrollAnimation {
  float x = 0;
  float y = 0;
  float duration_ms = 0;
  friend bool operator==(const ScrollAnimation&, const ScrollAnimation&) = default;
};

struct ScrollState {
  ScrollPhase phase = ScrollPhase::Idle;
  // Where the current gesture started (a drag's start offset, an
  // animation's or a fling's origin); shifted with the content.
  std::array<float, 2> gesture_origin{0, 0};
  bool shifted = false;
  bool refreshing = false;
  bool pulled_while_idle = false;
  // The mode word and the two values after it: the refresh hold of the
  // scroll code, reset when refreshing ends in place.
  std::uint32_t mode = 0;
  std::array<float, 2> mode_values{0, 0};
  qel_core::view_update::ScrollConfig config;
  float zoom_scale = 1;
  std::array<float, 2> content_size{0, 0};
  std::array<float, 2> offset{0, 0};
  bool horizontal = false;
  bool indicator_shown = false;
  float indicator_alpha = 0;
  bool mirrored = false;
  bool settle_pending = false;  // the view settles back into its range
  std::uint32_t shift_count = 0;
  std::optional<ScrollAnimation> animation;
  std::vector<std::optional<qel_core::view_update::StickyEntry>> sticky;

  bool zooms() const { return config.zoom_enabled != 0 && config.max_zoom > config.min_zoom; }
  float refresh_offset() const { return config.refresh_offset.value_or(kDefaultRefreshOffset); }
};

}  // namespace qel_platform_windows::view
