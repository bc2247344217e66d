/*
 * Exercises the path helpers with real directories and with environment variables set through an
 * EnvGuard. The first groups cover placeholder expansion and the user folders, which depend on the
 * environment. The later ones cover folder names, directory checks and candidate lookup. Tests
 * that need the disk build a small tree first and compare against paths below it. Table-driven
 * tests stream the input or the row's name into the assertion, so a failure identifies its row.
 */
#include "qel_engine/paths.h"

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/testing/env_guard.h"

namespace qel_engine::paths {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory for the length of one test and deletes the whole tree when it goes out of
// scope. The process id keeps parallel test processes apart, and the counter keeps instances
// within one process apart.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("qel-paths-" + std::to_string(::getpid()) + "-" + std::to_string(next_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
    // check_directory answers in canonical form. Without this step the expected paths would differ
    // from its answers wherever the system's temporary folder is reached through a symlink.
    path_ = fs::canonical(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  static inline int next_ = 0;
  fs::path path_;
};

TEST(ExpandHomeDir, TemplateTable) {
  os::testing::EnvGuard env;
  env.set("USERPROFILE", "/home/u");
  struct Case {
    const char* text;
    std::optional<fs::path> expected;
  };
  // The placeholder counts only at the very start and only when the text ends there or a separator
  // follows, so "${homeDir}.demo" gives nothing. A backslash is treated as a separator. A ".."
  // segment is refused even where it would stay inside the home folder, as in "${homeDir}/a/..".
  const Case cases[] = {
      {"${homeDir}", fs::path("/home/u")},
      {"${homeDir}/.demo", fs::path("/home/u/.demo")},
      {"${homeDir}\\.demo", fs::path("/home/u/.demo")},
      {"${homeDir}.demo", std::nullopt},
      {"relative/data", std::nullopt},
      {"/data/../etc", std::nullopt},
      {"${homeDir}/a/..", std::nullopt},
      {"/data/a\\..\\b", std::nullopt},
      {"${homeDir}/${homeDir}", std::nullopt},
      {"/data/${x}", std::nullopt},
      {"/srv/data", fs::path("/srv/data")},
      {"${homeDi", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_home_dir(c.text), c.expected) << c.text;
}

TEST(ExpandHomeDir, ThePlaceholderNeedsAHomeFolder) {
  os::testing::EnvGuard env;
  os::env::set_folder_mapping(false);
  // An unset variable and an empty one must behave alike: text with the placeholder gives nothing,
  // while an absolute path without it still expands to itself.
  for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    env.set("USERPROFILE", value);
    EXPECT_EQ(expand_home_dir("${homeDir}"), std::nullopt);
    EXPECT_EQ(expand_home_dir("${homeDir}/.demo"), std::nullopt);
    EXPECT_EQ(expand_home_dir("/srv/data"), fs::path("/srv/data"));
  }
}

TEST(ExpandHomeDir, TheHomeFolderFallsBackToHomeOnLinux) {
  os::testing::EnvGuard env;
  env.unset("USERPROFILE");
  env.set("HOME", "/home/linux");
  EXPECT_EQ(expand_home_dir("${homeDir}/.demo"), fs::path("/home/linux/.demo"));
}

// A desktop sets HOME and none of the Windows folder variables: the data,
// local and home folders are then the XDG ones beneath it; a variable that
// is set still wins.
TEST(UserFolders, WithOnlyHomeSetTheFoldersAreTheDesktopsOwn) {
  os::testing::EnvGuard env;
  // Values inherited from the machine running the test would win over the folders derived from
  // HOME, so they are cleared first.
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "USERPROFILE", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    env.unset(name);
  }
  env.set("HOME", "/home/u");
  EXPECT_EQ(appdata_folder(), fs::path("/home/u/.config"));
  EXPECT_EQ(local_data_folder(), fs::path("/home/u/.local/share"));
  EXPECT_EQ(data_dir(std::nullopt, appdata_folder(), "demo"), fs::path("/home/u/.config/demo"));
  const qel_core::access::RuntimeDirectories directories = runtime_directories(fs::path("/home/u/.local/share/demo"));
  EXPECT_EQ(directories.home, "/home/u");
  EXPECT_EQ(directories.cache, "/home/u/.local/share/demo");

  // HOME is still set here, so these results show precedence: "/roaming" replaces
  // "/home/u/.config", and "/xdg/data" replaces "/home/u/.local/share".
  env.set("APPDATA", "/roaming");
  env.set("XDG_DATA_HOME", "/xdg/data");
  EXPECT_EQ(appdata_folder(), fs::path("/roaming"));
  EXPECT_EQ(local_data_folder(), fs::path("/xdg/data"));
  // USERPROFILE was unset above, so removing HOME leaves no source for a home folder.
  env.unset("HOME");
  EXPECT_EQ(runtime_directories(std::nullopt).home, std::nullopt);
  EXPECT_EQ(runtime_directories(std::nullopt).cache, std::nullopt);
}

TEST(AppFolderName, RefusesNamesThatAreNotOneFolder) {
  EXPECT_EQ(app_folder_name("com.example.demo"), "com.example.demo");
  // The name holding a NUL is built with an explicit length of 3. Built from the bare literal, the
  // view would stop at the NUL and hold the acceptable name "a".
  for (std::optional<std::string_view> bad :
       {std::optional<std::string_view>(), std::optional<std::string_view>(""), std::optional<std::string_view>("."),
        std::optional<std::string_view>(".."), std::optional<std::string_view>("a/b"),
        std::optional<std::string_view>("a\\b"), std::optional<std::string_view>(std::string_view("a\0b", 3))}) {
    EXPECT_EQ(app_folder_name(bad), "default");
  }
  // Only "." and ".." are special; three dots are an ordinary folder name.
  EXPECT_EQ(app_folder_name("..."), "...");
}

TEST(CheckDirectory, OnlyExistingAbsoluteDirectoriesInCanonicalForm) {
  TempDir dir;
  fs::create_directories(dir.path() / "real");
  std::ofstream(dir.path() / "file") << "x";
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");

  EXPECT_EQ(check_directory(dir.path() / "real"), dir.path() / "real");
  EXPECT_EQ(check_directory(dir.path() / "real" / ".." / "real"), dir.path() / "real");
  EXPECT_EQ(check_directory(dir.path() / "link"), dir.path() / "real");  // followed to its target
  EXPECT_EQ(check_directory(dir.path() / "file"), std::nullopt);
  EXPECT_EQ(check_directory(dir.path() / "missing"), std::nullopt);
  EXPECT_EQ(check_directory(fs::path("relative")), std::nullopt);
  EXPECT_EQ(check_directory(std::nullopt), std::nullopt);
}

TEST(ResolveUserDirs, HomeAndDevelopmentDirectories) {
  TempDir profile, dev;
  std::ofstream(dev.path() / "file") << "x";
  os::testing::EnvGuard env;
  // The relative HOME is a decoy: home_dir matching the profile directory below shows that
  // USERPROFILE supplied it.
  env.set("HOME", "relative/home");
  env.set("USERPROFILE", profile.path().string());
  env.set("QEL_DEV_APP_DIR", dev.path().string());

  // The relative data_dir must come back unchanged, while a given app_dir has to be an existing
  // directory. The flag decides whether QEL_DEV_APP_DIR is consulted.
  AppPaths resolved = resolve_user_dirs(AppPaths{std::nullopt, std::nullopt, fs::path("data")}, true);
  EXPECT_EQ(resolved.home_dir, profile.path());
  EXPECT_EQ(resolved.app_dir, dev.path());
  EXPECT_EQ(resolved.data_dir, fs::path("data"));

  // The variable still names a valid directory here, so only the false flag can explain the
  // missing app_dir.
  EXPECT_EQ(resolve_user_dirs(AppPaths{}, false).app_dir, std::nullopt);
  // An existing path is not enough: a regular file is refused as the development directory.
  env.set("QEL_DEV_APP_DIR", (dev.path() / "file").string());
  EXPECT_EQ(resolve_user_dirs(AppPaths{}, true).app_dir, std::nullopt);

  // A given app directory wins over the development one; a bad one is dropped.
  env.set("QEL_DEV_APP_DIR", dev.path().string());
  EXPECT_EQ(resolve_user_dirs(AppPaths{profile.path(), std::nullopt, std::nullopt}, true).app_dir, profile.path());
  EXPECT_EQ(resolve_user_dirs(AppPaths{fs::path("/no/such/dir"), std::nullopt, std::nullopt}, false).app_dir,
            std::nullopt);
}

TEST(FirstExisting, TheFirstJoinedCandidateThatExistsAndNoneThatLeavesTheBase) {
  // The leading "::" selects the function from GoogleTest, because the class of the same name
  // above hides it. The folder name is fixed, so leftovers from an interrupted run are removed
  // before the tree is built.
  const fs::path base = fs::path(::testing::TempDir()) / "first_existing";
  fs::remove_all(base);
  fs::create_directories(base / "bin");
  std::ofstream(base / "bin" / "tool") << "x";
  using List = std::vector<std::string>;
  struct Case {
    const char* name;
    List candidates;
    std::optional<fs::path> answer;
  };
  // Existence matters only when there is a choice: a sole candidate is joined unchecked, and if
  // none of several exists the first is the answer. Absolute paths and parent segments are passed
  // over before that, so "../bin/tool" does not stop the search from reaching "bin/tool".
  const Case cases[] = {
      {"only the second exists", {"lib/tool", "bin/tool"}, base / "bin" / "tool"},
      {"neither exists: the first", {"a", "b"}, base / "a"},
      {"one candidate is joined without a look", {"missing"}, base / "missing"},
      {"no candidates", {}, std::nullopt},
      {"an absolute path is refused", {"/etc"}, std::nullopt},
      {"a parent segment is refused", {"../x"}, std::nullopt},
      {"refused ones are skipped", {"/etc/passwd", "../bin/tool", "bin/tool"}, base / "bin" / "tool"},
  };
  for (const Case& c : cases) EXPECT_EQ(first_existing(c.candidates, base), c.answer) << c.name;
  fs::remove_all(base);
}

}  // namespace
}  // namespace qel_engine::paths
