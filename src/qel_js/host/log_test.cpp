// What the host logs when no callback is installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_js/test_support.h"
#include "qel_util/log.h"

namespace qel_js::host {
namespace {

using qel_js::testing::HostFixture;

// Joins each record as target, space, message, so the expected lines below all begin with "js ".
class CapturingLogger : public qel_util::log::Logger {
 public:
  bool enabled(qel_util::log::Level, std::string_view) const override { return true; }
  void log(const qel_util::log::Record& record) override {
    lines.push_back(std::string(record.target) + " " + std::string(record.message));
  }
  std::vector<std::string> lines;
};

class HostLogTest : public HostFixture {
 protected:
  // The logger goes in before the base fixture starts the host, so nothing logged during the start
  // is lost. The callbacks are cleared last, because `host()` is ready only after the base
  // `SetUp`.
  void SetUp() override {
    qel_util::log::reset_for_testing();
    qel_util::log::set_logger(&logger, qel_util::log::Level::Trace);
    HostFixture::SetUp();
    host().on_error = nullptr;
    host().on_rejection = nullptr;
  }
  // The log holds a plain pointer to the member `logger`, so it is reset here, before the fixture
  // dies, and after the host, which may still log while it goes.
  void TearDown() override {
    reset_host();
    qel_util::log::reset_for_testing();
  }
  CapturingLogger logger;
};

TEST_F(HostLogTest, UncaughtExceptionsAndUnhandledRejectionsAreLoggedUnderJs) {
  run("throw 'boom'");
  run("Promise.reject({a: 1})");
  ASSERT_EQ(logger.lines.size(), 2u);
  EXPECT_EQ(logger.lines[0], "js uncaught exception: a value that is not an Error was thrown: \"boom\"\n");
  EXPECT_EQ(logger.lines[1], "js unhandled rejection: {\"a\":1}");
}

TEST_F(HostLogTest, PendingPromiseOfTheBundleIsReportedWhenItRejectsLater) {
  // Held outside the entry, since the promise must outlive the context access that made it.
  handles::HeldValue promise;
  enter_js(
      host(),
      [&](JSContext* ctx) {
        auto v = evaluate(ctx, "new Promise((_, reject) => { globalThis.rejectIt = reject; })", "bundle.js", 0);
        promise = handles::HeldValue(std::move(*v));
      },
      JsPhase::LoadingBundle, 0);
  // The promise is still pending, so there is no result yet; the rejection below is what produces
  // the lines.
  EXPECT_FALSE(watch_returned_promise(host(), std::move(promise)).has_value());
  run("rejectIt('later')");
  ASSERT_EQ(logger.lines.size(), 2u);
  // Once as the watched promise, once as an unhandled rejection.
  EXPECT_EQ(logger.lines[0], "js uncaught exception: a value that is not an Error was thrown: \"later\"\n");
  EXPECT_EQ(logger.lines[1], "js unhandled rejection: later");
}

TEST_F(HostLogTest, ConsoleWritesAtItsLevelUnderJs) {
  run("console.log('a', 1, {b: 2}); console.error(new Error('e'))");
  ASSERT_EQ(logger.lines.size(), 2u);
  EXPECT_EQ(logger.lines[0], "js a 1 {\"b\":2}");
  // A prefix test: the stack that follows the first line is left open.
  EXPECT_EQ(logger.lines[1].rfind("js Error: e\n", 0), 0u) << logger.lines[1];
}

class BundleBudgetTest : public HostFixture {
 protected:
  // Does not call the base `SetUp`; `start` makes the host with the short budget instead.
  void SetUp() override {
    HostOptions options;
    options.bundle_budget = std::chrono::milliseconds(30);
    start(options);
  }
};

TEST_F(BundleBudgetTest, BundleEvaluationUsesItsOwnPhaseAndBudget) {
  enter_js(
      host(),
      [&](JSContext* ctx) {
        // The loop has no exit of its own, so only the budget's interrupt lets `evaluate` return.
        auto v = evaluate(ctx, "for (;;) {}", "bundle.js", 0);
        report_pending_exception(host(), ctx, v->get());
      },
      JsPhase::LoadingBundle, 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text.rfind("the script was interrupted: loading the bundle exceeded its budget of 30 ms\n", 0),
            0u)
      << errors[0].text;
}

}  // namespace
}  // namespace qel_js::host
