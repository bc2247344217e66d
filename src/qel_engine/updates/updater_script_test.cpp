// The script's `qel/updater` through the engine's turn: each member checks
// its arguments in the call (a bad one rejects the returned promise), then
// answers for a runner that carries no updater: nothing found without an
// updater configuration, the missing-feature error with one. The built-in
// prompt reports the check's outcome in one dialog that goes to node 1 and
// ends when the platform answers it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "os/env/env.h"
#include "qel_core/messages/op_record.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/loopback_server.h"
#include "qel_engine/testing/routing_server.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_engine/updates/updater_host.h"
#include "qel_js/services/updater.h"
#include "qel_js/services/updater_prompt.h"
#include "qel_util/json.h"

namespace qel_engine::updates {
namespace {

namespace vu = qel_core::records;
namespace op = qel_core::messages;
namespace prompt = qel_js::services::updater_prompt;
using namespace std::chrono_literals;

// The dialogs the turns send to node 1: their id and description.
struct DialogSink final : engine::SurfaceSink {
  struct Dialog {
    std::uint32_t id = 0;
    qel_core::records::AlertDialogRequest description;
  };
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<engine::ViewUpdate> updates) override {
    for (const engine::ViewUpdate& u : updates) {
      const auto* c = u.get_if<vu::Command>();
      if (!c || c->command.code != op::to_byte(op::ViewCommandKind::Dialog)) continue;
      const auto* boxed = std::get_if<vu::ViewCommand::Boxed>(&c->command.args);
      if (!boxed) continue;
      const auto* dialog = static_cast<const qel_core::records::AlertDialogRequest*>(boxed->get());
      dialogs.push_back({dialog->id, *dialog});
    }
  }
  std::vector<Dialog> dialogs;
};

// Every settled promise logs "{label} ok {JSON}" or "{label} err {class}
// {name} {code} {message}".
constexpr std::string_view kBundle = R"(
  import { element, text, append, prop } from 'qel:rt';
  import * as updater from 'qel/updater';
  globalThis.rt = { element, text, append, prop };
  globalThis.u = updater;
  globalThis.report = (label, p) => p.then(
      v => console.log(label + ' ok ' + (v === undefined ? 'undefined' : JSON.stringify(v))),
      e => console.log(label + ' err ' + e.constructor.name + ' ' + e.name + ' ' + (e.code ?? '-') + ' ' + e.message));
)";

constexpr std::string_view kConfig = R"({"id":"a","version":"1.0.0","github":"o/r"})";

struct UpdaterScript : ::testing::Test {
  std::shared_ptr<DialogSink> sink = std::make_shared<DialogSink>();
  qel_engine::testing::ScriptEngine engine;

  // `host`: no package host at all; else one holding `config` (none: the
  // app has no updater configuration).
  void start(bool host, std::optional<std::string_view> config = std::nullopt) {
    engine::EngineSetup setup = qel_engine::testing::script_setup(kBundle);
    if (host) {
      SharedBytes bytes;
      if (config) bytes = std::make_shared<const std::vector<uint8_t>>(config->begin(), config->end());
      setup.package_host = std::make_shared<UpdaterHost>(std::move(bytes), nullptr);
    }
    engine.start_setup(std::move(setup), sink);
    ASSERT_TRUE(engine.state);
    engine::run_turn(*engine.state);
  }
  void start_with(std::shared_ptr<UpdaterHost> host) {
    engine::EngineSetup setup = qel_engine::testing::script_setup(kBundle);
    setup.package_host = std::move(host);
    engine.start_setup(std::move(setup), sink);
    ASSERT_TRUE(engine.state);
    engine::run_turn(*engine.state);
  }
  void TearDown() override { engine.stop(); }

  // Turns until `count` lines were logged (the probe answers from its own
  // thread), at most two seconds.
  std::vector<std::string> settle(size_t count) {
    for (int i = 0; i < 400 && engine.js_lines().size() < count; ++i) {
      engine::run_turn(*engine.state);
      std::this_thread::sleep_for(5ms);
    }
    std::vector<std::string> lines = engine.js_lines();
    std::ranges::sort(lines);
    return lines;
  }
  size_t count(std::string_view line) const {
    return static_cast<size_t>(std::ranges::count(engine.logger.lines, std::string(line)));
  }
};

const std::string kInstallRefusal = fmt::format("Error Error ERR_FEATURE_UNAVAILABLE_ON_PLATFORM {}",
                                                qel_js::services::updater::kInstallRefusal);
const std::string kPackageRefusal = fmt::format("Error Error ERR_FEATURE_UNAVAILABLE_ON_PLATFORM {}",
                                                qel_js::services::updater::kPackageRefusal);
const std::string kMissingFeature = fmt::format("Error Error ERR_FEATURE_UNAVAILABLE_ON_PLATFORM {}",
                                                qel_js::services::updater::kNoUpdaterFeature);

TEST_F(UpdaterScript, WithoutAConfigurationNothingIsFoundAndEveryStepIsRefused) {
  start(true);
  engine.run_with_rt(R"(
    report('a', u.checkForUpdate());
    report('b', u.checkForUpdate(null));
    report('c', u.checkForUpdate({ url: null, channel: 'beta' }));
    report('d', u.checkForPackage());
    report('e', u.downloadUpdate());
    report('f', u.installOnQuit(1, 2));
    report('g', u.installAndRestart());
    report('h', u.downloadPackage(() => {}));
    report('i', u.restartToPackage());
    // Objects shaped as signals: a live one, and one aborted before the call.
    const signal = aborted => ({ aborted, addEventListener() {} });
    report('j', u.downloadUpdate(null, { signal: signal(false) }));
    report('k', u.downloadUpdate(undefined, { signal: signal(true) }));
    console.log('running ' + JSON.stringify(u.runningPackage()));
    console.log('shell ' + JSON.stringify(u.shellInfo()));
  )");
  EXPECT_EQ(settle(13), (std::vector<std::string>{
                            "a ok null", "b ok null", "c ok null", "d ok null", "e err " + kInstallRefusal,
                            "f err " + kInstallRefusal, "g err " + kInstallRefusal, "h err " + kPackageRefusal,
                            "i err " + kPackageRefusal, "j err " + kInstallRefusal,
                            "k err Error AbortError ABORT_ERR the download was aborted", "running null",
                            R"(shell {"version":null,"build":null,"qelVersion":"0.9.0","packages":false})"}));
}

TEST_F(UpdaterScript, WithAConfigurationBothChecksSayTheFeatureIsMissing) {
  start(true, kConfig);
  engine.run_with_rt("report('a', u.checkForUpdate()); report('b', u.checkForPackage({ locale: 'fr' }));");
  EXPECT_EQ(settle(2), (std::vector<std::string>{"a err " + kMissingFeature, "b err " + kMissingFeature}));
}

// `shellInfo().packages` says whether the configuration names package
// updates, which checkForPackage and downloadPackage then carry out.
TEST_F(UpdaterScript, ShellInfoSaysWhetherPackagesAreConfigured) {
  std::ifstream key_file(std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_package/package/testdata/root_a.key");
  const std::string key((std::istreambuf_iterator<char>(key_file)), std::istreambuf_iterator<char>());
  struct Case {
    const char* name;
    std::optional<std::string> config;
    bool packages;
  };
  const Case cases[] = {
      {"no configuration", std::nullopt, false},
      {"a configuration without packages", std::string(kConfig), false},
      {"a configuration with packages",
       fmt::format(R"({{"id":"a","version":"1.0.0","github":"o/r","packages":{{"roots":["{}"]}}}})", key), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedBytes bytes;
    if (c.config) bytes = std::make_shared<const std::vector<uint8_t>>(c.config->begin(), c.config->end());
    const auto host = std::make_shared<UpdaterHost>(std::move(bytes), nullptr);
    EXPECT_EQ(host->packages_configured(), c.packages);
  }
  const std::string with_packages = std::string(cases[2].config.value());
  start(true, with_packages);
  engine.run_with_rt("console.log('packages ' + u.shellInfo().packages);");
  EXPECT_EQ(settle(1), std::vector<std::string>{"packages true"});
}

// The first failing check names the call, the argument and, in an option
// object, the key; the call returns a rejected promise and does not throw.
TEST_F(UpdaterScript, BadArgumentsRejectWithTheFirstFailingCheck) {
  start(true);
  engine.run_with_rt(R"(
    report('a', u.checkForUpdate(5));
    report('b', u.checkForUpdate({ url: 5, channel: 7 }));
    report('c', u.checkForPackage({ url: 1, locale: 2 }));
    report('d', u.downloadUpdate(5, 5));
    report('e', u.downloadUpdate(null, { signal: 1 }));
    report('f', u.promptForUpdate({ channel: 'x', quiet: 'yes' }));
    report('g', u.downloadPackage('f'));
  )");
  EXPECT_EQ(settle(7),
            (std::vector<std::string>{
                "a err TypeError TypeError - checkForUpdate: `options`: expected an object, got 5",
                "b err TypeError TypeError - checkForUpdate: `options`: `url`: expected a string, got 5",
                "c err TypeError TypeError - checkForPackage: `options`: `locale`: expected a string, got 2",
                "d err TypeError TypeError - downloadUpdate: `onProgress`: expected a function, got 5",
                "e err TypeError TypeError - downloadUpdate: `options`: `signal`: expected an AbortSignal, got 1",
                "f err TypeError TypeError - promptForUpdate: `options`: `quiet`: expected a boolean, got \"yes\"",
                "g err TypeError TypeError - downloadPackage: `onProgress`: expected a function, got \"f\""}));
  EXPECT_TRUE(sink->dialogs.empty());
}

TEST_F(UpdaterScript, WithoutAPackageHostNothingIsFoundAndThePromptEndsAtOnce) {
  start(false);
  engine.run_with_rt("report('a', u.checkForUpdate()); report('b', u.promptForUpdate());");
  EXPECT_EQ(settle(2), (std::vector<std::string>{"a ok null", "b ok undefined"}));
  EXPECT_EQ(count("INFO qel_core::runtime::updater::prompt: updater: the app does not update here: no prompt"), 1u);
  EXPECT_TRUE(sink->dialogs.empty());
}

TEST_F(UpdaterScript, ThePromptSaysUpToDateInOneDialogAndEndsOnItsAnswer) {
  start(true);
  engine.run_with_rt("report('prompt', u.promptForUpdate());");
  for (int i = 0; i < 400 && sink->dialogs.empty(); ++i) {
    engine::run_turn(*engine.state);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(sink->dialogs.size(), 1u) << fmt::format("{}", fmt::join(engine.logger.lines, "\n"));
  const qel_core::records::AlertDialogRequest& dialog = sink->dialogs[0].description;
  EXPECT_EQ(dialog.title, "You're up to date!");
  const std::string name = prompt::app_name(os::env::executable_path());
  EXPECT_EQ(dialog.message, name + "  is currently the newest version available.");
  EXPECT_EQ(dialog.buttons, (std::vector<qel_core::records::DialogButton>{{"OK", qel_core::records::DialogButtonStyle::Default}}));
  // The prompt waits for the answer.
  engine::run_turn(*engine.state);
  EXPECT_TRUE(engine.js_lines().empty());

  ASSERT_TRUE(engine::dispatch_event(
      *engine.state,
      engine::EngineEvent(op::ElementEventMessage{
          {vu::FieldList{{{"id", static_cast<double>(sink->dialogs[0].id)}, {"index", 0.0}}}, vu::kRootNode,
           vu::EventKind::Dialog}}),
      engine.record->receiver));
  EXPECT_EQ(settle(1), std::vector<std::string>{"prompt ok undefined"});
  EXPECT_EQ(sink->dialogs.size(), 1u);
}

TEST_F(UpdaterScript, AQuietPromptShowsNothing) {
  start(true);
  engine.run_with_rt("report('prompt', u.promptForUpdate({ quiet: true }));");
  EXPECT_EQ(settle(1), std::vector<std::string>{"prompt ok undefined"});
  EXPECT_TRUE(sink->dialogs.empty());
}

// A failed check is logged, and shown (without its code) unless quiet.
TEST_F(UpdaterScript, AFailedCheckIsLoggedAndShownInTheErrorDialog) {
  start(true, kConfig);
  engine.run_with_rt("report('quiet', u.promptForUpdate({ quiet: true })); report('shown', u.promptForUpdate());");
  // The two checks end in turns of their own, in either order: the turns
  // run until both are logged and the shown one's dialog is up.
  const std::string logged = fmt::format("WARN qel_core::runtime::updater::prompt: updater: check: {}",
                                         qel_js::services::updater::kNoUpdaterFeature);
  for (int i = 0; i < 400 && (sink->dialogs.empty() || count(logged) < 2); ++i) {
    engine::run_turn(*engine.state);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(sink->dialogs.size(), 1u);
  const qel_core::records::AlertDialogRequest& dialog = sink->dialogs[0].description;
  EXPECT_EQ(dialog.title, "Update Error!");
  EXPECT_EQ(dialog.message,
            fmt::format("An error occurred in retrieving update information. Please try again later.\n\n{}",
                        qel_js::services::updater::kNoUpdaterFeature));
  EXPECT_EQ(count(logged), 2u);
  EXPECT_EQ(settle(1), std::vector<std::string>{"quiet ok undefined"});
}

// The whole of a file, as bytes in a text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The root key (a) that signed the test packages.
std::string feed_root() {
  return read_file(std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_package/package/testdata/root_a.key");
}

// A script that checks a loopback package feed and downloads what it offers
// ends with the package in the updates folder, where the next start takes
// it into trial; its progress reaches the script's `onProgress`.
TEST_F(UpdaterScript, ACheckedPackageDownloadsIntoTheUpdatesFolder) {
  const auto read = read_file;
  // A signed package of build 2 of the app, under root a.
  const std::string package = read(std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_engine/updates/testdata/runs.qelpkg");
  const std::string root = feed_root();
  qel_engine::testing::RoutingServer server([&](const qel_engine::testing::RoutingServer::Request& r) {
    using qel_engine::testing::RoutingServer;
    if (r.target == "/feed") {
      return RoutingServer::answer(200, {}, R"({"version":"1.1.0","build":2,"url":"next.bin","notes":"new"})");
    }
    if (r.target == "/old") return RoutingServer::answer(200, {}, R"({"version":"0.9.0","build":1,"url":"o.bin"})");
    return r.target == "/next.bin" ? RoutingServer::answer(200, {}, package) : RoutingServer::answer(404);
  });
  qel_engine::testing::TempDir appdata;
  const std::string config = R"({"id":"dev.qel.scenario","version":"1.0.0","github":"o/r","packages":{"roots":[")" +
                             root + R"("]}})";
  UpdaterHostSetup setup;
  setup.appdata = appdata.path();
  start_with(std::make_shared<UpdaterHost>(std::make_shared<const std::vector<uint8_t>>(config.begin(), config.end()),
                                           nullptr, nullptr, std::move(setup)));
  engine.run_with_rt(fmt::format(R"(
    report('old', u.checkForPackage({{ url: '{}' }}).then(p => {{ report('early', u.downloadPackage()); return p; }}));
  )", server.url("/old")));
  EXPECT_EQ(settle(2), (std::vector<std::string>{"early err " + kPackageRefusal, "old ok null"}));

  engine.run_with_rt(fmt::format(R"(
    report('found', u.checkForPackage({{ url: '{}' }}).then(p => {{
      console.log('offer ' + JSON.stringify(p));
      return u.downloadPackage(e => {{ globalThis.last = e; }});
    }}));
  )", server.url("/feed")));
  EXPECT_EQ(settle(4), (std::vector<std::string>{"early err " + kPackageRefusal, "found ok undefined",
                                                 R"(offer {"version":"1.1.0","build":2,"notes":"new","size":null})",
                                                 "old ok null"}));
  for (int i = 0; i < 5; ++i) engine::run_turn(*engine.state);
  engine.run_with_rt("console.log('last ' + JSON.stringify(globalThis.last));");
  const std::vector<std::string> lines = settle(5);
  EXPECT_NE(std::ranges::find(lines, fmt::format(R"(last {{"received":{0},"total":{0}}})", package.size())), lines.end());
  EXPECT_EQ(read(appdata.path() / "dev.qel.scenario" / "updates" / "next.qelpkg"), package);
}

// A package that trickles in at 1,200 B/s against a 2 GiB announcement
// keeps above the least rate but not within the deadline its size gives
// (here 1 GiB a second: 2 s), and the script's download rejects with it.
TEST_F(UpdaterScript, ATricklingPackageRejectsAtTheDeadlineItsSizeGives) {
  const std::string root = feed_root();
  qel_engine::testing::TricklingServer trickling(uint64_t{2} << 30, 120);
  qel_engine::testing::RoutingServer server([&](const qel_engine::testing::RoutingServer::Request&) {
    return qel_engine::testing::RoutingServer::answer(
        200, {}, fmt::format(R"({{"version":"1.1.0","build":2,"url":"{}","size":{}}})", trickling.url("/p"),
                             uint64_t{2} << 30));
  });
  qel_engine::testing::TempDir appdata;
  const std::string config = R"({"id":"dev.qel.scenario","version":"1.0.0","github":"o/r","packages":{"roots":[")" +
                             root + R"("]}})";
  UpdaterHostSetup setup;
  setup.appdata = appdata.path();
  setup.package_pace = Pace{600, std::chrono::seconds(1), std::nullopt};
  setup.package_deadline = SizedDeadline{std::chrono::seconds(1), uint64_t{1} << 30};
  start_with(std::make_shared<UpdaterHost>(std::make_shared<const std::vector<uint8_t>>(config.begin(), config.end()),
                                           nullptr, nullptr, std::move(setup)));
  const auto began = std::chrono::steady_clock::now();
  engine.run_with_rt(fmt::format(R"(
    report('found', u.checkForPackage({{ url: '{}' }}).then(p => u.downloadPackage(e => {{ globalThis.last = e; }})));
  )", server.url("/feed")));
  for (int i = 0; i < 600 && engine.js_lines().empty(); ++i) {
    engine::run_turn(*engine.state);
    std::this_thread::sleep_for(10ms);
  }
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(engine.js_lines(), std::vector<std::string>{"found err Error Error - download not done after 2s"});
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 5s);
  engine.run_with_rt("console.log('received ' + (globalThis.last.received > 2000));");
  EXPECT_EQ(settle(2).back(), "received true") << "the trickle kept above the least rate until the deadline";
}

TEST_F(UpdaterScript, AFailedFeedRejectsWithItsText) {
  qel_engine::testing::RoutingServer server(
      [](const auto&) { return qel_engine::testing::RoutingServer::answer(503); });
  const std::string config =
      R"({"id":"a","version":"1.0.0","github":"o/r","packages":{"roots":["sQSOP7BaRwjIyJ55RN0wssD/RUO0/1uQ/qwPsDNyqnI="]}})";
  start_with(std::make_shared<UpdaterHost>(std::make_shared<const std::vector<uint8_t>>(config.begin(), config.end()),
                                           nullptr));
  engine.run_with_rt(fmt::format("report('a', u.checkForPackage({{ url: '{}' }}));", server.url("/feed")));
  EXPECT_EQ(settle(1), std::vector<std::string>{"a err Error Error - package feed: HTTP 503"});
}

}  // namespace
}  // namespace qel_engine::updates
