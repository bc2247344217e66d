/*
 * Runs menu literals through `decode_menu` in a real script context and checks the records, the
 * error texts, the nesting limit and the life of the callbacks in the map. The fixture's `decode`
 * evaluates the source and hands the value over; tests that need the collected callbacks pass
 * their own `MenuDecodeContext`.
 */
#include "qel_js/ui/menus.h"

#include <functional>

#include <gtest/gtest.h>

#include "qel_js/context/state.h"
#include "qel_js/test_support.h"

namespace qel_js::inline ui::menus {
namespace {

namespace core = qel_core::messages;

class MenusTest : public testing::HostFixture {
 protected:
  std::expected<std::vector<MenuItem>, std::string> decode(const std::string& source, bool mac = false,
                                                           MenuDecodeContext* keep = nullptr) {
    // A failed `ASSERT_TRUE` in the lambda leaves only the lambda, so the caller then gets this
    // error instead of a result.
    std::expected<std::vector<MenuItem>, std::string> out = std::unexpected(std::string("not run"));
    host::enter_js(host(), [&](JSContext* ctx) {
      auto value = host::evaluate(ctx, "(" + source + ")", "test.js", JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(value && !value->is_exception()) << source;
      MenuDecodeContext local;
      // With `keep`, the callbacks outlive the call for the test to register; otherwise they are
      // released with `local`, still inside the engine call.
      MenuDecodeContext& d = keep ? *keep : local;
      d.command_key = mac;
      out = decode_menu(ctx, d, value->get());
    });
    return out;
  }
  // `std::get` throws if the item is a separator or submenu, which fails the test.
  static const core::MenuAction& action(const MenuItem& item) { return std::get<core::MenuAction>(item.item); }
};

TEST_F(MenusTest, ItemsSeparatorsAndSkippedFalsyValues) {
  // Four elements give two items: `false` and `null` are skipped, and the separator's label is
  // ignored.
  auto items = decode("[{label: 'Open', checked: false}, false, null, {type: 'separator', label: 'x'}]");
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ(action((*items)[0]).label, "Open");
  EXPECT_EQ(action((*items)[0]).checked, 0);
  EXPECT_EQ(action((*items)[0]).when, core::ShortcutWhen::Always);
  EXPECT_TRUE(std::holds_alternative<core::MenuSeparator>((*items)[1].item));
}

TEST_F(MenusTest, RolesGiveTheirDefaultShortcutsByPlatform) {
  auto mac = decode("[{role: 'copy'}]", true);
  auto other = decode("[{role: 'copy'}, {role: 'quit'}, {role: 'minimize'}, {label: 'x'}]", false);
  ASSERT_TRUE(mac && other);
  EXPECT_EQ(action((*mac)[0]).role, 8);
  EXPECT_EQ(action((*mac)[0]).shortcut, qel_core::input::parse_keystroke("cmd+c", true).value());
  EXPECT_EQ(action((*other)[0]).shortcut, qel_core::input::parse_keystroke("ctrl+c", false).value());
  EXPECT_EQ(action((*other)[1]).shortcut, qel_core::input::parse_keystroke("alt+F4", false).value());
  EXPECT_EQ(action((*other)[2]).shortcut, std::nullopt);
  EXPECT_EQ(action((*other)[3]).checked, 2);
  // Modifier names are matched without regard to case and through aliases, and the key comes out
  // as a lower-case `k`.
  auto given = decode("[{label: 'x', shortcut: 'Opt+Win+K'}]");
  ASSERT_TRUE(given) << given.error();
  EXPECT_EQ(action((*given)[0]).shortcut,
            (qel_core::input::Keystroke{qel_core::input::ShortcutKey::character(U'k'), false, true, false, true}));
}

TEST_F(MenusTest, RefusalsEndTheWholeMenu) {
  // Each source has one fault. In the second, the error comes from the nested array and reaches
  // the top unchanged; in the third, the empty submenu is valid, so only the label is at fault.
  // `cmd+meta+a` shows that aliases count as the same modifier.
  const std::pair<const char*, std::string> cases[] = {
      {"'x'", kNotAnArray},
      {"[{label: 'a', submenu: 'x'}]", kNotAnArray},
      {"[{submenu: []}]", kSubmenuNeedsLabel},
      {"[3]", kItemNotObject},
      {"[{role: 'explode'}]", "unknown menu role `explode`"},
      {"[{}]", kNeedsLabelOrRole},
      {"[{label: 'a', when: 'sometimes \"x\"'}]",
       "when must be \"always\", \"auto\" or \"notEditing\", not \"sometimes \\\"x\\\"\""},
      {"[{label: 'a', shortcut: 'ctrl+ctrl+a'}]", R"(invalid keystroke "ctrl+ctrl+a": "ctrl" twice)"},
      {"[{label: 'a', shortcut: 'ctrl++a'}]", R"(invalid keystroke "ctrl++a": an empty modifier)"},
      {"[{label: 'a', shortcut: 'cmd+meta+a'}]", R"(invalid keystroke "cmd+meta+a": "meta" twice)"},
      {"[{label: 'a', icon: 5}]", "an item's `icon` is a URL or an imported image"},
  };
  for (const auto& [source, message] : cases) {
    auto items = decode(source);
    ASSERT_FALSE(items) << source;
    EXPECT_EQ(items.error(), message) << source;
  }
}

TEST_F(MenusTest, SubmenusNest64LevelsBelowTheTop) {
  // Wraps the leaf array `levels` times, so `nested(64)` holds 65 arrays and the innermost is
  // decoded at depth 64, equal to `kMaxDepth`. One more wrap makes it 65, which is refused.
  auto nested = [](int levels) {
    return "(() => { let m = [{label: 'leaf'}]; for (let i = 0; i < " + std::to_string(levels) +
           "; i++) m = [{label: 'l' + i, submenu: m}]; return m })()";
  };
  EXPECT_TRUE(decode(nested(64)).has_value());
  auto deep = decode(nested(65));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), kTooDeep);
}

TEST_F(MenusTest, SelectCallbacksAreNumberedAndRegisteredPerNodeAndSlot) {
  MenuDecodeContext d;
  auto items = decode("[{label: 'a', onSelect() {}}, {label: 'b', onSelect: 1}, {label: 'c', onSelect() {}}]",
                      false, &d);
  ASSERT_TRUE(items);
  // The ids are 1 and 2 because `onSelect: 1` is no function: that item keeps 0 and the counter
  // does not move.
  EXPECT_EQ(action((*items)[0]).select_callback, 1u);
  EXPECT_EQ(action((*items)[1]).select_callback, 0u);
  EXPECT_EQ(action((*items)[2]).select_callback, 2u);
  ASSERT_EQ(d.callbacks.size(), 2u);
  auto& map = context_state().item_callbacks.map;
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    register_item_callbacks(ctx, 4, kSelectionMenuSlot, d);
    // `begin()` is the list under test, as the map has just this one entry. The borrow is a
    // temporary that ends with the statement, before the next call borrows the map to change it.
    EXPECT_EQ(map.borrow()->begin()->second.size(), 2u);
    MenuDecodeContext empty;
    register_item_callbacks(ctx, 4, kSelectionMenuSlot, empty);  // replaces and releases
    // Registering an empty decode keeps the entry with an empty list; only the clear below erases
    // it, which the final `empty()` check proves.
    EXPECT_EQ(map.borrow()->begin()->second.size(), 0u);
    clear_item_callbacks(ctx, 4, kSelectionMenuSlot);
    clear_item_callbacks(ctx, 6, kSelectionMenuSlot);  // absent: nothing
    EXPECT_TRUE(map.borrow()->empty());
  });
}

}  // namespace
}  // namespace qel_js::ui::menus
