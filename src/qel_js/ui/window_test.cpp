#include "qel_js/ui/window.h"

#include <gtest/gtest.h>

#include "qel_js/standard/scheduler.h"
#include "qel_js/ui/signals.h"
#include "qel_js/test_support.h"

namespace qel_js::inline ui::window {
namespace {

using qel_js::testing::HostFixture;

class WindowStateTest : public HostFixture {
 protected:
  // JSON of a reactive node's value.
  std::string node_json(signals::ReactiveHandle handle) {
    std::string out;
    host::enter_js(host(), [&](JSContext* ctx) {
      handles::Value v(ctx, signals::current_value(ctx, context_state(), handle));
      handles::Value json(ctx, JS_JSONStringify(ctx, v.get(), JS_UNDEFINED, JS_UNDEFINED));
      handles::CString text(ctx, json.get());
      out = text.str();
    });
    return out;
  }
  std::string slot(size_t i) { return node_json(context_state().environment_slots[i]); }

  static DisplayRecord display(uint64_t id, double scale) {
    DisplayRecord d;
    d.name = "D" + std::to_string(id);
    d.id = id;
    d.bounds = {0, 0, 100, 50};
    d.visible_bounds = {0, 0, 100, 40};
    d.scale_factor = scale;
    d.primary = id == 1;
    d.refresh_rate = 60;
    return d;
  }
};

TEST_F(WindowStateTest, OneRefreshRunsWhatReadsSeveralSlotsOnce) {
  host::enter_js(host(), [&](JSContext* ctx) {
    state::JsContextState& st = context_state();
    handles::Value global = handles::global_object(ctx);
    JS_SetPropertyStr(ctx, global.get(), "slot12", JS_DupValue(ctx, st.environment_signals[12].get()));
    JS_SetPropertyStr(ctx, global.get(), "slot13", JS_DupValue(ctx, st.environment_signals[13].get()));
    auto reader = host::evaluate(ctx, "globalThis.runs = 0; () => { runs++; return [slot12(), slot13()]; }",
                                 "reader.js", JS_EVAL_TYPE_GLOBAL);
    ASSERT_TRUE(reader.has_value());
    JS_SetPropertyStr(ctx, global.get(), "both", signals::new_memo_object(ctx, st, reader->get()));
  });
  EXPECT_EQ(eval_string("runs"), "1");
  // Both slots change (undefined to null, [] to one display) in one batch.
  host::update_displays(host(), {display(1, 1)});
  EXPECT_EQ(eval_string("[runs, both()[0], both()[1].length, runs].join()"), "2,,1,2");
}

TEST_F(WindowStateTest, NoWindowAndNoDisplays) {
  host::update_displays(host(), {});
  EXPECT_EQ(slot(13), "[]");
  EXPECT_EQ(slot(12), "null");
}

TEST_F(WindowStateTest, CurrentWindowFollowsItsDisplay) {
  WindowStateRecord w;
  w.has_display = true;
  w.display_id = 2;
  w.mode = WindowMode::FullScreen;
  w.scale_factor = 1.5f;
  w.visible = true;
  w.bounds = {1, 2, 3, 4};
  context_state().windows.current.replace(w);
  host::update_displays(host(), {display(1, 1), display(2, 2)});
  EXPECT_EQ(slot(12),
            R"({"mode":"fullScreen","minimized":false,"visible":true,"focused":false,)"
            R"("bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}},)"
            R"("contentBounds":{"origin":{"x":0,"y":0},"size":{"width":0,"height":0}},)"
            R"("placement":{"mode":"normal","restoredBounds":{"origin":{"x":0,"y":0},"size":{"width":0,"height":0}}},)"
            R"("display":{"id":"0000000000000002","bounds":{"origin":{"x":0,"y":0},"size":{"width":100,"height":50}},)"
            R"("visibleBounds":{"origin":{"x":0,"y":0},"size":{"width":100,"height":40}},"primary":false,)"
            R"("name":"D2","scaleFactor":2,"refreshRate":60,"cutouts":[]},"scaleFactor":1.5})");
  EXPECT_EQ(slot(13).substr(0, 26), R"([{"id":"0000000000000001",)");
}

TEST_F(WindowStateTest, RegisteredWindowWithUnknownDisplayGetsNull) {
  WindowStateRecord w;
  w.has_display = true;
  w.display_id = 77;
  w.scale_factor = 2;
  signals::ReactiveHandle signal;
  host::enter_js(host(), [&](JSContext* ctx) {
    signal = signals::create_signal_node(ctx, context_state(), JS_UNDEFINED);
  });
  context_state().windows.windows.borrow_mut()->push_back(std::nullopt);
  context_state().windows.windows.borrow_mut()->push_back(RegisteredWindow{w, signal});
  host::update_displays(host(), {display(1, 1)});
  const std::string json = node_json(signal);
  EXPECT_NE(json.find(R"("display":null,"scaleFactor":2})"), std::string::npos) << json;
}

TEST(WindowModeTest, Names) {
  EXPECT_STREQ(mode_name(WindowMode::Normal), "normal");
  EXPECT_STREQ(mode_name(WindowMode::Maximized), "maximized");
  EXPECT_STREQ(mode_name(WindowMode::FullScreen), "fullScreen");
}

class LockOnlyEntryTest : public HostFixture {};

TEST_F(LockOnlyEntryTest, ContextFlagAndEnvironmentRecordAreStored) {
  standard::scheduler::set_context_flag(host(), 7);
  EXPECT_EQ(context_state().context_flag, 7);
  auto record = std::make_shared<int>(5);
  standard::scheduler::set_environment_record(host(), 42, record);
  EXPECT_EQ(record.use_count(), 2);
  standard::scheduler::set_environment_record(host(), 43, nullptr);
  // The earlier record's reference was released; none is stored now.
  EXPECT_EQ(record.use_count(), 1);
  EXPECT_EQ(context_state().environment.borrow()->value, 43u);
  EXPECT_EQ(context_state().environment.borrow()->record, nullptr);
  // Lock-only entries touch neither the depth nor the deadline.
  EXPECT_EQ(host().depth, 0u);
  EXPECT_FALSE(host().cells->deadline.has_value());
}

TEST_F(LockOnlyEntryTest, AfterTeardownTheyStopWithLiveJsContext) {
  host::shut_down_vm(host());
  EXPECT_DEATH(standard::scheduler::set_context_flag(host(), 1), "live JS context");
}

}  // namespace
}  // namespace qel_js::ui::window
