// The embedding application's messages as onHost events on the application
// node: replies settle the core's host calls, events reach the core's
// listeners (or wait in the backlog) and the script's handler.
#include "qel_core/events/host/channel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "qel_core/events/event_test_support.h"
#include "testing/capturing_logger.h"

namespace qel_core::events::host {
namespace {

using records::EventKind;

// Parses a fixture text. A text that does not parse throws here, so a mistyped fixture fails its
// test with a clear message instead of reading an empty result.
qel_util::JsonValue host_json(std::string_view text) {
  auto value = qel_util::json::parse(text);
  if (!value) throw std::runtime_error("bad fixture JSON");
  return std::move(*value);
}

// Each test drives the core through `reaches_script` and then looks at what is left behind: the
// reply slot, the backlog, the log lines, or `heard`. All listeners write to the one `heard`
// vector, so it also shows the order in which different listeners were called.
struct HostMessages : qel_core::events::testing::EventFixture, ::testing::Test {
  qel_testing::CapturingLogger log;
  std::vector<std::string> heard;

  // Sends the message on node 1; answers whether the script heard it.
  bool reaches_script(std::string_view message) {
    // The script keeps the events of earlier messages in the same test, so only a growing count
    // shows that this message arrived.
    const std::size_t before = script.of(EventKind::Host, records::kRootNode).size();
    (void)send(records::kRootNode, EventKind::Host, records::Json{host_json(message)});
    return script.of(EventKind::Host, records::kRootNode).size() > before;
  }
  // A call of the run queue waiting under `id`; the test holds the asker's
  // reference.
  executor::ReplyRef<executor::HostCallReply> waiting_call(std::uint64_t id) {
    // The slot is shared: the table holds one reference and the caller the other. Dropping the
    // returned reference is how a test plays an asker that gave up. insert_or_assign lets a loop
    // file a new call under an id used before.
    auto slot = executor::make_reply<executor::HostCallReply>();
    core.host_state.call_slots.insert_or_assign(id, slot);
    return slot;
  }
  // Builds a listener that notes its label and the payload as JSON, such as `a 1`. The closure
  // keeps `this`, so it must not be called after the fixture is gone.
  std::shared_ptr<state::HostMessageListener> listener(std::string label, bool fails = false) {
    return std::make_shared<state::HostMessageListener>([this, label, fails](const qel_util::JsonValue& payload) {
      // Noted before the throw, so a failing listener still shows in `heard`.
      heard.push_back(label + " " + qel_util::json::to_string(payload));
      if (fails) throw std::runtime_error("the panel is gone");
    });
  }
  std::vector<std::string> debug_lines() const {
    std::vector<std::string> out;
    for (const std::string& line : log.lines) {
      // The tests compare whole debug lines; lines of other levels are left out here and checked
      // through `log.lines`.
      if (line.starts_with("DEBUG")) out.push_back(line);
    }
    return out;
  }
};

// Turns a reply into one comparable text. A Failed error, the application's own, reads `error:
// ...`, an error of another kind reads `refused: ...`, and a value is printed as JSON. The prefix
// lets a test tell the two kinds of error apart even when their texts are equal.
std::string outcome_text(const executor::HostCallReply& reply) {
  if (const auto* error = std::get_if<executor::HostError>(&reply)) {
    return (error->kind == executor::HostError::Kind::Failed ? "error: " : "refused: ") + error->text;
  }
  return qel_util::json::to_string(std::get<qel_util::JsonValue>(reply));
}

TEST_F(HostMessages, ARepliesOutcomeFillsTheWaitingCall) {
  struct Case {
    std::string_view message;
    std::string outcome;
  };
  // The cases fix how a reply is read: success without a value gives null, and an error that is
  // not a string gives a fixed text. A missing `ok` or the string "true" is no success, an empty
  // error text stays empty, and 7.0 names the same call as 7.
  const Case cases[] = {
      {R"({"type":"reply","id":7,"ok":true})", "null"},
      {R"({"type":"reply","id":7,"ok":true,"value":{"a":[1,2]}})", R"({"a":[1,2]})"},
      {R"({"type":"reply","id":7,"ok":false,"error":3})", "error: qel/host: the call failed"},
      {R"({"type":"reply","id":7,"error":"disk full"})", "error: disk full"},
      {R"({"type":"reply","id":7,"ok":"true","error":""})", "error: "},
      {R"({"type":"reply","id":7.0,"ok":true,"value":"whole"})", R"("whole")"},
      // The application's own words stay its failure, even when they read
      // like one of this runner's refusals.
      {R"({"type":"reply","id":7,"error":"qel/host: this platform has no host"})",
       "error: qel/host: this platform has no host"},
  };
  for (const Case& c : cases) {
    // A new call for each case, because the reply of the case before took id 7 out of the table.
    auto slot = waiting_call(7);
    EXPECT_FALSE(reaches_script(c.message)) << c.message;
    // Stops the test when the slot is empty, since the next line dereferences it.
    ASSERT_TRUE(slot->value.has_value()) << c.message;
    EXPECT_EQ(outcome_text(*slot->value), c.outcome) << c.message;
    EXPECT_FALSE(core.host_state.call_slots.contains(7)) << "a reply removes its call: " << c.message;
  }
}

TEST_F(HostMessages, AReplyWithoutAValidIdIsDroppedAndTheCallStillWaits) {
  auto slot = waiting_call(3);
  // A negative number, a fraction, a string, two to the power of 53 written as a float, a float
  // zero and null are all no ids. The float zero is refused although an integer 0 is accepted.
  for (std::string_view id : {"-3", "1.5", "\"3\"", "9007199254740992.0", "0.0", "null"}) {
    // Cleared for each id, so that the comparison below sees the one line this message caused.
    log.lines.clear();
    // The doubled braces are fmt's way to write a literal brace; only the empty pair takes the id.
    const std::string message = fmt::format(R"({{"id":{},"ok":true,"type":"reply"}})", id);
    EXPECT_FALSE(reaches_script(message)) << "consumed: " << id;
    EXPECT_EQ(debug_lines(),
              std::vector<std::string>{"DEBUG qel_core::events::host: qel/host: dropped a reply without a call's id: " +
                                       qel_util::json::to_string(host_json(message))})
        << id;
  }
  // A reply with no id at all is consumed like one with a bad id and does not reach the script.
  EXPECT_FALSE(reaches_script(R"({"type":"reply","ok":true})"));
  EXPECT_FALSE(slot->value.has_value());
  EXPECT_TRUE(core.host_state.call_slots.contains(3));
}

TEST_F(HostMessages, AReplyNobodyWaitsForIsDroppedWithItsCallId) {
  // 0 written as an unsigned integer is a call id.
  EXPECT_FALSE(reaches_script(R"({"type":"reply","id":0,"ok":true})"));
  // A caller that gave up (a time-out) left the table the only reference.
  { auto given_up = waiting_call(9); }
  // The table's reference is the only one left for call 9, so the value has no taker. The entry
  // must still go, or calls that were given up would pile up in the table.
  EXPECT_FALSE(reaches_script(R"({"type":"reply","id":9,"ok":true,"value":1})"));
  EXPECT_FALSE(core.host_state.call_slots.contains(9));
  // A second reply to an answered call.
  auto slot = waiting_call(4);
  // The first reply fills the slot and removes the call, so the second finds no entry and the slot
  // keeps the value 1.
  EXPECT_FALSE(reaches_script(R"({"type":"reply","id":4,"ok":true,"value":1})"));
  EXPECT_FALSE(reaches_script(R"({"type":"reply","id":4,"ok":true,"value":2})"));
  EXPECT_EQ(outcome_text(*slot->value), "1");
  // The log is not cleared in this test, so the three drops appear in the order of the replies.
  // They are logged under `js`, while a reply without a valid id is logged under the channel's own
  // target.
  EXPECT_EQ(debug_lines(), (std::vector<std::string>{
                               "DEBUG js: qel/host: dropped the answer to call 0, which no longer waits",
                               "DEBUG js: qel/host: dropped the answer to call 9, which no longer waits",
                               "DEBUG js: qel/host: dropped the answer to call 4, which no longer waits",
                           }));
}

// None of these is a reply or a complete event: the type has the wrong case or is missing, the
// message is no object, or the event's name is missing or not a string. Each goes to the script as
// it came, and the call waiting under 7 is left alone.
TEST_F(HostMessages, MessagesOfNoKnownFormGoOnToTheScriptUntouched) {
  auto slot = waiting_call(7);
  for (std::string_view message : {R"({"type":"Reply","id":7,"ok":true})", R"({"id":7,"ok":true})",
                                   R"(["reply",7])", R"("reply")", R"({"type":"event","payload":1})",
                                   R"({"type":"event","event":5})"}) {
    EXPECT_TRUE(reaches_script(message)) << message;
  }
  EXPECT_FALSE(slot->value.has_value());
  // An event without a usable name is not put in the backlog either, as no listener could be found
  // for it.
  EXPECT_TRUE(core.host_state.host_messages.empty());
  // Only the application node's messages are the host's.
  (void)send(records::NodeId{2}, EventKind::Host, records::Json{host_json(R"({"type":"reply","id":7,"ok":true})")});
  // The same well-formed reply would have settled call 7 on the root node; on node 2 it changes
  // nothing.
  EXPECT_FALSE(slot->value.has_value());
}

TEST_F(HostMessages, AnUnheardEventIsKeptAndReachesTheScriptAndThe257thPushesOutTheFirst) {
  EXPECT_TRUE(reaches_script(R"({"type":"event","event":"tick"})"));
  ASSERT_EQ(core.host_state.host_messages.size(), 1u);
  EXPECT_EQ(core.host_state.host_messages[0].name, "tick");
  EXPECT_TRUE(core.host_state.host_messages[0].value.is_null()) << "a missing payload is null";
  // With `tick` as the first, e2 to e256 bring the backlog to 256 events.
  for (int n = 2; n <= 256; ++n) {
    ASSERT_TRUE(reaches_script(fmt::format(R"({{"type":"event","event":"e{}","payload":{}}})", n, n)));
  }
  // A backlog that is just full has dropped nothing yet; only the next event pushes one out.
  EXPECT_TRUE(debug_lines().empty());
  EXPECT_TRUE(reaches_script(R"({"type":"event","event":"last","payload":257})"));
  ASSERT_EQ(core.host_state.host_messages.size(), kHostBacklogLimit);
  // `tick` went and `last` was added at the end, so the size stays at the limit and e2 is now the
  // oldest.
  EXPECT_EQ(core.host_state.host_messages.front().name, "e2");
  EXPECT_EQ(core.host_state.host_messages.back().name, "last");
  EXPECT_EQ(debug_lines(), std::vector<std::string>{"DEBUG qel_core::events::host: qel/host: no native listener heard "
                                                    "the event \"last\"; the oldest kept event (\"tick\") was dropped"});
}

TEST_F(HostMessages, ALateListenerHearsItsKeptEventsOldestFirstBeforeANewOne) {
  for (std::string_view message : {R"({"type":"event","event":"move","payload":1})",
                                   R"({"type":"event","event":"other","payload":"x"})",
                                   R"({"type":"event","event":"move","payload":2})",
                                   R"({"type":"event","event":"move","payload":3})"}) {
    ASSERT_TRUE(reaches_script(message));
  }
  add_host_listener(core, "move", listener("a"));
  // The new event first brings the three kept ones.
  EXPECT_TRUE(reaches_script(R"({"type":"event","event":"move","payload":4})"));
  EXPECT_EQ(heard, (std::vector<std::string>{"a 1", "a 2", "a 3", "a 4"}));
  // Delivery takes the three `move` events out of the middle of the backlog and leaves the rest in
  // place.
  ASSERT_EQ(core.host_state.host_messages.size(), 1u);
  EXPECT_EQ(core.host_state.host_messages[0].name, "other") << "events of other names stay kept";
  // A name is matched byte for byte.
  EXPECT_TRUE(reaches_script(R"({"type":"event","event":"Move","payload":5})"));
  // `Move` is another name than `move`, so the listener is not called and the count stays at four.
  EXPECT_EQ(heard.size(), 4u);
}

TEST_F(HostMessages, AFailingListenerIsLoggedAndTheNextOneStillHears) {
  add_host_listener(core, "ping", listener("first", true));
  add_host_listener(core, "ping", listener("second"));
  EXPECT_TRUE(reaches_script(R"({"type":"event","event":"ping","payload":{"n":1}})"));
  EXPECT_EQ(heard, (std::vector<std::string>{R"(first {"n":1})", R"(second {"n":1})"}));
  // The whole log is compared: the failure gives one error line with the exception's text, and the
  // second listener adds none.
  EXPECT_EQ(log.lines, std::vector<std::string>{"ERROR js: a listener of the host's \"ping\" failed: the panel is gone"});
}

TEST_F(HostMessages, AListenerThatRemovesTheListenersEndsTheBacklogsDelivery) {
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(reaches_script(fmt::format(R"({{"type":"event","event":"job","payload":{}}})", n)));
  }
  // This listener empties the listener table during its own call, so the delivery has to look for
  // listeners again before each kept event.
  add_host_listener(core, "job", std::make_shared<state::HostMessageListener>([this](const qel_util::JsonValue& v) {
                      heard.push_back(qel_util::json::to_string(v));
                      core.host_state.host_listeners.entries.clear();
                    }));
  // True, because the first event was heard. That one left the backlog, so two of the three
  // remain.
  EXPECT_TRUE(deliver_host_backlog(core, "job"));
  EXPECT_EQ(heard, std::vector<std::string>{"1"});
  EXPECT_EQ(core.host_state.host_messages.size(), 2u) << "the rest waits for the next listener";
  // No listener is left, so nothing is delivered and the answer is false.
  EXPECT_FALSE(deliver_host_backlog(core, "job"));
}

}  // namespace
}  // namespace qel_core::events::host
