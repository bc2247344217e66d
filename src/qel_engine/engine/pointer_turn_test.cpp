// Pointer queries and built-in scroll bars through the engine's turn: a
// script builds the tree, a core call queues the query, the frame update
// answers it and the hover events reach the script's handlers; the bars a
// library makes reach the surface sink with the turn's view updates.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "qel_core/components/instances/instance.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/tree/pointer_query.h"
#include "qel_core/records/testing/queueing_call.h"
#include "qel_engine/engine/core_handler.h"
#include "qel_engine/engine/engine.h"
#include "qel_js/host/host.h"
#include "qel_engine/start_slots.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace c = qel_core::components;
namespace vu = qel_core::records;
using qel_core::records::NodeId;

// Keeps the turns' view updates as one line per update.
struct LineSink final : SurfaceSink {
  // Script errors are ignored here; the tests of this file judge the view updates and the logged
  // lines.
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    for (const ViewUpdate& u : updates) {
      // An update is of one kind, so it adds at most one line, and kinds that are not named here
      // add none. For a frame the line is node, x, y, width, height, as in "SetFrame 9 0 0 300
      // 200".
      if (auto* p = u.get_if<vu::CreateView>()) lines.push_back(fmt::format("CreateView {}", p->node));
      if (auto* p = u.get_if<vu::InsertView>()) lines.push_back(fmt::format("InsertView {} in {}", p->child, p->parent));
      if (auto* p = u.get_if<vu::ReleaseView>()) lines.push_back(fmt::format("ReleaseView {}", p->node));
      if (auto* p = u.get_if<vu::SetFrame>()) {
        lines.push_back(fmt::format("SetFrame {} {} {} {} {}", p->node, p->frame.x, p->frame.y, p->frame.width,
                                    p->frame.height));
      }
    }
  }
  std::vector<std::string> lines;
};

// An empty element is enough for a bar, since the test looks only at where the bar is put and what
// frame it gets.
class BarView final : public c::ComponentObject {
 public:
  std::optional<c::ElementBuilder> view() override { return c::ElementBuilder{}; }
};

// The signature has to fit the library's `view_scrollbar` slot, which takes this function's
// address. The arguments are not used, and every call describes a new bar.
std::optional<c::ElementBuilder> make_bar(const qel_core::tree::BarArgs&) {
  auto payload = std::make_shared<c::ComponentPayload>();
  payload->type_name = "test.Bar";
  payload->make_object = [] { return std::make_unique<BarView>(); };
  return c::component_builder(std::move(payload));
}

struct PointerTurnTest : ::testing::Test, testing::ScriptEngine {
  std::shared_ptr<LineSink> sink = std::make_shared<LineSink>();

  // This overload hides the one of `ScriptEngine`, so the base is named explicitly to pass the
  // line sink along.
  void start_with(std::string_view source) {
    ScriptEngine::start_with(source, sink);
    ASSERT_TRUE(state);
  }
  // The engine stops before the start slots are reset. The reset keeps a library stored by one
  // test from putting bars into the next one.
  void TearDown() override {
    stop();
    start::reset_for_testing();
  }
  // The script's lines since the last call.
  std::vector<std::string> take_lines() {
    // The lines are copied before the log is cleared; the other way round they would be lost.
    std::vector<std::string> out = js_lines();
    logger.lines.clear();
    return out;
  }
  // A core call that asks for the cursor at the point (none: the pointer
  // left the window); answers the cell.
  qel_core::tree::PointerReply ask(std::optional<qel_core::records::PointF> point) {
    // The reply cell is returned still empty. `ask` only queues the call, so the caller has to run
    // turns before it reads the value.
    qel_core::tree::PointerReply reply = qel_core::executor::make_reply<std::uint8_t>();
    auto request = std::make_shared<qel_core::tree::PointerQueryRequest>();
    if (point) {
      qel_core::tree::PointerState pointer;
      pointer.page_position = *point;
      request->query.pointer = pointer;
    }
    request->query.reply = reply;
    queue({qel_core::records::testing::queueing_call(request)});
    return reply;
  }
};

// `outer` covers x 100 to 300 and y 100 to 200 of the page. `inner` lies at 10, 10 inside it, so
// it covers 110 to 160 both ways. Only `inner` has the 'pointer' cursor.
constexpr const char* kHoverScript = R"(
  import { element, append, prop } from 'qel:rt';
  const box = (name, left, top, width, height, parent) => {
    const v = element('view');
    prop(v, 'style', {position: 'absolute', left, top, width, height, cursor: name === 'inner' ? 'pointer' : 'auto'});
    for (const kind of ['Enter', 'Leave', 'Move']) {
      prop(v, 'onMouse' + kind, e => console.log(kind.toLowerCase() + ' ' + name + ' ' + e.position.x + ',' + e.position.y));
    }
    append(parent, v);
    return v;
  };
  const outer = box('outer', 100, 100, 200, 100, root);
  box('inner', 10, 10, 50, 50, outer);
)";

TEST_F(PointerTurnTest, HoverEventsReachTheScriptLeaveThenEnterOutermostFirstThenMove) {
  start_with(kHoverScript);
  run_turn(*state);
  (void)take_lines();
  // The point is inside both boxes, and each handler gets it relative to its own box: 120 - 100
  // and 130 - 100 give 20,30 for `outer`, 120 - 110 and 130 - 110 give 10,20 for `inner`.
  qel_core::tree::PointerReply first = ask(qel_core::records::PointF{120, 130});
  run_turn(*state);
  run_turn(*state);
  // The answer follows the innermost box under the pointer: 2 over `inner` with its 'pointer'
  // cursor, 0 below over `outer` with 'auto'.
  EXPECT_EQ(first->value, std::optional<std::uint8_t>(2));
  EXPECT_EQ(take_lines(), (std::vector<std::string>{"enter outer 20,30", "enter inner 10,20", "move inner 10,20",
                                                 "move outer 20,30"}));
  // This point has left `inner` but is still in `outer`. So `inner` gets a leave at 250 - 110, 150
  // - 110, that is 140,40, and `outer` gets a move but no second enter.
  qel_core::tree::PointerReply second = ask(qel_core::records::PointF{250, 150});
  run_turn(*state);
  run_turn(*state);
  EXPECT_EQ(second->value, std::optional<std::uint8_t>(0));
  EXPECT_EQ(take_lines(), (std::vector<std::string>{"leave inner 140,40", "move outer 150,50"}));
  // The pointer leaves the window: the answer is 0 and what is hovered is
  // left, at (0, 0).
  qel_core::tree::PointerReply gone = ask(std::nullopt);
  run_turn(*state);
  run_turn(*state);
  EXPECT_EQ(gone->value, std::optional<std::uint8_t>(0));
  EXPECT_EQ(take_lines(), (std::vector<std::string>{"leave outer 0,0"}));
}

TEST_F(PointerTurnTest, TheLibrarysBarReachesTheSinkAndAScrollbarOfFalseRemovesIt) {
  start::ComponentLibrary library;
  library.view_scrollbar = &make_bar;
  // Stored before the engine starts, so that the scroll view of the script's first commit already
  // gets its bar from the library.
  start::store_libraries({library});
  // The script never asks for a bar, so a scroll view has one by default. `prop` and `scroller`
  // are made global because the code evaluated later is no module and cannot see the imports.
  start_with(R"(
    import { element, append, prop } from 'qel:rt';
    globalThis.scroller = element('scroll');
    prop(scroller, 'style', {width: 300, height: 200});
    append(root, scroller);
    globalThis.prop = prop;
  )");
  run_turn(*state);
  const std::vector<NodeId> children = state->dispatcher->child_ids(1);
  ASSERT_EQ(children.size(), 1u);
  const std::vector<NodeId> in_scroller = state->dispatcher->child_ids(children[0]);
  // The script gives the scroll view no children, so its only child must be the bar.
  ASSERT_EQ(in_scroller.size(), 1u);
  const NodeId bar = in_scroller[0];
  auto has = [&](const std::string& line) {
    return std::find(sink->lines.begin(), sink->lines.end(), line) != sink->lines.end();
  };
  EXPECT_TRUE(has(fmt::format("InsertView {} in {}", bar, children[0])));
  EXPECT_TRUE(has(fmt::format("SetFrame {} 0 0 300 200", bar)));
  // Cleared so that the lines checked below come from the turn after the prop change.
  sink->lines.clear();
  qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
    (void)qel_js::host::evaluate(ctx, "prop(scroller, 'scrollbar', false);", "off.js", JS_EVAL_TYPE_GLOBAL);
  });
  run_turn(*state);
  EXPECT_TRUE(state->dispatcher->child_ids(children[0]).empty());
  EXPECT_TRUE(has(fmt::format("ReleaseView {}", bar)));
}

}  // namespace
}  // namespace qel_engine::engine
