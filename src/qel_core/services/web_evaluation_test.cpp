/*
 * Drives the evaluation service through a fixture core: the tests start evaluations, feed in
 * answers, move a manual clock and remove web views, then look at the reply, the pending table and
 * the log. Request ids count up from 1 in a fresh core, so a test names a request by its place in
 * the order of starts. The tests hold on to their replies, because an evaluation whose reply has
 * no other holder is dropped. Decoding of answer texts is checked apart from this, with tables
 * that need no core.
 */
#include "qel_core/services/web_evaluation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/access/capabilities.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"
#include "testing/capturing_logger.h"

namespace qel_core::services {
namespace {

namespace task = executor;
using Fields = std::vector<std::pair<std::string, std::string>>;
using Reply = task::ReplyRef<task::WebEvaluationOutcome>;

// The node ids must differ from 404, which the refusal table uses for a node that does not exist.
constexpr records::NodeId kWebView = 6;
constexpr records::NodeId kOtherWebView = 8;
constexpr records::NodeId kPlainView = 10;
// The fixture's dispatcher logs this line for the cancel command, so counting it counts the
// cancels sent. The match is on the whole line, number included.
constexpr std::string_view kCancelSent = "WARN qel_core::commands::dispatcher: view command 26 is not handled yet";

// A core whose platform evaluates scripts, with two web views and a plain
// view, on a clock the test moves.
struct EvaluationCore : frame::testing::CoreFixture {
  // The clock starts at 100 s, and `advance` adds its seconds to that start.
  std::shared_ptr<records::ManualClock> clock =
      std::make_shared<records::ManualClock>(records::to_steady(records::Instant{100, 0}));
  // `clock` must be declared above this member, since members are initialised in order and the
  // clock is installed here. The old setting is kept for the destructor; left in place, the manual
  // clock would stay set on this thread for later tests.
  records::ClockSetting previous = records::set_thread_clock(records::ClockSetting{true, clock});
  reactive::RuntimeScope scope{runtime};
  qel_testing::CapturingLogger log;

  EvaluationCore() {
    // Without this flag every `start` would be refused with the unavailable-feature error.
    core.web_evaluations.platform_evaluates = true;
    for (records::NodeId id : {kWebView, kOtherWebView}) {
      create(id, messages::element_kind::kWebView);
      insert(records::kRootNode, id);
    }
    create(kPlainView);
    insert(records::kRootNode, kPlainView);
  }
  ~EvaluationCore() { records::set_thread_clock(std::move(previous)); }

  // Starts an evaluation whose asker keeps its reply.
  Reply start(records::NodeId node, std::string script = "1 + 1", records::Duration timeout = {30, 0}) {
    // The returned copy is the second holder that `evaluate` looks for, so a caller of `start`
    // must keep the result.
    Reply reply = task::make_reply<task::WebEvaluationOutcome>();
    evaluate(core, node, std::move(script), timeout, reply);
    return reply;
  }
  void answer(records::NodeId from, records::FieldList fields) {
    // Answers are consumed whether or not they match an entry, so true is expected here for
    // dropped ones too.
    EXPECT_TRUE(take_evaluation_answer(core, records::ElementEvent{std::move(fields), from,
                                                                   records::EventKind::WebEvaluation}));
  }
  void answer(records::NodeId from, double id, std::string data) {
    answer(from, records::FieldList{{{"id", id}, {"data", std::move(data)}}});
  }
  // `seconds` counts from the fixture's start, not from the last call: advance(1) then advance(2)
  // leaves the clock at 102 s, not 103 s. Running the executor afterwards gives the due time-outs
  // their turn.
  void advance(std::uint64_t seconds) {
    clock->set(records::to_steady(records::Instant{100 + seconds, 0}));
    executor->run_ready();
  }
  std::size_t logged(std::string_view line) const {
    return static_cast<std::size_t>(std::ranges::count(log.lines, line));
  }
};

struct WebEvaluation : ::testing::Test, EvaluationCore {};

// The error a settled reply holds: its message, then its fields.
std::pair<std::string, Fields> error_of(const Reply& reply) {
  // A reply has two levels: the outer one is empty until something answers, the inner one holds a
  // value or an error. The bracketed texts stand in for the two cases without an error, so a wrong
  // outcome shows as a mismatch and not as a bad dereference.
  if (!reply->value) return {"(not answered)", {}};
  if (*reply->value) return {"(a value)", {}};
  return {reply->value->error().message, reply->value->error().fields};
}

TEST(WebEvaluationRefusals, EachAnswersAtOnceWithItsCodeAndMessage) {
  struct Case {
    std::string name;
    std::function<void(EvaluationCore&)> arrange;
    records::NodeId node;
    std::size_t script_bytes;
    std::string message;
    Fields fields;
  };
  // Each case spoils one thing in a request that would otherwise start. A plain view and a missing
  // node get the same error. The last case sets the id counter to 2^32 - 1, the highest id an
  // answer can name, so no further id can be given out.
  const std::vector<Case> cases = {
      {"no scripts here", [](EvaluationCore& t) { t.core.web_evaluations.platform_evaluates = false; }, kWebView, 1,
       "web views evaluate no scripts here", {{"code", "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"}}},
      {"a plain view", [](EvaluationCore&) {}, kPlainView, 1, "the ref names no web view",
       {{"code", "ERR_QEL_WEBVIEW_ABORTED"}}},
      {"no node", [](EvaluationCore&) {}, 404, 1, "the ref names no web view", {{"code", "ERR_QEL_WEBVIEW_ABORTED"}}},
      {"no grant",
       [](EvaluationCore& t) {
         t.core.dispatcher.set_grants(access::share_grants(access::deny_all_capabilities()), {});
       },
       kWebView, 1, "the app's capabilities do not grant webview",
       {{"code", "ERR_ACCESS_DENIED"}, {"permission", "webview"}, {"resource", ""}}},
      {"one byte over", [](EvaluationCore&) {}, kWebView, kMaxEvaluationScriptBytes + 1,
       "WebView evaluation exceeds the script or pending request limit", {{"code", "ERR_QEL_QUOTA_EXCEEDED"}}},
      {"ids used up",
       [](EvaluationCore& t) { t.core.web_evaluations.last_id = std::numeric_limits<std::uint32_t>::max(); }, kWebView,
       1, "WebView request ids exhausted", {{"code", "ERR_QEL_QUOTA_EXCEEDED"}}},
  };
  for (const Case& c : cases) {
    // A core of its own for each case keeps one arrangement, such as the withdrawn grants, from
    // reaching the next.
    EvaluationCore t;
    c.arrange(t);
    const Reply reply = t.start(c.node, std::string(c.script_bytes, 'x'));
    EXPECT_EQ(error_of(reply), std::make_pair(c.message, c.fields)) << c.name;
    EXPECT_TRUE(t.core.web_evaluations.pending.empty()) << c.name;
    EXPECT_EQ(t.executor->task_count(), 0u) << c.name << ": no time-out runs for a refusal";
  }
}

TEST_F(WebEvaluation, AMebibyteScriptAndSixtyFourPendingAreTheLimits) {
  std::vector<Reply> replies;
  replies.push_back(start(kWebView, std::string(kMaxEvaluationScriptBytes, 'x')));
  // The limit counts the whole core, not one web view: 33 of the 64 evaluations wait on the first
  // web view and 31 on the other.
  for (int i = 1; i < 64; ++i) replies.push_back(start(i % 2 ? kWebView : kOtherWebView));
  for (const Reply& reply : replies) EXPECT_FALSE(reply->value.has_value());
  ASSERT_EQ(core.web_evaluations.pending.size(), 64u);

  const Reply refused = start(kWebView);
  EXPECT_EQ(error_of(refused).first, "WebView evaluation exceeds the script or pending request limit");
  // One answer makes room for one more; ids go on from the last.
  answer(kWebView, 1, R"({"status":"ok","value":2})");
  const Reply taken = start(kWebView);
  EXPECT_FALSE(taken->value.has_value());
  // The refused start used no id: 64 were taken before it, and the next accepted one gets 65 and
  // not 66.
  EXPECT_TRUE(core.web_evaluations.pending.contains(65));
  EXPECT_FALSE(core.web_evaluations.pending.contains(1));
}

TEST_F(WebEvaluation, AnAnswerSettlesItsEntryOnlyFromItsOwnWebView) {
  const Reply reply = start(kWebView);
  // Another web view's answer under the id leaves it waiting.
  answer(kOtherWebView, 1, R"({"status":"ok","value":1})");
  EXPECT_FALSE(reply->value.has_value());
  // Ids that are no whole number in range do not count; the search goes
  // on to the next `id` field.
  answer(kWebView, records::FieldList{{{"id", 1.5},
                                       {"id", std::string("1")},
                                       {"id", 1.0},
                                       {"data", std::string(R"({"status":"ok","value":[7]})")}}});
  ASSERT_TRUE(reply->value && *reply->value);
  EXPECT_EQ(qel_util::json::to_string(**reply->value), "[7]");
  EXPECT_EQ(executor->task_count(), 0u) << "the time-out went with the entry";
  // A second answer finds nothing and is dropped with a record.
  answer(kWebView, 1, R"({"status":"ok","value":9})");
  EXPECT_EQ(qel_util::json::to_string(**reply->value), "[7]");
  // Both dropped answers named request 1, so the node tells them apart: node 8 answered while the
  // entry still waited, node 6 after it was settled.
  EXPECT_EQ(logged("DEBUG qel_core::services: web view: dropped an evaluation answer of node 8 (request 1): nothing "
                   "of that node waits under it"),
            1u);
  EXPECT_EQ(logged("DEBUG qel_core::services: web view: dropped an evaluation answer of node 6 (request 1): nothing "
                   "of that node waits under it"),
            1u);
}

TEST_F(WebEvaluation, AnAnswerWithoutDataFailsAsNoResult) {
  const Reply reply = start(kWebView);
  // A number under `data` counts as no data, since the answer has to be text. The id is good,
  // though, so the entry is settled with an error and does not wait for its time-out.
  answer(kWebView, records::FieldList{{{"id", 1.0}, {"data", 3.0}}});
  EXPECT_EQ(error_of(reply), std::make_pair(std::string("the web view answered no result"),
                                            Fields{{"code", "ERR_QEL_WEBVIEW_SCRIPT"}}));
}

TEST_F(WebEvaluation, ATimeOutAnswersTimedOutAndCancelsTheScript) {
  // These two get the ids 1 and 2, and the answer below goes to the second.
  const Reply slow = start(kWebView, "loop()", {2, 0});
  const Reply quick = start(kWebView, "1", {2, 0});
  answer(kWebView, 2, R"({"status":"ok","value":1})");
  advance(1);
  EXPECT_FALSE(slow->value.has_value());
  // The clock now stands at 102 s, exactly the start plus the 2 s allowed, so a time-out is due at
  // its very moment and not just after it.
  advance(2);
  EXPECT_EQ(error_of(slow), std::make_pair(std::string("the web view's script did not answer in time"),
                                           Fields{{"code", "ETIMEDOUT"}}));
  EXPECT_TRUE(quick->value && *quick->value) << "the answered one keeps its value";
  // A count of two would mean that the answered request had kept its timer.
  EXPECT_EQ(logged(kCancelSent), 1u) << "CancelEvaluate goes to the web view";
  // A late answer finds nothing.
  answer(kWebView, 1, R"({"status":"ok","value":1})");
  EXPECT_FALSE(*slow->value);
}

TEST_F(WebEvaluation, RemovingTheWebViewAbortsEachOfItsEvaluations) {
  const Reply first = start(kWebView);
  const Reply second = start(kWebView);
  const Reply elsewhere = start(kOtherWebView);
  // The node is taken out of the tree and then released, and the checks follow both steps, so they
  // do not tell which of the two aborts the entries.
  remove(records::kRootNode, kWebView);
  release(kWebView);
  for (const Reply& reply : {first, second}) {
    EXPECT_EQ(error_of(reply),
              std::make_pair(std::string("the web view went away"), Fields{{"code", "ERR_QEL_WEBVIEW_ABORTED"}}));
  }
  EXPECT_FALSE(elsewhere->value.has_value());
  EXPECT_EQ(core.web_evaluations.pending.size(), 1u);
  // This passes the default time-out of 30 s for all three. The aborted two must send no cancel,
  // as their web view is gone.
  advance(60);
  EXPECT_EQ(logged(kCancelSent), 1u) << "only the other view's evaluation timed out";
}

TEST_F(WebEvaluation, AnEvaluationNobodyWaitsForIsNotSent) {
  // `start` cannot be used here, because it keeps a second reference to the reply.
  evaluate(core, kWebView, "1", {30, 0}, task::make_reply<task::WebEvaluationOutcome>());
  EXPECT_TRUE(core.web_evaluations.pending.empty());
  EXPECT_EQ(core.web_evaluations.last_id, 0u) << "no id is used";
}

// `depth` arrays around the number 1, as an ok envelope.
std::string nested_value(int depth) {
  // The outermost array is the value itself, at level 0, so the number lies `depth` levels below
  // it: a depth of 2 gives [[1]] with the number at level 2.
  return R"({"status":"ok","value":)" + std::string(depth, '[') + "1" + std::string(depth, ']') + "}";
}

TEST(EvaluationAnswer, TheAnswerTextGivesTheValueOrTheError) {
  struct Case {
    std::string data;
    std::string value;  // the value's JSON, or the error as "code: message"
  };
  // A null value is a value, while a missing one makes the answer invalid. An unlisted or non-text
  // code spoils the whole error, but a message that is no text is just replaced by the general
  // one. Status words match by exact case, and text after the closing brace is refused.
  const std::vector<Case> cases = {
      {R"({"status":"ok","value":{"a":1}})", R"({"a":1})"},
      {R"({"status":"ok","value":null})", "null"},
      {R"({"status":"ok"})", "ERR_QEL_WEBVIEW_SCRIPT: the WebView returned an invalid result"},
      {R"({"status":"error","code":"ETIMEDOUT","message":"slow"})", "ETIMEDOUT: slow"},
      {R"({"status":"error","code":"ERR_QEL_WEBVIEW_ABORTED"})", "ERR_QEL_WEBVIEW_ABORTED: WebView evaluation failed"},
      {R"({"status":"error","code":"EOTHER","message":"x"})",
       "ERR_QEL_WEBVIEW_SCRIPT: the WebView returned an invalid result"},
      {R"({"status":"done"})", "ERR_QEL_WEBVIEW_SCRIPT: the WebView returned an invalid result"},
      {R"({"status":"OK","value":1})", "ERR_QEL_WEBVIEW_SCRIPT: the WebView returned an invalid result"},
      {R"({"status":"error","code":"EACCES","message":"x"})",
       "ERR_QEL_WEBVIEW_SCRIPT: the WebView returned an invalid result"},
      {R"({"status":"error","code":7})", "ERR_QEL_WEBVIEW_SCRIPT: the WebView returned an invalid result"},
      {R"({"status":"error","code":"ETIMEDOUT","message":3})", "ETIMEDOUT: WebView evaluation failed"},
      {R"({"status":1,"value":1})", "ERR_QEL_WEBVIEW_SCRIPT: the WebView returned an invalid result"},
      {R"({"value":1})", "ERR_QEL_WEBVIEW_SCRIPT: the WebView returned an invalid result"},
      {R"({"status":"ok","value":[1],"extra":{"x":2}})", "[1]"},
      {R"({"status":"ok","value":1} x)", "ERR_QEL_WEBVIEW_SCRIPT: the WebView returned an invalid result"},
      // The number lies 64 levels below the value, then 65.
      {nested_value(64), std::string(64, '[') + "1" + std::string(64, ']')},
      {nested_value(65), "ERR_QEL_WEBVIEW_SCRIPT: the WebView returned an invalid result"},
      {nested_value(200), "ERR_QEL_WEBVIEW_SCRIPT: the WebView returned an invalid result"},
      {"[1]", "ERR_QEL_WEBVIEW_SCRIPT: the WebView returned an invalid result"},
      {"not json", "ERR_QEL_WEBVIEW_SCRIPT: the WebView returned an invalid result"},
      {R"({"status":"ok","value":")" + std::string(kMaxEvaluationAnswerBytes, 'x') + R"("})",
       "ERR_QEL_QUOTA_EXCEEDED: the WebView result exceeds 1 MiB"},
  };
  for (const Case& c : cases) {
    const task::WebEvaluationOutcome outcome = decode_reply(c.data);
    const std::string got = outcome ? qel_util::json::to_string(*outcome)
                                    : outcome.error().fields.at(0).second + ": " + outcome.error().message;
    // The label is cut to 60 characters because one of the texts is longer than a mebibyte.
    EXPECT_EQ(got, c.value) << c.data.substr(0, 60);
  }
  // At the limit the text is still read.
  const std::string at_limit = R"({"status":"ok","value":")" +
                               std::string(kMaxEvaluationAnswerBytes - 26, 'x') + R"("})";
  // The envelope takes 24 bytes before the letters and 2 after them, which is the 26 subtracted
  // above. This check fails first if the envelope is edited without that number.
  ASSERT_EQ(at_limit.size(), kMaxEvaluationAnswerBytes);
  EXPECT_TRUE(decode_reply(at_limit));
  // One byte more is refused before it is read: even broken JSON gives
  // the quota error.
  const std::string over = at_limit.substr(0, at_limit.size() - 1) + "xx";
  // Dropping the closing brace and adding two letters gives the limit plus one byte, in a text
  // that no longer parses. Had it been parsed first, the error would be the invalid-result one.
  const task::WebEvaluationOutcome refused = decode_reply(over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the WebView result exceeds 1 MiB");
  EXPECT_EQ(refused.error().fields.at(0).second, "ERR_QEL_QUOTA_EXCEEDED");
}

}  // namespace
}  // namespace qel_core::services
