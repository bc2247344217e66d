/*
 * Checks how environment records reach the script, by sending whole records through
 * `environment_snapshot` and reading the slots back as JSON. One test covers the form of the
 * values after a first record. The other overwrites some slots with a marker and sends further
 * records, so a slot still holding the marker is proof that it was not written.
 */
#include "qel_js/ui/environment.h"

#include <gtest/gtest.h>

#include <string>

#include "qel_js/test_support.h"
#include "qel_js/ui/signals.h"

namespace qel_js::inline ui::environment {
namespace {

namespace ambient = qel_core::ambient;
using qel_js::testing::HostFixture;

class EnvironmentSnapshotTest : public HostFixture {
 protected:
  // The slot's current value as JSON text. The text is copied into `out` inside the script entry,
  // because the handles that own it are released when the entry ends.
  std::string slot(size_t i) {
    std::string out;
    host::enter_js(host(), [&](JSContext* ctx) {
      handles::Value v(ctx, signals::current_value(ctx, context_state(), context_state().environment_slots[i]));
      handles::Value json(ctx, JS_JSONStringify(ctx, v.get(), JS_UNDEFINED, JS_UNDEFINED));
      handles::CString text(ctx, json.get());
      out = text.str();
    });
    return out;
  }
  // Overwrites a slot with a value no record produces. Comparing values alone could not tell a
  // skipped write from a write of an equal value.
  void mark(size_t i) {
    host::enter_js(host(), [&](JSContext* ctx) {
      handles::Value v(ctx, JS_NewString(ctx, "untouched"));
      signals::write_signal(ctx, context_state(), context_state().environment_slots[i], v.get());
    });
  }
  static ambient::AmbientEnvironment sample() {
    ambient::AmbientEnvironment e;
    // The width sits just below the 600-point limit and the height above it, so the two size
    // classes come out different.
    e.window_size = {599.5f, 800};
    e.safe_area = {10, 0, 20, 0};
    // In the order top, right, bottom, left. The bottom 1 has no counterpart in the script's
    // title-bar object.
    e.title_bar_insets = {32, 70, 1, 140};
    e.font_scale = 1.1f;
    e.pixel_ratio = 1.5f;
    e.color_scheme = true;
    e.locale = ambient::ShortText<15>::of("fr-CA");
    // These are table indexes: hour cycle 2 reads as "h23" and measurement system 1 as "us".
    e.locale_settings.hour_cycle = 2;
    e.locale_settings.measurement_system = 1;
    e.locale_settings.temperature_unit = 1;
    e.locale_settings.first_day_of_week = 7;
    e.locale_settings.languages[0] = ambient::ShortText<15>::of("fr");
    e.locale_settings.language_count = 1;
    // Not UTF-8: the script sees the fallback.
    e.locale_settings.time_zone = ambient::ShortText<63>::of("\xff\xfe");
    e.network.kind = 1;
    e.reserved_regions.regions[0] = {{1, 2, 3, 4}, 1};
    e.reserved_regions.count = 1;
    e.lifecycle = ambient::Lifecycle::Background;
    // Above 2^24: the script sees the exact count.
    e.wake_count = 16'777'217;
    return e;
  }
};

TEST_F(EnvironmentSnapshotTest, TheFirstRecordWritesEverySlotInTheScriptsForm) {
  host::environment_snapshot(host(), sample(), 1);
  struct Case {
    size_t slot;
    const char* json;
  };
  // JSON keeps the order in which properties were set, so these strings also fix the key order of
  // each object.
  const Case cases[] = {
      {kWindowSizeSlot, R"({"width":599.5,"height":800})"},
      {kHorizontalClassSlot, R"("compact")"},
      {kVerticalClassSlot, R"("regular")"},
      {kSafeAreaSlot, R"({"top":10,"right":0,"bottom":20,"left":0})"},
      {kTitleBarSlot, R"({"height":32,"left":140,"right":70})"},
      {kColorSchemeSlot, R"("dark")"},
      {kFontScaleSlot, "1.1"},
      {kPixelRatioSlot, "1.5"},
      {kLocaleSlot, R"("fr-CA")"},
      {kLocaleSettingsSlot,
       R"({"languages":["fr"],"timeZone":"UTC","hourCycle":"h23","firstDayOfWeek":7,)"
       R"("measurementSystem":"us","temperatureUnit":"fahrenheit"})"},
      {kNetworkSlot, R"({"online":false,"kind":"none","expensive":false,"constrained":false,"cellularData":"unknown"})"},
      {kReservedRegionsSlot, R"([{"kind":"division","bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}}}])"},
      {kLifecycleSlot, R"("background")"},
      {kWakeCountSlot, "16777217"},
      {kShadersSlot, "false"},
      {kWindowStateSlot, "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(slot(c.slot), c.json) << "slot " << c.slot;
  EXPECT_EQ(context_state().environment.borrow()->value, 1u);
}

TEST_F(EnvironmentSnapshotTest, ALaterRecordWritesOnlyWhatChanged) {
  host::environment_snapshot(host(), sample(), 1);
  for (size_t i : {kWindowSizeSlot, kFontScaleSlot, kHorizontalClassSlot, kColorSchemeSlot}) mark(i);
  // An equal record, which also becomes the base that the third snapshot is compared with.
  host::environment_snapshot(host(), sample(), 2);
  EXPECT_EQ(slot(kFontScaleSlot), R"("untouched")") << "an equal record writes nothing";
  ambient::AmbientEnvironment next = sample();
  // Half a point wider than the sample, just enough to change the horizontal class along with the
  // size.
  next.window_size.width = 600;
  next.font_scale = 2;
  host::environment_snapshot(host(), next, 3);
  EXPECT_EQ(slot(kWindowSizeSlot), R"({"width":600,"height":800})");
  EXPECT_EQ(slot(kHorizontalClassSlot), R"("regular")") << "600 is no longer compact";
  EXPECT_EQ(slot(kFontScaleSlot), "2");
  // The marker survives both later records, since the colour scheme is the same in all three.
  EXPECT_EQ(slot(kColorSchemeSlot), R"("untouched")");
  EXPECT_EQ(context_state().environment.borrow()->value, 3u);
}

}  // namespace
}  // namespace qel_js::ui::environment
