// The sheet's detent arithmetic: the resting heights of a bottom sheet,
// which detent is active and which is effective, their order by height and
// the grabber's stepping, where a drag's release comes to rest, the panel's
// geometry and the part of the keyboard that covers the window. Plain
// functions of plain values, so that the sheet's memos, effects and
// handlers (which read their inputs from signals) and the tests share them.
//
// Offsets are vertical pixels measured from the panel's fully open position
// (offset 0 shows the whole measured panel) towards the bottom edge.
// Heights are compared in the IEEE 754 total order of f32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qel_core/messages/prop_values.h"

namespace qel_base::sheet {

namespace m = qel_core::messages;

// Detent kinds, as `m::Detent::kind` holds them.
inline constexpr uint32_t kMedium = 0;
inline constexpr uint32_t kLarge = 1;
inline constexpr uint32_t kHeight = 2;
inline constexpr uint32_t kFraction = 3;

// The spring that carries the panel to a detent: a response of 0.32 s at a
// damping ratio of 0.9.
inline constexpr float kSpringStiffness = 385.53143f;
inline constexpr float kSpringDamping = 35.342918f;
inline constexpr float kSpringMass = 1.0f;

// Release thresholds: a velocity (pixels per second) that counts as a
// flick towards or away from the edge, the velocity that dismisses, the
// share of the travel below the lowest detent that dismisses, and the
// least movement that counts as a move.
inline constexpr float kFlickVelocity = 500.0f;
inline constexpr float kDismissVelocity = 800.0f;
inline constexpr float kDismissShare = 0.3f;
inline constexpr float kLeastMove = 0.5f;

// The part of the keyboard above the bottom safe area, never negative.
float keyboard_cover(float keyboard_height, float safe_bottom);

// One height per detent, in list order; empty for a sheet that is not on
// the bottom side. Medium is half the viewport; large, and fractions, are
// shares of the available height (the viewport less the top inset); every
// height is clamped into [0, available].
std::vector<float> detent_heights(uint8_t side, const m::DetentList& detents, float viewport_height,
                                  float safe_top);

// The active detent: the controlled detent when given, else the own one,
// matched against the list (kind, and value for heights and fractions,
// first match); without a match the smallest height (first of equals).
std::optional<size_t> active_detent(const std::vector<float>& heights, const m::DetentList& detents,
                                    const m::OptionalDetent& controlled, const m::OptionalDetent& own);

// The effective detent: while the keyboard covers the window, the tallest
// height (last of equals); otherwise the active one.
std::optional<size_t> effective_detent(const std::vector<float>& heights, std::optional<size_t> active,
                                       float keyboard_cover);

// The offset of a detent height in a panel of `panel_height`.
float detent_offset(float panel_height, float height);

// The detents by height, ascending (stable), and where the active one is.
struct DetentOrder {
  std::vector<size_t> order;
  bool found = false;
  size_t position = 0;
};
DetentOrder detent_order(const std::vector<float>& heights, std::optional<size_t> active);

// The grabber's press: the next taller detent, from the tallest to the
// smallest; none without an active detent or with fewer than two.
std::optional<size_t> next_detent(const DetentOrder& order);
// An accessibility action: "increment" one taller, "decrement" one
// smaller, clamped at the ends; none where nothing changes or the name is
// neither (compared exactly).
std::optional<size_t> step_detent(const DetentOrder& order, std::string_view action);

// The grabber's accessibility range value: none with fewer than two
// detents; otherwise 0 .. n-1 with the active detent's position, when it
// has one.
struct GrabberValue {
  float min = 0.0f;
  float max = 0.0f;
  std::optional<float> current;
  friend bool operator==(const GrabberValue&, const GrabberValue&) = default;
};
std::optional<GrabberValue> grabber_value(const std::vector<float>& heights, std::optional<size_t> active);

// What a pan's end carries: its vertical translation when it has one, its
// vertical velocity (positive downwards) and whether it was cancelled.
struct PanRelease {
  std::optional<float> translation;
  float velocity = 0.0f;
  bool cancelled = false;
};

// Where a release of a sheet with detents leads: back to the effective
// detent (the release did not move the panel, or was cancelled), a spring
// to the offset of `index` (with the release's velocity), or dismissal.
struct ReleaseOutcome {
  enum class Kind : uint8_t { Settle, Snap, Dismiss };
  Kind kind = Kind::Settle;
  size_t index = 0;
  float target = 0.0f;
  friend bool operator==(const ReleaseOutcome&, const ReleaseOutcome&) = default;
};
ReleaseOutcome release_with_detents(const std::vector<float>& heights, float panel_height, size_t active,
                                    bool close_on_swipe, const PanRelease& release);

// Whether a release of a sheet without detents dismisses it: swiping is
// allowed (`close_on_swipe` on a bottom sheet), the pan moved it down and
// was not cancelled, and it went 30% of the panel's extent or was flicked.
bool release_dismisses_plain(bool swipe_allowed, float panel_extent, const PanRelease& release);

// The panel's geometry for the derived nodes that draw it.
struct SheetGeometry {
  float drag_limit = 0.0f;
  float lowest_offset = 0.0f;
  float lowest_height = 1.0f;
  float keyboard_offset = 0.0f;
  friend bool operator==(const SheetGeometry&, const SheetGeometry&) = default;
};
SheetGeometry sheet_geometry(const std::vector<float>& heights, float panel_height, bool swipe_allowed,
                             float keyboard_cover);
// Whether two geometries differ in any field (a NaN always differs).
bool geometry_changed(const SheetGeometry& a, const SheetGeometry& b);

// The rubber band above the fully open position: the offsets and what the
// panel shows for them, interpolated between the points and clamped at
// both ends.
inline constexpr float kRubberInput[] = {-600.0f, -300.0f, -150.0f, -75.0f, -30.0f, 0.0f};
inline constexpr float kRubberOutput[] = {-41.9f, -37.2f, -30.3f, -22.2f, -12.3f, 0.0f};

// The panel's cap above the keyboard: for a bottom sheet while the keyboard
// covers the window, the viewport less the top inset and the cover (never
// negative); none otherwise.
std::optional<float> keyboard_max_height(uint8_t side, float viewport_height, float safe_top, float keyboard_cover);

}  // namespace qel_base::sheet
