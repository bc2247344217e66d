#include "qel_core/frame/watch.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "qel_core/executor/quit_hooks.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/windows/windows_test_support.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/components/flow/flow_child.h"
#include "qel_core/components/instances/instance.h"
#include "qel_core/messages/density_variants.h"
#include "qel_core/events/handle_event.h"
#include "qel_core/frame/text_block.h"
#include "testing/capturing_logger.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::frame {
namespace {

namespace vu = records;
using testing::CoreFixture;
using style::StyleInput;
using Lines = std::vector<std::string>;

struct WatchStep : ::testing::Test, CoreFixture {
  // A card (3) of 100 × 50 with a red background and rounded corners,
  // holding a 20 × 10 box (5), in the root.
  void build_card() {
    // The root lays out as a column.
    style(1, {{"flexDirection", StyleInput::str("column")}});
    create(3);
    style(3, {{"width", StyleInput::num(100)},
              {"height", StyleInput::num(50)},
              {"backgroundColor", StyleInput::str("red")},
              {"borderRadius", StyleInput::num(4)}});
    create(5);
    style(5, {{"width", StyleInput::num(20)}, {"height", StyleInput::num(10)}});
    insert(3, 5);
    insert(1, 3);
  }
};

// Neither view has a transform: a new view starts without one on the UI
// side, so none is sent.
TEST_F(WatchStep, TheFirstFrameMountsPaintsAndPlacesEveryElementInTreeOrder) {
  build_card();
  EXPECT_EQ(step(), (Lines{
                        "CreateView 3 kind 0",
                        "InsertView 3 in 1",
                        "CreateView 5 kind 0",
                        "InsertView 5 in 3",
                        "SetPaint 3 bg ff0000ff radius 4 border 0",
                        "SetPaint 5 bg 00000000 radius 0 border 0",
                        "SetFrame 3 0 0 100 50",
                        "SetFrame 5 0 0 20 10",
                        "SetTraversalOrder 1 3 5",
                    }));
  EXPECT_EQ(core.frame_serial, 1u);
}

TEST_F(WatchStep, AnUnchangedTreeSendsNothingAndHandsOutNoBatch) {
  build_card();
  (void)step();
  const std::uint64_t layouts = core.tree().layout_tree().layouts_computed();
  EXPECT_TRUE(step().empty());
  EXPECT_EQ(core.frame_serial, 1u);
  EXPECT_EQ(core.tree().layout_tree().layouts_computed(), layouts);
}

TEST_F(WatchStep, ALoneTransactionIsDropped) {
  build_card();
  (void)step();
  core.view_updates().emplace_back(vu::Transaction{});
  EXPECT_TRUE(step().empty());
  EXPECT_TRUE(core.view_updates().empty());
  EXPECT_EQ(core.frame_serial, 1u);
}

TEST_F(WatchStep, AChangedLeafSendsItsRecordsAndRelaysOutItsBoundaryOnly) {
  build_card();
  create(7);
  style(7, {{"width", StyleInput::num(30)}, {"height", StyleInput::num(30)}});
  insert(1, 7);
  (void)step();
  const std::uint64_t layouts = core.tree().layout_tree().layouts_computed();
  style(5, {{"width", StyleInput::num(40)}, {"height", StyleInput::num(10)}});
  // Only the size changed: no paint or transform record goes again; the
  // changed frame sends the traversal order.
  EXPECT_EQ(step(), (Lines{
                        "SetFrame 5 0 0 40 10",
                        "SetTraversalOrder 1 3 5 7",
                    }));
  // The card has a fixed size: the change stays inside it (the card, and
  // its child measured and placed), and neither the root nor the sibling
  // (7) is laid out again.
  const layout::LayoutTree& tree = core.tree().layout_tree();
  EXPECT_EQ(tree.layouts_computed() - layouts, 3u);
  EXPECT_TRUE(tree.node(*core.tree().element(key(1)).layout).cache.final_valid);
  EXPECT_TRUE(tree.node(*core.tree().element(key(7)).layout).cache.final_valid);
}

// An element that displays none sends a hidden paint record, and a visible
// one when it shows again: the views leave out its subtree in drawing, hit
// testing and accessibility alike.
TEST_F(WatchStep, DisplayNoneHidesThePaintRecordUntilTheElementShowsAgain) {
  build_card();
  (void)step();
  const auto hidden_of = [&](records::NodeId node) -> std::optional<bool> {
    std::optional<std::vector<records::ViewUpdate>> out = watch_step(core);
    if (!out) return std::nullopt;
    for (const records::ViewUpdate& u : *out) {
      const auto* paint = u.get_if<vu::SetPaint>();
      if (paint != nullptr && paint->node == node && paint->paint) return paint->paint->hidden;
    }
    return std::nullopt;
  };
  style(5, {{"width", StyleInput::num(20)}, {"height", StyleInput::num(10)}, {"display", StyleInput::str("none")}});
  EXPECT_EQ(hidden_of(5), true);
  style(5, {{"width", StyleInput::num(20)}, {"height", StyleInput::num(10)}});
  EXPECT_EQ(hidden_of(5), false);
}

TEST_F(WatchStep, InsertionBeforeASiblingNamesItsAnchorAndRemovalTakesTheViewOut) {
  build_card();
  (void)step();
  create(9);
  insert_before(3, 9, 5);
  Lines lines = only(step(), "InsertView");
  EXPECT_EQ(lines, (Lines{"InsertView 9 in 3 before 5"}));
  remove(3, 9);
  release(9);
  EXPECT_EQ(only(step(), "R"), (Lines{"RemoveView 9", "ReleaseView 9"}));
}

TEST_F(WatchStep, AViewMountedAgainIsMadeOnceAndToldEverythingAgain) {
  build_card();
  (void)step();
  remove(1, 3);
  // The order that goes out no longer lists the removed subtree.
  EXPECT_EQ(step(), (Lines{"RemoveView 3", "SetTraversalOrder 1"}));
  insert(1, 3);
  const Lines again = step();
  EXPECT_TRUE(only(again, "CreateView").empty());
  EXPECT_EQ(only(again, "InsertView"), (Lines{"InsertView 3 in 1"}));
  EXPECT_EQ(only(again, "SetFrame"), (Lines{"SetFrame 3 0 0 100 50", "SetFrame 5 0 0 20 10"}));
}

// An image's source goes out when its view is made, rewritten for the
// display's scale when the asset has a variant for it, with how the view
// shows it; a later source goes out again, and so does the whole record
// when the view is mounted again.
TEST_F(WatchStep, AnImagesSourceGoesOutWithItsViewWhenItChangesAndWhenMountedAgain) {
  constexpr std::uint8_t kImageKind = 2;
  auto image_src = [](std::string url, std::uint8_t variants) {
    messages::ImageSource source;
    source.url = std::move(url);
    source.variants = variants;
    return commands::testing::pv(messages::PropKind::ImageSource, commands::testing::record(std::move(source)));
  };
  core.device_scale = 2;
  style(1, {{"flexDirection", StyleInput::str("column")}});
  create(3, kImageKind);
  style(3, {{"width", StyleInput::num(40)},
            {"height", StyleInput::num(30)},
            {"objectFit", StyleInput::str("contain")},
            {"tintColor", StyleInput::str("#ff0000")}});
  apply({messages::SetNativeProp{3, image_src("asset:/icons/a.png", messages::variant::k1x | messages::variant::k2x)}});
  insert(1, 3);
  EXPECT_EQ(only(step(), "SetImageSource"),
            (Lines{"SetImageSource 3 asset:/icons/a@2x.png second none fit 1 blur 0 tint ff0000ff"}));

  apply({messages::SetNativeProp{3, image_src("https://example.com/b.png", 0)}});
  EXPECT_EQ(only(step(), "SetImageSource"),
            (Lines{"SetImageSource 3 https://example.com/b.png second none fit 1 blur 0 tint ff0000ff"}));

  remove(1, 3);
  (void)step();
  insert(1, 3);
  EXPECT_EQ(only(step(), "SetImageSource"),
            (Lines{"SetImageSource 3 https://example.com/b.png second none fit 1 blur 0 tint ff0000ff"}));
}

// Where the image sits in its box goes out with it, from the style's
// objectPosition: edges as fractions of the free space, offsets from the
// far edges measured from there; a new position sends the record again.
TEST_F(WatchStep, AnImagesObjectPositionGoesOutWithItsDisplay) {
  constexpr std::uint8_t kImageKind = 2;
  messages::ImageSource source;
  source.url = "asset:/a.png";
  create(3, kImageKind);
  style(3, {{"width", StyleInput::num(40)}, {"height", StyleInput::num(30)}});
  apply({messages::SetNativeProp{3, commands::testing::pv(messages::PropKind::ImageSource,
                                                          commands::testing::record(std::move(source)))}});
  insert(1, 3);
  EXPECT_EQ(only(step(), "SetImageSource"), (Lines{"SetImageSource 3 asset:/a.png second none fit 0 blur 0"}))
      << "centred by default";
  struct Case {
    const char* position;
    const char* line;
  };
  const Case cases[] = {
      {"left top", "SetImageSource 3 asset:/a.png second none fit 0 blur 0 at 0% 0%"},
      {"right 10px bottom 25%", "SetImageSource 3 asset:/a.png second none fit 0 blur 0 at end 10px end 25%"},
      {"12px", "SetImageSource 3 asset:/a.png second none fit 0 blur 0 at 12px 50%"},
  };
  for (const Case& c : cases) {
    style(3, {{"width", StyleInput::num(40)}, {"height", StyleInput::num(30)},
              {"objectPosition", StyleInput::str(c.position)}});
    EXPECT_EQ(only(step(), "SetImageSource"), (Lines{c.line})) << c.position;
  }
}

// Frames go out on whole device pixels: at scale 1.5 a box 0.2 wide at x 10
// keeps one device pixel, and siblings at 0 and 10.5, each 10.5 wide at
// scale 1, meet at 11.
TEST_F(WatchStep, FramesAreRoundedToDevicePixelsWithoutGaps) {
  core.device_scale = 1.5f;
  style(1, {{"flexDirection", StyleInput::str("row")}, {"alignItems", StyleInput::str("flex-start")}});
  create(3);
  style(3, {{"marginLeft", StyleInput::num(10)}, {"width", StyleInput::num(0.2f)}, {"height", StyleInput::num(3)}});
  insert(1, 3);
  const Lines thin = only(step(), "SetFrame 3");
  ASSERT_EQ(thin.size(), 1u);
  EXPECT_EQ(thin[0], "SetFrame 3 10 0 0.6666667 3.3333333") << "the end moved right by one device pixel";

  core.device_scale = 1;
  style(3, {{"marginLeft", StyleInput::num(0)}, {"width", StyleInput::num(10.5f)}, {"height", StyleInput::num(2)}});
  create(5);
  style(5, {{"width", StyleInput::num(10.5f)}, {"height", StyleInput::num(2)}});
  insert(1, 5);
  const Lines frames = only(step(), "SetFrame");
  EXPECT_NE(std::find(frames.begin(), frames.end(), "SetFrame 3 0 0 11 2"), frames.end());
  EXPECT_NE(std::find(frames.begin(), frames.end(), "SetFrame 5 11 0 10 2"), frames.end());
}

// The accessibility record goes before the paint record; an element
// without accessibility props sends none.
TEST_F(WatchStep, TheAccessibilityBitSendsTheWholeRecordBeforeThePaint) {
  build_card();
  (void)step();
  core.tree().invalidate_node(key(3), 0x800 | 0x40000);
  EXPECT_EQ(step(), (Lines{"SetAccessibility 3 none", "SetPaint 3 bg ff0000ff radius 4 border 0"}));
}

TEST_F(WatchStep, NineFrameUpdatesWhenEveryCycleChangesSomething) {
  std::function<void()> again;
  again = [&] { core.frame_callbacks.push_back(again); };
  core.frame_callbacks.push_back(again);
  const std::uint64_t before = core.frame_updates;
  (void)step();
  EXPECT_EQ(core.frame_updates - before, 9u);
}

// The platform hears of quit-request hooks only when their presence
// changes: nothing before the first one, false once one exists, true once
// the last is gone (with one more frame update for the change found after
// the cycles). The UI thread's flag follows the "quit" hooks alone.
TEST_F(WatchStep, QuitRequestHooksReachThePlatformOnlyWhenTheirPresenceChanges) {
  namespace qh = executor::quit_hooks;
  core.quit_listeners_flag = std::make_shared<std::atomic<bool>>(false);
  const auto run = [&] {
    std::optional<std::vector<records::ViewUpdate>> out = watch_step(core);
    Lines lines;
    for (const std::string& line : out ? windows::testing::window_requests(*out) : Lines{})
      if (line.starts_with("SetQuitOnRequest")) lines.push_back(line);
    return lines;
  };
  EXPECT_EQ(run(), Lines{});
  qh::Registration<qh::QuitHook> quit = qh::add(executor->quit_hooks->quit, qh::QuitHook([] {
    return executor::BoxedFuture{};
  }));
  qh::Registration<qh::EventHook> asked = qh::add(executor->quit_hooks->quit_request, qh::EventHook([] {}));
  EXPECT_EQ(run(), Lines{"SetQuitOnRequest 1 false"});
  EXPECT_FALSE(core.quit_on_request);
  EXPECT_TRUE(core.quit_listeners_flag->load());
  EXPECT_EQ(run(), Lines{});
  // Removed by a closure after the app's answer, during the next step: the
  // setting changes after the cycles, which asks for one more frame update.
  executor::push_pending(*executor, [&] { asked.remove(); });
  executor::hand_over_pending(*executor);
  const std::uint64_t before = core.frame_updates;
  EXPECT_EQ(run(), Lines{"SetQuitOnRequest 1 true"});
  EXPECT_TRUE(core.quit_on_request);
  EXPECT_EQ(core.frame_updates - before, 1u);
  EXPECT_TRUE(core.quit_listeners_flag->load());
  quit.remove();
  (void)run();
  EXPECT_FALSE(core.quit_listeners_flag->load());
}

TEST_F(WatchStep, AClosureWhoseOwnerWasDisposedIsDroppedUnrun) {
  namespace r = reactive;
  std::vector<std::string> ran;
  {
    r::RuntimeScope scope(runtime);
    const std::uint32_t dying = r::create_owner();
    r::EnterOwnerGuard g = r::enter_owner(r::OptionalHandle::of({dying, r::slot_generation(runtime, dying)}));
    executor::push_pending(*executor, [&] { ran.push_back("owned by the disposed owner"); });
    r::restore_owner(g);
    executor::push_pending(*executor, [&] { ran.push_back("without owner"); });
    r::dispose_node(dying);
  }
  std::vector<state::ScriptEvent> delivered;
  events::collect_host_work(core, delivered);
  (void)step();
  EXPECT_EQ(ran, (std::vector<std::string>{"without owner"}));
}

TEST_F(WatchStep, AFailedClosureAfterTheAnswerGoesToItsComponentElseItIsLogged) {
  namespace r = reactive;
  qel_testing::CapturingLogger log;
  r::RuntimeScope scope(runtime);
  auto owner_of = [&](std::uint32_t index) { return r::OptionalHandle::of({index, r::slot_generation(runtime, index)}); };
  auto queue_under = [&](r::OptionalHandle owner, std::string message) {
    r::EnterOwnerGuard g = r::enter_owner(owner);
    executor::push_pending(*executor, [message] { throw std::runtime_error(message); });
    r::restore_owner(g);
  };
  // Component 40 with an error boundary on its scope; component 42 without
  // one. Each closure is queued under a scope made inside the component's.
  const std::uint32_t guarded = r::create_owner();
  const std::uint32_t unguarded = r::create_owner();
  std::uint32_t inner_guarded = 0;
  std::uint32_t inner_unguarded = 0;
  {
    r::EnterOwnerGuard g = r::enter_owner(owner_of(guarded));
    inner_guarded = r::create_owner();
    r::restore_owner(g);
  }
  {
    r::EnterOwnerGuard g = r::enter_owner(owner_of(unguarded));
    inner_unguarded = r::create_owner();
    r::restore_owner(g);
  }
  for (auto [host, owner] : {std::pair{40u, guarded}, std::pair{42u, unguarded}}) {
    auto record = components::new_instance_record(components::NoObject{}, nullptr, {}, std::nullopt);
    record->update_owner = owner_of(owner);
    core.components.instances.emplace(host, std::move(record));
  }
  const r::ReactiveHandle caught =
      r::create_signal(r::make_value<components::CaughtValue>(), r::Equality::Always, nullptr);
  runtime.boundaries.insert_or_assign(owner_of(guarded), caught);
  const std::uint32_t loose = r::create_owner();

  queue_under(owner_of(inner_guarded), "x");
  queue_under(owner_of(inner_unguarded), "lost");
  queue_under(owner_of(loose), "z");
  queue_under(r::OptionalHandle{}, "y");
  std::vector<state::ScriptEvent> delivered;
  events::collect_host_work(core, delivered);
  (void)step();

  const auto value = r::get<components::CaughtValue>(caught, "a signal", false);
  ASSERT_TRUE(value && *value);
  EXPECT_EQ((*value)->message, "x");
  EXPECT_EQ(log.lines, (Lines{"ERROR qel_core::components::instances: a list row failed: lost",
                              "ERROR js: a closure after the app's answer failed: z",
                              "ERROR js: a closure after the app's answer failed: y"}));
}

TEST_F(WatchStep, EachFrameUpdateLogsTheBindingFailuresOnce) {
  qel_testing::CapturingLogger log;
  runtime.failures.push_back({0, "x is not defined"});
  (void)step();
  (void)step();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"ERROR js: a binding failed: x is not defined"}));
  EXPECT_TRUE(runtime.failures.empty());
}

// Entries that the list-window settle queues while the pass runs are kept,
// after the entries it kept, instead of being lost.
TEST_F(WatchStep, ListWindowsQueuedDuringThePassFollowTheKeptOnes) {
  core.pending_list_windows = {{11, 0}, {13, 0}, {15, 0}};
  std::vector<records::NodeId> settled;
  core.settle_list_window = [&](state::CoreState& c, state::PendingListWindow& entry, bool&) {
    settled.push_back(entry.list);
    if (entry.list == 13) c.pending_list_windows.push_back({17, 0});
    return entry.list != 15;
  };
  (void)step();
  std::vector<records::NodeId> pending;
  for (const state::PendingListWindow& e : core.pending_list_windows) pending.push_back(e.list);
  EXPECT_EQ(settled, (std::vector<records::NodeId>{11, 13, 15}));
  EXPECT_EQ(pending, (std::vector<records::NodeId>{11, 13, 17}));
}

}  // namespace

// Animated style properties become the view's animation bindings when its
// element is mounted and whenever the list changes; the animation
// operations join the frame's updates in command order.
struct AnimatedStyles : WatchStep {
  void animated(records::NodeId id, std::vector<messages::AnimatedStyleProperty> list) {
    messages::SetStyle command;
    command.node = id;
    command.animated = std::move(list);
    apply({std::move(command)});
  }
  void animate(std::uint64_t kind, std::uint32_t value) {
    apply({messages::Animate{messages::AnimationOp(kind, value)}});
  }
  qel_testing::CapturingLogger logger;
};

TEST_F(AnimatedStyles, BindingsGoOutWithTheMountAndOnEachChangeAndOperationsInCommandOrder) {
  using messages::AnimationOp;
  create(3);
  animated(3, {{0, 7}, {1, 9}});
  animate(AnimationOp::kValueNode, 7);
  insert(1, 3);
  animate(AnimationOp::kSetValue, 7);
  animate(AnimationOp::kValueNode, 9);
  const Lines first = step();
  EXPECT_EQ(only(first, "Animate"), (Lines{"Animate 2 7", "Animate 7 7", "Animate 2 9"}));
  EXPECT_EQ(only(first, "SetAnimationBindings"), Lines{"SetAnimationBindings 3 0:7 1:9"});
  // The binding follows the view's creation.
  const auto at = [&](std::string_view line) { return std::find(first.begin(), first.end(), line) - first.begin(); };
  EXPECT_LT(at("CreateView 3 kind 0"), at("SetAnimationBindings 3 0:7 1:9"));

  // The same list again sends nothing; a changed one is sent, and an empty
  // one unbinds the view.
  animated(3, {{0, 7}, {1, 9}});
  EXPECT_TRUE(step().empty());
  animated(3, {{0, 8}});
  EXPECT_EQ(step(), Lines{"SetAnimationBindings 3 0:8"});
  animated(3, {});
  EXPECT_EQ(step(), Lines{"SetAnimationBindings 3"});
  animated(3, {});
  EXPECT_TRUE(step().empty());
  // An operation alone is worth a batch.
  animate(AnimationOp::kReleaseValue, 7);
  EXPECT_EQ(step(), Lines{"Animate 14 7"});
}

// A transform step driven by an animated value binds the view's step of
// that index; a plain step in its place unbinds it.
TEST_F(AnimatedStyles, ATransformStepDrivenByAValueIsBoundByItsIndex) {
  using style::StepKind;
  const auto translate = [&](std::optional<std::uint32_t> driven, std::vector<messages::AnimatedStyleProperty> list) {
    messages::SetStyle command;
    command.node = 3;
    command.declarations = style::StyleEntries{style::TransformListEntry{
        0, {style::TransformStep{0, StepKind::TranslateX, std::nullopt}, style::TransformStep{0, StepKind::TranslateY, driven}}}};
    command.animated = std::move(list);
    apply({std::move(command)});
  };
  create(3);
  translate(7, {{0, 9}});
  insert(1, 3);
  EXPECT_EQ(only(step(), "SetAnimationBindings"), Lines{"SetAnimationBindings 3 0:9 4.1:7"});
  translate(8, {{0, 9}});
  EXPECT_EQ(only(step(), "SetAnimationBindings"), Lines{"SetAnimationBindings 3 0:9 4.1:8"});
  translate(std::nullopt, {});
  EXPECT_EQ(only(step(), "SetAnimationBindings"), Lines{"SetAnimationBindings 3"});
}

TEST_F(AnimatedStyles, AnimatedTopAndLeftAreDroppedWithOneWarningPerRun) {
  create(3);
  create(4);
  animated(3, {{6, 7}, {0, 8}, {7, 9}});
  animated(4, {{7, 9}});
  insert(1, 3);
  insert(1, 4);
  EXPECT_EQ(only(step(), "SetAnimationBindings"), (Lines{"SetAnimationBindings 3 0:8", "SetAnimationBindings 4"}));
  std::size_t warnings = 0;
  for (const std::string& line : logger.lines) {
    if (line.find("an animated `top` / `left` only moves") != std::string::npos) {
      ++warnings;
      EXPECT_NE(line.find("WARN js:"), std::string::npos) << line;
      EXPECT_TRUE(line.ends_with("ignored on view 3")) << line;
    }
  }
  EXPECT_EQ(warnings, 1u);
}

}  // namespace qel_core::frame
