/*
 * Checks two rules of the bindings: which path spellings count as absolute under the POSIX and the
 * Windows rule, and how the home directory is picked. The environment is passed in as a reader
 * function and the grants as a scope object, so no case depends on the machine's own variables.
 * The lookup cases fix the grants and vary the variables; the grant cases fix the variables and
 * vary the grants.
 */
#include "qel_js/services/bindings.h"

#include <map>

#include <gtest/gtest.h>

namespace qel_js::services::bindings {
namespace {

TEST(AbsolutePaths, EachRuleJudgesItsOwnForms) {
  struct Case {
    const char* path;
    bool posix;
    bool windows;
  };
  // C++ escaping doubles each backslash, so the last row is the path `\\\x`, refused although it
  // starts with two backslashes. A drive needs a separator after its colon: `C:` and `C:Users` are
  // both relative.
  const Case cases[] = {
      {"/home/u", true, false},          {"", false, false},
      {"home/u", false, false},          {"C:\\Users\\u", false, true},
      {"c:/Users/u", false, true},       {"C:", false, false},
      {"C:Users", false, false},         {"\\Users\\u", false, false},
      {"\\\\server\\share", false, true}, {"\\\\?\\C:\\Users", false, true},
      {"\\\\.\\pipe\\x", false, true},   {"\\\\\\x", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_absolute_path(c.path, PathRule::Posix), c.posix) << c.path;
    EXPECT_EQ(is_absolute_path(c.path, PathRule::Windows), c.windows) << c.path;
  }
  EXPECT_EQ(kNativePathRule, PathRule::Posix) << "this build's own rule";
}

// Leaving out `package` leaves `second` empty. When given, `second` starts with all capabilities,
// so `home_dir` is the one thing in it that can refuse.
qel_core::access::GrantScope home_grants(bool main, std::optional<bool> package = std::nullopt) {
  qel_core::access::GrantScope scope;
  scope.main.home_dir = main;
  if (package) {
    scope.second = qel_core::access::allow_all_capabilities();
    scope.second->home_dir = *package;
  }
  return scope;
}

TEST(HomeDirectory, TakesTheFirstAbsoluteVariableUnderTheGrant) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {{{"HOME", "/home/u"}, {"USERPROFILE", "/other"}}, "/home/u"},
      {{{"HOME", "relative"}, {"USERPROFILE", "/profiles/u"}}, "/profiles/u"},
      {{{"HOME", ""}, {"USERPROFILE", "/profiles/u"}}, "/profiles/u"},
      {{{"HOME", "C:\\Users\\u"}}, std::nullopt},
      {{}, std::nullopt},
  };
  const qel_core::access::GrantScope granted = home_grants(true);
  for (const Case& c : cases) {
    auto read = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    auto home = home_directory(&granted, read);
    if (c.answer) {
      EXPECT_EQ(home, *c.answer);
    } else {
      // The assertion ends the test here, because reading `error()` of a result that holds a value
      // is undefined.
      ASSERT_FALSE(home);
      EXPECT_EQ(home.error().message, "os.homedir(): no absolute native home directory is configured");
      EXPECT_EQ(home.error().code(), "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM");
    }
  }
  // The Windows rule takes what the POSIX one refuses.
  auto windows = home_directory(
      &granted, [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME") return "C:\\Users\\u";
        return std::nullopt;
      },
      PathRule::Windows);
  EXPECT_EQ(windows, "C:\\Users\\u");
}

TEST(HomeDirectory, EverySetOfGrantsMustGrantIt) {
  auto read = [](const char*) -> std::optional<std::string> { return "/home/u"; };
  // `read` offers a good path, so a refusal can only come from the grants: first the main set
  // refuses, then the second one alone.
  for (const qel_core::access::GrantScope& scope : {home_grants(false), home_grants(true, false)}) {
    auto home = home_directory(&scope, read);
    ASSERT_FALSE(home);
    EXPECT_EQ(home.error(), qel_core::system::access_denied_error(
                                "os.homedir() is not granted: add `\"homeDir\": true` to capabilities in qel.json",
                                "homeDir"));
  }
  const qel_core::access::GrantScope both = home_grants(true, true);
  EXPECT_EQ(home_directory(&both, read), "/home/u");
}

}  // namespace
}  // namespace qel_js::services::bindings
