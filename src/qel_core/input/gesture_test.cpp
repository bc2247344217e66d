/*
 * Runs tables of moves through candidate_claims, decide and decide_swept and checks each answer.
 * The claim tests cover axis locks, axis pans and offset pans; the decide tests work on
 * translations from the press, built on records from pan_of. The tests share no state, and each
 * table row carries all that its check needs. The values sit close to the limits, so a changed
 * comparison (past against at) or a changed order of the fail and activate checks turns a row red.
 */
#include "qel_core/input/gesture.h"

#include <gtest/gtest.h>

namespace qel_core::input {
namespace {

TEST(CandidateClaims, AxisLocksAndAxisPansSplitTheMovesBetweenTheAxes) {
  // The first three fields mirror the start of DirectionRecord: kind -1 is kAxisLock and 2 is
  // kPreferredAxis.
  struct Case {
    std::int32_t kind;
    std::uint8_t horizontal;
    std::uint8_t second;
    float dx, dy;
    bool claims;
  };
  // Signs do not matter to the choice of axis: (-6, 5) counts as more horizontal because 6 exceeds
  // 5.
  const Case cases[] = {
      // A horizontal lock loses ties; a vertical lock wins them.
      {-1, 1, 0, 5, 5, false},
      {-1, 0, 0, 5, 5, true},
      {-1, 1, 0, -6, 5, true},
      {-1, 0, 0, -6, 5, false},
      // A horizontal axis pan claims more horizontal moves, every move with
      // vertical set too; a vertical-only one claims the vertical moves.
      {2, 1, 0, 6, -5, true},
      {2, 1, 0, 5, 6, false},
      {2, 1, 1, 5, 6, true},
      {2, 0, 0, 5, 6, false},
      {2, 0, 1, 5, 6, true},
      {2, 0, 1, 6, 5, false},
  };
  for (const Case& c : cases) {
    // Aggregate initialization goes by position, so kind, horizontal and second must stay the
    // first fields of DirectionRecord in this order; the offsets and direction bytes keep their
    // defaults.
    DirectionRecord record{c.kind, c.horizontal, c.second};
    EXPECT_EQ(candidate_claims(record, c.dx, c.dy), c.claims)
        << c.kind << " h" << int{c.horizontal} << " s" << int{c.second} << " (" << c.dx << ", " << c.dy << ")";
  }
}

TEST(CandidateClaims, OffsetPansClaimOnlyWhenTheyActivate) {
  DirectionRecord record;
  // Kind 0 is neither a lock, nor an axis pan, nor kNone, so the claim goes through decide, and
  // only Activate counts as a claim.
  record.kind = 0;
  record.active_offset[0] = 10;
  record.fail_offset[1] = 4;
  EXPECT_FALSE(candidate_claims(record, 10, 0)) << "at the offset is not past it";
  // Here x is past 10 in the negative direction, while y at exactly 4 has not yet passed its fail
  // offset.
  EXPECT_TRUE(candidate_claims(record, -10.5f, 4));
  EXPECT_FALSE(candidate_claims(record, 30, -5)) << "the vertical move failed first";
}

// Builds an offset pan; the arguments are activate x, activate y, fail x, fail y, then the two
// direction bytes. An argument of {} leaves that offset unset, which differs from an offset of 0,
// and 255 means no direction.
DirectionRecord pan_of(std::optional<float> ax, std::optional<float> ay, std::optional<float> fx,
                       std::optional<float> fy, std::uint8_t first = 255, std::uint8_t second = 255) {
  DirectionRecord r;
  r.kind = 0;
  r.active_offset = {ax, ay};
  r.fail_offset = {fx, fy};
  r.direction = {first, second};
  return r;
}

TEST(Decide, OffsetsDirectionsAndFailuresDecideTheTranslation) {
  constexpr auto F = Decision::Fail;
  constexpr auto A = Decision::Activate;
  constexpr auto U = Decision::Undecided;
  struct Case {
    const char* what;
    DirectionRecord record;
    float dx, dy;
    Decision expected;
  };
  // With no offsets set, the straight distance counts: (6, 8) is exactly 10 and waits, (6, 8.1) is
  // about 10.08 and activates. One set offset turns that rule off, so (1, 50) waits under an x
  // offset of 5. With a direction to the right, (4, 12) fails because 12 across exceeds 4 along,
  // unless a cross fail offset such as 30 is set and not yet passed.
  const Case cases[] = {
      {"nothing set: 10 DIPs of any direction", pan_of({}, {}, {}, {}), 6, 8, U},
      {"nothing set: past 10 DIPs", pan_of({}, {}, {}, {}), 6, 8.1f, A},
      {"x offset only: y never activates", pan_of(5, {}, {}, {}), 1, 50, U},
      {"x offset passed", pan_of(5, {}, {}, {}), -5.5f, 0, A},
      {"y offset when x does not", pan_of(5, 3, {}, {}), 1, 3.5f, A},
      {"fail offset first", pan_of(5, {}, {}, 2), 20, 2.5f, F},
      {"first byte 1 is right: along it", pan_of({}, {}, {}, {}, 1), 11, 3, A},
      {"first byte 1 is right: against it", pan_of({}, {}, {}, {}, 1), -11, 0, F},
      {"second byte wins: 0 is right", pan_of({}, {}, {}, {}, 0, 0), 11, 0, A},
      {"second byte 2 is down", pan_of({}, 4, {}, {}, 255, 2), 1, 5, A},
      {"more across than along fails without a cross fail offset", pan_of({}, {}, {}, {}, 1), 4, 12, F},
      {"a cross fail offset keeps it waiting", pan_of({}, {}, {}, 30, 1), 4, 12, U},
      {"along must not be less than across", pan_of(2, {}, {}, 40, 1), 3, 5, U},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide(c.record, c.dx, c.dy), c.expected) << c.what;
  }
}

TEST(Decide, TheSweptRuleTakesTheFirstStepThatDecides) {
  // Along (0, 0) -> (10, 14) x passes 3 at (3.33, 4.67), before y passes
  // its fail offset 5; the end point alone would fail.
  const DirectionRecord record = pan_of(3, {}, {}, 5);
  // At the end point both limits are passed, x 10 over 3 and y 14 over 5, and the failure takes
  // precedence.
  EXPECT_EQ(decide(record, 10, 14), Decision::Fail);
  // The segment is about 17.2 long, so 18 steps keep each within one DIP. The fifth step has x at
  // 2.78 and decides nothing; the sixth has x at 3.33 and y at 4.67 and activates, one step before
  // y would reach 5.44.
  EXPECT_EQ(decide_swept(record, 0, 0, 10, 14), Decision::Activate);
  // From a translation already past y's fail offset the first step fails.
  EXPECT_EQ(decide_swept(record, 0, 6, 10, 6), Decision::Fail);
  // The whole segment stays short of the offset 20, so no step decides.
  EXPECT_EQ(decide_swept(pan_of(20, {}, {}, {}), 0, 0, 15, 0), Decision::Undecided);
  // No movement is one step at the end point.
  EXPECT_EQ(decide_swept(pan_of({}, {}, {}, {}), 11, 0, 11, 0), Decision::Activate);
}

}  // namespace
}  // namespace qel_core::input
