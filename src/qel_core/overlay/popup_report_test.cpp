// A popup window's report of where the platform put it: taken only for an
// overlay placed against an anchor in a size-only window, kept as the
// placement to report, and turned into a size limit on an axis where the
// popup came out smaller than the overlay.
#include "qel_core/overlay/popup_report.h"

#include <gtest/gtest.h>

#include <limits>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/overlay/bounds.h"
#include "qel_core/overlay/anchor_state.h"
#include "qel_core/overlay/placement.h"
#include "qel_core/records/event_kind.h"

namespace qel_core::overlay::popup_report_test {
namespace {

using frame::testing::CoreFixture;

constexpr records::NodeId kOverlay = 5;
constexpr records::NodeId kPopupWindow = 7;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::array<float, 4> kAnchor{50, 50, 80, 20};

// A 200 x 100 overlay placed once against kAnchor in a window that gives
// only its size.
struct PopupReport : ::testing::Test, CoreFixture {
  // The placement at the end is needed: it records the side, the anchor and the 200 x 100 size
  // that a report is checked against. Without it each report would be dropped.
  PopupReport() {
    create(kOverlay, messages::element_kind::kOverlay);
    insert(1, kOverlay);
    record().bounds_id = kPopupWindow;
    (void)set_window_bounds(core, kPopupWindow, tree::BoundsEntry{0, tree::kBoundsSizeOnly, {1000, 1000, 0, 0}});
    (void)place(core, key(kOverlay), tree::PlacedAnchor{kAnchor, false}, {0, 0, 200, 100});
  }
  tree::OverlayRecord& record() { return core.tree().overlays().records.at(key(kOverlay)); }
  // The default position is right below the anchor, 50 + 20 = 70, since this fixture sets no gap.
  bool report(std::array<float, 2> size, std::array<float, 2> position = {50, 70},
              std::uint8_t side = tree::kSideBottom) {
    return take_popup_placement(core, {kOverlay, position, size, side});
  }
};

// The cases share one record and build on each other, so their order matters. The threshold is 200
// - 0.5 = 199.5 across and 99.5 down: 199.6 passes as a fit, 150 does not. For 180 x 60 the width
// keeps the earlier 120, while the height gets its first limit, 60.
TEST_F(PopupReport, AnAxisThePopupCouldNotFillBecomesALimit) {
  struct Case {
    const char* name;
    std::array<float, 2> reported;
    bool limit;
    std::array<float, 2> limits;
  };
  const Case cases[] = {
      {"it fit", {200, 100}, false, {}},
      {"within half a point", {199.6f, 100}, false, {}},
      {"narrower", {150, 100}, true, {150, kInf}},
      {"narrower still, after a wider one", {120, 100}, true, {120, kInf}},
      {"wider again: the smaller limit stays", {180, 60}, true, {120, 60}},
      {"it fit again: the limit of the same anchor stays", {200, 100}, true, {120, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)report(c.reported);
    EXPECT_EQ(record().popup_limit.set, c.limit);
    // Without a limit the sizes carry no meaning and are not compared.
    if (c.limit) {
      EXPECT_EQ(record().popup_limit.size, c.limits);
    }
  }
  // The window offers 1000 x 1000, so the 120 x 60 can come only from the recorded limit.
  EXPECT_EQ(layer_available_size(core, key(kOverlay), kPopupWindow, kAnchor), (std::array<float, 2>{120, 60}))
      << "the room the overlay is told of";
}

TEST_F(PopupReport, TheReportedPlacementIsWhatTheNextPlacementReports) {
  listen(kOverlay, static_cast<std::uint8_t>(records::EventKind::Position));
  // Cleared so that the flag seen below was raised by the report and not by the setup.
  core.layout_needed = false;
  EXPECT_TRUE(report({200, 100}, {50, 20}, tree::kSideTop));
  EXPECT_TRUE(core.layout_needed) << "a change asks for a frame";
  EXPECT_FALSE(report({200, 100}, {50, 20}, tree::kSideTop)) << "the same report writes nothing";
  // Placing by itself would give (50, 70) below the anchor; (50, 20) shows that the report was
  // used. Anchor and size are the same as when it was taken.
  EXPECT_EQ(place(core, key(kOverlay), tree::PlacedAnchor{kAnchor, false}, {0, 0, 200, 100}),
            (std::array<float, 2>{50, 20}));
  EXPECT_EQ(record().side, tree::kSideTop);
  // The anchor is 10 further right, so the kept report no longer matches and the side is worked
  // out afresh: x 60, y 50 + 20 = 70.
  EXPECT_EQ(place(core, key(kOverlay), tree::PlacedAnchor{{60, 50, 80, 20}, false}, {0, 0, 200, 100}),
            (std::array<float, 2>{60, 70}))
      << "a report for another anchor does not apply";
}

// The 10 x 10 size is far below 200 x 100 and would set a limit if it were taken, so a false
// answer here comes from a guard and not from a report that changes nothing.
TEST_F(PopupReport, AReportIsDroppedUnlessTheOverlayIsPlacedInASizeOnlyWindow) {
  EXPECT_FALSE(take_popup_placement(core, {99, {0, 0}, {10, 10}, 1})) << "no such overlay";
  EXPECT_FALSE(report({10, 10}, {0, 0}, 9)) << "no such side";
  (void)set_window_bounds(core, kPopupWindow, tree::BoundsEntry{0, tree::kBoundsRect, {0, 0, 1000, 1000}});
  EXPECT_FALSE(report({10, 10})) << "the window gives a rectangle";
  (void)set_window_bounds(core, kPopupWindow, tree::BoundsEntry{0, tree::kBoundsSizeOnly, {1000, 1000, 0, 0}});
  (void)store_anchor_state(core, key(kOverlay), {});
  // The size-only bounds are back by now, which leaves the missing anchor as the sole reason to
  // refuse.
  EXPECT_FALSE(report({10, 10})) << "not anchored";
}

}  // namespace
}  // namespace qel_core::overlay::popup_report_test
