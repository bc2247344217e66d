/*
 * Drives the script-facing `Notifications` object from JavaScript and plays the core's part by
 * hand. A test runs a call, takes the record it queued, checks its fields and, where an answer is
 * due, completes the reply and looks at how the promise settled. Records stay queued until taken,
 * so an empty `records` at the end shows that nothing more was sent. The press test relies on a
 * pump that keeps one request waiting: answering it delivers a press and makes the pump ask again.
 * The sound path check calls its function directly, without the script fixture.
 */
#include "qel_js/services/notifications.h"

#include <string>
#include <vector>

#include "qel_js/services/service_fixture.h"

namespace qel_js::services::notifications {
namespace {

using testing_support::TaskKind;
namespace task = qel_core::executor;

// The text a refusal settles to: class and message, then the code, the permission and an empty
// resource in brackets.
constexpr const char* kRefused =
    "Error: notifications are not granted: add `\"notifications\": true` to capabilities in qel.json "
    "[ERR_ACCESS_DENIED notifications \"\"]";

// Each test starts with the service installed and an empty script array `heard`, which the press
// listeners fill.
class NotificationsTest : public testing_support::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    install("Notifications", notifications_service());
    run("globalThis.heard = [];");
  }
  // The next queued notification request, taken out.
  task::NotificationTask request() {
    // Taking removes the record, so repeated calls walk the queue and a later look at `records`
    // sees just what is left.
    std::optional<task::TaskRecord> record = take(TaskKind::Notification);
    if (!record) {
      ADD_FAILURE() << "no notification request waits";
      // ADD_FAILURE marks the test as failed but does not return, which lets this non-void helper
      // still hand back a value; the ASSERT macros need a void function.
      return {};
    }
    return std::get<task::NotificationTask>(std::move(record->payload));
  }
  // The core answers the waiting press pump.
  void press(const std::string& id) {
    // `waiting` points into `next`, so the task has to stay alive until the reply is completed.
    task::NotificationTask next = request();
    auto* waiting = std::get_if<task::NotificationNextActivation>(&next.request);
    // A failed ASSERT_NE leaves this helper only; the calling test runs on with the failure
    // recorded.
    ASSERT_NE(waiting, nullptr) << "the pump does not wait for a press";
    task::complete_reply(waiting->reply, id);
    // Settling runs the listeners and lets the pump queue its next request, which the next press()
    // must find.
    settle();
  }
  // Settles first so that deliveries still under way are counted, then empties the array, so a
  // call reports just the presses since the one before.
  std::string heard() {
    settle();
    const std::string text = eval_string("JSON.stringify(heard)");
    run("heard = [];");
    return text;
  }
};

// Covers wrong types, missing fields and unknown fields. A null `id` counts as missing. NaN and
// Infinity are refused here as not being numbers, while 2.5 gets past this stage and fails a later
// one.
TEST_F(NotificationsTest, BadArgumentsAreRefusedAtTheCallAndQueueNothing) {
  struct Case {
    const char* call;
    const char* outcome;
  };
  const Case cases[] = {
      {"Notifications.show(3)", "TypeError: Notifications.show: `options`: expected an object, got 3"},
      {"Notifications.show({id: 'a', title: 'Hi', extra: 1})",
       "TypeError: Notifications.show: `options`: unknown field `extra`"},
      {"Notifications.show({title: 'Hi'})", "TypeError: Notifications.show: `options`: `id` is missing"},
      {"Notifications.show({id: null, title: 'Hi'})", "TypeError: Notifications.show: `options`: `id` is missing"},
      {"Notifications.show({id: 1, title: 'Hi'})",
       "TypeError: Notifications.show: `options`: `id`: expected a string, got 1"},
      {"Notifications.show({id: 'a'})", "TypeError: Notifications.show: `options`: `title` is missing"},
      {"Notifications.show({id: 'a', title: 'Hi', body: 2})",
       "TypeError: Notifications.show: `options`: `body`: expected a string, got 2"},
      {"Notifications.show({id: 'a', title: 'Hi', silent: 'x'})",
       "TypeError: Notifications.show: `options`: `silent`: expected a boolean, got \"x\""},
      {"Notifications.show({id: 'a', title: 'Hi', sound: 4})",
       "TypeError: Notifications.show: `options`: `sound`: expected a string, got 4"},
      {"Notifications.close(1)", "TypeError: Notifications.close: `id`: expected a string, got 1"},
      {"Notifications.setBadge('3')", "TypeError: Notifications.setBadge: `count`: expected a number, got \"3\""},
      {"Notifications.setBadge(NaN)", "TypeError: Notifications.setBadge: `count`: expected a number, got NaN"},
      {"Notifications.setBadge(Infinity)",
       "TypeError: Notifications.setBadge: `count`: expected a number, got Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(settled(c.call), c.outcome) << c.call;
  // `on` throws its errors at once.
  EXPECT_EQ(eval_string("(() => { try { Notifications.on('click', () => {}); } catch (e) { return e.name + ': ' + "
                        "e.message; } })()"),
            "TypeError: Notifications.on: `event`: expected one of \"press\", got \"click\"");
  EXPECT_EQ(eval_string("(() => { try { Notifications.on('press', 5); } catch (e) { return e.name + ': ' + "
                        "e.message; } })()"),
            "TypeError: Notifications.on: `listener`: expected a function, got 5");
  // This covers `on` as well: a listener that is refused must not have started the pump, which
  // would leave a waiting request behind.
  EXPECT_TRUE(records.empty());
}

TEST_F(NotificationsTest, WithoutTheGrantEveryMethodIsRefusedAndOnThrows) {
  // The service was installed before the grant is withdrawn, so the refusals show that the grant
  // is read when a call is made and not when the object is built.
  grant(qel_core::access::deny_all_capabilities());
  for (const char* call : {"Notifications.permission()", "Notifications.requestPermission()",
                           "Notifications.show({id: 'a', title: 'Hi'})", "Notifications.close('a')",
                           "Notifications.closeAll()", "Notifications.setBadge(3)"}) {
    EXPECT_EQ(settled(call), kRefused) << call;
  }
  // `on` throws instead of rejecting, so the script builds the same text that `settled` gives for
  // a rejection, and one constant fits both.
  EXPECT_EQ(eval_string("(() => { try { Notifications.on('press', () => {}); } catch (e) { return e.constructor.name + "
                        "': ' + e.message + ' [' + e.code + ' ' + e.permission + ' \"' + e.resource + '\"]'; } })()"),
            kRefused);
  EXPECT_TRUE(records.empty());
}

TEST_F(NotificationsTest, ShowAndThePermissionWaitForThePlatformsAnswer) {
  start("Notifications.show({id: 'n1', title: 'Hi', sound: 'asset:/sounds/ding.wav'})");
  task::NotificationTask shown = request();
  // `show` refers into `shown`; the task must outlive the reply completed through it below.
  auto& show = std::get<task::NotificationShow>(shown.request);
  // The omitted `body` and `silent` arrive as an empty string and false, and the sound arrives as
  // a path relative to the assets, without "asset:/".
  EXPECT_EQ(show.notification,
            (qel_core::records::Notification{"n1", "Hi", "", false, std::string("sounds/ding.wav")}));
  // Taking the request does not settle the promise; only the reply does.
  EXPECT_EQ(outcome(), "pending");
  task::complete_reply(show.reply, true);
  EXPECT_EQ(outcome(), "ok: true");

  // Both methods send the same request type and differ in `prompt` alone. Two methods with four
  // states each make eight round trips.
  const std::pair<const char*, bool> asks[] = {{"Notifications.permission()", false},
                                               {"Notifications.requestPermission()", true}};
  for (const auto& [call, prompt] : asks) {
    for (const auto& [state, text] : {std::pair<std::uint8_t, const char*>{0, "default"}, {1, "granted"},
                                      {2, "denied"}, {3, "unavailable"}}) {
      start(call);
      task::NotificationTask asked = request();
      auto& permission = std::get<task::NotificationPermission>(asked.request);
      EXPECT_EQ(permission.prompt, prompt) << call;
      task::complete_reply(permission.reply, state);
      EXPECT_EQ(outcome(), std::string("ok: \"") + text + "\"") << call;
    }
  }
}

// The checks of the values run with the request: they reject, and then
// nothing is sent.
TEST_F(NotificationsTest, ValuesThatBreakTheirRulesRejectWhenTheRequestRuns) {
  struct Case {
    const char* call;
    const char* outcome;
  };
  // These values have the right type, so they get past the check at the call and fail as a
  // RangeError instead of a TypeError. 4294967296 is one above the largest 32-bit count.
  const Case cases[] = {
      {"Notifications.show({id: '', title: 'Hi'})",
       "RangeError: Notifications.show: `id` and `title` must not be empty"},
      {"Notifications.show({id: 'a', title: ''})",
       "RangeError: Notifications.show: `id` and `title` must not be empty"},
      {"Notifications.show({id: 'a', title: 'Hi', sound: '../../x.wav'})",
       "RangeError: Notifications.show: `sound` must be a sound the app ships (an asset), not ../../x.wav"},
      {"Notifications.setBadge(2.5)", "RangeError: Notifications.setBadge: count must be a whole number from 0, not 2.5"},
      {"Notifications.setBadge(-1)", "RangeError: Notifications.setBadge: count must be a whole number from 0, not -1"},
      {"Notifications.setBadge(4294967296)",
       "RangeError: Notifications.setBadge: count must be a whole number from 0, not 4294967296"},
  };
  for (const Case& c : cases) EXPECT_EQ(settled(c.call), c.outcome) << c.call;
  EXPECT_TRUE(records.empty());
}

TEST_F(NotificationsTest, CloseAndTheBadgeResolveOnceSent) {
  // The promise resolves while the record is still queued: request() takes it afterwards, and no
  // reply is completed.
  EXPECT_EQ(settled("Notifications.close('n1')"), "ok: undefined");
  EXPECT_EQ(std::get<task::NotificationClose>(request().request).id, "n1");
  EXPECT_EQ(settled("Notifications.closeAll()"), "ok: undefined");
  EXPECT_TRUE(std::holds_alternative<task::NotificationCloseAll>(request().request));
  // Both ends of the range go through, and -0 is sent as a plain 0.
  for (const auto& [count, sent] : {std::pair<const char*, std::uint32_t>{"3", 3}, {"0", 0}, {"-0", 0},
                                    {"4294967295", 4294967295u}}) {
    EXPECT_EQ(settled(std::string("Notifications.setBadge(") + count + ")"), "ok: undefined") << count;
    EXPECT_EQ(std::get<task::NotificationBadge>(request().request).count, sent) << count;
  }
  EXPECT_TRUE(records.empty());
}

// A sound names a file the app ships: an asset address, or its bare path.
TEST(NotificationSound, OnlyAPathInsideTheAssetsIsASound) {
  struct Case {
    // A std::string, because one case holds a NUL in its middle; a C string would end at "ding"
    // and hide it.
    std::string sound;
    std::optional<std::string> path;  // none: refused
    bool silent = false;              // no sound at all
  };
  const Case cases[] = {
      {"asset:/sounds/ding.wav", "sounds/ding.wav"},
      {"/sounds/ding.wav", "sounds/ding.wav"},
      {"sounds/ding.wav", "sounds/ding.wav"},
      {"asset:sounds/ding.wav", "sounds/ding.wav"},
      {"asset:///sounds/ding.wav", "sounds/ding.wav"},
      {"asset:/", std::nullopt, true},
      {"", std::nullopt, true},
      {"https://example.com/ding.wav", std::nullopt},
      {"file:///C:/ding.wav", std::nullopt},
      {"data:audio/wav;base64,AAAA", std::nullopt},
      // Paths that would leave the assets folder.
      {"../../x.wav", std::nullopt},
      {"asset:/sounds/../../x.wav", std::nullopt},
      {"C:\\x.wav", std::nullopt},
      {"sounds\\ding.wav", std::nullopt},
      {"sounds//ding.wav", std::nullopt},
      {"./ding.wav", std::nullopt},
      {std::string("ding\0.wav", 9), std::nullopt},
  };
  for (const Case& c : cases) {
    auto path = sound_path(c.sound);
    // Success without a path means silence, so both kinds of success share this branch and the
    // comparison with `path` tells them apart.
    if (c.path || c.silent) {
      ASSERT_TRUE(path) << c.sound;
      EXPECT_EQ(*path, c.path) << c.sound;
    } else {
      ASSERT_FALSE(path) << c.sound;
      EXPECT_EQ(path.error().message,
                "Notifications.show: `sound` must be a sound the app ships (an asset), not " + c.sound);
      EXPECT_EQ(path.error().error_class, task::ServiceErrorClass::RangeError);
    }
  }
}

TEST_F(NotificationsTest, PressesReachEveryListenerAndWaitWhileNobodyListens) {
  run("globalThis.stopA = Notifications.on('press', e => heard.push('a:' + e.id));"
      "globalThis.stopB = Notifications.on('press', e => heard.push('b:' + e.id));");
  // press() takes a request that must already be queued, so the pump gets its turn first.
  settle();
  press("n1");
  EXPECT_EQ(heard(), R"(["a:n1","b:n1"])");
  // The second stopA() must do nothing: b's listener has to survive it.
  run("stopA(); stopA();");
  press("n2");
  EXPECT_EQ(heard(), R"(["b:n2"])");
  // With no listener the presses wait, in order, for the next one.
  run("stopB();");
  // The pump goes on asking with no listener left; otherwise the second press would find no
  // waiting request.
  press("n3");
  press("n4");
  EXPECT_EQ(heard(), "[]");
  run("Notifications.on('press', e => heard.push('c:' + e.id));");
  // Registering a listener is enough to deliver the stored presses, oldest first, with no new
  // press needed.
  EXPECT_EQ(heard(), R"(["c:n3","c:n4"])");
  press("n5");
  EXPECT_EQ(heard(), R"(["c:n5"])") << "each press is heard once";
  // One pump asks for one press at a time.
  EXPECT_EQ(records.size(), 1u);
}

}  // namespace
}  // namespace qel_js::services::notifications
