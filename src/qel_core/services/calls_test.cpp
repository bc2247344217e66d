/*
 * Tests the running of script calls against the core and on component hosts, together with the
 * order and text of their answers. Each test builds an operation around a small closure, applies
 * it through the dispatcher, or in one case calls run_core_call directly, and compares the queued
 * answers as short strings. A test host with a settable busy flag stands in for native components,
 * and a capturing logger shows what is logged when no script waits.
 */
#include "qel_core/services/calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qel_core/services/answer_tasks.h"
#include "qel_core/frame/frame_test_support.h"
#include <fmt/ranges.h>

#include "testing/capturing_logger.h"

namespace qel_core::services {
namespace {

namespace call_records = records;
namespace r = reactive;
using qel_util::JsonValue;

// A native component host whose busy flag and answer the test sets.
class TestHost final : public call_records::ComponentHost {
 public:
  std::string_view type_name() const override { return "TestView"; }
  bool busy() const override { return is_busy; }
  // Counts each call that gets through, then reports a wrong method type for a null or empty
  // closure, which lets a test provoke that error without a second host type.
  call_records::HostAnswer call(std::shared_ptr<call_records::CallBody> body) override {
    ++calls;
    if (!body || !*body) return call_records::WrongMethodType{};
    // Requests that the closure makes here are thrown away; the tests look at requests just for
    // calls against the core.
    call_records::ServiceRequests ignored;
    std::expected<call_records::CallResult, std::string> out = (*body)(ignored);
    if (!out) return out.error();
    return std::move(*out);
  }
  bool is_busy = false;
  int calls = 0;
};

struct Calls : ::testing::Test, frame::testing::CoreFixture {
  qel_testing::CapturingLogger log;

  // The answers queued for the script so far, as "id:value" or "id!error".
  std::vector<std::string> answers() {
    // Reading leaves the events in place, so each check sees all answers since the start of the
    // test, not just the new ones.
    std::vector<std::string> out;
    for (state::ScriptEvent& event : core.script_events) {
      auto* answer = std::get_if<state::CallAnswer>(&event.record);
      if (!answer) continue;
      if (!answer->result) {
        out.push_back(fmt::format("{}!{}", answer->call, answer->result.error().message));
      } else if (auto* json = std::get_if<JsonValue>(&*answer->result)) {
        out.push_back(fmt::format("{}:{}", answer->call, qel_util::json::to_string(*json)));
      } else {
        // An answer that is neither an error nor JSON, such as an empty value or an image, is
        // shown as a dash.
        out.push_back(fmt::format("{}:-", answer->call));
      }
    }
    return out;
  }
  // Wraps a closure as an operation. The id travels in the operand, and the target matters just
  // for host calls.
  static messages::OpRecord call(messages::CoreCallKind kind, uint32_t id, call_records::CallBody body,
                                 components::NodeId target = 0) {
    messages::CoreCall c;
    c.kind = kind;
    c.operand = id;
    c.call = std::make_shared<call_records::CallBody>(std::move(body));
    c.target = target;
    return {std::move(c)};
  }
  void run(messages::OpRecord op) { ASSERT_TRUE(core.dispatcher.apply_op(std::move(op))); }
  std::shared_ptr<TestHost> add_host(components::NodeId node) {
    auto host = std::make_shared<TestHost>();
    // Enters the host as live. The returned pointer shares it with the table, so a test can change
    // the busy flag later.
    core.component_hosts[node] = {true, host};
    return host;
  }
};

TEST_F(Calls, ASynchronousCallAnswersAndRunsItsRequestsInOrder) {
  bool in_core_runtime = false;
  run(call(messages::CoreCallKind::RunAgainstCore, 4,
           [&](call_records::ServiceRequests& requests) -> std::expected<call_records::CallResult, std::string> {
             // Compared by address with the fixture's runtime, so the closure must run inside that
             // very runtime and not just inside some runtime.
             in_core_runtime = r::try_current_runtime() == &runtime;
             requests.push_back({call_records::AnswerRequest{9, call_records::AnswerValue(JsonValue(1))}});
             requests.push_back({call_records::AnswerRequest{10, call_records::AnswerValue(JsonValue(2))}});
             return call_records::CallResult(call_records::AnswerValue(JsonValue("done")));
           }));
  EXPECT_TRUE(in_core_runtime);
  // This fixture enters no scope of its own, so null proves that the call left the runtime again.
  EXPECT_EQ(r::try_current_runtime(), nullptr);
  // The requests answer as 9 and 10 before the call's own answer 4, although the closure had
  // returned its result before either of them ran.
  EXPECT_EQ(answers(), (std::vector<std::string>{"9:1", "10:2", "4:\"done\""}));
}

TEST_F(Calls, AFailedClosureRunsNoRequestAndAnswersItsMessage) {
  run(call(messages::CoreCallKind::RunAgainstCore, 4,
           [](call_records::ServiceRequests& requests) -> std::expected<call_records::CallResult, std::string> {
             // Queued before the closure fails, so a "9:1" among the answers would mean that the
             // requests of a failed call had run.
             requests.push_back({call_records::AnswerRequest{9, call_records::AnswerValue(JsonValue(1))}});
             return std::unexpected(std::string("the list is gone"));
           }));
  run(call(
      messages::CoreCallKind::RunAgainstCore, 5,
      [](call_records::ServiceRequests&) -> std::expected<call_records::CallResult, std::string> { throw std::runtime_error("thrown"); }));
  EXPECT_EQ(answers(), (std::vector<std::string>{"4!the list is gone", "5!thrown"}));
}

TEST_F(Calls, CallIdZeroOnlyLogsAFailure) {
  run(call(messages::CoreCallKind::RunAgainstCore, 0,
           [](call_records::ServiceRequests&) -> std::expected<call_records::CallResult, std::string> {
             return std::unexpected(std::string("bad size"));
           }));
  // A successful call with id 0 leaves no trace, neither an event nor a log line, so the log holds
  // just the one warning from the failure.
  run(call(messages::CoreCallKind::RunAgainstCore, 0,
           [](call_records::ServiceRequests&) -> std::expected<call_records::CallResult, std::string> {
             return call_records::CallResult(call_records::AnswerValue{});
           }));
  EXPECT_TRUE(core.script_events.empty());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN qel_core::services: a native call failed: bad size"}));
}

TEST_F(Calls, HostCalls) {
  auto ok = [](call_records::ServiceRequests&) -> std::expected<call_records::CallResult, std::string> {
    return call_records::CallResult(call_records::AnswerValue(JsonValue(true)));
  };
  // No host, a dead host.
  run(call(messages::CoreCallKind::RunAgainstComponentHost, 1, ok, 7));
  add_host(8);
  // The entry stays in the table, but with the flag off it is answered with the same error as a
  // node that has no entry.
  core.component_hosts[8].live = false;
  run(call(messages::CoreCallKind::RunAgainstComponentHost, 2, ok, 8));
  // A method of another type, a failure, a result.
  add_host(9);
  messages::CoreCall wrong;
  wrong.kind = messages::CoreCallKind::RunAgainstComponentHost;
  wrong.operand = 3;
  wrong.target = 9;
  // The empty closure makes the test host report a wrong method type, which becomes the error
  // naming "TestView".
  wrong.call = std::make_shared<call_records::CallBody>();
  run_core_call(core, std::move(wrong));
  run(call(
      messages::CoreCallKind::RunAgainstComponentHost, 4,
      [](call_records::ServiceRequests&) -> std::expected<call_records::CallResult, std::string> {
        return std::unexpected(std::string("not focusable"));
      },
      9));
  run(call(messages::CoreCallKind::RunAgainstComponentHost, 5, ok, 9));
  EXPECT_EQ(answers(), (std::vector<std::string>{"1!node 7 hosts no native component",
                                                 "2!node 8 hosts no native component", "3!TestView has no ref of this method's type",
                                                 "4!not focusable", "5:true"}));
  // The failure reached the host's instance (none here: it is logged).
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                       "ERROR qel_core::components::instances: a list row failed: not focusable"), 1)
      << fmt::format("{}", fmt::join(log.lines, "\n"));
}

TEST_F(Calls, ABusyHostsCallIsAnsweredOnRetry) {
  std::shared_ptr<TestHost> host = add_host(9);
  host->is_busy = true;
  run(call(
      messages::CoreCallKind::RunAgainstComponentHost, 6,
      [](call_records::ServiceRequests&) -> std::expected<call_records::CallResult, std::string> {
        return call_records::CallResult(call_records::AnswerValue(JsonValue(6)));
      },
      9));
  EXPECT_TRUE(answers().empty());
  // The host is still busy, so the retry puts the call back. The size of one below shows that it
  // is neither lost nor entered twice.
  retry_host_calls(core);
  EXPECT_TRUE(answers().empty());
  EXPECT_EQ(core.deferred_host_calls.size(), 1u);
  host->is_busy = false;
  retry_host_calls(core);
  EXPECT_EQ(answers(), (std::vector<std::string>{"6:6"}));
  // One call in total: while the host was busy, neither the first attempt nor the first retry
  // entered its method.
  EXPECT_EQ(host->calls, 1);
  EXPECT_TRUE(core.deferred_host_calls.empty());
}

}  // namespace
}  // namespace qel_core::services
