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

// Keeps every command the turns send: "code node" and, for a range, its
// ends.
struct CommandSink final : SurfaceSink {
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    for (const ViewUpdate& u : updates) {
      const auto* c = u.get_if<vu::Command>();
      if (!c) continue;
      std::string line = fmt::format("{} {}", c->command.code, c->node);
      if (const auto* range = std::get_if<vu::ViewCommand::Range>(&c->command.args)) {
        line += fmt::format(" {}..{}", range->start, range->end);
      }
      lines.push_back(line);
    }
  }
  std::vector<std::string> lines;
};

// A text input focused and selected by the script's Node methods: the
// turn hands the focus (10) and the selection (44) to the UI thread, which
// moves the field's focus and selection (the mount's command tests).
TEST_F(QueriesTurnTest, AnInputFocusedAndSelectedByTheScriptSendsBothCommands) {
  auto commands = std::make_shared<CommandSink>();
  start_with(R"(
    import { element, append, insert, prop } from 'qel:rt';
    globalThis.field = element('input');
    prop(field, 'value', 'hello');
    prop(field, 'style', {width: 200, height: 30});
    append(root, field);
  )",
             commands);
  ASSERT_TRUE(state);
  run_turn(*state);
  commands->lines.clear();
  eval("field.focus(); field.setSelection(1, 3); field.load('not a source');");
  run_turn(*state);
  run_turn(*state);
  ASSERT_GE(commands->lines.size(), 2u) << fmt::format("{}", fmt::join(commands->lines, " | "));
  EXPECT_TRUE(commands->lines[0].starts_with("10 ")) << commands->lines[0];
  EXPECT_TRUE(commands->lines[1].starts_with("44 ")) << commands->lines[1];
  EXPECT_TRUE(commands->lines[1].ends_with(" 1..3")) << commands->lines[1];
}

}  // namespace
}  // namespace qel_engine::engine
