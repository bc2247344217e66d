#include "qel_js/ui/desktop_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qel_js/context/state.h"
#include "qel_js/test_support.h"

namespace qel_js::inline ui::desktop_events {
namespace {

// A host whose global `onMenu` is the handler and whose callbacks log
// "name:[arguments]" into the global `log`.
class DesktopEventsTest : public testing::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      JS_SetPropertyStr(ctx, global.get(), "onMenu", JS_NewCFunction(ctx, on_menu, "onMenu", 1));
    });
    run("globalThis.log = [];"
        "globalThis.logger = (name) => (...args) => { log.push(name + ':' + JSON.stringify(args)); };");
  }
  handles::HeldValue logger(const std::string& name) {
    handles::HeldValue out;
    with("logger('" + name + "')", [&](JSContext* ctx, JSValueConst fn) { out = handles::HeldValue::dup(ctx, fn); });
    return out;
  }
  void file(borrow::BorrowCell<MenuList>& list, uint32_t id, const std::string& name) {
    handles::HeldValue fn = logger(name);
    list.borrow_mut()->push_back(MenuEntry{id, std::move(fn)});
  }
  void file_shortcut(uint32_t id, const std::string& name) {
    ShortcutEntry entry{logger(name), logger(name + "-answer"), id};
    registries().shortcuts.borrow_mut()->push_back(std::move(entry));
  }
  DesktopRegistries& registries() { return context_state().desktop_registries; }
  // Fires `event` (a script object literal) and answers the log, emptied.
  std::string fire(const std::string& event) {
    run("onMenu(" + event + ");");
    std::string out = eval_string("log.join(' ')");
    run("log.length = 0;");
    return out;
  }
};

TEST(DesktopEventId, SaturatesIntoU32) {
  struct Case {
    double value;
    uint32_t id;
  };
  for (const Case& c : {Case{0, 0}, Case{-3, 0}, Case{NAN, 0}, Case{7.9, 7}, Case{4294967295.0, 0xFFFFFFFFu},
                        Case{1e12, 0xFFFFFFFFu}, Case{INFINITY, 0xFFFFFFFFu}, Case{-INFINITY, 0}}) {
    EXPECT_EQ(event_id(c.value), c.id) << c.value;
  }
}

TEST_F(DesktopEventsTest, TheFirstRegistryHoldingTheIdWins) {
  DesktopRegistries& r = registries();
  file(r.application_menus[0], 7, "app0");
  file(r.application_menus[1], 7, "app1");
  file(r.popup_menu, 7, "popup");
  file(r.tray[0], 7, "tray0");
  file(r.tray[1], 7, "tray1");
  {
    handles::HeldValue fn = logger("node");
    auto map = context_state().item_callbacks.map.borrow_mut();
    (*map)[(uint64_t{4} << 8) | 2].emplace_back(7, std::move(fn));
  }
  file_shortcut(7, "shortcut");
  // Withdrawing the winner each time shows the next in the search order.
  EXPECT_EQ(fire("{id: 7}"), "app0:[]");
  r.application_menus[0].take();
  EXPECT_EQ(fire("{id: 7}"), "app1:[]");
  r.application_menus[1].take();
  EXPECT_EQ(fire("{id: 7}"), "popup:[]");
  r.popup_menu.take();
  EXPECT_EQ(fire("{id: 7}"), "tray0:[]");
  r.tray[0].take();
  EXPECT_EQ(fire("{id: 7}"), "tray1:[]");
  r.tray[1].take();
  EXPECT_EQ(fire("{id: 7}"), "node:[]");
  context_state().item_callbacks.map.take();
  EXPECT_EQ(fire("{id: 7}"), "shortcut:[]");
  // An id that nothing holds, a missing id and a non-object event do nothing.
  EXPECT_EQ(fire("{id: 8}"), "");
  EXPECT_EQ(fire("{}"), "");
  EXPECT_EQ(fire("5"), "");
}

TEST_F(DesktopEventsTest, AClosedEventRunsTheCloseCallbackOnce) {
  registries().close_callback = logger("closed");
  file(registries().popup_menu, 0, "item0");
  EXPECT_EQ(fire("{id: 0, closed: true}"), "closed:[]");
  // The slot is empty now: a second close does nothing, not even the item.
  EXPECT_EQ(fire("{id: 0, closed: true}"), "");
  // `closed` false is an ordinary event.
  EXPECT_EQ(fire("{id: 0, closed: false}"), "item0:[]");
}

TEST_F(DesktopEventsTest, ARefusedShortcutIsWithdrawnAndAnAcceptedOneStays) {
  file_shortcut(3, "a");
  file_shortcut(4, "b");
  file_shortcut(3, "c");
  EXPECT_EQ(fire("{id: 4, registered: true}"), "b-answer:[true]");
  // Answered once: the entry keeps no answer, but its callback runs.
  EXPECT_EQ(fire("{id: 4, registered: true}"), "");
  EXPECT_EQ(fire("{id: 4}"), "b:[]");

  EXPECT_EQ(fire("{id: 3, registered: false}"), "a-answer:[false]");
  auto shortcuts = registries().shortcuts.borrow();
  ASSERT_EQ(shortcuts->size(), 1u);
  EXPECT_EQ((*shortcuts)[0].id, 4u);
}

TEST_F(DesktopEventsTest, BoundsIdsReceiveTheBoundsAndIdZeroNever) {
  DesktopRegistries& r = registries();
  r.bounds_ids = {0, 9};
  file(r.tray[0], 9, "tray");
  file(r.tray[0], 0, "zero");
  EXPECT_EQ(fire("{id: 9}"), "tray:[{\"bounds\":null}]");
  EXPECT_EQ(fire("{id: 9, bounds: {x: 1}}"), "tray:[{\"bounds\":{\"x\":1}}]");
  // Bounds id 0 means none: id 0 gets no argument even with bounds.
  EXPECT_EQ(fire("{id: 0, bounds: {x: 1}}"), "zero:[]");
}

TEST_F(DesktopEventsTest, ACallbacksExceptionIsThrownByTheHandler) {
  run("globalThis.thrower = () => { throw new Error('menu broke'); };");
  handles::HeldValue thrower;
  with("thrower", [&](JSContext* ctx, JSValueConst fn) { thrower = handles::HeldValue::dup(ctx, fn); });
  registries().popup_menu.borrow_mut()->push_back(MenuEntry{5, std::move(thrower)});
  run("let caught; try { onMenu({id: 5}); } catch (e) { caught = e.message; } globalThis.caught = caught;");
  EXPECT_EQ(eval_string("caught"), "menu broke");
}

}  // namespace
}  // namespace qel_js::ui::desktop_events
