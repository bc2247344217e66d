// The login item and sound requests through the run queue's dispatcher:
// grants, the login item's thread and its answers, the sound players'
// refusals, registrations and commands.
#include "qel_core/frame/requests/device_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "qel_core/access/denied_message.h"
#include "qel_core/executor/requests.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/service_requests.h"
#include "qel_util/thread.h"
#include "testing/capturing_logger.h"

namespace qel_core::frame::requests::device_tests {
namespace {

using executor::LoginItemAnswer;
using executor::LoginItemFailure;
using Kind = executor::TaskRecord::Kind;

// Base of both fixtures below. It captures the log and keeps the runtime scope open for the whole
// test, since requests run directly from the test body.
struct DeviceScene : qel_core::frame::testing::CoreFixture {
  qel_testing::CapturingLogger log;
  reactive::RuntimeScope scope{runtime};

  // Replaces the whole grant scope and the read roots rather than adding to them, so grant("{}")
  // withdraws what a fixture's constructor granted. The document must be valid JSON, because the
  // parse result is dereferenced unchecked.
  void grant(std::string_view document, access::ReadRoots roots = {}) {
    access::GrantScope scope{.main = access::parse_capabilities(*qel_util::json::parse(document)).capabilities};
    core.dispatcher.set_grants(std::make_shared<const access::GrantScope>(std::move(scope)), std::move(roots));
  }
  void run(executor::TaskRecord record) { frame::run_service_request(core, std::move(record)); }
  // Matches on the start of the line, so the result holds whole lines with their level and target.
  // Tests compare the full list, which also catches extra lines at that level.
  std::vector<std::string> lines_at(std::string_view level) const {
    std::vector<std::string> out;
    for (const std::string& line : log.lines) {
      if (line.starts_with(level)) out.push_back(line);
    }
    return out;
  }
};

// ---- Login item -----------------------------------------------------------------

// Answers from a script of statuses (or failures), recording each call
// and the thread it ran on.
struct ScriptedBackend final : state::LoginItemBackend {
  // Held for the whole of next, so that recording a call and taking its answer are one step.
  std::mutex mutex;
  std::deque<std::expected<std::uint8_t, std::string>> answers;
  std::vector<std::string> calls;
  bool throws = false;

  // The call is recorded before anything can fail, so calls also lists the ones that throw or
  // answer with an error.
  std::expected<std::uint8_t, std::string> next(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(call + " on " + qel_util::thread::current_name());
    // The exchange resets the flag, so one call throws and the following one works again. The
    // throw comes before the script is read and uses up no answer.
    if (std::exchange(throws, false)) throw std::runtime_error("registry exploded");
    // An exhausted script reads as not registered, so a test that needs just a "false" can leave
    // answers empty.
    if (answers.empty()) return state::kLoginItemNotRegistered;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::expected<std::uint8_t, std::string> status() override { return next("status"); }
  // The answer is the status after the change and comes from the same script as status(), so a
  // test must list answers in the order of its requests, whatever their kind.
  std::expected<std::uint8_t, std::string> set_enabled(bool enabled) override {
    return next(enabled ? "enable" : "disable");
  }
};

// Flattens an answer to one string, so a mismatch prints readably. The message is kept for system
// failures alone; the other two kinds are told apart by their name.
std::string answer_text(const LoginItemAnswer& answer) {
  if (answer) return *answer ? "true" : "false";
  switch (answer.error().kind) {
    case LoginItemFailure::kUnsupported: return "unsupported";
    case LoginItemFailure::kNotGranted: return "not granted";
    case LoginItemFailure::kSystem: return "failed: " + answer.error().message;
  }
  return "?";
}

// Runs the real login item service and its real thread over a scripted backend. The thread starter
// is wrapped to count starts and to fail on demand.
struct LoginItem : DeviceScene, ::testing::Test {
  std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
  int starts = 0;
  int failing_starts = 0;

  LoginItem() {
    grant(R"({"application": true})");
    state::LoginItemService& service = core.device_services.login_item;
    service.backend = backend;
    // The service's own starter is moved into the wrapper before the assignment replaces it, so a
    // start that is not made to fail still creates a real thread.
    service.start_thread = [this, real = std::move(service.start_thread)](std::function<void()> body) {
      // Counts attempts, not successes: one failed start followed by a good one gives 2.
      ++starts;
      if (failing_starts > 0) {
        --failing_starts;
        return std::expected<std::thread, std::string>(std::unexpected(std::string("no threads left")));
      }
      return real(std::move(body));
    };
  }
  // Queues one request and runs the executor until it is answered.
  std::string ask(std::uint8_t request) {
    // The slot is shared with the queued task, and the test reads the answer out of it.
    auto slot = executor::make_reply<LoginItemAnswer>();
    run(executor::TaskRecord{Kind::LoginItem, 0, executor::LoginItemTask{request, slot}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The answer may come from another thread, so the executor is pumped by hand with a short
    // sleep between rounds. The deadline turns a lost answer into "no answer" instead of a hanging
    // test.
    while (!slot->value && std::chrono::steady_clock::now() < deadline) {
      executor->run_ready();
      if (!slot->value) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return slot->value ? answer_text(*slot->value) : "no answer";
  }
};

// Covers the requests that are settled before the backend is needed. A query without the grant or
// without a backend reads as false, while a change reports why it failed.
TEST_F(LoginItem, RefusalsAnswerAtOnceWithoutAThread) {
  struct Case {
    const char* grants;
    bool backend;
    std::uint8_t request;
    const char* answer;
  };
  const Case cases[] = {
      {"{}", true, executor::LoginItemTask::kQuery, "false"},
      {"{}", true, executor::LoginItemTask::kEnable, "not granted"},
      {"{}", true, executor::LoginItemTask::kDisable, "not granted"},
      {R"({"application": true})", false, executor::LoginItemTask::kQuery, "false"},
      {R"({"application": true})", false, executor::LoginItemTask::kEnable, "unsupported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} backend {} request {}", c.grants, c.backend, c.request));
    grant(c.grants);
    // Set anew in each round, because the previous case may have removed the backend.
    core.device_services.login_item.backend = c.backend ? backend : nullptr;
    EXPECT_EQ(ask(c.request), c.answer);
  }
  // Checked after the loop, so these hold for the five cases together: no start was attempted, no
  // backend call was made and no channel was left behind.
  EXPECT_EQ(starts, 0);
  EXPECT_TRUE(backend->calls.empty());
  EXPECT_FALSE(core.device_services.login_item.channel.has_value());
}

TEST_F(LoginItem, OneThreadServesEveryRequestInOrder) {
  // One status for each of the four requests below, taken from the front.
  backend->answers = {state::kLoginItemEnabled, state::kLoginItemEnabled, state::kLoginItemTurnedOff,
                      state::kLoginItemNotRegistered};
  EXPECT_EQ(ask(executor::LoginItemTask::kEnable), "true");
  EXPECT_EQ(ask(executor::LoginItemTask::kQuery), "true");
  EXPECT_EQ(ask(executor::LoginItemTask::kQuery), "false") << "turned off by the user reads as disabled";
  EXPECT_EQ(ask(executor::LoginItemTask::kDisable), "false");
  EXPECT_EQ(starts, 1);
  // The thread name in each entry shows that the backend ran on the login item's thread and not on
  // the test's, and the list shows the order of the calls.
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"enable on qel-login-item", "status on qel-login-item",
                                                      "status on qel-login-item", "disable on qel-login-item"}));
}

// Both requests are queued before the executor runs. The two scripted states differ, so answers
// delivered to the wrong slot would come out as false and true instead of true and false.
TEST_F(LoginItem, RequestsQueuedTogetherAreAnsweredEachWithItsOwnState) {
  backend->answers = {state::kLoginItemEnabled, state::kLoginItemNotRegistered};
  auto on = executor::make_reply<LoginItemAnswer>();
  auto off = executor::make_reply<LoginItemAnswer>();
  run(executor::TaskRecord{Kind::LoginItem, 0, executor::LoginItemTask{executor::LoginItemTask::kEnable, on}});
  run(executor::TaskRecord{Kind::LoginItem, 0, executor::LoginItemTask{executor::LoginItemTask::kDisable, off}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((!on->value || !off->value) && std::chrono::steady_clock::now() < deadline) {
    executor->run_ready();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Stops the test here on a timeout, since the lines below dereference both slots.
  ASSERT_TRUE(on->value && off->value);
  EXPECT_EQ(answer_text(*on->value), "true");
  EXPECT_EQ(answer_text(*off->value), "false");
}

// The backend is present and is asked each time, but reports that a login item is impossible. A
// change then gets the same "unsupported" as with no backend at all.
TEST_F(LoginItem, ARunThatCannotHaveOneAnswersAQueryFalseAndFailsAChange) {
  backend->answers = {state::kLoginItemImpossible, state::kLoginItemImpossible, state::kLoginItemImpossible};
  EXPECT_EQ(ask(executor::LoginItemTask::kQuery), "false");
  EXPECT_EQ(ask(executor::LoginItemTask::kEnable), "unsupported");
  EXPECT_EQ(ask(executor::LoginItemTask::kDisable), "unsupported");
}

TEST_F(LoginItem, BackendFailuresFailThatRequestOnly) {
  backend->answers = {std::unexpected(std::string("access denied")), state::kLoginItemEnabled};
  EXPECT_EQ(ask(executor::LoginItemTask::kEnable), "failed: access denied");
  // Set between two requests, so it hits the query below and leaves the scripted enabled status
  // for the request after it.
  backend->throws = true;
  // The exception is caught on the login item's thread and answered with a fixed text; its own
  // message, "registry exploded", is not in the answer.
  EXPECT_EQ(ask(executor::LoginItemTask::kQuery), "failed: the login item's backend panicked");
  EXPECT_EQ(ask(executor::LoginItemTask::kEnable), "true") << "the thread carries on";
  // Neither the error nor the exception ended the thread, so no second start was needed.
  EXPECT_EQ(starts, 1);
}

TEST_F(LoginItem, AThreadThatCannotStartFailsTheRequestAndTheNextOneTriesAgain) {
  failing_starts = 1;
  backend->answers = {state::kLoginItemEnabled};
  // The caller gets the general text, and the starter's reason, "no threads left", appears in the
  // log line checked next.
  EXPECT_EQ(ask(executor::LoginItemTask::kEnable), "failed: cannot start the login item's thread");
  EXPECT_EQ(lines_at("ERROR"), std::vector<std::string>{"ERROR qel_core::frame::requests::login_item: cannot start the "
                                                        "login item's thread: no threads left"});
  // A failed start must leave no channel, because a held channel would make the next request send
  // to a thread that does not exist instead of starting one.
  EXPECT_FALSE(core.device_services.login_item.channel.has_value());
  EXPECT_EQ(ask(executor::LoginItemTask::kEnable), "true");
  EXPECT_EQ(starts, 2);
}

TEST_F(LoginItem, AThreadThatStoppedAnswersThatItStopped) {
  // Starts the thread and gives the service a channel. The script is empty, so the query reads as
  // not registered.
  EXPECT_EQ(ask(executor::LoginItemTask::kQuery), "false");
  // The thread goes away while the core still holds its channel.
  state::LoginItemService& service = core.device_services.login_item;
  auto [sender, receiver] = qel_util::channel<state::LoginItemMessage>();
  // Swaps in the sender of a fresh channel whose receiver is destroyed on the next line. The
  // service still holds a channel, so it takes its thread to be running and finds out otherwise
  // when the request goes unanswered.
  service.channel = std::move(sender);
  { auto gone = std::move(receiver); }
  EXPECT_EQ(ask(executor::LoginItemTask::kEnable), "failed: the login item's thread stopped before it answered");
}

// ---- Sound ----------------------------------------------------------------------

struct RecordingSound final : state::SoundBackend {
  bool can_play = true;
  std::vector<std::string> requests;
  std::vector<executor::AudioChannelRef> channels;
  bool available() override { return can_play; }
  // Writes each command as "name id", followed by the source and root for an Open or the address
  // for a LoadUrl, so tests can compare plain strings.
  void request(const executor::SoundCommand& command) override {
    std::string line = fmt::format("{} {}", executor::command_name(command), executor::command_id(command));
    if (const auto* open = std::get_if<executor::sound_command::Open>(&command)) {
      line += " " + open->src;
      if (!open->root.empty()) line += " beneath " + open->root;
    }
    if (const auto* load = std::get_if<executor::sound_command::LoadUrl>(&command)) line += " " + load->url;
    requests.push_back(line);
    // Commands without a channel add nothing here, so positions in channels need not match
    // positions in requests.
    if (const executor::AudioChannelRef* channel = executor::command_channel(command)) channels.push_back(*channel);
  }
};

// What a channel holds: its Failed reports as "kind message", then
// "closed" when it is closed.
std::vector<std::string> reports(executor::AudioChannel& channel) {
  std::vector<std::string> out;
  // The waker does nothing, because the channel is read in a loop by hand and nobody waits to be
  // woken.
  const executor::Waker waker{std::make_shared<const std::function<void()>>([] {})};
  // Drains the channel until it is pending or closed. A result that does not end in "closed"
  // therefore means that the channel is still open.
  for (;;) {
    executor::AudioChannel::Received received = channel.receive(waker);
    if (std::holds_alternative<executor::AudioChannel::Pending>(received)) return out;
    if (std::holds_alternative<executor::AudioChannel::Closed>(received)) {
      out.push_back("closed");
      return out;
    }
    const auto* failed = std::get_if<executor::audio_event::Failed>(&std::get<executor::AudioEvent>(received));
    out.push_back(failed ? fmt::format("{} {}", executor::event_code(failed->error), failed->message) : "other");
  }
}

// Grants sound, one network host and one read root, so a test can step outside exactly one of
// them.
struct Sound : DeviceScene, ::testing::Test {
  Sound() { grant(R"({"audio": true, "network": {"hosts": ["sounds.test"]}})", {.manifest = {"/music"}}); }

  // Returns the channel that was handed to the request, through which the player's refusal or
  // closing is then observed.
  executor::AudioChannelRef open(std::uint32_t id, std::string source) {
    auto channel = std::make_shared<executor::AudioChannel>();
    run(executor::sound_record(executor::sound_command::Open{id, std::move(source), {}, channel}));
    return channel;
  }
  executor::AudioChannelRef load_url(std::uint32_t id, std::string url) {
    auto channel = std::make_shared<executor::AudioChannel>();
    run(executor::sound_record(executor::sound_command::LoadUrl{id, std::move(url), 0, {}, channel}));
    return channel;
  }
  void command(executor::SoundCommand command) { run(executor::sound_record(std::move(command))); }
  std::uint8_t availability() {
    executor::ByteQuery query = executor::query_core();
    std::optional<std::expected<std::uint8_t, std::string>> answer;
    executor->insert_task(executor::kCoreOwnerTag, executor::make_future([&](const executor::Waker& waker) {
                            answer = query.poll(waker);
                            return answer ? executor::Poll::Ready : executor::Poll::Pending;
                          }));
    executor->run_ready();
    // 255 marks a query that did not finish in the one run or that failed, which keeps it apart
    // from the real answers 0 and 1.
    return answer && *answer ? **answer : 255;
  }
};

using Lines = std::vector<std::string>;

TEST_F(Sound, WithoutTheAudioGrantEveryPlayerIsRefusedAndOneWarningIsLogged) {
  grant("{}");
  auto backend = std::make_shared<RecordingSound>();
  core.device_services.sound.backend = backend;
  // Two players are refused separately, each through its own channel, yet the log check below
  // expects a single warning for both.
  for (std::uint32_t id : {1u, 2u}) {
    auto channel = open(id, "a.wav");
    EXPECT_EQ(reports(*channel), (Lines{"not-allowed sound is not granted", "closed"}));
  }
  EXPECT_EQ(lines_at("WARN"), std::vector<std::string>{"WARN qel_core::commands: sound is not granted: add "
                                                       "`\"audio\": true` to capabilities in qel.json"});
  EXPECT_TRUE(backend->requests.empty());
  EXPECT_TRUE(core.device_services.sound.players.empty());
}

TEST_F(Sound, ARefusedSourceNamesTheSectionItNeeds) {
  core.device_services.sound.backend = std::make_shared<RecordingSound>();
  struct Case {
    bool url;
    std::string source;
    const char* section;
  };
  // Each source misses the fixture's grants in its own way: a host not listed, a path outside
  // /music, a path that starts with /music but leaves it through "..", and a bare file name passed
  // as a URL, which is judged as a file.
  const Case cases[] = {
      {true, "https://other.test/a.mp3", "network"},
      {false, "/private/a.wav", "fs"},
      {false, "file:///music/../private/a.wav", "fs"},
      {true, "chime.wav", "fs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // The check below compares the complete list of warnings, so those of the earlier cases must
    // go first.
    log.lines.clear();
    auto channel = c.url ? load_url(3, c.source) : open(3, c.source);
    EXPECT_EQ(reports(*channel),
              (Lines{fmt::format("not-allowed the source is not granted by capabilities.{}", c.section), "closed"}));
    EXPECT_EQ(lines_at("WARN"), std::vector<std::string>{fmt::format("WARN qel_core::commands: `{}` is not granted by "
                                                                     "capabilities.{}: {}",
                                                                     c.source, c.section,
                                                                     access::media_source_hint(c.source, std::nullopt))});
  }
  EXPECT_TRUE(core.device_services.sound.players.empty());
}

// The address is on the granted host, so the failure comes from the fixture having no backend and
// not from a grant.
TEST_F(Sound, WithNothingThatPlaysThePlayerHearsSoAndIsClosed) {
  auto channel = load_url(4, "https://sounds.test/a.mp3");
  EXPECT_EQ(reports(*channel), (Lines{"unavailable nothing plays sound here", "closed"}));
  EXPECT_TRUE(core.device_services.sound.players.empty());
  EXPECT_EQ(availability(), 0);
}

TEST_F(Sound, GrantedPlayersRegisterAndTheirCommandsReachTheBackend) {
  namespace cmd = executor::sound_command;
  auto backend = std::make_shared<RecordingSound>();
  core.device_services.sound.backend = backend;
  EXPECT_EQ(availability(), 1);
  auto first = load_url(5, "https://sounds.test/a.mp3");
  // Reuses id 5 on purpose, to show what happens to the player already registered under it.
  auto second = open(5, "file:///music/b.wav");
  command(cmd::Resume{5});
  EXPECT_EQ(core.device_services.sound.players.at(5), second) << "the later player under an id replaces the first";
  command(cmd::Close{5});
  // Close reaches the second player's channel. The replaced first player gets no report at all,
  // neither a failure nor a close.
  EXPECT_EQ(reports(*second), Lines{"closed"});
  EXPECT_TRUE(reports(*first).empty()) << "still open";
  // Both commands are dropped: id 5 was removed by the Close above, and id 6 was never opened.
  // This is why the list below stops at "Close 5".
  command(cmd::Resume{5});
  command(cmd::Stop{6});
  EXPECT_EQ(backend->requests,
            (Lines{"LoadUrl 5 https://sounds.test/a.mp3", "Open 5 /music/b.wav beneath /music", "Resume 5", "Close 5"}))
      << "a file: URL is played from its path, opened beneath the read root that holds it; commands of unknown "
         "players are dropped";
  // Index 1 is the Open, after the LoadUrl at 0, so the backend got the very channel the test
  // holds.
  EXPECT_EQ(backend->channels.at(1), second);
  // The backend is asked again for each query, so the answer changes without any new registration.
  backend->can_play = false;
  EXPECT_EQ(availability(), 0);
}

}  // namespace
}  // namespace qel_core::frame::requests::device_tests
