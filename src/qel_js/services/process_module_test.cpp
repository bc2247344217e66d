// The `process` module as the script calls it: `run` resolved and rejected
// (argument checks included), the time-out rule, `env`, `dataDir` and the
// platform constants.
#include "qel_js/services/process_module.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "qel_js/services/service_fixture.h"

namespace qel_js::services {
namespace {

class ProcessModule : public testing_support::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    context_state().shared->services.data_dir = "/tmp";
    qel_core::access::Capabilities grants;
    grants.process.execute = {"/bin/sh", "/bin/echo"};
    grants.process.env = {"QEL_TEST_GRANTED"};
    grants.fs_write = {"/tmp"};
    grant(grants);
    install("process", process_module::process_service());
  }
  void TearDown() override {
    context_state().shared->services.registry->run_teardown();
    ServiceFixture::TearDown();
  }
  // Children end on their own time: a longer bound than file work.
  std::string awaited(const std::string& expression) { return ServiceFixture::awaited(expression, 10000); }
};

TEST_F(ProcessModule, RunResolvesWithCodeSignalAndBothStreams) {
  EXPECT_EQ(awaited("process.run('/bin/echo', ['a', 'b']).then(r => JSON.stringify(r))"),
            R"(ok: "{\"code\":0,\"signal\":null,\"stdout\":\"a b\\n\",\"stderr\":\"\"}")");
  EXPECT_EQ(awaited("process.run('/bin/sh', ['-c', 'echo e >&2; exit 7']).then(r => r.code + r.stderr)"),
            "ok: \"7e\\n\"");
}

TEST_F(ProcessModule, EveryFailureRejectsThePromise) {
  struct Case {
    const char* call;
    const char* rejected;
  };
  const Case cases[] = {
      {"process.run(5)", "TypeError: run: `command`: expected a string, got 5"},
      {"process.run('/bin/sh', 5)", "TypeError: run: `args`: expected an array, got 5"},
      {"process.run('/bin/sh', [], { timeoutMs: 0 })", "TypeError: process timeoutMs must be a positive number of milliseconds"},
      {"process.run('/bin/cat')", "Error: `/bin/cat` is not granted by capabilities.process.execute [ERR_ACCESS_DENIED]"},
      {"process.run('/bin/sh', ['-c', 'sleep 5'], { timeoutMs: 50 })", "Error: process timed out [ETIMEDOUT]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(awaited(std::string("(async () => { try { await ") + c.call +
                      "; return 'resolved'; } catch (e) { return e.constructor.name + ': ' + e.message + (e.code ? ' [' +"
                      " e.code + ']' : ''); } })()"),
              std::string("ok: \"") + c.rejected + "\"")
        << c.call;
  }
}

TEST_F(ProcessModule, TimeoutMustBeAPositiveFiniteNumberOfMilliseconds) {
  for (double refused : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 4294967296.0}) {
    EXPECT_FALSE(process_module::timeout_of(refused).has_value()) << refused;
  }
  EXPECT_EQ(process_module::timeout_of(0.5), std::chrono::microseconds(500));
  EXPECT_EQ(process_module::timeout_of(4294967295.0), std::chrono::milliseconds(4294967295LL));
}

TEST_F(ProcessModule, EnvShowsOnlyReadableNamesInByteOrder) {
  ::setenv("QEL_TEST_GRANTED", "yes", 1);
  ::setenv("QEL_TEST_HIDDEN", "no", 1);
  ::setenv("TZ", "UTC", 1);
  const std::string keys = eval_string("Object.keys(process.env).join(',')");
  EXPECT_NE(keys.find("QEL_TEST_GRANTED"), std::string::npos);
  EXPECT_EQ(keys.find("QEL_TEST_HIDDEN"), std::string::npos);
  EXPECT_EQ(keys.find("PATH"), std::string::npos);
  EXPECT_EQ(eval_string("(() => { const k = Object.keys(process.env); return String(k.every((x, i) => i == 0 || k[i-1] < x)); })()"),
            "true");
  EXPECT_EQ(eval_string("String(process.env !== process.env)"), "true");
  EXPECT_EQ(eval_string("process.platform + ' ' + process.arch + ' ' + process.dataDir"), "windows x86_64 /tmp");
  ::unsetenv("QEL_TEST_GRANTED");
  ::unsetenv("QEL_TEST_HIDDEN");
}

}  // namespace
}  // namespace qel_js::services
