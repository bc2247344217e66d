#include "qel_core/events/reports/environment_reports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/state/environment.h"
#include "qel_core/events/handle_event.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/tree/classes/node_style.h"

namespace qel_core::events::reports {
namespace {

namespace ambient = ambient;
namespace ee = messages;
using Env = ambient::AmbientEnvironment;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Keeps what the script was handed.
struct SnapshotDelivery final : state::ScriptDelivery {
  std::vector<std::pair<Env, std::uint64_t>> snapshots;
  void deliver(records::ElementEvent) override {}
  void run_frame_callbacks() override {}
  void update_displays(const ambient::DisplayList&) override {}
  void run_touch_dispatch(records::NodeId, records::EventKind, const records::EventPayload&) override {}
  void environment_snapshot(const Env& environment, std::uint64_t generation) override {
    snapshots.emplace_back(environment, generation);
  }
};

ambient::WindowState window_at(float x, float y) {
  ambient::WindowState w;
  w.display = 7;
  w.bounds = {x, y, 800, 600};
  w.content_bounds = {x, y + 30, 800, 570};
  w.placement = {x, y, 800, 600};
  w.scale_factor = 1;
  w.visible = true;
  return w;
}

Env record_at(float x, float y) {
  Env e;
  e.window = window_at(x, y);
  e.window_size = {800, 570};
  e.locale = ambient::ShortText<15>::of("en-GB");
  return e;
}

// A root holding a paragraph (2 with its text 3), on a manual clock; the
// core has applied its first record at (0, 0).
struct EnvironmentReports : ::testing::Test, frame::testing::CoreFixture {
  std::shared_ptr<records::ManualClock> clock = std::make_shared<records::ManualClock>(records::to_steady({100, 0}));
  records::ClockSetting previous_clock = records::set_thread_clock({true, clock});
  SnapshotDelivery script;

  EnvironmentReports() {
    paragraph(2, 3, "hello");
    insert(1, 2);
    report(record_at(0, 0));
    (void)step();
  }
  ~EnvironmentReports() override { records::set_thread_clock(std::move(previous_clock)); }

  void report(const Env& e) { ASSERT_TRUE(handle_event(&script, core, ee::EnvironmentRecord{ee::box_environment(e)})); }
  void advance_ms(std::uint64_t ms) {
    clock->set(records::to_steady(records::add(records::monotonic_now(), records::Duration::from_millis(ms))));
    apply_due_environment(&script, core);
  }
  // Where the environment in force puts the window.
  float applied_x() const { return core.environment.window->bounds.x; }
  // What components read through the ambient signal.
  Env published() {
    reactive::RuntimeScope scope(runtime);
    return *ambient::environment();
  }
};

TEST_F(EnvironmentReports, AMovingWindowIsHeldBackUntilItsRecordsPause) {
  // Both senders of the platform's record take the same path.
  const std::function<void(const Env&)> senders[] = {
      [&](const Env& e) { report(e); },
      [&](const Env& e) {
        ASSERT_TRUE(handle_event(&script, core, ee::EnvironmentProvider{std::make_shared<const Env>(e)}));
      },
  };
  float x = 0;
  for (const auto& send : senders) {
    SCOPED_TRACE(x);
    Env moved = record_at(x + 50, 0);
    moved.pixel_ratio = 2;
    send(moved);
    // What is not the window's geometry applies now; the window stays.
    EXPECT_EQ(applied_x(), x);
    EXPECT_EQ(core.environment.pixel_ratio, 2);
    EXPECT_EQ(published().window->bounds.x, x);
    advance_ms(149);
    EXPECT_EQ(applied_x(), x) << "the hold-off is 150 ms";
    advance_ms(1);
    EXPECT_EQ(applied_x(), x + 50);
    EXPECT_EQ(published().window->bounds.x, x + 50);
    EXPECT_FALSE(core.environment_pending);
    EXPECT_EQ(script.snapshots.back().first.window->bounds.x, x + 50) << "the script saw the promotion";
    x += 50;
  }
}

// The platform reports a resize as a record of the window's new rectangles,
// made before the window's size report and carrying the size it had, then
// the size itself: once the held record applies, and after a refresh that
// applies the last record again, the root keeps the reported size.
TEST_F(EnvironmentReports, AHeldRecordDoesNotSizeTheRootBackAfterAResize) {
  Env resized = record_at(0, 0);
  resized.window->bounds = {0, 0, 400, 230};
  resized.window->content_bounds = {0, 30, 400, 200};
  resized.window->placement = {0, 0, 400, 230};
  resized.window_size = {800, 570};  // the size before this resize
  report(resized);
  ASSERT_TRUE(core.environment_pending);
  ASSERT_TRUE(handle_event(&script, core, ee::RootSize{{400, 200}}));
  EXPECT_EQ(core.window_size, (std::array<float, 2>{400, 200}));
  advance_ms(150);
  ASSERT_FALSE(core.environment_pending) << "the held record applied";
  EXPECT_EQ(applied_x(), 0);
  EXPECT_EQ(core.environment.window->bounds.width, 400);
  EXPECT_EQ(core.window_size, (std::array<float, 2>{400, 200}));
  EXPECT_EQ(core.environment.window_size.width, 400);
  environment_refresh(&script, core);
  EXPECT_EQ(core.window_size, (std::array<float, 2>{400, 200})) << "a refresh applies the last record again";
}

TEST_F(EnvironmentReports, ABurstOfEqualRecordsKeepsItsDeadlineAndANewPositionRenewsIt) {
  struct Case {
    const char* name;
    float second_x;
    std::uint64_t due_after_first_ms;
  };
  const Case cases[] = {
      {"the same position again", 50, 150},
      {"a new position", 60, 250},
  };
  float base = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report(record_at(base + 50, 0));
    advance_ms(100);
    report(record_at(base + c.second_x, 0));
    advance_ms(c.due_after_first_ms - 101);
    EXPECT_EQ(applied_x(), base);
    advance_ms(1);
    EXPECT_EQ(applied_x(), base + c.second_x);
    base += c.second_x;
  }
}

TEST_F(EnvironmentReports, AChangeBeyondTheGeometryAppliesAtOnceAndDropsTheHeldRecord) {
  struct Case {
    const char* name;
    std::function<void(Env&)> change;
  };
  const Case cases[] = {
      {"scale", [](Env& e) { e.window->scale_factor = 2; }},
      {"scale that is not a number", [](Env& e) { e.window->scale_factor = kNaN; }},
      {"mode", [](Env& e) { e.window->mode = 1; }},
      {"display", [](Env& e) { e.window->display.reset(); }},
      {"focus", [](Env& e) { e.window->focused = true; }},
      {"no window", [](Env& e) { e.window.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report(record_at(0, 0));
    report(record_at(30, 0));
    ASSERT_TRUE(core.environment_pending);
    Env changed = record_at(40, 0);
    c.change(changed);
    report(changed);
    EXPECT_FALSE(core.environment_pending);
    EXPECT_FALSE(core.environment_deadline);
    if (changed.window) { EXPECT_EQ(applied_x(), 40); }
    EXPECT_EQ(core.environment.window.has_value(), changed.window.has_value());
    advance_ms(200);
    if (changed.window) { EXPECT_EQ(applied_x(), 40) << "nothing held comes back"; }
  }
}

TEST_F(EnvironmentReports, AnEqualPlacementAppliesTheRestAtOnce) {
  Env e = record_at(0, 0);
  e.locale = ambient::ShortText<15>::of("fr-FR");
  report(e);
  EXPECT_FALSE(core.environment_pending);
  EXPECT_EQ(published().locale.view(), "fr-FR");
}

TEST_F(EnvironmentReports, TheFontScaleInUseIsPositiveAndFinite) {
  struct Case {
    float reported;
    float in_use;
  };
  const Case cases[] = {{2, 2}, {kNaN, 1}, {0, 1}, {-1, 1}, {std::numeric_limits<float>::infinity(), 1}, {1.5f, 1.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    Env e = record_at(0, 0);
    e.font_scale = c.reported;
    report(e);
    EXPECT_EQ(core.font_scale, c.in_use);
    EXPECT_EQ(published().font_scale, c.in_use);
    EXPECT_EQ(script.snapshots.back().first.font_scale, c.in_use);
  }
}

TEST_F(EnvironmentReports, ANewFontScaleMeasuresTextAgainAndAnUnusableOneAtScaleOneChangesNothing) {
  auto text_width = [&] {
    for (const std::string& line : only(step(), "SetFrame 2 ")) return line;
    return std::string("no frame");
  };
  Env e = record_at(0, 0);
  e.font_scale = 2;
  report(e);
  const std::string wide = text_width();
  EXPECT_NE(wide, "no frame") << "the paragraph was laid out again";
  e.font_scale = 1;
  report(e);
  EXPECT_NE(text_width(), wide);
  const std::uint64_t menus = core.app_menu_rebuilds;
  e.font_scale = kNaN;
  report(e);
  EXPECT_EQ(core.app_menu_rebuilds, menus) << "NaN is 1, which was in use";
  EXPECT_EQ(text_width(), "no frame");
}

TEST_F(EnvironmentReports, ARefreshSuppressesShadersFromNowOn) {
  Env e = record_at(0, 0);
  e.shaders_available = true;
  report(e);
  ASSERT_TRUE(published().shaders_available);
  const std::uint64_t applied = core.environment_applications;
  ASSERT_TRUE(handle_event(&script, core, ee::EnvironmentChanged{}));
  EXPECT_EQ(core.environment_applications, applied + 1);
  EXPECT_FALSE(published().shaders_available);
  EXPECT_TRUE(core.environment_stored.shaders_available == false);
  // A later record that offers shaders does not bring them back.
  report(e);
  EXPECT_FALSE(published().shaders_available);
  // Nothing to take away: a second refresh applies nothing.
  const std::uint64_t now_applied = core.environment_applications;
  ASSERT_TRUE(handle_event(&script, core, ee::EnvironmentChanged{}));
  EXPECT_EQ(core.environment_applications, now_applied);
}

TEST_F(EnvironmentReports, ForcedValuesReplaceThePlatformsAndTheForcedLanguageGoesFirst) {
  core.environment_overrides.locale = ambient::ShortText<15>::of("de-DE");
  core.environment_overrides.hour_cycle = 3;
  core.forced_language = ambient::ShortText<15>::of("de");
  Env e = record_at(0, 0);
  auto& s = e.locale_settings;
  for (const char* tag : {"en", "fr", "de", "it"}) s.languages[s.language_count++] = ambient::ShortText<15>::of(tag);
  report(e);
  const Env seen = published();
  EXPECT_EQ(seen.locale.view(), "de-DE");
  EXPECT_EQ(seen.locale_settings.hour_cycle, 3);
  std::vector<std::string> languages;
  for (std::size_t i = 0; i < seen.locale_settings.language_count; ++i) {
    languages.emplace_back(seen.locale_settings.languages[i].view());
  }
  EXPECT_EQ(languages, (std::vector<std::string>{"de", "en", "fr", "it"}));
  EXPECT_EQ(core.environment_stored.locale_settings.languages[0].view(), "en") << "the stored record is the report's";
}

TEST_F(EnvironmentReports, TheApplicationsAppearanceWinsOverTheSystems) {
  struct Case {
    std::uint8_t appearance;
    bool system_dark;
    bool seen_dark;
  };
  const Case cases[] = {{0, true, true}, {0, false, false}, {1, true, false}, {2, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appearance * 10 + c.system_dark);
    core.dispatcher.root_settings().appearance = c.appearance;
    Env e = record_at(0, 0);
    e.color_scheme = c.system_dark;
    report(e);
    EXPECT_EQ(published().color_scheme, c.seen_dark);
    EXPECT_EQ(core.dispatcher.root_settings().system_dark, c.system_dark);
    EXPECT_EQ(core.tree().class_context().environment.dark, c.seen_dark ? 1 : 0);
  }
}

// A resize refreshes the environment with the window's new size: the
// scheme the application chose after the last record stays in force.
TEST_F(EnvironmentReports, AResizeKeepsTheAppearanceTheApplicationChoseSince) {
  Env e = record_at(0, 0);
  e.color_scheme = false;
  report(e);
  apply({messages::SetNativeProp(records::kRootNode,
                                 commands::testing::pv(messages::PropKind::Appearance, std::int64_t{2}))});
  ASSERT_EQ(core.tree().class_context().environment.dark, 1);
  state::refresh_with_window_size(core, 500, 400);
  EXPECT_EQ(core.tree().class_context().environment.dark, 1);
  EXPECT_FALSE(core.dispatcher.root_settings().system_dark);
}

TEST_F(EnvironmentReports, TheRootsLayoutDirectionLaysOverThePlatformsUnlessItFollows) {
  std::uint8_t& setting = core.tree().element_mut(core.root_key).class_state.direction_setting;
  Env e = record_at(0, 0);
  e.rtl = true;
  report(e);
  EXPECT_TRUE(published().rtl) << "the root follows the window";
  setting = tree::classes::kLeftToRight;
  report(e);
  EXPECT_FALSE(published().rtl);
  // Sent as a command instead: the root takes the platform's direction.
  core.direction_by_command = true;
  report(e);
  EXPECT_TRUE(published().rtl);
  EXPECT_EQ(setting, tree::classes::kRightToLeft);
}

TEST_F(EnvironmentReports, OnlyInsetsThatDifferAskForLayout) {
  struct Case {
    const char* name;
    ambient::Edges first, second;
    bool relayout;
  };
  const Case cases[] = {
      {"equal", {10, 0, 0, 0}, {10, 0, 0, 0}, false},
      {"minus zero", {0, 0, 0, 0}, {-0.0f, 0, 0, 0}, false},
      {"one side", {10, 0, 0, 0}, {10, 0, 5, 0}, true},
      {"not a number", {kNaN, 0, 0, 0}, {kNaN, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Env e = record_at(0, 0);
    e.safe_area = c.first;
    report(e);
    core.layout_needed = false;
    e.safe_area = c.second;
    report(e);
    EXPECT_EQ(core.layout_needed, c.relayout);
    EXPECT_EQ(core.components.window_insets[2], c.second.bottom);
  }
}

TEST_F(EnvironmentReports, EveryApplicationReachesTheScriptWithItsGeneration) {
  const std::size_t before = script.snapshots.size();
  report(record_at(0, 0));
  report(record_at(0, 0));
  ASSERT_EQ(script.snapshots.size(), before + 2);
  EXPECT_EQ(script.snapshots.back().second, core.environment_applications);
  EXPECT_EQ(script.snapshots[before].second + 1, script.snapshots.back().second);
  // Without a script the record still applies.
  Env e = record_at(0, 0);
  e.pixel_ratio = 3;
  ASSERT_TRUE(handle_event(nullptr, core, ee::EnvironmentRecord{ee::box_environment(e)}));
  EXPECT_EQ(published().pixel_ratio, 3);
  EXPECT_EQ(script.snapshots.size(), before + 2);
}

TEST_F(EnvironmentReports, MoreThanEightLanguagesStopTheThread) {
  Env e = record_at(0, 0);
  e.locale_settings.language_count = 9;
  EXPECT_DEATH(report(e), "an environment record holds more than 8 languages");
}

}  // namespace
}  // namespace qel_core::events::reports
