/*
 * Keeps the platform's answer about a popup in the overlay's record: position and side for the
 * next placement, and a size limit on an axis that came out short. The guards run first, so a
 * refused report writes nothing. What is kept is tied to the anchor rectangle of the last
 * placement. Layout and an overlay refresh are asked for only when a kept value changed, so a
 * repeated report does not cause another frame.
 */
#include "qel_core/overlay/popup_report.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qel_core/overlay/bounds.h"
#include "qel_core/state/core_state.h"

namespace qel_core::overlay {

namespace {

constexpr float kUnlimited = std::numeric_limits<float>::infinity();
constexpr float kSmallerBy = 0.5f;

}  // namespace

bool take_popup_placement(state::CoreState& core, const PopupPlacement& report) {
  tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(report.overlay);
  // The key must still lead to an element with the reported id.
  if (!key || !tree.contains(*key) || tree.element(*key).id != report.overlay) return false;
  const auto found = tree.overlays().records.find(*key);
  if (found == tree.overlays().records.end()) return false;
  tree::OverlayRecord& r = found->second;
  if (!r.bounds_id || !r.anchored_state.anchored() || r.side == tree::kNoSide || report.side > tree::kSideRight)
    return false;
  const tree::BoundsEntry* e = bounds_entry(core, *r.bounds_id);
  if (!e || e->kind != tree::kBoundsSizeOnly) return false;

  const std::array<float, 4>& anchor = r.anchored_state.rect;
  const std::array<float, 2> placed{r.bounds[2], r.bounds[3]};
  // A limit from another anchor rectangle counts as none, and both axes start again from infinity.
  const bool current = r.popup_limit.set && r.popup_limit.anchor == anchor;
  std::array<float, 2> limit = current ? r.popup_limit.size : std::array<float, 2>{kUnlimited, kUnlimited};
  bool smaller = false;
  for (std::size_t axis = 0; axis < 2; ++axis) {
    if (report.size[axis] < placed[axis] - kSmallerBy) {
      // The lower value wins: with 120 recorded, a report of 180 against a placed 200 leaves 120.
      limit[axis] = std::fmin(limit[axis], report.size[axis]);
      smaller = true;
    }
  }
  tree::PopupSizeLimit next{smaller || current, anchor, limit};
  // An unset limit is put back to its defaults, so no old anchor or size stays in it.
  if (!next.set) next = tree::PopupSizeLimit{};

  tree::ReportedPlacement& cache = r.reported_placement;
  const bool cache_same = cache.side == report.side && cache.anchor == anchor && cache.size == placed &&
                          cache.position == report.position;
  const tree::PopupSizeLimit& old = r.popup_limit;
  // Two unset limits are equal whatever else they hold.
  const bool limit_same = old.set == next.set && (!next.set || (old.anchor == next.anchor &&
                                                                old.size == next.size));
  if (cache_same && limit_same) return false;
  cache = tree::ReportedPlacement{anchor, placed, report.position, report.side};
  r.popup_limit = next;
  core.layout_needed = true;
  core.dispatcher.flags().overlay_refresh = true;
  return true;
}

}  // namespace qel_core::overlay
