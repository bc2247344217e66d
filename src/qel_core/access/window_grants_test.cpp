/*
 * Checks the two window grant functions with tables of JSON capability sets, requested attributes
 * and expected results. The opening table compares the whole refusal text, so it pins both the
 * order of the checks and their wording. The attribute table compares the refused names and also
 * what is left in the struct afterwards. Kinds and levels are given as the byte codes that callers
 * pass.
 */
#include "qel_core/access/window_grants.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/access/grants_test_support.h"

namespace qel_core::access {
namespace {

using testing::scope_of;

// Written as numbers rather than taken from the enum, so that a changed code shows up as a failing
// row.
constexpr std::uint8_t kNormal = 0, kDialog = 1, kPopup = 3, kOverlay = 4;
constexpr std::uint8_t kLevelNormal = 0, kLevelFloating = 1, kLevelAboveDock = 2;
// The code for "none"; "box-none" is 2 and appears as a plain number in the attribute table.
constexpr std::uint8_t kPointerNone = 1;

TEST(WindowOpenRefusal, GrantsTable) {
  struct Case {
    std::string_view name;
    std::string_view main;
    // nullopt leaves the second set out, while a JSON text without a windows grant refuses the
    // window.
    std::optional<std::string_view> second;
    std::uint8_t kind;
    GrantedWindowAttributes attributes;
    // The number of windows already open before the request.
    std::uint32_t open;
    std::optional<std::string_view> refusal;
  };
  // A grant of true carries no lists and no max, so it allows the listed kinds and levels freely,
  // but not overlays or changed pointer events.
  constexpr std::string_view kTrue = R"({"windows": true})";
  // Spelled out instead of using `kWindowsNotGranted`, so that a change to the message has to be
  // made here as well.
  constexpr std::string_view kNotGranted = "windows of the app's own are not granted by capabilities.windows";
  // Some rows break two rules at once to fix which one is reported. "kind before count" has one
  // window open under a max of 1 and also an unlisted kind, and the kind is named. "attributes
  // before level" asks for an unlisted level together with pointer events, and the pointer events
  // are named. In the row with two maxima, 5 and 1, a single open window already refuses the next
  // one because the second set's limit is reached.
  const Case cases[] = {
      {"no grant", R"({})", std::nullopt, kDialog, {}, 0, kNotGranted},
      {"a grant of false", R"({"windows": false})", std::nullopt, kNormal, {}, 0, kNotGranted},
      {"the second set without a grant", kTrue, R"({})", kNormal, {}, 0, kNotGranted},
      {"true opens a dialog", kTrue, std::nullopt, kDialog, {}, 0, std::nullopt},
      {"true opens a popup", kTrue, std::nullopt, kPopup, {}, 0, std::nullopt},
      {"true refuses an overlay with the hint", kTrue, std::nullopt, kOverlay, {}, 0,
       "a window of kind `overlay` is not granted by capabilities.windows (overlays need `overlay: true`)"},
      {"a kind list without the kind", R"({"windows": {"kinds": ["dialog"]}})", std::nullopt, kNormal, {}, 0,
       "a window of kind `normal` is not granted by capabilities.windows"},
      {"overlay granted but not listed", R"({"windows": {"kinds": ["normal"], "overlay": true}})", std::nullopt,
       kOverlay, {}, 0,
       "a window of kind `overlay` is not granted by capabilities.windows (overlays need `overlay: true`)"},
      {"overlay granted", R"({"windows": {"overlay": true}})", std::nullopt, kOverlay, {}, 0, std::nullopt},
      {"the second set's kinds", kTrue, R"({"windows": {"kinds": ["panel"]}})", kDialog, {}, 0,
       "a window of kind `dialog` is not granted by capabilities.windows"},
      {"max 2 with one open", R"({"windows": {"max": 2}})", std::nullopt, kNormal, {}, 1, std::nullopt},
      {"max 2 refuses a third", R"({"windows": {"max": 2}})", std::nullopt, kNormal, {}, 2,
       "capabilities.windows.max windows are open already"},
      {"the stricter max of the two sets", R"({"windows": {"max": 5}})", R"({"windows": {"max": 1}})", kNormal, {},
       1, "capabilities.windows.max windows are open already"},
      {"pointer events none under true", kTrue, std::nullopt, kNormal, {.pointer_events = kPointerNone}, 0,
       "the window attribute `pointerEvents` is not granted by capabilities.windows"},
      {"pointer events auto", kTrue, std::nullopt, kNormal, {.pointer_events = 0}, 0, std::nullopt},
      {"pointer events with overlay", R"({"windows": {"overlay": true}})", std::nullopt, kNormal,
       {.pointer_events = kPointerNone}, 0, std::nullopt},
      {"kind before count", R"({"windows": {"kinds": ["dialog"], "max": 1}})", std::nullopt, kNormal, {}, 1,
       "a window of kind `normal` is not granted by capabilities.windows"},
      {"attributes before level", R"({"windows": {"levels": ["floating"]}})", std::nullopt, kNormal,
       {.level = kLevelAboveDock, .pointer_events = kPointerNone}, 0,
       "the window attribute `pointerEvents` is not granted by capabilities.windows"},
      {"opening at normal outside the levels", R"({"windows": {"levels": ["floating"]}})", std::nullopt, kNormal,
       {.level = kLevelNormal}, 0, "the window level `normal` is not granted by capabilities.windows.levels"},
      {"a listed level", R"({"windows": {"levels": ["floating"]}})", std::nullopt, kNormal,
       {.level = kLevelFloating}, 0, std::nullopt},
      {"any level under true", kTrue, std::nullopt, kNormal, {.level = kLevelAboveDock}, 0, std::nullopt},
      {"the second set's levels", kTrue, R"({"windows": {"levels": ["aboveDock"]}})", kNormal,
       {.level = kLevelFloating}, 0, "the window level `floating` is not granted by capabilities.windows.levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> got =
        window_open_refusal(scope_of(c.main, c.second), c.kind, c.attributes, c.open);
    // The expected text is copied into an optional string so that both sides have the same type
    // and an unexpected refusal is printed in full.
    EXPECT_EQ(got, c.refusal ? std::optional<std::string>(*c.refusal) : std::nullopt);
  }
}

TEST(RefusedWindowAttributes, NamesAndResetsWhatIsNotGranted) {
  struct Case {
    std::string_view name;
    std::string_view main;
    GrantedWindowAttributes attributes;
    std::vector<std::string_view> refused;
    // The struct as it should be after the call, with refused fields reset and the others as they
    // were.
    GrantedWindowAttributes left;
  };
  constexpr std::uint8_t kNot = kAttributeNotGiven;
  constexpr std::string_view kFloating = R"({"windows": {"levels": ["floating"]}})";
  // The first row is the counterpart of "opening at normal outside the levels" in the table above:
  // the same level and the same list, but a change is allowed where an opening is refused. Where
  // both fields are refused, the names come in the order level, then pointer events, and the
  // expected remainder `{}` means both are back at not given. Without any grant, "normal" and
  // "auto" still pass and keep their values, while "floating" is refused and reset.
  const Case cases[] = {
      {"changing to normal outside the levels", kFloating, {.level = kLevelNormal}, {}, {.level = kLevelNormal}},
      {"a level outside the list", kFloating, {.level = kLevelAboveDock}, {"level"}, {.level = kNot}},
      {"both refused, level first", kFloating, {.level = kLevelAboveDock, .pointer_events = 2},
       {"level", "pointerEvents"}, {}},
      {"no grant refuses a level", R"({})", {.level = kLevelFloating}, {"level"}, {}},
      {"no grant lets normal and auto through", R"({})", {.level = kLevelNormal, .pointer_events = 0}, {},
       {.level = kLevelNormal, .pointer_events = 0}},
      {"overlay grants pointer events", R"({"windows": {"overlay": true}})", {.pointer_events = kPointerNone}, {},
       {.pointer_events = kPointerNone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The function writes to its argument and the table is const, so each row works on a copy.
    GrantedWindowAttributes a = c.attributes;
    EXPECT_EQ(refused_window_attributes(scope_of(c.main), a), c.refused);
    // Both fields are compared in each row, which also catches a reset of a field that was not
    // refused.
    EXPECT_EQ(a.level, c.left.level);
    EXPECT_EQ(a.pointer_events, c.left.pointer_events);
  }
  // The second set needs its own overlay grant.
  GrantedWindowAttributes a{.pointer_events = kPointerNone};
  // The first set grants overlays and the second only has a plain grant, so the flag is missing in
  // one of them and the pointer events are refused.
  EXPECT_EQ(refused_window_attributes(
                scope_of(R"({"windows": {"overlay": true}})", R"({"windows": true})"), a),
            std::vector<std::string_view>{"pointerEvents"});
}

}  // namespace
}  // namespace qel_core::access
