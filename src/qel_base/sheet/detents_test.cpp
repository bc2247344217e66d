/*
 * Pins down the detent arithmetic with tables of plain values, with no window or signals involved.
 * The tests follow the order in which a sheet uses the functions: heights from the viewport, the
 * active and effective detent, the grabber, the release of a drag, then geometry and the keyboard
 * cap. Many rows sit on or beside a boundary, such as ties, thresholds, empty lists and NaN, so a
 * changed comparison operator shows up as one named row.
 */
#include "qel_base/sheet/detents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qel_base::sheet {
namespace {

// These repeat the side numbers that the code under test works with. Only the value 1 has detents
// there, so `kBottom` must stay equal to that constant, which is private to its source file.
constexpr uint8_t kTop = 0;
constexpr uint8_t kBottom = 1;
constexpr uint8_t kLeft = 2;

// The amount is a filler for these two kinds: neither the height calculation nor the matching
// reads it.
const m::Detent kMediumDetent{kMedium, 0};
const m::Detent kLargeDetent{kLarge, 0};
m::Detent height(float h) { return {kHeight, h}; }
m::Detent fraction(float f) { return {kFraction, f}; }

// Checks each kind against the available height, which is 760 for a viewport of 800 with an inset
// of 40.
TEST(SheetDetentHeights, ResolveAgainstTheViewport) {
  struct Case {
    std::string name;
    uint8_t side;
    m::DetentList detents;
    float viewport, top;
    std::vector<float> want;
  };
  // The clamped rows go past both ends: 1.5 becomes the full 760 and -0.5 becomes 0. With an inset
  // of 80 in a viewport of 100, medium shows that it is half of the viewport first, 50, and only
  // then cut to 20.
  const Case cases[] = {
      {"medium is half the viewport, large the available height", kBottom, {kMediumDetent, kLargeDetent}, 800, 40,
       {400, 760}},
      {"fractions are shares of the available height, clamped", kBottom, {fraction(1.5f), fraction(-0.5f),
       fraction(0.5f)}, 800, 40, {760, 0, 380}},
      {"a height is clamped into the available height", kBottom, {height(5000), height(-3), height(120)}, 800, 40,
       {760, 0, 120}},
      {"medium never passes the available height", kBottom, {kMediumDetent}, 100, 80, {20}},
      {"a top inset taller than the viewport leaves nothing", kBottom, {kLargeDetent, kMediumDetent}, 100, 300,
       {0, 0}},
      {"a left sheet has no detents", kLeft, {kMediumDetent, kLargeDetent}, 800, 0, {}},
      {"a top sheet has no detents", kTop, {kMediumDetent}, 800, 0, {}},
      {"no detents, no heights", kBottom, {}, 800, 0, {}},
  };
  for (const Case& c : cases) {
    // Adds the row's name to the message of any failure in this scope, since the comparison alone
    // would not tell which row failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detent_heights(c.side, c.detents, c.viewport, c.top), c.want);
  }
}

// Heights are given by hand here, not computed, so matching against the list and the fallback to
// the smallest can be checked apart from the height calculation.
TEST(SheetActiveDetent, FollowsTheTargetElseTheSmallest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string name;
    std::vector<float> heights;
    m::DetentList detents;
    m::OptionalDetent controlled, own;
    std::optional<size_t> want;
  };
  // In the first row the smallest height is deliberately not first, so returning index 0 by
  // default would fail. The NaN row has the same entry as list member and as target, yet falls
  // back to the smaller height, 100, at index 1.
  const Case cases[] = {
      {"no target: the smaller height, not the first", {760, 400}, {kLargeDetent, kMediumDetent}, {}, {}, 1},
      {"the controlled detent wins over the own one", {400, 760}, {kMediumDetent, kLargeDetent}, kLargeDetent,
       kMediumDetent, 1},
      {"the own detent without a controlled one", {400, 760}, {kMediumDetent, kLargeDetent}, {}, kLargeDetent, 1},
      {"a height not in the list falls back to the smallest", {320, 760}, {height(320), kLargeDetent}, height(300),
       {}, 0},
      {"a height matches by value", {200, 320}, {height(200), height(320)}, height(320), {}, 1},
      {"the first of equal entries", {400, 400}, {kMediumDetent, kMediumDetent}, kMediumDetent, {}, 0},
      {"the first of equal smallest heights", {500, 300, 300}, {kLargeDetent, height(300), fraction(0.5f)}, {}, {},
       1},
      {"a NaN value never matches", {760, 100}, {kLargeDetent, height(nan)}, height(nan), {}, 1},
      {"no heights, no active detent", {}, {kMediumDetent}, kMediumDetent, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(active_detent(c.heights, c.detents, c.controlled, c.own), c.want);
  }
}

// Feeds the result of `keyboard_cover` into `effective_detent`, so the rows state the raw keyboard
// height and inset and test both functions together.
TEST(SheetEffectiveDetent, TheKeyboardMakesTheTallestEffective) {
  struct Case {
    std::string name;
    std::vector<float> heights;
    std::optional<size_t> active;
    float keyboard, bottom_inset;
    std::optional<size_t> want;
  };
  // The row for a keyboard of 20 with an inset of 34 separates the two conditions: a keyboard is
  // present, but its cover is 0 and the active detent stays. With equal tallest heights the last
  // is taken, index 2, the opposite of the rule for the smallest.
  const Case cases[] = {
      {"no keyboard: the active detent", {400, 760}, 0, 0, 0, 0},
      {"a keyboard above the inset: the tallest", {400, 760}, 0, 300, 34, 1},
      {"a keyboard within the inset counts for nothing", {400, 760}, 0, 20, 34, 0},
      {"the last of equal tallest heights", {760, 400, 760}, 1, 300, 0, 2},
      {"no heights: none while the keyboard is up", {}, std::nullopt, 300, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(effective_detent(c.heights, c.active, keyboard_cover(c.keyboard, c.bottom_inset)), c.want);
  }
  EXPECT_EQ(keyboard_cover(300, 34), 266);
}

// A press cycles through the detents and wraps at the top, while accessibility actions stop at
// both ends; the same `DetentOrder` serves both.
TEST(SheetGrabber, PressesWrapAndActionsClamp) {
  // ["large", "medium"] with large active: the order is [1, 0], position 1.
  const std::vector<float> large_medium{760, 400};
  // The list runs from tall to short, so list indices and ranks disagree and mixing them up cannot
  // go unnoticed.
  DetentOrder order = detent_order(large_medium, 0);
  EXPECT_EQ(order.order, (std::vector<size_t>{1, 0}));
  EXPECT_TRUE(order.found);
  EXPECT_EQ(order.position, 1u);
  EXPECT_EQ(next_detent(order), 1u) << "medium after large";
  EXPECT_EQ(next_detent(detent_order(large_medium, 1)), 0u) << "then large again";

  // [Height(200), "medium", "large"] on 800 px: increments go up and stop.
  const std::vector<float> three = detent_heights(kBottom, {height(200), kMediumDetent, kLargeDetent}, 800, 0);
  // The heights are 200, 400 and 800, already ascending, so here rank and list index agree and the
  // expected numbers read as steps.
  EXPECT_EQ(step_detent(detent_order(three, 0), "increment"), 1u);
  EXPECT_EQ(step_detent(detent_order(three, 1), "increment"), 2u);
  // An action at an end reports nothing, not the same index again, so a caller can tell that there
  // is no change to make.
  EXPECT_EQ(step_detent(detent_order(three, 2), "increment"), std::nullopt);
  EXPECT_EQ(step_detent(detent_order(three, 0), "decrement"), std::nullopt);
  EXPECT_EQ(step_detent(detent_order(three, 2), "decrement"), 1u);
  EXPECT_EQ(step_detent(detent_order(three, 1), "Increment"), std::nullopt) << "names compare exactly";
  EXPECT_EQ(step_detent(detent_order(three, 1), "activate"), std::nullopt);
  // The range counts detents, not pixels: three of them give 0 to 2, and the middle one stands at
  // 1.
  EXPECT_EQ(grabber_value(three, 1), (GrabberValue{0, 2, 1.0f}));

  // One detent: no value, presses and actions select nothing.
  const std::vector<float> one{400};
  EXPECT_EQ(grabber_value(one, 0), std::nullopt);
  EXPECT_EQ(next_detent(detent_order(one, 0)), std::nullopt);
  EXPECT_EQ(step_detent(detent_order(one, 0), "increment"), std::nullopt);

  // Equal heights keep list order, and presses move between them.
  const std::vector<float> equal{400, 400};
  // Stable order is what makes both presses below work: the ranks of equal heights stay distinct,
  // so a press leads from one to the other and back.
  EXPECT_EQ(detent_order(equal, 0).order, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(next_detent(detent_order(equal, 0)), 1u);
  EXPECT_EQ(next_detent(detent_order(equal, 1)), 0u);

  // No active detent: nothing moves and the value has no current.
  EXPECT_EQ(next_detent(detent_order({}, std::nullopt)), std::nullopt);
  // The range is still given when no detent is active; only the current value is missing.
  EXPECT_EQ(grabber_value({400, 760}, std::nullopt), (GrabberValue{0, 1, std::nullopt}));
}

// Every row reads the translation as the panel's offset from fully open, not as the distance moved
// since the press. With medium active the panel therefore rests at 400, and 390 is a move of 10
// upwards.
TEST(SheetRelease, ChoosesTheRestingDetent) {
  using Kind = ReleaseOutcome::Kind;
  // An 800 px window, a panel 800 high, detents medium (400) and large (800):
  // offsets 400 and 0.
  const std::vector<float> heights = detent_heights(kBottom, {kMediumDetent, kLargeDetent}, 800, 0);
  // Fatal, because the offsets quoted in the rows below hold only for these two heights.
  ASSERT_EQ(heights, (std::vector<float>{400, 800}));
  struct Case {
    std::string name;
    size_t active;
    bool close_on_swipe;
    PanRelease release;
    ReleaseOutcome want;
  };
  // The dismissal rows turn on 0.3 * (800 - 400) = 120 pixels below offset 400: 450 is 50 below
  // and snaps back, 530 is 130 below and dismisses. At 410 the distance is too short, but a
  // velocity of 800 just meets the threshold. The last three rows carry a velocity above that
  // threshold and still settle, which shows that the checks for movement and cancellation come
  // first.
  const Case cases[] = {
      {"330 at rest settles on the nearer medium", 1, false, {330.0f, 0, false}, {Kind::Snap, 0, 400}},
      {"200 is a tie: the taller wins", 1, false, {200.0f, 0, false}, {Kind::Snap, 1, 0}},
      {"100 flicked down goes to the next below", 1, false, {100.0f, 600, false}, {Kind::Snap, 0, 400}},
      {"390 flicked up goes to the next above", 0, false, {390.0f, -600, false}, {Kind::Snap, 1, 0}},
      {"flicked down past the lowest stays on it", 0, false, {450.0f, 600, false}, {Kind::Snap, 0, 400}},
      {"flicked up past the top stays on the tallest", 1, false, {-40.0f, -600, false}, {Kind::Snap, 1, 0}},
      {"450 without swipe to close: nearest, medium", 1, false, {450.0f, 0, false}, {Kind::Snap, 0, 400}},
      {"450 with swipe: 50 is short of 120", 1, true, {450.0f, 0, false}, {Kind::Snap, 0, 400}},
      {"530 with swipe: 130 reaches 120 and dismisses", 1, true, {530.0f, 0, false}, {Kind::Dismiss, 0, 0}},
      {"a fast swipe below the lowest dismisses", 0, true, {410.0f, 800, false}, {Kind::Dismiss, 0, 0}},
      {"a move under half a pixel settles", 0, true, {400.4f, 900, false}, {Kind::Settle, 0, 0}},
      {"no translation is no move", 0, true, {std::nullopt, 900, false}, {Kind::Settle, 0, 0}},
      {"a cancelled pan only settles", 1, true, {700.0f, 900, true}, {Kind::Settle, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The outcome is compared whole, so Settle and Dismiss must also leave index and target at 0.
    EXPECT_EQ(release_with_detents(heights, 800, c.active, c.close_on_swipe, c.release), c.want);
  }
  // One detent: every slow release goes back to it.
  EXPECT_EQ(release_with_detents({400}, 800, 0, false, {100.0f, 0, false}), (ReleaseOutcome{Kind::Snap, 0, 400}));
}

// The extent is 500 in every row, which puts the distance threshold at 150.
TEST(SheetRelease, WithoutDetentsDismissesOnlyWhenSwipingIsAllowed) {
  struct Case {
    std::string name;
    bool swipe_allowed;
    PanRelease release;
    bool want;
  };
  // The pair 150 and 149 fixes the threshold as inclusive. The flick row moves only 10, so its
  // velocity alone must be enough, and the upward row is just as fast but must not dismiss.
  const Case cases[] = {
      {"30% of the extent dismisses", true, {150.0f, 0, false}, true},
      {"short of 30% stays", true, {149.0f, 0, false}, false},
      {"a flick dismisses", true, {10.0f, 800, false}, true},
      {"an upward pan never dismisses", true, {-200.0f, 900, false}, false},
      {"a cancelled pan never dismisses", true, {300.0f, 900, true}, false},
      {"without swiping (or off the bottom) nothing dismisses", false, {400.0f, 900, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(release_dismisses_plain(c.swipe_allowed, 500, c.release), c.want);
  }
}

// Expected values are listed as drag limit, lowest offset, lowest height and keyboard offset.
TEST(SheetGeometry, FollowsTheHeightsAndTheKeyboard) {
  struct Case {
    std::string name;
    std::vector<float> heights;
    float panel;
    bool swipe;
    float cover;
    SheetGeometry want;
  };
  // For heights 400 and 760 in a panel of 760 the offsets are 360 and 0, so the lowest offset is
  // 360 and the lowest height 760 - 360 = 400. The first two rows differ only in the drag limit,
  // the third only in the keyboard offset. A panel of 0 gives offsets of 0 and leaves the floors
  // of 1 and 0.01 visible.
  const Case cases[] = {
      {"[400, 760] in 760 with swiping", {400, 760}, 760, true, 0, {760, 360, 400, 360}},
      {"[400, 760] in 760 without", {400, 760}, 760, false, 0, {360, 360, 400, 360}},
      {"the keyboard makes the full height the keyboard offset", {400, 760}, 760, false, 266, {360, 360, 400, 760}},
      {"not measured yet, swiping", {400, 760}, 0, true, 0, {1, 0, 1, 0}},
      {"not measured yet, no swiping", {400, 760}, 0, false, 0, {0.01f, 0, 1, 0}},
      {"no heights", {}, 500, false, 0, {0.01f, 0, 500, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sheet_geometry(c.heights, c.panel, c.swipe, c.cover), c.want);
  }
  const SheetGeometry g{760, 360, 400, 360};
  EXPECT_FALSE(geometry_changed(g, g));
  // Only the last field differs, so a comparison that forgot it would fail here.
  EXPECT_TRUE(geometry_changed(g, {760, 360, 400, 361}));
  // Both sides are built alike, so the NaN in the first field is the only thing that can make them
  // differ.
  EXPECT_TRUE(geometry_changed({std::nanf(""), 0, 1, 0}, {std::nanf(""), 0, 1, 0})) << "a NaN always differs";
}

// Walks through the two conditions for a cap, the bottom side and a keyboard that covers
// something, and the floor at 0 when the cover of 400 exceeds the viewport of 300.
TEST(SheetPanelCap, OnlyABottomSheetAboveTheKeyboard) {
  EXPECT_EQ(keyboard_max_height(kBottom, 900, 0, 400), 500.0f);
  EXPECT_EQ(keyboard_max_height(kBottom, 900, 44, 400), 456.0f);
  EXPECT_EQ(keyboard_max_height(kBottom, 300, 0, 400), 0.0f) << "never negative";
  // No cover must give no cap at all, which differs from a cap equal to the full viewport of 900.
  EXPECT_EQ(keyboard_max_height(kBottom, 900, 0, 0), std::nullopt);
  EXPECT_EQ(keyboard_max_height(kLeft, 900, 0, 400), std::nullopt);
}

}  // namespace
}  // namespace qel_base::sheet
