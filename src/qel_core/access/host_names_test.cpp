/*
 * Pins the order of the two stages, the exact refusal texts, and how patterns and a second grant
 * set combine. Scopes are built from JSON text, so the capabilities reader takes part in each
 * check.
 */
#include "qel_core/access/host_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "qel_core/access/grants_test_support.h"

namespace qel_core::access {
namespace {

TEST(HostFunctionNames, TheRuleComesBeforeTheGrants) {
  // Grants any name, so a refusal in this test can come from the spelling rule alone.
  const GrantScope every = testing::scope_of(R"({"host": ["*"]})");
  struct Case {
    std::string name;
    HostNameCheck check;
  };
  // 128 letters pass and 129 fail, which fixes the limit as inclusive. The accented letter is two
  // bytes, both outside the allowed ranges.
  const Case cases[] = {
      {"a.b:c-d_e", HostNameCheck::Ok},          {std::string(128, 'a'), HostNameCheck::Ok},
      {"a..b", HostNameCheck::InvalidName},      {"", HostNameCheck::InvalidName},
      {std::string(129, 'a'), HostNameCheck::InvalidName}, {"a/b", HostNameCheck::InvalidName},
      {"a b", HostNameCheck::InvalidName},       {"caf\xC3\xA9", HostNameCheck::InvalidName},
  };
  for (const Case& c : cases) EXPECT_EQ(check_function_name(every, c.name), c.check) << c.name;
  EXPECT_EQ(host_name_refusal(HostNameCheck::InvalidName, "a/b"),
            "qel/host: invalid function name \"a/b\" (1 to 128 of A-Z a-z 0-9 _ . : -, without `..`)");
  EXPECT_EQ(host_name_refusal(HostNameCheck::NotGranted, "open"),
            "qel/host: `open` is not granted: add it to capabilities.host in qel.json");
}

TEST(HostFunctionNames, PrefixAndExactEntriesAndBothSetsMustGrant) {
  struct Case {
    const char* main;
    std::optional<const char*> second;
    const char* name;
    HostNameCheck check;
  };
  // `files.*` keeps its dot as part of the prefix, so `file` falls short. An empty second list is
  // a set that grants nothing and blocks `open`, while nullopt adds no second set at all.
  const Case cases[] = {
      {R"({"host": ["files.*"]})", std::nullopt, "files.open", HostNameCheck::Ok},
      {R"({"host": ["files.*"]})", std::nullopt, "file", HostNameCheck::NotGranted},
      {R"({"host": ["open"]})", std::nullopt, "open", HostNameCheck::Ok},
      {R"({"host": ["open"]})", std::nullopt, "openFile", HostNameCheck::NotGranted},
      {R"({"host": ["*"]})", R"({"host": []})", "open", HostNameCheck::NotGranted},
      {R"({"host": ["*"]})", R"({"host": ["op*"]})", "open", HostNameCheck::Ok},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_function_name(testing::scope_of(c.main, c.second), c.name), c.check) << c.main << " " << c.name;
  }
}

}  // namespace
}  // namespace qel_core::access
