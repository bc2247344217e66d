/*
 * Runs host calls, posts, attachments and engine hand-over against real in-process queues, with a
 * scripted handler in the place of the embedding app. The tests put handlers, params or UI sets
 * into a link, attach an Engine under a number, and act through the resulting HostChannel or
 * through the free functions beneath it. Answers arrive as events on that engine's queue, so a
 * test drains the queue to see them, while refusals come back directly from the call. The counter
 * shared by the replies shows whether a call ended exactly once.
 */
#include "qel_engine/host_channel.h"

#include <gtest/gtest.h>

#include "testing/allocation_counter.h"
#include "testing/capturing_logger.h"

namespace qel_engine::host_channel {
namespace {

using qel_core::messages::EngineEvent;
using qel_core::messages::EngineEventTag;
using qel_core::messages::HostCallAnswerForNative;
using qel_core::messages::HostCallAnswerForScript;
using qel_core::messages::HostEvent;
using qel_core::messages::Stop;
using qel_util::JsonValue;

using qel_testing::CapturingLogger;

// A handler that keeps what it was given, or drops it, or throws.
class TestHandler : public HostHandler {
 public:
  // With drop no branch below takes the invocation, so it is destroyed, unanswered, when handle
  // ends.
  enum class Mode { keep, drop, answer, throw_ };
  explicit TestHandler(Mode m) : mode(m) {}
  void handle(HostInvocation invocation) override {
    // Recorded before any branch, so that the throwing and dropping modes leave it behind too.
    saw_attachment = invocation.attachment;
    if (mode == Mode::throw_) throw std::runtime_error("boom");
    if (mode == Mode::answer) invocation.reply->answer(JsonValue("ok"));
    // Moving the invocation out keeps its reply alive beyond this call, which puts off the "did
    // not answer" text that its destruction would send.
    if (mode == Mode::keep) kept.push_back(std::move(invocation));
  }
  Mode mode;
  std::vector<HostInvocation> kept;
  std::shared_ptr<EngineAttachment> saw_attachment;
};

// Stands in for a running engine with just the two ends of its event queue. The ends are optionals
// because they can be filled only in the constructor body, once channel() has returned both.
struct Engine {
  Engine() {
    auto [e, r] = qel_util::channel<EngineEvent>();
    endpoint.emplace(std::move(e));
    receiver.emplace(std::move(r));
  }
  // Takes only what is already queued and does not wait, so the code under test must have sent its
  // events before this is called. Each drain empties the queue, and a later one shows only newer
  // events.
  std::vector<EngineEvent> drain() {
    std::vector<EngineEvent> events;
    while (auto e = receiver->try_recv()) events.push_back(std::move(*e));
    return events;
  }
  std::optional<EngineSender> endpoint;
  std::optional<EngineReceiver> receiver;
};

TEST(HostChannel, TheRunnersEmptyLinkRefusesEverything) {
  auto [link, counter] = new_host_link();
  Engine engine;
  HostChannel channel = attach_engine(link, counter, *engine.endpoint, 1);
  CapturingLogger logger;
  EXPECT_FALSE(channel.available());
  EXPECT_EQ(channel.params(), JsonValue(qel_util::json::JsonObject{}));
  // With no handler, call returns the refusal text at once. A call that was passed to a handler
  // returns nullopt instead, and its answer comes as an event.
  EXPECT_EQ(channel.call(7, "save", JsonValue(1)),
            std::optional<std::string>("host.call(\"save\"): the embedding app handles no \"save\""));
  channel.post("anything", JsonValue());
  EXPECT_TRUE(channel.ui_set("tools").empty());
  EXPECT_EQ(channel.call_substitute(1, "camera", JsonValue()),
            std::optional<std::string>("no stand-in answers \"camera\""));
  // A refused call must not also queue an answer, or the script would get two results for one
  // call.
  EXPECT_TRUE(engine.drain().empty());
  EXPECT_EQ(logger.lines, std::vector<std::string>{"DEBUG qel_engine::host_channel: qel/host: the embedding app "
                                                   "handles no \"anything\"; the post was dropped"});
}

// Nobody calls answer() here: the event comes from the destruction of the reply inside the
// invocation.
TEST(HostChannel, ADroppedInvocationAnswersOnceThatNobodyAnswered) {
  auto [link, counter] = new_host_link();
  auto dropper = std::make_shared<TestHandler>(TestHandler::Mode::drop);
  link->handlers["save"] = dropper;
  Engine engine;
  HostChannel channel = attach_engine(link, counter, *engine.endpoint, 1);
  EXPECT_EQ(channel.call(9, "save", JsonValue()), std::nullopt);
  auto events = engine.drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].tag(), EngineEventTag::HostCallAnswerForScript);
  const auto* reply = events[0].get_if<HostCallAnswerForScript>();
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->call_id, 9u);
  // The result holds either a JsonValue, for an answer, or a string, for an error text; std::get
  // throws if the other one is held.
  EXPECT_EQ(std::get<std::string>(reply->result), "host.call(\"save\"): the embedding app did not answer");
  EXPECT_EQ(counter->in_flight.load(), 0u);
  EXPECT_EQ(counter->finished.load(), 1u);

  // Names compare byte for byte.
  EXPECT_TRUE(channel.call(10, "Save", JsonValue()).has_value());
}

// The duty to answer moves with the reply: of four objects made from one call, only the last owner
// may send an event and touch the counter.
TEST(HostChannel, AMovedFromReplyIsEmptyAndSendsNothing) {
  Engine engine;
  auto counter = std::make_shared<HostCallCounter>();
  // The reply is built directly here, so the test enters the open call itself; the final answer
  // brings the count back to 0.
  counter->in_flight = 1;
  std::optional<HostReply> moved_to;
  {
    // A long name: formatting the "did not answer" text would allocate.
    HostReply first(*engine.endpoint, "a-handler-name-longer-than-any-short-string", 4, counter, ReplyTo::Script);
    HostReply second(std::move(first));
    moved_to.emplace(std::move(second));
    // Read after the earlier moves, so that only the making and destroying of the empty reply is
    // measured.
    long before = qel_testing::thread_allocations();
    {
      HostReply gone(std::move(first));  // from an already moved-from reply
    }
    EXPECT_EQ(qel_testing::thread_allocations(), before) << "a moved-from reply formatted its text";
  }
  // Here first, second and gone have all been destroyed, and moved_to alone still owes the answer.
  EXPECT_TRUE(engine.drain().empty());
  EXPECT_EQ(counter->finished.load(), 0u);
  // Destroys the last owner unanswered, which sends the one event for call 4.
  moved_to.reset();
  auto events = engine.drain();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_NE(events[0].get_if<HostCallAnswerForScript>(), nullptr);
  EXPECT_EQ(events[0].get_if<HostCallAnswerForScript>()->call_id, 4u);
  EXPECT_EQ(counter->finished.load(), 1u);
  EXPECT_EQ(counter->in_flight.load(), 0u);
}

// An exception from a handler does not leave channel.call. The invocation is destroyed as the
// stack unwinds, so the script still gets an answer, and the log names the handler.
TEST(HostChannel, AnAnsweredCallEndsOnceAndAThrowingHandlerIsLogged) {
  auto [link, counter] = new_host_link();
  link->handlers["ok"] = std::make_shared<TestHandler>(TestHandler::Mode::answer);
  link->handlers["bad"] = std::make_shared<TestHandler>(TestHandler::Mode::throw_);
  Engine engine;
  HostChannel channel = attach_engine(link, counter, *engine.endpoint, 1);
  CapturingLogger logger;
  channel.call(1, "ok", JsonValue());
  channel.call(2, "bad", JsonValue());
  auto events = engine.drain();
  ASSERT_EQ(events.size(), 2u);
  ASSERT_NE(events[0].get_if<HostCallAnswerForScript>(), nullptr);
  ASSERT_NE(events[1].get_if<HostCallAnswerForScript>(), nullptr);
  EXPECT_EQ(std::get<JsonValue>(events[0].get_if<HostCallAnswerForScript>()->result), JsonValue("ok"));
  EXPECT_EQ(std::get<std::string>(events[1].get_if<HostCallAnswerForScript>()->result),
            "host.call(\"bad\"): the embedding app did not answer");
  // Exactly one line is expected, so the answered call must log nothing.
  EXPECT_EQ(logger.lines, std::vector<std::string>{"ERROR qel_engine::host_channel: qel/host: the embedding app's "
                                                   "handler of \"bad\" panicked"});
  EXPECT_EQ(counter->finished.load(), 2u);
}

// Calls invoke_call directly, without a lookup in the link. ReplyTo::Native changes only the kind
// of event that carries the answer; the error text for a dropped call is the same as for a script.
TEST(HostChannel, ACallTheEngineLoopDispatchedIsAnsweredForNativeCode) {
  auto [link, counter] = new_host_link();
  auto answerer = std::make_shared<TestHandler>(TestHandler::Mode::answer);
  auto dropper = std::make_shared<TestHandler>(TestHandler::Mode::drop);
  Engine engine;
  HostChannel channel = attach_engine(link, counter, *engine.endpoint, 1);
  invoke_call(*answerer, nullptr, 5, "ok", JsonValue(), *engine.endpoint, counter, ReplyTo::Native);
  invoke_call(*dropper, nullptr, 6, "gone", JsonValue(), *engine.endpoint, counter, ReplyTo::Native);
  auto events = engine.drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].tag(), EngineEventTag::HostCallAnswerForNative);
  const auto* answered = events[0].get_if<HostCallAnswerForNative>();
  const auto* dropped = events[1].get_if<HostCallAnswerForNative>();
  ASSERT_NE(answered, nullptr);
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(answered->call_id, 5u);
  EXPECT_EQ(std::get<JsonValue>(answered->result), JsonValue("ok"));
  EXPECT_EQ(dropped->call_id, 6u);
  EXPECT_EQ(std::get<std::string>(dropped->result), "host.call(\"gone\"): the embedding app did not answer");
  EXPECT_EQ(counter->finished.load(), 2u);
}

// The handler is given the attachment only when the sender that makes the call belongs to the
// engine now attached to the link. Any other caller still reaches the handler, but with a null
// attachment.
TEST(HostChannel, AHandlerSeesOnlyItsCallersOpenAttachment) {
  auto [link, counter] = new_host_link();
  auto keeper = std::make_shared<TestHandler>(TestHandler::Mode::drop);
  link->handlers["f"] = keeper;
  Engine first, second;
  HostChannel a = attach_engine(link, counter, *first.endpoint, 1);
  a.post("f", JsonValue());
  ASSERT_NE(keeper->saw_attachment, nullptr);
  auto first_attachment = keeper->saw_attachment;

  // A copy of the caller's sender is the same caller.
  const EngineSender copy = *first.endpoint;
  // Cleared so that the comparison below cannot pass on the value left by the first post.
  keeper->saw_attachment.reset();
  invoke_post(*keeper, find_handler(*link, "f", Table::handlers, copy).attachment, "f", JsonValue());
  EXPECT_EQ(keeper->saw_attachment, first_attachment);
  // The second engine has its own queue but is not attached yet, so it gets no attachment.
  EXPECT_EQ(find_handler(*link, "f", Table::handlers, *second.endpoint).attachment, nullptr);

  HostChannel b = attach_engine(link, counter, *second.endpoint, 2);  // replaces and closes the first
  EXPECT_TRUE(first_attachment->closed.load());
  // The handler still holds the first attachment from above, so finding null afterwards proves
  // that this post reached it and carried none.
  a.post("f", JsonValue());
  EXPECT_EQ(keeper->saw_attachment, nullptr);
  b.post("f", JsonValue());
  ASSERT_NE(keeper->saw_attachment, nullptr);
  EXPECT_NE(keeper->saw_attachment, first_attachment);
}

// Events left unread by a stopped engine wait in the link, at most 256 of them, and the oldest
// make room for newer ones. Of 300 events, 300 - 256 = 44 are dropped, e0 to e43, with one warning
// each, and e44 to e299 remain.
TEST(HostChannel, KeptEventsPassFromOneEngineToTheNext) {
  auto [link, counter] = new_host_link();
  Engine first;
  HostChannel a = attach_engine(link, counter, *first.endpoint, 1);
  for (int i = 0; i < 300; ++i) (void)first.endpoint->send(HostEvent{"e" + std::to_string(i), JsonValue(i)});
  (void)first.endpoint->send(Stop{});
  CapturingLogger logger;
  // The number must be the one given to attach_engine for the attachment to be removed. The Stop
  // in the queue is not kept, as the count of 256 shows.
  detach_engine(*link, 1, *first.receiver);
  EXPECT_EQ(logger.lines.size(), 44u);
  EXPECT_EQ(logger.lines.front(),
            "WARN qel_engine::host_channel: qel/host: the app stopped; the oldest kept event (\"e0\") was dropped");
  EXPECT_EQ(link->kept_events.size(), 256u);
  EXPECT_EQ(link->attachment, nullptr);

  Engine second;
  // Attaching sends the kept events to the new engine in their old order and empties the list in
  // the link.
  HostChannel b = attach_engine(link, counter, *second.endpoint, 2);
  auto events = second.drain();
  ASSERT_EQ(events.size(), 256u);
  ASSERT_NE(events.front().get_if<HostEvent>(), nullptr);
  ASSERT_NE(events.back().get_if<HostEvent>(), nullptr);
  EXPECT_EQ(events.front().get_if<HostEvent>()->name, "e44");
  EXPECT_EQ(events.back().get_if<HostEvent>()->name, "e299");
  EXPECT_TRUE(link->kept_events.empty());

  // Another engine's stop leaves the installed attachment alone.
  detach_engine(*link, 1, *second.receiver);
  // The detach named engine 1 while engine 2 is installed.
  EXPECT_NE(link->attachment, nullptr);
}

// Each of the two waiters runs on the first close only; if the second close ran them again, the
// count would be 4.
TEST(HostChannel, ClosingTwiceWakesOnce) {
  Engine engine;
  EngineAttachment attachment(*engine.endpoint);
  int woken = 0;
  attachment.waiters[1] = [&] { ++woken; };
  attachment.waiters[2] = [&] { ++woken; };
  close_attachment(attachment);
  close_attachment(attachment);
  EXPECT_EQ(woken, 2);
}

TEST(HostChannel, TheUiSideStopSendsTheRequestAndClosesTheAttachment) {
  auto [link, counter] = new_host_link();
  Engine engine;
  HostChannel channel = attach_engine(link, counter, *engine.endpoint, 1);
  // A reference of its own, so that the closed flag can be read whatever the stop does to the
  // link.
  auto attachment = link->attachment;
  stop_engine(*link, *engine.endpoint);
  EXPECT_TRUE(attachment->closed.load());
  auto events = engine.drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].tag(), EngineEventTag::Stop);
}

// Attaching copies the params, and a UI set is the list of entries with the asked name, in the
// order in which they were added.
TEST(HostChannel, SnapshotsOfParamsAndUiSets) {
  auto [link, counter] = new_host_link();
  link->params["theme"] = JsonValue("dark");
  link->ui_sets.push_back(UiSetEntry{"tools", "open", JsonValue(1)});
  // Belongs to another set, so it must be left out although it lies between the two "tools"
  // entries.
  link->ui_sets.push_back(UiSetEntry{"other", "x", std::string("text")});
  link->ui_sets.push_back(UiSetEntry{"tools", "close", std::string("fn")});
  Engine engine;
  HostChannel channel = attach_engine(link, counter, *engine.endpoint, 1);
  link->params["theme"] = JsonValue("light");  // later changes do not reach a running engine
  EXPECT_EQ(*channel.params().get("theme"), JsonValue("dark"));
  auto tools = channel.ui_set("tools");
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].first, "open");
  EXPECT_EQ(tools[1].first, "close");
}

}  // namespace
}  // namespace qel_engine::host_channel
