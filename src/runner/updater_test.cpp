// The script's updater through the whole program: an application directory
// with or without `qel-updater.json` in its assets, run headless by the
// qel-runner executable. Without the file the update check finds nothing;
// with it the check says this runner cannot update the app. A file that the
// configuration reader refuses is logged with its one line at start, and
// the check still sees that the app configures updates.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "qel_engine/testing/routing_server.h"
#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::TempDir;
using namespace testing_support;

// `show` turns each promise's outcome into one logged line, the value as JSON or the error's code
// and message, so a rejected check still counts as finished and `Promise.all` reaches "done". That
// line therefore comes after both results, and `run_app` can stop on it. The two checks are
// started together, so nothing fixes which of their two lines comes first.
constexpr std::string_view kScript = R"(import { mount } from "qel";
import { element } from "qel:rt";
import { checkForUpdate, checkForPackage } from "qel/updater";
const show = (label, p) => p.then(v => console.log(label + ": " + JSON.stringify(v)),
                                  e => console.log(label + ": " + e.code + " " + e.message));
Promise.all([show("update", checkForUpdate()), show("package", checkForPackage())])
  .then(() => console.log("done"));
mount(() => element("view"));
)";

// The error's code, a space and its message, joined just as `show` in kScript prints them; a
// change to that format has to be made here too.
constexpr std::string_view kUnavailable =
    "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM this runtime was built without the `updater` feature of the platform "
    "layer, so it cannot update the app";

// Builds a fresh application around kScript, runs it until the script is done and returns the run.
// The application and the scratch APPDATA are locals, gone on return, so callers can judge only
// the output. `std::nullopt` leaves the configuration file out altogether, whereas an empty string
// would still write an empty file.
RunResult run_app(std::optional<std::string_view> updater_config) {
  TestApp app(kScript);
  EXPECT_TRUE(app.compiled());
  if (updater_config) {
    fs::create_directories(app.dir() / "assets");
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // runner started below finds the whole file.
    std::ofstream(app.dir() / "assets" / "qel-updater.json") << *updater_config;
  }
  TempDir scratch;
  fs::create_directories(scratch.path() / "frames");
  const EnvChanges env = headless_app_env(app.dir().string(), scratch.path().string());
  RunResult run = run_runner({}, env, std::chrono::seconds(20), [](const std::string& output) {
    return output.find("INFO js: done") != std::string::npos;
  });
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
  // function returns a RunResult.
  EXPECT_TRUE(run.ended_by_until) << run.output;
  return run;
}

TEST(UpdaterRunTest, WithoutAConfigurationTheChecksFindNothing) {
  const RunResult run = run_app(std::nullopt);
  // Each check is matched against "done" in a call of its own: one list with both results would
  // demand an order between them that the script does not give.
  EXPECT_TRUE(lines_in_order(run.output, {"INFO js: update: null", "INFO js: done"})) << run.output;
  EXPECT_TRUE(lines_in_order(run.output, {"INFO js: package: null", "INFO js: done"})) << run.output;
  EXPECT_EQ(run.output.find("qel-updater.json"), std::string::npos) << run.output;
}

TEST(UpdaterRunTest, WithAConfigurationTheChecksSayThisRunnerCannotUpdate) {
  const RunResult run = run_app(R"({"id": "dev.qel.scenario", "version": "1.0.0", "github": "owner/repo"})");
  EXPECT_TRUE(lines_in_order(run.output, {"INFO js: update: " + std::string(kUnavailable), "INFO js: done"}))
      << run.output;
  EXPECT_TRUE(lines_in_order(run.output, {"INFO js: package: " + std::string(kUnavailable), "INFO js: done"}))
      << run.output;
  // The unavailable answer must come from the runner's lack of the feature, not from a refused
  // file, which would have logged a warning here.
  EXPECT_EQ(run.output.find("WARN qel_engine::updates"), std::string::npos) << run.output;
}

TEST(UpdaterRunTest, ARefusedConfigurationIsLoggedAtStart) {
  // "1.0" has no patch number, so the version does not parse. The check must then answer
  // unavailable rather than `null`, which is what sets a refused file apart from an absent one.
  const RunResult run = run_app(R"({"id": "dev.qel.scenario", "version": "1.0", "github": "owner/repo"})");
  EXPECT_TRUE(lines_in_order(run.output,
                             {"WARN qel_engine::updates: qel-updater.json: update configuration: version \"1.0\": "
                              "unexpected end of input while parsing patch version number",
                              "INFO js: update: " + std::string(kUnavailable)}))
      << run.output;
}

// shellInfo().packages says whether the configuration names package
// updates, which the checks then carry out: without a configuration or
// without `packages` it is false, with them true.
TEST(UpdaterRunTest, ShellInfoSaysWhetherPackagesAreConfigured) {
  std::ifstream key(fs::path(QEL_SOURCE_DIR) / "src/qel_package/package/testdata/root_a.key");
  // The key's text is pasted into a JSON string below as it is, so the file must hold nothing that
  // would need escaping there, such as a quote or a line break.
  const std::string root((std::istreambuf_iterator<char>(key)), std::istreambuf_iterator<char>());
  struct Case {
    std::string name;
    std::optional<std::string> config;
    std::string logged;
  };
  const Case cases[] = {
      {"no configuration", std::nullopt, "INFO js: packages false"},
      {"a configuration without packages", R"({"id": "dev.qel.scenario", "version": "1.0.0", "github": "owner/repo"})",
       "INFO js: packages false"},
      {"a configuration with packages",
       R"({"id": "dev.qel.scenario", "version": "1.0.0", "github": "owner/repo", "packages": {"roots": [")" + root +
           R"("]}})",
       "INFO js: packages true"},
  };
  // Each case gets its own application and scratch folder, so no configuration or stored state
  // carries over to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app(R"(import { mount } from "qel";
import { element } from "qel:rt";
import { shellInfo } from "qel/updater";
console.log("packages " + shellInfo().packages);
mount(() => element("view"));
)");
    ASSERT_TRUE(app.compiled());
    if (c.config) {
      fs::create_directories(app.dir() / "assets");
      std::ofstream(app.dir() / "assets" / "qel-updater.json") << *c.config;
    }
    TempDir scratch;
    fs::create_directories(scratch.path() / "frames");
    const EnvChanges env = headless_app_env(app.dir().string(), scratch.path().string());
    // Stops at either answer, so a wrong one ends the run at once and is reported by the check
    // below instead of using up the 20 seconds.
    const RunResult run = run_runner({}, env, std::chrono::seconds(20), [](const std::string& output) {
      return output.find("INFO js: packages ") != std::string::npos;
    });
    EXPECT_NE(run.output.find(c.logged), std::string::npos) << run.output;
  }
}

// An app that configures package updates checks a loopback feed and
// downloads the newer package it names: the file lands as next.qelpkg in
// the app's updates folder under APPDATA, where the next start takes it up.
TEST(UpdaterRunTest, ACheckedPackageIsDownloadedIntoTheUpdatesFolder) {
  // Binary mode keeps the bytes as they are, which the size in the feed and the final comparison
  // both depend on.
  const auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // A signed package of build 2 of the app, under root a.
  const std::string package = read(fs::path(QEL_SOURCE_DIR) / "src/qel_engine/updates/testdata/runs.qelpkg");
  const std::string size = std::to_string(package.size());
  // The handler holds `size` and `package` by reference; both are declared before the server and
  // so outlive it.
  qel_engine::testing::RoutingServer server([&](const qel_engine::testing::RoutingServer::Request& r) {
    using qel_engine::testing::RoutingServer;
    if (r.target == "/feed.json") {
      // The package's address is a bare path, so it has to be resolved against the feed's own
      // address to come back to this server. The size is that of the real fixture, so the feed and
      // the body agree.
      return RoutingServer::answer(200, {}, R"({"version":"1.1.0","build":2,"url":"/app-2.qelpkg","size":)" + size + "}");
    }
    return r.target == "/app-2.qelpkg" ? RoutingServer::answer(200, {}, package) : RoutingServer::answer(404);
  });
  // The script carries the feed's address, so the server has to exist before the script is put
  // together. The last `then` handles a failure of the check as well as of the download.
  const std::string script = std::string(R"(import { mount } from "qel";
import { element } from "qel:rt";
import { checkForPackage, downloadPackage } from "qel/updater";
let seen = null;
checkForPackage({ url: ")") + server.url("/feed.json") + R"(" })
  .then(p => { console.log("offer: " + JSON.stringify(p)); return downloadPackage(e => { seen = e; }); })
  .then(() => console.log("landed"), e => console.log("failed: " + e.message));
mount(() => element("view"));
)";
  TestApp app(script);
  ASSERT_TRUE(app.compiled());
  fs::create_directories(app.dir() / "assets");
  std::ofstream(app.dir() / "assets" / "qel-updater.json")
      << R"({"id": "dev.qel.scenario", "version": "1.0.0", "github": "owner/repo",
             "packages": {"roots": [")"
      << read(fs::path(QEL_SOURCE_DIR) / "src/qel_package/package/testdata/root_a.key") << R"("]}})";
  TempDir scratch;
  fs::create_directories(scratch.path() / "frames");
  const EnvChanges env = headless_app_env(app.dir().string(), scratch.path().string());
  // A failure ends the run too, so its reason shows in the output without waiting for the timeout.
  const RunResult run = run_runner({}, env, std::chrono::seconds(20), [](const std::string& output) {
    return output.find("INFO js: landed") != std::string::npos || output.find("INFO js: failed") != std::string::npos;
  });
  // The feed names no notes, so the offer shows them as `null`; the package's address is not part
  // of what the script sees.
  EXPECT_TRUE(lines_in_order(run.output, {R"(INFO js: offer: {"version":"1.1.0","build":2,"notes":null,"size":)" + size + "}",
                                          "INFO js: landed"}))
      << run.output;
  std::ifstream in(roaming_data(scratch.path()) / "dev.qel.scenario" / "updates" / "next.qelpkg", std::ios::binary);
  // A file that is absent reads as an empty string, so this one comparison covers both that the
  // package landed and that its bytes are unchanged.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), package);
}

}  // namespace
}  // namespace runner
