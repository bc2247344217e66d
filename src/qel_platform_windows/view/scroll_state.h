// The per-kind state of a scroll view (view kind 3).
//
// The view appliers store the engine's settings here and leave the work
// that follows for the scroll code (an animation they ask for, a settle
// back into the range); the scroll code (`qel_platform_windows::scroll`)
// owns the interaction phase with its payload, the offset, the zoom, the
// indicators and the reports to the engine. Offsets are logical pixels of
// the zoomed content with the leading content inset included; times are
// milliseconds of surface time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "qel_core/records/view_update.h"

namespace qel_platform_windows::view {

// The refresh position of a scroll view without a configured one.
inline constexpr float kDefaultRefreshOffset = 56.0f;
// How long the refresh animations run.
inline constexpr float kRefreshAnimationMs = 300.0f;

using Vec2 = std::array<float, 2>;

// The interaction phases, by their number.
namespace phase {
inline constexpr std::uint8_t kIdle = 0;
inline constexpr std::uint8_t kDragging = 1;
inline constexpr std::uint8_t kDraggingIndicator = 2;
inline constexpr std::uint8_t kWheel = 3;
inline constexpr std::uint8_t kMomentum = 4;
inline constexpr std::uint8_t kAnimatedScroll = 5;
inline constexpr std::uint8_t kAnimatedZoom = 6;
}  // namespace phase

struct IdlePhase {
  friend bool operator==(const IdlePhase&, const IdlePhase&) = default;
};
// The pointer drags the content: the offset when the drag began and the
// pointer movement since, in content direction.
struct DragPhase {
  Vec2 start{0, 0};
  Vec2 travel{0, 0};
  friend bool operator==(const DragPhase&, const DragPhase&) = default;
};
// The pointer drags the indicator: its position along the track at the start.
struct IndicatorDragPhase {
  float start_position = 0;
  friend bool operator==(const IndicatorDragPhase&, const IndicatorDragPhase&) = default;
};
// A wheel animation along the wheel curve.
struct WheelPhase {
  bool held = false;
  float wheel_travel = 0;  // its sign is the direction
  double last_wheel = 0;
  Vec2 target{0, 0};
  Vec2 from{0, 0};
  double curve_start = 0;
  double carried = 0;
  double curve_duration = 0;
  std::uint64_t curve = 0;
  friend bool operator==(const WheelPhase&, const WheelPhase&) = default;
};
// A glide with exponential deceleration (px/ms).
struct MomentumPhase {
  Vec2 velocity{0, 0};
  double last_step = 0;
  friend bool operator==(const MomentumPhase&, const MomentumPhase&) = default;
};
// An eased scroll from `from` to `to`.
struct ScrollAnimationPhase {
  bool momentum_end = false;
  bool scroll_end = false;
  Vec2 from{0, 0};
  Vec2 to{0, 0};
  double start = 0;
  double duration = 0;
  friend bool operator==(const ScrollAnimationPhase&, const ScrollAnimationPhase&) = default;
};
// An eased zoom: the content point (unzoomed) moves from `from_point` to
// `to_point` while staying under `anchor` (a viewport point).
struct ZoomAnimationPhase {
  float from_zoom = 1;
  float to_zoom = 1;
  Vec2 from_point{0, 0};
  Vec2 to_point{0, 0};
  Vec2 anchor{0, 0};
  double start = 0;
  double duration = 0;
  friend bool operator==(const ZoomAnimationPhase&, const ZoomAnimationPhase&) = default;
};

// One alternative per phase, in phase order: the index is the phase.
using PhaseData = std::variant<IdlePhase, DragPhase, IndicatorDragPhase, WheelPhase, MomentumPhase,
                               ScrollAnimationPhase, ZoomAnimationPhase>;

// An offset an applier asks the scroll code to animate to.
struct ScrollAnimation {
  float x = 0;
  float y = 0;
  float duration_ms = 0;
  friend bool operator==(const ScrollAnimation&, const ScrollAnimation&) = default;
};

// Snap point alignment.
inline constexpr std::uint8_t kSnapStart = 0;
inline constexpr std::uint8_t kSnapCenter = 1;
inline constexpr std::uint8_t kSnapEnd = 2;

struct ScrollState {
  // Surface time (ms) when the built-in refresh indicator began spinning.
  std::optional<double> spinner_start;
  PhaseData phase_data;
  double indicator_activity = 0;
  float indicator_opacity = 0;
  float spinner_angle = 0;
  float pinch_start_zoom = 1;
  float reported_zoom = 0;  // 0: never sent
  // The offset that onScroll last told of; a view starts at the origin, so
  // its first report there tells nothing.
  Vec2 scroll_event_offset{0, 0};
  bool tick_queued = false;
  bool changed = false;
  bool fade_timer_armed = false;
  bool refreshing = false;
  // Refreshing ended while the content was still pulled down.
  bool refresh_closing = false;
  bool indicator_fading = false;
  // The next offset is stored (and reported) even when it is the same.
  bool force_offset = false;

  // The engine's settings (insets are top, left, bottom, right), and their
  // smooth-wheel byte as a flag.
  qel_core::records::ScrollConfig config;
  bool smooth_wheel = false;
  // Settings the engine's scroll record does not carry, with the values a
  // scroll view has by default.
  std::array<float, 4> scrollbar_inset{0, 0, 0, 0};  // top, right, bottom, left
  bool bounces = true;
  bool disable_interval_momentum = false;
  bool bounces_zoom = true;
  bool pinch_zoom = true;
  std::uint8_t snap_alignment = kSnapStart;

  Vec2 content_size{0, 0};
  Vec2 offset{0, 0};
  float zoom_scale = 1;
  std::uint32_t scroll_sequence = 0;
  bool horizontal = false;
  bool indicator_shown = false;
  bool mirrored = false;

  // Left by the appliers for the scroll code, which takes them after the
  // batch: an animation to start and a settle back into the range.
  std::optional<ScrollAnimation> animation;
  bool settle_pending = false;
  // Content was inserted before the visible part (ScrollBy) since the
  // scroll code last looked, and how often in all.
  bool shifted = false;
  std::uint32_t shift_count = 0;
  std::vector<std::optional<qel_core::records::StickyEntry>> sticky;
  // The children of the scroll view that are, or hold, the views it keeps
  // stuck: they are painted after the other children (view/paint_order.h).
  std::vector<qel_core::records::NodeId> stuck_children;

  std::uint8_t phase() const { return static_cast<std::uint8_t>(phase_data.index()); }
  bool zooms() const { return config.zoom_enabled != 0 && config.max_zoom > config.min_zoom; }
  float refresh_offset() const { return config.refresh_offset.value_or(kDefaultRefreshOffset); }
  float inset_top() const { return config.insets[0]; }
  float inset_left() const { return config.insets[1]; }
  float inset_bottom() const { return config.insets[2]; }
  float inset_right() const { return config.insets[3]; }
};

}  // namespace qel_platform_windows::view
