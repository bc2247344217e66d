/*
 * Checks the parsing of scale factors and the conversion of displays to monitors on made-up
 * display records. The three displays between them cover complete data, missing usable bounds and
 * refresh rate, and an unknown DPI.
 */
#include "os/window/sdl/sdl_monitors.h"

#include <gtest/gtest.h>

namespace os::window::sdl {
namespace {

TEST(SdlMonitors, ScaleFactorsForceADpi) {
  struct Case {
    const char* value;
    std::optional<uint32_t> dpi;
  };
  // Both ends of the range, 0.5 and 8, are accepted. "nan" parses as a number, so it is the range
  // test that refuses it.
  const Case cases[] = {
      {"1", 96}, {"1.25", 120}, {"1.5", 144}, {"2", 192}, {"0.5", 48}, {"8", 768},
      {"0.4", std::nullopt}, {"9", std::nullopt}, {"", std::nullopt}, {"1.5x", std::nullopt}, {"nan", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(forced_dpi(c.value), c.dpi) << c.value;
}

TEST(SdlMonitors, DisplaysBecomeMonitorsWithSteppedDpis) {
  // "External" has an empty usable rectangle and no rate; "Odd" lies left of the first display, at
  // negative coordinates, with no DPI.
  const SdlDisplay displays[] = {
      {"Built-in", {0, 0, 2560, 1600}, {0, 32, 2560, 1600}, 141.5f, 60},
      {"External", {2560, 0, 4480, 1080}, {}, 93.0f, 0},
      {"Odd", {-800, 0, 0, 600}, {-800, 0, 0, 560}, 0, 75},
  };
  const auto monitors = monitors_from_displays(displays, std::nullopt);
  ASSERT_EQ(monitors.size(), 3u);
  EXPECT_EQ(monitors[0].device_name, u"\\\\.\\DISPLAY1");
  EXPECT_EQ(monitors[0].display_name, u"Built-in");
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(monitors[0].dpi, 144u) << "141.5 is nearest the 150 % step";
  EXPECT_EQ(monitors[0].work, (Rect{0, 32, 2560, 1600}));
  // 93 / 24 is 3.875, which rounds to 4 steps, exactly 96.
  EXPECT_EQ(monitors[1].dpi, 96u);
  EXPECT_EQ(monitors[1].work, monitors[1].monitor) << "no usable bounds: the whole display";
  EXPECT_EQ(monitors[1].refresh_hz, 60u) << "no rate known";
  EXPECT_FALSE(monitors[1].primary);
  EXPECT_EQ(monitors[2].dpi, 96u) << "no DPI known";
  EXPECT_EQ(monitors[2].refresh_hz, 75u);
  EXPECT_NE(monitors[0].interface_name, monitors[1].interface_name);
  // The forced value wins over a computed 144 as well as over the default 96.
  for (const MonitorDescription& m : monitors_from_displays(displays, 120u)) EXPECT_EQ(m.dpi, 120u);
  EXPECT_TRUE(monitors_from_displays({}, std::nullopt).empty());
}

}  // namespace
}  // namespace os::window::sdl
