// Notification requests, web-view evaluations and web-view downloads
// through the engine's turn: the records the services queue are carried
// out in the turn that follows, their platform commands leave for node 1
// (or the web view) under fresh request ids, and the platform's answers
// settle what waits, or reach the web view's script as onDownload events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/events/downloads/coordinator.h"
#include "qel_core/net/downloads.h"
#include "qel_core/services/request_text.h"
#include "qel_core/state/core_state.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/manifest_readers.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace task = qel_core::executor;
namespace vu = qel_core::records;
namespace op = qel_core::messages;
namespace fs = std::filesystem;
using Kind = task::TaskRecord::Kind;
using namespace std::chrono_literals;

// The Notification commands that leave for node 1, in their text form.
struct NotificationSink final : SurfaceSink {
  // Script errors handed to the sink are dropped, so a test that cares about one has to look for
  // it in the engine's log lines.
  void show_error(const error::ScriptError&) override {}
  // Only Command updates whose code is Notification are kept, as text. An empty `commands`
  // therefore says that no notification command left, not that the engine sent no view updates at
  // all.
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    for (const ViewUpdate& u : updates) {
      const auto* c = u.get_if<vu::Command>();
      if (!c || c->command.code != op::to_byte(op::ViewCommandKind::Notification)) continue;
      commands.push_back(qel_core::services::request_text(c->command));
    }
  }
  // Grows over the whole test and is never cleared, so each comparison covers everything sent
  // since the start, in order.
  std::vector<std::string> commands;
};

// A web view whose script decides its downloads: it logs the offers and
// every state change with its reason or code.
constexpr std::string_view kAskScript = R"(
  import { element, append, prop } from 'qel:rt';
  const view = element('webview');
  prop(view, 'onDownloadPending', (e) => console.log('pending ' + e.id + ' ' + e.filename));
  prop(view, 'onDownload', (e) => console.log(e.state + ' ' + e.id + ' ' + (e.reason || e.code || e.path)));
  append(root, view);
)";

// A web view that reports its downloads to the script.
constexpr std::string_view kDownloadScript = R"(
  import { element, append, prop } from 'qel:rt';
  const view = element('webview');
  prop(view, 'onDownload', (e) => console.log('download ' + e.state + ' ' + (e.code || e.path || '')));
  append(root, view);
)";

// Drives one engine by hand. `queue` stands for what a service asks, `send` for what the platform
// answers, and `run_turn` lets the engine act on both. A test therefore reads replies, commands or
// script lines after a turn, not straight after queueing.
struct WebServicesTurn : ::testing::Test {
  std::shared_ptr<NotificationSink> sink = std::make_shared<NotificationSink>();
  qel_engine::testing::ScriptEngine engine;
  // A reference to the engine's own pointer, so it shows the state once `start` has set it up. It
  // is bound from `engine` and has to stay declared after it.
  std::unique_ptr<EngineState>& state = engine.state;
  // The process id keeps test processes running side by side apart. Tests in one process share the
  // path, which is why each one removes it at its end.
  fs::path data = fs::temp_directory_path() / fmt::format("qel-web-services-{}", ::getpid());

  // Call this before any other helper, since they all reach through `state`. The grants are
  // manifest JSON and must parse, because the value is taken without a check; "{}" grants nothing.
  // The closing turn leaves the engine ready for the test's first request.
  void start(std::string_view grants, std::string_view script = kDownloadScript) {
    EngineSetup setup = qel_engine::testing::script_setup(script);
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    setup.capabilities = qel_core::access::share_grants(
        manifest::read_capabilities(qel_util::json::parse(grants).value())->capabilities);
    // Downloads for which the script names no destination end up beneath this directory, under
    // "downloads".
    setup.data_dir = data;
    engine.start_setup(std::move(setup), sink);
    ASSERT_TRUE(state);
    run_turn(*state);
  }
  // The engine stops before its data directory is removed. The overload with an error code keeps a
  // failed removal from throwing out of the teardown.
  void TearDown() override {
    engine.stop();
    std::error_code ignored;
    fs::remove_all(data, ignored);
  }
  qel_core::state::CoreState& core() { return *state->core_state; }
  // The scripts append their one element to the root, which makes the web view the first child of
  // node 1.
  vu::NodeId web_view() { return state->dispatcher->child_ids(1).at(0); }

  // Only enqueues; the request is carried out by a later `run_turn`. The test keeps its own handle
  // to the reply inside the request and reads the answer through that.
  void queue(task::NotificationTask request) {
    task::TaskRecord record;
    record.kind = Kind::Notification;
    record.payload = std::move(request);
    state->executor->enqueue_and_notify(std::move(record));
  }
  // Hands the event to the engine directly, without the executor's queue, and fails the test if
  // the engine does not take it.
  void send(vu::EventPayload payload, vu::EventKind kind, vu::NodeId target) {
    ASSERT_TRUE(dispatch_event(*state, EngineEvent(op::ElementEventMessage{{std::move(payload), target, kind}}),
                               engine.record->receiver));
  }
  // The text must be valid JSON even where a test wants a bad message: such a message is wrong in
  // its fields, not in its syntax.
  void send_json(std::string_view json, vu::EventKind kind, vu::NodeId target) {
    send(vu::Json{qel_util::json::parse(json).value()}, kind, target);
  }
  // The web view offers the download "d1", a.zip from files.example.
  void offer_d1(vu::NodeId view) {
    send_json(R"({"id":"d1","url":"https://files.example/a.zip","filename":"a.zip"})", vu::EventKind::DownloadOffer,
              view);
  }
  // Turns until the condition holds (the file thread answers in between).
  template <class Condition>
  bool turn_until(Condition done) {
    // At most 200 rounds of 5 ms, so about one second of real time before giving up. The condition
    // is tested first, so one that already holds costs no turn.
    for (int i = 0; i < 200 && !done(); ++i) {
      // Real time has to pass here: the file thread works beside the test, and turns run back to
      // back could all be over before it answers.
      std::this_thread::sleep_for(5ms);
      run_turn(*state);
    }
    // Asked once more so that what the last round's turn brought about still counts.
    return done();
  }
  // Compares whole lines, so the text must include the level and the module in front of the
  // message.
  std::size_t count(std::string_view line) const {
    return static_cast<std::size_t>(std::ranges::count(engine.logger.lines, std::string(line)));
  }
  // The script's lines joined into one string, for the messages of failing checks.
  std::string js() const { return fmt::format("{}", fmt::join(engine.js_lines(), " | ")); }
};

TEST_F(WebServicesTurn, WithoutTheGrantPermissionIsUnavailableAndNothingIsShown) {
  start("{}");
  auto permission = task::make_reply<std::uint8_t>();
  auto shown = task::make_reply<bool>();
  // One request of each sort: two that carry a reply and two that carry none. The first two must
  // be answered and the others must leave no trace in the sink.
  queue({task::NotificationPermission{permission}});
  queue({task::NotificationShow{{"n1", "Title", "Body", false, std::nullopt}, shown}});
  queue({task::NotificationBadge{3}});
  queue({task::NotificationClose{"n1"}});
  run_turn(*state);
  // 3 is the answer for unavailable. It is there after a single turn, as no platform has to be
  // asked, and the show is answered false instead of being left waiting.
  EXPECT_EQ(permission->value, std::optional<std::uint8_t>(3));
  EXPECT_EQ(shown->value, std::optional<bool>(false));
  EXPECT_TRUE(sink->commands.empty()) << fmt::format("{}", fmt::join(sink->commands, " | "));
}

TEST_F(WebServicesTurn, GrantedRequestsGoToNodeOneAndTheirAnswersSettleThem) {
  start(R"({"notifications": true})");
  auto permission = task::make_reply<std::uint8_t>();
  auto shown = task::make_reply<bool>();
  queue({task::NotificationPermission{permission}});
  queue({task::NotificationShow{{"n1", "Hi", "There", true, std::string("ping")}, shown}});
  queue({task::NotificationBadge{4}});
  queue({task::NotificationClose{"n1"}});
  queue({task::NotificationCloseAll{}});
  run_turn(*state);
  run_turn(*state);
  // Request ids count up from 1 and go only to the commands that expect an answer: the permission
  // query gets 1 and the show gets 2, while the badge and both closes carry none. The commands
  // keep the order in which they were queued.
  EXPECT_EQ(sink->commands,
            (std::vector<std::string>{
                "Notification(Permission { id: 1, ask: false })",
                R"(Notification(Show { id: 2, notification: Notification { id: "n1", title: "Hi", body: "There", )"
                R"(silent: true, sound: Some("ping") } }))",
                "Notification(SetBadge(4))", R"(Notification(Close("n1")))", "Notification(CloseAll)"}));
  // Sending the command does not settle the reply; that takes the platform's event with the same
  // id.
  EXPECT_FALSE(permission->value.has_value());
  using F = vu::FieldList;
  // The answers come in the reverse order, 2 before 1, so a match by arrival instead of by id
  // would settle the wrong request.
  send(F{{{"id", 2.0}, {"shown", true}}}, vu::EventKind::Notification, vu::kRootNode);
  send(F{{{"id", 1.0}, {"permission", std::string("granted")}}}, vu::EventKind::Notification, vu::kRootNode);
  run_turn(*state);
  // The platform's word "granted" reaches the waiting request as the number 1.
  EXPECT_EQ(permission->value, std::optional<std::uint8_t>(1));
  EXPECT_EQ(shown->value, std::optional<bool>(true));
}

TEST_F(WebServicesTurn, WhereNoNotificationsShowOnlyTheBadgeGoes) {
  start(R"({"notifications": true})");
  // Set after the start and before the first request, with the grant in place, so that the
  // platform alone is the reason for the refusals below.
  core().pending_answers.platform_shows_notifications = false;
  auto permission = task::make_reply<std::uint8_t>();
  auto shown = task::make_reply<bool>();
  auto activation = task::make_reply<std::string>();
  queue({task::NotificationPermission{permission}});
  queue({task::NotificationShow{{"n1", "Title", "Body", false, std::nullopt}, shown}});
  queue({task::NotificationBadge{2}});
  // Nothing reads this reply. The request is here for the sink's list, which must not contain a
  // Listen command.
  queue({task::NotificationNextActivation{activation}});
  run_turn(*state);
  EXPECT_EQ(permission->value, std::optional<std::uint8_t>(3));
  EXPECT_EQ(shown->value, std::optional<bool>(false));
  EXPECT_EQ(sink->commands, (std::vector<std::string>{"Notification(SetBadge(2))"})) << "no activations are asked for either";
}

TEST_F(WebServicesTurn, ActivationsAreReportedOnceAndReachTheirWaitersInOrder) {
  start(R"({"notifications": true})");
  using F = vu::FieldList;
  // Both activations arrive before anything waits for one, so the engine has to keep them until
  // they are asked for.
  send(F{{{"pressed", std::string("first")}}}, vu::EventKind::Notification, vu::kRootNode);
  send(F{{{"pressed", std::string("second")}}}, vu::EventKind::Notification, vu::kRootNode);
  run_turn(*state);
  auto a = task::make_reply<std::string>();
  auto b = task::make_reply<std::string>();
  auto c = task::make_reply<std::string>();
  // Three waiters for two kept activations: `a` takes "first", `b` takes "second", and `c` stays
  // open until "third" arrives.
  queue({task::NotificationNextActivation{a}});
  queue({task::NotificationNextActivation{b}});
  queue({task::NotificationNextActivation{c}});
  run_turn(*state);
  run_turn(*state);
  EXPECT_EQ(a->value, std::optional<std::string>("first"));
  EXPECT_EQ(b->value, std::optional<std::string>("second"));
  EXPECT_FALSE(c->value.has_value());
  send(F{{{"pressed", std::string("third")}}}, vu::EventKind::Notification, vu::kRootNode);
  run_turn(*state);
  EXPECT_EQ(c->value, std::optional<std::string>("third"));
  // Three requests, one Listen: the later ones rely on the listening already asked for.
  EXPECT_EQ(sink->commands, (std::vector<std::string>{"Notification(Listen)"})) << "activations are asked for once";
}

TEST_F(WebServicesTurn, AnEvaluationHereAnswersThatWebViewsEvaluateNoScripts) {
  start(R"({"webview": {"hosts": ["files.example"]}})");
  auto reply = task::make_reply<task::WebEvaluationOutcome>();
  task::TaskRecord record;
  record.kind = Kind::WebEvaluation;
  // The pair is the time limit in seconds and nanoseconds, here 30 s. The answer below comes
  // without the clock moving, so it is not the limit that ends this evaluation.
  record.payload = task::WebEvaluationTask{web_view(), "document.title", {30, 0}, reply};
  state->executor->enqueue_and_notify(std::move(record));
  run_turn(*state);
  // Two layers: the outer value says that an answer came, the inner one whether it is a result or
  // an error. Here an answer must be present and be an error.
  ASSERT_TRUE(reply->value && !*reply->value);
  EXPECT_EQ(reply->value->error().message, "web views evaluate no scripts here");
  // A refused evaluation must not stay in the pending list, where it would wait for a web view
  // that was never asked.
  EXPECT_TRUE(core().web_evaluations.pending.empty());
}

TEST_F(WebServicesTurn, AnEvaluationThatTimesOutIsCancelledInTheWebView) {
  start(R"({"webview": {"hosts": ["files.example"]}})");
  // With this set the evaluation is sent and stays pending, which is what lets its time limit run
  // out.
  core().web_evaluations.platform_evaluates = true;
  auto reply = task::make_reply<task::WebEvaluationOutcome>();
  task::TaskRecord record;
  record.kind = Kind::WebEvaluation;
  record.payload = task::WebEvaluationTask{web_view(), "for(;;);", {2, 0}, reply};
  state->executor->enqueue_and_notify(std::move(record));
  run_turn(*state);
  // The limit is {2, 0}, that is 2000 ms. At 1999 ms the reply must still be open, and the one
  // further millisecond reaches the limit exactly.
  ASSERT_TRUE(advance_clock(*state, std::chrono::milliseconds(1999), engine.record->receiver, false));
  EXPECT_FALSE(reply->value.has_value());
  ASSERT_TRUE(advance_clock(*state, std::chrono::milliseconds(1), engine.record->receiver, false));
  run_turn(*state);
  ASSERT_TRUE(reply->value.has_value());
  ASSERT_FALSE(*reply->value);
  EXPECT_EQ(reply->value->error().message, "the web view's script did not answer in time");
  // The dispatcher used here does not handle this command and logs a warning with its number. That
  // line is how the test sees that the cancel was sent, and sent once.
  EXPECT_EQ(count("WARN qel_core::commands::dispatcher: view command 26 is not handled yet"), 1u)
      << "CancelEvaluate went to the web view";
}

TEST_F(WebServicesTurn, AGrantedDownloadIsStagedStartedAndPublishedUnderTheDataDirectory) {
  start(R"({"webview": {"hosts": ["files.example"]}})");
  const vu::NodeId view = web_view();
  // Both names try to leave their place: the id holds a slash and a space, and the file name
  // climbs two directories. The paths checked below show what becomes of them.
  send_json(R"({"id":"a/b c","url":"https://files.example/r.txt","filename":"../../r.txt","bytes":5})",
            vu::EventKind::DownloadOffer, view);
  // The file thread prepares the staging area; the start goes to the web view.
  ASSERT_TRUE(turn_until([&] { return !core().downloads.requests.empty(); }));
  const qel_core::net::Download* download = qel_core::net::find_download(core().downloads, view, "a/b c");
  ASSERT_TRUE(download && download->staging);
  // The path is copied out here, because the pointer leads into the engine's download list and the
  // turns below change that list.
  const fs::path staged = download->staging->file;
  // In the id "a/b c" the slash and the space each become an underscore, giving "a_b_c" for the
  // download's folder and for the staging area inside it.
  EXPECT_EQ(staged.parent_path(), data / "downloads" / "a_b_c" / ".qel-download-a_b_c");
  // The test plays the web view and writes the file itself, with the 5 bytes that the offer and
  // the end event name. The stream is a temporary, so the file is closed before the end is
  // reported.
  std::ofstream(staged) << "hello";
  // The key of the sent request is the id the web view must repeat in its reply.
  const std::uint64_t request = core().downloads.requests.begin()->first;

  // Replies that do not name a request are dropped.
  send_json(R"({"id":2.5,"ok":true})", vu::EventKind::WebViewReply, view);
  send_json(R"({"id":-1,"ok":true})", vu::EventKind::WebViewReply, view);
  send_json(fmt::format(R"({{"id":{},"ok":true}})", request), vu::EventKind::WebViewReply, view);
  // The end names the download by its own id, unlike the replies above, which name the request.
  send_json(R"({"id":"a/b c","outcome":"finished","bytes":5})", vu::EventKind::DownloadEnd, view);
  // Of "../../r.txt" only "r.txt" is left, so the file stays in the download's own folder.
  const std::string published = (data / "downloads" / "a_b_c" / "r.txt").string();
  // Two lines are due: "started" follows the web view's confirmation, and "finished" names the
  // published path, so the file can be read after it.
  ASSERT_TRUE(turn_until([&] { return engine.js_lines().size() >= 2; })) << js();
  EXPECT_EQ(engine.js_lines(),
            (std::vector<std::string>{"download started " + published, "download finished " + published}));
  std::ifstream in(published);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "hello");
  EXPECT_FALSE(fs::exists(staged.parent_path())) << "the staging area went";
  EXPECT_TRUE(core().downloads.downloads.empty());
  // Neither a fraction nor a negative number can be a request's id. Each such reply leaves one
  // debug line that quotes it.
  for (std::string_view id : {"2.5", "-1"}) {
    EXPECT_EQ(count(fmt::format("DEBUG qel_core::events::downloads: web view: dropped a reply without a request's id: "
                                R"({{"id":{},"ok":true}})",
                                id)),
              1u)
        << id;
  }
}

TEST_F(WebServicesTurn, ARefusedDownloadFailsForTheScriptAndIsLoggedOnce) {
  start(R"({"webview": {"hosts": ["files.example"]}})");
  const vu::NodeId view = web_view();
  // The host is outside the grant. Two ids share one address, so the script must hear of two
  // failures while the log warns about the address once.
  send_json(R"({"id":"x","url":"https://elsewhere.example/x","filename":"x"})", vu::EventKind::DownloadOffer, view);
  send_json(R"({"id":"y","url":"https://elsewhere.example/x","filename":"y"})", vu::EventKind::DownloadOffer, view);
  // A malformed offer makes nothing; an offer with another payload too.
  send_json(R"({"id":"z","url":"https://files.example/z"})", vu::EventKind::DownloadOffer, view);
  send(vu::NoPayload{}, vu::EventKind::DownloadOffer, view);
  run_turn(*state);
  EXPECT_EQ(engine.js_lines(),
            (std::vector<std::string>{"download failed ERR_ACCESS_DENIED", "download failed ERR_ACCESS_DENIED"}));
  // Looks for the level and the refusal's wording only, so the module name and the rest of the
  // line may vary; `count` would need the exact line.
  const auto refusal = [](const std::string& line) {
    return line.starts_with("WARN") &&
           line.find("the download https://elsewhere.example/x is not granted") != std::string::npos;
  };
  const auto warnings = static_cast<std::size_t>(std::ranges::count_if(engine.logger.lines, refusal));
  EXPECT_EQ(warnings, 1u);
  EXPECT_EQ(count("DEBUG qel_core::net: web view: dropped a malformed download offer: "
                  R"({"id":"z","url":"https://files.example/z"})"),
            1u);
  EXPECT_EQ(core().downloads.downloads.size(), 2u) << "both wait for the web view to confirm the cancel";
}

TEST_F(WebServicesTurn, AnUndecidedOfferIsCancelledAfterAMinuteOfEngineTime) {
  start(R"({"webview": {"hosts": ["files.example"]}})", kAskScript);
  const vu::NodeId view = web_view();
  offer_d1(view);
  run_turn(*state);
  EXPECT_EQ(engine.js_lines(), std::vector<std::string>{"pending d1 a.zip"});
  // One second short of the minute nothing may have been sent; the next second reaches the
  // deadline exactly.
  ASSERT_TRUE(advance_clock(*state, 59s, engine.record->receiver, false));
  run_turn(*state);
  EXPECT_TRUE(core().downloads.requests.empty()) << "still the script's to decide";
  ASSERT_TRUE(advance_clock(*state, 1s, engine.record->receiver, false));
  run_turn(*state);
  ASSERT_EQ(core().downloads.requests.size(), 1u);
  const auto& [request, sent] = *core().downloads.requests.begin();
  EXPECT_EQ(sent.operation, qel_core::net::kCancelDownload);
  // The web view has to confirm the cancel before the download leaves the list.
  send_json(fmt::format(R"({{"id":{},"ok":true}})", request), vu::EventKind::WebViewReply, view);
  run_turn(*state);
  // The reason "timeout" tells the script that the engine cancelled; a cancel the script decides
  // on itself carries "app".
  EXPECT_EQ(engine.js_lines(), (std::vector<std::string>{"pending d1 a.zip", "cancelled d1 timeout"}));
  EXPECT_TRUE(core().downloads.downloads.empty());
}

// An engine with nothing else to do wakes at the offer's deadline: one
// long advance of the clock cancels the offer at its minute, not at the
// advance's end.
TEST_F(WebServicesTurn, AnIdleEngineWakesForAnOffersDeadline) {
  start(R"({"webview": {"hosts": ["files.example"]}})", kAskScript);
  const vu::NodeId view = web_view();
  offer_d1(view);
  run_turn(*state);
  const qel_core::net::Download* offered = qel_core::net::find_download(core().downloads, view, "d1");
  ASSERT_TRUE(offered && offered->deadline);
  // Copied by value before the clock moves, since the advance changes the download that the
  // pointer leads to.
  const vu::Instant decided_by = *offered->deadline;
  // With the offer made at T, its deadline is T+60 and the advance ends at T+600. A cancel sent at
  // the deadline runs out at T+90, well within the advance. Had it been sent only at the end, its
  // deadline would be T+630 and it would not have expired.
  ASSERT_TRUE(advance_clock(*state, 600s, engine.record->receiver, false));
  ASSERT_EQ(core().downloads.requests.size(), 1u);
  const qel_core::net::SentRequest& cancel = core().downloads.requests.begin()->second;
  EXPECT_EQ(cancel.operation, qel_core::net::kCancelDownload);
  // Sent at the minute: its own 30 s ran out in the same advance (marked,
  // kept for a late reply) 30 s after that.
  EXPECT_EQ(cancel.deadline, (vu::Instant{decided_by.secs + 30, decided_by.nanos}));
  EXPECT_TRUE(cancel.expired);
}

TEST_F(WebServicesTurn, AScriptsDestinationMustBeWritableAndAStartMustBeConfirmedInThirtySeconds) {
  const fs::path granted = data / "out";
  fs::create_directories(granted);
  // Doubled braces are the format library's escape for single ones; the one real placeholder is
  // the folder the script may write to.
  start(fmt::format(R"({{"webview": {{"hosts": ["files.example"]}}, "fs": {{"write": ["{}"]}}}})", granted.string()),
        kAskScript);
  const vu::NodeId view = web_view();
  offer_d1(view);
  run_turn(*state);
  std::vector<std::string> answers;
  // Decides through the coordinator, without the script. An empty answer means success and is
  // recorded as "ok". The callback holds `answers` by reference and may run turns later, as the
  // second decision's does.
  const auto decide = [&](std::string path) {
    qel_core::events::downloads::decide_download(
        core(), qel_core::net::DownloadDecision{view, "d1", std::move(path), false, [&](std::string answer) {
                                                  answers.push_back(answer.empty() ? "ok" : answer);
                                                }});
  };
  // This path lies beside the granted folder, not in it. The refusal is given within the call, so
  // no turn is needed before the check.
  decide((data / "elsewhere.zip").string());
  EXPECT_EQ(answers, std::vector<std::string>{"ERR_ACCESS_DENIED"});
  // A refused destination leaves the offer open. Without that, the second decision for the same id
  // could not be accepted.
  EXPECT_EQ(core().downloads.downloads.at(0).state, qel_core::net::to_byte(qel_core::net::DownloadState::Offered));

  decide((granted / "a.zip").string());
  ASSERT_TRUE(turn_until([&] { return !core().downloads.requests.empty(); }));
  // With a destination from the script, the staging area is made in the destination's folder and
  // not under the data directory.
  EXPECT_TRUE(fs::is_directory(granted / ".qel-download-d1"));
  // The test sends no confirmation for the start. After 30 s the decision is answered with
  // ETIMEDOUT and the script hears of the failure.
  ASSERT_TRUE(advance_clock(*state, 30s, engine.record->receiver, false));
  run_turn(*state);
  EXPECT_EQ(answers, (std::vector<std::string>{"ERR_ACCESS_DENIED", "ETIMEDOUT"}));
  EXPECT_EQ(engine.js_lines(), (std::vector<std::string>{"pending d1 a.zip", "failed d1 ETIMEDOUT"}));
  // The stop's confirmation removes the staging area.
  ASSERT_EQ(core().downloads.requests.size(), 1u);
  send_json(fmt::format(R"({{"id":{},"ok":true}})", core().downloads.requests.begin()->first),
            vu::EventKind::WebViewReply, view);
  // Removal is the file thread's work, so it takes turns with real time between them, not a single
  // turn.
  ASSERT_TRUE(turn_until([&] { return core().downloads.downloads.empty(); }));
  EXPECT_FALSE(fs::exists(granted / ".qel-download-d1"));
  EXPECT_EQ(engine.js_lines().size(), 2u) << "the failed download says no more";
}

// A web view whose script decides each offer through the web view's
// `decideDownload`: "no.zip" is cancelled, "far.zip" aimed outside the
// granted folder, "twice.zip" accepted by its relative name and then again,
// the others accepted into the granted folder. Each decision's outcome is
// logged.
std::string deciding_script(const fs::path& granted, const fs::path& far) {
  // The three placeholders take the far path, the granted folder and the granted folder again, in
  // that order. `decide(e)` without a decision is the cancelling form.
  return fmt::format(R"(
  import {{ element, append, prop }} from 'qel:rt';
  const view = element('webview');
  const decide = (e, decision) => view.decideDownload(e.id, decision).then(
      () => console.log('decided ' + e.id),
      (err) => console.log('refused ' + e.id + ' ' + err.code + ' ' + (err.permission || '-') + ' ' + (err.resource || '-')));
  prop(view, 'onDownloadPending', (e) => {{
    if (e.filename === 'no.zip') return decide(e);
    if (e.filename === 'far.zip') return decide(e, {{path: '{}'}});
    // A relative path names a place beneath the granted folder.
    decide(e, {{path: e.filename === 'twice.zip' ? e.filename : '{}/' + e.filename}});
    if (e.filename === 'twice.zip') decide(e, {{path: '{}/again.zip', overwrite: true}});
  }});
  prop(view, 'onDownload', (e) => console.log(e.state + ' ' + e.id + ' ' + (e.reason || e.code || e.path)));
  append(root, view);
)",
                     far.string(), granted.string(), granted.string());
}

TEST_F(WebServicesTurn, TheScriptDecidesItsDownloadsThroughTheWebViewsCall) {
  const fs::path granted = data / "out";
  fs::create_directories(granted);
  start(fmt::format(R"({{"webview": {{"hosts": ["files.example"]}}, "fs": {{"write": ["{}"]}}}})", granted.string()),
        deciding_script(granted, data / "far.zip"));
  const vu::NodeId view = web_view();
  const auto offer = [&](std::string_view id, std::string_view name) {
    send_json(fmt::format(R"({{"id":"{}","url":"https://files.example/{}","filename":"{}"}})", id, name, name),
              vu::EventKind::DownloadOffer, view);
  };
  // Answers the first open request for the given operation, and gives false if there is none. It
  // returns straight after sending because the reply can change the very map the loop walks
  // through.
  const auto reply_ok = [&](std::uint8_t operation) {
    for (const auto& [id, sent] : core().downloads.requests) {
      if (sent.operation != operation) continue;
      send_json(fmt::format(R"({{"id":{},"ok":true}})", id), vu::EventKind::WebViewReply, view);
      return true;
    }
    return false;
  };
  const auto line_count = [&] { return engine.js_lines().size(); };

  // Accepted: staged by the file thread, started once the web view
  // confirms, published at its end.
  offer("d1", "a.zip");
  ASSERT_TRUE(turn_until([&] { return !core().downloads.requests.empty(); })) << js();
  EXPECT_TRUE(fs::is_directory(granted / ".qel-download-d1"));
  ASSERT_TRUE(reply_ok(qel_core::net::kStartDownload));
  // Two lines mean that the decision's promise has settled and that "started" has been reported.
  ASSERT_TRUE(turn_until([&] { return line_count() >= 2; })) << js();
  std::ofstream(granted / ".qel-download-d1" / "a.zip") << "12345";
  send_json(R"({"id":"d1","outcome":"finished","bytes":5})", vu::EventKind::DownloadEnd, view);
  ASSERT_TRUE(turn_until([&] { return core().downloads.downloads.empty(); })) << js();
  // The download may leave the list in the turn that ends the wait, so one more turn lets the
  // script log its last event.
  run_turn(*state);
  const std::string published = (granted / "a.zip").string();
  EXPECT_EQ(engine.js_lines(),
            (std::vector<std::string>{"decided d1", "started d1 " + published, "finished d1 " + published}));
  EXPECT_TRUE(fs::exists(published));
  EXPECT_FALSE(fs::exists(granted / ".qel-download-d1"));

  // Refused for its destination: the offer stays the script's to decide.
  engine.logger.lines.clear();
  // Read after the log is cleared; the waits below count from this number, whatever the clearing
  // left.
  const std::size_t before = line_count();
  offer("d2", "far.zip");
  ASSERT_TRUE(turn_until([&] { return line_count() > before; })) << js();
  // The error names the permission that is lacking, "fs", and the path it was asked for.
  EXPECT_EQ(engine.js_lines().back(), "refused d2 ERR_ACCESS_DENIED fs " + (data / "far.zip").string());
  const qel_core::net::Download* far = qel_core::net::find_download(core().downloads, view, "d2");
  ASSERT_TRUE(far);
  EXPECT_EQ(far->state, qel_core::net::to_byte(qel_core::net::DownloadState::Offered));

  // Accepted twice: the second decision is refused for the state; the
  // first goes on.
  offer("d3", "twice.zip");
  // The first new line was the refusal of d2, the second is the refusal of d3. The accepted
  // decision adds none, as the test never confirms its start. This refusal concerns the state, so
  // it names no permission and no resource.
  ASSERT_TRUE(turn_until([&] { return line_count() > before + 1; })) << js();
  EXPECT_EQ(engine.js_lines().back(), "refused d3 ERR_QEL_DOWNLOAD_STATE - -");
  // The staging area stands in the granted folder although the script gave only "twice.zip", so
  // the relative name was resolved there.
  ASSERT_TRUE(turn_until([&] { return fs::is_directory(granted / ".qel-download-d3"); }));

  // Cancelled: answered once the web view confirms the stop.
  offer("d4", "no.zip");
  // Waits for the state that follows the script's cancel, so that the request to be answered next
  // has been sent.
  ASSERT_TRUE(turn_until([&] {
    const qel_core::net::Download* d = qel_core::net::find_download(core().downloads, view, "d4");
    return d && d->state == qel_core::net::to_byte(qel_core::net::DownloadState::Stopping);
  }));
  // The start of d3 may still be open, so the request is picked by its operation and not by its
  // place in the map.
  ASSERT_TRUE(reply_ok(qel_core::net::kCancelDownload));
  // Four lines since `before`: the refusals of d2 and d3, then "decided d4" and "cancelled d4
  // app".
  ASSERT_TRUE(turn_until([&] { return line_count() >= before + 4; })) << js();
  const std::vector<std::string> lines = engine.js_lines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"decided d4", "cancelled d4 app"}));
  // A confirmed cancel takes the download off the list, whereas the refused d2 stayed on it.
  EXPECT_EQ(qel_core::net::find_download(core().downloads, view, "d4"), nullptr);
}

}  // namespace
}  // namespace qel_engine::engine
