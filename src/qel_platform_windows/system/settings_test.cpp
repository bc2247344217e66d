/*
 * Checks the pure conversions with tables of values, then whole reads of the system settings, and
 * last the path from a settings-change message to the environment the engine receives. The fixture
 * replaces the registry store and the sources of the time zone, and tests override the user's
 * locale, so results do not depend on the machine. These overrides reach beyond a single test,
 * which is why the teardown undoes the locale, the zone paths and the TZ variable.
 */
#include "qel_platform_windows/system/settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "os/env/locale.h"
#include "os/registry/registry.h"
#include "os/tz/tz.h"
#include "os/window/metrics.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::system {
namespace {

namespace w = os::window;
namespace reg = os::registry;
using qel_core::messages::EngineEventTag;

// Written as numbers, not taken from the core's constants, so a change in that numbering fails
// here.
constexpr uint8_t kH11 = 0, kH12 = 1, kH23 = 2, kH24 = 3;

TEST(TimeFormatHourCycle, TheFirstPatternLetterOutsideQuotesDecides) {
  const struct {
    std::u16string_view format;
    std::optional<uint8_t> cycle;
  } cases[] = {
      {u"HH:mm:ss", kH23},       {u"h:mm:ss tt", kH12}, {u"'h' H:mm", kH23},  // quoted text is skipped
      {u"K:mm tt", kH11},        {u"kk:mm", kH24},      {u"mm:ss", std::nullopt},
      {u"'it''s' h", kH12},  // two apostrophes close and reopen the quote
      {u"'H:mm", std::nullopt},  // an open quote hides the rest
  };
  for (const auto& c : cases) {
    // Narrowing each character for the message is fine because the formats in the table are plain
    // ASCII.
    EXPECT_EQ(hour_cycle_of_time_format(c.format), c.cycle) << std::string(c.format.begin(), c.format.end());
  }
}

// Covers both ends of the range and the value just outside each: 100 and 225 scale, 99 and 226
// fall back to 1.0.
TEST(TextScale, OnlyFactorsFrom100To225PercentScale) {
  const struct {
    std::optional<uint32_t> factor;
    float scale;
  } cases[] = {{150, 1.5f}, {100, 1.0f}, {225, 2.25f}, {99, 1.0f}, {226, 1.0f}, {0, 1.0f}, {std::nullopt, 1.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(text_scale_of(c.factor), c.scale) << c.factor.value_or(0);
}

TEST(TimeZoneText, AZoneThatCannotBeToldOrDoesNotFitIsUtc) {
  EXPECT_EQ(time_zone_text("Europe/Berlin"), "Europe/Berlin");
  EXPECT_EQ(time_zone_text(std::nullopt), "UTC");
  EXPECT_EQ(time_zone_text(""), "UTC");
  // 63 bytes just fit; one more gives the fallback and not a shortened text.
  EXPECT_EQ(time_zone_text(std::string(63, 'a')), std::string(63, 'a'));
  EXPECT_EQ(time_zone_text(std::string(64, 'a')), "UTC");
}

class SystemSettingsTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // Starts from an empty store, so a value exists only if the test wrote it.
    reg::use_store({});
    // Copied before the variable is removed, because the pointer from `getenv` need not stay valid
    // after that. Left empty when TZ was not set, and then nothing is restored.
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    ::unsetenv("TZ");
    // No zone can be told: no localtime link, no timezone file.
    os::tz::set_paths_for_testing(os::tz::Paths{"/nonexistent/zoneinfo", "/nonexistent/localtime", "/nonexistent/tz"});
  }
  void TearDown() override {
    // Without this, the locale set by one test would still be in force for the next.
    os::env::set_user_locale_for_testing(std::nullopt);
    os::tz::set_paths_for_testing(std::nullopt);
    if (saved_tz_) ::setenv("TZ", saved_tz_->c_str(), 1);
    UiFixture::TearDown();
  }

  // Stores the low byte first, matching how the reader puts the value together: 150 is written as
  // 0x96, 0, 0, 0.
  static void set_dword(std::u16string_view key, std::u16string_view name, uint32_t value) {
    const std::array<uint8_t, 4> bytes{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                       static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    // A failed assertion here leaves only this helper; the calling test is marked as failed but
    // runs on.
    ASSERT_EQ(reg::set_key_value(reg::Root::current_user, key, name, reg::Type::dword, bytes), 0u);
  }

  static os::env::Locale locale(std::u16string tag, std::u16string name, std::u16string time_format,
                                uint32_t first_day, uint32_t measure) {
    os::env::Locale l;
    l.user_locale = std::move(tag);
    l.name = std::move(name);
    // Takes the stored member, since `tag` has already been moved from.
    l.ui_languages = {l.user_locale};
    l.time_format = std::move(time_format);
    l.first_day = first_day;
    l.measure = measure;
    return l;
  }

  std::optional<std::string> saved_tz_;
};

TEST_F(SystemSettingsTest, TheRegistryGivesTheThemeAndTheTextScale) {
  // Read before anything is written, so this shows the defaults.
  SystemSettings none = read_system_settings();
  EXPECT_FALSE(none.dark) << "without the value the theme is light";
  EXPECT_FLOAT_EQ(none.text_scale, 1.0f);
  set_dword(kPersonalizeKey, kAppsUseLightTheme, 0);
  set_dword(kAccessibilityKey, kTextScaleFactor, 150);
  SystemSettings read = read_system_settings();
  EXPECT_TRUE(read.dark);
  EXPECT_FLOAT_EQ(read.text_scale, 1.5f);
  // 1 selects the light theme, and 99 lies below the range, so it gives 1.0 and not 0.99.
  set_dword(kPersonalizeKey, kAppsUseLightTheme, 1);
  set_dword(kAccessibilityKey, kTextScaleFactor, 99);
  read = read_system_settings();
  EXPECT_FALSE(read.dark);
  EXPECT_FLOAT_EQ(read.text_scale, 1.0f);
}

// The conventions: the region's defaults, the name's keywords over them,
// the user's formats over both.
TEST_F(SystemSettingsTest, TheLocalesConventionsTakeKeywordsAndTheUsersFormats) {
  const uint32_t kNoDay = 7;  // not a day the system counts: leaves it
  // A measure of 2 is neither of the two values that change the system, so those rows show the
  // defaults and keywords alone. In the row where the system's first day wins, the keyword gives 7
  // (Sunday), then day 2 turns it into 3. The last row changes the measurement only: the
  // temperature stays at 1, Fahrenheit.
  const struct {
    const char* label;
    os::env::Locale locale;
    uint8_t hour_cycle, first_day, measurement, temperature;
  } cases[] = {
      {"US defaults", locale(u"en-US", u"en_US.UTF-8", u"", kNoDay, 2), kH12, 7, 1, 1},
      {"24-hour format", locale(u"en-US", u"en_US", u"HH:mm:ss", kNoDay, 2), kH23, 7, 1, 1},
      {"12-hour format", locale(u"de-DE", u"de_DE", u"h:mm:ss tt", kNoDay, 2), kH12, 1, 0, 0},
      {"keyword first day", locale(u"de-DE", u"de_DE.UTF-8@fw=sun", u"", kNoDay, 2), kH23, 7, 0, 0},
      {"the system's first day wins", locale(u"de-DE", u"de_DE@fw=sun", u"", 2, 2), kH23, 3, 0, 0},
      {"extension keywords", locale(u"de-DE", u"de-DE-u-hc-h12-mu-fahrenhe", u"", kNoDay, 2), kH12, 1, 0, 1},
      {"measure 1 is US", locale(u"en-GB", u"en_GB", u"", kNoDay, 1), kH23, 1, 1, 0},
      {"measure 0 keeps UK", locale(u"en-GB", u"en_GB", u"", kNoDay, 0), kH23, 1, 2, 0},
      {"measure 0 turns US metric", locale(u"en-US", u"en_US", u"", kNoDay, 0), kH12, 7, 0, 1},
  };
  for (const auto& c : cases) {
    // Each case replaces the locale of the one before; the registry stays empty throughout.
    os::env::set_user_locale_for_testing(c.locale);
    const SystemSettings s = read_system_settings();
    EXPECT_EQ(s.hour_cycle, c.hour_cycle) << c.label;
    EXPECT_EQ(s.first_day, c.first_day) << c.label;
    EXPECT_EQ(s.measurement_system, c.measurement) << c.label;
    EXPECT_EQ(s.temperature_unit, c.temperature) << c.label;
  }
}

TEST_F(SystemSettingsTest, TheLanguagesAreTheUsersOwnOrTheLocaleAlone) {
  os::env::Locale l = locale(u"pt-BR", u"pt_BR", u"", 0, 0);
  // Three entries are not tags ("not a tag", "a", "b1") and the second "fr" is a duplicate. Of the
  // nine left, the first eight fill the list in their order and "fi" is dropped.
  l.ui_languages = {u"fr", u"not a tag", u"de_AT", u"fr", u"a", u"b1", u"it", u"es", u"nl", u"sv", u"da", u"nb",
                    u"fi"};
  os::env::set_user_locale_for_testing(l);
  SystemSettings s = read_system_settings();
  ASSERT_EQ(s.language_count, 8);
  EXPECT_EQ(s.languages, (std::array<std::string, 8>{"fr", "de-AT", "it", "es", "nl", "sv", "da", "nb"}));
  // With no interface languages, the list falls back to the normalized locale.
  l.ui_languages = {};
  os::env::set_user_locale_for_testing(l);
  s = read_system_settings();
  ASSERT_EQ(s.language_count, 1);
  EXPECT_EQ(s.languages[0], "pt-BR");
  // "C" cannot be normalized, so the fallback locale is used.
  l.user_locale = u"C";
  os::env::set_user_locale_for_testing(l);
  EXPECT_EQ(read_system_settings().locale, "en-US");
}

TEST_F(SystemSettingsTest, TheSystemParametersGiveMotionAndTheScreenReader) {
  w::SystemParameter off{.value = 0};
  // Turning the animation off must read as reduced motion on: this flag is inverted, the screen
  // reader's is not.
  ASSERT_TRUE(w::system_parameters(w::SPI_SETCLIENTAREAANIMATION, off));
  w::SystemParameter on{.value = 1};
  ASSERT_TRUE(w::system_parameters(w::SPI_SETSCREENREADER, on));
  SystemSettings s = read_system_settings();
  EXPECT_TRUE(s.reduce_motion);
  EXPECT_TRUE(s.screen_reader);
  // Swaps the two values, so each flag is seen both set and cleared.
  ASSERT_TRUE(w::system_parameters(w::SPI_SETCLIENTAREAANIMATION, on));
  ASSERT_TRUE(w::system_parameters(w::SPI_SETSCREENREADER, off));
  s = read_system_settings();
  EXPECT_FALSE(s.reduce_motion);
  EXPECT_FALSE(s.screen_reader);
}

// A change of the system's settings reaches the engine: the environment
// that follows carries the new text scale, the theme, and the time zone
// ("UTC" when none can be told).
TEST_F(SystemSettingsTest, ASettingsChangeSendsTheEnvironmentWithTheNewSettings) {
  auto surface = surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  auto [sender, receiver] = qel_util::channel<qel_core::messages::EngineEvent>();
  // Puts a channel whose receiving end the test holds in place of the surface's engine handle.
  // This has to happen before the message is sent, or the events would go elsewhere.
  surface->engine_handle.replace(surface::EngineHandle{
      std::move(sender), std::make_shared<std::atomic<bool>>(false),
      std::make_shared<qel_engine::event_senders::DownloadCleanupRegistry>()});
  os::env::set_user_locale_for_testing(locale(u"de-DE", u"de_DE", u"HH:mm", 0, 0));
  set_dword(kAccessibilityKey, kTextScaleFactor, 150);
  set_dword(kPersonalizeKey, kAppsUseLightTheme, 0);
  // Sending, unlike posting, returns only after the window procedure has handled the message, so
  // the channel can be drained right away.
  w::send_message(hwnd, w::WM_SETTINGCHANGE, 0, 0);
  std::shared_ptr<const qel_core::ambient::AmbientEnvironment> last;
  // Empties the channel and keeps the last environment, as more than one may have been sent. The
  // shared pointer keeps it alive after its event is gone.
  while (auto e = receiver.try_recv()) {
    if (auto* provider = e->get_if<qel_core::messages::EnvironmentProvider>()) last = provider->environment;
  }
  // Still null if no environment arrived; stops here before the checks below dereference it.
  ASSERT_NE(last, nullptr);
  EXPECT_FLOAT_EQ(last->font_scale, 1.5f);
  EXPECT_TRUE(last->color_scheme);
  EXPECT_EQ(last->locale.view(), "de-DE");
  EXPECT_EQ(last->locale_settings.hour_cycle, kH23);
  // The locale's day 0 is Monday, which the environment counts as 1.
  EXPECT_EQ(last->locale_settings.first_day_of_week, 1);
  EXPECT_EQ(last->locale_settings.time_zone.view(), "UTC");
  // Released by hand while the receiver still exists; at the end of the scope the receiver,
  // declared later, would go first.
  surface.reset();
}

}  // namespace
}  // namespace qel_platform_windows::system
