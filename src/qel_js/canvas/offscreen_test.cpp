/*
 * Runs OffscreenCanvas from script in a DOM test host and checks both what the script sees and
 * which render ops are queued. The fixture puts the constructor on the global object; settled runs
 * a promise-returning expression and reports how it ended, and renders drains the op queue and
 * keeps the render requests. Nothing here answers a render, so a conversion that was queued stays
 * pending, while a refused one shows its rejection.
 */
#include "qel_js/canvas/offscreen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qel_js/dom/test_support.h"

namespace qel_js::canvas {
namespace {

namespace messages = qel_core::messages;

class OffscreenCanvasTest : public testing::DomFixture {
 protected:
  void SetUp() override {
    DomFixture::SetUp();
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      // JS_SetPropertyStr takes ownership of the constructor value, so it is not freed here.
      JS_SetPropertyStr(ctx, handles::global_object(ctx).get(), "OffscreenCanvas", offscreen_canvas_value(ctx));
    });
  }
  // The render requests queued since the last call.
  std::vector<messages::EncodeOffscreenCanvas> renders() {
    std::vector<messages::EncodeOffscreenCanvas> out;
    for (const messages::OpRecord& op : take_ops()) {
      if (const auto* e = op.get_if<messages::EncodeOffscreenCanvas>()) out.push_back(*e);
    }
    return out;
  }
  // What a promise-returning expression settles with: "fulfilled" or the
  // rejection's message; "thrown: ..." when the call threw.
  std::string settled(const std::string& expression) {
    // The outcome is a global so that the second script can read it. It stays 'pending' if neither
    // callback has run, and the catch tells a synchronous throw from a rejection.
    run("globalThis.outcome = 'pending'; try { (" + expression +
        ").then(() => { outcome = 'fulfilled'; }, (e) => { outcome = e.constructor.name + ': ' + e.message; }); }"
        " catch (e) { outcome = 'thrown: ' + e.message; }");
    return eval_string("outcome");
  }
};

// In the row with '2D' the null from getContext joins as nothing, which leaves ",true". The row
// that assigns width relies on the assignment being ignored, as the property has no setter.
TEST_F(OffscreenCanvasTest, SizesAreCheckedAndCutTowardZero) {
  const struct {
    const char* script;
    const char* answer;
  } cases[] = {
      {"const o = new OffscreenCanvas(10.9, 0); [o.width, o.height].join()", "10,0"},
      {"new OffscreenCanvas(-0, 1).width === 0", "true"},
      {"try { new OffscreenCanvas(-1, 1) } catch (e) { e.message }",
       "OffscreenCanvas: width must be a finite number not below 0"},
      {"try { new OffscreenCanvas(5) } catch (e) { e.message }",
       "OffscreenCanvas: height must be a finite number not below 0"},
      {"try { new OffscreenCanvas(Infinity, 1) } catch (e) { e.constructor.name }", "TypeError"},
      {"const o = new OffscreenCanvas(4, 4); o.width = 9; o.width", "4"},
      {"const o = new OffscreenCanvas(4, 4); [o.getContext('2D'), o.getContext('2d') === o.getContext('2d')].join()",
       ",true"},
      {"const o = new OffscreenCanvas(4, 3); const c = o.getContext('2d');"
       " [c.canvas === o, c.canvas.width, c.canvas.height].join()",
       "false,4,3"},
      {"try { OffscreenCanvas.prototype.getContext.call({}, '2d') } catch (e) { e.message }", "Illegal invocation"},
  };
  // The braces give each script its own block, so that const o can be declared again in each row.
  for (const auto& c : cases) EXPECT_EQ(eval_string(std::string("{ ") + c.script + " }"), c.answer) << c.script;
}

TEST_F(OffscreenCanvasTest, EachConversionSendsEverythingRecordedSoFar) {
  run("globalThis.o = new OffscreenCanvas(100, 50);");
  EXPECT_EQ(settled("o.convertToBlob()"), "pending");
  auto sent = renders();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].render->drawing->display.ops.empty()) << "no context yet: an empty list";
  EXPECT_EQ(sent[0].render->width, 100.0f);
  EXPECT_EQ(sent[0].render->height, 50.0f);
  EXPECT_FALSE(sent[0].render->scale);

  run("globalThis.c = o.getContext('2d'); c.fillRect(0, 0, 1, 1);");
  settled("o.convertToBlob({ scale: 2 })");
  run("c.fillRect(1, 1, 1, 1);");
  // Each conversion copies the list at the time of its call, so the second fillRect is in this
  // render but not in the one before.
  settled("o.convertToBlob({})");
  sent = renders();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].render->scale, 2.0f);
  EXPECT_EQ(sent[0].render->drawing->display.ops.size(), 1u);
  EXPECT_FALSE(sent[1].render->scale);
  EXPECT_EQ(sent[1].render->drawing->display.ops.size(), 2u) << "the second list holds the first's calls";
  EXPECT_NE(sent[0].request, sent[1].request);
  EXPECT_NE(sent[0].request, 0u);
}

TEST_F(OffscreenCanvasTest, FailuresRejectAndSendNothing) {
  run("globalThis.o = new OffscreenCanvas(10, 10); globalThis.c = o.getContext('2d');");
  EXPECT_EQ(settled("OffscreenCanvas.prototype.convertToBlob.call({})"), "TypeError: Illegal invocation");
  EXPECT_EQ(settled("o.convertToBlob({ get scale() { throw new Error('no scale'); } })"), "Error: no scale");
  // One fillRect records 5 values, one more than this limit allows.
  host().shared->canvas_value_limit = 4;
  run("c.fillRect(0, 0, 1, 1);");
  EXPECT_EQ(settled("o.convertToBlob()"), "RangeError: an offscreen canvas recorded 5 values (limit 4)");
  // Covers all three failures above, since this test has not drained the queue before.
  EXPECT_TRUE(renders().empty());
  EXPECT_FALSE(host().shared->fatal_message.borrow()->has_value()) << "an offscreen canvas stops nothing";
}

}  // namespace
}  // namespace qel_js::canvas
