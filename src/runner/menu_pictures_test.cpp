// The menus as the headless runner shows them: beside the window frames
// it writes each popup menu's picture ("menu-<k>.png") and each picture
// of a window's menu bar ("menu-bar-<n>-<k>.png"). The app sets a menu
// bar and, once its page shows, opens a popup menu whose first item has an
// icon; the scripted person (QEL_MENU_CHOICE=1) chooses that item, whose
// handler turns the page green.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;

constexpr std::string_view kScript = R"(
import { mount, signal } from "qel";
import { Menu } from "qel/desktop";
import { element, spread } from "qel:rt";

const chosen = signal(false);
Menu.setApplicationMenu([
  { label: "&File", submenu: [{ label: "New", onSelect: () => {} }] },
  { label: "&Help", submenu: [{ label: "About", onSelect: () => {} }] },
]);
setTimeout(() => {
  Menu.popup([
    { label: "Open", icon: "asset:/open.png", onSelect: () => chosen.set(true) },
    { label: "Save", onSelect: () => {} },
  ], { x: 10, y: 10 });
}, 300);
mount(() => {
  const page = element("view");
  spread(page, { get style() {
    return { width: "100%", height: "100%", backgroundColor: chosen() ? "#16a34a" : "#334155" };
  } });
  return page;
});
)";

constexpr Rgb kPage{0x33, 0x41, 0x55}, kChosen{0x16, 0xa3, 0x4a};
// The icon: red with a 2-pixel blue frame, 32 pixels square, which the
// menu shows at the small-icon size, 16.
constexpr Rgb kIconFill{0xff, 0, 0}, kIconEdge{0, 0, 0xff};

// The pictures of one kind in the frames folder, in the order written.
std::vector<fs::path> pictures(const fs::path& dir, const std::string& prefix) {
  std::vector<std::pair<int, fs::path>> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".png")) continue;
    const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (number.empty() || !std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) continue;
    found.emplace_back(std::stoi(number), entry.path());
  }
  std::ranges::sort(found);
  std::vector<fs::path> out;
  for (auto& [n, path] : found) out.push_back(std::move(path));
  return out;
}

Image load(const fs::path& file) {
  std::string error;
  std::optional<Image> image = load_image(file, &error);
  EXPECT_TRUE(image) << file << ": " << error;
  return image.value_or(Image{});
}

// Whether some pixel of the rectangle is near `colour`.
bool any_near(const Image& image, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, Rgb colour,
              int tolerance) {
  for (uint32_t y = top; y < bottom && y < image.height(); ++y) {
    for (uint32_t x = left; x < right && x < image.width(); ++x) {
      if (image.at(x, y).near(colour, tolerance)) return true;
    }
  }
  return false;
}

struct Theme {
  std::string name;
  std::string_view manifest_keys;
  Rgb bar, ink, menu;
};

// In a light app the bar and the menu are the system's light ones; in a
// dark one the window shell paints the bar dark with white labels, and the
// menus follow the app's dark mode. Either way the popup's first row holds
// the icon in its check column (the menu's 1-pixel border, then the 28
// pixels of the column with the 16 of the icon from 6; the row's 22 with
// the icon from 3), and the second row, which has none, the menu's fill.
TEST(MenuPictures, TheBarAndAPopupWithItsItemsIconAreDrawnInTheAppsTheme) {
  const Theme themes[] = {
      {"light", "", {0xfa, 0xfa, 0xfa}, {0, 0, 0}, {0xf9, 0xf9, 0xf9}},
      {"dark", R"(, "appearance": "dark")", {0x2b, 0x2b, 0x2b}, {0xff, 0xff, 0xff}, {0x2b, 0x2b, 0x2b}},
  };
  for (const Theme& theme : themes) {
    SCOPED_TRACE(theme.name);
    TestApp app(kScript, "Menus", 300, 200, theme.manifest_keys);
    ASSERT_TRUE(app.compiled());
    app.write_png_asset("open.png", 32, 32, kIconFill, kIconEdge);
    ScenarioOptions options;
    options.env["QEL_MENU_CHOICE"] = "1";
    Scenario scenario(app.dir(), options);
    ASSERT_TRUE(scenario.run({{.name = "the page", .pixels = {{"the page", 150, 100, kPage}}},
                              {.name = "the icon's item chosen", .pixels = {{"the page", 150, 100, kChosen}}}}));

    const std::vector<fs::path> menus = pictures(scenario.frames_dir(), "menu-");
    ASSERT_EQ(menus.size(), 1u) << "one popup menu was opened";
    const Image menu = load(menus[0]);
    ASSERT_GE(menu.width(), 120u);
    ASSERT_EQ(menu.height(), 1u + 22 + 22 + 1);
    EXPECT_TRUE(menu.at(15, 12).near(kIconFill, 8)) << hex(menu.at(15, 12));
    EXPECT_TRUE(menu.at(7, 4).near(kIconEdge, 8)) << "the icon's corner: " << hex(menu.at(7, 4));
    EXPECT_TRUE(menu.at(22, 19).near(kIconEdge, 8)) << "its far corner: " << hex(menu.at(22, 19));
    EXPECT_TRUE(menu.at(6, 12).near(theme.menu, 4)) << "left of the icon: " << hex(menu.at(6, 12));
    EXPECT_TRUE(menu.at(15, 12 + 22).near(theme.menu, 4)) << "the row without an icon: " << hex(menu.at(15, 34));
    EXPECT_TRUE(any_near(menu, 29, 1, 80, 23, theme.ink, 48)) << "the first row's label";

    // The bar's last picture: as wide as the client area, 20 high, its fill
    // past the items and the File item's label in the theme's ink.
    const std::vector<fs::path> bars = pictures(scenario.frames_dir(), "menu-bar-1-");
    ASSERT_FALSE(bars.empty()) << "no picture of the menu bar";
    const Image bar = load(bars.back());
    ASSERT_EQ(bar.width(), 300u);
    ASSERT_EQ(bar.height(), 20u);
    EXPECT_TRUE(bar.at(280, 10).near(theme.bar, 4)) << hex(bar.at(280, 10));
    EXPECT_TRUE(bar.at(1, 1).near(theme.bar, 4)) << "File's own fill: " << hex(bar.at(1, 1));
    EXPECT_TRUE(any_near(bar, 0, 0, 42, 20, theme.ink, 48)) << "File's label";
  }
}

}  // namespace
}  // namespace runner
