/*
 * Drives the metrics report through a real surface and looks at what arrives at a test engine end.
 * One test walks a single cache through a table of reports, where each row depends on the rows
 * before it. The others check the layout of the insets payload and a report made before any engine
 * end exists.
 */
#include "qel_platform_windows/app_window/window_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::app_window {
namespace {

using qel_core::records::EventKind;

class WindowMetricsTest : public testing::UiFixture {
 protected:
  // The base fixture is set up first, since the surface is made with its help; TearDown goes the
  // other way and lets the surface go before the base.
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
  }
  void TearDown() override {
    surface.reset();
    UiFixture::TearDown();
  }

  // The onInsets payloads sent to `node` so far, as (key, value) lists.
  static std::vector<std::vector<std::pair<std::string, double>>> insets_events(testing::EngineEnd& engine,
                                                                               qel_core::records::NodeId node) {
    // Keeps the fields in payload order, so a test can compare order as well as values. An insets
    // event for another node fails the expectation but is still listed.
    std::vector<std::vector<std::pair<std::string, double>>> out;
    for (const auto& e : engine.element_events()) {
      if (e.kind != EventKind::Insets) continue;
      EXPECT_EQ(e.target, node);
      const auto& fields = std::get<qel_core::records::FieldList>(e.payload);
      std::vector<std::pair<std::string, double>> entries;
      for (const auto& f : fields.fields) entries.emplace_back(f.key, std::get<double>(f.value));
      out.push_back(std::move(entries));
    }
    return out;
  }

  surface::SurfaceRef surface;
};

// One window's reports in order: what each sends.
TEST_F(WindowMetricsTest, ReportsSendOnlyWhatChangedAndTheFirstAlwaysSendsTheInsets) {
  testing::EngineEnd engine(*surface);
  struct Step {
    const char* name;
    float width, height;
    WindowInsets insets;
    bool frame;   // the window metrics go to the engine
    bool insets_event;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The rows share one cache, so their order matters. The row with a width of 0 leaves the cache
  // at 420 by 310 with insets 10, 0, 20, 0; that is why the last row, with insets all 0, counts as
  // a change and sends both the frame and the event.
  const Step steps[] = {
      {"no width", 0, 300, {}, false, false},
      {"a width that is no number", nan, 300, {}, false, false},
      {"a negative width", -5, 300, {}, false, false},
      {"the first report, insets all 0", 400, 300, {}, true, true},
      {"the same again", 400, 300, {}, false, false},
      {"a new size with the same insets", 420, 300, {}, true, false},
      {"a new height alone", 420, 310, {}, true, false},
      {"new insets", 420, 310, {10, 0, 20, 0}, true, true},
      {"the same insets again", 420, 310, {10, 0, 20, 0}, false, false},
      {"a width of 0 after reports", 0, 310, {}, false, false},
      {"back to no insets", 420, 310, {}, true, true},
  };
  MetricsCache cache;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const bool nothing = report_window_metrics(*surface, 5, cache, step.width, step.height, step.insets);
    EXPECT_EQ(nothing, !step.frame);
    // The counts are per row, not running totals: the loop relies on the engine end handing over
    // only what arrived since the last call. The ASSERT also guards the access to frames[0].
    const auto frames = engine.view_frames();
    ASSERT_EQ(frames.size(), step.frame ? 1u : 0u);
    if (step.frame) {
      EXPECT_EQ(frames[0].window, 5u);
      EXPECT_EQ(frames[0].size.width, step.width);
      EXPECT_EQ(frames[0].size.height, step.height);
      EXPECT_EQ(frames[0].insets.top, step.insets.top);
      EXPECT_EQ(frames[0].insets.bottom, step.insets.bottom);
    }
    EXPECT_EQ(insets_events(engine, 5).size(), step.insets_event ? 1u : 0u);
  }
}

TEST_F(WindowMetricsTest, TheInsetsEventNamesTheFourSidesInOrder) {
  testing::EngineEnd engine(*surface);
  MetricsCache cache;
  (void)report_window_metrics(*surface, 7, cache, 100, 80, {1, 2, 3, 4});
  // Four different values, so two swapped sides would show up, which equal insets would hide.
  const std::vector<std::vector<std::pair<std::string, double>>> expected{
      {{"top", 1}, {"right", 2}, {"bottom", 3}, {"left", 4}}};
  EXPECT_EQ(insets_events(engine, 7), expected);
}

TEST_F(WindowMetricsTest, WithoutAnEngineTheCacheStillFollows) {
  MetricsCache cache;
  // No engine end exists yet. False means the report counted as new, not that something received
  // it.
  EXPECT_FALSE(report_window_metrics(*surface, 5, cache, 100, 80, {}));
  EXPECT_TRUE(cache.set);
  // The engine end is made only now, so the equal report that follows is held back by the cache
  // alone.
  testing::EngineEnd engine(*surface);
  EXPECT_TRUE(report_window_metrics(*surface, 5, cache, 100, 80, {}));
  EXPECT_TRUE(engine.view_frames().empty());
}

}  // namespace
}  // namespace qel_platform_windows::app_window
