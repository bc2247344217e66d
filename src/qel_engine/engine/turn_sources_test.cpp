// Sources and scroll commands through the running path: a bundle sets props
// with `qel:rt`, the engine's turn applies them under the application's
// grants, and what leaves the turn is what the script and the UI thread
// receive: refusals as onError events, a decoded image's size as the
// element's frame, and scroll commands among the node requests.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "qel_engine/engine/engine.h"
#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_util/json.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace vu = qel_core::records;
using qel_core::records::NodeId;

// Keeps the view updates the engine hands to the UI thread.
class FrameSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    std::lock_guard lock(mutex);
    batches.push_back(std::move(updates));
  }
  void run_on_ui(UiClosure) override {}
  void notify_host() override {}
  std::mutex mutex;
  std::vector<std::vector<ViewUpdate>> batches;
};

class TurnSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineSetup setup = qel_engine::testing::script_setup(qel_engine::testing::kRtBundle);
    // Local files are granted under no root.
    setup.capabilities = qel_core::access::share_grants(
        manifest::read_capabilities(*qel_util::json::parse(R"({"fs": {"read": []}})"))->capabilities);
    engine.start_setup(std::move(setup), sink);
    ASSERT_TRUE(state);
  }
  void TearDown() override { engine.stop(); }

  // Runs `code` with `rt` in scope, then one turn.
  void turn(const std::string& code) {
    engine.run_with_rt(code);
    run_turn(*state);
  }

  std::vector<std::string> lines_with(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : logger.lines) {
      if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
    }
    return out;
  }

  // The frames the turns sent for a node, in order.
  std::vector<qel_core::records::RectF> frames_of(NodeId node) {
    std::lock_guard lock(sink->mutex);
    std::vector<qel_core::records::RectF> out;
    for (const auto& batch : sink->batches) {
      for (const ViewUpdate& u : batch) {
        if (const auto* f = u.get_if<vu::SetFrame>(); f && f->node == node) out.push_back(f->frame);
      }
    }
    return out;
  }

  NodeId script_id(const char* global) {
    NodeId id = 0;
    qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
      const std::string source = std::string("globalThis.") + global;
      JSValue r = JS_Eval(ctx, source.data(), source.size(), "id.js", JS_EVAL_TYPE_GLOBAL);
      id = qel_js::dom::node_id_of(ctx, r).value_or(0);
      JS_FreeValue(ctx, r);
    });
    return id;
  }

  qel_engine::testing::ScriptEngine engine;
  qel_testing::CapturingLogger& logger = engine.logger;
  std::unique_ptr<EngineState>& state = engine.state;
  std::shared_ptr<FrameSink> sink = std::make_shared<FrameSink>();
};

TEST_F(TurnSourcesTest, RefusedImageSourcesReachTheScriptAsErrorsAndAreLoggedOnce) {
  turn(R"(
    for (let i = 0; i < 3; ++i) {
      const image = element('image');
      append(root, image);
      prop(image, 'onError', e => console.log('error ' + i + ' ' + e.code + ' ' + e.message.split(':')[0]));
      prop(image, 'src', 'file:///private/photo.png');
    }
  )");
  EXPECT_EQ(lines_with("INFO js: "),
            (std::vector<std::string>{"error 0 ERR_ACCESS_DENIED the image file",
                                      "error 1 ERR_ACCESS_DENIED the image file",
                                      "error 2 ERR_ACCESS_DENIED the image file"}));
  const auto refusals = std::count_if(logger.lines.begin(), logger.lines.end(), [](const std::string& l) {
    return l.starts_with("WARN qel_core::commands: the image file:///private/photo.png is not granted");
  });
  EXPECT_EQ(refusals, 1);
}

TEST_F(TurnSourcesTest, ADataImageIsFramedAtItsOwnSize) {
  // The signature and header chunk of a 40 x 30 PNG, in a row that does
  // not stretch it.
  turn(R"(
    const row = element('view');
    prop(row, 'style', { flexDirection: 'row', alignItems: 'flex-start' });
    append(root, row);
    globalThis.picture = element('image');
    append(row, picture);
    prop(picture, 'src', 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAACgAAAAeCAIAAADRv8uK');
  )");
  const NodeId id = script_id("picture");
  const auto frames = frames_of(id);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().width, 40);
  EXPECT_EQ(frames.back().height, 30);
}

TEST_F(TurnSourcesTest, AContentOffsetJoinsTheNodeRequestsOnEachSet) {
  turn("globalThis.list = element('scroll'); append(root, list);");
  const NodeId id = script_id("list");
  // The frame update's first phase sees what the op batch left.
  std::vector<qel_core::tree::NodeRequest> seen;
  std::vector<uint32_t> dirty;
  for (int i = 0; i < 2; ++i) {
    state->core_state->frame_callbacks.push_back([&] {
      seen = state->dispatcher->node_requests();
      dirty.push_back(state->dispatcher->tree().element(*state->dispatcher->key_of(id)).dirty);
    });
    turn("prop(globalThis.list, 'contentOffset', { x: 0, y: 120 });");
    ASSERT_EQ(seen.size(), 1u) << "one request per set";
    EXPECT_EQ(seen[0],
              (qel_core::tree::NodeRequest{.node = id, .kind = qel_core::tree::kRequestScrollTo, .values = {0, 120}}));
  }
  ASSERT_EQ(dirty.size(), 2u);
  for (uint32_t bits : dirty) EXPECT_EQ(bits & 0x8000u, 0x8000u);
  EXPECT_TRUE(state->dispatcher->node_requests().empty()) << "the request dispatch took them";
}

TEST_F(TurnSourcesTest, AnImageAlignsItselfInAnUnstyledView) {
  // An unstyled view is a flex column, as every styled element is, so an
  // item's own alignment holds in it.
  const struct {
    const char* align;
    float x;
  } cases[] = {{"flex-start", 0}, {"center", 380}, {"flex-end", 760}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    turn(fmt::format(R"(
      const holder = element('view');
      append(root, holder);
      globalThis.picture{} = element('image');
      append(holder, picture{});
      prop(picture{}, 'style', {{ alignSelf: '{}' }});
      prop(picture{}, 'src', 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAACgAAAAeCAIAAADRv8uK');
    )", i, i, i, cases[i].align, i));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto frames = frames_of(script_id(fmt::format("picture{}", i).c_str()));
    ASSERT_FALSE(frames.empty()) << cases[i].align;
    EXPECT_EQ(frames.back().x, cases[i].x) << cases[i].align;
    EXPECT_EQ(frames.back().width, 40) << cases[i].align;
  }
}

}  // namespace
}  // namespace qel_engine::engine
