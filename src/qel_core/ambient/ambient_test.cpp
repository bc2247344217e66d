/*
 * Checks the ambient signals through the public writers and readers, and the pure rules through
 * tables of cases. The notification tests create effects that count their runs, then set values
 * and compare the counts. An effect runs once when created, so a count of 1 means that no later
 * write woke it. The fixture makes its own runtime current for each test, since the readers need
 * one.
 */
#include "qel_core/ambient/ambient.h"
#include "qel_core/reactive/reactive_slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel_core::element::ambient {
namespace {

namespace r = reactive;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Both size classes stay at `Derive`, and 800 by 500 lies on either side of the 600 threshold, so
// the two derived classes differ.
AmbientEnvironment sample() {
  AmbientEnvironment e;
  e.window_size = {800, 500};
  e.font_scale = 1;
  e.pixel_ratio = 2;
  e.locale = ShortText<15>::of("en-GB");
  e.os = PlatformOs::Windows;
  e.idiom = Idiom::Desktop;
  return e;
}

// `rt_` is new for each test, so a test starts with no environment, tokens or displays set.
class AmbientTest : public ::testing::Test {
 protected:
  void SetUp() override { r::set_current_runtime(&rt_); }
  void TearDown() override { r::set_current_runtime(nullptr); }

  // An effect reading one property; counts its runs.
  template <class T>
  void watch(Property p, int& runs) {
    // `runs` is captured by reference and must outlive the last write that can wake the effect. It
    // rises only after a successful read, so a failing property shows up as a missing run.
    r::create_effect(r::NodeKind::Effect, r::make_compute([p, &runs](r::ValueRef) -> r::Computed {
                       auto v = property<T>(p);
                       if (!v) return std::unexpected(v.error());
                       ++runs;
                       return r::ValueRef();
                     }));
  }
  template <class F>
  void effect(F f) {
    r::create_effect(r::NodeKind::Effect, r::make_compute([f](r::ValueRef) mutable -> r::Computed {
                       f();
                       return r::ValueRef();
                     }));
  }

  r::ReactiveRuntime rt_;
};

using AmbientDeathTest = AmbientTest;

// Each statement runs in a child process, so its failure ends only the child and `rt_` stays unset
// for the next one. The text is matched as a part of the output, not as the whole of it.
TEST_F(AmbientDeathTest, ReadsBeforeTheCoreSetsFail) {
  EXPECT_DEATH((void)property<float>(Property::FontScale), "the core sets the environment before components run");
  EXPECT_DEATH((void)environment(), "the core sets the environment");
  EXPECT_DEATH((void)is_desktop(), "the core sets the environment");
  EXPECT_DEATH((void)current_tokens(), "the core sets the tokens");
}

// iOS with the `Desktop` idiom is chosen so that the effective idiom, `Phone`, differs from the
// stored one. Only seven properties are read, yet all the memos are subscribed at the end: they
// compute when created, not when first read.
TEST_F(AmbientTest, FirstSetDerivesEveryProperty) {
  AmbientEnvironment e = sample();
  e.platform_flags[kPlatformFlagIndex] = 1;
  e.os = PlatformOs::Ios;
  e.idiom = Idiom::Desktop;
  ASSERT_TRUE(set_environment(rt_, e));
  EXPECT_EQ(property<Size>(Property::WindowSize).value(), (Size{800, 500}));
  EXPECT_EQ(property<SizeClass>(Property::HorizontalSizeClass).value(), SizeClass::Regular);
  EXPECT_EQ(property<SizeClass>(Property::VerticalSizeClass).value(), SizeClass::Compact);
  EXPECT_EQ(property<float>(Property::PixelRatio).value(), 2.0f);
  EXPECT_EQ(property<ShortText<15>>(Property::Locale).value().view(), "en-GB");
  EXPECT_EQ(property<bool>(Property::PlatformFlag).value(), true);
  EXPECT_EQ(property<Idiom>(Property::EffectiveIdiom).value(), Idiom::Phone);
  // The record keeps what was set; the derived classes and idiom exist only in the memos.
  EXPECT_EQ(environment().value(), e);
  // Every memo subscribes to the environment signal; none has an owner.
  EXPECT_EQ(r::slot_subscribers(rt_, rt_.ambient.environment.index).size(), r::AmbientSlots::kPropertyCount);
  for (r::ReactiveHandle m : rt_.ambient.properties) EXPECT_EQ(r::slot_owner(rt_, m.index), r::kNone);
}

TEST_F(AmbientTest, OneChangedPropertyWakesOnlyItsReaders) {
  ASSERT_TRUE(set_environment(rt_, sample()));
  int font = 0, size = 0, size_class = 0, scheme = 0;
  watch<float>(Property::FontScale, font);
  watch<Size>(Property::WindowSize, size);
  watch<SizeClass>(Property::HorizontalSizeClass, size_class);
  watch<bool>(Property::ColorScheme, scheme);

  ASSERT_TRUE(set_environment(rt_, sample()));  // equal: nobody
  // Four effects with one run each, from their creation.
  EXPECT_EQ(font + size + size_class + scheme, 4);

  AmbientEnvironment bigger_font = sample();
  bigger_font.font_scale = 1.5f;
  ASSERT_TRUE(set_environment(rt_, bigger_font));
  EXPECT_EQ(font, 2);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(scheme, 1);

  // Starts from `bigger_font` rather than `sample()`, as going back to the old font scale would
  // wake the font effect and spoil its count.
  AmbientEnvironment resized = bigger_font;
  resized.window_size.width = 900;  // stays regular
  ASSERT_TRUE(set_environment(rt_, resized));
  EXPECT_EQ(size, 2);
  // At 900 the class memo recomputes but gives regular again, so its reader sleeps while the size
  // reader runs.
  EXPECT_EQ(size_class, 1);
  resized.window_size.width = 500;  // flips to compact
  ASSERT_TRUE(set_environment(rt_, resized));
  EXPECT_EQ(size_class, 2);
  EXPECT_EQ(font, 2);
}

// Not-a-number has to get past two comparisons, that of the whole record and that of the keyboard
// memo. Setting the same record twice therefore adds two runs to the first one.
TEST_F(AmbientTest, NotANumberNotifiesOnEverySet) {
  AmbientEnvironment e = sample();
  e.keyboard_height = kNaN;
  ASSERT_TRUE(set_environment(rt_, e));
  int runs = 0;
  watch<float>(Property::KeyboardHeight, runs);
  ASSERT_TRUE(set_environment(rt_, e));
  ASSERT_TRUE(set_environment(rt_, e));
  EXPECT_EQ(runs, 3);
}

TEST_F(AmbientTest, ChangedRecordOverwritesItsCellInPlace) {
  ASSERT_TRUE(set_environment(rt_, sample()));
  // Keeps only the raw address: holding a reference to the cell would make it shared, and the
  // in-place overwrite needs an unshared one.
  const r::ValueBox* cell = r::slot_value(rt_, rt_.ambient.environment.index).get();
  AmbientEnvironment e = sample();
  e.wake_count = 3;
  ASSERT_TRUE(set_environment(rt_, e));
  EXPECT_EQ(r::slot_value(rt_, rt_.ambient.environment.index).get(), cell);
  EXPECT_EQ(property<uint32_t>(Property::WakeCount).value(), 3u);
}

// Covers both sides of the threshold, not-a-number, and explicit classes that contradict their
// extent.
TEST(AmbientRules, SizeClasses) {
  struct Case {
    SizeClass given;
    float extent;
    SizeClass expected;
  } cases[] = {
      {SizeClass::Derive, 600, SizeClass::Regular},   {SizeClass::Derive, 599.5f, SizeClass::Compact},
      {SizeClass::Derive, kNaN, SizeClass::Regular},  {SizeClass::Compact, 5000, SizeClass::Compact},
      {SizeClass::Regular, 10, SizeClass::Regular},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_size_class(c.given, c.extent), c.expected) << c.extent;
}

// Checks both rules on the same pairs because they can part ways: a terminal on iOS keeps the
// idiom `Terminal` and still counts as a desktop.
TEST(AmbientRules, EffectiveIdiomAndDesktop) {
  struct Case {
    PlatformOs os;
    Idiom idiom;
    Idiom effective;
    bool desktop;
  } cases[] = {
      {PlatformOs::Ios, Idiom::Desktop, Idiom::Phone, false},
      {PlatformOs::Android, Idiom::Pad, Idiom::Pad, false},
      {PlatformOs::Web, Idiom::Desktop, Idiom::Desktop, true},
      {PlatformOs::Web, Idiom::Phone, Idiom::Phone, false},
      {PlatformOs::Windows, Idiom::Phone, Idiom::Desktop, true},
      {PlatformOs::Macos, Idiom::Pad, Idiom::Desktop, true},
      {PlatformOs::Linux, Idiom::Terminal, Idiom::Terminal, true},
      {PlatformOs::Ios, Idiom::Terminal, Idiom::Terminal, true},
      {PlatformOs::Web, Idiom::Terminal, Idiom::Terminal, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(effective_idiom(c.os, c.idiom), c.effective) << int(c.os) << "/" << int(c.idiom);
    EXPECT_EQ(is_desktop(c.os, c.idiom), c.desktop) << int(c.os) << "/" << int(c.idiom);
  }
}

TEST_F(AmbientTest, PulsesAndTokensAlwaysNotify) {
  int pulses = 0, token_reads = 0;
  r::ReactiveHandle pulse = window_pulse_signal();
  effect([&] {
    (void)r::get<WindowEventPulse>(pulse);
    ++pulses;
  });
  ASSERT_TRUE(pulse_window_event(rt_, 4));
  ASSERT_TRUE(pulse_window_event(rt_, 4));
  // One run at creation and one for each pulse, although both pulses carry 4.
  EXPECT_EQ(pulses, 3);
  EXPECT_EQ(r::get<WindowEventPulse>(pulse).value(), (WindowEventPulse{2, 4}));

  auto table = std::make_shared<const style::tokens::Tokens>();
  // Comes before the effect because `current_tokens` fails until tokens are set. The same pointer
  // is then set twice more, and both sets wake the reader.
  ASSERT_TRUE(set_tokens(rt_, table));
  effect([&] {
    (void)current_tokens();
    ++token_reads;
  });
  ASSERT_TRUE(set_tokens(rt_, table));
  ASSERT_TRUE(set_tokens(rt_, table));
  EXPECT_EQ(token_reads, 3);
  EXPECT_EQ(current_tokens().value(), table);
}

TEST_F(AmbientTest, EqualDisplayListOrFrameSummaryNotifiesNobody) {
  // Allocates a new vector on each call, so two lists of the same scale are equal by content but
  // never by pointer.
  auto list = [](float scale) {
    Display d;
    d.id = 1;
    d.name = "main";
    d.scale_factor = scale;
    d.cutouts = {{0, 0, 10, 10}};
    return std::make_shared<const std::vector<Display>>(std::vector<Display>{d});
  };
  int display_runs = 0, stats_runs = 0;
  effect([&] {
    (void)displays();
    ++display_runs;
  });
  // The effect has already run once on the empty list; this set makes the second run and the equal
  // one after it adds none.
  ASSERT_TRUE(set_displays(rt_, list(1)));
  ASSERT_TRUE(set_displays(rt_, list(1)));
  EXPECT_EQ(display_runs, 2);
  ASSERT_TRUE(set_displays(rt_, list(2)));
  EXPECT_EQ(display_runs, 3);

  // Has to come first: the slot dereferenced on the next line is empty until the first use creates
  // the signal.
  ASSERT_TRUE(set_frame_stats(rt_, FrameStatsFigures{1, 60.0f, 1, 0}));
  r::ReactiveHandle stats = *rt_.ambient.frame_stats;
  effect([&] {
    (void)r::get<FrameStatsSummary>(stats);
    ++stats_runs;
  });
  ASSERT_TRUE(set_frame_stats(rt_, FrameStatsFigures{1, 60.0f, 1, 0}));
  EXPECT_EQ(stats_runs, 1);
  // Going from figures to none is a change like any other and wakes the reader.
  ASSERT_TRUE(set_frame_stats(rt_, std::nullopt));
  EXPECT_EQ(stats_runs, 2);
}

// Writes to `other` while `rt_` is current, then again with no runtime current; in both cases the
// earlier state, including none, must come back. The null tokens show that a null pointer is
// accepted as a value.
TEST_F(AmbientTest, WritersInstallTheirRuntimeAndRestoreThePreviousOne) {
  r::ReactiveRuntime other;
  ASSERT_TRUE(set_environment(other, sample()));
  EXPECT_EQ(r::try_current_runtime(), &rt_);
  EXPECT_TRUE(other.ambient.environment_present);
  EXPECT_FALSE(rt_.ambient.environment_present);
  r::set_current_runtime(nullptr);
  ASSERT_TRUE(set_tokens(other, nullptr));
  EXPECT_EQ(r::try_current_runtime(), nullptr);
  r::set_current_runtime(&rt_);
}

TEST(AmbientPlacement, FitsWindowsToDisplays) {
  Display d;
  // The moved cases are centred here: a width of 1000 gives x (1920 - 1000) / 2 = 460 and a height
  // of 800 gives y (1040 - 800) / 2 = 120. The window 50 wide would have to show all 50, as that
  // is less than 100.
  d.visible_bounds = {0, 0, 1920, 1040};
  std::vector<Display> one{d};
  struct Case {
    Rect requested;
    Rect expected;
  } cases[] = {
      {{-960, 0, 1000, 800}, {460, 120, 1000, 800}},  // 40 px visible: moved
      {{-900, 0, 1000, 800}, {-900, 0, 1000, 800}},   // 100 px visible: stays
      {{-10, 0, 50, 800}, {935, 120, 50, 800}},       // 40 of 50 px: moved
      {{0, 1030, 1000, 800}, {460, 120, 1000, 800}},  // title strip of 10 rows
      {{0, 0, 0, 800}, {0, 120, 1920, 800}},          // no width: full width
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_window_to_displays(c.requested, one), c.expected) << c.requested.x << "," << c.requested.y;
  }
  EXPECT_EQ(fit_window_to_displays({-5000, 0, 10, 10}, {}), (Rect{-5000, 0, 10, 10}));

  // The primary display is the fallback, not the first.
  Display second;
  // Centred on the second display: x is 1920 + (1000 - 400) / 2 = 2220 and y is (1000 - 200) / 2 =
  // 400.
  second.visible_bounds = {1920, 0, 1000, 1000};
  second.primary = true;
  EXPECT_EQ(fit_window_to_displays({-5000, 0, 400, 200}, {d, second}), (Rect{2220, 400, 400, 200}));
}

// Takes the first moved case through the displays signal, so it also shows that `place_window`
// uses the list last set.
TEST_F(AmbientTest, PlaceWindowPassesItsByteThrough) {
  Display d;
  d.visible_bounds = {0, 0, 1920, 1040};
  ASSERT_TRUE(set_displays(rt_, std::make_shared<const std::vector<Display>>(std::vector<Display>{d})));
  auto [rect, extra] = place_window(rt_, {-960, 0, 1000, 800}, 7);
  EXPECT_EQ(rect, (Rect{460, 120, 1000, 800}));
  EXPECT_EQ(extra, 7);
}

}  // namespace
}  // namespace qel_core::element::ambient

namespace qel_core::element::ambient {
namespace {

TEST_F(AmbientTest, CaptureKeysDefaultsFollowThePlatform) {
  EXPECT_EQ(capture_keys_default(), 2);  // no environment yet
  struct Case {
    PlatformOs os;
    bool web_command_key;
    uint8_t expected;
  };
  // Android and Windows get the web key as true to show that it is ignored there; only the two web
  // cases differ by it.
  for (const Case& tc : {Case{PlatformOs::Ios, false, 1}, Case{PlatformOs::Android, true, 0},
                         Case{PlatformOs::Macos, false, 1}, Case{PlatformOs::Windows, true, 0},
                         Case{PlatformOs::Linux, false, 0}, Case{PlatformOs::Web, false, 0},
                         Case{PlatformOs::Web, true, 1}}) {
    AmbientEnvironment e = sample();
    e.os = tc.os;
    e.web_command_key = tc.web_command_key;
    ASSERT_TRUE(set_environment(rt_, e));
    EXPECT_EQ(capture_keys_default(), tc.expected) << static_cast<int>(tc.os) << " " << tc.web_command_key;
  }
  // `rt_` still holds an environment, but without a current runtime it cannot be reached, so the
  // answer is undetermined again.
  r::set_current_runtime(nullptr);
  EXPECT_EQ(capture_keys_default(), 2);
  r::set_current_runtime(&rt_);
}

}  // namespace
}  // namespace qel_core::element::ambient
