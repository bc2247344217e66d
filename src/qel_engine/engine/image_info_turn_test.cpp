// The script's image-size requests through the engine's turn: `getSize`
// asks the core (an image-size request of the run queue), which sends the
// ImageInfo command to the UI thread, and the platform's answer
// (onImageInfo on the root) settles the script's promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qel_core/ambient/ambient.h"
#include "qel_core/messages/op_record.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_js/host/host.h"
#include "qel_js/ui/environment.h"
#include "qel_js/web/blob.h"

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
      globalThis.warm = (src) => Image.prefetch(src).then(
          (v) => console.log(`warm ${src}: ${v}`),
          (e) => console.log(`warm ${src}: ${e.constructor.name} ${e.code} ${e.permission} ${e.resource}`));
    )",
               sink);
    ASSERT_TRUE(state);
    run_turn(*state);
  }
  void TearDown() override { stop(); }
  // A request reaches the core with the turn's commit, which starts the
  // call's task; the task queues the core's image-size request in the next
  // turn, whose commit sends the command.
  void send_requests() {
    run_turn(*state);
    run_turn(*state);
  }
  void eval(const char* code) {
    qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
      (void)qel_js::host::evaluate(ctx, code, "case.js", JS_EVAL_TYPE_GLOBAL);
    });
  }
  void set_pixel_ratio(float ratio) {
    qel_core::ambient::AmbientEnvironment environment;
    environment.pixel_ratio = ratio;
    qel_js::host::environment_snapshot(*state->host, environment, ++generation);
  }
  uint64_t generation = 0;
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
  send_requests();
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
  EXPECT_TRUE(logged(R"(asset:/photo.png: {"width":640,"height":480})")) << fmt::format("{}", fmt::join(js_lines(), " | "));
  EXPECT_TRUE(logged(R"([object Object]: {"width":32,"height":8})"));
  EXPECT_TRUE(logged("asset:/broken.png: Error cannot decode"));
  EXPECT_TRUE(logged("asset:/half.png: Error no size"));
  EXPECT_FALSE(logged(R"(asset:/photo.png: {"width":1,"height":1})"));
}

// An answer is the request's, never the root handler's; an event without
// a numeric id is no answer and reaches the root as any event does.
TEST_F(ImageInfoTurnTest, OnlyAnAnswerWithAnIdIsTakenFromTheRoot) {
  eval("ask('asset:/photo.png');");
  send_requests();
  answer({{{"id", static_cast<double>(id_of("asset:/photo.png"))}, {"width", 2.0}, {"height", 3.0}}});
  run_turn(*state);
  EXPECT_TRUE(logged(R"(asset:/photo.png: {"width":2,"height":3})"));
  EXPECT_FALSE(logged("the root heard it"));
  answer({{{"id", std::string("7")}, {"width", 2.0}, {"height", 3.0}}});
  run_turn(*state);
  EXPECT_TRUE(logged("the root heard it")) << fmt::format("{}", fmt::join(js_lines(), " | "));
}

TEST_F(ImageInfoTurnTest, ASourceOfAnotherKindIsRefusedBeforeAnythingIsSent) {
  eval("ask(7); ask(''); ask('file:///etc/passwd');");
  send_requests();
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

// An imported image asks for the variant that suits the display; its
// answer is the declared size when the image declares a usable one, else
// the loaded pixels in the display's units.
TEST_F(ImageInfoTurnTest, AnImportedImageLoadsItsVariantAndAnswersInTheDisplaysUnits) {
  struct Case {
    float ratio;
    const char* src;
    const char* loads;
    double width, height;  // the loaded pixels
    const char* answer;
  };
  const Case cases[] = {
      {2, "{url: 'asset:/a.png', scales: [1, 2, 3], size: {width: 120, height: 40}}", "asset:/a@2x.png", 250, 77,
       R"({"width":120,"height":40})"},
      {2, "{url: 'asset:/b.png', scales: [1, 2, 3]}", "asset:/b@2x.png", 241, 81, R"({"width":121,"height":41})"},
      {3, "{url: 'asset:/c.png', scales: [1, 2, 3]}", "asset:/c@3x.png", 300, 31, R"({"width":100,"height":10})"},
      {1, "{url: 'asset:/d.png', scales: [1, 2]}", "asset:/d.png", 50, 20, R"({"width":50,"height":20})"},
      // 1.25 and the text "2" are no scales: only 2x is declared.
      {1.5, "{url: 'asset:/e.png', scales: [1.25, '2', 2]}", "asset:/e@2x.png", 60, 30, R"({"width":30,"height":15})"},
      // Past the eighth element nothing counts.
      {2, "{url: 'asset:/f.png', scales: [0, 0, 0, 0, 0, 0, 0, 0, 2]}", "asset:/f.png", 60, 30,
       R"({"width":60,"height":30})"},
      // A declared size counts only with scales, a plain asset path and
      // two sides greater than 0; 10.5 rounds to 11.
      {2, "{url: 'asset:/g.png', scales: [2], size: {width: 10.5, height: 4}}", "asset:/g@2x.png", 8, 8,
       R"({"width":11,"height":4})"},
      {2, "{url: 'asset:/h.png', scales: [2], size: {width: 0, height: 4}}", "asset:/h@2x.png", 8, 8,
       R"({"width":4,"height":4})"},
      {2, "{url: 'asset:/i.png', scales: [2], size: {width: -3, height: 4}}", "asset:/i@2x.png", 8, 8,
       R"({"width":4,"height":4})"},
      {2, "{url: 'asset:/j.png?v=1', scales: [2], size: {width: 3, height: 4}}", "asset:/j.png?v=1", 8, 8,
       R"({"width":8,"height":8})"},
      {2, "{url: 'https://cdn.test/k.png', scales: [2], size: {width: 3, height: 4}}", "https://cdn.test/k.png", 8, 8,
       R"({"width":8,"height":8})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    sink->requests.clear();
    set_pixel_ratio(c.ratio);
    eval(fmt::format("Image.getSize({}).then((s) => console.log(JSON.stringify(s)), (e) => console.log(e.message));",
                     c.src)
             .c_str());
    send_requests();
    ASSERT_EQ(sink->requests.size(), 1u);
    EXPECT_EQ(sink->requests[0].uri, c.loads);
    answer({{{"id", static_cast<double>(sink->requests[0].id)}, {"width", c.width}, {"height", c.height}}});
    run_turn(*state);
    EXPECT_EQ(new_js_lines(), std::vector<std::string>{c.answer});
  }
}

// prefetch loads the same variant and ends with undefined, or with the
// platform's error; a source the grants refuse rejects before it leaves,
// with the code, the grant section and the source.
TEST_F(ImageInfoTurnTest, PrefetchLoadsTheVariantAndPassesFailuresOn) {
  set_pixel_ratio(2);
  eval("warm({url: 'asset:/a.png', scales: [1, 2]}); warm('asset:/gone.png'); warm('file:///etc/passwd');");
  send_requests();
  ASSERT_EQ(sink->requests.size(), 2u);
  answer({{{"id", static_cast<double>(id_of("asset:/a@2x.png"))}, {"width", 4.0}, {"height", 4.0}}});
  answer({{{"id", static_cast<double>(id_of("asset:/gone.png"))}, {"error", std::string("no such asset")}}});
  run_turn(*state);
  EXPECT_TRUE(logged("warm [object Object]: undefined")) << fmt::format("{}", fmt::join(js_lines(), " | "));
  EXPECT_TRUE(logged("warm asset:/gone.png: Error undefined undefined undefined"));
  EXPECT_TRUE(logged("warm file:///etc/passwd: Error ERR_ACCESS_DENIED fs file:///etc/passwd"))
      << fmt::format("{}", fmt::join(js_lines(), " | "));
  eval("Image.prefetch(null).catch((e) => console.log(e.message));");
  run_turn(*state);
  EXPECT_TRUE(logged("Image.prefetch: `src`: expected a URL or an imported image, got null"));
}

// A blob the script holds answers from its bytes' header with no load;
// prefetch of it ends at once. A getter that throws while `src` is read
// is the call's error.
TEST_F(ImageInfoTurnTest, ABlobAnswersFromItsHeaderWithoutALoad) {
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20"></svg>)";
  qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
    namespace blob = qel_js::web::blob;
    blob::register_object_url(ctx, "blob:app/pic",
                              blob::new_blob_data(std::vector<uint8_t>(svg.begin(), svg.end()), "image/svg+xml"));
    blob::register_object_url(ctx, "blob:app/text", blob::new_blob_data({'h', 'i'}, "text/plain"));
  });
  eval("ask('blob:app/pic'); ask('blob:app/text'); warm('blob:app/pic');"
       "ask({get url() { throw new RangeError('no url'); }});");
  run_turn(*state);
  EXPECT_TRUE(sink->requests.empty());
  EXPECT_TRUE(logged(R"(blob:app/pic: {"width":30,"height":20})")) << fmt::format("{}", fmt::join(js_lines(), " | "));
  EXPECT_TRUE(logged("blob:app/text: Error Image.getSize: blob:app/text is not an image whose header gives its size "
                     "(PNG, JPEG, GIF, WebP, HEIC, AVIF, TIFF, BMP)"));
  EXPECT_TRUE(logged("warm blob:app/pic: undefined"));
  EXPECT_TRUE(logged("[object Object]: RangeError no url"));
}

}  // namespace
}  // namespace qel_engine::engine
