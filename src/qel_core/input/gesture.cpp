/*
 * Decides from a movement's offsets whether a pan activates, fails or stays open. The swept form
 * walks a segment and applies the same decision at each step, so a fast move is judged by what it
 * crossed first. The claim check compares axes for two kinds of record and uses the decision for
 * the others.
 */
#include "qel_core/input/gesture.h"

#include <algorithm>
#include <cmath>

namespace qel_core::input {
namespace {

// The distance a pan moves before it activates when nothing else is set.
constexpr float kDefaultActivation = 10.0f;

// A direction as a unit vector, or none.
std::optional<std::array<float, 2>> direction_of(const DirectionRecord& record) {
  // The second byte counts right, left, down, up; the first left, right,
  // up, down.
  static constexpr std::array<std::array<float, 2>, 4> kSecond{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
  static constexpr std::array<std::array<float, 2>, 4> kFirst{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
  // The second byte wins when both are set; a value above 3 means no direction.
  if (record.direction[1] <= 3) return kSecond[record.direction[1]];
  if (record.direction[0] <= 3) return kFirst[record.direction[0]];
  return std::nullopt;
}

}  // namespace

Decision decide(const DirectionRecord& record, float dx, float dy) {
  const float ax = std::fabs(dx);
  const float ay = std::fabs(dy);
  // Fail limits come first, so a move past both a fail and an active offset fails. Exactly at a
  // limit nothing happens yet.
  if (record.fail_offset[0] && ax > *record.fail_offset[0]) return Decision::Fail;
  if (record.fail_offset[1] && ay > *record.fail_offset[1]) return Decision::Fail;
  const auto direction = direction_of(record);
  if (!direction) {
    const bool any = record.active_offset[0] || record.active_offset[1];
    if (record.active_offset[0] && ax > *record.active_offset[0]) return Decision::Activate;
    if (record.active_offset[1] && ay > *record.active_offset[1]) return Decision::Activate;
    // The default applies only when neither offset is set: with just a horizontal offset, a purely
    // vertical move stays undecided.
    if (!any && std::hypot(dx, dy) > kDefaultActivation) return Decision::Activate;
    return Decision::Undecided;
  }
  const bool horizontal = (*direction)[0] != 0;
  // Signed progress in the wanted direction: for up, (0, -1), a dy of -12 gives 12.
  const float along = dx * (*direction)[0] + dy * (*direction)[1];
  const float cross = horizontal ? ay : ax;
  const auto& own = record.active_offset[horizontal ? 0 : 1];
  const float limit = own.value_or(kDefaultActivation);
  if (along >= cross && along > limit) return Decision::Activate;
  if (along < -limit) return Decision::Fail;
  const bool cross_fails = record.fail_offset[horizontal ? 1 : 0].has_value();
  // With the limit at 10 and right wanted, (12, 13) fails here as mostly sideways. A fail offset
  // on the cross axis replaces this rule, and the move stays undecided until that offset is
  // passed.
  if (!cross_fails && cross > limit && along < cross) return Decision::Fail;
  return Decision::Undecided;
}

Decision decide_swept(const DirectionRecord& record, float ux, float uy, float wx, float wy) {
  const float length = std::hypot(wx - ux, wy - uy);
  // A segment too long to step (or not finite) is decided at its end.
  const int steps = std::isfinite(length) && length < 1e6f ? std::max(static_cast<int>(std::ceil(length)), 1) : 1;
  // Steps are about one unit long. With right wanted, limit 10 and a vertical fail offset of 20, a
  // jump from (0, 0) to (30, 25) would fail at its end, but activates on the way at about (10.5,
  // 8.75).
  for (int k = 1; k <= steps; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(steps);
    const Decision d = decide(record, ux + (wx - ux) * t, uy + (wy - uy) * t);
    if (d != Decision::Undecided) return d;
  }
  return Decision::Undecided;
}

bool candidate_claims(const DirectionRecord& record, float dx, float dy) {
  const float ax = std::fabs(dx);
  const float ay = std::fabs(dy);
  switch (record.kind) {
    // A tie goes to the vertical side, so equal movement on both axes is not claimed by a
    // horizontal record.
    case DirectionRecord::kAxisLock: return record.horizontal != 0 ? ax > ay : ay >= ax;
    case DirectionRecord::kPreferredAxis:
      // A horizontal record with second set claims any movement; a vertical one needs both second
      // and a mostly vertical move.
      if (record.horizontal != 0) return ax > ay || record.second != 0;
      return ay >= ax && record.second != 0;
    default: return decide(record, dx, dy) == Decision::Activate;
  }
}

}  // namespace qel_core::input
