/*
 * Exercises desktop requests on a test core, from the queued command to what a frame forwards. The
 * `open` helper queues an OpenWindow the way a script would, and `requests` runs a frame and
 * collects the OpenWindow commands that come out of it. Each such call advances the core, so an
 * expected list holds just the windows opened since the previous frame. The last test calls
 * apply_desktop_request directly and reads the pending attributes and the quit mode from the core.
 * Warnings are read from a capturing logger that lives as long as the fixture.
 */
#include "qel_core/frame/windows/desktop_requests.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/access/grants_test_support.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/key_phase.h"
#include "qel_core/frame/windows/windows_test_support.h"
#include "qel_core/state/window_placement.h"
#include "testing/capturing_logger.h"

namespace qel_core::frame::windows {
namespace {

namespace op = messages;
using records::NodeId;
using Lines = std::vector<std::string>;

// The element kind given to `create`. It is separate from `options.kind`, which chooses the column
// of window attributes.
constexpr std::uint8_t kModalKind = 9;

// Holds the core and the log of one test; GoogleTest builds a new fixture for each test, so
// windows, grants and warnings do not carry over.
struct OpenedWindows : ::testing::Test {
  frame::testing::CoreFixture fx;
  qel_testing::CapturingLogger log;

  // A window element under the root and its OpenWindow, as the script
  // queues them, with the options `edit` gives.
  void open(NodeId id, std::string label, std::optional<std::string> parent,
            const std::function<void(op::WindowOptions&, style::WindowAttributes&)>& edit = {}) {
    // The element is created before its request is applied, because opening looks the node up in
    // the tree and the window count needs its key.
    fx.create(id, kModalKind);
    op::OpenWindowRecord record;
    record.options.id = std::move(label);
    record.options.parent = std::move(parent);
    style::WindowAttributes attributes;
    attributes.title = "Dialog";
    // Runs after the defaults are set and before they are copied into the request, so a test can
    // replace the title as well as add options.
    if (edit) edit(record.options, attributes);
    fx.apply({op::ViewCommand{op::ViewCommandKind::Desktop, id,
                              op::WindowCommand{.form = op::kOpenWindowForm,
                                                .attributes = std::make_shared<const style::WindowAttributes>(attributes),
                                                .open = std::make_shared<const op::OpenWindowRecord>(record)}}});
    fx.insert(records::kRootNode, id);
  }
  // Installs a whole new set of grants in place of the previous one, so a test that widens them
  // must repeat the parts it wants to keep.
  void grant(std::string_view capabilities) {
    fx.core.dispatcher.set_grants(
        std::make_shared<const access::GrantScope>(access::testing::scope_of(capabilities)), {});
  }

  // The OpenWindow requests forwarded by a frame.
  std::vector<std::pair<NodeId, op::OpenWindowRecord>> requests() {
    std::vector<std::pair<NodeId, op::OpenWindowRecord>> out;
    // Runs one frame. A frame without updates gives an empty list, so a refused window shows up as
    // nothing forwarded.
    std::optional<std::vector<records::ViewUpdate>> updates = watch_step(fx.core);
    if (!updates) return out;
    for (const records::ViewUpdate& u : *updates) {
      const auto* c = u.get_if<records::Command>();
      if (c == nullptr) continue;
      const auto* boxed = std::get_if<records::ViewCommand::Boxed>(&c->command.args);
      const auto* w = boxed ? static_cast<const op::WindowCommand*>(boxed->get()) : nullptr;
      if (w && w->form == op::kOpenWindowForm && w->open) out.emplace_back(c->node, *w->open);
    }
    return out;
  }
  // Their nodes and owners.
  std::vector<std::pair<NodeId, std::optional<std::uint32_t>>> opened() {
    std::vector<std::pair<NodeId, std::optional<std::uint32_t>>> out;
    // Goes through `requests`, so this runs a frame too; calling it twice in a row does not give
    // the same list again.
    for (auto& [node, record] : requests()) out.emplace_back(node, record.parent);
    return out;
  }
  std::vector<NodeId> opened_nodes() {
    std::vector<NodeId> out;
    for (auto& [node, record] : requests()) out.push_back(node);
    return out;
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    // Keeps the warning lines alone, so messages of other levels do not disturb exact comparisons.
    for (const std::string& line : log.lines) {
      if (line.starts_with("WARN")) out.push_back(line);
    }
    return out;
  }
};

TEST_F(OpenedWindows, AnOpenedWindowIsForwardedWithItsOwnerAndEntersTheWindowTable) {
  open(5, "settings", "main");
  using Opened = std::vector<std::pair<NodeId, std::optional<std::uint32_t>>>;
  // The label "main" resolves to the root node, which is window 1.
  EXPECT_EQ(opened(), (Opened{{5, 1}}));
  ASSERT_TRUE(fx.core.windows.contains(5));
  EXPECT_EQ(fx.core.windows.at(5).label, "settings");
  // The attributes it opened with count as sent: no SetAttributes follows.
  EXPECT_EQ(fx.core.windows.at(5).sent.title, "Dialog");

  // A window owned by another by its label; one whose parent is not open
  // has no owner.
  open(7, "about", "settings");
  open(9, "lonely", "nobody");
  EXPECT_EQ(opened(), (Opened{{7, 5}, {9, std::nullopt}}));
  // One more frame must send no window request at all, which shows that the opening attributes
  // were recorded as sent.
  EXPECT_EQ(testing::window_requests(watch_step(fx.core).value_or(std::vector<records::ViewUpdate>{})), Lines{});
}

// The on-screen keyboard covers the main window: what an opened window
// shows takes no keyboard inset, what the main window shows does.
TEST_F(OpenedWindows, AnOpenedWindowStopsTheKeyboardInset) {
  open(5, "settings", "main");
  (void)opened();
  fx.create(6);
  fx.insert(5, 6);
  fx.create(7);
  fx.insert(records::kRootNode, 7);
  // With an inset of 300, node 6 sits under window 5, whose element stops the keyboard, and reads
  // 0. Node 7 hangs directly under the root and reads the full 300.
  fx.core.key_phase.keyboard_inset = 300;
  tree::classes::EnvInsetCache cache;
  EXPECT_EQ(env_value(fx.core, fx.key(6), cache, kKeyboardInsetUnit), 0.0f) << "inside the window";
  EXPECT_EQ(env_value(fx.core, fx.key(7), cache, kKeyboardInsetUnit), 300.0f) << "in the main window";
}

// Traces the count: window 3 sees no others, window 5 sees one, and window 7 sees two and is
// refused. Window 9 is builtin and skips the check.
TEST_F(OpenedWindows, WithTwoWindowsOfAMaxOfTwoOpenAThirdIsRefusedAndABuiltinNeverCounts) {
  grant(R"({"windows": {"max": 2}})");
  open(3, "one", std::nullopt);
  open(5, "two", std::nullopt);
  open(7, "three", std::nullopt);
  auto builtin = [](op::WindowOptions& options, style::WindowAttributes&) { options.builtin = true; };
  open(9, "tooltip", std::nullopt, builtin);
  EXPECT_EQ(opened_nodes(), (std::vector<NodeId>{3, 5, 9}));
  EXPECT_EQ(warnings(), std::vector<std::string>{"WARN qel_core::commands: qel/desktop: capabilities.windows.max "
                                                 "windows are open already: the window does not open"});
  // The refusal returns before the record and the id are written, so neither table knows the
  // window.
  EXPECT_FALSE(fx.core.windows.contains(7)) << "a refused window is not registered";
  EXPECT_FALSE(fx.core.window_registry.contains("three"));
  // The builtin window did not take a place: the count is still two, and
  // once one of them is gone a window opens again.
  open(11, "four", std::nullopt);
  // Windows 3 and 5 are still open and builtin 9 is left out, so window 11 again finds two others
  // and is refused.
  EXPECT_EQ(opened_nodes(), std::vector<NodeId>{});
  // The element has to be both removed and released, and a frame run, before the next opening.
  // Window 13 then counts window 3 alone and opens.
  fx.remove(records::kRootNode, 5);
  fx.release(5);
  (void)watch_step(fx.core);
  open(13, "five", std::nullopt);
  EXPECT_EQ(opened_nodes(), std::vector<NodeId>{13});
}

TEST_F(OpenedWindows, AWindowStartsFromItsKindsAttributesAndKeepsItsOwn) {
  open(3, "menu", std::nullopt, [](op::WindowOptions& options, style::WindowAttributes& attributes) {
    options.kind = 3;  // popup
    attributes.resizable = 1;
  });
  // Stops the test if the window did not open, before its record is looked up with `at`.
  ASSERT_EQ(opened_nodes(), std::vector<NodeId>{3});
  const style::WindowAttributes& sent = fx.core.windows.at(3).sent;
  EXPECT_EQ(sent.resizable, 1) << "the window's own attribute wins";
  EXPECT_EQ(sent.title, "Dialog");
  // The expected value is built from kind_attributes itself, so the literal checks further down
  // are what pin the table's own numbers.
  style::WindowAttributes popup = kind_attributes(3);
  popup.resizable = 1;
  popup.title = "Dialog";
  EXPECT_EQ(sent, popup) << "every other attribute is the popup's";
  EXPECT_EQ(popup.frame, 1);
  EXPECT_EQ(popup.close_on_blur, 1);
  EXPECT_EQ(popup.level, 1);
  EXPECT_EQ(kind_attributes(4).pointer_events, 1) << "an overlay lets the pointer through";
  EXPECT_EQ(kind_attributes(0).taskbar, 1);
}

// The second opening moves the name "tools" from node 3 to node 5, so the child that names it as
// parent gets owner 5. The window table is keyed by node, so both records remain.
TEST_F(OpenedWindows, TheSameIdOpenedTwiceNamesTheSecondWindow) {
  open(3, "tools", std::nullopt);
  open(5, "tools", std::nullopt);
  open(7, "child", "tools");
  using Opened = std::vector<std::pair<NodeId, std::optional<std::uint32_t>>>;
  EXPECT_EQ(opened(), (Opened{{3, std::nullopt}, {5, std::nullopt}, {7, 5}}));
  EXPECT_EQ(fx.core.window_registry.at("tools"), 5u);
  EXPECT_EQ(fx.core.windows.at(3).label, "tools") << "the first keeps its record";
}

TEST_F(OpenedWindows, ASavedPlacementIsRestoredOnlyWhenItReads) {
  struct Case {
    const char* name;
    const char* stored;
    std::optional<op::WindowPlacementRecord> want;
  };
  // A row whose stored text is null uses what placement_json writes, which ties the reader to the
  // writer. An empty `want` means that the window opens without a placement, not that it fails to
  // open.
  const std::vector<Case> cases = {
      {"bounds only: mode normal", R"({"bounds":{"origin":{"x":10,"y":20},"size":{"width":800,"height":600}}})",
       op::WindowPlacementRecord{0, 10, 20, 800, 600}},
      {"arrays and a mode object", R"([[[1,2],[300,200]],{"maximized":null}])",
       op::WindowPlacementRecord{1, 1, 2, 300, 200}},
      {"what the shell saves", nullptr, op::WindowPlacementRecord{2, 5, 6, 640, 480}},
      {"a mode the app has not", R"({"bounds":[[1,2],[3,4]],"mode":"minimized"})", std::nullopt},
      {"no bounds", R"({"mode":"normal"})", std::nullopt},
      {"a repeated field", R"({"bounds":[[1,2],[3,4]],"bounds":[[1,2],[3,4]]})", std::nullopt},
      {"not JSON", R"({"bounds":)", std::nullopt},
  };
  NodeId id = 3;
  for (const Case& c : cases) {
    // Each case has its own node and label, such as 3 and "w3", so it reads its own storage key
    // and not the placement of an earlier case.
    const std::string label = fmt::format("w{}", id);
    const std::string text =
        c.stored ? std::string(c.stored) : state::placement_json({5, 6, 640, 480, 2, false});
    (void)state::core_storage(fx.core).storage->set(0, std::string(state::kPlacementKeyPrefix) + label, text);
    open(id, label, std::nullopt, [](op::WindowOptions& options, style::WindowAttributes&) {
      options.restore_bounds = true;
    });
    auto sent = requests();
    // The window must be forwarded even when its stored text does not read.
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].second.placement, c.want) << c.name;
    id += 2;
  }
  // A placement off every display is centred on the primary one.
  auto displays = std::make_shared<std::vector<ambient::Display>>();
  // The displays are set after the loop, so the cases above get their bounds back unfitted. The
  // primary display is second in the list, which shows that the flag decides and not the order.
  displays->push_back({.id = 1, .name = "side", .bounds = {-1920, 0, 1920, 1080}, .visible_bounds = {-1920, 0, 1920, 1040}});
  displays->push_back({.id = 2, .name = "main", .bounds = {0, 0, 1280, 800}, .visible_bounds = {0, 0, 1280, 760}, .primary = true});
  fx.core.displays = displays;
  (void)state::core_storage(fx.core).storage->set(0, std::string(state::kPlacementKeyPrefix) + "far",
                                   R"({"bounds":[[5000,5000],[400,300]]})");
  open(id, "far", std::nullopt, [](op::WindowOptions& options, style::WindowAttributes&) { options.restore_bounds = true; });
  auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  // Centred in the primary display's visible area of 1280 by 760: x is (1280 - 400) / 2 = 440 and
  // y is (760 - 300) / 2 = 230. The full height of 800 would give 250.
  EXPECT_EQ(sent[0].second.placement, (op::WindowPlacementRecord{0, 440, 230, 400, 300}));
}

TEST_F(OpenedWindows, AttributeChangesAndTheQuitModeFollowTheGrants) {
  grant(R"({"windows": {"levels": ["normal"]}})");
  // The frame run after this takes the OpenWindow out of the view commands, so the final check
  // that they are empty is about the later requests.
  open(3, "tools", std::nullopt);
  (void)requests();
  style::WindowAttributes change;
  change.title = "Tools";
  change.level = 1;  // floating, while no level is granted
  apply_desktop_request(fx.core, {op::ViewCommandKind::Desktop, 3,
                                  op::WindowCommand{.form = op::kSetAttributesForm,
                                                    .attributes = std::make_shared<const style::WindowAttributes>(change)}});
  // The refusal is per attribute: the title goes through while the level is unset.
  EXPECT_EQ(fx.core.windows.at(3).pending.title, "Tools");
  EXPECT_EQ(fx.core.windows.at(3).pending.level, style::kKeywordNotGiven);
  // The main window's attributes, the quit mode and the main window's
  // placement need the application grant.
  fx.core.windows.emplace(records::kRootNode, state::WindowRecord{});
  apply_desktop_request(fx.core, {op::ViewCommandKind::Desktop, records::kRootNode,
                                  op::WindowCommand{.form = op::kSetAttributesForm,
                                                    .attributes = std::make_shared<const style::WindowAttributes>(change)}});
  // Without the application grant the whole change is dropped for the main window, title included.
  EXPECT_EQ(fx.core.windows.at(records::kRootNode).pending.title, std::nullopt);
  apply_desktop_request(fx.core, {op::ViewCommandKind::Desktop, records::kRootNode,
                                  op::WindowCommand{.form = op::kSetQuitModeForm, .mode = state::kQuitModeExplicit}});
  EXPECT_EQ(fx.core.quit_mode_override, state::kNoQuitModeOverride);
  const std::string application =
      "WARN qel_core::commands: the application (its main window, menu, tray, global shortcuts, quitting and "
      "restarting) is not granted: add `\"application\": true` to capabilities in qel.json";
  // The main window's attributes and the quit mode were both refused, but the shared message is
  // listed once.
  EXPECT_EQ(warnings(), (std::vector<std::string>{"WARN qel_core::commands: qel/desktop: the window attributes level: "
                                                  "are not granted by capabilities.windows: left as they are",
                                                  application}));
  // The manifest's own attributes need no grant; with it the script's
  // quit mode stays in the core and nothing is sent.
  apply_desktop_request(fx.core,
                        {op::ViewCommandKind::Desktop, records::kRootNode,
                         op::WindowCommand{.form = op::kSetAttributesForm,
                                           .attributes = std::make_shared<const style::WindowAttributes>(change)}},
                        true);
  // The same change that was refused above now arrives, because the last argument marks it as the
  // manifest's.
  EXPECT_EQ(fx.core.windows.at(records::kRootNode).pending.title, "Tools");
  grant(R"({"windows": {"levels": ["normal"]}, "application": true})");
  apply_desktop_request(fx.core, {op::ViewCommandKind::Desktop, records::kRootNode,
                                  op::WindowCommand{.form = op::kSetQuitModeForm, .mode = state::kQuitModeExplicit}});
  EXPECT_EQ(fx.core.quit_mode_override, state::kQuitModeExplicit);
  // Attribute changes wait on the window's record and the quit mode stays in the core, so neither
  // leaves a view command behind.
  EXPECT_TRUE(fx.core.dispatcher.view_commands().empty());
}

}  // namespace
}  // namespace qel_core::frame::windows
