/*
 * Drives the two device signals from the host side and reads them back through script. The fixture
 * publishes both signals and a memo as globals, so a test writes with a host call and then
 * evaluates script to compare text. The memo's run counter shows whether a write reached its
 * readers.
 */
#include <gtest/gtest.h>

#include "qel_js/signals.h"
#include "qel_js/test_support.h"

namespace qel_js::host {
namespace {

using qel_core::element::ambient::FrameStatsFigures;

class DeviceValueTest : public qel_js::testing::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    // The two signals as globals, and a memo over perfStats that counts its
    // runs, so a test sees both the value and whether readers reran.
    enter_js(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      // Setting the property takes over the reference that device_signal returns, so nothing is
      // freed here.
      JS_SetPropertyStr(ctx, global.get(), "fpsEnabled", device_signal(ctx, DeviceValue::FpsEnabled));
      JS_SetPropertyStr(ctx, global.get(), "perfStats", device_signal(ctx, DeviceValue::PerfStats));
      auto reader = evaluate(ctx, "globalThis.runs = 0; () => { runs++; return JSON.stringify(perfStats()); }",
                             "reader.js", JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(reader.has_value());
      JS_SetPropertyStr(ctx, global.get(), "stats", signals::new_memo_object(ctx, context_state(), reader->get()));
    });
  }
};

TEST_F(DeviceValueTest, StartFalseAndNull) {
  // Array elements are evaluated left to right, so `runs` is read after stats().
  EXPECT_EQ(eval_string("[fpsEnabled(), stats(), runs].join()"), "false,null,1");
}

TEST_F(DeviceValueTest, SnapshotIsWrittenInOrderWithNullForAbsentFigures) {
  // The figures are listed as memory, refresh rate, fps and dropped, while the JSON starts with
  // fps. The fractions are exact in binary, so 59.5f widens to double and prints as 59.5.
  const struct {
    FrameStatsFigures figures;
    const char* json;
  } cases[] = {
      {{123456, 59.5f, 60.0f, 0.25f}, R"({"fps":60,"refreshRate":59.5,"dropped":0.25,"memory":123456})"},
      {{std::nullopt, std::nullopt, 12.5f, 0.0f}, R"({"fps":12.5,"refreshRate":null,"dropped":0,"memory":null})"},
  };
  // The memo has already run once before the first snapshot, so the first pass expects 2.
  int runs = 1;
  for (const auto& c : cases) {
    update_perf_overlay(host(), c.figures);
    EXPECT_EQ(eval_string("stats()"), c.json);
    EXPECT_EQ(eval_string("runs"), std::to_string(++runs)) << "readers rerun on each snapshot";
  }
  // Whole numbers are integers, fractions stay floats.
  update_perf_overlay(host(), FrameStatsFigures{std::nullopt, 60.0f, 30.0f, 0.5f});
  EXPECT_EQ(eval_string("[Number.isInteger(perfStats().fps), Number.isInteger(perfStats().dropped)].join()"),
            "true,false");
  update_perf_overlay(host(), std::nullopt);
  EXPECT_EQ(eval_string("stats()"), "null");
  EXPECT_TRUE(errors.empty());
}

TEST_F(DeviceValueTest, FpsEnabledFollowsTheSwitch) {
  set_fps_enabled(host(), true);
  EXPECT_EQ(eval_string("fpsEnabled()"), "true");
  set_fps_enabled(host(), false);
  EXPECT_EQ(eval_string("fpsEnabled()"), "false");
}

}  // namespace
}  // namespace qel_js::host
