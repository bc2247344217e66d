#include "qel_platform_windows/tray/tray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "os/registry/registry.h"
#include "os/testing/fault.h"
#include "os/tray/testing.h"
#include "os/tray/tray_values.h"
#include "os/window/window.h"
#include "qel_core/records/element_event.h"
#include "qel_core/services/menu.h"
#include "qel_engine/app.h"
#include "qel_platform_windows/app/start_hooks.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/messages.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::tray {
namespace {

namespace w = os::window;
namespace rec = qel_core::records;

// A 2 x 2 opaque image: red on the left, blue on the right (premultiplied
// BGRA).
view::IconImage two_by_two() {
  return {{0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255}, 2, 2};
}

class TrayTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    os::tray::testing::reset_for_testing();
    os::registry::reset_for_testing();
    app::reset_start_hooks_for_testing();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    (void)w::set_window_text(hwnd, u"Mail window");
  }
  void TearDown() override {
    slot().reset();
    os::testing::clear_faults();
    app::reset_start_hooks_for_testing();
    surface.reset();
    os::tray::testing::reset_for_testing();
    os::registry::reset_for_testing();
    UiFixture::TearDown();
  }
  static std::shared_ptr<const qel_core::services::MenuItems> menu() {
    return std::make_shared<const qel_core::services::MenuItems>();
  }

  surface::SurfaceRef surface;
  w::Hwnd hwnd;
};

TEST_F(TrayTest, ARequestAddsTheWindowsIconWithVersionFourCallbacks) {
  set_tray(*surface, TrayDescription{.menu = menu()});
  const auto icons = os::tray::testing::icons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].hwnd, hwnd);
  EXPECT_EQ(icons[0].id, kIconId);
  EXPECT_EQ(icons[0].callback_message, window::MSG_TRAY_ICON);
  EXPECT_EQ(icons[0].version, os::tray::NOTIFYICON_VERSION_4);
  EXPECT_TRUE(icons[0].show_tip);
  // No tooltip and no notification identity: the window's title.
  EXPECT_EQ(icons[0].tip, u"Mail window");
  const auto calls = os::tray::testing::tray_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].message, os::tray::NIM_ADD);
  EXPECT_EQ(calls[0].flags, 0x87u);
  EXPECT_EQ(calls[1].message, os::tray::NIM_SETVERSION);
  // A request without a description takes the icon away.
  set_tray(*surface, std::nullopt);
  EXPECT_TRUE(os::tray::testing::icons().empty());
  EXPECT_FALSE(slot().has_value());
}

TEST_F(TrayTest, TheTooltipIsTheDescriptionsElseTheAppsNameCutAt127Units) {
  set_tray(*surface, TrayDescription{.tooltip = std::string(200, 'x'), .menu = menu()});
  EXPECT_EQ(os::tray::testing::icons().at(0).tip, std::u16string(127, u'x'));
  qel_engine::app::AppConfig config;
  config.id = "dev.qel.mail";
  config.name = "Mail";
  config.notifications = true;
  app::set_up_notification_identity(config, surface);
  set_tray(*surface, TrayDescription{.menu = menu()});
  EXPECT_EQ(os::tray::testing::icons().at(0).tip, u"Mail");
  // Changed in place.
  EXPECT_EQ(os::tray::testing::tray_calls().back().message, os::tray::NIM_MODIFY);
}

// The request's tooltip reaches the icon and its press id the
// description; a request with only its text still shows the icon, one
// with nothing takes it away.
TEST_F(TrayTest, TheRequestsTooltipAndPressIdReachTheIcon) {
  namespace msg = qel_core::messages;
  const auto request = [](std::shared_ptr<const qel_core::services::MenuItems> items, msg::TrayText text) {
    return msg::WindowCommand{.form = msg::kSetTrayForm,
                              .menu = std::move(items),
                              .tray = std::make_shared<const msg::TrayText>(std::move(text))};
  };
  set_tray(*surface, request(menu(), {.tooltip = "Inbox", .title = {{"3", std::nullopt}}, .click = 4}));
  ASSERT_TRUE(slot().has_value());
  EXPECT_EQ(os::tray::testing::icons().at(0).tip, u"Inbox");
  EXPECT_EQ(slot()->description.click_id, 4u);
  set_tray(*surface, request(nullptr, {.tooltip = "Quiet"}));
  EXPECT_EQ(os::tray::testing::icons().at(0).tip, u"Quiet");
  EXPECT_EQ(slot()->description.click_id, 0u);
  set_tray(*surface, msg::WindowCommand{.form = msg::kSetTrayForm});
  EXPECT_TRUE(os::tray::testing::icons().empty());
  EXPECT_FALSE(slot().has_value());
}

// After the shell restarts the icon is back without any request.
TEST_F(TrayTest, TaskbarCreatedAddsTheIconAgain) {
  set_tray(*surface, TrayDescription{.tooltip = "Mail", .menu = menu()});
  os::tray::testing::restart_shell();
  EXPECT_TRUE(os::tray::testing::icons().empty());
  ASSERT_TRUE(run_loop::pump_until([] { return !os::tray::testing::icons().empty(); }, std::chrono::seconds(2)));
  const auto icons = os::tray::testing::icons();
  EXPECT_EQ(icons[0].tip, u"Mail");
  EXPECT_EQ(icons[0].version, os::tray::NOTIFYICON_VERSION_4);
}

TEST_F(TrayTest, AFailedModifyFallsBackToAddingAndAFailedAddIsTriedAgain) {
  set_tray(*surface, TrayDescription{.menu = menu()});
  // The area lost the icon behind the tray's back.
  ASSERT_TRUE(os::tray::notify_icon(os::tray::NIM_DELETE, {.hwnd = hwnd, .id = kIconId}));
  set_tray(*surface, TrayDescription{.tooltip = "again", .menu = menu()});
  ASSERT_EQ(os::tray::testing::icons().size(), 1u);
  EXPECT_EQ(os::tray::testing::icons()[0].tip, u"again");

  ASSERT_TRUE(os::tray::notify_icon(os::tray::NIM_DELETE, {.hwnd = hwnd, .id = kIconId}));
  os::testing::fail_next(os::tray::kFaultNotifyIcon, 2, 0);
  EXPECT_FALSE(show_tray_icon(*slot()));
  EXPECT_FALSE(slot()->added);
  os::testing::clear_faults();
  EXPECT_TRUE(show_tray_icon(*slot()));
  EXPECT_TRUE(slot()->added);
}

// A loaded image becomes an icon of the small icon's side; a template
// takes the taskbar's ink.
TEST_F(TrayTest, ALoadedImageIsScaledToTheSmallIconAndTemplatesTakeTheInk) {
  set_tray(*surface, TrayDescription{.menu = menu()});
  const uint32_t side = tray_side(hwnd);
  icon_loaded(std::make_shared<std::atomic<bool>>(false), two_by_two());
  ASSERT_TRUE(slot()->icon_ready);
  const auto shown = os::tray::testing::icons().at(0).icon;
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->width, side);
  EXPECT_EQ(shown->height, side);

  const auto ink = [](const std::vector<uint8_t>& pixels) { return std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4); };
  const struct {
    std::optional<uint32_t> light;
    std::vector<uint8_t> first_pixel;
  } cases[] = {{std::nullopt, {255, 255, 255, 255}}, {0, {255, 255, 255, 255}}, {1, {0, 0, 0, 255}}};
  for (const auto& c : cases) {
    os::registry::reset_for_testing();
    if (c.light) {
      const uint32_t value = *c.light;
      const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
      ASSERT_EQ(os::registry::set_key_value(os::registry::Root::current_user, kPersonalizeKey, kSystemUsesLightTheme,
                                            os::registry::Type::dword, std::span(bytes, 4)),
                0u);
    }
    EXPECT_EQ(ink(tray_pixels(two_by_two(), 16, true)), c.first_pixel);
  }
  // Not a template: its own colours.
  EXPECT_EQ(ink(tray_pixels(two_by_two(), 16, false)), (std::vector<uint8_t>{0, 0, 255, 255}));
  // A wide image keeps its aspect ratio: two by one in the middle rows of a
  // square of four, transparent above and below.
  const view::IconImage wide{std::vector<uint8_t>(2 * 1 * 4, 255), 2, 1};
  const std::vector<uint8_t> square = tray_pixels(wide, 4, false);
  ASSERT_EQ(square.size(), 4u * 4u * 4u);
  const auto row = [&](int y) { return std::vector<uint8_t>(square.begin() + y * 16, square.begin() + (y + 1) * 16); };
  EXPECT_EQ(row(0), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(row(1), std::vector<uint8_t>(16, 255));
  EXPECT_EQ(row(2), std::vector<uint8_t>(16, 255));
  EXPECT_EQ(row(3), std::vector<uint8_t>(16, 0));
}

TEST_F(TrayTest, AFailedLoadIsLoggedAndChangesNothingElse) {
  set_tray(*surface, TrayDescription{.menu = menu()});
  const size_t before = os::tray::testing::tray_calls().size();
  qel_testing::CapturingLogger logger;
  auto done = std::make_shared<std::atomic<bool>>(false);
  icon_loaded(done, std::string("cannot read icons/tray.png"));
  EXPECT_TRUE(done->load());
  EXPECT_EQ(logger.lines,
            std::vector<std::string>{"WARN qel_platform_windows::tray: tray icon cannot read icons/tray.png"});
  EXPECT_FALSE(slot()->icon_ready);
  EXPECT_EQ(os::tray::testing::tray_calls().size(), before);
  // An image that arrives after the icon went is dropped.
  slot().reset();
  icon_loaded(done, two_by_two());
  EXPECT_FALSE(slot().has_value());
}

// A press with a click handler reaches the engine with the icon's bounds;
// without one, and for the context menu, the tray's menu pops up.
TEST_F(TrayTest, PressesReportTheClickOrOpenTheMenu) {
  auto engine = link_engine(*surface);
  set_tray(*surface, TrayDescription{.menu = menu(), .click_id = 7});
  const auto rect = os::tray::notify_icon_rect(hwnd, kIconId);
  ASSERT_TRUE(rect.has_value());
  ASSERT_TRUE(os::tray::testing::click(hwnd, kIconId, os::tray::NIN_SELECT, {rect->left, rect->top}));
  std::vector<rec::FieldList> clicks;
  ASSERT_TRUE(run_loop::pump_until(
      [&] {
        while (auto event = engine.try_recv()) {
          const auto* element = std::get_if<qel_core::messages::ElementEventMessage>(&event->payload);
          if (element == nullptr || element->event.kind != rec::EventKind::Menu) continue;
          if (const auto* fields = std::get_if<rec::FieldList>(&element->event.payload)) clicks.push_back(*fields);
        }
        return !clicks.empty();
      },
      std::chrono::seconds(2)));
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].find<double>("id") ? *clicks[0].find<double>("id") : 0, 7);
  const auto* bounds = clicks[0].find<rec::RectF>("bounds");
  ASSERT_NE(bounds, nullptr);
  EXPECT_GT(bounds->width, 0);
  EXPECT_FALSE(menu::menu_state(*surface).pending.has_value());

  // The context menu: the menu waits to show at the press.
  on_tray_message(*surface, hwnd, 0, 0x7B);
  EXPECT_TRUE(menu::menu_state(*surface).pending.has_value());
  menu::menu_state(*surface).pending.reset();
  // A left press without a click handler opens it too.
  set_tray(*surface, TrayDescription{.menu = menu()});
  on_tray_message(*surface, hwnd, 0, os::tray::NIN_SELECT);
  EXPECT_TRUE(menu::menu_state(*surface).pending.has_value());
  menu::menu_state(*surface).pending.reset();
  // A message for another window is ignored.
  on_tray_message(*surface, w::Hwnd{12345}, 0, 0x7B);
  EXPECT_FALSE(menu::menu_state(*surface).pending.has_value());
}

}  // namespace
}  // namespace qel_platform_windows::tray
