// Requests of components through the run queue's dispatcher, read back
// from what the next frame update sends and from the answers that come
// back on node 1: platform commands under their request ids, dialogs
// closed by their asker, the overlays' margin, a popup's focus move, a
// raised overlay, deferred closures, read-back values and node questions.
#include "qel_core/frame/requests/component_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/events/host/notifications.h"
#include "qel_core/events/platform_route.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/service_requests.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/messages/engine_event.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/state/query_records.h"
#include "qel_core/tree/pointer_query.h"
#include "testing/capturing_logger.h"

// A namespace of its own: the unity build puts this file beside the node
// request dispatch's tests.
namespace qel_core::frame::requests::component_tests {
namespace {

namespace op = messages;
namespace vu = records;
using Kind = executor::TaskRecord::Kind;
using Lines = std::vector<std::string>;
using style::StyleInput;

constexpr std::uint32_t kFirstNativeId = kNativeRequestBit | 1;

executor::TaskRecord record_of(Kind kind, auto payload, std::uint32_t id = 0) {
  executor::TaskRecord record;
  record.kind = kind;
  record.id = id;
  record.payload = std::move(payload);
  return record;
}

executor::ElementCommand boxed(op::ViewCommand command) {
  const std::uint8_t tag = command.written_code();
  return executor::ElementCommand{tag, reactive::make_value<op::ViewCommand>(std::move(command))};
}

struct Scene : testing::CoreFixture {
  Scene() {
    create(7);
    insert(1, 7);
    (void)step();
  }
  void run(executor::TaskRecord record) { frame::run_service_request(core, std::move(record)); }

  // The commands the next frame update sends: "code node id", with the id
  // and flag of the payloads that carry one.
  Lines commands() {
    Lines out;
    std::optional<std::vector<vu::ViewUpdate>> batch = frame::watch_step(core);
    if (!batch) return out;
    for (const vu::ViewUpdate& u : *batch) {
      const auto* c = u.get_if<vu::Command>();
      if (!c) continue;
      std::string line = fmt::format("{} {}", c->command.code, c->node);
      const auto* box = std::get_if<vu::ViewCommand::Boxed>(&c->command.args);
      const auto kind = static_cast<op::ViewCommandKind>(c->command.code);
      if (box && (kind == op::ViewCommandKind::ImageInfo || kind == op::ViewCommandKind::SetClipboard)) {
        const auto& text = *static_cast<const op::TextCommand*>(box->get());
        line += fmt::format(" {:#x} {}", text.id, text.text);
      } else if (box && (kind == op::ViewCommandKind::ReadClipboard || kind == op::ViewCommandKind::ReadClipboardImage ||
                         kind == op::ViewCommandKind::ReadClipboardFiles)) {
        const auto& read = *static_cast<const op::ClipboardReadCommand*>(box->get());
        line += fmt::format(" {:#x}{}", read.id, read.has_only ? " only" : "");
      } else if (box && (kind == op::ViewCommandKind::CloseDialog || kind == op::ViewCommandKind::PickScreenColor ||
                         kind == op::ViewCommandKind::OpenAppSettings)) {
        line += fmt::format(" {}", static_cast<const op::ViewOperand*>(box->get())->value);
      }
      out.push_back(std::move(line));
    }
    return out;
  }
  bool answer(vu::FieldList fields, vu::EventKind kind) {
    return events::route_platform_event(nullptr, core, vu::ElementEvent{std::move(fields), vu::kRootNode, kind});
  }
  tree::OverlayState& overlays() { return core.tree().overlays(); }
};

struct QueuedRequests : ::testing::Test, Scene {};

// Each kind that becomes a platform command leaves it on node 1 (kind 0 on
// its own node) under a request id native code takes; a command of another
// tag than its box says, or for a gone node, leaves nothing.
TEST(ComponentRequests, PlatformCommandsLeaveForTheirNodeUnderTheirIds) {
  struct Case {
    std::string name;
    std::function<executor::TaskRecord()> record;
    Lines sent;
  };
  const auto read = [](std::uint8_t read_kind) {
    return [read_kind] {
      return record_of(Kind::ReadClipboard,
                       executor::ClipboardReadTask{read_kind, executor::make_reply<vu::ClipboardReadAnswer>()});
    };
  };
  const std::vector<Case> cases = {
      {"a command for node 7", [] { return record_of(Kind::ElementCommand, boxed({op::ViewCommandKind::Focus, 0, {}}), 7); },
       {"10 7"}},
      {"a tag that is not its command's",
       [] {
         executor::ElementCommand command = boxed({op::ViewCommandKind::Focus, 0, {}});
         command.tag = op::to_byte(op::ViewCommandKind::Blur);
         return record_of(Kind::ElementCommand, std::move(command), 7);
       },
       {}},
      {"a command for a gone node", [] { return record_of(Kind::ElementCommand, boxed({op::ViewCommandKind::Focus, 0, {}}), 9); },
       {}},
      {"an image size",
       [] {
         return record_of(Kind::ImageSize,
                          executor::ImageSizeTask{"https://example.com/a.png", executor::make_reply<executor::ImageSizeAnswer>()});
       },
       {"50 1 0x80000001 https://example.com/a.png"}},
      {"read kind 0", read(0), {"56 1 0x80000001"}},
      {"read kind 1", read(1), {"56 1 0x80000001"}},
      {"read kind 2: whether there is text", read(2), {"56 1 0x80000001 only"}},
      {"read kind 3", read(3), {"58 1 0x80000001"}},
      {"read kind 4", read(4), {"58 1 0x80000001"}},
      {"read kind 5: whether there is an image", read(5), {"58 1 0x80000001 only"}},
      {"read kind 6: files", read(6), {"59 1 0x80000001"}},
      {"read kind 7 is none", read(7), {}},
      {"a clipboard write",
       [] {
         op::TextCommand text{"copied", std::nullopt, 0, {}};
         return record_of(Kind::ElementCommandWithStatus,
                          executor::StatusCommandTask{boxed({op::ViewCommandKind::SetClipboard, 0, std::move(text)}),
                                                      executor::make_reply<std::uint8_t>()});
       },
       {"54 1 0x0 copied"}},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.run(c.record());
    EXPECT_EQ(scene.commands(), c.sent) << c.name;
  }
}

// The answers on node 1 fill the slots that wait under those ids; the ids
// count on, and a later answer to the same id finds nothing.
TEST_F(QueuedRequests, AnswersOnNodeOneFillTheWaitingSlots) {
  auto size = executor::make_reply<executor::ImageSizeAnswer>();
  auto second_size = executor::make_reply<executor::ImageSizeAnswer>();
  auto text = executor::make_reply<vu::ClipboardReadAnswer>();
  auto written = executor::make_reply<std::uint8_t>();
  run(record_of(Kind::ImageSize, executor::ImageSizeTask{"https://example.com/a.png", size}));
  run(record_of(Kind::ImageSize, executor::ImageSizeTask{"https://example.com/b.png", second_size}));
  run(record_of(Kind::ReadClipboard, executor::ClipboardReadTask{1, text}));
  run(record_of(Kind::ElementCommandWithStatus,
                executor::StatusCommandTask{
                    boxed({op::ViewCommandKind::SetClipboard, 0, op::TextCommand{"x", std::nullopt, 0, {}}}), written}));
  EXPECT_EQ(commands().size(), 4u);
  // Without a clipboard handler the write is handed over to the platform.
  ASSERT_TRUE(written->value.has_value());
  EXPECT_EQ(*written->value, state::kClipboardHandedOver);

  using F = vu::FieldList;
  EXPECT_TRUE(answer(F{{{"id", static_cast<double>(kFirstNativeId + 1)}, {"width", 40.0}, {"height", 30.0}}},
                     vu::EventKind::ImageInfo));
  EXPECT_TRUE(answer(F{{{"id", static_cast<double>(kFirstNativeId)}}}, vu::EventKind::ImageInfo));
  EXPECT_TRUE(answer(F{{{"id", static_cast<double>(kFirstNativeId)}, {"text", std::string("hi")}}},
                     vu::EventKind::Clipboard));
  ASSERT_TRUE(second_size->value.has_value());
  EXPECT_EQ(*second_size->value, (executor::ImageSizeAnswer{std::array<std::int32_t, 2>{40, 30}}));
  ASSERT_TRUE(size->value.has_value());
  ASSERT_FALSE(size->value->has_value());
  EXPECT_EQ(size->value->error().message, "no size");
  ASSERT_TRUE(text->value.has_value());
  EXPECT_EQ(text->value->text, "hi");
  EXPECT_TRUE(core.pending_answers.image_info.empty());
  EXPECT_TRUE(core.pending_answers.clipboard_reads.empty());
}

// A read's answer as the platform sends it: files named by `file:` URLs
// reach the script as paths (one that names no local path is dropped), an
// image as its URL and size, or as too large with its byte count.
TEST_F(QueuedRequests, AClipboardAnswerGivesPathsAndTheImageAsTheScriptReadsThem) {
  auto files = executor::make_reply<vu::ClipboardReadAnswer>();
  auto image = executor::make_reply<vu::ClipboardReadAnswer>();
  auto huge = executor::make_reply<vu::ClipboardReadAnswer>();
  run(record_of(Kind::ReadClipboard, executor::ClipboardReadTask{6, files}));
  run(record_of(Kind::ReadClipboard, executor::ClipboardReadTask{4, image}));
  run(record_of(Kind::ReadClipboard, executor::ClipboardReadTask{4, huge}));
  using F = vu::FieldList;
  EXPECT_TRUE(answer(F{{{"id", static_cast<double>(kFirstNativeId)},
                        {"file", std::string("file:///tmp/a%20b.txt")},
                        {"file", std::string("file://server/share/x")},
                        {"file", std::string("file://localhost/srv/c.png")},
                        {"file", std::string("/already/a/path")}}},
                     vu::EventKind::Clipboard));
  EXPECT_TRUE(answer(F{{{"id", static_cast<double>(kFirstNativeId + 1)},
                        {"url", std::string("data:image/png;base64,AA")},
                        {"width", 3.0},
                        {"height", 2.0}}},
                     vu::EventKind::Clipboard));
  EXPECT_TRUE(answer(F{{{"id", static_cast<double>(kFirstNativeId + 2)}, {"tooLarge", 50331649.0}}},
                     vu::EventKind::Clipboard));
  ASSERT_TRUE(files->value && image->value && huge->value);
  EXPECT_EQ(files->value->files, (std::vector<std::string>{"/tmp/a b.txt", "/srv/c.png", "/already/a/path"}));
  EXPECT_EQ(image->value->image_url, std::optional<std::string>("data:image/png;base64,AA"));
  EXPECT_EQ(image->value->width, 3);
  EXPECT_EQ(image->value->height, 2u);
  EXPECT_FALSE(image->value->too_large);
  EXPECT_EQ(huge->value->too_large, std::optional<std::uint64_t>(50331649));
  EXPECT_FALSE(huge->value->image_url);
}

// The Windows platform's form of the same answers: `has`, the image as
// `uri`, and the files as one text of `file:` URLs a line each.
TEST_F(QueuedRequests, APlatformAnswerWithHasUriAndFileLinesReadsTheSame) {
  auto files = executor::make_reply<vu::ClipboardReadAnswer>();
  auto image = executor::make_reply<vu::ClipboardReadAnswer>();
  auto none = executor::make_reply<vu::ClipboardReadAnswer>();
  run(record_of(Kind::ReadClipboard, executor::ClipboardReadTask{6, files}));
  run(record_of(Kind::ReadClipboard, executor::ClipboardReadTask{5, image}));
  run(record_of(Kind::ReadClipboard, executor::ClipboardReadTask{6, none}));
  using F = vu::FieldList;
  EXPECT_TRUE(answer(F{{{"id", static_cast<double>(kFirstNativeId)},
                        {"has", true},
                        {"files", std::string("file:///tmp/a%20b.txt\nfile://server/share/x\nfile:///srv/c.png")}}},
                     vu::EventKind::Clipboard));
  EXPECT_TRUE(answer(F{{{"id", static_cast<double>(kFirstNativeId + 1)},
                        {"has", true},
                        {"uri", std::string("data:image/png;base64,AA")},
                        {"width", 3.0},
                        {"height", 2.0}}},
                     vu::EventKind::Clipboard));
  EXPECT_TRUE(answer(F{{{"id", static_cast<double>(kFirstNativeId + 2)}, {"has", false}, {"files", std::string()}}},
                     vu::EventKind::Clipboard));
  ASSERT_TRUE(files->value && image->value && none->value);
  EXPECT_EQ(files->value->files, (std::vector<std::string>{"/tmp/a b.txt", "/srv/c.png"}));
  EXPECT_TRUE(image->value->flag);
  EXPECT_EQ(image->value->image_url, std::optional<std::string>("data:image/png;base64,AA"));
  EXPECT_EQ(image->value->width, 3);
  EXPECT_TRUE(none->value->files.empty());
  EXPECT_FALSE(none->value->flag);
  EXPECT_FALSE(none->value->has_text);
}

// An image size of a source outside the grants is refused before anything
// leaves: the asker hears ERR_ACCESS_DENIED with the grant section and the
// source, the refusal is logged once, and no id is taken. A granted source
// in the same run still leaves under the first id, in the form the grant
// gives it (the address as the parser writes it).
TEST_F(QueuedRequests, AnImageSizeOutsideTheGrantsIsRefusedBeforeItLeaves) {
  auto scope = std::make_shared<access::GrantScope>();
  scope->main =
      access::parse_capabilities(*qel_util::json::parse(R"({"network": {"hosts": ["images.example.com"]}})")).capabilities;
  core.dispatcher.set_grants(std::move(scope), {});
  qel_testing::CapturingLogger logger;
  auto refused = executor::make_reply<executor::ImageSizeAnswer>();
  auto again = executor::make_reply<executor::ImageSizeAnswer>();
  auto granted = executor::make_reply<executor::ImageSizeAnswer>();
  run(record_of(Kind::ImageSize, executor::ImageSizeTask{"https://elsewhere.example.net/a.png", refused}));
  run(record_of(Kind::ImageSize, executor::ImageSizeTask{"https://elsewhere.example.net/a.png", again}));
  run(record_of(Kind::ImageSize, executor::ImageSizeTask{"https://images.example.com/b.png", granted}));
  run(record_of(Kind::ImageSize, executor::ImageSizeTask{"HTTPS://Images.Example.COM/c.png",
                                                         executor::make_reply<executor::ImageSizeAnswer>()}));
  EXPECT_EQ(commands(), (Lines{"50 1 0x80000001 https://images.example.com/b.png",
                               "50 1 0x80000002 https://images.example.com/c.png"}));
  ASSERT_TRUE(refused->value && !refused->value->has_value());
  const system::ServiceError& error = refused->value->error();
  EXPECT_EQ(error.message,
            "Image.getSize / prefetch of https://elsewhere.example.net/a.png is not granted: add "
            "`elsewhere.example.net` to capabilities.network in qel.json");
  EXPECT_EQ(error.props, (std::vector<std::pair<std::string, std::string>>{
                             {"code", "ERR_ACCESS_DENIED"},
                             {"permission", "network"},
                             {"resource", "https://elsewhere.example.net/a.png"}}));
  ASSERT_TRUE(again->value);
  EXPECT_EQ(*again->value, *refused->value);
  EXPECT_EQ(std::count(logger.lines.begin(), logger.lines.end(), "WARN qel_core::commands: " + error.message), 1)
      << ::testing::PrintToString(logger.lines);
  EXPECT_FALSE(granted->value) << "the granted size waits for the platform";
}

// The script's own image-info request may carry the same number as a
// native one would without the top bit; the two never meet.
TEST_F(QueuedRequests, AScriptsImageRequestDoesNotTakeANativeSizesPlace) {
  auto size = executor::make_reply<executor::ImageSizeAnswer>();
  run(record_of(Kind::ImageSize, executor::ImageSizeTask{"https://example.com/a.png", size}));
  apply({op::ViewCommand{op::ViewCommandKind::ImageInfo, vu::kRootNode,
                         op::TextCommand{"https://example.com/s.png", std::nullopt, 1, {}}}});
  EXPECT_EQ(commands().size(), 2u);
  EXPECT_EQ(core.pending_answers.image_info.size(), 2u);
  EXPECT_TRUE(answer(vu::FieldList{{{"id", static_cast<double>(kFirstNativeId)}, {"width", 1.0}, {"height", 2.0}}},
                     vu::EventKind::ImageInfo));
  ASSERT_TRUE(size->value.has_value());
  EXPECT_TRUE(size->value->has_value());
  EXPECT_TRUE(core.pending_answers.image_info.contains(1)) << "the script's request still waits";
}

// A dialog waits under its id until the platform answers or its asker
// closes it; closing one that was answered, or closing twice, does nothing.
TEST_F(QueuedRequests, ADialogEndsOnceWhetherAnsweredOrClosed) {
  auto first = executor::make_reply<vu::DialogOutcome>();
  auto second = executor::make_reply<vu::DialogOutcome>();
  auto never_shown = executor::make_reply<vu::DialogOutcome>();
  const qel_core::records::AlertDialogRequest description{.title = "Update", .buttons = {{"Later"}, {"Now"}}};
  run(record_of(Kind::ShowDialog, executor::DialogTask{description, first}));
  run(record_of(Kind::ShowDialog, executor::DialogTask{description, second}));
  EXPECT_TRUE(core.pending_answers.dialogs.contains(1));
  EXPECT_TRUE(core.pending_answers.dialogs.contains(2));
  (void)commands();

  EXPECT_TRUE(answer(vu::FieldList{{{"id", 1.0}, {"index", 1.0}}}, vu::EventKind::Dialog));
  ASSERT_TRUE(first->value.has_value());
  EXPECT_EQ(*first->value, (vu::DialogOutcome{1, std::nullopt}));

  // The answered one: nothing changes and no close leaves.
  run(record_of(Kind::CloseDialog, executor::CloseDialogTask{first}));
  run(record_of(Kind::CloseDialog, executor::CloseDialogTask{never_shown}));
  EXPECT_EQ(commands(), Lines{});
  EXPECT_EQ(*first->value, (vu::DialogOutcome{1, std::nullopt}));
  EXPECT_FALSE(never_shown->value.has_value());

  // The waiting one ends as closed by the application, once.
  run(record_of(Kind::CloseDialog, executor::CloseDialogTask{second}));
  run(record_of(Kind::CloseDialog, executor::CloseDialogTask{second}));
  EXPECT_EQ(commands(), (Lines{"40 1 2"}));
  ASSERT_TRUE(second->value.has_value());
  EXPECT_EQ(*second->value, (vu::DialogOutcome{-1, std::nullopt}));
  // Its late answer is nobody's.
  EXPECT_FALSE(answer(vu::FieldList{{{"id", 2.0}, {"index", 0.0}}}, vu::EventKind::Dialog));
  EXPECT_EQ(second->value->index, -1);
  EXPECT_TRUE(core.pending_answers.dialogs.empty());
}

// What the platform reports it can do decides the answers: without a
// screen colour picker or a settings page the asker hears "no colour" or
// "no page" at once and nothing leaves; with them the command leaves on
// node 1 under its id and the platform's answer settles the asker. The
// web-view questions follow the reported flags too.
TEST_F(QueuedRequests, ThePlatformsReportedFeaturesDecideTheAnswers) {
  auto scope = std::make_shared<access::GrantScope>();
  scope->main =
      access::parse_capabilities(*qel_util::json::parse(R"({"application": true, "webview": {"input": true}})"))
          .capabilities;
  core.dispatcher.set_grants(std::move(scope), {});
  using Settings = executor::SettingsOutcome;
  auto ask_byte = [&](Kind kind) {
    auto reply = executor::make_reply<std::uint8_t>();
    run(record_of(kind, executor::ByteQuestion{0, reply}));
    return reply->value.value_or(255);
  };

  // Reported by no platform.
  core.environment.features = {};
  auto colour = executor::make_reply<executor::ScreenColor>();
  run(record_of(Kind::PickScreenColor, executor::ScreenColorTask{colour}));
  auto page = executor::make_reply<Settings>();
  run(record_of(Kind::OpenAppSettings, executor::SettingsTask{page}));
  EXPECT_EQ(commands(), Lines{});
  ASSERT_TRUE(colour->value && page->value);
  EXPECT_FALSE(colour->value->picked);
  EXPECT_EQ(*page->value, (Settings{Settings::kRefused, 0}));
  EXPECT_EQ(ask_byte(Kind::AppSettingsAvailable), 0);
  EXPECT_EQ(ask_byte(Kind::WebViewExists), 0);
  EXPECT_EQ(ask_byte(Kind::WebViewTakesInput), 0);

  // Reported by a platform that has all of it.
  core.environment.features = {.picks_screen_colors = true, .opens_settings_page = true,
                               .web_views_take_input = true, .hosts_web_views = true};
  colour = executor::make_reply<executor::ScreenColor>();
  run(record_of(Kind::PickScreenColor, executor::ScreenColorTask{colour}));
  page = executor::make_reply<Settings>();
  run(record_of(Kind::OpenAppSettings, executor::SettingsTask{page}));
  EXPECT_EQ(commands(), (Lines{"64 1 1", "63 1 1"}));
  EXPECT_FALSE(colour->value.has_value());
  EXPECT_FALSE(page->value.has_value());
  EXPECT_TRUE(answer(vu::FieldList{{{"id", 1.0}, {"color", static_cast<double>(0x336699ccu)}}}, vu::EventKind::ScreenColor));
  EXPECT_TRUE(answer(vu::FieldList{{{"id", 1.0}, {"opened", true}}}, vu::EventKind::OpenAppSettings));
  ASSERT_TRUE(colour->value && page->value);
  EXPECT_TRUE(colour->value->picked);
  EXPECT_EQ(colour->value->rgba, 0x336699ccu);
  EXPECT_EQ(*page->value, (Settings{Settings::kAnswered, 1}));
  EXPECT_EQ(ask_byte(Kind::AppSettingsAvailable), 1);
  EXPECT_EQ(ask_byte(Kind::WebViewExists), 1);
  EXPECT_EQ(ask_byte(Kind::WebViewTakesInput), 1);
}

// A native menu's choice becomes onMenu {"id"} on node 1, waiting with the
// core's outgoing events for the element event dispatch; nothing leaves
// for the platform.
TEST_F(QueuedRequests, ANativeMenuChoiceBecomesOnMenuOnTheApplicationNode) {
  core.dispatcher.outgoing_events().clear();
  run(record_of(Kind::NativeMenu, std::monostate{}, 0x80000007u));
  const std::vector<vu::ElementEvent>& events = core.dispatcher.outgoing_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, vu::kRootNode);
  EXPECT_EQ(events[0].kind, vu::EventKind::Menu);
  const auto* fields = std::get_if<vu::FieldList>(&events[0].payload);
  ASSERT_NE(fields, nullptr);
  ASSERT_NE(fields->find<double>("id"), nullptr);
  EXPECT_EQ(*fields->find<double>("id"), static_cast<double>(0x80000007u));
  EXPECT_EQ(commands(), Lines{});
}

// A changed default margin forgets where the hidden overlays were placed;
// a shown one keeps its placement. The same margin again changes nothing.
TEST_F(QueuedRequests, AMarginChangeResetsThePlacementOfHiddenOverlaysOnly) {
  create(3, op::element_kind::kOverlay);
  insert(1, 3);
  create(5, op::element_kind::kOverlay);
  insert(1, 5);
  style(5, {{"display", StyleInput::str("none")}});
  (void)step();
  tree::OverlayRecord& shown = overlays().records.at(key(3));
  tree::OverlayRecord& hidden = overlays().records.at(key(5));
  ASSERT_TRUE(shown.shown);
  ASSERT_FALSE(hidden.shown);
  auto place = [&] {
    for (tree::OverlayRecord* r : {&shown, &hidden}) {
      r->cached_placement = 2;
      r->side = 1;
    }
  };
  struct Step {
    float margin;
    float stored;
    bool hidden_reset;
  };
  for (const Step& s : {Step{8, 8, true}, Step{8, 8, false}, Step{-3, 0, true}, Step{0, 0, false}}) {
    place();
    run(record_of(Kind::OverlayMargin, executor::OverlayMarginTask{s.margin}));
    EXPECT_EQ(core.dispatcher.snap_margin(), s.stored) << s.margin;
    EXPECT_EQ(shown.cached_placement, 2) << s.margin;
    EXPECT_EQ(shown.side, 1) << s.margin;
    EXPECT_EQ(hidden.cached_placement, s.hidden_reset ? tree::kNoCachedPlacement : 2) << s.margin;
    EXPECT_EQ(hidden.side, s.hidden_reset ? tree::kNoSide : 1) << s.margin;
  }
}

// A closing popup's focus move is taken by the next frame update; a newer
// one replaces it, so only the last popup's element gets the focus.
TEST_F(QueuedRequests, APopupsFocusMoveReplacesTheOneWaiting) {
  create(9);
  insert(1, 9);
  (void)step();
  run(record_of(Kind::PopupFocus, executor::PopupFocusTask{7, std::nullopt, state::FocusMove::kReturn}));
  run(record_of(Kind::PopupFocus, executor::PopupFocusTask{9, std::nullopt, state::FocusMove::kReturn}));
  EXPECT_EQ(commands(), (Lines{"10 9"}));
  EXPECT_EQ(commands(), Lines{});
}

// A raised overlay goes on top of the others at its depth; a node that is
// no overlay raises nothing.
TEST_F(QueuedRequests, ARaisedOverlayGoesOnTop) {
  for (vu::NodeId id : {3u, 5u, 11u}) {
    create(id, op::element_kind::kOverlay);
    insert(1, id);
  }
  (void)step();
  ASSERT_EQ(overlays().stack, (std::vector<std::uint32_t>{key(3), key(5), key(11)}));
  run(record_of(Kind::RaiseNode, std::monostate{}, 3));
  run(record_of(Kind::RaiseNode, std::monostate{}, 7));
  (void)step();
  EXPECT_EQ(overlays().stack, (std::vector<std::uint32_t>{key(5), key(11), key(3)}));
}

// A deferred closure runs at the next watch step, not before, and once.
TEST_F(QueuedRequests, ADeferredClosureRunsAtTheNextWatchStep) {
  int calls = 0;
  run(record_of(Kind::DeferredCallback, executor::DeferredCallbackTask{[&] { ++calls; }, {}}));
  EXPECT_EQ(calls, 0);
  (void)step();
  EXPECT_EQ(calls, 1);
  (void)step();
  EXPECT_EQ(calls, 1);
}

// Reading a value back asks the window's graph under a fresh odd id; the
// graph's answer fills the slot and does not reach the script.
TEST_F(QueuedRequests, AReadBackValueComesFromTheGraphsAnswer) {
  auto value = executor::make_reply<float>();
  run(record_of(Kind::AnimationReadBack, executor::AnimationReadBackTask{12, value}));
  std::optional<messages::AnimationOp> sent;
  for (const vu::ViewUpdate& u : core.view_updates()) {
    if (const auto* graph = u.get_if<vu::AnimationGraphOp>()) sent = *graph->op;
  }
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->sub_kind, messages::AnimationOp::kReadBack);
  EXPECT_EQ(sent->id, 12u);
  EXPECT_EQ(sent->request % 2, 1u);
  EXPECT_FALSE(value->value.has_value());
  events::host::animations_finished(nullptr, core, {messages::AnimationResult{true, 0.25f, sent->request, true}});
  ASSERT_TRUE(value->value.has_value());
  EXPECT_FLOAT_EQ(*value->value, 0.25f);
  EXPECT_FALSE(core.host_state.animation_waiters.contains(sent->request));
}

// Each node question waits in its own list for the frame update, which
// answers it after layout; a question of another kind than its record's
// is dropped.
TEST_F(QueuedRequests, NodeQuestionsWaitInTheirListsAndTheFrameAnswersThem) {
  auto question = [](auto entry) {
    return executor::NodeQueryTask{std::make_shared<state::QueryRequest>(state::QueryRequest{std::move(entry)})};
  };
  auto frame = executor::make_reply<state::FrameAnswer>();
  auto position = executor::make_reply<state::ListPosition>();
  auto length = executor::make_reply<records::Duration>();
  auto text = executor::make_reply<std::string>();
  auto press = executor::make_reply<std::uint8_t>();
  auto cursor = executor::make_reply<std::uint8_t>();
  auto misfiled = executor::make_reply<state::FrameAnswer>();
  run(record_of(Kind::MeasureFrame, question(state::FrameQuery{7, frame})));
  run(record_of(Kind::MeasureListPosition, question(state::ListPositionQuery{7, position})));
  run(record_of(Kind::MeasureTransition, question(state::TransitionQuery{7, length})));
  run(record_of(Kind::MeasureText, question(state::TextQuery{7, text})));
  run(record_of(Kind::QueryPress, question(state::PressQuery{400, 400, 1, {}, vu::kRootNode, press})));
  run(record_of(Kind::QueryPointer, executor::PointerQueryTask{std::make_shared<tree::PointerQueryRequest>(
                                        tree::PointerQueryRequest{tree::PointerQuery{std::nullopt, vu::kRootNode, cursor}})}));
  run(record_of(Kind::MeasureText, question(state::FrameQuery{7, misfiled})));
  EXPECT_EQ(core.frame_queries.size(), 1u);
  EXPECT_EQ(core.list_position_queries.size(), 1u);
  EXPECT_EQ(core.transition_queries.size(), 1u);
  EXPECT_EQ(core.text_queries.size(), 1u);
  EXPECT_EQ(core.press_queries.size(), 1u);
  EXPECT_EQ(core.pointer_queries.size(), 1u);
  (void)step();
  for (bool answered : {frame->value.has_value(), position->value.has_value(), length->value.has_value(),
                        text->value.has_value(), press->value.has_value(), cursor->value.has_value()}) {
    EXPECT_TRUE(answered);
  }
  EXPECT_TRUE(frame->value->found) << "node 7 is laid out below the root";
  EXPECT_FALSE(position->value->found) << "node 7 is no list";
  EXPECT_EQ(*press->value, 0);
  EXPECT_FALSE(misfiled->value.has_value());
}

}  // namespace
}  // namespace qel_core::frame::requests::component_tests
