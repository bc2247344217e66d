// The fixture of the Intl script tests: a host with `log` and `attempt`,
// each case a script and the lines it logs, joined with "|".
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "qel_js/test_support.h"

namespace qel_js::web::format::testing {

inline constexpr const char* kHarness = R"(
  globalThis.out = [];
  globalThis.log = (...a) => out.push(a.map(String).join(' '));
  globalThis.attempt = (f) => { try { return f(); } catch (e) { log('throws ' + e.name + ': ' + e.message); } };
)";

struct ScriptCase {
  const char* script;
  const char* result;
};

class IntlScriptTest : public qel_js::testing::HostFixture {
 protected:
  std::string logs(const std::string& script) {
    run(kHarness);
    return eval_string("{ " + script + "\n}; out.join('|')");
  }
  void check(std::span<const ScriptCase> cases) {
    for (const ScriptCase& c : cases) EXPECT_EQ(logs(c.script), c.result) << c.script;
  }
};

}  // namespace qel_js::web::format::testing
