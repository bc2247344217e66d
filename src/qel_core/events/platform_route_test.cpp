// The platform event router's back gestures and the answers to screen
// colour picks and settings page openings, through the core's handling of
// element events.
#include "qel_core/events/platform_route.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "qel_core/events/event_test_support.h"
#include "qel_core/state/focus_records.h"
#include "testing/capturing_logger.h"

namespace qel_core::events {
namespace {

using records::EventKind;
using records::Field;
using records::FieldList;

// A back-progress listener: "phase progress edge" of each call, or a
// failure.
struct ProgressListener final : components::EventHandler {
  // Points at the fixture's list, which its listeners share; it must be set before the first call.
  std::vector<std::string>* heard = nullptr;
  bool fails = false;
  void call(const records::EventPayload& payload) override {
    const auto& fields = std::get<FieldList>(payload);
    const std::string* edge = fields.find<std::string>("edge");
    heard->push_back(fmt::format("{} {} {}", *fields.find<std::string>("phase"), *fields.find<double>("progress"),
                                 edge ? *edge : "none"));
    // Thrown after the line is recorded, so a failing listener still shows up in `heard`.
    if (fails) throw std::runtime_error("the gesture's view is gone");
  }
};

struct PlatformRoute : testing::EventFixture, ::testing::Test {
  qel_testing::CapturingLogger logger;
  std::vector<std::string> heard;

  // Listeners are appended and write to one list, so the order of lines in `heard` is the order of
  // the calls.
  void add_listener(bool fails = false) {
    auto listener = qel_util::Rc<ProgressListener>::make();
    listener->heard = &heard;
    listener->fails = fails;
    core.components.app_event_listeners[state::kBackProgressList].push_back(std::move(listener));
  }
  // An empty edge leaves the field out altogether, and the listener then writes none for it.
  static FieldList gesture(std::string phase, double progress, std::string edge = "left") {
    FieldList fields;
    fields.fields.push_back({"phase", std::move(phase)});
    fields.fields.push_back({"progress", progress});
    if (!edge.empty()) fields.fields.push_back({"edge", std::move(edge)});
    return fields;
  }
  // Sends the event on node 1; answers whether the script heard it.
  bool reaches_script(EventKind kind, records::EventPayload payload) {
    // Deliveries pile up over a test, so only growth across this one send counts as heard.
    const std::size_t before = script.of(kind, records::kRootNode).size();
    (void)send(records::kRootNode, kind, std::move(payload));
    return script.of(kind, records::kRootNode).size() > before;
  }
};

TEST_F(PlatformRoute, ATrackedBackGestureReachesTheListenersInOrder) {
  // The root listens in both rounds, so the script flag set in the loop is what differs between
  // them.
  listen(records::kRootNode, records::to_byte(EventKind::BackProgress));
  // The failing listener goes first; only in this order do the second one's lines show that the
  // failure was passed over.
  add_listener(true);
  add_listener();
  struct Case {
    bool script_listens;
    bool heard_by_script;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    heard.clear();
    core.components.app_script_listens[state::kBackProgressList] = c.script_listens;
    EXPECT_EQ(reaches_script(EventKind::BackProgress, gesture("start", 0.125)), c.heard_by_script);
    EXPECT_EQ(reaches_script(EventKind::BackProgress, gesture("move", 0.5, "up")), c.heard_by_script);
    EXPECT_EQ(reaches_script(EventKind::BackProgress, gesture("end", 1, "right")), c.heard_by_script);
    // The gesture ended: a later move is no longer tracked.
    EXPECT_FALSE(reaches_script(EventKind::BackProgress, gesture("move", 0.75)));
    // Each tracked phase appears twice, once for each listener. The edge "up" comes out as none,
    // and the stray move at 0.75 leaves no line.
    EXPECT_EQ(heard, (std::vector<std::string>{"start 0.125 left", "start 0.125 left", "move 0.5 none", "move 0.5 none",
                                               "end 1 right", "end 1 right"}))
        << "a failing listener does not stop the next";
  }
  // Two rounds of three tracked phases with one failing listener make 2 x 3 = 6 lines; unlike
  // `heard`, the log is not cleared between rounds.
  EXPECT_EQ(std::count(logger.lines.begin(), logger.lines.end(),
                       "ERROR qel_core::events: a back progress listener failed: the gesture's view is gone"),
            6);
}

TEST_F(PlatformRoute, AGestureStartedWhileAnOverlayTakesBackIsNotTracked) {
  listen(records::kRootNode, records::to_byte(EventKind::BackProgress));
  add_listener();
  core.components.app_script_listens[state::kBackProgressList] = true;
  // Set for the start only. It is cleared before the move, so a check made at the move would let
  // the gesture through.
  core.components.overlays_want_back_press = true;
  EXPECT_FALSE(reaches_script(EventKind::BackProgress, gesture("start", 0)));
  core.components.overlays_want_back_press = false;
  EXPECT_FALSE(reaches_script(EventKind::BackProgress, gesture("move", 0.5))) << "tracking is decided at the start";
  EXPECT_FALSE(reaches_script(EventKind::BackProgress, gesture("cancel", 0)));
  EXPECT_TRUE(heard.empty());

  // What cannot be read is taken and does nothing.
  EXPECT_FALSE(reaches_script(EventKind::BackProgress, gesture("hover", 0.5)));
  EXPECT_FALSE(reaches_script(EventKind::BackProgress, records::NoPayload{}));
  EXPECT_TRUE(reaches_script(EventKind::BackProgress, gesture("start", 0.25, ""))) << "a new gesture is tracked";
  EXPECT_EQ(heard, std::vector<std::string>{"start 0.25 none"});
  // On another node the event is not the router's.
  create(2);
  insert(records::kRootNode, 2);
  listen(2, records::to_byte(EventKind::BackProgress));
  (void)send(2, EventKind::BackProgress, gesture("move", 0.5));
  EXPECT_EQ(script.of(EventKind::BackProgress, 2).size(), 1u);
  // The root's gesture started at 0.25 has not ended, so the unchanged count shows that the target
  // node decides here, not whether a gesture is being tracked.
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(PlatformRoute, ScreenColourAndSettingsAnswersSettleWhatWaitsUnderTheirId) {
  listen(records::kRootNode, records::to_byte(EventKind::ScreenColor));
  listen(records::kRootNode, records::to_byte(EventKind::OpenAppSettings));
  std::vector<state::ScreenColorAnswer> colors;
  std::vector<bool> openings;
  auto fields = [](std::vector<Field> list) { return FieldList{std::move(list)}; };
  // Both ids wait in both maps, so an answer that settled the wrong map or the wrong id would show
  // in the lists.
  for (std::uint32_t id : {3u, 4u}) {
    core.pending_answers.screen_colors.emplace(id, [&](state::ScreenColorAnswer a) { colors.push_back(a); });
    core.pending_answers.settings_openings.emplace(id, [&](bool opened) { openings.push_back(opened); });
  }
  // Without a numeric id the answer is the script's.
  EXPECT_TRUE(reaches_script(EventKind::ScreenColor, fields({{"id", std::string("3")}, {"color", 0.0}})));
  EXPECT_TRUE(reaches_script(EventKind::OpenAppSettings, records::NoPayload{}));

  // The string id above settled nothing, so 3 is still waiting. The colour has red in its top byte
  // and alpha in its lowest: 0xFF gives 1, 0x80 gives 128 / 255, 0x00 gives 0 and 0x33 gives 51 /
  // 255. A double holds the 32-bit value exactly.
  EXPECT_FALSE(reaches_script(EventKind::ScreenColor, fields({{"id", 3.0}, {"color", double(0xFF800033u)}})));
  EXPECT_FALSE(reaches_script(EventKind::ScreenColor, fields({{"id", 4.0}})));
  EXPECT_FALSE(reaches_script(EventKind::ScreenColor, fields({{"id", 3.0}}))) << "answered already: dropped";
  ASSERT_EQ(colors.size(), 2u);
  ASSERT_TRUE(colors[0]);
  EXPECT_EQ(*colors[0], (std::array<float, 4>{1.0f, 128 / 255.0f, 0.0f, 51 / 255.0f}));
  EXPECT_FALSE(colors[1]) << "no colour picked";

  // Id 4 is answered before id 3, so `openings` lists true first.
  EXPECT_FALSE(reaches_script(EventKind::OpenAppSettings, fields({{"id", 4.0}, {"opened", true}})));
  // An opened field that is not a boolean still settles the wait, as false.
  EXPECT_FALSE(reaches_script(EventKind::OpenAppSettings, fields({{"id", 3.0}, {"opened", std::string("yes")}})));
  // Nothing waits under 9, yet the answer is still kept from the script.
  EXPECT_FALSE(reaches_script(EventKind::OpenAppSettings, fields({{"id", 9.0}, {"opened", true}})));
  EXPECT_EQ(openings, (std::vector<bool>{true, false}));
  EXPECT_TRUE(core.pending_answers.screen_colors.empty());
  EXPECT_TRUE(core.pending_answers.settings_openings.empty());
}

}  // namespace
}  // namespace qel_core::events
