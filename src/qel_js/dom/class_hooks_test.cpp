// The finalizers and mark functions of the element classes: what a dying
// Node withdraws from the context's tables, and what Shown and Each
// objects keep and answer.
#include <gtest/gtest.h>

#include <algorithm>

#include "qel_js/dom/dom.h"
#include "qel_js/dom/each.h"
#include "qel_js/dom/test_support.h"
#include "qel_js/ui/menus.h"

namespace qel_js::dom {
namespace {

class ClassHooksTest : public testing::DomFixture {
 protected:
  std::vector<uint32_t> released() { return *host().shared->released_nodes.borrow(); }
  bool was_released(uint32_t id) {
    const std::vector<uint32_t> ids = released();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
  void collect() {
    host::enter_lock_only(host(), [](JSContext* ctx) { JS_RunGC(JS_GetRuntime(ctx)); });
  }
  uint32_t id_of(const std::string& expression) {
    uint32_t id = 0;
    with(expression, [&](JSContext* ctx, JSValueConst value) { id = node_id_of(ctx, value).value_or(0); });
    return id;
  }
  // Files an empty callback list under (node, slot) of the node menu map.
  void file_menu_list(uint32_t node, uint8_t slot) {
    auto map = context_state().item_callbacks.map.borrow_mut();
    (*map)[(uint64_t{node} << 8) | slot];
  }
  size_t menu_lists() { return context_state().item_callbacks.map.borrow()->size(); }
};

TEST_F(ClassHooksTest, ADroppedParentLeavesTheChildrenTheScriptHolds) {
  run("globalThis.kids = (() => {"
      "  const parent = element('view'); const a = element('view'); const b = element('text');"
      "  insert(parent, a); insert(parent, b);"
      "  return [a, b];"
      "})();");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  collect();
  // The parent (id 2) died and is released to the core; its children live
  // on, unlinked, and can be inserted elsewhere.
  EXPECT_TRUE(was_released(2));
  EXPECT_FALSE(was_released(4));
  EXPECT_FALSE(was_released(6));
  const uint32_t a = id_of("kids[0]");
  ASSERT_EQ(a, 4u);
  EXPECT_EQ(context_state().nodes.borrow()->get(4)->parent, nullptr);
  run("const p = element('view'); insert(p, kids[0]); insert(p, kids[1]); globalThis.ok = true;");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  EXPECT_EQ(eval_string("ok"), "true");
}

TEST_F(ClassHooksTest, TheRootIsNeverReleased) {
  run("delete globalThis.root;");
  host().shared->released_nodes.borrow_mut()->clear();
  // Dropping the state's own reference kills the root's object.
  context_state().root_node.reset();
  collect();
  EXPECT_FALSE(was_released(1));
  EXPECT_EQ(context_state().nodes.borrow()->get(1), nullptr);
}

TEST_F(ClassHooksTest, MenuListsGoWithScreensAndNodesGivenAMenu) {
  struct Case {
    const char* make;
    bool removed;
  };
  for (const Case& c : {Case{"element('screen')", true},
                        Case{"(() => { const v = element('view'); prop(v, 'selectionMenu', []); return v; })()", true},
                        Case{"(() => { const v = element('view'); prop(v, 'headerLeftItems', []); return v; })()",
                             true},
                        Case{"element('view')", false}}) {
    SCOPED_TRACE(c.make);
    run(std::string("globalThis.subject = ") + c.make + ";");
    ASSERT_TRUE(errors.empty()) << errors[0].text;
    const uint32_t id = id_of("subject");
    {
      auto map = context_state().item_callbacks.map.borrow_mut();
      map->clear();
    }
    for (uint8_t slot : menus::kNodeSlots) file_menu_list(id, slot);
    // Another node's list under the same slots stays whatever happens.
    file_menu_list(id + 1000, menus::kSelectionMenuSlot);
    run("globalThis.subject = undefined;");
    collect();
    EXPECT_EQ(menu_lists(), c.removed ? 1u : 4u);
  }
}

TEST_F(ClassHooksTest, ADyingModalLowersTheOpenModalCountNotBelowZero) {
  run("globalThis.m = element('modal');");
  EXPECT_EQ(context_state().modal_count, 1u);
  run("globalThis.m = undefined;");
  collect();
  EXPECT_EQ(context_state().modal_count, 0u);

  run("globalThis.m = element('modal');");
  context_state().modal_count = 0;
  run("globalThis.m = undefined;");
  collect();
  EXPECT_EQ(context_state().modal_count, 0u);
}

TEST_F(ClassHooksTest, AShownObjectKeepsItsValuesUntilItDies) {
  JSValue shown_value = JS_UNDEFINED;
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value node(ctx, JS_UNDEFINED);
    {
      auto made = create_element(ctx, static_cast<uint8_t>(ElementKind::View));
      ASSERT_TRUE(made.has_value());
      node = handles::Value(ctx, *made);
    }
    shown_value = JS_NewObjectClass(ctx, static_cast<int>(context_state().element_classes[3]));
    auto* record = new ShownRecord;
    record->values.emplace_back(ctx, node.release());
    JS_SetOpaque(shown_value, record);
    JS_RunGC(JS_GetRuntime(ctx));
  });
  // The node is held only by the Shown object: the mark keeps it alive.
  EXPECT_FALSE(was_released(2));
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    JS_FreeValue(ctx, shown_value);
    JS_RunGC(JS_GetRuntime(ctx));
  });
  EXPECT_TRUE(was_released(2));
}

}  // namespace
}  // namespace qel_js::dom
