// The node request dispatch through the frame: requests go in as the
// script's view commands (or a prop's requests), the watch step runs, and
// what reaches the UI thread, what is answered and what is logged is read
// back.
#include "qel_core/messages/element_kinds.h"
#include "qel_core/frame/requests/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/web_grants.h"
#include "qel_core/services/picker_tasks.h"
#include "qel_core/services/menu.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/frame_update.h"
#include "qel_core/messages/prop_value.h"
#include "testing/capturing_logger.h"

namespace qel_core::frame::requests {
namespace {

namespace op = messages;
namespace vu = records;
namespace prop = messages;
namespace components = state;
using op::ViewCommand;
using Kind = op::ViewCommandKind;
using style::StyleInput;

constexpr std::uint8_t kWebViewKind = 13;
// The web-view group's `allowOrigin` sub-kind.
constexpr std::uint8_t kAllowOriginSubKind = 9;

// Fills the single `{}` of a refusal text with the manifest name, giving the line the dispatch is
// expected to log. `fmt::runtime` is needed because the format arrives as a parameter, which fmt
// cannot check at compile time.
std::string formatted(std::string_view format) { return fmt::format(fmt::runtime(format), access::kManifestName); }

// A core with a web view (2, allowed origin https://app.test) and a view
// (3) under the root, laid out once.
struct Scene {
  // The fixture supplies the root as element 1, so the scene's own ids start at 2.
  testing::CoreFixture fx;

  // The first step runs before anything is created, and the last one comes after the origin is
  // set, so a test starts with both elements mounted and laid out and with the web view's allowed
  // origin in place. A new element added here has to go in before that last step.
  Scene() {
    fx.step();
    fx.create(2, kWebViewKind);
    fx.insert(1, 2);
    fx.create(3);
    fx.insert(1, 3);
    prop::PropValue origin;
    origin.kind = messages::to_byte(messages::PropKind::WebViewVideoGroup);
    origin.sub_kind = kAllowOriginSubKind;
    origin.payload = std::make_shared<const std::string>("https://app.test");
    fx.apply({op::SetNativeProp{2, std::move(origin)}});
    fx.step();
  }

  // Replaces the core's grants with one or two capability records. Leaving `second` out is
  // different from passing `{}`: without it `main` decides alone, while a second record that is
  // present narrows the first, so `{}` refuses whatever `main` grants. Both texts must be valid
  // JSON, as the parse results are dereferenced directly.
  void grant(std::string_view main, std::optional<std::string_view> second = std::nullopt) {
    access::GrantScope scope{.main = access::parse_capabilities(*qel_util::json::parse(main)).capabilities};
    if (second) scope.second = access::parse_capabilities(*qel_util::json::parse(*second)).capabilities;
    fx.core.dispatcher.set_grants(std::make_shared<const access::GrantScope>(std::move(scope)), {});
  }
  void request(ViewCommand command) { fx.apply({std::move(command)}); }
  // The forwarded commands of one watch step: "code node", and a scroll's
  // offset.
  std::vector<std::string> forwarded() {
    // Each call runs one watch step and takes its batch, so a later call reports what was sent
    // since. A step without a batch gives an empty list, the same as a batch without commands.
    std::vector<std::string> out;
    std::optional<std::vector<vu::ViewUpdate>> batch = frame::watch_step(fx.core);
    if (!batch) return out;
    for (const vu::ViewUpdate& u : *batch) {
      const auto* c = u.get_if<vu::Command>();
      // A batch also carries updates other than commands, such as those of a new layout; they are
      // skipped so that the expectations list the requests alone.
      if (!c) continue;
      std::string line = fmt::format("{} {}", c->command.code, c->node);
      // For example, a jump of view 30 to y = 5 reads "14 30 to 0 5", and an animated one ends in
      // " animated". Commands with other arguments stay at code and node, so a test that cares
      // about those arguments has to read the batch itself.
      if (const auto* o = std::get_if<vu::ViewCommand::ScrollTo>(&c->command.args)) {
        line += fmt::format(" to {} {}{}", o->x, o->y, o->animated ? " animated" : "");
      }
      out.push_back(std::move(line));
    }
    return out;
  }
};

// Member order matters here: the logger comes first, so it exists while the scene is built and
// outlives it, and `fx` refers into `scene`, so it has to be declared after it.
struct DispatchTest : ::testing::Test {
  qel_testing::CapturingLogger logger;
  Scene scene;
  testing::CoreFixture& fx = scene.fx;

  void grant(std::string_view main, std::optional<std::string_view> second = std::nullopt) {
    scene.grant(main, second);
  }
  void request(ViewCommand command) { scene.request(std::move(command)); }
  std::vector<std::string> forwarded() { return scene.forwarded(); }
  // Counts the lines that end with the text rather than equal it, so whatever the logger puts
  // before a message does not matter.
  std::size_t logged(std::string_view text) const {
    return static_cast<std::size_t>(std::count_if(logger.lines.begin(), logger.lines.end(),
                                                  [&](const std::string& l) { return l.ends_with(text); }));
  }
};

// Builds a desktop request. The node picks the window: 1, the root, stands for the main window and
// another node, such as 3, for a secondary one. `inner` matters for the window request form, where
// it says which window operation is meant.
ViewCommand desktop(records::NodeId node, std::uint8_t form, std::uint8_t inner = 0) {
  return {Kind::Desktop, node, op::WindowCommand{form, inner}};
}

TEST_F(DispatchTest, GrantChecksOverBothCapabilityRecords) {
  // `second` without a value means that a single record governs, and `make` builds the command
  // when its case runs. The refusal is the expected end of the one logged line.
  struct Case {
    std::string_view name;
    std::string_view main;
    std::optional<std::string_view> second;
    std::function<ViewCommand()> make;
    bool forwarded;
    std::string refusal;  // empty: nothing logged
  };
  const std::string input_refused = formatted(kWebViewInputRefused);
  const std::string application_refused = formatted(kApplicationRefused);
  // The desktop cases differ in node and operation: under `{}`, Show passes for window 3 and is
  // refused for the main window 1, while setting the content size passes for the main window too.
  // The refusal therefore depends on the pair, not on the command kind.
  const Case cases[] = {
      {"input granted in both", R"({"webview": {"input": true}})", R"({"webview": {"input": true}})",
       [] {
         return ViewCommand{Kind::SendInput, 2, {}};
       },
       true, ""},
      {"input with a second record without webview", R"({"webview": {"input": true}})", R"({"clipboard": true})",
       [] {
         // The second record grants the clipboard but says nothing about web views, and that
         // silence counts as a refusal even though the main record grants input.
         return ViewCommand{Kind::SendInput, 2, {}};
       },
       false, input_refused},
      {"input is never implied by granting everything", R"(null)", std::nullopt,
       [] {
         // A `null` record grants everything else, but web view input has to be named explicitly,
         // so this request is still refused.
         return ViewCommand{Kind::SendInput, 2, {}};
       },
       false, input_refused},
      {"load on the allowed origin with the run-time origin grant", R"({"webview": {"runtimeOrigin": true}})",
       std::nullopt,
       [] {
         return ViewCommand{Kind::Load, 2, op::TextCommand{"https://app.test:443/home"}};
       },
       true, ""},
      {"load on the allowed origin without the run-time origin grant", R"({"webview": {"hosts": ["docs.test"]}})",
       std::nullopt,
       [] {
         // The element's allowed origin counts only together with `runtimeOrigin`. Without it the
         // `hosts` list decides, and that names `docs.test` alone.
         return ViewCommand{Kind::Load, 2, op::TextCommand{"https://app.test/home"}};
       },
       false, access::webview_host_denied_message(kWebPageWords, "https://app.test/home")},
      {"load of another origin", R"({"webview": {"runtimeOrigin": true}})", std::nullopt,
       [] {
         // The host matches the allowed origin but the scheme is http instead of https, so this is
         // another origin and the run-time grant does not cover it.
         return ViewCommand{Kind::Load, 2, op::TextCommand{"http://app.test/home"}};
       },
       false, access::webview_host_denied_message(kWebPageWords, "http://app.test/home")},
      {"status bar refused", R"({})", std::nullopt,
       [] {
         return ViewCommand{Kind::StatusBar, 3, {}};
       },
       false, formatted(kStatusBarRefused)},
      {"a secondary window's Show needs no application grant", R"({})", std::nullopt,
       [] { return desktop(3, op::kWindowRequestForm, op::kShowWindow); }, true, ""},
      {"the main window's Show does", R"({})", std::nullopt,
       [] { return desktop(1, op::kWindowRequestForm, op::kShowWindow); }, false, application_refused},
      {"the main window's content size does not", R"({})", std::nullopt,
       [] { return desktop(1, op::kWindowRequestForm, op::kSetContentSize); }, true, ""},
      {"quitting needs it", R"({"application": true})", R"({})", [] { return desktop(1, 3); }, false,
       application_refused},
      {"quitting granted in both", R"({"application": true})", R"({"application": true})", [] { return desktop(1, 3); },
       true, ""},
      {"a host call outside the host grant", R"({"host": ["files.*"]})", std::nullopt,
       [] {
         // `net.get` falls outside the pattern `files.*`, while `files.open` in the next case
         // matches it. The refusal names the function, so its text differs from call to call.
         // There is no call id, since a post has nobody waiting for an answer.
         return ViewCommand{Kind::HostPost, 1, op::HostMessageCommand{std::nullopt, "net.get", {}}};
       },
       false, fmt::format(fmt::runtime(kHostFunctionRefused), "net.get", access::kManifestName)},
      {"a host call inside it", R"({"host": ["files.*"]})", std::nullopt,
       [] {
         return ViewCommand{Kind::HostPost, 1, op::HostMessageCommand{std::nullopt, "files.open", {}}};
       },
       true, ""},
      {"a picker without the grant", R"({})", std::nullopt,
       [] {
         return ViewCommand{Kind::PickFiles, 1, {}};
       },
       false, std::string(qel_core::services::kPickerNotGranted)},
      {"a picker granted in both", R"({"picker": true})", R"({"picker": true})",
       [] {
         return ViewCommand{Kind::PickImages, 1, {}};
       },
       true, ""},
      {"opening a URL of an unlisted scheme", R"({"openUrl": {"schemes": ["https"]}})", std::nullopt,
       [] {
         // The check is on the scheme: `mailto` is missing from the list, which holds `https`
         // alone. The refusal text quotes the whole URL.
         return ViewCommand{Kind::OpenUrl, 1, op::OpenUrlCommand{"mailto:someone", 4}};
       },
       false, access::open_url_denied_message("mailto:someone")},
      {"opening a URL of a listed scheme", R"({"openUrl": {"schemes": ["https"]}})", std::nullopt,
       [] {
         return ViewCommand{Kind::OpenUrl, 1, op::OpenUrlCommand{"https://a.test/", 4}};
       },
       true, ""},
      {"opening a URL without openUrl", R"({"application": true})", std::nullopt,
       [] {
         // Grants do not imply each other: the application grant is present, yet without an
         // `openUrl` entry even an https URL is refused.
         return ViewCommand{Kind::OpenUrl, 1, op::OpenUrlCommand{"https://a.test/", 4}};
       },
       false, access::open_url_denied_message("https://a.test/")},
      {"the settings page needs the application grant", R"({})", std::nullopt,
       [] {
         return ViewCommand{Kind::OpenAppSettings, 1, {}};
       },
       false, formatted(kAppSettingsRefused)},
      {"sound narrowed by the second record", R"({"audio": true})", R"({})",
       [] {
         // The main record grants sound, but the empty second record takes it away again, just as
         // it does for quitting above.
         return ViewCommand{Kind::Audio, 1, {}};
       },
       false, formatted(kSoundRefused)},
      {"sound granted", R"({"audio": true})", std::nullopt,
       [] {
         return ViewCommand{Kind::Audio, 1, {}};
       },
       true, ""},
      {"notifications without the grant", R"({"audio": true})", std::nullopt,
       [] {
         return ViewCommand{Kind::Notification, 1, {}};
       },
       false, formatted(kNotificationsRefused)},
      {"notifications granted", R"({"notifications": true})", std::nullopt,
       [] {
         return ViewCommand{Kind::Notification, 1, {}};
       },
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A core of its own: each refusal is logged once per core.
    Scene fresh;
    fresh.grant(c.main, c.second);
    // The logger belongs to the test and is shared by all cases, so lines from earlier cases and
    // from building this scene are removed before the request is made.
    logger.lines.clear();
    const ViewCommand command = c.make();
    // The command is passed as a copy because its code and node are read again below for the
    // expected line.
    fresh.request(command);
    const std::vector<std::string> out = fresh.forwarded();
    if (c.forwarded) {
      EXPECT_EQ(out, std::vector<std::string>{fmt::format("{} {}", command.written_code(), command.node)});
    } else {
      EXPECT_TRUE(out.empty());
    }
    // A refused case expects its line exactly once; a passing case expects an empty log, so an
    // unrelated message fails it as well.
    if (!c.refusal.empty()) { EXPECT_EQ(logged(c.refusal), 1u) << ::testing::PrintToString(logger.lines); }
    if (c.refusal.empty()) { EXPECT_TRUE(logger.lines.empty()) << ::testing::PrintToString(logger.lines); }
  }
}

// The quit mode stays in the core: granted, it replaces the core's mode;
// refused (however often), it is logged once and changes nothing. The
// quit-request protocol's requests reach the platform without the grant.
TEST_F(DispatchTest, TheQuitModeStaysInTheCoreAndTheQuitRequestProtocolNeedsNoGrant) {
  // The mode travels in its own field of the window command, not in the inner operation, so
  // `desktop()` cannot build this request.
  const auto quit_mode = [](std::uint8_t mode) {
    op::WindowCommand window{.form = op::kSetQuitModeForm};
    window.mode = mode;
    return ViewCommand{Kind::Desktop, 1, window};
  };
  grant(R"({})");
  // Two equal requests in one frame update: both are refused, and the single log line expected
  // below shows that the second is silent.
  request(quit_mode(state::kQuitModeExplicit));
  request(quit_mode(state::kQuitModeExplicit));
  EXPECT_TRUE(forwarded().empty());
  EXPECT_EQ(logged(formatted(kApplicationRefused)), 1u);
  // The override still holds its "none" value, so a refused request has not touched the mode.
  EXPECT_EQ(fx.core.quit_mode_override, state::kNoQuitModeOverride);
  // The grants are still `{}` here, so each of these forms reaches the platform without the
  // application grant. They go one per step, which lets each output be compared with a single
  // line.
  for (const std::uint8_t form : {op::kSetQuitOnRequestForm, op::kSetQuitRequestOptionsForm, op::kCancelQuitRequestForm}) {
    SCOPED_TRACE(int(form));
    const ViewCommand command = desktop(1, form);
    request(command);
    EXPECT_EQ(forwarded(), std::vector<std::string>{fmt::format("{} 1", command.written_code())});
  }
  // Still the one line from the quit mode: the three protocol requests have added no refusal.
  EXPECT_EQ(logged(formatted(kApplicationRefused)), 1u);

  Scene granted;
  granted.grant(R"({"application": true})");
  granted.request(quit_mode(state::kQuitModeLastWindowClosed));
  // Even when granted, the mode is not sent to the UI thread; the change shows in the core's
  // override alone.
  EXPECT_TRUE(granted.forwarded().empty());
  EXPECT_EQ(granted.fx.core.quit_mode_override, state::kQuitModeLastWindowClosed);
}

// An application without capabilities is granted everything: the governed
// requests all go to the UI thread, nothing is logged.
TEST_F(DispatchTest, WithEverythingGrantedTheGovernedRequestsPass) {
  // The test sets no grants, so the core keeps those it starts with. The expected list is built in
  // request order, which makes this a check that forwarding keeps that order too.
  const ViewCommand commands[] = {{Kind::PickImages, 1, {}},
                                  {Kind::PickFiles, 1, {}},
                                  {Kind::OpenUrl, 1, op::OpenUrlCommand{"mailto:someone", 1}},
                                  {Kind::OpenAppSettings, 1, {}},
                                  {Kind::Audio, 1, {}},
                                  {Kind::Notification, 1, {}}};
  std::vector<std::string> expected;
  for (const ViewCommand& command : commands) {
    request(command);
    expected.push_back(fmt::format("{} {}", command.written_code(), command.node));
  }
  EXPECT_EQ(forwarded(), expected);
  EXPECT_TRUE(logger.lines.empty()) << ::testing::PrintToString(logger.lines);
}

TEST_F(DispatchTest, RefusalsAreLoggedOncePerCoreAndAnsweredWhereTheScriptWaits) {
  // The record grants neither the clipboard nor host functions, so all four requests below are
  // refused.
  grant(R"({"webview": {}})");
  std::vector<std::uint8_t> statuses;
  std::vector<components::ClipboardReadAnswer> reads;
  // Clipboard writes carry no id, so their waiting callbacks form a queue and each answer goes to
  // the oldest. Reads and host calls are found by the id in the request instead, here 7 and 11.
  // The callbacks write into locals by reference, so those have to outlive the steps.
  for (int i = 0; i < 3; ++i) fx.core.pending_answers.clipboard_writes.push_back([&](std::uint8_t s) { statuses.push_back(s); });
  fx.core.pending_answers.clipboard_reads[7] = [&](components::ClipboardReadAnswer a) { reads.push_back(a); };
  std::vector<std::string> host_answers;
  fx.core.pending_answers.host_calls[11] = [&](std::string a) { host_answers.push_back(a); };

  request({Kind::SetClipboard, 3, op::TextCommand{"a"}});
  request({Kind::SetClipboardItem, 3, op::TextCommand{"b", "c"}});
  request({Kind::ReadClipboard, 3, op::ClipboardReadCommand{7, false}});
  request({Kind::HostCall, 1, op::HostMessageCommand{11, "f", {}}});
  EXPECT_TRUE(forwarded().empty());
  EXPECT_EQ(statuses, (std::vector<std::uint8_t>{components::kClipboardRefused, components::kClipboardRefused}))
      << "the two oldest writes, the third still waits";
  EXPECT_EQ(reads, std::vector<components::ClipboardReadAnswer>{{}}) << "the empty answer";
  // Three clipboard requests were refused, two writes and a read, and they share one line because
  // they share one refusal text.
  EXPECT_EQ(logged(formatted(kClipboardRefused)), 1u);
  const std::string host_refusal = fmt::format(fmt::runtime(kHostFunctionRefused), "f", access::kManifestName);
  // The waiting host call receives the refusal text itself as its answer, the same words that are
  // logged.
  EXPECT_EQ(host_answers, std::vector<std::string>{host_refusal});

  // The same refusals in a later frame are not logged again.
  request({Kind::SetClipboard, 3, op::TextCommand{"d"}});
  EXPECT_TRUE(forwarded().empty());
  // The third callback, left over from the first frame, takes this answer: 2 + 1 = 3. Answering
  // thus goes on after logging has stopped, so a waiting script is not left hanging by the
  // log-once rule.
  EXPECT_EQ(statuses.size(), 3u);
  EXPECT_EQ(logged(formatted(kClipboardRefused)), 1u);
}

// Stands in for an installed clipboard handler and records how it was called. Plain text is stored
// as it is, while content is joined with "|" and "-" marks an absent part, so `"x"` and `"y|z"`
// also tell which of the two write methods was used.
class RecordingClipboard final : public state::ClipboardHandler {
 public:
  std::optional<std::string> read_text() override { return text; }
  void write_text(std::string t) override { writes.push_back(std::move(t)); }
  void write_content(std::optional<std::string> t, std::optional<std::string> second) override {
    writes.push_back(t.value_or("-") + "|" + second.value_or("-"));
  }
  std::optional<std::string> text;
  std::vector<std::string> writes;
};

TEST_F(DispatchTest, GrantedClipboardRequestsGoToTheHandlerOrTheUiThread) {
  grant(R"({"clipboard": true})");
  std::vector<std::uint8_t> statuses;
  std::vector<components::ClipboardReadAnswer> reads;
  // Registers a waiter before the request is made, as the script would. One is needed for each
  // write whose status the test wants to see.
  auto expect_write = [&] { fx.core.pending_answers.clipboard_writes.push_back([&](std::uint8_t s) { statuses.push_back(s); }); };
  auto expect_read = [&](std::uint32_t id) {
    fx.core.pending_answers.clipboard_reads[id] = [&](components::ClipboardReadAnswer a) { reads.push_back(a); };
  };

  // Without a handler: forwarded; a write is answered as handed over,
  // unless the UI thread answers writes itself.
  expect_write();
  request({Kind::SetClipboard, 3, op::TextCommand{"a"}});
  EXPECT_EQ(forwarded(), std::vector<std::string>{"54 3"});
  EXPECT_EQ(statuses, std::vector<std::uint8_t>{components::kClipboardHandedOver});
  // With this flag the dispatch forwards the write but leaves its waiter in the queue, so no
  // status arrives during the step.
  fx.core.requests.platform_answers_clipboard_writes = true;
  expect_write();
  request({Kind::SetClipboard, 3, op::TextCommand{"b"}});
  EXPECT_EQ(forwarded(), std::vector<std::string>{"54 3"});
  EXPECT_EQ(statuses.size(), 1u) << "left for the UI thread's reply";
  // The unanswered waiter is removed here; being the oldest, it would otherwise take the first
  // status of the handler part below.
  fx.core.pending_answers.clipboard_writes.clear();

  // With a handler: served here, nothing forwarded.
  auto handler = std::make_shared<RecordingClipboard>();
  handler->text = "held";
  fx.core.requests.clipboard_handler = handler;
  statuses.clear();
  expect_write();
  expect_write();
  expect_read(1);
  expect_read(2);
  expect_read(3);
  request({Kind::SetClipboard, 3, op::TextCommand{"x"}});
  request({Kind::SetClipboardItem, 3, op::TextCommand{"y", "z"}});
  // Read 1 asks only whether there is text, read 2 asks for the text itself and read 3 for files.
  // The answers are recorded in request order, so `reads[0]` to `reads[2]` belong to ids 1 to 3.
  request({Kind::ReadClipboard, 3, op::ClipboardReadCommand{1, true}});
  request({Kind::ReadClipboard, 3, op::ClipboardReadCommand{2, false}});
  request({Kind::ReadClipboardFiles, 3, op::ClipboardReadCommand{3, false}});
  EXPECT_TRUE(forwarded().empty());
  EXPECT_EQ(handler->writes, (std::vector<std::string>{"x", "y|z"}));
  EXPECT_EQ(statuses, (std::vector<std::uint8_t>{components::kClipboardWritten, components::kClipboardWritten}));
  // An assertion that stops the test, since the lines below index into `reads`.
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].text, std::nullopt) << "has_only leaves the text out";
  EXPECT_TRUE(reads[0].has_text);
  EXPECT_EQ(reads[1].text, "held");
  EXPECT_EQ(reads[2], components::ClipboardReadAnswer{}) << "files: the empty answer";
}

TEST_F(DispatchTest, TheMainWindowMenuFollowsTheScriptEvenWhenRefused) {
  grant(R"({})");
  // The menu is mirrored into the signal even though the grant for sending it to the platform is
  // missing. Code that reads the signal therefore sees the script's menu in either case.
  auto items = std::make_shared<services::MenuItems>();
  items->push_back({services::Entry{std::make_shared<const std::string>("Open"), nullptr}});
  op::WindowCommand set_menu{op::kSetMenuForm, 0};
  set_menu.menu = items;
  request({Kind::Desktop, 1, set_menu});
  EXPECT_TRUE(forwarded().empty());
  EXPECT_EQ(logged(formatted(kApplicationRefused)), 1u);
  // The signal has no value until a menu has been set, so this is checked before it is
  // dereferenced.
  ASSERT_TRUE(fx.core.requests.menu_signal.has_value());
  // The signal belongs to the fixture's runtime, so it is read with that runtime in scope.
  reactive::RuntimeScope scope(fx.runtime);
  auto menu = reactive::get<state::MainMenu>(*fx.core.requests.menu_signal);
  ASSERT_TRUE(menu.has_value());
  ASSERT_TRUE(menu->menu);
  ASSERT_EQ(menu->menu->size(), 1u);
  EXPECT_EQ(*std::get<services::Entry>((*menu->menu)[0].item).title, "Open");
  EXPECT_EQ(menu->labels, nullptr);
}

TEST_F(DispatchTest, ScrollToEndForwardsTheEndOffset) {
  struct Case {
    // The content height against a viewport of 100. The end offset is content minus viewport, but
    // not below zero: 300 - 100 = 200, while 80 - 100 would be negative and gives 0.
    float content;
    std::string expected;
  };
  const Case cases[] = {{80, "14 10 to 0 0"}, {300, "14 10 to 0 200 animated"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    testing::CoreFixture local;
    local.step();
    local.create(10, messages::element_kind::kScroll);
    local.style(10, {{"height", StyleInput::num(100)}});
    local.create(11);
    local.style(11, {{"height", StyleInput::num(c.content)}});
    local.insert(10, 11);
    local.insert(1, 10);
    // The end offset comes from laid out sizes, so the tree has to go through a step before the
    // scroll is requested.
    local.step();
    // The end is given as 0, 0 because the dispatch works out the real offset; only the animated
    // flag is taken from the command, and it is set for the 300 case alone.
    local.apply({ViewCommand{Kind::ScrollToEnd, 10, op::ScrollCommand{0, 0, c.content > 100}}});
    std::optional<std::vector<vu::ViewUpdate>> batch = frame::watch_step(local.core);
    ASSERT_TRUE(batch.has_value());
    std::vector<std::string> out;
    for (const vu::ViewUpdate& u : *batch) {
      const auto* command = u.get_if<vu::Command>();
      if (!command) continue;
      const auto* o = std::get_if<vu::ViewCommand::ScrollTo>(&command->command.args);
      ASSERT_NE(o, nullptr);
      out.push_back(fmt::format("{} {} to {} {}{}", command->command.code, command->node, o->x, o->y,
                                o->animated ? " animated" : ""));
    }
    EXPECT_EQ(out, std::vector<std::string>{c.expected});
    // The scroll view keeps the scroll as pending until the UI thread
    // confirms it.
    const tree::ScrollViewRecord& record = *local.core.tree().element(local.key(10)).scroll_view();
    EXPECT_EQ(record.programmatic.state, 1u);
    // The sequence numbers a view's programmatic scrolls, and this is the first one of a new view.
    EXPECT_EQ(record.programmatic.sequence, 1u);
  }
}

// A selection set by element ends reaches the view of the selectable tree
// as offsets in its flat text: "Hello" at the top, "World" below it.
TEST_F(DispatchTest, SelectionEndsInElementsReachTheViewAsFlatOffsets) {
  struct Case {
    // The top margin of the second paragraph. Its size decides how many characters separate the
    // two texts in the flat text: two for 10, one for 4.
    float gap;
    records::NodeId end_node;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {10, 13, {"44 10 range 0 9"}},  // a blank line: 5 + 2, then 2 into "World"
      {4, 13, {"44 10 range 0 8"}},   // a line break only: 5 + 1
      {10, 3, {}},                    // an element outside the tree: nothing to select
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    testing::CoreFixture local;
    local.step();
    local.create(10);
    local.insert(1, 10);
    local.create(3);
    local.insert(1, 3);
    for (const auto& [text, plain, content] :
         {std::tuple<records::NodeId, records::NodeId, const char*>{11, 12, "Hello"}, {13, 14, "World"}}) {
      local.paragraph(text, plain, content);
      // Only "World", element 13, gets the gap; "Hello" starts at the top with no margin.
      local.style(text, {{"height", StyleInput::num(20)}, {"marginTop", StyleInput::num(text == 13 ? c.gap : 0)}});
      local.apply({op::SetNativeProp{text, commands::testing::pv(messages::PropKind::Selectable, true)}});
      local.insert(10, text);
    }
    local.step();
    // The start is offset 0 in element 11 and the end is offset 2 in `end_node`. The request goes
    // to view 10, the common parent, whose flat text the resulting offsets count in.
    local.apply({ViewCommand{Kind::SetSelection, 10, op::RangeCommand{0, 2, 11, c.end_node}}});
    // The case with an outside element may produce no batch at all, which is treated here like an
    // empty one.
    const std::vector<vu::ViewUpdate> batch = frame::watch_step(local.core).value_or(std::vector<vu::ViewUpdate>{});
    std::vector<std::string> out;
    for (const vu::ViewUpdate& u : batch) {
      const auto* command = u.get_if<vu::Command>();
      if (!command) continue;
      const auto* range = std::get_if<vu::ViewCommand::Range>(&command->command.args);
      ASSERT_NE(range, nullptr);
      out.push_back(fmt::format("{} {} range {} {}", command->command.code, command->node, range->start, range->end));
    }
    EXPECT_EQ(out, c.expected);
  }
  // Flat ends pass as they are.
  request({Kind::SetSelection, 3, op::RangeCommand{1, 4}});
  EXPECT_EQ(forwarded(), std::vector<std::string>{"44 3"});
}

TEST_F(DispatchTest, RequestsForGoneOrUnlaidElementsAreDroppedSilently) {
  fx.create(20, messages::element_kind::kScroll);  // never inserted: not mounted
  fx.create(21, messages::element_kind::kScroll);
  fx.insert(1, 21);
  request({Kind::Focus, 20, {}});
  request({Kind::Focus, 21, {}});
  // The release follows the request but precedes the step, so the element existed when focus was
  // asked for and is gone when the request is checked.
  fx.release(21);
  request({Kind::ScrollToEnd, 3, op::ScrollCommand{}});  // no scroll record
  request({Kind::ScrollToIndex, 2, {}});
  EXPECT_TRUE(forwarded().empty());
  EXPECT_TRUE(logger.lines.empty()) << ::testing::PrintToString(logger.lines);
}

// A scroll of a list in its parent's viewport goes to the list, not to the
// UI thread, and nothing is put back in the queue for the next frame
// update (the list's pass serves it; the list windows' tests show how).
TEST_F(DispatchTest, ScrollsOfAListInItsParentViewportGoToTheList) {
  fx.create(30, messages::element_kind::kScroll);
  fx.insert(1, 30);
  fx.create(31, messages::element_kind::kList);
  fx.apply({op::SetNativeProp{31, commands::testing::pv(messages::PropKind::Viewport, std::int64_t{1})}});
  fx.insert(30, 31);
  fx.step();
  // Pushed straight into the queue, the way props and earlier phases add their requests, without a
  // script command. One targets the list and the other its scroll view, so both routes are seen in
  // one update.
  fx.core.dispatcher.node_requests().push_back({.node = 31, .kind = tree::kRequestScrollTo, .values = {0, 40}});
  fx.core.dispatcher.node_requests().push_back({.node = 30, .kind = tree::kRequestScrollTo, .values = {0, 5}});
  // Runs the update alone instead of a whole watch step, so the list's queue can be inspected
  // before the list's pass empties it.
  frame::frame_update(fx.core);
  EXPECT_TRUE(fx.core.dispatcher.node_requests().empty());
  ASSERT_EQ(fx.core.dispatcher.list_state(31)->window.requests.size(), 1u);
  EXPECT_FLOAT_EQ(fx.core.dispatcher.list_state(31)->window.requests[0].offset, 40);
  EXPECT_TRUE(fx.core.list_scrolls_queued);
  // This step delivers the command that the update above left for view 30, and it also lets the
  // list serve its own scroll, which empties the window's requests.
  const std::vector<std::string> lines = forwarded();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "14 30 to 0 5");
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("14 31"); }));
  EXPECT_TRUE(fx.core.dispatcher.list_state(31)->window.requests.empty());
}

TEST_F(DispatchTest, ScrollStepsOfAViewThatWindowsLists) {
  fx.create(40, messages::element_kind::kScroll);
  fx.insert(1, 40);
  fx.create(41, messages::element_kind::kList);
  fx.insert(40, 41);
  fx.step();
  tree::ScrollViewRecord& record = *fx.core.tree().element_mut(fx.key(40)).scroll_view();
  // Enters the list by hand as one this view windows, which is the condition for the view to keep
  // scroll steps. The reference stays usable below because no element is added or removed after
  // this point.
  record.nested_lists.push_back(fx.key(41));
  auto scroll = [&](float y, bool animated) {
    fx.core.dispatcher.node_requests().push_back(
        {.node = 40, .kind = tree::kRequestScrollTo, .values = {0, y}, .animated = std::uint8_t(animated)});
  };
  // Both animated scrolls are queued before one step and take sequences 1 and 2. A single step
  // remains, with sequence 2 and offset 20, so steps do not pile up while the target keeps moving.
  scroll(10, true);
  scroll(20, true);
  (void)forwarded();
  EXPECT_EQ(record.scroll_steps, (std::vector<tree::ScrollViewRecord::ScrollStep>{{2, true, true, 20}}))
      << "the second replaces the first";
  scroll(30, false);
  (void)forwarded();
  EXPECT_EQ(record.scroll_steps, (std::vector<tree::ScrollViewRecord::ScrollStep>{{3, true, false, 30}}))
      << "a jump clears the steps";
  // The pending scroll follows the latest request: state 1, as before the UI thread confirms it,
  // sequence 3 for the third scroll, and offset 0, 30.
  EXPECT_EQ(record.programmatic, (tree::ProgrammaticScroll{1, 3, 0, 30}));
}

}  // namespace
}  // namespace qel_core::frame::requests
