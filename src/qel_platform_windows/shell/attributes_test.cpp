/*
 * Tests the attribute code at two levels: the pure functions through tables of cases, and
 * set_attributes against a window that the AttributesTest fixture opens. The fixture applies the
 * window's own record as for a new window, so each window test starts from a window that matches
 * its record. Results are read back from the window, from recorded compositor and taskbar calls
 * and from captured log lines. Those recordings pile up, so tests that look at the calls of one
 * request reset them first.
 */
#include "qel_platform_windows/shell/attributes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "os/env/env.h"
#include "os/testing/fault.h"
#include "os/tray/taskbar.h"
#include "os/tray/testing.h"
#include "os/tray/tray_values.h"
#include "os/window/dwm.h"
#include "os/window/menu.h"
#include "os/window/menu_values.h"
#include "os/window/taskbar_buttons.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/chrome/frame.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::shell {
namespace {

namespace w = os::window;
namespace style = qel_core::style;
using os::tray::testing::TaskbarCall;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An empty request leaves the kind's defaults untouched, so this checks the per-kind lists and the
// order they are written in.
TEST(ResolveAttributesTest, EachKindHasItsDefaults) {
  // The rows below are filled in by position, so a new column has to be added at the same place in
  // each row.
  struct Case {
    WindowKind kind;
    bool frameless, resizable, maximizable, taskbar, activate, close_on_escape, close_on_blur, shadow;
    WindowLevel level;
    bool transparent, ignore_pointer;
  };
  const Case cases[] = {
      {WindowKind::Normal, false, true, true, true, true, false, false, true, WindowLevel::Normal, false, false},
      {WindowKind::Dialog, false, true, false, false, true, true, false, true, WindowLevel::Normal, false, false},
      {WindowKind::Panel, false, true, false, false, false, false, false, true, WindowLevel::Floating, false, false},
      {WindowKind::Popup, true, false, false, false, true, true, true, true, WindowLevel::Floating, false, false},
      {WindowKind::Overlay, true, false, false, false, false, false, false, false, WindowLevel::AboveDock, true,
       true},
  };
  for (const Case& c : cases) {
    // Prints the kind as a number, which is also its index in the default lists.
    SCOPED_TRACE(static_cast<int>(c.kind));
    const ResolvedAttributes r = resolve_attributes({}, c.kind);
    EXPECT_EQ(r.frameless, c.frameless);
    EXPECT_EQ(r.resizable, c.resizable);
    EXPECT_EQ(r.maximizable, c.maximizable);
    // Minimizable and maximizable are assigned together in the defaults, so one column serves for
    // both.
    EXPECT_EQ(r.minimizable, c.maximizable);
    EXPECT_EQ(r.taskbar, c.taskbar);
    EXPECT_EQ(r.activate, c.activate);
    EXPECT_EQ(r.close_on_escape, c.close_on_escape);
    EXPECT_EQ(r.close_on_blur, c.close_on_blur);
    EXPECT_EQ(r.shadow, c.shadow);
    // Focusable shares the shadow column for the same reason. If the defaults of the two ever
    // differ, focusable needs a column of its own.
    EXPECT_EQ(r.focusable, c.shadow);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.transparent, c.transparent);
    EXPECT_EQ(r.ignore_pointer, c.ignore_pointer);
    EXPECT_TRUE(r.close_on_press);
    EXPECT_EQ(r.backdrop, WindowBackdrop::None);
    EXPECT_EQ(r.title_bar, style::TitleBar{});
  }
  // The main window's defaults are those the window record always had.
  EXPECT_EQ(resolve_attributes({}, WindowKind::Normal), ResolvedAttributes{});
}

// The record starts with a minimum size so that clearing it can be told apart from never having
// had one.
TEST(MergeAttributesTest, GivenFieldsReplaceClearedOnesClearAndBadKeywordsArePassedOver) {
  ResolvedAttributes r;
  r.min_size = style::WindowSize{100, 100};
  style::WindowAttributes a;
  a.frame = 1;
  // The outer optional is set and the inner one empty: the request names the field and gives it no
  // value. Assigning std::nullopt directly would empty the outer one and mean "not given".
  a.min_size = std::optional<style::WindowSize>{};  // cleared
  a.max_size = std::optional(style::WindowSize{800, 600});
  a.pointer_events = 2;
  a.level = 9;      // no such level
  a.backdrop = 7;   // no such backdrop
  // 0 is a given false, not an absent flag.
  a.resizable = 0;
  // These two are set to show that the merge accepts a request that carries them.
  a.size_to_content = 1;
  a.workspaces = 1;
  merge_attributes(r, a);
  EXPECT_TRUE(r.frameless);
  EXPECT_EQ(r.min_size, std::nullopt);
  EXPECT_EQ(r.max_size, (style::WindowSize{800, 600}));
  EXPECT_TRUE(r.box_none);
  // One keyword decides both pointer flags: 2 sets box_none and writes false to ignore_pointer.
  EXPECT_FALSE(r.ignore_pointer);
  // The level byte 9 lies above DesktopIcon, so the record keeps the level it started with.
  EXPECT_EQ(r.level, WindowLevel::Normal);
  EXPECT_EQ(r.backdrop, WindowBackdrop::None);
  EXPECT_FALSE(r.resizable);
  // Starting from an empty request leaves pointer_events as the only given field, so the second
  // merge shows the two pointer flags changing places.
  a = {};
  a.pointer_events = 1;
  merge_attributes(r, a);
  EXPECT_TRUE(r.ignore_pointer);
  EXPECT_FALSE(r.box_none);
}

TEST(WindowStylesTest, StylesFollowTheFlagsAndTheKind) {
  // Builds a kind's default record with one change. The record does not carry the kind, so each
  // case passes it to window_styles again for the tool-window and dialog bits.
  const auto with = [](WindowKind kind, auto change) {
    ResolvedAttributes r = resolve_attributes({}, kind);
    change(r);
    return r;
  };
  const auto none = [](ResolvedAttributes&) {};
  // WS_OVERLAPPEDWINDOW is these two bits plus the sizing frame and the minimize and maximize
  // boxes, which is why cases that lose one of those are spelled out from here.
  constexpr uint32_t kFramed = w::WS_CAPTION | w::WS_SYSMENU;
  struct Case {
    const char* what;
    ResolvedAttributes attributes;
    WindowKind kind;
    bool owner;
    WindowStyles expected;
  };
  // The panel pair shows the taskbar rule: a panel first gets WS_EX_TOOLWINDOW, and with taskbar
  // set that bit is replaced by WS_EX_APPWINDOW. The owned window has the same attributes as the
  // first case and differs only by its owner, which alone adds WS_EX_APPWINDOW.
  const Case cases[] = {
      {"the main window", with(WindowKind::Normal, none), WindowKind::Normal, false, {w::WS_OVERLAPPEDWINDOW, 0}},
      {"not resizable but maximizable: no maximize box",
       with(WindowKind::Normal, [](ResolvedAttributes& r) { r.resizable = false; }), WindowKind::Normal, false,
       {kFramed | w::WS_MINIMIZEBOX, 0}},
      {"frameless", with(WindowKind::Normal, [](ResolvedAttributes& r) { r.frameless = true; }), WindowKind::Normal,
       false, {w::WS_POPUP | w::WS_SYSMENU | w::WS_THICKFRAME | w::WS_MINIMIZEBOX | w::WS_MAXIMIZEBOX, 0}},
      {"a framed dialog", with(WindowKind::Dialog, none), WindowKind::Dialog, false,
       {kFramed | w::WS_THICKFRAME, w::WS_EX_DLGMODALFRAME}},
      {"a panel", with(WindowKind::Panel, none), WindowKind::Panel, false,
       {kFramed | w::WS_THICKFRAME, w::WS_EX_TOOLWINDOW}},
      {"a panel in the taskbar", with(WindowKind::Panel, [](ResolvedAttributes& r) { r.taskbar = true; }),
       WindowKind::Panel, false, {kFramed | w::WS_THICKFRAME, w::WS_EX_APPWINDOW}},
      {"an owned window in the taskbar", with(WindowKind::Normal, none), WindowKind::Normal, true,
       {w::WS_OVERLAPPEDWINDOW, w::WS_EX_APPWINDOW}},
      {"an overlay", with(WindowKind::Overlay, none), WindowKind::Overlay, false,
       {w::WS_POPUP | w::WS_SYSMENU,
        w::WS_EX_TOOLWINDOW | w::WS_EX_NOACTIVATE | w::WS_EX_LAYERED | w::WS_EX_TRANSPARENT}},
      {"box-none", with(WindowKind::Normal, [](ResolvedAttributes& r) { r.box_none = true; }), WindowKind::Normal,
       false, {w::WS_OVERLAPPEDWINDOW, w::WS_EX_LAYERED}},
  };
  for (const Case& c : cases) EXPECT_EQ(window_styles(c.attributes, c.kind, c.owner), c.expected) << c.what;
}

// The expected numbers are parts of kProgressTotal, so 0.25 becomes 2500.
TEST(ProgressValuesTest, ValuesAreClampedAndOnlyFiniteOnesSent) {
  using P = style::TaskbarProgress;
  using S = style::ProgressState;
  struct Case {
    std::optional<P> progress;
    ProgressValues expected;
  };
  // The case of -1 clamps to 0 and stays normal, because 0 is still a value. NaN and a missing
  // value both turn the normal state into the indeterminate one, while the error state stays as it
  // is without a value.
  const Case cases[] = {
      {std::nullopt, {os::tray::TBPF_NOPROGRESS, std::nullopt}},
      {P{S::Normal, 1.5f}, {os::tray::TBPF_NORMAL, 10'000}},
      {P{S::Normal, 0.33335f}, {os::tray::TBPF_NORMAL, 3'334}},
      {P{S::Normal, -1}, {os::tray::TBPF_NORMAL, 0}},
      {P{S::Normal, std::nanf("")}, {os::tray::TBPF_INDETERMINATE, std::nullopt}},
      {P{S::Normal, std::nullopt}, {os::tray::TBPF_INDETERMINATE, std::nullopt}},
      {P{S::Indeterminate, 0.5f}, {os::tray::TBPF_INDETERMINATE, std::nullopt}},
      {P{S::Paused, 0.25f}, {os::tray::TBPF_PAUSED, 2'500}},
      {P{S::Error, std::nullopt}, {os::tray::TBPF_ERROR, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_values(c.progress), c.expected);
}

// Holds one surface and its window, which is still hidden after SetUp; tests that need a visible
// window or a taskbar button call show() first.
class AttributesTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    os::tray::testing::reset_for_testing();
    // Set before the window is made, so that showing it later gives it a taskbar button.
    w::testing::set_taskbar_running(true);
    surface_ = surface_with_window();
    hwnd_ = surface_->window_cell->get();
    // A null `previous` runs the steps as for a new window. The window's own record serves as
    // `next`, so it already holds what was applied and nothing has to be stored afterwards.
    shell::apply_attributes(*surface_, hwnd_, nullptr, data().attributes);
  }
  void TearDown() override {
    // Takes back the build number a test may have set, which would otherwise carry over into the
    // next test.
    os::env::set_os_version_for_testing(std::nullopt);
    os::tray::testing::reset_for_testing();
    UiFixture::TearDown();
  }
  // Dereferences without a check: hwnd_ has to be a live app window of this thread.
  app_window::WindowData& data() { return *app_window::window_data_of(hwnd_); }
  uint32_t style() { return static_cast<uint32_t>(w::get_window_long(hwnd_, w::GWL_STYLE)); }
  uint32_t ex_style() { return static_cast<uint32_t>(w::get_window_long(hwnd_, w::GWL_EXSTYLE)); }
  // The taskbar calls for the window, by name (with the values they sent);
  // `init` names no window.
  std::vector<std::string> taskbar_calls() {
    std::vector<std::string> out;
    for (const TaskbarCall& c : os::tray::testing::taskbar_calls()) {
      // Drops init, which names no window, along with calls for other windows. The lists compared
      // in the tests therefore hold only calls that act on this window.
      if (c.hwnd != hwnd_) continue;
      std::string line = c.call;
      // Gives strings such as "set_progress_value 10000/10000", so one comparison covers call
      // order and values.
      if (c.call == "set_progress_value") line += " " + std::to_string(c.done) + "/" + std::to_string(c.total);
      if (c.call == "set_progress_state") line += " " + std::to_string(c.flags);
      out.push_back(line);
    }
    return out;
  }
  // The shell announces a new taskbar button by a message. Without pumping, reapply_taskbar_state
  // would not yet have run when the test looks at the calls.
  void show() {
    (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
    (void)w::testing::pump_until_idle();
  }

  surface::SurfaceRef surface_;
  w::Hwnd hwnd_;
};

// The default record has a frame and no backdrop, so step 8 skips apply_frame and sets just the
// dark-mode attribute.
TEST_F(AttributesTest, ANewFramedOpaqueWindowGetsOnlyTheTitleBarsShade) {
  std::vector<uint32_t> set;
  for (const auto& r : w::dwm::recorded_attributes_for_testing()) {
    if (r.hwnd == hwnd_) set.push_back(r.attribute);
  }
  EXPECT_THAT(set, ElementsAre(w::dwm::DWMWA_USE_IMMERSIVE_DARK_MODE));
  EXPECT_TRUE(w::dwm::recorded_frame_extensions_for_testing().empty());
  // No WS_VISIBLE here, since the window has not been shown.
  EXPECT_EQ(style(), w::WS_OVERLAPPEDWINDOW);
}

TEST_F(AttributesTest, ATitleAloneChangesTheCaptionAndNothingElse) {
  // Shown and validated first, so that a non-empty update region after the request can only come
  // from the request.
  show();
  (void)w::validate_rect(hwnd_, nullptr);
  w::dwm::testing::reset();
  os::tray::testing::reset_for_testing();
  const uint64_t stamp = surface_->redraw_stamp;
  const ResolvedAttributes before = data().attributes;
  style::WindowAttributes a;
  // The bytes are the UTF-8 form of U+1F600, which lies outside the basic plane and needs two
  // UTF-16 units in the window text.
  a.title = "Renamed \xF0\x9F\x98\x80";
  set_attributes(*surface_, hwnd_, a);
  EXPECT_EQ(w::get_window_text(hwnd_), u"Renamed \U0001F600");
  // WS_VISIBLE is outside the style bits the attributes own and has to survive the request.
  EXPECT_EQ(style(), w::WS_OVERLAPPEDWINDOW | w::WS_VISIBLE);
  EXPECT_FALSE(w::get_update_rect(hwnd_, nullptr)) << "nothing repaints";
  // The stamp would move if the request had asked for a redraw of the surface.
  EXPECT_EQ(surface_->redraw_stamp, stamp);
  EXPECT_TRUE(w::dwm::recorded_attributes_for_testing().empty());
  EXPECT_THAT(taskbar_calls(), IsEmpty());
  // The title is not part of the record, so the record compares equal to the one before.
  EXPECT_EQ(data().attributes, before);
}

TEST_F(AttributesTest, TransparentIsFixedWhileTheRestOfTheRequestApplies) {
  // Taken while the window is hidden, the case in which apply_styles restores the client size
  // after changing the frame.
  const int32_t client_width = w::get_client_rect(hwnd_).width();
  qel_testing::CapturingLogger log;
  style::WindowAttributes a;
  a.transparent = 1;
  a.resizable = 0;
  set_attributes(*surface_, hwnd_, a);
  // The match is exact: one warning and no other log line.
  EXPECT_THAT(log.lines, ElementsAre(std::string("WARN qel_platform_windows::shell: ") + std::string(kTransparentIsFixed)));
  EXPECT_FALSE(data().attributes.transparent);
  EXPECT_FALSE(data().attributes.resizable);
  // The record still says maximizable, but the maximize box needs the sizing frame, so both bits
  // go.
  EXPECT_EQ(style(), w::WS_CAPTION | w::WS_SYSMENU | w::WS_MINIMIZEBOX) << "no sizing frame, no maximize box";
  // The frame changed around a hidden window: its client size stayed.
  EXPECT_EQ(w::get_client_rect(hwnd_).width(), client_width);
}

TEST_F(AttributesTest, SizeLimitsResizeARestoredWindowOnly) {
  show();
  style::WindowAttributes a;
  a.min_size = std::optional(style::WindowSize{1000, 700});
  set_attributes(*surface_, hwnd_, a);
  // The pixels equal the requested units because the scale is 1 here, at 96 DPI; at another DPI
  // the expected size would differ.
  EXPECT_EQ(w::get_client_rect(hwnd_), (w::Rect{0, 0, 1000, 700}));
  // A request cannot take the minimum away, and while it stands the window
  // keeps at least that size: it is taken off the record here.
  data().attributes.min_size.reset();
  a.min_size = std::optional<style::WindowSize>{};
  // Given in the same request that clears the minimum, so only the maximum is left to act and the
  // window shrinks from 1000 by 700.
  a.max_size = std::optional(style::WindowSize{500, 400});
  set_attributes(*surface_, hwnd_, a);
  EXPECT_EQ(w::get_client_rect(hwnd_), (w::Rect{0, 0, 500, 400}));

  (void)w::show_window(hwnd_, w::SW_SHOWMAXIMIZED);
  // Read after maximizing, so that it is the rectangle the next request must leave alone.
  const w::Rect maximised = w::get_window_rect(hwnd_);
  a.max_size = std::optional(style::WindowSize{300, 200});
  set_attributes(*surface_, hwnd_, a);
  // The record takes the new limit although the maximized window was not resized.
  EXPECT_EQ(data().attributes.max_size, (style::WindowSize{300, 200}));
  EXPECT_EQ(w::get_window_rect(hwnd_), maximised);
}

// WS_EX_TOPMOST is not among the bits apply_styles writes, so this shows the work of apply_level
// alone.
TEST_F(AttributesTest, LevelsMakeTheWindowTopmostOrNot) {
  style::WindowAttributes a;
  a.level = static_cast<uint8_t>(WindowLevel::Floating);
  set_attributes(*surface_, hwnd_, a);
  EXPECT_NE(ex_style() & w::WS_EX_TOPMOST, 0u);
  // The record holds Floating by now, so Normal counts as a change and the topmost bit is taken
  // away.
  a.level = static_cast<uint8_t>(WindowLevel::Normal);
  set_attributes(*surface_, hwnd_, a);
  EXPECT_EQ(ex_style() & w::WS_EX_TOPMOST, 0u);
}

TEST_F(AttributesTest, WithoutTaskbarTheButtonGoesAtOnceOrWhenTheShellMakesIt) {
  style::WindowAttributes off;
  off.taskbar = 0;
  set_attributes(*surface_, hwnd_, off);
  // The removal is remembered in the window data, since there is no button to delete yet.
  EXPECT_TRUE(data().taskbar_button_removed);
  EXPECT_THAT(taskbar_calls(), IsEmpty()) << "a hidden window has no button yet";
  show();
  // An assertion, because the delete_tab call checked next means nothing if the shell never made a
  // button.
  ASSERT_TRUE(w::has_taskbar_button(hwnd_));
  EXPECT_THAT(taskbar_calls(), ElementsAre("delete_tab")) << "removed as the shell announced it";

  // Clears the delete_tab seen above, so that the next list holds the calls of the one request
  // that follows.
  os::tray::testing::reset_for_testing();
  style::WindowAttributes on;
  on.taskbar = 1;
  set_attributes(*surface_, hwnd_, on);
  EXPECT_THAT(taskbar_calls(), ElementsAre("add_tab"));
  os::tray::testing::reset_for_testing();
  // The same request as at the start, now on a visible window: no shell message is needed before
  // the button goes.
  set_attributes(*surface_, hwnd_, off);
  EXPECT_THAT(taskbar_calls(), ElementsAre("delete_tab")) << "a visible window's button goes at once";
}

TEST_F(AttributesTest, ProgressReachesTheButtonAndComesBackWithIt) {
  show();
  os::tray::testing::reset_for_testing();
  style::WindowAttributes a;
  a.progress = std::optional(style::TaskbarProgress{style::ProgressState::Normal, 1.5f});
  set_attributes(*surface_, hwnd_, a);
  // The value is sent before the state. 1.5 was clamped to the full 10000, and 2 is the number of
  // TBPF_NORMAL.
  EXPECT_THAT(taskbar_calls(), ElementsAre("set_progress_value 10000/10000", "set_progress_state 2"));
  os::tray::testing::reset_for_testing();
  // Makes the shell announce the button afresh. The progress then comes from the window's record,
  // not from a new request.
  w::recreate_taskbar_buttons();
  (void)w::testing::pump_until_idle();
  EXPECT_THAT(taskbar_calls(), ElementsAre("set_progress_value 10000/10000", "set_progress_state 2"));
  os::tray::testing::reset_for_testing();
  // Given but empty, which clears the progress; a default request would leave it in place.
  a.progress = std::optional<style::TaskbarProgress>{};
  set_attributes(*surface_, hwnd_, a);
  // No value call is made, and state 0 is TBPF_NOPROGRESS.
  EXPECT_THAT(taskbar_calls(), ElementsAre("set_progress_state 0"));
}

TEST_F(AttributesTest, TaskbarFailuresAreLogged) {
  show();
  qel_testing::CapturingLogger log;
  // Fails a single init call, so the request's taskbar step stops before delete_tab.
  os::testing::fail_next(os::tray::taskbar::kFaultTaskbar, 1, static_cast<uint32_t>(os::E_FAIL.value),
                         {.subject = "init"});
  style::WindowAttributes a;
  a.taskbar = 0;
  set_attributes(*surface_, hwnd_, a);
  os::testing::fail_next(os::tray::taskbar::kFaultTaskbar, 1, static_cast<uint32_t>(os::E_FAIL.value),
                         {.subject = "set_progress_state"});
  // The request still carries taskbar = 0, but the record took that value in spite of the failure.
  // Step 7 sees no change and logs no second taskbar warning.
  a.progress = std::optional(style::TaskbarProgress{style::ProgressState::Error, std::nullopt});
  set_attributes(*surface_, hwnd_, a);
  const std::string error = os::system_message(os::E_FAIL);
  // The two failures are logged at different levels: a lost button is a warning, a lost progress a
  // debug line.
  EXPECT_THAT(log.lines, ElementsAre("WARN qel_platform_windows::shell: window: taskbar: " + error,
                                     "DEBUG qel_platform_windows::shell: window: progress: " + error));
}

TEST_F(AttributesTest, ABackdropTakesEffectFromBuild22621On) {
  style::WindowAttributes a;
  a.backdrop = static_cast<uint8_t>(WindowBackdrop::Window);
  // Below the build at which backdrops take effect, so old and new effective values are both none
  // and the frame is not touched.
  os::env::set_os_version_for_testing(os::env::pack_os_version(22000, 10));
  w::dwm::testing::reset();
  set_attributes(*surface_, hwnd_, a);
  EXPECT_TRUE(w::dwm::recorded_attributes_for_testing().empty()) << "the effective backdrop stays none";

  os::env::set_os_version_for_testing(os::env::pack_os_version(22631, 10));
  // A different backdrop is needed here. The record already holds Window from the first request,
  // so asking for Window again would compare equal on the new build and apply nothing.
  a.backdrop = static_cast<uint8_t>(WindowBackdrop::Sidebar);
  set_attributes(*surface_, hwnd_, a);
  const std::vector<w::dwm::AttributeRecord> recorded = w::dwm::recorded_attributes_for_testing();
  // An assertion, because front() on an empty list would be undefined.
  ASSERT_FALSE(recorded.empty());
  const w::dwm::AttributeRecord& first = recorded.front();
  EXPECT_EQ(first.attribute, w::dwm::DWMWA_SYSTEMBACKDROP_TYPE);
  // The attribute value is a 32-bit number recorded as its bytes, lowest byte first.
  EXPECT_EQ(first.value, (std::vector<uint8_t>{chrome::DWMSBT_TABBEDWINDOW, 0, 0, 0}));
}

TEST_F(AttributesTest, AClosableFlagGraysTheCloseItem) {
  // Passing false fetches the window's current system menu; true would reset it to the default
  // one.
  const w::Hmenu menu = w::menu::get_system_menu(hwnd_, false);
  ASSERT_TRUE(menu);
  // Masks out other state bits, so 0 means enabled and both bits together mean grayed.
  const auto close_state = [&] {
    return w::menu::get_menu_item_info(menu, w::SC_CLOSE, false).value().state &
           (w::menu::MF_GRAYED | w::menu::MF_DISABLED);
  };
  EXPECT_EQ(close_state(), 0u);
  style::WindowAttributes a;
  a.closable = 0;
  set_attributes(*surface_, hwnd_, a);
  EXPECT_EQ(close_state(), w::menu::MF_GRAYED | w::menu::MF_DISABLED);
  // Turning the flag on again has to clear both bits, which the enable call in step 10 does on
  // each request.
  a.closable = 1;
  set_attributes(*surface_, hwnd_, a);
  EXPECT_EQ(close_state(), 0u);
}

TEST_F(AttributesTest, TheMainWindowsRequestsArriveWithTheEnginesBatch) {
  // Both fields go through the message path: the title reaches the window text, and the flag
  // reaches the style bits through the merged record.
  auto attributes = std::make_shared<style::WindowAttributes>();
  attributes->title = "From the core";
  attributes->maximizable = 0;
  const qel_core::messages::WindowCommand command{.form = qel_core::messages::kSetAttributesForm,
                                                   .attributes = attributes};
  const std::vector<qel_core::records::ViewUpdate> batch{qel_core::records::Command{
      1, {qel_core::messages::to_byte(qel_core::messages::ViewCommandKind::Desktop),
          qel_core::records::ViewCommand::Boxed(
              std::make_shared<const qel_core::messages::WindowCommand>(command))}}};
  // Starts from the update batch instead of calling set_attributes, so it also covers the way a
  // desktop command takes to the main window.
  EXPECT_TRUE(surface::apply_view_updates(*surface_, batch));
  EXPECT_EQ(w::get_window_text(hwnd_), u"From the core");
  // The window is still resizable, so the missing maximize box comes from the maximizable flag
  // alone.
  EXPECT_EQ(style() & w::WS_MAXIMIZEBOX, 0u);
  // The request was consumed: nothing is left waiting in the surface's tables.
  EXPECT_TRUE(surface_->window_tables.borrow()->main_window_attributes.empty());
}

TEST_F(AttributesTest, OnlyAppWindowsOfThisThreadAreTouched) {
  // A plain class with the default procedure, so its windows carry no WindowData and
  // window_data_of finds nothing for them.
  ASSERT_TRUE(w::register_class({u"NotAnAppWindow", 0, w::def_window_proc}));
  const w::Hwnd other = w::create_window({0, u"NotAnAppWindow", u"plain", w::WS_OVERLAPPEDWINDOW, 0, 0, 300, 200}).value();
  style::WindowAttributes a;
  a.title = "changed";
  a.resizable = 0;
  set_attributes(*surface_, other, a);
  // The title is the first thing set_attributes writes, so an unchanged one shows that it returned
  // before touching the window.
  EXPECT_EQ(w::get_window_text(other), u"plain");
  // The request asked for resizable = 0, which on an app window would have removed this bit.
  EXPECT_EQ(static_cast<uint32_t>(w::get_window_long(other, w::GWL_STYLE)) & w::WS_THICKFRAME, w::WS_THICKFRAME);
  (void)w::destroy_window(other);
}

}  // namespace
}  // namespace qel_platform_windows::shell
