#include "os/env/env.h"

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "os/env/user_folders.h"
#include "os/testing/env_guard.h"

namespace os::env {
namespace {

using os::testing::EnvGuard;

TEST(EnvGet, EmptyIsAbsentAndInvalidUtf8IsToldApart) {
  EnvGuard env;
  env.set("QEL_TEST_VAR", "");
  EXPECT_EQ(get("QEL_TEST_VAR").kind, ReadKind::absent);
  EXPECT_EQ(get_raw("QEL_TEST_VAR"), std::optional<std::string>(""));
  env.set("QEL_TEST_VAR", "\xFF\xFE");
  EXPECT_EQ(get("QEL_TEST_VAR").kind, ReadKind::not_unicode);
  env.set("QEL_TEST_VAR", "caf\xC3\xA9");
  EXPECT_EQ(get("QEL_TEST_VAR").kind, ReadKind::value);
  EXPECT_EQ(get("QEL_TEST_VAR").value, "caf\xC3\xA9");
  env.set("QEL_TEST_VAR", std::nullopt);
  EXPECT_EQ(get("QEL_TEST_VAR").kind, ReadKind::absent);
}

TEST(EnvGet, FolderMappingTable) {
  struct Case {
    const char* name;
    std::optional<std::string> windows, xdg, home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"APPDATA", "/win/roaming", "/xdg/config", "/home/u", "/win/roaming"},
      {"APPDATA", std::nullopt, "/xdg/config", "/home/u", "/xdg/config"},
      {"APPDATA", "", "/xdg/config", "/home/u", "/xdg/config"},
      {"APPDATA", std::nullopt, std::nullopt, "/home/u", "/home/u/.config"},
      {"APPDATA", std::nullopt, "relative/config", "/home/u", "/home/u/.config"},
      {"APPDATA", std::nullopt, "", "/home/u", "/home/u/.config"},
      {"APPDATA", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"APPDATA", std::nullopt, std::nullopt, "relative/home", std::nullopt},
      {"LOCALAPPDATA", std::nullopt, "/xdg/data", "/home/u", "/xdg/data"},
      {"LOCALAPPDATA", std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share"},
      {"USERPROFILE", std::nullopt, std::nullopt, "/home/u", "/home/u"},
      {"USERPROFILE", "/profile", std::nullopt, "/home/u", "/profile"},
      {"USERPROFILE", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EnvGuard env;
    const std::string name = c.name;
    const std::string xdg_name = name == "LOCALAPPDATA" ? "XDG_DATA_HOME" : "XDG_CONFIG_HOME";
    env.set(name, c.windows);
    env.set(xdg_name, c.xdg);
    env.set("HOME", c.home);
    Read read = get(name);
    if (c.expected) {
      EXPECT_EQ(read.kind, ReadKind::value) << name;
      EXPECT_EQ(read.value, *c.expected) << name;
    } else {
      EXPECT_EQ(read.kind, ReadKind::absent) << name << " " << read.value;
    }
    // The mapping never changes the environment itself.
    EXPECT_EQ(get_raw(name), c.windows);
  }
}

// The home folder is HOME when it is absolute, else USERPROFILE when that
// is; a Windows folder variable that is set is taken as written, and one
// unset falls back through the same rules as `get`.
TEST(UserFolders, HomeAndTheWindowsFoldersFollowTheirFallbacks) {
  struct Case {
    const char* what;
    std::optional<std::string> home, profile, appdata;
    std::optional<std::string> home_folder, profile_folder, roaming_folder;
  };
  const Case cases[] = {
      {"HOME over USERPROFILE", "/home/u", "/profile", std::nullopt, "/home/u", "/profile", "/home/u/.config"},
      {"a relative HOME gives way", "relative/home", "/profile", std::nullopt, "/profile", "/profile", std::nullopt},
      {"an empty HOME gives way", "", "/profile", std::nullopt, "/profile", "/profile", std::nullopt},
      {"a relative USERPROFILE is no home", std::nullopt, "relative/profile", std::nullopt, std::nullopt,
       "relative/profile", std::nullopt},
      {"a set APPDATA is taken as written", "/home/u", std::nullopt, "roaming", "/home/u", "/home/u", "roaming"},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  const auto text = [](const std::optional<std::filesystem::path>& path) -> std::optional<std::string> {
    if (!path) return std::nullopt;
    return path->string();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnvGuard env;
    env.set("HOME", c.home);
    env.set("USERPROFILE", c.profile);
    env.set("APPDATA", c.appdata);
    env.set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(text(home_folder()), c.home_folder);
    EXPECT_EQ(text(user_folder(UserFolder::profile)), c.profile_folder);
    EXPECT_EQ(text(user_folder(UserFolder::roaming_data)), c.roaming_folder);
  }
}

TEST(EnvGet, MappingOffLeavesUnsetFoldersAbsent) {
  EnvGuard env;
  env.set("APPDATA", std::nullopt);
  env.set("HOME", "/home/u");
  set_folder_mapping(false);
  EXPECT_EQ(get("APPDATA").kind, ReadKind::absent);
  set_folder_mapping(true);
  EXPECT_EQ(get("APPDATA").value, "/home/u/.config");
}

TEST(EnvRemoveDeathTest, RemovesTheVariable) {
  // In a fresh process of its own: other tests of this program leave the
  // layer's service threads ("os-wait", "os-vblank") running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("QEL_TEST_REMOVE", "1", 1);
        if (thread_count() != 1) std::_Exit(2);
        remove_before_threads("QEL_TEST_REMOVE");
        std::_Exit(get_raw("QEL_TEST_REMOVE").has_value() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(EnvRemoveDeathTest, StopsWhileAnotherThreadRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ::setenv("QEL_TEST_REMOVE", "1", 1);
        std::thread t([] { std::this_thread::sleep_for(std::chrono::seconds(5)); });
        remove_before_threads("QEL_TEST_REMOVE");
        t.join();
      },
      "QEL_TEST_REMOVE");
}

TEST(EnvThreadName, KeepsTheFullNameBeyondTheSystemLimit) {
  std::thread t([] {
    name_thread("qel-download-cleanup");
    EXPECT_EQ(thread_name(), "qel-download-cleanup");
    char os_name[32] = {};
    pthread_getname_np(pthread_self(), os_name, sizeof os_name);
    EXPECT_STREQ(os_name, "qel-download-cl");
  });
  t.join();
}

TEST(EnvExecutablePath, NamesThisTestProgram) {
  EXPECT_NE(executable_path().find("os_tests"), std::string::npos);
}

TEST(EnvOsVersion, DefaultsToTheWindows11BuildAndFollowsTheVariable) {
  os::testing::EnvGuard env;
  struct Case {
    std::optional<std::string> variable;
    uint64_t expected;
  };
  const uint64_t kDefault = (uint64_t{22631} << 32) | 10;
  const Case cases[] = {
      {std::nullopt, kDefault},
      {"19045", (uint64_t{19045} << 32) | 10},
      {"22000", (uint64_t{22000} << 32) | 10},
      {"22621", (uint64_t{22621} << 32) | 10},
      {"", kDefault},         // empty counts as unset
      {"22621x", kDefault},   // not a number
      {"-1", kDefault},
      {"0", kDefault},
      {"99999999999", kDefault},  // beyond 32 bits
  };
  for (const Case& c : cases) {
    env.set(std::string(kWindowsBuildVariable), c.variable);
    EXPECT_EQ(os_version(), c.expected) << c.variable.value_or("<unset>");
  }
  env.set(std::string(kWindowsBuildVariable), "22000");
  set_os_version_for_testing(pack_os_version(19045, 10));
  EXPECT_EQ(os_version(), (uint64_t{19045} << 32) | 10);
  set_os_version_for_testing(std::nullopt);
  EXPECT_EQ(os_version(), (uint64_t{22000} << 32) | 10);
}

TEST(EnvProcessors, ASetCountHoldsEvenWhenItIsZero) {
  const uint32_t real = processor_count();
  EXPECT_GT(real, 0u) << "this machine tells its processors";
  set_processor_count_for_testing(0);
  EXPECT_EQ(processor_count(), 0u);
  set_processor_count_for_testing(8);
  EXPECT_EQ(processor_count(), 8u);
  set_processor_count_for_testing(std::nullopt);
  EXPECT_EQ(processor_count(), real);
}

}  // namespace
}  // namespace os::env
