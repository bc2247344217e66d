#include "qel_core/frame/windows/status_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/windows/windows_test_support.h"

namespace qel_core::frame::windows {
namespace {

namespace op = messages;
using commands::testing::record;
using commands::testing::sub_pv;
using messages::PropKind;
using messages::StatusBarSettings;
using records::NodeId;
using Lines = std::vector<std::string>;

constexpr std::uint8_t kScreenKind = 8;
constexpr std::uint8_t kScreenBarSub = 21;
constexpr std::uint8_t kScreenOrientationsSub = 22;
// StatusBarSettings fields: hidden and animated 0, 1 or 2 (unset), the
// style ("foreground") 0 auto, 1 light, 2 dark, 255 unset.
constexpr std::uint8_t kUnset = 2, kNoStyle = 255, kLight = 1, kDark = 2;

struct WindowPhases : ::testing::Test {
  frame::testing::CoreFixture fx;

  void screen(NodeId id, NodeId parent = records::kRootNode) {
    fx.create(id, kScreenKind);
    if (parent != 0) fx.insert(parent, id);
  }
  void bar(NodeId id, StatusBarSettings setting) {
    fx.apply({op::SetNativeProp{id, sub_pv(PropKind::ScreenGroup, kScreenBarSub, record(setting))}});
  }
  void drop_bar(NodeId id) {
    fx.apply({op::SetNativeProp{id, sub_pv(PropKind::ScreenGroup, kScreenBarSub, std::monostate{})}});
  }
  void orientations(NodeId id, std::int64_t mask) {
    fx.apply({op::SetNativeProp{id, sub_pv(PropKind::ScreenGroup, kScreenOrientationsSub, mask)}});
  }
  // The application's base setting: `SetStatusBar` for node 1 (hidden,
  // animated, style; 2, 2 and 255 keep the base's).
  void base(std::uint8_t hidden, std::uint8_t animated, std::uint8_t style) {
    fx.apply({op::ViewCommand{op::ViewCommandKind::SetStatusBar, records::kRootNode,
                              op::AppearanceCommand{hidden, animated, style}}});
  }
  Lines step() {
    std::optional<std::vector<records::ViewUpdate>> out = watch_step(fx.core);
    return out ? testing::window_requests(*out) : Lines{};
  }
};

TEST_F(WindowPhases, TheNewestRegistrationWinsForEachFieldItSets) {
  screen(2);
  screen(4);
  bar(2, {1, 1, kLight});
  bar(4, {kUnset, kUnset, kDark});
  EXPECT_EQ(step(), Lines{"StatusBar 1 style 2 hidden 1 animated 1"}) << "style from the newer screen, the rest from the older";
  EXPECT_EQ(step(), Lines{}) << "nothing changed";

  // Unmounting the newer screen gives the older one's style back, once.
  fx.remove(1, 4);
  EXPECT_EQ(step(), Lines{"StatusBar 1 style 1 hidden 1 animated 1"});
  EXPECT_EQ(step(), Lines{});

  // Mounted again it registers anew, as the newest; a frame without the
  // older one and its remounting make that the newest in turn.
  fx.insert(1, 4);
  EXPECT_EQ(step(), Lines{"StatusBar 1 style 2 hidden 1 animated 1"});
  fx.remove(1, 2);
  EXPECT_EQ(step(), Lines{"StatusBar 1 style 2 hidden 0 animated 0"});
  fx.insert(1, 2);
  EXPECT_EQ(step(), Lines{"StatusBar 1 style 1 hidden 1 animated 1"});
}

TEST_F(WindowPhases, AScreenRegistersOnlyWhileItsChainReachesTheRoot) {
  // A screen under a detached view asks for nothing until the view joins
  // the tree; one deeper in a removed subtree leaves the stack.
  fx.create(10);
  screen(12, 10);
  bar(12, {1, kUnset, kNoStyle});
  EXPECT_EQ(step(), Lines{});
  fx.insert(1, 10);
  EXPECT_EQ(step(), Lines{"StatusBar 1 style 0 hidden 1 animated 0"});
  fx.remove(1, 10);
  EXPECT_EQ(step(), Lines{"StatusBar 1 style 0 hidden 0 animated 0"});
}

TEST_F(WindowPhases, ASettingChangedOrDroppedUpdatesItsEntryInPlace) {
  screen(2);
  screen(4);
  bar(2, {kUnset, kUnset, kLight});
  bar(4, {kUnset, 1, kNoStyle});
  EXPECT_EQ(step(), Lines{"StatusBar 1 style 1 hidden 0 animated 1"});
  // The older screen's new style shows (the newer sets none), and its
  // `animated` stays below the newer screen's.
  bar(2, {kUnset, 0, kDark});
  EXPECT_EQ(step(), Lines{"StatusBar 1 style 2 hidden 0 animated 1"});
  drop_bar(4);
  EXPECT_EQ(step(), Lines{"StatusBar 1 style 2 hidden 0 animated 0"});
  // A released screen takes its entry with it.
  fx.remove(1, 2);
  fx.release(2);
  EXPECT_EQ(step(), Lines{"StatusBar 1 style 0 hidden 0 animated 0"});
  EXPECT_TRUE(fx.core.status_bar.stack.empty());
}

TEST_F(WindowPhases, TheBaseFillsWhatNoEntrySetsAndIsSentOnlyOnChange) {
  // The first fold sends even the all-default configuration.
  screen(2);
  bar(2, {kUnset, kUnset, kNoStyle});
  EXPECT_EQ(step(), Lines{"StatusBar 1 style 0 hidden 0 animated 0"});
  // Only `hidden` changes the base; the screen sets nothing over it.
  base(1, kUnset, kNoStyle);
  EXPECT_EQ(step(), Lines{"StatusBar 1 style 0 hidden 1 animated 0"});
  // The same again folds to the same configuration: nothing is sent.
  base(1, kUnset, kNoStyle);
  EXPECT_EQ(step(), Lines{});
  // A screen that sets `hidden` overrides the base; its style over the
  // base's kept one.
  base(kUnset, kUnset, kLight);
  bar(2, {0, kUnset, kNoStyle});
  EXPECT_EQ(step(), Lines{"StatusBar 1 style 1 hidden 0 animated 0"});
}

TEST_F(WindowPhases, TheTopmostShownRequestDecidesTheOrientations) {
  screen(2);
  screen(4);
  orientations(2, 1);
  orientations(4, 4 | 8);
  EXPECT_EQ(step(), Lines{"Orientations 1 12"});
  // Hidden by `display: none`, the newer request no longer counts.
  fx.style(4, {{"display", style::StyleInput::str("none")}});
  EXPECT_EQ(step(), Lines{"Orientations 1 1"});
  EXPECT_EQ(step(), Lines{});
  // No shown element asks: one request for none, then silence.
  fx.remove(1, 2);
  EXPECT_EQ(step(), Lines{"Orientations 1 0"});
  EXPECT_EQ(step(), Lines{});
  // A request lifted with 0 leaves the list.
  fx.insert(1, 2);
  EXPECT_EQ(step(), Lines{"Orientations 1 1"});
  orientations(2, 0);
  EXPECT_EQ(step(), Lines{"Orientations 1 0"});
}

}  // namespace
}  // namespace qel_core::frame::windows
