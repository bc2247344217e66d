// The script's image-size requests through the engine's turn: `getSize`
// sends the ImageInfo command to the UI thread, and the platform's answer
// (onImageInfo on the root) settles the script's promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qel_core/messages/op_record.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_js/host/host.h"

namespace qel_engine::engine {
namespace {

namespace vu = qel_core::records;
namespace op = qel_core::messages;

// Keeps the image-info requests the turns send: (id, uri).
struct ImageInfoSink final : SurfaceSink {
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    for (const ViewUpdate& u : updates) {
      const auto* c = u.get_if<vu::Command>();
      if (!c || c->command.code != op::to_byte(op::ViewCommandKind::ImageInfo)) continue;
      const auto* boxed = std::get_if<vu::ViewCommand::Boxed>(&c->command.args);
      if (!boxed) continue;
      const auto* info = static_cast<const op::TextCommand*>(boxed->get());
      requests.push_back({info->id, info->text});
    }
  }
  struct Request {
    uint32_t id;
    std::string uri;
  };
  std::vector<Request> requests;
};

struct ImageInfoTurnTest : ::testing::Test, testing::ScriptEngine {
  std::shared_ptr<ImageInfoSink> sink = std::make_shared<ImageInfoSink>();
  void SetUp() override {
    start_with(R"(
      import { Image } from 'qel';
      import { prop } from 'qel:rt';
      globalThis.Image = Image;
      prop(root, 'onImageInfo', () => console.log('the root heard it'));
      globalThis.ask = (src) => Image.getSize(src).then(
          (size) => console.log(`${src}: ${JSON.stringify(size)}`),
          (e) => console.log(`${src}: ${e.constructor.name} ${e.message}`));
    )",
               sink);
    ASSERT_TRUE(state);
    run_turn(*state);
  }
  void TearDown() override { stop(); }
  void eval(const char* code) {
    qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
      (void)qel_js::host::evaluate(ctx, code, "case.js", JS_EVAL_TYPE_GLOBAL);
    });
  }
  void answer(vu::FieldList fields) {
    EXPECT_TRUE(dispatch_event(*state, vu::ElementEvent{std::move(fields), vu::kRootNode, vu::EventKind::ImageInfo},
                               record->receiver));
  }
  uint32_t id_of(const std::string& uri) const {
    for (const auto& r : sink->requests) {
      if (r.uri == uri) return r.id;
    }
    ADD_FAILURE() << "no request for " << uri;
    return 0;
  }
  bool logged(const std::string& line) const {
    const std::vector<std::string> lines = js_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(ImageInfoTurnTest, TheAnswerToEachRequestSettlesItsOwnPromise) {
  eval(R"(
    ask('asset:/photo.png');
    ask({url: 'asset:/icon.png', size: {width: 4, height: 4}});
    ask('asset:/broken.png');
    ask('asset:/half.png');
  )");
  run_turn(*state);
  ASSERT_EQ(sink->requests.size(), 4u);
  const uint32_t photo = id_of("asset:/photo.png");
  const uint32_t icon = id_of("asset:/icon.png");
  EXPECT_NE(photo, icon);
  // Answers come in any order; an id nobody asked for is dropped.
  answer({{{"id", static_cast<double>(icon)}, {"width", 31.6}, {"height", 8.4}}});
  answer({{{"id", 999999.0}, {"width", 1.0}, {"height", 1.0}}});
  answer({{{"id", static_cast<double>(id_of("asset:/broken.png"))}, {"error", std::string("cannot decode")}}});
  answer({{{"id", static_cast<double>(id_of("asset:/half.png"))}, {"width", 5.0}}});
  answer({{{"id", static_cast<double>(photo)}, {"width", 640.0}, {"height", 480.0}}});
  // A second answer for the same request finds nobody waiting.
  answer({{{"id", static_cast<double>(photo)}, {"width", 1.0}, {"height", 1.0}}});
  run_turn(*state);
  EXPECT_TRUE(logged(R"(asset:/photo.png: {"height":480,"width":640})")) << fmt::format("{}", fmt::join(js_lines(), " | "));
  EXPECT_TRUE(logged(R"([object Object]: {"height":8,"width":32})"));
  EXPECT_TRUE(logged("asset:/broken.png: Error cannot decode"));
  EXPECT_TRUE(logged("asset:/half.png: Error no size"));
  EXPECT_FALSE(logged(R"(asset:/photo.png: {"height":1,"width":1})"));
}

// An answer is the request's, never the root handler's; an event without
// a numeric id is no answer and reaches the root as any event does.
TEST_F(ImageInfoTurnTest, OnlyAnAnswerWithAnIdIsTakenFromTheRoot) {
  eval("ask('asset:/photo.png');");
  run_turn(*state);
  answer({{{"id", static_cast<double>(id_of("asset:/photo.png"))}, {"width", 2.0}, {"height", 3.0}}});
  run_turn(*state);
  EXPECT_TRUE(logged(R"(asset:/photo.png: {"height":3,"width":2})"));
  EXPECT_FALSE(logged("the root heard it"));
  answer({{{"id", std::string("7")}, {"width", 2.0}, {"height", 3.0}}});
  run_turn(*state);
  EXPECT_TRUE(logged("the root heard it")) << fmt::format("{}", fmt::join(js_lines(), " | "));
}

TEST_F(ImageInfoTurnTest, ASourceOfAnotherKindIsRefusedBeforeAnythingIsSent) {
  eval("ask(7); ask(''); ask('file:///etc/passwd');");
  run_turn(*state);
  run_turn(*state);
  EXPECT_TRUE(sink->requests.empty());
  const std::vector<std::string> lines = js_lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& l) {
    return l.starts_with("file:///etc/passwd: Error ") && l.find("Image.getSize / prefetch of") != std::string::npos;
  })) << "a source the grants refuse settles with the refusal";
  EXPECT_TRUE(logged("7: TypeError Image.getSize: `src`: expected a URL or an imported image, got 7"))
      << fmt::format("{}", fmt::join(js_lines(), " | "));
  EXPECT_TRUE(logged(R"(: TypeError Image.getSize: `src`: expected a URL or an imported image, got "")"));
}

}  // namespace
}  // namespace qel_engine::engine
