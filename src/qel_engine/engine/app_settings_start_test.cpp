// The application's settings at engine start: its grants as the runtime's
// context value (read by a component, afresh by each engine), its scale
// factor, its appearance in the first frame's paint, and the bundle's
// source map filed for the bundle's reports; and the start record that
// the runner makes from the loaded application.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qel_core/ambient/grants.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/css/color.h"
#include "qel_core/messages/engine_event.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/runtime/context.h"
#include "qel_core/state/window_placement.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/app_start.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/asset_reader.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/temp_dir.h"
#include "os/testing/env_guard.h"
#include "testing/capturing_logger.h"

namespace qel_engine::engine {
namespace {

namespace c = qel_core::components;
namespace vu = qel_core::records;
using qel_core::access::SharedGrants;

// A view of one element with the given classes; its view reads the grants
// the runtime provides into `seen`.
class GrantReadingView final : public c::ComponentObject {
 public:
  GrantReadingView(std::string classes, std::shared_ptr<SharedGrants> seen)
      : classes_(std::move(classes)), seen_(std::move(seen)) {}
  std::optional<c::ElementBuilder> view() override {
    *seen_ = qel_core::ambient::use_grants();
    c::ElementBuilder root;
    qel_core::messages::PropValue value;
    value.kind = qel_core::messages::to_byte(qel_core::messages::PropKind::Class);
    value.payload = std::make_shared<const std::string>(classes_);
    root.props.entries.push_back({c::PropKey{value.kind}, std::move(value)});
    return root;
  }

 private:
  std::string classes_;
  std::shared_ptr<SharedGrants> seen_;
};

class AppSettingsStart : public ::testing::Test {
 protected:
  // The component's element (its host) is node 3.
  static constexpr uint32_t kHost = 3;

  // A native root of one GrantReadingView, started on the test thread.
  std::unique_ptr<EngineState> start_native(EngineSetup setup, std::string classes = "bg-white") {
    setup.kind = AppKind::NativeRoot;
    setup.clock = std::make_shared<qel_util::ManualClock>();
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    setup.root_factory = [classes, seen = seen] {
      auto payload = std::make_shared<c::ComponentPayload>();
      payload->type_name = "app::GrantReadingView";
      payload->make_object = [classes, seen] { return std::make_unique<GrantReadingView>(classes, seen); };
      return c::component_builder(std::move(payload));
    };
    return start_record(std::move(setup));
  }
  std::unique_ptr<EngineState> start_record(EngineSetup setup) {
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    record.emplace(EngineStart{std::move(setup), sink, std::move(tx), std::move(rx)});
    return start(*record);
  }
  // The background of the host's first paint.
  std::optional<uint32_t> first_background() {
    for (const std::vector<ViewUpdate>& batch : sink->batches) {
      for (const ViewUpdate& u : batch) {
        const auto* paint = u.get_if<vu::SetPaint>();
        if (paint && paint->node == kHost && paint->paint) return paint->paint->background_color;
      }
    }
    return std::nullopt;
  }

  qel_testing::CapturingLogger logger;
  std::shared_ptr<testing::RecordingSink> sink = std::make_shared<testing::RecordingSink>();
  std::shared_ptr<SharedGrants> seen = std::make_shared<SharedGrants>();
  std::optional<EngineStart> record;
};

TEST_F(AppSettingsStart, AComponentReadsTheGrantsOfItsOwnEngine) {
  qel_core::access::Capabilities narrow;
  const SharedGrants first = qel_core::access::share_grants(narrow);
  EngineSetup setup;
  setup.capabilities = first;
  std::unique_ptr<EngineState> state = start_native(std::move(setup));
  ASSERT_TRUE(state);
  EXPECT_EQ(*seen, first);
  EXPECT_EQ(qel_core::ambient::grants_service(*state->reactive), first);
  state.reset();

  // A second engine of the process reads its own grants, not the first's;
  // without any, everything is granted.
  *seen = nullptr;
  state = start_native(EngineSetup{});
  ASSERT_TRUE(state);
  ASSERT_TRUE(*seen);
  EXPECT_NE(*seen, first);
  EXPECT_TRUE(qel_core::access::is_unrestricted(**seen));
  EXPECT_EQ(qel_core::ambient::grants_service(*state->reactive), *seen);
}

TEST_F(AppSettingsStart, TheScaleFactorIsUsedWhenPositiveAndFiniteElseOne) {
  struct Case {
    std::optional<float> scale;
    float expected;
  };
  const Case cases[] = {
      {std::nullopt, 1.5f},  // the core keeps the scale it was made with
      {0.0f, 1.0f},
      {-1.0f, 1.0f},
      {std::numeric_limits<float>::infinity(), 1.0f},
      {std::nanf(""), 1.0f},
      {1e-40f, 1e-40f},
      {3.0f, 3.0f},
  };
  for (const Case& c : cases) {
    EngineSetup setup;
    setup.core_settings.device_scale = 1.5f;
    setup.scale_factor = c.scale;
    std::unique_ptr<EngineState> state = start_native(std::move(setup));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->core_state->device_scale, c.expected) << (c.scale ? *c.scale : -100.0f);
  }
}

TEST_F(AppSettingsStart, TheAppearanceChoosesTheSchemeOfTheFirstPaint) {
  struct Case {
    uint8_t appearance;
    bool dark;
  };
  const Case cases[] = {{0, false}, {1, false}, {2, true}};
  for (const Case& c : cases) {
    sink->batches.clear();
    EngineSetup setup;
    setup.appearance = c.appearance;
    std::unique_ptr<EngineState> state = start_native(std::move(setup), "bg-white dark:bg-black");
    ASSERT_TRUE(state);
    const uint32_t expected = c.dark ? qel_core::css::pack_rgba(0, 0, 0, 255) : qel_core::css::pack_rgba(255, 255, 255, 255);
    EXPECT_EQ(first_background(), expected) << int(c.appearance);
  }
}

TEST_F(AppSettingsStart, AThrowingBundlesReportNamesItsSourceThroughTheFiledMap) {
  // One segment at the start of line 1: every column of the line maps to
  // the source's first position.
  auto map = std::make_shared<const std::string>(R"({"version":3,"sources":["./src/main.ts"],"mappings":"AAAA"})");
  for (const bool with_map : {true, false}) {
    SCOPED_TRACE(with_map);
    sink->errors.clear();
    EngineSetup setup;
    setup.kind = AppKind::SourceBundle;
    const std::string source = "throw new Error('top level');";
    setup.bundle.assign(source.begin(), source.end());
    if (with_map) setup.source_map = symbolicate::MapText::shared(map);
    std::unique_ptr<EngineState> state = start_record(std::move(setup));
    ASSERT_TRUE(state) << "a failed bundle still yields an engine";
    ASSERT_EQ(sink->errors.size(), 1u);
    EXPECT_NE(sink->errors[0].message.find("top level"), std::string::npos);
    const std::string shown = sink->errors[0].rendered();
    const std::vector<symbolicate::ScriptMapEntry>& maps = state->reporter->source_maps;
    if (!with_map) {
      EXPECT_TRUE(maps.empty());
      EXPECT_NE(shown.find("bundle.js:1:"), std::string::npos) << shown;
      continue;
    }
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].name, "bundle.js:");
    EXPECT_NE(shown.find("src/main.ts:1:1"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("bundle.js:"), std::string::npos) << shown;
  }
}

// The manifest's `restoreBounds` reaches the core through the start record;
// the window's reports then save its placement once, however often the
// same placement comes again.
TEST_F(AppSettingsStart, AMaximisedWindowThatRestoresItsBoundsSavesItsPlacementOnce) {
  LoadedApp app;
  app.code = SourceCode{""};
  app.manifest.window = ManifestWindow{};
  app.manifest.window->restore_bounds = true;
  // A store of the test's own, so that the writes it takes can be counted.
  EngineSetup setup = setup_for_app(app, {});
  const auto memory = std::make_shared<qel_core::storage::MemoryBackend>();
  setup.storage = memory;
  std::unique_ptr<EngineState> state = start_record(std::move(setup));
  ASSERT_TRUE(state);
  qel_core::ambient::AmbientEnvironment environment;
  environment.window_size = {800, 600};
  environment.window = qel_core::ambient::WindowState{};
  environment.window->placement = {10, 20, 800, 600};
  environment.window->mode = 1;
  environment.window->placement_changed = true;
  for (int report = 0; report < 3; ++report) {
    ASSERT_TRUE(dispatch_event(
        *state,
        qel_core::messages::EnvironmentProvider{std::make_shared<const qel_core::ambient::AmbientEnvironment>(environment)},
        record->receiver));
  }
  const qel_core::storage::RuntimeStorage storage = qel_core::state::core_storage(*state->core_state);
  EXPECT_EQ(storage.storage->get("qel.window:main"),
            R"({"mode":"maximized","bounds":{"origin":{"x":10.0,"y":20.0},"size":{"width":800.0,"height":600.0}}})");
  EXPECT_EQ(storage.storage->backend(), memory) << "the engine gives the runtime the setup's store";
  EXPECT_EQ(memory->writes(), 1u);
}

// A run from the development directory cannot launch at login: through the
// engine's turn, a query answers false and a change fails as unsupported;
// a packaged run has no login item of its own.
TEST_F(AppSettingsStart, ARunFromTheDevelopmentDirectoryCannotLaunchAtLogin) {
  testing::TempDir dev;
  os::testing::EnvGuard env;
  env.set("QEL_DEV_APP_DIR", dev.path().string());
  LoadedApp app;
  app.code = SourceCode{""};
  EXPECT_FALSE(setup_for_app(app, {}).login_item) << "packaged";
  app.packaged = false;
  std::unique_ptr<EngineState> state = start_record(setup_for_app(app, {}));
  ASSERT_TRUE(state);
  namespace ex = qel_core::executor;
  auto ask = [&](std::uint8_t request) -> std::string {
    auto slot = ex::make_reply<ex::LoginItemAnswer>();
    state->executor->enqueue_and_notify(ex::TaskRecord{ex::TaskRecord::Kind::LoginItem, 0, ex::LoginItemTask{request, slot}});
    for (int turn = 0; turn < 1000 && !slot->value; ++turn) {
      run_turn(*state);
      if (!slot->value) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!slot->value) return "no answer";
    if (*slot->value) return **slot->value ? "true" : "false";
    return slot->value->error().kind == ex::LoginItemFailure::kUnsupported ? "unsupported" : "other";
  };
  EXPECT_EQ(ask(ex::LoginItemTask::kQuery), "false");
  EXPECT_EQ(ask(ex::LoginItemTask::kEnable), "unsupported");
  env.unset("QEL_DEV_APP_DIR");
  EXPECT_FALSE(setup_for_app(app, {}).login_item);
}

// The start fills the engine thread's runtime context with the app's
// assets and grants before the bundle runs; the engine's asset reads (the
// fonts the script names) resolve against it.
TEST_F(AppSettingsStart, TheStartFillsTheEngineThreadsRuntimeContextThatAssetReadsUse) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "assets" / "fonts");
  std::ofstream(dir.path() / "assets" / "fonts" / "f.bin") << "font";
  LoadedApp app;
  app.code = SourceCode{""};
  app.grants = qel_core::access::share_grants(qel_core::access::deny_all_capabilities());
  app::AppConfig config;
  config.assets_location.folder = dir.path() / "assets";
  EngineSetup setup = setup_for_app(app, config);
  std::shared_ptr<assets::AssetLoader> reader = setup.asset_host;
  ASSERT_TRUE(reader);
  std::thread([&] {
    // Before the start: the context that grants nothing, with no assets.
    EXPECT_EQ(qel_core::runtime::current_context().grants->main, qel_core::access::deny_all_capabilities());
    std::expected<std::vector<uint8_t>, std::string> early = reader->load("asset:/fonts/f.bin");
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), "asset:/fonts/f.bin: no asset location configured");

    std::unique_ptr<EngineState> state = start_record(std::move(setup));
    ASSERT_TRUE(state);
    const qel_core::runtime::RuntimeContext context = qel_core::runtime::current_context();
    EXPECT_EQ(context.grants, app.grants);
    EXPECT_TRUE(context.assets.files_confined) << "restricting grants confine local files";
    std::expected<std::vector<uint8_t>, std::string> read = reader->load("asset:/fonts/f.bin");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(std::string(read->begin(), read->end()), "font");
    state.reset();
  }).join();
  assets::clear_read_assets_for_testing();
}

TEST(AppStartRecord, CarriesTheAppearanceAndTheBundlesSourceMap) {
  testing::TempDir dir;
  const std::filesystem::path beside = dir.path() / "bundle.js.map";
  std::ofstream(beside) << R"({"version":3})";
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'{', '}'});
  struct Case {
    const char* name;
    SharedBytes bytes;
    std::optional<std::filesystem::path> path;
    // The shared text, or the path kept unread; neither: no map.
    const char* text;
    std::optional<std::filesystem::path> expected_path;
  };
  const Case cases[] = {
      {"no map", nullptr, std::nullopt, nullptr, std::nullopt},
      {"the file beside the bundle is read later", nullptr, beside, nullptr, beside},
      {"loaded bytes come first and are shared", bytes, beside, "{}", std::nullopt},
  };
  for (const Case& c : cases) {
    LoadedApp app;
    app.code = SourceCode{""};
    app.source_map_bytes = c.bytes;
    app.source_map_path = c.path;
    app::AppConfig config;
    config.appearance = app::Appearance::dark;
    const EngineSetup setup = setup_for_app(app, config);
    EXPECT_EQ(setup.appearance, 2) << c.name;
    if (c.text == nullptr && !c.expected_path) {
      EXPECT_FALSE(setup.source_map) << c.name;
      continue;
    }
    ASSERT_TRUE(setup.source_map) << c.name;
    if (c.text != nullptr) {
      const auto* text = std::get_if<symbolicate::MapText>(&*setup.source_map);
      ASSERT_NE(text, nullptr) << c.name;
      EXPECT_EQ(text->bytes, c.text) << c.name;
      EXPECT_EQ(text->owner, c.bytes) << c.name << ": shared, not copied";
    } else {
      const auto* path = std::get_if<std::filesystem::path>(&*setup.source_map);
      ASSERT_NE(path, nullptr) << c.name;
      EXPECT_EQ(*path, *c.expected_path) << c.name;
    }
  }
}

}  // namespace
}  // namespace qel_engine::engine
