#include "qel_js/ui/desktop_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/test_support.h"
#include "qel_js/ui/desktop_events.h"

namespace qel_js::ui::desktop_menu {
namespace {

namespace messages = qel_core::messages;
namespace services = qel_core::services;

class ApplicationMenuTest : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    dom::install_class_hooks();
    ModuleFixture::SetUp();
  }
  std::vector<messages::WindowCommand> desktop_requests() {
    std::vector<messages::WindowCommand> out;
    for (const messages::OpRecord& op : host().shared->pending_ops.take()) {
      const auto* command = op.get_if<messages::ViewCommand>();
      if (command == nullptr || command->kind != messages::ViewCommandKind::Desktop) continue;
      EXPECT_EQ(command->node, 1u);
      if (const auto* window = std::get_if<messages::WindowCommand>(&command->data)) out.push_back(*window);
    }
    return out;
  }
  // A pick of the item with `id`, as the platform reports it.
  void pick(uint32_t id) {
    with("({ id: " + std::to_string(id) + " })", [](JSContext* ctx, JSValueConst event) {
      JSValue result = desktop_events::on_menu(ctx, JS_UNDEFINED, 1, &event);
      JS_FreeValue(ctx, result);
    });
  }
};

TEST_F(ApplicationMenuTest, TheMenuIsQueuedForTheMainWindowAndAPickCallsTheItem) {
  EXPECT_EQ(run_module("import { Menu } from 'qel/desktop';"
                       "globalThis.out = 'none';"
                       "Menu.setApplicationMenu([{ label: '&File', submenu: [{ label: 'New', shortcut: 'ctrl+n',"
                       "  onSelect: () => { globalThis.out = 'new'; } }, { type: 'separator' }, { role: 'copy' }] },"
                       "  { label: 'Help', submenu: [], disabled: true }]);"),
            "ok: none");
  const auto requests = desktop_requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].form, messages::kSetMenuForm);
  ASSERT_NE(requests[0].menu, nullptr);
  const services::MenuItems& menu = *requests[0].menu;
  ASSERT_EQ(menu.size(), 2u);
  const auto& file = std::get<services::Submenu>(menu[0].item);
  EXPECT_EQ(*file.title, "&File");
  ASSERT_EQ(file.items.size(), 3u);
  const auto& item = std::get<services::Entry>(file.items[0].item);
  EXPECT_EQ(*item.title, "New");
  EXPECT_NE(item.command, 0u);
  ASSERT_TRUE(item.shortcut.has_value());
  EXPECT_TRUE(item.shortcut->ctrl);
  EXPECT_TRUE(std::holds_alternative<services::Separator>(file.items[1].item));
  const auto& copy = std::get<services::Entry>(file.items[2].item);
  EXPECT_EQ(copy.role, 8);
  EXPECT_EQ(copy.command, 0u) << "no onSelect, no command";
  EXPECT_FALSE(std::get<services::Submenu>(menu[1].item).enabled);

  pick(item.command);
  EXPECT_EQ(eval_string("String(globalThis.out)"), "new");
}

TEST_F(ApplicationMenuTest, AReplacedMenusFunctionsStayForOneMoreReplacement) {
  EXPECT_EQ(run_module("import { Menu } from 'qel/desktop';"
                       "globalThis.out = '';"
                       "globalThis.set = (name) => Menu.setApplicationMenu([{ label: 'M', submenu: [{ label: name,"
                       "  onSelect: () => { globalThis.out += name; } }] }]);"
                       "set('a');"),
            "ok: ");
  const auto first = desktop_requests();
  ASSERT_EQ(first.size(), 1u);
  const uint32_t a = std::get<services::Entry>(std::get<services::Submenu>((*first[0].menu)[0].item).items[0].item).command;
  run("set('b')");
  pick(a);
  EXPECT_EQ(eval_string("globalThis.out"), "a") << "the menu shown until now still answers";
  run("set('c')");
  pick(a);
  EXPECT_EQ(eval_string("globalThis.out"), "a") << "two menus later its function is gone";
}

TEST_F(ApplicationMenuTest, NullTakesTheMenuAwayAndABadMenuThrowsAndQueuesNothing) {
  EXPECT_EQ(run_module("import { Menu } from 'qel/desktop';"
                       "let m = 'no error';"
                       "try { Menu.setApplicationMenu(5); } catch (e) { m = e.constructor.name + ': ' + e.message; }"
                       "globalThis.clear = () => Menu.setApplicationMenu(null);"
                       "globalThis.out = m;"),
            "ok: TypeError: qel/desktop: a menu is an array of items");
  EXPECT_TRUE(desktop_requests().empty());
  run("globalThis.clear()");
  const auto requests = desktop_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].form, messages::kSetMenuForm);
  EXPECT_EQ(requests[0].menu, nullptr);
}

TEST_F(ApplicationMenuTest, PerformQueuesTheRoleAndSetMenuBarTheMode) {
  context_state().platform = 3;  // windows
  const struct {
    const char* call;
    const char* result;  // "ok: form/mode" or the error
  } cases[] = {
      {"Menu.perform('toggleFullScreen')", "11/13"},
      {"Menu.perform('about')", "11/0"},
      {"Menu.perform('close')", "11/14"},
      {"Menu.perform('Copy')", "TypeError: Menu.perform: expected a menu role (\"copy\", \"paste\", \u2026)"},
      {"Menu.perform('copyAll')", "TypeError: Menu.perform: expected a menu role (\"copy\", \"paste\", \u2026)"},
      {"Menu.perform(Symbol('copy'))", "TypeError: Menu.perform: expected a menu role (\"copy\", \"paste\", \u2026)"},
      {"Menu.setMenuBar('shown')", "10/0"},
      {"Menu.setMenuBar('autoHide')", "10/1"},
      {"Menu.setMenuBar()", "TypeError: Menu.setMenuBar: the mode is \"shown\" or \"autoHide\""},
      {"Menu.setMenuBar('hidden')", "TypeError: Menu.setMenuBar: the mode is \"shown\" or \"autoHide\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string out = run_module(std::string("import { Menu } from 'qel/desktop'; let m = 'queued';") +
                                       "try { " + c.call + "; } catch (e) { m = e.constructor.name + ': ' + e.message; }"
                                       "globalThis.out = m;");
    const std::vector<messages::WindowCommand> requests = desktop_requests();
    if (out == "ok: queued") {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(std::to_string(requests[0].form) + "/" + std::to_string(requests[0].mode), c.result);
    } else {
      EXPECT_EQ(out, std::string("ok: ") + c.result);
      EXPECT_TRUE(requests.empty());
    }
  }
  // Off the desktop a role does nothing; the menu bar's mode still goes.
  context_state().platform = 1;  // android
  EXPECT_EQ(run_module("import { Menu } from 'qel/desktop'; Menu.perform('copy'); Menu.setMenuBar('shown');"
                       "globalThis.out = 1;"),
            "ok: 1");
  const std::vector<messages::WindowCommand> requests = desktop_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].form, messages::kSetMenuBarForm);
}

}  // namespace
}  // namespace qel_js::ui::desktop_menu
