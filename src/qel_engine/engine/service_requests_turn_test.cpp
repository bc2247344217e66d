// The core's run queue and the platform's answers through the engine's
// turn. Records queued on the executor are carried out in the turn that
// follows: picks and URL openings become commands on node 1 under fresh
// request ids (or are refused quietly, the refusal logged once), and the
// platform's answers on node 1 settle what waits under those ids without
// reaching the script. A back press and the cancel shortcut close the open
// overlay that listens to onCancel.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/executor/requests.h"
#include "qel_core/executor/task.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/services/request_text.h"
#include "qel_core/state/core_state.h"
#include "qel_core/state/warn_once.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_engine/host_channel.h"
#include "qel_engine/manifest_readers.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace task = qel_core::executor;
namespace vu = qel_core::records;
namespace op = qel_core::messages;
using Kind = task::TaskRecord::Kind;
using namespace std::chrono_literals;

// The whole line as the test logger keeps it, with level and target in front, because `count`
// compares complete lines.
constexpr std::string_view kPickerRefusal =
    "WARN qel_core::commands: the picker is not granted: add `\"picker\": true` to capabilities in qel.json";

// The platform commands the turns send to node 1: their code, id and text.
struct RootCommandSink final : SurfaceSink {
  // One recorded command, copied out of the update so that it stays readable after the updates are
  // gone.
  struct Command {
    std::uint8_t code = 0;
    std::uint32_t id = 0;
    std::string text;
  };
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    // Updates that are no command, and commands whose arguments are not boxed, are passed over. A
    // test that expects an empty `commands` therefore says nothing about other view updates.
    for (const ViewUpdate& u : updates) {
      const auto* c = u.get_if<vu::Command>();
      if (!c) continue;
      const auto* boxed = std::get_if<vu::ViewCommand::Boxed>(&c->command.args);
      if (!boxed) continue;
      // The code tells which type the box holds. The static_cast checks nothing at run time, so
      // each cast must stay under the test of its own code.
      const std::uint8_t code = c->command.code;
      if (code == op::to_byte(op::ViewCommandKind::OpenUrl)) {
        const auto* open = static_cast<const op::OpenUrlCommand*>(boxed->get());
        commands.push_back({code, open->request, open->url});
      } else if (code == op::to_byte(op::ViewCommandKind::PickImages) ||
                 code == op::to_byte(op::ViewCommandKind::PickFiles)) {
        const auto* pick = static_cast<const op::PickCommand*>(boxed->get());
        // The pick's options are kept as their printed request text, which lets a test compare all
        // of them in one string.
        commands.push_back({code, pick->id, qel_core::services::request_text(c->command)});
      }
    }
  }
  std::vector<Command> commands;
};

// The root hears each answer kind it may be sent, and an overlay (placed
// at a point, so shown without an anchor) listens to onCancel.
constexpr std::string_view kAnswerScript = R"(
  import { element, append, prop } from 'qel:rt';
  globalThis.rt = { element, append, prop };
  for (const name of ['onDialog', 'onImageInfo', 'onClipboard', 'onPick', 'onOpenUrl', 'onFileRequest',
                      'onNotification', 'onKeyCommand', 'onClipboardWrite', 'onInsets'])
    prop(root, name, () => console.log('root ' + name));
  const card = element('overlay');
  append(card, element('view'));
  prop(card, 'onCancel', () => console.log('cancel'));
  append(root, card);
)";

// Runs an engine on the answer script with a recording sink. A test calls `start` with its grants,
// queues records with `pick` or `open_url` or dispatches platform events with `send`, runs turns,
// and then reads the reply slots, the sink's commands and the log. Queued records wait for the
// next turn.
struct ServiceRequestsTurn : ::testing::Test {
  std::shared_ptr<RootCommandSink> sink = std::make_shared<RootCommandSink>();
  qel_engine::testing::ScriptEngine engine;
  // A reference to the engine's own pointer, so it shows the state that `start` creates. It must
  // stay declared after `engine`, which it binds to.
  std::unique_ptr<EngineState>& state = engine.state;

  // `grants` is the JSON text of the capabilities object; text that does not parse makes value()
  // fail here rather than in the turn. The host link is optional, and without one the engine runs
  // with no embedding application.
  void start(std::string_view grants, std::shared_ptr<host_channel::HostLink> host_link = nullptr) {
    EngineSetup setup = qel_engine::testing::script_setup(kAnswerScript);
    setup.host_link = std::move(host_link);
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    setup.capabilities = qel_core::access::share_grants(
        manifest::read_capabilities(qel_util::json::parse(grants).value())->capabilities);
    engine.start_setup(std::move(setup), sink);
    ASSERT_TRUE(state);
    // The first turn runs before the test queues anything, so the test's own turns begin after the
    // script's start.
    run_turn(*state);
  }
  void TearDown() override { engine.stop(); }

  qel_core::state::CoreState& core() { return *state->core_state; }

  // Queues a pick and returns the slot its answer will land in. The record's sender shares that
  // slot, so the caller sees the result there once a later turn settles it; until then `result` is
  // empty.
  qel_util::Rc<task::ReplySlot> pick(Kind kind, std::variant<task::ImagePickerOptions, task::FilePickerOptions> options =
                                                    task::ImagePickerOptions{}) {
    auto slot = qel_util::Rc<task::ReplySlot>::make();
    task::TaskRecord record;
    record.kind = kind;
    record.payload = task::PickerTask{task::ReplySender(slot), std::move(options)};
    state->executor->enqueue_and_notify(std::move(record));
    return slot;
  }
  // Queues an opening under the same scheme: the returned reply and the one in the record are
  // shared, and `value` stays empty until the URL is refused or answered.
  task::ReplyRef<bool> open_url(std::string url) {
    task::ReplyRef<bool> reply = task::make_reply<bool>();
    task::TaskRecord record;
    record.kind = Kind::OpenUrl;
    record.payload = task::OpenUrlTask{std::move(url), reply};
    state->executor->enqueue_and_notify(std::move(record));
    return reply;
  }
  // Hands the event to the engine directly, without going through the executor. The target is the
  // root unless a test names another node. A failed assertion here ends only this helper, not the
  // calling test.
  void send(vu::EventPayload payload, vu::EventKind kind, vu::NodeId target = vu::kRootNode) {
    ASSERT_TRUE(dispatch_event(*state, EngineEvent(op::ElementEventMessage{{std::move(payload), target, kind}}),
                               engine.record->receiver));
  }
  // Counts lines equal to the whole text, so a line that merely contains it does not count.
  std::size_t count(std::string_view line) const {
    return static_cast<std::size_t>(std::ranges::count(engine.logger.lines, std::string(line)));
  }
  bool heard(std::string_view line) const {
    const std::vector<std::string> lines = engine.js_lines();
    return std::ranges::find(lines, std::string(line)) != lines.end();
  }
  // All script lines in one string, for the message of a failed expectation.
  std::string js() const { return fmt::format("{}", fmt::join(engine.js_lines(), " | ")); }
};

// A slot with no result yet, or with an error, gives the single entry "(no list)". That keeps it
// apart from an empty pick, which gives an empty vector.
std::vector<std::string> paths_of(const task::ReplySlot& slot) {
  std::vector<std::string> paths;
  if (!slot.result || !*slot.result) return {"(no list)"};
  for (const task::PickedEntry& entry : **slot.result) paths.push_back(entry.path);
  return paths;
}

TEST_F(ServiceRequestsTurn, PicksWithoutTheGrantAreEmptyAndTheRefusalIsLoggedOnce) {
  start("{}");
  // Two picks of different kinds are used on purpose: both are refused with the same text, so a
  // single log line shows that the text, not the kind, decides what counts as a repeat.
  const auto first = pick(Kind::PickImages);
  const auto second = pick(Kind::PickFiles, task::FilePickerOptions{});
  run_turn(*state);
  for (const auto& slot : {first, second}) {
    ASSERT_TRUE(slot->result.has_value());
    ASSERT_TRUE(slot->result->has_value()) << "a refusal is an empty pick, not an error";
    EXPECT_TRUE((*slot->result)->empty());
  }
  EXPECT_EQ(count(kPickerRefusal), 1u);
  EXPECT_TRUE(sink->commands.empty());
}

TEST_F(ServiceRequestsTurn, AGrantedPickGoesToNodeOneUnderTheNextIdAndItsAnswerSettlesIt) {
  start(R"({"picker": true})");
  // Both picks are queued before the turn runs, and the commands leave in queue order: the image
  // pick first, then the file pick.
  const auto images = pick(Kind::PickImages, task::ImagePickerOptions{.multiple = true, .limit = 2});
  const auto files = pick(Kind::PickFiles, task::FilePickerOptions{false, {{"Text", {"txt", "md"}}}});
  run_turn(*state);
  ASSERT_EQ(sink->commands.size(), 2u);
  // Copies rather than references, since a later turn appends to `commands` and may move its
  // elements.
  const RootCommandSink::Command a = sink->commands[0], b = sink->commands[1];
  EXPECT_EQ(a.code, op::to_byte(op::ViewCommandKind::PickImages));
  EXPECT_EQ(a.text, "PickImages(PickRequest { limit: 2, max_dimension: None, quality: None, format: Compatible })");
  EXPECT_EQ(b.code, op::to_byte(op::ViewCommandKind::PickFiles));
  EXPECT_EQ(b.id, a.id + 1) << "each pick takes the next picker id";
  // The options name no limit, yet the request carries `limit: 1`; the image pick above asked for
  // 2 and kept it.
  EXPECT_EQ(b.text,
            R"(PickFiles(FilePickRequest { limit: 1, filters: [FileFilter { name: "Text", extensions: ["txt", "md"] }], )"
            "max_size: None })");
  EXPECT_FALSE(images->result.has_value());

  // Answers come in any order; an id nobody waits under is dropped, and
  // none of them reaches the root's onPick.
  qel_engine::testing::TempDir picked;
  // Real files on disk, because the paths in an answer are read before the pick settles. The
  // directory object has to outlive the loop below.
  const std::string notes = picked.write("notes.md", "# notes").string();
  const std::string a_png = picked.write("a.png", "a").string();
  const std::string b_png = picked.write("b.png", "b").string();
  // The second pick is answered first, then an unknown id, then the first pick. Each entry pairs a
  // display name with a path, and only the path is compared below.
  send(vu::PickAnswer{b.id, {{"notes.md", notes}}}, vu::EventKind::Pick);
  send(vu::PickAnswer{9999, {{"x", "/x"}}}, vu::EventKind::Pick);
  send(vu::PickAnswer{a.id, {{"a.png", a_png}, {"b.png", b_png}}}, vu::EventKind::Pick);
  // The files are read off the engine thread: the answers come in later
  // turns.
  for (int i = 0; i < 400 && !(files->result && images->result); ++i) {
    // The loop stops as soon as both picks are settled. At worst it makes 400 turns with 5 ms
    // sleeps, about two seconds, after which a missing result shows up as "(no list)" in the
    // checks.
    run_turn(*state);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(paths_of(*files), (std::vector<std::string>{notes}));
  EXPECT_EQ(paths_of(*images), (std::vector<std::string>{a_png, b_png}));
  EXPECT_EQ(count("DEBUG qel_core::events: dropped the pick answer 9999: nothing waits for it"), 1u);
  EXPECT_FALSE(heard("root onPick")) << js();

  // The next pick continues the count.
  (void)pick(Kind::PickImages);
  run_turn(*state);
  ASSERT_EQ(sink->commands.size(), 3u);
  // With ids n and n + 1 for the first two picks, this one takes n + 2. The stray answer for 9999
  // did not move the count.
  EXPECT_EQ(sink->commands[2].id, b.id + 1);
}

// A picker backend the core holds carries a granted pick out itself: no
// command leaves for node 1, the pick waits on the backend's operation and
// its answer settles the pick in a later turn, whichever thread woke it.
TEST_F(ServiceRequestsTurn, APickerBackendCarriesThePickOut) {
  // A backend driven by the test: `pick` records the options and returns an operation, and
  // `finish` supplies the answer from any thread. `answer` and `waker` are shared between the two
  // sides and are touched only under `lock`.
  struct Backend final : qel_core::state::PickerBackend {
    struct Operation final : qel_core::state::PickOperation {
      explicit Operation(Backend& owner) : owner(owner) {}
      std::optional<task::PickResult> poll(const task::Waker& waker) override {
        // Looking for the answer and storing the waker happen under one lock. If they were split,
        // `finish` could run in between, find no waker, and the pick would never be woken.
        std::lock_guard hold(owner.lock);
        if (!owner.answer) {
          owner.waker = waker;
          return std::nullopt;
        }
        // The exchange empties `answer`, so one result is given out once.
        return std::exchange(owner.answer, std::nullopt);
      }
      // The operation refers to its backend without owning it, so the backend has to live as long
      // as any operation it returned.
      Backend& owner;
    };
    std::unique_ptr<qel_core::state::PickOperation> pick(
        const std::variant<task::ImagePickerOptions, task::FilePickerOptions>& options) override {
      asked.push_back(options);
      return std::make_unique<Operation>(*this);
    }
    void finish(task::PickResult result) {
      std::optional<task::Waker> woken;
      {
        // The waker is taken out under the lock but called after it is released. A wake that led
        // straight to `poll` on this thread would otherwise lock the same std::mutex twice.
        std::lock_guard hold(lock);
        answer = std::move(result);
        woken = std::exchange(waker, std::nullopt);
      }
      // No waker means nobody has polled yet; the next poll then finds the answer by itself.
      if (woken) woken->wake();
    }
    std::vector<std::variant<task::ImagePickerOptions, task::FilePickerOptions>> asked;
    std::mutex lock;
    std::optional<task::PickResult> answer;
    std::optional<task::Waker> waker;
  };
  start(R"({"picker": true})");
  auto backend = std::make_shared<Backend>();
  // Set after `start`, since the core exists only from then on, and before the turn that carries
  // the pick out.
  core().requests.picker_backend = backend;
  const auto files = pick(Kind::PickFiles, task::FilePickerOptions{.limit = 3, .max_size = 10});
  run_turn(*state);
  EXPECT_TRUE(sink->commands.empty()) << "the platform is not asked";
  ASSERT_EQ(backend->asked.size(), 1u);
  EXPECT_EQ(std::get<task::FilePickerOptions>(backend->asked[0]).max_size, std::optional<std::uint64_t>(10));
  EXPECT_FALSE(files->result.has_value());
  // The wake comes from a foreign thread, and the join makes sure that answer and wake are both
  // done before the first turn of the loop below. The loop therefore needs no sleep.
  std::thread([&] { backend->finish(std::vector<task::PickedEntry>{{"/p/a.txt"}}); }).join();
  for (int i = 0; i < 100 && !files->result; ++i) run_turn(*state);
  EXPECT_EQ(paths_of(*files), (std::vector<std::string>{"/p/a.txt"}));
}

TEST_F(ServiceRequestsTurn, AUrlIsCheckedAndGrantedBeforeItLeavesAndItsAnswerSettlesIt) {
  start(R"({"openUrl": {"schemes": ["https"]}})");
  // Three URLs, three outcomes: the first is refused for its scheme whatever the grants say, the
  // second because only `https` is granted, and the third leaves as a command.
  const auto script = open_url("javascript:alert(1)");
  const auto mail = open_url("mailto:someone");
  const auto page = open_url("https://example.com/a");
  run_turn(*state);
  ASSERT_TRUE(script->value.has_value());
  EXPECT_FALSE(*script->value);
  // The two refusals are logged under different targets, this one by the URL check and the next by
  // the grant check.
  EXPECT_EQ(count("WARN qel_core::services: openUrl: `javascript:` URLs are not opened"), 1u);
  ASSERT_TRUE(mail->value.has_value());
  EXPECT_FALSE(*mail->value);
  EXPECT_EQ(count("WARN qel_core::commands: openUrl: `mailto:` URLs are not granted: add `\"openUrl\": true` (or "
                  "`mailto` to `\"openUrl\": { \"schemes\": [...] }`) to capabilities in qel.json"),
            1u);
  ASSERT_EQ(sink->commands.size(), 1u) << "only the granted URL leaves";
  const RootCommandSink::Command sent = sink->commands[0];
  EXPECT_EQ(sent.code, op::to_byte(op::ViewCommandKind::OpenUrl));
  EXPECT_EQ(sent.text, "https://example.com/a");
  EXPECT_FALSE(page->value.has_value());

  // An answer without a numeric id is no answer: the root hears it.
  send(vu::FieldList{{{"id", std::string("1")}, {"opened", true}}}, vu::EventKind::OpenUrl);
  // The id is the one the command carried, now as a number, and this answer settles the page's
  // reply.
  send(vu::FieldList{{{"id", static_cast<double>(sent.id)}, {"opened", true}}}, vu::EventKind::OpenUrl);
  run_turn(*state);
  ASSERT_TRUE(page->value.has_value());
  EXPECT_TRUE(*page->value);
  EXPECT_TRUE(heard("root onOpenUrl")) << js();
  // One script line in total: the malformed answer was heard, the good one was not.
  EXPECT_EQ(engine.js_lines().size(), 1u) << js();
}

// This platform opens no application settings page: asked whether it can,
// the core says no, also with the `application` grant.
TEST_F(ServiceRequestsTurn, TheSettingsPageIsNeverAvailableHere) {
  // The grant is given so that the answer 0 cannot be put down to a missing capability.
  start(R"({"application": true})");
  task::ReplyRef<std::uint8_t> reply = task::make_reply<std::uint8_t>();
  task::TaskRecord record;
  record.kind = Kind::AppSettingsAvailable;
  record.payload = task::ByteQuestion{0, reply};
  state->executor->enqueue_and_notify(std::move(record));
  run_turn(*state);
  ASSERT_TRUE(reply->value.has_value()) << "the asker is answered, not left waiting";
  EXPECT_EQ(*reply->value, 0);
}

TEST_F(ServiceRequestsTurn, The257thDistinctWarningIsNotLogged) {
  start("{}");
  // The schemes run from `scheme0` to `scheme256`, each with a refusal text of its own, so the
  // last one is the 257th distinct warning.
  for (int i = 0; i < 257; ++i) (void)open_url(fmt::format("scheme{}:x", i));
  // One of the first ones again.
  (void)open_url("scheme3:x");
  run_turn(*state);
  auto refusals = [&] {
    return std::ranges::count_if(engine.logger.lines, [](const std::string& l) {
      return l.starts_with("WARN qel_core::commands: openUrl: `scheme");
    });
  };
  // 258 requests give 256 lines: `scheme256` finds the memory full, and the second `scheme3` is a
  // repeat.
  EXPECT_EQ(refusals(), 256);
  // `scheme255` is the 256th text and the last that still fits.
  EXPECT_EQ(count("WARN qel_core::commands: openUrl: `scheme255:` URLs are not granted: add `\"openUrl\": true` (or "
                  "`scheme255` to `\"openUrl\": { \"schemes\": [...] }`) to capabilities in qel.json"),
            1u);
  EXPECT_FALSE(std::ranges::any_of(engine.logger.lines,
                                   [](const std::string& l) { return l.find("`scheme256:`") != std::string::npos; }));
  // Once full, a new text is neither logged nor remembered for later.
  qel_core::state::warn_once(core(), "a later text");
  EXPECT_EQ(count("WARN qel_core::commands: a later text"), 0u);
}


// Each answer settles the request waiting under its id, once, and none of
// them reaches the root's handler of its kind.
TEST_F(ServiceRequestsTurn, AnswersOnNodeOneSettleWhatWaitsAndGoNoFurther) {
  // No grants are needed here: the waiters are put straight into the core's tables, so no request
  // passes a capability check.
  start("{}");
  qel_core::state::PendingAnswers& answers = core().pending_answers;
  // The callbacks append here in the order they are settled, so the final comparison checks order
  // as well as content. They capture these locals by reference and may run only while the test
  // body does.
  std::vector<std::string> settled;
  auto note = [&](std::string text) { settled.push_back(std::move(text)); };
  answers.dialogs.emplace(7, [&](qel_core::state::DialogOutcome o) {
    note(fmt::format("dialog {} {}", o.index, o.value.value_or("-")));
  });
  // This answer is either a size or an error, and the note tells the two apart.
  answers.image_info.emplace(8, [&](qel_core::state::ImageInfoAnswer a) {
    note(a ? fmt::format("image {}x{}", (*a)[0], (*a)[1]) : "image " + a.error().message);
  });
  answers.clipboard_reads.emplace(9, [&](qel_core::state::ClipboardReadAnswer a) {
    note(fmt::format("clipboard {} {}", a.text.value_or("-"), fmt::join(a.files, ",")));
  });
  answers.picks.emplace(10, [&](std::vector<std::string> paths) { note(fmt::format("pick {}", fmt::join(paths, ","))); });
  answers.open_urls.emplace(11, [&](bool opened) { note(fmt::format("opened {}", opened)); });
  answers.file_requests.emplace(12, [&](qel_core::state::FileRequestOutcome o) {
    note(fmt::format("file {}:{} {}", o.entries.at(0).text, o.entries.at(0).flag, o.text.value_or("-")));
  });
  answers.notification_shows.emplace(13, [&](bool shown) { note(fmt::format("shown {}", shown)); });
  answers.notification_permissions.emplace(14, [&](std::uint8_t p) { note(fmt::format("permission {}", p)); });
  // Clipboard writes carry no id, so their waiters stand in a list rather than in a table by id.
  answers.clipboard_writes.push_back([&](std::uint8_t status) { note(fmt::format("written {}", status)); });

  using F = vu::FieldList;
  // The first `id` that is a number names the dialog; the index is cut to
  // a whole number.
  send(F{{{"id", std::string("x")}, {"id", 7.0}, {"index", 2.9}, {"value", std::string("typed")}}},
       vu::EventKind::Dialog);
  // A width without a height is no size: the waiter gets the error "no size" instead of a
  // half-filled pair.
  send(F{{{"id", 8.0}, {"width", 5.0}}}, vu::EventKind::ImageInfo);
  // The `file` field may repeat; each one is collected in order, giving "/a,/b".
  send(F{{{"id", 9.0}, {"text", std::string("hi")}, {"file", std::string("/a")}, {"file", std::string("/b")}}},
       vu::EventKind::Clipboard);
  send(vu::PickAnswer{10, {{"a", "/p/a"}}}, vu::EventKind::Pick);
  // Only the boolean true counts as opened, so the string "yes" settles the request with false.
  send(F{{{"id", 11.0}, {"opened", std::string("yes")}}}, vu::EventKind::OpenUrl);
  send(vu::FileRequestAnswer{12, {{"/x", 1}}, "done"}, vu::EventKind::FileRequest);
  // Both notification answers share one event kind. The field beside the id, `shown` or
  // `permission`, decides which table is searched.
  send(F{{{"id", 13.0}, {"shown", true}}}, vu::EventKind::Notification);
  send(F{{{"id", 14.0}, {"permission", std::string("denied")}}}, vu::EventKind::Notification);
  // A successful write arrives as `written: true` and reaches the waiter as status 0.
  send(F{{{"written", true}}}, vu::EventKind::ClipboardWrite);
  // Second answers find nothing waiting.
  send(F{{{"id", 8.0}, {"width", 1.0}, {"height", 1.0}}}, vu::EventKind::ImageInfo);
  // The table entry for 10 went with the first answer, so this one is dropped with a debug line.
  send(vu::PickAnswer{10, {}}, vu::EventKind::Pick);
  run_turn(*state);
  EXPECT_EQ(settled, (std::vector<std::string>{"dialog 2 typed", "image no size", "clipboard hi /a,/b", "pick /p/a",
                                               "opened false", "file /x:1 done", "shown true", "permission 2",
                                               "written 0"}));
  EXPECT_TRUE(engine.js_lines().empty()) << js();
  EXPECT_EQ(count("DEBUG qel_core::events: dropped the pick answer 10: nothing waits for it"), 1u);
}

// An answer without its required field, and a dialog answer nobody waits
// for, are not taken: the root's handler hears them.
TEST_F(ServiceRequestsTurn, MalformedAnswersAndUnknownDialogsReachTheScript) {
  start("{}");
  using F = vu::FieldList;
  // The first dialog answer has no id and the second names an id nobody waits under; both go on to
  // the root, unlike the unknown ids of other kinds further down.
  send(F{{{"index", 1.0}}}, vu::EventKind::Dialog);
  send(F{{{"id", 70.0}, {"index", 1.0}}}, vu::EventKind::Dialog);
  send(F{{{"text", std::string("hi")}}}, vu::EventKind::Clipboard);
  send(F{{{"opened", true}}}, vu::EventKind::OpenUrl);
  // A pick event without any payload is malformed too, and the root hears it.
  send(vu::NoPayload{}, vu::EventKind::Pick);
  // An unknown image-info or URL-opening id is dropped quietly.
  send(F{{{"id", 71.0}, {"error", std::string("x")}}}, vu::EventKind::ImageInfo);
  send(F{{{"id", 72.0}, {"opened", true}}}, vu::EventKind::OpenUrl);
  // On another node than the root the event is no answer: it bubbles up
  // to the root as any event does.
  core().pending_answers.open_urls.emplace(73, [](bool) { ADD_FAILURE() << "settled from node 2"; });
  // The waiter for 73 exists, so only the target node keeps this event from settling it.
  send(F{{{"id", 73.0}, {"opened", true}}}, vu::EventKind::OpenUrl, 2);
  run_turn(*state);
  // Six lines from eight events: two dialogs, one clipboard, one URL opening without an id, one
  // pick, and the URL opening sent to node 2. The events for 71 and 72 leave no line.
  EXPECT_EQ(engine.js_lines(), (std::vector<std::string>{"root onDialog", "root onDialog", "root onClipboard",
                                                          "root onOpenUrl", "root onPick", "root onOpenUrl"}))
      << js();
  // The waiter fails the test whenever it is called, so it is removed before the engine is
  // stopped.
  core().pending_answers.open_urls.clear();
}

TEST_F(ServiceRequestsTurn, NotificationPressesWaitForTheirReader) {
  start("{}");
  qel_core::state::PendingAnswers& answers = core().pending_answers;
  using F = vu::FieldList;
  // No reader is waiting yet, so this press is stored.
  send(F{{{"pressed", std::string("first")}}}, vu::EventKind::Notification);
  std::vector<std::string> read;
  // Setting a waiter does not hand it the stored press. It gets the next one to arrive, "second",
  // and is then used up, so "third" is stored behind "first".
  answers.notification_press_waiter = [&](std::string text) { read.push_back(std::move(text)); };
  send(F{{{"pressed", std::string("second")}}}, vu::EventKind::Notification);
  send(F{{{"pressed", std::string("third")}}}, vu::EventKind::Notification);
  run_turn(*state);
  EXPECT_EQ(read, (std::vector<std::string>{"second"})) << "the waiter reads one press";
  EXPECT_EQ(answers.notification_presses, (std::deque<std::string>{"first", "third"}));
  EXPECT_TRUE(engine.js_lines().empty()) << js();
}

TEST_F(ServiceRequestsTurn, ScriptShortcutsGoOnAndTheCancelShortcutAndBackPressCancelTheOverlay) {
  start("{}");
  run_turn(*state);
  using F = vu::FieldList;
  // A small id belongs to a script shortcut, so the event goes on to the root's handler.
  send(F{{{"id", 5.0}, {"text", std::string("k")}}}, vu::EventKind::KeyCommand);
  run_turn(*state);
  EXPECT_EQ(engine.js_lines(), (std::vector<std::string>{"root onKeyCommand"})) << js();
  // 4294967295 is the largest 32-bit unsigned value and is the id of the cancel shortcut. The
  // overlay hears onCancel, and the root's onKeyCommand stays silent.
  send(F{{{"id", 4294967295.0}, {"text", std::string("")}}}, vu::EventKind::KeyCommand);
  run_turn(*state);
  EXPECT_EQ(engine.js_lines(), (std::vector<std::string>{"root onKeyCommand", "cancel"})) << js();
  // A core shortcut nobody registered is taken and runs nothing.
  send(F{{{"id", 2147483648.0}, {"text", std::string("")}}}, vu::EventKind::KeyCommand);
  // The first `id` must be the number.
  send(F{{{"id", std::string("4294967295")}, {"id", 4294967295.0}, {"text", std::string("")}}},
       vu::EventKind::KeyCommand);
  // The script's onCancel handler only logs and leaves the overlay in place, so the back press can
  // cancel the same overlay a second time.
  send(vu::NoPayload{}, vu::EventKind::BackPress);
  run_turn(*state);
  // The third line comes from the event whose first `id` is a string and the fourth from the back
  // press. The unregistered core shortcut adds none.
  EXPECT_EQ(engine.js_lines(), (std::vector<std::string>{"root onKeyCommand", "cancel", "root onKeyCommand", "cancel"}))
      << js();
}

// The platform's insets of the window are kept (env() inside it reads
// them) and the event still reaches the script; a payload without the
// sides gives zeros.
TEST_F(ServiceRequestsTurn, WindowInsetsAreKeptAndTheEventGoesOn) {
  start("{}");
  using F = vu::FieldList;
  // The sides are kept in the order top, right, bottom, left. `right` is absent and `bottom` is a
  // string, not a number, so both become 0 and the result is {20, 0, 0, 4.5}.
  send(F{{{"top", 20.0}, {"left", 4.5}, {"bottom", std::string("9")}}}, vu::EventKind::Insets);
  run_turn(*state);
  EXPECT_EQ(core().components.window_insets, (std::array<float, 4>{20, 0, 0, 4.5f}));
  // The same values are kept for the root window itself, next to the copy in the components.
  EXPECT_EQ(core().root_states[vu::kRootNode].insets, (std::array<float, 4>{20, 0, 0, 4.5f}));
  EXPECT_EQ(engine.js_lines(), (std::vector<std::string>{"root onInsets"})) << js();
  // Zeros replace the earlier insets; the old values are not kept when the payload is empty.
  send(vu::NoPayload{}, vu::EventKind::Insets);
  run_turn(*state);
  EXPECT_EQ(core().components.window_insets, (std::array<float, 4>{0, 0, 0, 0}));
  // A node that is no window keeps no insets; its event bubbles on.
  send(F{{{"top", 3.0}}}, vu::EventKind::Insets, 2);
  run_turn(*state);
  EXPECT_FALSE(core().root_states.contains(2));
  // Three inset events, three script lines: the one on node 2 reached the root as well.
  EXPECT_EQ(engine.js_lines().size(), 3u) << js();
}

// The embedding application's side of the host channel: every call and
// post it is handed, unanswered until the test answers.
struct RecordingHost final : host_channel::HostHandler {
  // The invocation is moved in together with its reply, so a test answers later through
  // `seen[i].reply`.
  void handle(host_channel::HostInvocation invocation) override { seen.push_back(std::move(invocation)); }
  std::vector<host_channel::HostInvocation> seen;
};

// Adds an embedding application to the fixture. `call` and `post` queue records as the base class
// does, and `take_answers` has to run after the host answers before a reply can be read.
struct HostCallsTurn : ServiceRequestsTurn {
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();

  void start_with_host(std::string_view grants, std::vector<std::string> handled) {
    auto [link, counter] = host_channel::new_host_link();
    link->available = true;
    // One handler object serves all names, so `seen` keeps the order across functions. The link is
    // filled in before the engine starts with it.
    for (const std::string& name : handled) link->handlers[name] = host;
    start(grants, link);
  }
  task::ReplyRef<task::HostCallReply> call(std::string name, qel_util::JsonValue arguments = {}) {
    task::ReplyRef<task::HostCallReply> reply = task::make_reply<task::HostCallReply>();
    queue(Kind::HostCall, std::move(name), std::move(arguments), reply);
    return reply;
  }
  void post(std::string name, qel_util::JsonValue arguments = {}) {
    // A post passes an empty reply reference, which is how it differs from a call in the task it
    // queues.
    queue(Kind::HostPost, std::move(name), std::move(arguments), {});
  }
  void queue(Kind kind, std::string name, qel_util::JsonValue arguments, task::ReplyRef<task::HostCallReply> reply) {
    task::TaskRecord record;
    record.kind = kind;
    record.payload = task::HostCallTask{std::move(name), std::move(arguments), std::move(reply)};
    state->executor->enqueue_and_notify(std::move(record));
  }
  // Runs the messages the embedding application sent back.
  void take_answers() { ASSERT_TRUE(advance_clock(*state, 0ms, engine.record->receiver, false)); }
};

// Gives one of three texts: "(waiting)" without a value, "error: " and the message for a host
// error, or the answer printed as JSON, so a string comes back in quotes.
std::string reply_text(const task::ReplyRef<task::HostCallReply>& reply) {
  if (!reply->value) return "(waiting)";
  if (const auto* error = std::get_if<task::HostError>(&*reply->value)) {
    return "error: " + qel_core::executor::host_error_to_service_error(*error).message;
  }
  return qel_util::json::to_string(std::get<qel_util::JsonValue>(*reply->value));
}

TEST_F(HostCallsTurn, GrantedCallsAndPostsReachTheAppInOrderAndItsAnswerSettlesTheCall) {
  // The pattern `app.*` covers both handled names but not `other.sum` or `other.log`.
  start_with_host(R"({"host": ["app.*"]})", {"app.sum", "app.log"});
  const auto sum = call("app.sum", qel_util::json::parse("[1, 2]").value());
  post("app.log", qel_util::JsonValue(std::string("hello")));
  const auto refused = call("other.sum");
  // The two dots make the name itself invalid, so it is logged as a bad name and not as a missing
  // grant.
  post("bad..name");
  post("other.log");
  run_turn(*state);

  ASSERT_EQ(host->seen.size(), 2u) << "refused names never leave";
  EXPECT_EQ(host->seen[0].handler_name, "app.sum");
  EXPECT_EQ(qel_util::json::to_string(host->seen[0].payload), "[1,2]");
  EXPECT_TRUE(host->seen[0].reply.has_value());
  EXPECT_EQ(host->seen[1].handler_name, "app.log");
  EXPECT_FALSE(host->seen[1].reply.has_value()) << "a post awaits no answer";
  // A refused call is both answered and logged; a refused post has nobody to answer, so the log
  // line is its only trace.
  EXPECT_EQ(reply_text(refused), "error: qel/host: `other.sum` is not granted: add it to capabilities.host in qel.json");
  EXPECT_EQ(count("WARN qel_core::commands: qel/host: `other.sum` is not granted: add it to capabilities.host in "
                  "qel.json"),
            1u);
  EXPECT_EQ(count("WARN qel_core::commands: qel/host: `other.log` is not granted: add it to capabilities.host in "
                  "qel.json"),
            1u);
  EXPECT_EQ(count("WARN qel_core::commands: qel/host: invalid function name \"bad..name\" (1 to 128 of A-Z a-z 0-9 _ "
                  ". : -, without `..`)"),
            1u);
  EXPECT_EQ(reply_text(sum), "(waiting)");

  // The answer travels back as a message to the engine, so the reply is read only after
  // `take_answers`.
  host->seen[0].reply->answer(qel_util::JsonValue(std::string("three")));
  take_answers();
  EXPECT_EQ(reply_text(sum), "\"three\"");
  // Settling a call also frees its slot, which is what makes room under the limit on waiting
  // calls.
  EXPECT_TRUE(core().host_state.call_slots.empty());
}

// Without an embedding application a call is answered with the engine's
// refusal rather than left waiting.
TEST_F(HostCallsTurn, ACallWithNoEmbeddingAppIsAnsweredAnError) {
  // The plain `start` passes no host link, and the grant is given so that the refusal can only be
  // about the missing host.
  start(R"({"host": true})");
  const auto reply = call("app.sum");
  run_turn(*state);
  EXPECT_EQ(reply_text(reply), "error: qel/host: this platform has no host");
  EXPECT_TRUE(core().host_state.call_slots.empty());
}

TEST_F(HostCallsTurn, AtMost1024CallsWaitAndTheNextIsRefusedWithoutALogLine) {
  start_with_host(R"({"host": true})", {"f"});
  std::vector<task::ReplyRef<task::HostCallReply>> replies;
  // One call more than may wait: index 1023 is the 1024th and still gets a slot, index 1024 is
  // refused.
  for (int i = 0; i < 1025; ++i) replies.push_back(call("f"));
  // Counted before the turn, so any line logged for the refusal would change the number.
  const std::size_t lines = engine.logger.lines.size();
  run_turn(*state);
  EXPECT_EQ(host->seen.size(), 1024u);
  EXPECT_EQ(reply_text(replies[1023]), "(waiting)");
  EXPECT_EQ(reply_text(replies[1024]),
            "error: host.call(\"f\"): 1024 calls already wait for the embedding app's answers");
  EXPECT_EQ(engine.logger.lines.size(), lines);

  // Once one is answered, there is room for one more.
  host->seen[0].reply->answer(qel_util::JsonValue(true));
  take_answers();
  const auto next = call("f");
  run_turn(*state);
  // 1024 calls from the first turn and this one; the refused call never reached the host and is
  // not retried when a slot comes free.
  EXPECT_EQ(host->seen.size(), 1025u);
  EXPECT_EQ(reply_text(next), "(waiting)");
}

// A call whose asker gave up is forgotten, so the application's late
// answer finds nothing waiting and is dropped with a debug record.
TEST_F(HostCallsTurn, AnAbandonedCallIsForgottenAndItsLateAnswerDropped) {
  start_with_host(R"({"host": true})", {"f"});
  // These calls are polled by hand, as a task would poll them, so the test can drop one while its
  // answer is still due.
  std::optional<task::HostCall> kept(task::call_host("f", {}));
  std::optional<task::HostCall> dropped(task::call_host("f", {}));
  {
    // Polling happens inside the core's reactive runtime scope, which is closed again before the
    // turn runs.
    qel_core::reactive::RuntimeScope scope(*core().reactive_runtime);
    const task::Waker waker;
    EXPECT_FALSE(kept->poll(waker).has_value());
    EXPECT_FALSE(dropped->poll(waker).has_value());
  }
  run_turn(*state);
  ASSERT_EQ(host->seen.size(), 2u);
  EXPECT_EQ(core().host_state.call_slots.size(), 2u);
  {
    qel_core::reactive::RuntimeScope scope(*core().reactive_runtime);
    // Destroying the call is how its asker gives up. This also needs the runtime scope, and the
    // slot is gone after the next turn.
    dropped.reset();
  }
  run_turn(*state);
  EXPECT_EQ(core().host_state.call_slots.size(), 1u) << "only the abandoned call is forgotten";

  // The late answer is sent first, so the kept call's answer also shows that dropping one does not
  // stop the next.
  host->seen[1].reply->answer(qel_util::JsonValue(std::string("late")));
  host->seen[0].reply->answer(qel_util::JsonValue(std::string("kept")));
  take_answers();
  // The dropped call was the second one made and carries the number 2.
  EXPECT_EQ(count("DEBUG js: qel/host: dropped the answer to call 2, which no longer waits"), 1u);
  qel_core::reactive::RuntimeScope scope(*core().reactive_runtime);
  // Polled again by hand, the kept call now has its value. The outer layer says that it is ready
  // and the inner one that it is no service error, hence the double dereference.
  const auto answer = kept->poll(task::Waker{});
  ASSERT_TRUE(answer.has_value() && answer->has_value());
  EXPECT_EQ(qel_util::json::to_string(std::get<qel_util::JsonValue>(**answer)), "\"kept\"");
}

// This platform has no settings page: a request to open it is refused,
// as not granted without the `application` grant and as no page with it.
TEST_F(ServiceRequestsTurn, OpeningTheSettingsPageIsRefusedWithItsReason) {
  // `detail` is the reason byte expected with the refusal: 1 for a missing grant, 0 when the grant
  // is there but no page is.
  struct Case {
    std::string_view grants;
    std::uint8_t detail;
  };
  for (const Case c : {Case{"{}", 1}, Case{R"({"application": true})", 0}}) {
    // Names the grants of the running case in any failure message.
    SCOPED_TRACE(c.grants);
    start(c.grants);
    task::ReplyRef<task::SettingsOutcome> reply = task::make_reply<task::SettingsOutcome>();
    task::TaskRecord record;
    record.kind = Kind::OpenAppSettings;
    record.payload = task::SettingsTask{reply};
    state->executor->enqueue_and_notify(std::move(record));
    run_turn(*state);
    ASSERT_TRUE(reply->value.has_value());
    EXPECT_EQ(*reply->value, (task::SettingsOutcome{task::SettingsOutcome::kRefused, c.detail}));
    // The sink is shared by both cases, so this also covers the commands of the case before.
    EXPECT_TRUE(sink->commands.empty());
    // Each case starts an engine of its own, so this one is stopped before the next `start`. After
    // the last case TearDown calls stop() once more.
    engine.stop();
  }
}

}  // namespace
}  // namespace qel_engine::engine
