// A text field's edit menu asked for by the engine: the core's view command
// travels through the frame's batch into the surface, whose menu code
// shows it as a popup menu and runs the chosen action.
#include <gtest/gtest.h>

#include "os/window/menu.h"
#include "os/window/testing.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::menu {
namespace {

namespace w = os::window;
namespace wm = os::window::menu;
namespace messages = qel_core::messages;
using qel_core::records::EventKind;
using qel_core::records::FieldList;
using qel_core::style::StyleInput;

class EditMenuRequestTest : public testing::UiFixture, public qel_core::frame::testing::CoreFixture {
 protected:
  // The core's next frame, mounted into the surface.
  void frame(surface::Surface& surface) {
    auto batch = qel_core::frame::watch_step(core);
    if (batch) (void)surface::apply_view_updates(surface, *batch);
  }
  void command(messages::ViewCommandKind kind, qel_core::records::NodeId node,
               std::optional<messages::EditMenuCommand> menu = std::nullopt) {
    messages::ViewCommand c{kind, node, {}};
    if (menu) c.data = *menu;
    apply(messages::OpRecord{std::move(c)});
  }
  // A text field (3) and a plain view (4) under the root.
  void build() {
    create(3, messages::element_kind::kInput);
    style(3, {{"width", StyleInput::num(200)}, {"height", StyleInput::num(30)}});
    insert(1, 3);
    create(4);
    style(4, {{"width", StyleInput::num(200)}, {"height", StyleInput::num(30)}});
    insert(1, 4);
  }
};

TEST_F(EditMenuRequestTest, TheEnginesEditMenuOfAFieldShowsItsActionsAndRunsTheChosenOne) {
  auto surface = shown_surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  testing::EngineEnd engine(*surface);
  build();
  frame(*surface);

  // The actions once each, in code order; the menu at the area's origin.
  command(messages::ViewCommandKind::OpenEditMenu, 3, messages::EditMenuCommand{{40, 10, 120, 20}, {3, 0, 3}});
  frame(*surface);
  const MenuState& st = menu_state(*surface);
  ASSERT_TRUE(st.pending.has_value());
  EXPECT_TRUE(st.pending->edit_menu);
  EXPECT_EQ(st.pending->position, (std::array<float, 2>{40, 10}));
  const os::Hmenu built_menu = *wm::create_popup_menu();
  CommandTable table;
  build_menu(built_menu, *st.pending->items, {}, table);
  EXPECT_EQ(menu_text(built_menu), "Cut\\tCtrl+X, Select All\\tCtrl+A");
  (void)wm::destroy_menu(built_menu);

  wm::testing::set_popup_responder({.kind = wm::testing::PopupResponse::Kind::choose, .id = 2});
  w::testing::pump_until_idle();
  ASSERT_EQ(wm::testing::popup_records().size(), 1u);
  const auto events = engine.element_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, 3u);
  EXPECT_EQ(events[0].kind, EventKind::EditAction);
  EXPECT_EQ(*std::get<FieldList>(events[0].payload).find<std::string>("action"), "selectAll");
  wm::testing::set_popup_responder({});
  (void)hwnd;
}

TEST_F(EditMenuRequestTest, CloseEditMenuDropsAMenuStillWaitingAndAViewThatIsNoFieldOpensNone) {
  auto surface = shown_surface_with_window();
  const w::Hwnd hwnd = surface->window_cell->get();
  build();
  frame(*surface);

  // Opened and closed in one frame: the menu never shows.
  command(messages::ViewCommandKind::OpenEditMenu, 3, messages::EditMenuCommand{{0, 0, 10, 10}, {1}});
  command(messages::ViewCommandKind::CloseEditMenu, 3);
  frame(*surface);
  EXPECT_FALSE(menu_state(*surface).pending.has_value());
  w::testing::pump_until_idle();
  EXPECT_TRUE(wm::testing::popup_records().empty());

  // A plain view, and an empty action list, open nothing.
  command(messages::ViewCommandKind::OpenEditMenu, 4, messages::EditMenuCommand{{0, 0, 10, 10}, {1}});
  command(messages::ViewCommandKind::OpenEditMenu, 3, messages::EditMenuCommand{{0, 0, 10, 10}, {}});
  frame(*surface);
  EXPECT_FALSE(menu_state(*surface).pending.has_value());
  EXPECT_EQ(take_queued(hwnd, window::MSG_SHOW_CONTEXT_MENU), 0);
}

// CloseEditMenu is about the edit menu alone: a popup of the script that
// waits to show stays.
TEST_F(EditMenuRequestTest, CloseEditMenuLeavesAPopupThatIsNoEditMenu) {
  auto surface = shown_surface_with_window();
  build();
  frame(*surface);
  menu_state(*surface).pending = PendingPopup{};
  command(messages::ViewCommandKind::CloseEditMenu, 3);
  frame(*surface);
  EXPECT_TRUE(menu_state(*surface).pending.has_value());
  menu_state(*surface).pending.reset();
}

}  // namespace
}  // namespace qel_platform_windows::menu
