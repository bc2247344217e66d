/*
 * Checks how monitors given in physical pixels become logical screens, how a rectangle is matched
 * to a screen, and how coordinates convert between the two systems. The layout, entry and refresh
 * tests install made-up monitors and read the outcome from enumerate() or the cache. The
 * arrangement, matching and conversion tests fill ScreenEntry values by hand and need no fixture.
 * Expected logical sizes are physical sizes divided by the scale, which is the DPI over 96.
 */
#include "qel_platform_windows/screens/screens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "os/testing/fault.h"
#include "os/window/monitors.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/testing/monitor_fixture.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::screens {
namespace {

namespace w = os::window;

using testing::FixtureMonitor;
using testing::describe_monitor;
using testing::use_monitors;

// A screen as the test expects it: its display name and logical bounds.
struct Placed {
  std::string name;
  LogicalRect bounds;
};

// Keeps the list's order, so a comparison by index also checks the sorting.
std::vector<Placed> placed(const std::vector<ScreenEntry>& entries) {
  std::vector<Placed> out;
  for (const ScreenEntry& e : entries) out.push_back({e.screen.name, e.screen.bounds});
  return out;
}

class ScreensTest : public testing::UiFixture {};

TEST(DisplayIdTest, IsTheFnv1aHashAndPrintsAsSixteenHexDigits) {
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(display_id_text(0xaf63dc4c8601ec8cull), "af63dc4c8601ec8c");
  EXPECT_EQ(display_id_text(0x1f), "000000000000001f");
  EXPECT_EQ(display_id_text(0), "0000000000000000");
}

TEST_F(ScreensTest, LayoutKeepsEachScreensScaleBesideItsNeighbour) {
  struct Case {
    const char* what;
    std::vector<FixtureMonitor> monitors;
    std::vector<Placed> expected;  // in the list's order
  };
  // Monitor rectangles are left, top, right, bottom in pixels; expected bounds are x, y, width,
  // height. In the first case 3840 x 2160 at 192 DPI has scale 2, hence 1920 x 1080. In the
  // fourth, C starts at the primary's corner, (1920, 1080) / 2 = (960, 540), while the isolated F
  // gets 8000 / 2 = 4000 from the primary's scale but its size from its own. The primary is listed
  // first even when another screen lies to its left.
  const Case cases[] = {
      {"a 200 % screen right of the primary starts at its logical right edge",
       {{"P", {0, 0, 1920, 1080}, 96, true}, {"R", {1920, 0, 5760, 2160}, 192}},
       {{"Panel P", {0, 0, 1920, 1080}}, {"Panel R", {1920, 0, 1920, 1080}}}},
      {"a screen left of the primary at another scale ends at x = 0",
       {{"P", {0, 0, 1920, 1080}, 96, true}, {"L", {-3840, 0, 0, 2160}, 192}},
       {{"Panel P", {0, 0, 1920, 1080}}, {"Panel L", {-1920, 0, 1920, 1080}}}},
      {"a screen touching only a later one is placed in the second pass",
       {{"P", {0, 0, 1920, 1080}, 96, true}, {"B", {0, 1080, 1920, 2160}}, {"A", {-1920, 2160, 0, 3240}}},
       {{"Panel P", {0, 0, 1920, 1080}}, {"Panel A", {-1920, 2160, 1920, 1080}}, {"Panel B", {0, 1080, 1920, 1080}}}},
      {"a screen touching at a corner goes beside it; one touching nothing keeps origin / first scale",
       {{"P", {0, 0, 1920, 1080}, 192, true}, {"C", {1920, 1080, 3840, 2160}}, {"F", {8000, 0, 9920, 1080}}},
       {{"Panel P", {0, 0, 960, 540}}, {"Panel C", {960, 540, 1920, 1080}}, {"Panel F", {4000, 0, 1920, 1080}}}},
      {"a screen above the primary at 150 %",
       {{"P", {0, 0, 1920, 1080}, 96, true}, {"U", {0, -1620, 2880, 0}, 144}},
       {{"Panel P", {0, 0, 1920, 1080}}, {"Panel U", {0, -1080, 1920, 1080}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_monitors(c.monitors);
    const std::vector<Placed> got = placed(enumerate());
    // Ends the test on a length mismatch, because the loop below indexes both lists by the size of
    // one.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.expected[i].name) << i;
      EXPECT_EQ(got[i].bounds, c.expected[i].bounds) << got[i].name;
    }
  }
}

// Both entries cover the same pixels and neither is primary, so the id decides the order. Id 0x10
// has scale 2, moves to index 0 and measures 960 x 540.
TEST(ScreenArrangeTest, MirroredScreensSortByIdAndTheSecondKeepsItsGuess) {
  std::vector<ScreenEntry> entries(2);
  for (ScreenEntry& e : entries) {
    e.monitor_rect = e.work_rect = {0, 0, 1920, 1080};
    e.screen.primary = false;
  }
  entries[0].screen.id = 0x20;
  entries[1].screen.id = 0x10;
  entries[1].scale = 2;
  arrange(entries);
  EXPECT_EQ(entries[0].screen.id, 0x10u);
  EXPECT_EQ(entries[0].screen.bounds, (LogicalRect{0, 0, 960, 540}));
  // No edge matches: the second stays on the first.
  EXPECT_EQ(entries[1].screen.bounds, (LogicalRect{0, 0, 1920, 1080}));
}

TEST_F(ScreensTest, EntriesCarryTheirIdNameRateAndWorkArea) {
  std::vector<w::MonitorDescription> list{describe_monitor({"P", {0, 0, 1920, 1080}, 96, true}),
                                          describe_monitor({"R", {1920, 0, 5760, 2160}, 192})};
  list[0].refresh_hz = 144;
  list[1].refresh_hz = 1;  // the hardware's default: no rate
  w::set_monitors(list);
  const std::vector<ScreenEntry> entries = enumerate();
  ASSERT_EQ(entries.size(), 2u);
  // The id is hashed from the device path, so it does not depend on the position in the list, as
  // the swapped enumeration below confirms.
  EXPECT_EQ(entries[0].screen.id, fnv1a_64("\\\\?\\DISPLAY#P"));
  EXPECT_EQ(entries[0].screen.refresh_rate, 144.0f);
  EXPECT_TRUE(entries[0].screen.primary);
  EXPECT_EQ(entries[1].screen.refresh_rate, std::nullopt);
  EXPECT_EQ(entries[1].screen.scale_factor, 2.0f);
  // The work area is 20 logical units shorter than the screen, which is 40 pixels at scale 2.
  EXPECT_EQ(entries[1].screen.visible_bounds, (LogicalRect{1920, 0, 1920, 1060}));
  EXPECT_TRUE(entries[1].screen.cutouts.empty());
  // The same devices give the same ids on every enumeration.
  w::set_monitors({list[1], list[0]});
  const std::vector<ScreenEntry> again = enumerate();
  EXPECT_EQ(again[0].screen.id, entries[0].screen.id);
  EXPECT_EQ(again[1].screen.id, entries[1].screen.id);
}

TEST_F(ScreensTest, AMonitorThatCannotBeReadIsLeftOutAndNoMonitorsIsAnEmptyList) {
  use_monitors({{"P", {0, 0, 1920, 1080}, 96, true}, {"R", {1920, 0, 3840, 1080}}});
  // One failure hits the first read, the one for P. R is then alone and, at scale 1, keeps its
  // origin of 1920 instead of moving to 0.
  os::testing::fail_next(w::kFaultGetMonitorInfo, 1, os::ERROR_INVALID_HANDLE);
  const std::vector<ScreenEntry> one = enumerate();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].screen.name, "Panel R");
  EXPECT_EQ(one[0].screen.bounds, (LogicalRect{1920, 0, 1920, 1080}));

  w::set_monitors({});
  EXPECT_TRUE(enumerate().empty());
  EXPECT_EQ(best_for_rect({}, {0, 0, 10, 10}, true), nullptr);
}

TEST(BestForRectTest, AreaThenNearnessThenThePrimaryThenTheLater) {
  std::vector<ScreenEntry> screens(3);
  screens[0].screen.bounds = {0, 0, 100, 100};
  screens[1].screen.bounds = {100, 0, 100, 100};
  screens[1].screen.primary = true;
  screens[2].screen.bounds = {0, 100, 100, 100};
  // Physical rectangles are twice the logical ones, so reading the wrong set would change the
  // answer of the second case.
  for (ScreenEntry& s : screens) {
    const LogicalRect& b = s.screen.bounds;
    s.monitor_rect = {static_cast<int32_t>(b.x) * 2, static_cast<int32_t>(b.y) * 2,
                      static_cast<int32_t>(b.x + b.width) * 2, static_cast<int32_t>(b.y + b.height) * 2};
  }
  struct Case {
    const char* what;
    LogicalRect rect;
    bool logical;
    size_t expected;
  };
  // Case one spans x 60 to 160: 40 x 20 on screen 0 against 60 x 20 on screen 1. Case two spans
  // 120 to 220 in pixels: 80 wide on screen 0, which ends at 200, and 20 on screen 1. In the
  // fourth, screens 0 and 1 are both 50 away. In the last, the point lies on the shared edge of
  // screens 0 and 2, neither of them primary.
  const Case cases[] = {
      {"the larger intersection", {60, 10, 100, 20}, true, 1},
      {"physical rectangles", {120, 10, 100, 20}, false, 0},
      {"touching nothing: the nearest to the top-left corner", {10, 300, 5, 5}, true, 2},
      {"equally near: the primary", {100, -50, 0, 0}, true, 1},
      {"a full tie: the later one", {50, 100, 0, 0}, true, 2},
  };
  for (const Case& c : cases) {
    // Compares addresses: the answer points into the caller's list and is valid only as long as
    // that list.
    EXPECT_EQ(best_for_rect(screens, c.rect, c.logical), &screens[c.expected]) << c.what;
  }
  EXPECT_EQ(best_for_rect(std::span(screens).first(1), {900, 900, 1, 1}, true), &screens[0]) << "one screen";
}

TEST(ScreenConversionTest, RoundsHalfAwayFromZeroAndSaturates) {
  ScreenEntry s;
  s.monitor_rect = {1920, 0, 5760, 2160};
  s.screen.bounds = {1920, 0, 1920, 1080};
  s.scale = 2;
  // Left and width are rounded separately: 0.25 * 2 = 0.5 gives 1 and left 1921, 100.25 * 2 =
  // 200.5 gives 201 and right 2122. Rounding the right edge itself would give 2121.
  EXPECT_EQ(to_physical(s, {1920.25f, 10, 100.25f, 50}), (w::Rect{1921, 20, 2122, 120}));
  EXPECT_EQ(to_logical(s, {1921, 20, 2122, 120}), (LogicalRect{1920.5f, 10, 100.5f, 50}));
  EXPECT_EQ(round_to_i32(-2.5), -3);
  EXPECT_EQ(round_to_i32(std::nan("")), 0);
  EXPECT_EQ(round_to_i32(1e12), INT32_MAX);
  EXPECT_EQ(round_to_i32(-1e12), INT32_MIN);
  // The offset within the screen becomes 0 and the monitor's left edge is added afterwards. That
  // addition saturates too, as the right edge below shows.
  EXPECT_EQ(to_physical(s, {std::nanf(""), 0, 1e12f, 1}).left, 1920) << "NaN converts to 0";
  EXPECT_EQ(to_physical(s, {std::nanf(""), 0, 1e12f, 1}).right, INT32_MAX);
}

TEST_F(ScreensTest, RefreshTellsWhetherTheListChanged) {
  use_monitors({{"P", {0, 0, 1920, 1080}, 96, true}});
  EXPECT_TRUE(refresh()) << "no list before";
  EXPECT_FALSE(refresh());
  {
    // This reference ends with its block, so none is held across the refresh() calls that follow.
    const CacheRef cache;
    ASSERT_EQ(cache.entries().size(), 1u);
  }
  // The pixel rectangle is unchanged; 120 DPI alone must count as a change.
  use_monitors({{"P", {0, 0, 1920, 1080}, 120, true}});
  EXPECT_TRUE(refresh()) << "another scale";
  use_monitors({{"P", {0, 0, 1920, 1080}, 120, true}, {"R", {1920, 0, 3840, 1080}}});
  EXPECT_TRUE(refresh()) << "another length";
  const CacheRef cache;
  EXPECT_EQ(cache.entries().size(), 2u);
}

}  // namespace
}  // namespace qel_platform_windows::screens
