/*
 * Checks the host channel by sending engine events through a fixture and then reading the recorded
 * script deliveries and the core's tables. The cases cover delivery with and without a script, the
 * single settling of a core call, and the life of an id stream from opening to end. The second
 * argument of `send`, when false, leaves the script out.
 */
#include "qel_core/events/host/channel.h"

#include <gtest/gtest.h>

#include "qel_core/events/host/host_test_support.h"
#include "testing/capturing_logger.h"

namespace qel_core::core::host {
namespace {

namespace ee = engine_event;
using testing::HostFixture;

TEST(HostChannel, BothEventFormsAndScriptAnswersReachTheScriptOnlyWhenThereIsOne) {
  HostFixture f;
  ASSERT_TRUE(f.send(ee::HostEvent{"ping", qel_util::JsonValue(1)}));
  ASSERT_TRUE(f.send(ee::HostEventSecondForm{"pong", qel_util::JsonValue("two")}));
  ASSERT_TRUE(f.send(ee::HostEvent{"lost", qel_util::JsonValue(3)}, false));
  // Three events were sent, but "lost" went out without a script, so two arrive, in sending order.
  ASSERT_EQ(f.script.host_events.size(), 2u);
  EXPECT_EQ(f.script.host_events[0].first, "ping");
  EXPECT_EQ(f.script.host_events[0].second, qel_util::JsonValue(1));
  EXPECT_EQ(f.script.host_events[1].first, "pong");
  EXPECT_EQ(f.script.host_events[1].second, qel_util::JsonValue("two"));

  ASSERT_TRUE(f.send(ee::HostCallAnswerForScript{std::string("refused"), 4}));
  ASSERT_TRUE(f.send(ee::HostCallAnswerForScript{qel_util::JsonValue(true), 5}, false));
  // The answer to call 5 had no script to go to and is released; the error text for call 4 arrives
  // as a string.
  ASSERT_EQ(f.script.replies.size(), 1u);
  EXPECT_EQ(f.script.replies[0].first, 4u);
  EXPECT_EQ(std::get<std::string>(f.script.replies[0].second), "refused");
}

TEST(HostChannel, TheCoresOwnCallIsAnsweredOnceAndALateAnswerIsLoggedAndDropped) {
  qel_testing::CapturingLogger log;
  HostFixture f;
  std::vector<std::string> answers;
  expect_native_answer(f.core, 7, [&](ee::HostResult r) {
    answers.push_back(std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "value");
  });
  expect_native_answer(f.core, 8, [&](ee::HostResult) { answers.push_back("eight"); });
  // Without a script too: the answer is the core's.
  ASSERT_TRUE(f.send(ee::HostCallAnswerForNative{qel_util::JsonValue(1), 7}, false));
  // The first answer took call 7 out of the table, so this one finds nobody, script or not.
  ASSERT_TRUE(f.send(ee::HostCallAnswerForNative{std::string("again"), 7}));
  EXPECT_EQ(answers, std::vector<std::string>{"value"});
  // Exactly one line: the answer that was awaited logs nothing.
  EXPECT_EQ(log.lines, std::vector<std::string>{"DEBUG js: qel/host: dropped the answer to call 7, which no longer waits"});
  EXPECT_TRUE(f.script.replies.empty()) << "the core's answers are not the script's";
  EXPECT_EQ(f.core.host_state.native_answers.size(), 1u) << "call 8 still waits";
}

TEST(HostChannel, IdStreamsTakeTheirPartsUntilTheyEnd) {
  HostFixture f;
  int wakes = 0;
  IdStreamRef stream = register_id(f.core, 3);
  // The waker counts its calls, and waking uses it up, which is why it is set again before the
  // ending message.
  stream->waker = element::task::Waker{std::make_shared<const std::function<void()>>([&] { ++wakes; })};
  EXPECT_EQ(register_id(f.core, 3), stream) << "an open stream is kept";

  ASSERT_TRUE(f.send(ee::ServiceText{"a", 3, false}));
  ASSERT_TRUE(f.send(ee::ServiceText{"x", 4, false}));
  ASSERT_TRUE(f.send(ee::ServiceText{std::nullopt, 3, false}));
  EXPECT_EQ(stream->parts, (std::deque<std::string>{"a"}));
  // Of the three messages only "a" wakes: id 4 is not open, and the third carries no text.
  EXPECT_EQ(wakes, 1);
  EXPECT_FALSE(f.core.host_state.registered_ids.contains(4)) << "a message opens no stream";

  stream->waker = element::task::Waker{std::make_shared<const std::function<void()>>([&] { ++wakes; })};
  ASSERT_TRUE(f.send(ee::ServiceText{"last", 3, true}));
  EXPECT_TRUE(stream->ended);
  // The end itself wakes the waiter, even though it adds no part.
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(stream->parts, (std::deque<std::string>{"a"})) << "the ending message's text is released";
  EXPECT_FALSE(f.core.host_state.registered_ids.contains(3));

  // After its end the id is unknown: nothing reaches the old stream.
  ASSERT_TRUE(f.send(ee::ServiceText{"late", 3, false}));
  // Ending an id a second time changes nothing. The test's own reference keeps the old stream
  // readable for the checks below.
  ASSERT_TRUE(f.send(ee::ServiceText{std::nullopt, 3, true}));
  EXPECT_EQ(stream->parts.size(), 1u);
  EXPECT_EQ(wakes, 2);
}

}  // namespace
}  // namespace qel_core::core::host
