/*
 * Turns a list of detents into pixel heights and answers the sheet's questions about them.
 * `detent_heights` comes first; its result, parallel to the detent list, feeds the choice of the
 * active and effective detent, the order by height, the release logic and the geometry. Indices
 * passed in and out refer to that list, while sorted positions stay inside the order types and
 * loops. No function here keeps state, and an empty list of heights is a valid input throughout.
 */
#include "qel_base/sheet/detents.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace qel_base::sheet {

namespace {

// The one side value that has detents and a keyboard cap; for others the functions that take a
// side return an empty list or nothing.
constexpr uint8_t kDetentSide = 1;

// The IEEE 754 total order of f32, as a signed key.
int32_t detent_total_key(float x) {
  // As integers, the bits of non-negative floats already ascend with the value, but those of
  // negative floats run backwards. Flipping all bits but the sign repairs that: -0.0 becomes -1
  // and +0.0 stays 0, so -0.0 sorts just before +0.0.
  const auto bits = std::bit_cast<int32_t>(x);
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}
// Unlike `<` on floats this orders NaN too (a positive NaN comes after infinity), so it is a valid
// comparison for the sort below whatever the heights are.
bool detent_less(float a, float b) { return detent_total_key(a) < detent_total_key(b); }

bool detent_matches(const m::Detent& entry, const m::Detent& target) {
  if (entry.kind != target.kind) return false;
  // Exact float equality: 320 does not match 320.5, and a NaN amount matches nothing, not even
  // itself. For the other kinds the amount is ignored.
  if (entry.kind == kHeight || entry.kind == kFraction) return entry.amount == target.amount;
  return true;
}

// Indices 0 .. n-1 stably sorted by `keys`, ascending in the total order.
std::vector<size_t> detent_sorted_indices(const std::vector<float>& keys) {
  std::vector<size_t> order(keys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Stability is relied on: equal heights keep list order, so {400, 400} gives {0, 1} and the
  // grabber can still step between them.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return detent_less(keys[a], keys[b]); });
  return order;
}

}  // namespace

float keyboard_cover(float keyboard_height, float safe_bottom) {
  // A keyboard of 300 over an inset of 34 covers 266; one of 20 lies within the inset and covers
  // 0, which callers read as no keyboard.
  return std::max(keyboard_height - safe_bottom, 0.0f);
}

std::vector<float> detent_heights(uint8_t side, const m::DetentList& detents, float viewport_height,
                                  float safe_top) {
  std::vector<float> out;
  if (side != kDetentSide) return out;
  const float available = std::max(viewport_height - safe_top, 0.0f);
  out.reserve(detents.size());
  for (const m::Detent& d : detents) {
    float raw = 0.0f;
    switch (d.kind) {
      // Half of the whole viewport, not of the available height. With a viewport of 100 and an
      // inset of 80 this is 50, and the clamp below brings it down to 20.
      case kMedium: raw = viewport_height * 0.5f; break;
      case kLarge: raw = available; break;
      case kHeight: raw = d.amount; break;
      case kFraction: raw = std::clamp(d.amount, 0.0f, 1.0f) * available; break;
      // An unknown kind yields height 0 but still takes its place, since every later index relies
      // on heights and detents lining up.
      default: break;
    }
    out.push_back(std::min(std::max(raw, 0.0f), available));
  }
  return out;
}

std::optional<size_t> active_detent(const std::vector<float>& heights, const m::DetentList& detents,
                                    const m::OptionalDetent& controlled, const m::OptionalDetent& own) {
  if (heights.empty()) return std::nullopt;
  // The controlled detent replaces the own one entirely: if it is not in the list, the own one is
  // not tried and the smallest height is used.
  const m::OptionalDetent& target = controlled ? controlled : own;
  if (target) {
    for (size_t i = 0; i < detents.size(); ++i) {
      if (!detent_matches(detents[i], *target)) continue;
      // The two lists arrive separately, so a match beyond the end of the heights is dropped in
      // favour of the smallest height.
      if (i < heights.size()) return i;
      break;
    }
  }
  size_t best = 0;
  for (size_t i = 1; i < heights.size(); ++i) {
    // Strictly less keeps the first of equals: {500, 300, 300} gives 1.
    if (detent_less(heights[i], heights[best])) best = i;
  }
  return best;
}

std::optional<size_t> effective_detent(const std::vector<float>& heights, std::optional<size_t> active,
                                       float cover) {
  // Written as a negation so that a NaN cover also counts as no keyboard.
  if (!(cover > 0.0f)) return active;
  if (heights.empty()) return std::nullopt;
  size_t best = 0;
  for (size_t i = 1; i < heights.size(); ++i) {
    // "Not less" lets a later equal height take over: {760, 400, 760} gives 2.
    if (!detent_less(heights[i], heights[best])) best = i;
  }
  return best;
}

// A height above the measured panel gives 0, as does any height while the panel still measures 0.
float detent_offset(float panel_height, float height) { return std::max(panel_height - height, 0.0f); }

DetentOrder detent_order(const std::vector<float>& heights, std::optional<size_t> active) {
  DetentOrder out;
  out.order = detent_sorted_indices(heights);
  if (active) {
    const auto at = std::find(out.order.begin(), out.order.end(), *active);
    // An active index that is not among the heights leaves `found` false, and stepping and the
    // grabber's current value then yield nothing.
    if (at != out.order.end()) {
      out.found = true;
      out.position = static_cast<size_t>(at - out.order.begin());
    }
  }
  return out;
}

std::optional<size_t> next_detent(const DetentOrder& order) {
  const size_t n = order.order.size();
  if (!order.found || n < 2) return std::nullopt;
  // `position` is a rank, not a list index. For {760, 400} with 0 active the order is {1, 0} and
  // the rank 1, so (1 + 1) % 2 = 0 selects list index 1.
  return order.order[(order.position + 1) % n];
}

std::optional<size_t> step_detent(const DetentOrder& order, std::string_view action) {
  int step = 0;
  if (action == "increment") step = 1;
  if (action == "decrement") step = -1;
  if (step == 0 || !order.found || order.order.empty()) return std::nullopt;
  const auto last = static_cast<long>(order.order.size()) - 1;
  // Signed arithmetic is needed: a decrement from rank 0 gives -1, which clamps to 0, where an
  // unsigned value would wrap round to a huge one.
  const long next = std::clamp(static_cast<long>(order.position) + step, 0L, last);
  if (next == static_cast<long>(order.position)) return std::nullopt;
  return order.order[static_cast<size_t>(next)];
}

std::optional<GrabberValue> grabber_value(const std::vector<float>& heights, std::optional<size_t> active) {
  if (heights.size() < 2) return std::nullopt;
  const DetentOrder order = detent_order(heights, active);
  GrabberValue value{0.0f, static_cast<float>(heights.size() - 1), std::nullopt};
  if (order.found) value.current = static_cast<float>(order.position);
  return value;
}

// Works in offsets, where larger means lower on screen. It rules out releases that did not move,
// then tests for dismissal, then picks a stop by flick direction or by distance.
ReleaseOutcome release_with_detents(const std::vector<float>& heights, float panel_height, size_t active,
                                    bool close_on_swipe, const PanRelease& release) {
  const size_t n = heights.size();
  std::vector<float> offsets(n);
  for (size_t i = 0; i < n; ++i) offsets[i] = detent_offset(panel_height, heights[i]);
  const float rest = active < n ? offsets[active] : 0.0f;
  // A missing translation stands at the resting offset, so it measures as no movement and settles
  // whatever its velocity.
  const float at = release.translation.value_or(rest);
  // The empty case has to leave here, before `sorted[n - 1]` is read.
  if (n == 0 || release.cancelled || std::abs(at - rest) < kLeastMove) return {ReleaseOutcome::Kind::Settle, 0, 0};
  const std::vector<size_t> order = detent_sorted_indices(offsets);
  std::vector<float> sorted(n);
  for (size_t k = 0; k < n; ++k) sorted[k] = offsets[order[k]];
  const float lowest = sorted[n - 1];
  const float v = release.velocity;
  // Dismissal needs a position below the lowest detent. In a panel of 800 with the lowest offset
  // at 400 the share is 0.3 * 400 = 120, so 530 dismisses and 450 does not, unless the velocity
  // reaches its threshold.
  if (at > lowest && close_on_swipe &&
      (v >= kDismissVelocity || at - lowest >= kDismissShare * (std::max(panel_height, 1.0f) - lowest))) {
    return {ReleaseOutcome::Kind::Dismiss, 0, 0};
  }
  size_t k = 0;
  if (v >= kFlickVelocity) {
    // The default when no stop lies further down: a downward flick from below the lowest detent
    // returns to it.
    k = n - 1;
    for (size_t i = 0; i < n; ++i) {
      if (sorted[i] > at) {
        k = i;
        break;
      }
    }
  } else if (v <= -kFlickVelocity) {
    k = 0;
    for (size_t i = n; i-- > 0;) {
      if (sorted[i] < at) {
        k = i;
        break;
      }
    }
  } else if (n > 1) {
    for (size_t i = 1; i < n; ++i) {
      // Strictly nearer, so a tie keeps the smaller offset and with it the taller detent: 200
      // between 0 and 400 goes to 0.
      if (std::abs(sorted[i] - at) < std::abs(sorted[k] - at)) k = i;
    }
  }
  // Maps the rank among sorted offsets back to the index in the caller's list.
  const size_t chosen = order[k];
  return {ReleaseOutcome::Kind::Snap, chosen, offsets[chosen]};
}

bool release_dismisses_plain(bool swipe_allowed, float panel_extent, const PanRelease& release) {
  // Upward movement counts as 0, so an upward pan cannot dismiss, however fast it ends.
  const float moved = std::max(release.translation.value_or(0.0f), 0.0f);
  if (!(moved > 0.0f) || release.cancelled || !swipe_allowed) return false;
  return moved >= kDismissShare * panel_extent || release.velocity >= kDismissVelocity;
}

SheetGeometry sheet_geometry(const std::vector<float>& heights, float panel_height, bool swipe_allowed,
                             float cover) {
  float lowest = 0.0f;
  bool any = false;
  for (float h : heights) {
    const float o = detent_offset(panel_height, h);
    // A NaN offset would make the later comparisons with `lowest` false and could stick, so it is
    // left out.
    if (std::isnan(o)) continue;
    if (!any || o > lowest) lowest = o;
    any = true;
  }
  const float extent = std::max(panel_height, 1.0f);
  SheetGeometry g;
  // With swiping the panel may travel its whole extent, otherwise only to the lowest detent. The
  // floors of 1 and 0.01 keep the limit above zero before the panel is measured.
  g.drag_limit = swipe_allowed ? extent : std::max(lowest, 0.01f);
  g.lowest_offset = lowest;
  g.lowest_height = std::max(extent - lowest, 1.0f);
  // Under a keyboard the full extent takes the place of the lowest offset: 760 instead of 360 for
  // heights {400, 760} in a panel of 760.
  g.keyboard_offset = cover > 0.0f ? extent : lowest;
  return g;
}

bool geometry_changed(const SheetGeometry& a, const SheetGeometry& b) {
  auto differs = [](float x, float y) { return std::isnan(x) || std::isnan(y) || x != y; };
  return differs(a.drag_limit, b.drag_limit) || differs(a.lowest_offset, b.lowest_offset) ||
         differs(a.lowest_height, b.lowest_height) || differs(a.keyboard_offset, b.keyboard_offset);
}

std::optional<float> keyboard_max_height(uint8_t side, float viewport_height, float safe_top, float cover) {
  if (side != kDetentSide || !(cover > 0.0f)) return std::nullopt;
  // For a viewport of 900, an inset of 44 and a cover of 400 this gives 456.
  return std::max(viewport_height - safe_top - cover, 0.0f);
}

}  // namespace qel_base::sheet
