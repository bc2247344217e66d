#include "qel_engine/app.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "qel_engine/host_channel.h"
#include "os/files/beneath.h"
#include "os/testing/env_guard.h"
#include "os/testing/fault.h"
#include "qel_engine/testing/temp_dir.h"

namespace qel_engine::app {
namespace {

namespace fs = std::filesystem;
using os::testing::EnvGuard;
using testing::TempDir;

class ReadConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("QEL_APP_DIR", dir_.path().string());
    env_.set("APPDATA", "/roaming");
    env_.set("USERPROFILE", "/home/u");
    env_.unset("QEL_LOG");
  }
  ReadConfig read_with(std::string_view manifest) {
    dir_.write("app.json", manifest);
    return read_config();
  }
  EnvGuard env_;
  TempDir dir_;
};

TEST_F(ReadConfigTest, DefaultsWithoutAManifest) {
  ReadConfig read = read_config();
  const AppConfig& c = read.config;
  EXPECT_EQ(read.app_dir, dir_.path());
  EXPECT_EQ(c.id, kDefaultId);
  EXPECT_EQ(c.name, "qel");
  EXPECT_TRUE(c.schemes.empty());
  EXPECT_EQ(c.window_size, std::make_pair(1200u, 800u));
  EXPECT_EQ(c.assets_location.folder, dir_.path() / "assets");
  EXPECT_EQ(c.icon, std::nullopt);
  EXPECT_FALSE(c.from_executable);
  EXPECT_FALSE(c.notifications);
  EXPECT_EQ(c.engine_limits, EngineLimits{});
  EXPECT_EQ(c.engine_limits.stack_size_bytes, 4'194'304u);
  ASSERT_NE(c.host_link, nullptr);
  EXPECT_FALSE(c.host_link->available);
  EXPECT_EQ(c.host_call_counter->in_flight.load(), 0u);
  EXPECT_TRUE(c.handler_maps.first->handlers.empty());
  EXPECT_EQ(read.log_config.log_dir, fs::path("/roaming") / kDefaultId / "logs");
  EXPECT_TRUE(read.log_config.dev);
}

TEST_F(ReadConfigTest, ManifestKeys) {
  ReadConfig read = read_with(R"({
    "id": "com.example.demo", "name": "Demo", "schemes": ["a", 1, "B"],
    "singleInstance": true, "appearance": "dark",
    "fileTypes": [{"name": "Doc", "extensions": ["TXT"], "role": "editor"}]
  })");
  const AppConfig& c = read.config;
  EXPECT_EQ(c.id, "com.example.demo");
  EXPECT_EQ(c.name, "Demo");
  EXPECT_EQ(c.schemes, (std::vector<std::string>{"a", "B"}));
  EXPECT_TRUE(c.single_instance);
  EXPECT_EQ(c.appearance, Appearance::dark);
  ASSERT_EQ(c.file_types.size(), 1u);
  EXPECT_EQ(c.file_types[0].extensions, std::vector<std::string>{"txt"});
  EXPECT_TRUE(c.file_types[0].editor);
  EXPECT_EQ(read.log_config.log_dir, fs::path("/roaming/com.example.demo/logs"));
}

// A manifest that the bundle loader refuses (and so stops the start) gives
// the defaults and no log folder: the runner's own identity's folder is not
// where the logs of an app with a broken manifest go.
TEST_F(ReadConfigTest, WrongTypesAndBadDocumentsKeepTheDefaults) {
  struct Case {
    const char* manifest;
    const char* what;
  };
  const Case cases[] = {
      {R"(["id", "x"])", "an array root"},
      {R"({"id": "x"} {"name": "y"})", "a second value"},
      {"{\"id\": \"x\xFF\"}", "not UTF-8"},
      {R"({"id": "x",})", "not JSON"},
      {R"({"id": "x", "nmae": "y"})", "an unknown key"},
      {R"({"id": 5, "name": "y"})", "an id that is no text"},
      // What the bundle loader alone refused before: the configuration
      // named the app's log folder for a start that then stopped.
      {R"({"id": "x", "window": null})", "a window block that is no object"},
      {R"({"id": "x", "window": {"tilte": "y"}})", "an unknown window key"},
      {R"({"id": "x", "application": {"quitMode": "never"}})", "a bad quit mode"},
      {"{\"id\": \"x\",\n \"id\": \"y\"}", "an id given twice"},
      {"\xEF\xBB\xBF{\"id\": \"x\"}", "a byte-order mark"},
  };
  for (const auto& c : cases) {
    ReadConfig read = read_with(c.manifest);
    EXPECT_EQ(read.config.id, kDefaultId) << c.what;
    EXPECT_EQ(read.config.name, "qel") << c.what;
    EXPECT_EQ(read.log_config.log_dir, std::nullopt) << c.what;
  }
  ReadConfig read = read_with(R"({"appearance": "Dark", "singleInstance": "true", "schemes": "x", "id": ""})");
  EXPECT_EQ(read.config.appearance, Appearance::system);
  EXPECT_FALSE(read.config.single_instance);
  EXPECT_TRUE(read.config.schemes.empty());
  EXPECT_EQ(read.config.id, "");
  // The empty identity cannot name a folder.
  EXPECT_EQ(read.log_config.log_dir, fs::path("/roaming/default/logs"));
}

TEST_F(ReadConfigTest, LogDirectoryChoice) {
  struct Case {
    const char* manifest;
    std::optional<fs::path> data_dir;
    std::optional<fs::path> log_dir;
  };
  const Case cases[] = {
      {R"({"dataDir": "${homeDir}/.demo"})", fs::path("/home/u/.demo"), fs::path("/home/u/.demo/logs")},
      {R"({"dataDir": "/data", "logDir": "/logs"})", fs::path("/data"), fs::path("/logs")},
      {R"({"dataDir": "relative", "id": "a/b"})", std::nullopt, fs::path("/roaming/default/logs")},
      {R"({"dataDir": 5, "id": ".."})", std::nullopt, fs::path("/roaming/default/logs")},
      {R"({"logDir": "${homeDir}.x", "id": "z"})", std::nullopt, fs::path("/roaming/z/logs")},
  };
  for (const auto& c : cases) {
    ReadConfig read = read_with(c.manifest);
    EXPECT_EQ(read.config.data_dir, c.data_dir) << c.manifest;
    EXPECT_EQ(read.log_config.log_dir, c.log_dir) << c.manifest;
  }
}

// An app without a usable identity of its own keeps the shared folder
// ("dev.qel.runner" without an id, "default" for one that cannot name a
// folder), and the configuration says so, with the reason and the folder,
// once logging runs. An app with an identity, or a manifest that stops the
// start, has no such warning.
TEST_F(ReadConfigTest, AnAppWithoutAUsableIdentityIsWarnedOfItsSharedFolder) {
  const auto warning = [](std::string_view reason, std::string_view folder) {
    return fmt::format(fmt::runtime(kSharedIdentity), reason, folder, fmt::format(" (/roaming/{})", folder));
  };
  const std::string unusable = "cannot name a folder (it is empty, \".\" or \"..\", or holds \"/\", \"\\\" or NUL)";
  struct Case {
    std::optional<std::string> manifest;  // none: no app.json
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {std::nullopt, {warning(fmt::format("there is no app.json in {}", dir_.path().string()), kDefaultId)}},
      {R"({"name": "Notes"})", {warning("app.json has no \"id\"", kDefaultId)}},
      {R"({"id": ""})", {warning("the \"id\" \"\" of app.json " + unusable, "default")}},
      {R"({"id": ".."})", {warning("the \"id\" \"..\" of app.json " + unusable, "default")}},
      {R"({"id": "a/b"})", {warning("the \"id\" \"a/b\" of app.json " + unusable, "default")}},
      {R"({"id": "com.example.notes"})", {}},
      {R"({"id": "a", "window": null})", {}},
  };
  for (const Case& c : cases) {
    fs::remove(dir_.path() / "app.json");
    if (c.manifest) dir_.write("app.json", *c.manifest);
    EXPECT_EQ(read_config().warnings, c.warnings) << c.manifest.value_or("(no app.json)");
  }
}

// The start reads app.json once: the bundle's load takes the text the
// configuration read, so that the app and its folders take their identity
// from one text even when the file changes between the two steps, and no
// second read is made (one armed to fail would stop the load).
TEST_F(ReadConfigTest, TheBundlesLoadTakesTheManifestTheConfigurationRead) {
  dir_.write("bundle.qelc", "\x01\x02");
  ReadConfig read = read_with(R"({"id": "com.example.first"})");
  EXPECT_EQ(read.config.id, "com.example.first");
  dir_.write("app.json", R"({"id": "com.example.second"})");
  os::testing::fail_next(os::files::kFaultRead, 1, EIO, {"app.json"});
  auto app = load_bundle(dir_.path() / kBundleFile, std::move(read.manifest_text));
  os::testing::clear_faults();
  ASSERT_TRUE(app.has_value()) << app.error().message;
  EXPECT_EQ(app->manifest.id, "com.example.first");
}

TEST_F(ReadConfigTest, NoRoamingFolderMeansNoLogDirectory) {
  env_.unset("APPDATA");
  os::env::set_folder_mapping(false);
  EXPECT_EQ(read_config().log_config.log_dir, std::nullopt);
}

TEST_F(ReadConfigTest, TheRoamingFolderFallsBackToTheXdgConfigFolder) {
  env_.unset("APPDATA");
  env_.set("XDG_CONFIG_HOME", "/xdg");
  EXPECT_EQ(read_with(R"({"id": "demo"})").log_config.log_dir, fs::path("/xdg/demo/logs"));
}

TEST_F(ReadConfigTest, IconMustBeARegularFile) {
  EXPECT_EQ(read_config().config.icon, std::nullopt);
  fs::create_directories(dir_.path() / "icon.ico");
  EXPECT_EQ(read_config().config.icon, std::nullopt);
  fs::remove(dir_.path() / "icon.ico");
  dir_.write("real.ico", "ico");
  fs::create_symlink(dir_.path() / "real.ico", dir_.path() / "icon.ico");
  EXPECT_EQ(read_config().config.icon, dir_.path() / "icon.ico");
}

TEST_F(ReadConfigTest, EmptyAppDirLooksInTheCurrentDirectory) {
  env_.set("QEL_APP_DIR", "");
  ReadConfig read = read_config();
  EXPECT_EQ(read.app_dir, fs::path());
  EXPECT_EQ(read.config.assets_location.folder, fs::path("assets"));
  EXPECT_TRUE(read.log_config.dev);
}

TEST_F(ReadConfigTest, WithoutAppDirTheFolderBesideTheExecutable) {
  env_.unset("QEL_APP_DIR");
  ReadConfig read = read_config();
  EXPECT_EQ(read.app_dir, fs::path(os::env::executable_path()).parent_path() / "qel");
  EXPECT_TRUE(read.config.from_executable);
  EXPECT_FALSE(read.log_config.dev);
}

TEST_F(ReadConfigTest, TheFilterDirectiveIsTakenWhenUnicode) {
  env_.set("QEL_LOG", "qel_core=debug");
  EXPECT_EQ(read_config().log_config.directives, std::optional<std::string>("qel_core=debug"));
  env_.set("QEL_LOG", "\xFF");
  EXPECT_EQ(read_config().log_config.directives, std::nullopt);
}

TEST(ConsoleSink, WritesLevelTargetAndMessageToStderrOnlyInDevelopment) {
  const qel_util::log::Record record{qel_util::log::Level::Warn, "qel_engine", "hello", {}};
  EXPECT_EQ(console_line(record), "WARN qel_engine: hello\n");
  ::testing::internal::CaptureStderr();
  console_sink(true)(record);
  console_sink(false)(record);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "WARN qel_engine: hello\n");
}

}  // namespace
}  // namespace qel_engine::app
