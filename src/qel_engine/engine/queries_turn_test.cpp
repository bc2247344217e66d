// Reveal and measurement through the engine's turn: the script asks a node
// to be revealed and measured, the turn's frame sends the scroll to the
// surface sink and the measurement settles the script's promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qel_engine/engine/engine.h"
#include "qel_engine/start_slots.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_js/host/host.h"

namespace qel_engine::engine {
namespace {

namespace vu = qel_core::records;

// Keeps the scrolls the turns send: "ScrollTo node x y".
struct ScrollSink final : SurfaceSink {
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    for (const ViewUpdate& u : updates) {
      const auto* c = u.get_if<vu::Command>();
      if (!c) continue;
      if (const auto* to = std::get_if<vu::ViewCommand::ScrollTo>(&c->command.args)) {
        lines.push_back(fmt::format("ScrollTo {} {} {}", c->node, to->x, to->y));
      }
    }
  }
  std::vector<std::string> lines;
};

struct QueriesTurnTest : ::testing::Test, testing::ScriptEngine {
  std::shared_ptr<ScrollSink> sink = std::make_shared<ScrollSink>();
  void TearDown() override {
    stop();
    start::reset_for_testing();
  }
  void eval(const char* code) {
    qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
      (void)qel_js::host::evaluate(ctx, code, "case.js", JS_EVAL_TYPE_GLOBAL);
    });
  }
};

// A 400-high scroll view whose content is 300, the target (50) and 650
// more: the target is revealed at the view's top and measured.
constexpr const char* kQueriesScript = R"(
  import { element, append, prop } from 'qel:rt';
  globalThis.scroller = element('scroll');
  prop(scroller, 'style', {width: 200, height: 400});
  append(root, scroller);
  const block = (height) => {
    const v = element('view');
    prop(v, 'style', {width: 100, height, flexShrink: 0});
    append(scroller, v);
    return v;
  };
  block(300);
  globalThis.target = block(50);
  block(650);
)";

TEST_F(QueriesTurnTest, AScriptsRevealScrollsTheViewAndItsMeasureSettlesItsPromise) {
  start_with(kQueriesScript, sink);
  ASSERT_TRUE(state);
  run_turn(*state);
  eval(R"(
    target.reveal({vertical: 'start'});
    target.measure().then(m => console.log('measured ' + JSON.stringify(m)));
    try { target.reveal({vertical: 'top'}); } catch (e) { console.log(e.message); }
  )");
  run_turn(*state);
  run_turn(*state);
  ASSERT_EQ(sink->lines.size(), 1u);
  EXPECT_TRUE(sink->lines[0].ends_with(" 0 300")) << sink->lines[0];
  const std::vector<std::string> lines = js_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      R"(reveal: vertical and horizontal must be "start", "center", "end" or "nearest")"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      R"(measured {"bounds":{"origin":{"x":0,"y":300},"size":{"height":50,"width":100}},)"
                      R"("pagePosition":{"x":0,"y":300}})"),
            lines.end())
      << fmt::format("{}", fmt::join(lines, " | "));
}

}  // namespace
}  // namespace qel_engine::engine
