/*
 * Tests read_saved_placement against storages made of lambdas, so no real storage is needed. A
 * table runs good and bad texts through the lookup and the parser, and a second test covers a
 * storage that fails and one that is absent. Both also check the log, because a failed storage
 * must warn and a bad value must not.
 */
#include "qel_platform_windows/app/main_placement.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qel_platform_windows/testing/log_lines.h"

namespace qel_platform_windows::app {
namespace {

using window_state::WindowMode;
using window_state::WindowPlacement;

// The map is captured by value, so the opener does not depend on the argument's lifetime and gives
// the same contents at each call.
StorageOpener holding(std::map<std::string, std::string, std::less<>> values) {
  return [values] { return StorageContents(values); };
}

TEST(SavedPlacement, ReadsTheMainWindowsKeyInEitherForm) {
  struct Case {
    const char* what;
    // No text leaves the key out of the storage, which is a different path from a text that fails
    // to parse.
    std::optional<std::string> text;
    std::optional<WindowPlacement> placement;
  };
  const Case cases[] = {
      {"object",
       R"({"mode":"maximized","bounds":{"origin":{"x":10,"y":20},"size":{"width":640,"height":480}}})",
       WindowPlacement{{10, 20, 640, 480}, WindowMode::Maximized}},
      {"array", R"([{"origin":{"x":-5,"y":0},"size":{"width":300,"height":200}},"fullScreen"])",
       WindowPlacement{{-5, 0, 300, 200}, WindowMode::FullScreen}},
      {"other keys skipped",
       R"({"bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}},"extra":true,"mode":"normal"})",
       WindowPlacement{{1, 2, 3, 4}, WindowMode::Normal}},
      {"missing key", std::nullopt, std::nullopt},
      {"not JSON", "{bounds", std::nullopt},
      {"unknown mode", R"({"mode":"tiny","bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}}})",
       std::nullopt},
      {"no bounds", R"({"mode":"normal"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LogLines warnings(qel_util::log::Level::Warn, "");
    // Another window's key is present in each case, so the missing-key case runs against a storage
    // that is not empty.
    std::map<std::string, std::string, std::less<>> values{{"qel.window:other", R"({"mode":"normal"})"}};
    if (c.text) values["qel.window:main"] = *c.text;
    EXPECT_EQ(read_saved_placement(holding(values)), c.placement);
    EXPECT_TRUE(warnings.lines().empty()) << "a missing or unreadable value is no warning";
  }
}

TEST(SavedPlacement, AStorageThatCannotBeReadIsWarnedOfAndGivesNone) {
  testing::LogLines warnings(qel_util::log::Level::Warn, kPlacementLogTarget);
  EXPECT_EQ(read_saved_placement([] { return StorageContents(std::unexpected(std::string("disk gone"))); }),
            std::nullopt);
  EXPECT_EQ(warnings.lines(),
            std::vector<std::string>{"qel: the main window's placement could not be read: disk gone"});
  // Calling an empty std::function would throw, so read_saved_placement has to test the opener
  // first.
  EXPECT_EQ(read_saved_placement(nullptr), std::nullopt) << "no storage: nothing saved";
}

}  // namespace
}  // namespace qel_platform_windows::app
