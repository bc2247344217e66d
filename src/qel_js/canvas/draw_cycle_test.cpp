/*
 * Runs `Canvas` from script and checks what reaches the operation queue. A test builds a canvas
 * with `make`, sends it a layout event with `lay_out` or changes a signal, then collects the new
 * display lists with `sent`. The fixture's `errors` shows what the script runs reported. Since
 * `sent` empties the queue, its calls have to follow the steps they check.
 */
#include "qel_js/canvas/draw_cycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_js/dom/test_support.h"
#include "qel_js/canvas/classes.h"
#include "qel_js/ui/events.h"

namespace qel_js::canvas {
namespace {

namespace messages = qel_core::messages;
namespace paint = qel_core::paint;
namespace ev = qel_core::records;

// Has to equal the event number that `js_canvas` registers its handler for; with another number
// the layouts here would not reach the canvas and nothing would be drawn.
constexpr std::uint8_t kLayout = 15;

// `Canvas` as a global; `cv` a canvas under the root whose draw function
// counts its runs in `runs` and fills the rectangle `rect` (a signal).
class CanvasDrawCycle : public testing::DomFixture {
 protected:
  void SetUp() override {
    DomFixture::SetUp();
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      JS_SetPropertyStr(ctx, global.get(), "Canvas", JS_NewCFunction(ctx, js_canvas, "Canvas", 1));
      JS_SetPropertyStr(ctx, global.get(), "Path2D", path2d_value(ctx));
    });
  }

  std::uint32_t make(const std::string& props) {
    // `props` is pasted in as script source, so it can name globals that the test defined before.
    // The counter starts again at 0 here.
    run("globalThis.runs = 0; globalThis.cv = Canvas(" + props + "); insert(root, cv);");
    std::uint32_t id = 0;
    // A result of 0 means that `cv` has no node id.
    with("cv", [&](JSContext* ctx, JSValueConst v) { id = dom::node_id_of(ctx, v).value_or(0); });
    return id;
  }
  void lay_out(std::uint32_t node, float w, float h) {
    host::dispatch_element_event(host(), node, kLayout, ev::FieldList{{{"layout", ev::RectF{0, 0, w, h}}}});
  }
  // The display lists sent since the last call, for `node`.
  std::vector<paint::DisplayList> sent(std::uint32_t node, std::vector<std::vector<std::string>>* images = nullptr) {
    std::vector<paint::DisplayList> out;
    for (const messages::OpRecord& op : take_ops()) {
      const auto* set = op.get_if<messages::SetCanvasDisplayList>();
      if (set == nullptr) continue;
      // A list for a different canvas fails the test but is still returned with the others.
      EXPECT_EQ(set->node, node);
      EXPECT_TRUE(set->list->words.empty() && set->list->records.empty()) << "layout sizes a script canvas";
      out.push_back(set->list->display);
      if (images) images->push_back(set->list->images);
    }
    return out;
  }
};

TEST_F(CanvasDrawCycle, DrawsAfterLayoutAndAgainOnlyWhenTheSizeOrASignalChanges) {
  run("globalThis.colour = signal('red');");
  const std::uint32_t id = make(
      "{ style: { width: 10 }, draw(c, size) { runs++; globalThis.same = c.canvas === size;"
      " c.fillStyle = colour(); c.fillRect(0, 0, size.width, size.height); } }");
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(sent(id).empty());
  EXPECT_EQ(eval_string("runs"), "0") << "nothing is drawn before the first layout";

  lay_out(id, 100, 50);
  auto lists = sent(id);
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].ops.size(), 2u);
  // The draw records a fill style and then a rectangle, so the colour is in operation 0 and the
  // size in values 2 and 3 of operation 1.
  EXPECT_EQ(lists[0].ops[0].paint.value, 0xFF0000FFu);
  EXPECT_EQ(lists[0].ops[1].kind, paint::OpKind::FillRect);
  EXPECT_EQ(lists[0].ops[1].values[2], 100.0f);
  EXPECT_EQ(lists[0].ops[1].values[3], 50.0f);
  EXPECT_EQ(eval_string("same"), "true") << "the context's canvas is the size object";

  lay_out(id, 100, 50);
  EXPECT_TRUE(sent(id).empty());
  EXPECT_EQ(eval_string("runs"), "1") << "an equal size draws nothing again";
  lay_out(id, 120, 50);
  lists = sent(id);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].ops[1].values[2], 120.0f);
  run("colour.set('blue')");
  lists = sent(id);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].ops[0].paint.value, 0x0000FFFFu);
  // The runs are the layouts at 100 by 50 and 120 by 50 and the change to blue; the repeated 100
  // by 50 adds none.
  EXPECT_EQ(eval_string("runs"), "3");
  EXPECT_TRUE(errors.empty());
}

TEST_F(CanvasDrawCycle, EmptyDrawsClearAndThrownDrawsStillSendTheirCalls) {
  run("globalThis.mode = signal('throw');");
  const std::uint32_t id = make(
      "{ draw(c) { if (mode() === 'empty') return; c.fillRect(1, 2, 3, 4);"
      " c.drawImage('a.png', 0, 0, 1, 1); c.drawImage('a.png', 1, 1, 1, 1);"
      " if (mode() === 'throw') throw new Error('drawn half'); } }");
  lay_out(id, 10, 10);
  std::vector<std::vector<std::string>> images;
  auto lists = sent(id, &images);
  ASSERT_EQ(lists.size(), 1u);
  // The rectangle and both image draws count as operations, but the source they share is listed
  // once.
  EXPECT_EQ(lists[0].ops.size(), 3u) << "the calls before the throw are sent";
  EXPECT_EQ(images.at(0), (std::vector<std::string>{"a.png"}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("drawn half"), std::string::npos) << errors[0].text;
  // A run that threw does not end the effect: the signal still triggers another, and its empty
  // list replaces the half-drawn one.
  run("mode.set('empty')");
  lists = sent(id);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_TRUE(lists[0].ops.empty()) << "an empty draw clears the canvas";
}

TEST_F(CanvasDrawCycle, OnLayoutHearsTheEventAndAKeptContextRecordsNothing) {
  const std::uint32_t id = make(
      "{ onLayout(e) { globalThis.heard = e.layout.size.width; },"
      " draw(c) { globalThis.kept = c; c.rect(0, 0, 10, 10); } }");
  lay_out(id, 30, 20);
  EXPECT_EQ(eval_string("heard"), "30");
  ASSERT_EQ(sent(id).size(), 1u);
  // Both calls come after the freeze. Besides sending nothing, the `lineTo` must not alter the
  // path that the hit tests below use.
  run("kept.fillRect(0, 0, 1, 1); kept.lineTo(5, 5);");
  EXPECT_TRUE(sent(id).empty()) << "a frozen context sends nothing";
  // The recorded rectangle runs from 0 to 10, so x = 5 is inside and x = 15 outside.
  EXPECT_EQ(eval_string("[kept.isPointInPath(5, 5), kept.isPointInPath(15, 5)].join()"), "true,false")
      << "it answers from its snapshot";
  EXPECT_TRUE(errors.empty());
}

// A Path2D made from a context holds the context's fillRect, which has no
// place in a path: the list does not convert, and nothing is sent.
TEST_F(CanvasDrawCycle, AListThatDoesNotConvertSendsNothing) {
  const std::uint32_t id = make("{ draw(c) { c.fillRect(0, 0, 1, 1); c.fill(new Path2D(c)); } }");
  lay_out(id, 10, 10);
  // The first `fillRect` is valid on its own, but a list is sent whole or not at all, so it is
  // lost as well.
  EXPECT_TRUE(sent(id).empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("qel canvas: operation 21 does not belong here"), std::string::npos)
      << errors[0].text;
}

TEST_F(CanvasDrawCycle, ExactlyTheLimitIsSentOneCellMoreStopsTheApp) {
  host().shared->canvas_value_limit = 5;
  run("globalThis.extra = signal(false);");
  // `fillRect` takes five cells, its id and four operands. `save` has no operands and adds one,
  // which makes six.
  const std::uint32_t id = make("{ draw(c) { c.fillRect(0, 0, 1, 1); if (extra()) c.save(); } }");
  lay_out(id, 10, 10);
  EXPECT_EQ(sent(id).size(), 1u) << "five cells at a limit of five";
  run("extra.set(true)");
  // The limit is checked before conversion, so the valid rectangle is not sent either.
  EXPECT_TRUE(sent(id).empty());
  // The app stops with that message (the host reports it, not the run).
  EXPECT_EQ(*host().shared->fatal_message.borrow(),
            std::optional<std::string>("a canvas drawing recorded 6 values (limit 5) and the app was stopped"));
}

}  // namespace
}  // namespace qel_js::canvas
