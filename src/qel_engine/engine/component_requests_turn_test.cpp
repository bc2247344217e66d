// Native components' requests through the running path: the core queues
// them among its records for the script, and the turn's delivery hands each
// one to the script host in an entry of its own. A render slot renders once
// and follows later values, and events and notices reach the element's
// `onNativeEvent` handler.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/state/core_state.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/core_handler.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_js/context/handles.h"
#include "qel_js/ui/render_slots.h"

namespace qel_engine::engine {
namespace {

namespace cr = qel_core::component_requests;
using qel_core::records::NodeId;
using Lines = std::vector<std::string>;

constexpr const char* kRequestsScript = R"(
  import { element, append, prop } from 'qel:rt';
  const box = element('view');
  prop(box, 'onNativeEvent', e => console.log(e.name + ' ' + JSON.stringify(e.data)));
  append(root, box);
  globalThis.renderLabel = p => () => { console.log('label ' + p.label); return element('view'); };
)";

struct ComponentRequestsTurnTest : ::testing::Test, qel_engine::testing::ScriptEngine {
  NodeId box = 0;
  void SetUp() override {
    EngineSetup setup = qel_engine::testing::script_setup(kRequestsScript);
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    start_setup(std::move(setup), std::make_shared<qel_engine::testing::QuietSink>());
    ASSERT_TRUE(state);
    run_turn(*state);
    const std::vector<NodeId> children = state->dispatcher->child_ids(1);
    ASSERT_EQ(children.size(), 1u);
    box = children[0];
  }
  void TearDown() override { stop(); }
  std::shared_ptr<const cr::RenderReference> render_label() {
    std::shared_ptr<const cr::RenderReference> made;
    qel_js::host::enter_lock_only(*state->host, [&](JSContext* ctx) {
      qel_js::handles::Value fn = qel_js::handles::property(ctx, qel_js::handles::global_object(ctx).get(), "renderLabel");
      made = std::make_shared<qel_js::render_slots::ScriptRenderReference>(ctx, fn.get());
    });
    return made;
  }
  // Queues the requests, runs a turn, and answers what the script logged.
  Lines turn(std::vector<cr::Request> requests) {
    logger.lines.clear();
    for (cr::Request& request : requests) state->core_state->script_events.push_back({std::move(request)});
    run_turn(*state);
    return js_lines();
  }
  cr::Render render(const char* label, std::shared_ptr<const cr::RenderReference> reference) {
    qel_util::json::JsonObject value;
    value["label"] = std::string(label);
    return cr::Render{box, "item", std::make_shared<const std::string>("k"),
                      std::make_shared<cr::JsonValueBox>(qel_util::JsonValue(std::move(value))), std::move(reference)};
  }
};

TEST_F(ComponentRequestsTurnTest, ARenderSlotFollowsItsValueAndNoticesReachTheHandler) {
  std::vector<cr::Request> first;
  first.emplace_back(render("a", render_label()));
  EXPECT_EQ(turn(std::move(first)), (Lines{"label a"}));
  // The wrapper went to the core under the component's element.
  const std::vector<NodeId> wrappers = state->dispatcher->child_ids(box);
  ASSERT_EQ(wrappers.size(), 1u);
  EXPECT_EQ(state->dispatcher->child_ids(wrappers[0]).size(), 1u);

  std::vector<cr::Request> next;
  next.emplace_back(render("b", render_label()));
  next.emplace_back(cr::ChildrenNotice{box, true});
  next.emplace_back(render("c", nullptr));
  EXPECT_EQ(turn(std::move(next)),
            (Lines{"label b", "$children true", R"($render {"prop":"item","key":"k","value":{"label":"c"},"spread":false})"}));
  EXPECT_EQ(state->dispatcher->child_ids(box), wrappers);

  std::vector<cr::Request> last;
  last.emplace_back(cr::Unrender{box, "item", std::make_shared<const std::string>("k")});
  EXPECT_EQ(turn(std::move(last)), Lines{});
  EXPECT_TRUE(state->dispatcher->child_ids(box).empty());
}

}  // namespace
}  // namespace qel_engine::engine
