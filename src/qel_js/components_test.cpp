/*
 * Checks how promises settle by id, the order of flattened libraries and the entry rules of touch
 * dispatch. The settling tests file a promise under an id, settle it in a separate engine entry
 * and then read the globals that its reactions wrote.
 */
#include "qel_js/components.h"

#include <gtest/gtest.h>

#include "qel_js/test_support.h"

namespace qel_js::components {
namespace {

using qel_js::testing::HostFixture;

class SettleCallTest : public HostFixture {
 protected:
  void file(uint32_t id) {
    host::enter_js(host(), [&](JSContext* ctx) {
      handles::Value promise(ctx, new_call_promise(ctx, id));
      ASSERT_FALSE(promise.is_exception());
      handles::Value global = handles::global_object(ctx);
      // JS_SetPropertyStr frees the value it is given, so ownership is released to it. Each call
      // overwrites p, but the reactions attached below stay with their own promise and write to a
      // global named after the id.
      JS_SetPropertyStr(ctx, global.get(), "p", promise.release());
      auto r = host::evaluate(ctx,
                              "p.then(v => { globalThis.out" + std::to_string(id) + " = 'ok:' + v; }, e => {"
                              " globalThis.out" + std::to_string(id) + " = e.constructor.name + ':' + e.message; });",
                              "t.js", 0);
    });
  }
  bool settle(uint32_t id, CallOutcome outcome) {
    bool threw = false;
    host::enter_js(host(), [&](JSContext* ctx) { threw = settle_call(ctx, id, std::move(outcome)); });
    return threw;
  }
};

modules::loader::LibraryRecord library(std::string name, std::vector<modules::loader::LibraryRecord> nested = {}) {
  modules::loader::LibraryRecord r;
  r.module_name = std::move(name);
  r.nested = std::move(nested);
  return r;
}

// A nested library's whole subtree comes before its next sibling, so d precedes c.
TEST(FlattenLibraries, PreOrder) {
  modules::loader::LibraryRecord a = library("a", {library("b", {library("d")}), library("c")});
  std::vector<std::string> names;
  for (const modules::loader::LibraryRecord* l : flatten_libraries(a)) names.push_back(l->module_name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "d", "c"}));
  modules::loader::LibraryRecord alone = library("alone");
  auto flat = flatten_libraries(alone);
  ASSERT_EQ(flat.size(), 1u);
  // Compares addresses, because the result points at the given records and holds no copies.
  EXPECT_EQ(flat[0], &alone);
}

TEST_F(SettleCallTest, ValueResolvesAndErrorsReject) {
  file(1);
  file(2);
  file(3);
  // The three outcomes are a value that is made, an error that keeps its class, and a maker that
  // fails and so rejects with a plain Error.
  EXPECT_FALSE(settle(1, ValueMaker([](JSContext* ctx) -> qel_util::Result<JSValue> { return JS_NewInt32(ctx, 5); })));
  EXPECT_FALSE(settle(2, binding_error::BindingError{binding_error::ErrorClass::RangeError, "too far", {}}));
  EXPECT_FALSE(settle(3, ValueMaker([](JSContext*) -> qel_util::Result<JSValue> { return qel_util::fail("no value"); })));
  EXPECT_EQ(eval_string("[out1, out2, out3].join()"), "ok:5,RangeError:too far,Error:no value");
}

TEST_F(SettleCallTest, UnknownIdDropsTheOutcomeQuietly) {
  bool made = false;
  EXPECT_FALSE(settle(9, ValueMaker([&](JSContext* ctx) -> qel_util::Result<JSValue> {
    made = true;
    return JS_NewInt32(ctx, 1);
  })));
  // Without a promise for the id, the maker must not run at all.
  EXPECT_FALSE(made);
  file(4);
  settle(4, binding_error::BindingError{});
  // A second settle of the same id finds nothing.
  EXPECT_FALSE(settle(4, binding_error::BindingError{}));
  EXPECT_TRUE(errors.empty());
}

class TouchDispatchTest : public HostFixture {};

TEST_F(TouchDispatchTest, RunsInAFullEntryAndRefusesNesting) {
  std::vector<std::pair<uint32_t, uint8_t>> seen;
  context_state().touch_dispatcher = [&](JSContext*, uint32_t node, uint8_t kind, const std::shared_ptr<const void>&) {
    seen.emplace_back(node, kind);
    // The dispatcher runs inside exactly one engine entry.
    EXPECT_EQ(host().depth, 1u);
  };
  host::run_touch_dispatch(host(), 4, 17, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::pair<uint32_t, uint8_t>{4, 17}));
  // The outer enter_js makes this dispatch a nested entry, which stops the process; EXPECT_DEATH
  // runs it in a child, so the test itself goes on.
  EXPECT_DEATH(host::enter_js(host(), [&](JSContext*) { host::run_touch_dispatch(host(), 1, 1, nullptr); }),
               "nested asynchronous JS runtime entry");
}

}  // namespace
}  // namespace qel_js::components
