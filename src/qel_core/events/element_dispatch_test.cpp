// Element event dispatch through the core's handling of engine messages:
// the press watch, the window's touches, hover overlays with their open
// delay and re-open window (on a manual clock), the component instances'
// handlers and what they consume, touch responders, and the method calls
// a disposed instance leaves.
#include "qel_core/events/element_dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/events/deliver_events.h"
#include "qel_core/events/event_test_support.h"
#include "qel_core/events/touch_routing.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/overlay/hover.h"
#include "qel_core/services/calls.h"
#include "qel_core/style/utility/compiler.h"
#include "qel_core/tree/classes/classes.h"

namespace qel_core::events {
namespace {

using namespace std::chrono_literals;
namespace ev = records;
using records::EventKind;
using records::NodeId;
using Lines = std::vector<std::string>;

constexpr std::uint8_t byte(EventKind kind) { return records::to_byte(kind); }

// A core on the event fixture whose thread reads a manual clock.
struct ElementDispatchCore : testing::EventFixture {
  std::shared_ptr<records::ManualClock> clock = std::make_shared<records::ManualClock>(
      records::to_steady(records::Instant{100, 0}), qel_util::SystemTime{} + 1s);
  records::ClockSetting previous = records::set_thread_clock({true, clock});
  ~ElementDispatchCore() { records::set_thread_clock(std::move(previous)); }

  // Delivers what the core queued and answers the deliveries since the
  // last call.
  Lines delivered() {
    deliver_events(core, &script);
    Lines lines = script.lines();
    seen = std::move(script.delivered);
    script.delivered.clear();
    return lines;
  }
  // What the last `delivered` took.
  std::vector<ev::ElementEvent> seen;
  void advance(std::chrono::milliseconds by) {
    clock->advance(by);
    const reactive::RuntimeScope scope(*core.reactive_runtime);
    executor->run_ready();
  }
  void option(NodeId overlay, std::uint8_t sub_kind, messages::PropPayload value = {}) {
    apply({messages::SetNativeProp{
        overlay, commands::testing::sub_pv(messages::PropKind::PopoverGroup, sub_kind, std::move(value))}});
  }
};

struct ElementDispatch : ::testing::Test, ElementDispatchCore {};

// ---- the press watch ----------------------------------------------------------

// ---- the UI's Blur after the core's ----------------------------------------------

// A focused element that leaves the tree hears onBlur from the core; the
// UI's Blur of its view, which follows as the view leaves its window, goes
// no further. A Blur the UI sends later, or after the element was put
// back, or after it took the focus again, goes on as before.
TEST_F(ElementDispatch, TheUIsBlurOfAViewWhoseElementTheCoreBlurredAsItLeftGoesNoFurther) {
  struct Case {
    const char* name;
    bool put_back;      // before the UI's Blur arrives
    bool focused_again;  // the UI's Focus arrives first
  };
  const Case cases[] = {
      {"the element gone", false, false},
      {"the element put back", true, false},
      {"the element focused again first", false, true},
  };
  NodeId base = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base += 10;
    const NodeId box = base + 2, item = base + 4;
    create(box);
    create(item);
    insert(1, box);
    insert(box, item);
    listen(item, byte(EventKind::Blur));
    listen(item, byte(EventKind::Focus));
    (void)send(messages::InteractionState{item, tree::kStateFocus});
    (void)step();
    (void)delivered();
    ASSERT_TRUE(core.tree().class_context().focus.focused_not_root);
    remove(1, box);
    (void)step();
    EXPECT_EQ(delivered(), Lines{fmt::format("Blur {}", item)}) << "the core's";
    if (c.put_back) {
      insert(1, box);
      (void)step();
    }
    if (c.focused_again) (void)send(item, EventKind::Focus);
    const bool swallowed = !c.put_back && !c.focused_again;
    (void)send(item, EventKind::Blur);
    EXPECT_EQ(script.of(EventKind::Blur, item).size(), swallowed ? 0u : 1u);
    (void)send(item, EventKind::Blur);
    EXPECT_EQ(script.of(EventKind::Blur, item).size(), swallowed ? 1u : 2u) << "a later one goes on";
    script.delivered.clear();
    if (c.put_back) remove(1, box);
    (void)step();
  }
}



// Under the root: 2 holding 4, and 6 beside it; a press cancel on 2 arms
// the watch.
struct PressWatchCore : ElementDispatchCore {
  PressWatchCore() {
    for (NodeId id : {2, 4, 6}) create(id);
    insert(1, 2);
    insert(2, 4);
    insert(1, 6);
    for (NodeId id : {2, 4, 6}) {
      for (EventKind kind : {EventKind::Press, EventKind::PressDown, EventKind::PressUp}) listen(id, byte(kind));
    }
    apply({messages::ViewCommand{messages::ViewCommandKind::CancelPress, 2}});
  }
  bool armed() const { return core.dispatcher.touch().press_watch_armed; }
};
struct PressWatch : ::testing::Test, PressWatchCore {};

TEST_F(PressWatch, PressesInsideTheWatchedSubtreeAreSwallowedUntilTheWatchEnds) {
  struct Case {
    std::string_view name;
    NodeId target;
    EventKind kind;
    bool reaches_script;
    bool armed_after;
  };
  for (const Case& c : {Case{"a press inside ends the watch", 4, EventKind::Press, false, false},
                        Case{"a press out inside leaves it armed", 4, EventKind::PressUp, false, true},
                        Case{"a press on the watched node itself", 2, EventKind::Press, false, false},
                        Case{"a press outside goes on", 6, EventKind::Press, true, true},
                        Case{"a press in anywhere ends it", 6, EventKind::PressDown, true, false}}) {
    PressWatchCore f;
    ASSERT_TRUE(f.armed());
    EXPECT_TRUE(f.send(c.target, c.kind));
    EXPECT_EQ(!f.script.of(c.kind, c.target).empty(), c.reaches_script) << c.name;
    EXPECT_EQ(f.armed(), c.armed_after) << c.name;
  }
}

TEST_F(PressWatch, AfterTheSwallowedPressTheNextOneReachesTheScript) {
  EXPECT_TRUE(send(4, EventKind::Press));
  EXPECT_TRUE(script.of(EventKind::Press, 4).empty());
  EXPECT_TRUE(send(4, EventKind::Press));
  EXPECT_EQ(script.of(EventKind::Press, 4).size(), 1u);
}

// A press cancel takes the pressed look and the pointer's press records
// off the whole subtree, and nothing outside it.
TEST_F(PressWatch, ACancelledPressLeavesTheSubtreeUnpressed) {
  tree::ElementTree& tree = core.tree();
  for (NodeId id : {4, 6}) {
    apply({messages::SetNativeProp{
        id, commands::testing::pv(messages::PropKind::Class, commands::testing::shared("active:opacity-50"))}});
    tree.class_context().pressed.push_back({key(id), id});
    tree.classes().set_state_flags(key(id), style::utility::kStateActive);
  }
  const auto opacity = [&](NodeId id) {
    (void)step();
    const style::ComputedStyle* s = tree.element(key(id)).computed_style.get();
    return s ? s->opacity : 1.0f;
  };
  ASSERT_EQ(opacity(4), 0.5f);
  apply({messages::ViewCommand{messages::ViewCommandKind::CancelPress, 2}});
  EXPECT_EQ(opacity(4), 1.0f);
  EXPECT_EQ(opacity(6), 0.5f);
  ASSERT_EQ(tree.class_context().pressed.size(), 1u);
  EXPECT_EQ(tree.class_context().pressed[0].id, 6u);
}

// ---- touches and hover overlays ----------------------------------------------

struct Finger {
  std::uint32_t id = 1;
  float x = 0;
  float y = 0;
  NodeId target = 0;
  bool changed = true;
};

ev::TouchPayload touch_of(input::Phase phase, std::vector<Finger> fingers, double at, std::uint32_t claim = 0) {
  auto record = std::make_shared<input::TouchEvent>();
  record->detail.phase = phase;
  record->timestamp = at;
  if (claim != 0) {
    record->flags = 1;
    record->value = claim;
  }
  for (const Finger& f : fingers) {
    input::TouchPoint p;
    p.identifier = f.id;
    p.page_x = f.x;
    p.page_y = f.y;
    p.target = f.target;
    p.changed = f.changed ? 1 : 0;
    record->points.push_back(p);
  }
  return ev::TouchPayload{std::move(record), 0};
}

ev::Mouse mouse_at(float x, float y) {
  ev::Mouse m;
  m.page_position = {x, y};
  return m;
}

// Two anchors under the root, 10 and 14, each with a hover overlay (12 and
// 16, open delay 0.5 s) that hears Show, Dismiss and presses outside it;
// 12 holds 18. Node 20 is elsewhere.
struct HoverCore : ElementDispatchCore {
  HoverCore() {
    for (NodeId id : {10, 14, 20}) {
      create(id);
      insert(1, id);
    }
    for (const auto& [overlay, anchor] : {std::pair<NodeId, NodeId>{12, 10}, {16, 14}}) {
      create(overlay, messages::element_kind::kOverlay);
      insert(1, overlay);
      option(overlay, 1, std::int64_t{anchor});
      option(overlay, 13, (std::int64_t{tree::kAnchorNode} << 32) | anchor);
      option(overlay, 10, 0.5);
      for (EventKind kind : {EventKind::Show, EventKind::Dismiss, EventKind::PressOutside}) listen(overlay, byte(kind));
    }
    create(18);
    insert(12, 18);
    lay_out();
    (void)delivered();
  }
  Lines enter(NodeId anchor) {
    EXPECT_TRUE(send(anchor, EventKind::MouseEnter, mouse_at(5, 5)));
    return only(delivered(), {"Show", "Dismiss"});
  }
  Lines leave(NodeId anchor) {
    EXPECT_TRUE(send(anchor, EventKind::MouseLeave, mouse_at(5, 5)));
    return only(delivered(), {"Show", "Dismiss"});
  }
  static Lines only(const Lines& lines, std::initializer_list<std::string_view> kinds) {
    Lines out;
    for (const std::string& line : lines) {
      for (std::string_view kind : kinds) {
        if (line.starts_with(std::string(kind) + " ")) out.push_back(line);
      }
    }
    return out;
  }
  // The reason a Show or Dismiss request gave.
  std::string reason_of(EventKind kind, NodeId overlay) {
    deliver_events(core, &script);
    for (ev::ElementEvent& e : script.delivered) seen.push_back(std::move(e));
    script.delivered.clear();
    for (const ev::ElementEvent& e : seen) {
      if (e.kind != kind || e.target != overlay) continue;
      const auto* fields = std::get_if<ev::FieldList>(&e.payload);
      const std::string* reason = fields ? fields->find<std::string>("reason") : nullptr;
      return reason ? *reason : "";
    }
    return "none";
  }
  tree::OverlayHover& hover(NodeId overlay) { return core.tree().overlays().hover.records[key(overlay)]; }
  // 24 > 22 > 12: the overlay moves under two plain views.
  void nest_under_two_views() {
    create(24);
    create(22);
    insert(1, 24);
    insert(24, 22);
    remove(1, 12);
    insert(22, 12);
  }
};
struct Hover : ::testing::Test, HoverCore {};

TEST_F(Hover, AnOverlayOpensAfterItsDelayAndClosesWhenThePointerLeaves) {
  EXPECT_EQ(enter(10), Lines{}) << "the delay runs first";
  advance(499ms);
  EXPECT_EQ(delivered(), Lines{});
  advance(1ms);
  EXPECT_EQ(reason_of(EventKind::Show, 12), "pointer");
  script.delivered.clear();
  EXPECT_EQ(leave(10), Lines{"Dismiss 12"});
  EXPECT_TRUE(core.tree().overlays().hover.tracked.empty());
}

// Moving to the next anchor within 300 ms of a hover close opens its
// overlay at once ("instant"); later it waits for its own delay.
TEST_F(Hover, TheNextAnchorOpensAtOnceOnlyWithinThreeHundredMillisecondsOfAClose) {
  struct Case {
    std::chrono::milliseconds gap;
    Lines at_once;
  };
  for (const Case& c : {Case{0ms, {"Show 16"}}, Case{299ms, {"Show 16"}}, Case{300ms, {}}, Case{2s, {}}}) {
    HoverCore f;
    (void)f.enter(10);
    f.advance(500ms);
    (void)f.delivered();
    EXPECT_EQ(f.leave(10), Lines{"Dismiss 12"});
    f.advance(c.gap);
    EXPECT_EQ(f.enter(14), c.at_once) << c.gap.count();
    if (!c.at_once.empty()) {
      EXPECT_EQ(f.reason_of(EventKind::Show, 16), "instant");
    }
  }
}

TEST_F(Hover, ADelayOfTheLargestSpanNeverOpensAtOnceEvenBesideAnOpenOverlay) {
  option(16, 10, 2147483.647);
  (void)enter(10);
  advance(500ms);
  (void)delivered();
  EXPECT_EQ(enter(14), Lines{}) << "another hover overlay is open, yet 16 waits";
  EXPECT_TRUE(hover(16).open_timer);
}

TEST_F(Hover, LeavingThePinnedOverlaysAnchorAsksForNoDismiss) {
  (void)enter(10);
  advance(500ms);
  (void)delivered();
  hover(12).pinned = true;
  EXPECT_EQ(leave(10), Lines{});
  EXPECT_TRUE(hover(12).pinned);
}

// An overlay whose ancestor displays none cannot be reached on screen: the
// pointer on its anchor starts no open. Its anchor outside that ancestor
// stays shown, and showing the ancestor again makes it open as before.
TEST_F(Hover, AnOverlayUnderAnAncestorThatDisplaysNoneDoesNotOpen) {
  struct Case {
    const char* name;
    std::vector<NodeId> hidden;  // given display none
    bool opens;
  };
  const Case cases[] = {
      {"the holder displays none", {22}, false},
      {"an ancestor above the holder displays none", {24}, false},
      {"both shown", {}, true},
      {"only an unrelated node is hidden", {20}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoverCore f;
    f.nest_under_two_views();
    for (NodeId id : c.hidden) f.style(id, {{"display", style::StyleInput::str("none")}});
    f.lay_out();
    (void)f.delivered();
    EXPECT_EQ(f.enter(10), Lines{});
    EXPECT_EQ(bool(f.hover(12).open_timer), c.opens);
    f.advance(500ms);
    EXPECT_EQ(only(f.delivered(), {"Show"}), c.opens ? Lines{"Show 12"} : Lines{});
  }
}

// Whether an overlay can be reached is kept from one hover event to the
// next, so each change that can alter it must be seen after the answer was
// kept: a display none given or taken away, a move, and the hover state
// of the overlay around it. The pointer enters the anchor once first (the
// answer is kept), leaves, the change is made, and enters again.
TEST_F(Hover, TheKeptReachableAnswerFollowsEveryChangeAfterIt) {
  using Change = std::function<void(HoverCore&)>;
  const auto display = [](NodeId id, const char* value) {
    return [id, value](HoverCore& f) { f.style(id, {{"display", style::StyleInput::str(value)}}); };
  };
  struct Case {
    const char* name;
    Change before;  // made before the first enter
    Change change;
    bool first_opens;
    bool then_opens;
  };
  const Case cases[] = {
      {"nothing changes", {}, {}, true, true},
      {"the holder comes to display none", {}, display(22, "none"), true, false},
      {"an ancestor above the holder comes to display none", {}, display(24, "none"), true, false},
      {"the hidden holder is shown again", display(22, "none"), display(22, "flex"), false, true},
      {"the overlay moves under a hidden view",
       [](HoverCore& f) {
         f.create(26);
         f.insert(1, 26);
         f.style(26, {{"display", style::StyleInput::str("none")}});
       },
       [](HoverCore& f) {
         f.remove(22, 12);
         f.insert(26, 12);
       },
       true, false},
      {"the overlay moves out of the hidden holder",
       display(22, "none"),
       [](HoverCore& f) {
         f.remove(22, 12);
         f.insert(1, 12);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoverCore f;
    f.nest_under_two_views();
    if (c.before) c.before(f);
    f.lay_out();
    (void)f.delivered();
    (void)f.enter(10);
    EXPECT_EQ(bool(f.hover(12).open_timer), c.first_opens);
    (void)f.leave(10);
    if (c.change) c.change(f);
    f.lay_out();
    (void)f.delivered();
    (void)f.enter(10);
    EXPECT_EQ(bool(f.hover(12).open_timer), c.then_opens);
  }
}

// An overlay inside hover overlay 12 (anchored to 18, inside 12) can be
// reached only while 12 is open by hover and keeps its open delay; each of
// those changes reaches the kept answer.
TEST_F(Hover, AnOverlayInsideAHoverOverlayIsReachableOnlyWhileThatOneIsOpen) {
  create(30, messages::element_kind::kOverlay);
  insert(12, 30);
  option(30, 1, std::int64_t{18});
  option(30, 10, 0.2);
  listen(30, byte(EventKind::Show));
  lay_out();
  (void)delivered();
  // Whether the pointer on 18 opens 30 or starts its delay (beside the
  // open 12 it opens at once).
  const auto waits = [&] {
    (void)enter(18);
    const bool armed = hover(30).open_timer || hover(30).opened_by_hover;
    (void)leave(18);
    return armed;
  };
  EXPECT_FALSE(waits()) << "12 is closed";
  (void)enter(10);
  advance(500ms);
  (void)delivered();
  ASSERT_TRUE(hover(12).opened_by_hover);
  EXPECT_TRUE(waits()) << "12 opened by hover";
  option(12, 10);  // 12's open delay taken away: no hover overlay now
  lay_out();
  EXPECT_FALSE(waits()) << "12 has no open delay";
  option(12, 10, 0.5);
  lay_out();
  EXPECT_TRUE(waits()) << "12's delay given back while it is still open by hover";
  (void)leave(10);
  EXPECT_FALSE(hover(12).opened_by_hover);
  EXPECT_FALSE(waits()) << "12 closed as the pointer left its anchor";
}

TEST_F(Hover, APressAnywhereCancelsTheWaitingOpen) {
  (void)enter(10);
  EXPECT_TRUE(send(20, EventKind::PressDown));
  advance(1s);
  EXPECT_EQ(only(delivered(), {"Show"}), Lines{});
}

// A Touch for the whole window goes on to the script even when it closed
// an overlay and told another of a press outside it. A touch on an
// overlay's own node, on its anchor or inside it is no press outside it.
TEST_F(Hover, TheWindowsTouchIsNeverConsumedAndPressesOutsideSpareTheOverlaysOwnNodes) {
  struct Case {
    std::string_view name;
    NodeId target;
    Lines outside;
  };
  for (const Case& c : {Case{"on the anchor", 10, {"PressOutside 16"}},
                        Case{"inside the overlay", 18, {"PressOutside 16"}},
                        Case{"on the overlay", 12, {"PressOutside 16"}},
                        Case{"elsewhere", 20, {"PressOutside 12", "PressOutside 16"}}}) {
    HoverCore f;
    (void)f.enter(10);
    f.advance(500ms);
    (void)f.enter(14);
    (void)f.delivered();
    EXPECT_TRUE(f.send(records::kRootNode, EventKind::Touch, touch_of(input::Phase::Start, {{1, 5, 5, c.target}}, 1)));
    const Lines lines = f.delivered();
    EXPECT_EQ(only(lines, {"PressOutside"}), c.outside) << c.name;
    EXPECT_FALSE(only(lines, {"Touch"}).empty()) << c.name << ": the script sees the touch";
    const bool closed = c.target == 10;
    EXPECT_EQ(f.hover(12).opened_by_hover, !closed) << c.name << ": a touch on the anchor closes its overlay";
  }
}

// ---- component instances ------------------------------------------------------

struct NamedHandler final : components::EventHandler {
  NamedHandler(Lines& log, std::string name) : log(log), name(std::move(name)) {}
  void call(const ev::EventPayload&) override { log.push_back(name); }
  Lines& log;
  std::string name;
};

// The script's node 2 and the component instance hosted on node 21, whose
// view made node 23 under it.
struct Instances : ElementDispatch {
  Lines log;
  Instances() {
    for (NodeId id : {2, 21, 23}) create(id);
    insert(1, 2);
    insert(2, 21);
    insert(21, 23);
    for (NodeId id : {2, 21, 23}) {
      listen(id, byte(EventKind::Press));
      listen(id, byte(EventKind::ContextMenu));
    }
    core.components.put(21, components::new_instance_record(components::NoObject{}, nullptr, {}, std::nullopt));
    core.components.owner_hosts[23] = 21;
    core.components.owner_hosts[21] = 2;
    // Node 2 stands for the instance whose view made 21.
    core.components.put(2, components::new_instance_record(components::NoObject{}, nullptr, {}, std::nullopt));
  }
  components::ComponentInstance& instance(NodeId id) { return *core.components.find(id); }
  void on(NodeId host, NodeId node, EventKind kind, std::string name) {
    instance(host).handler_table[node].push_back({byte(kind), components::EventHandlerRef(new NamedHandler(log, name)), {}});
  }
  void component_level(NodeId host, EventKind kind, std::string name) {
    instance(host).event_handlers.push_back({byte(kind), components::EventHandlerRef(new NamedHandler(log, name)), {}});
  }
};

TEST_F(Instances, AHostsHandlersConsumeUnlessTheScriptAlsoHandlesTheKind) {
  on(21, 21, EventKind::Press, "own");
  component_level(21, EventKind::Press, "component");
  EXPECT_TRUE(send(21, EventKind::Press));
  EXPECT_EQ(log, (Lines{"own", "component"}));
  EXPECT_TRUE(script.of(EventKind::Press, 21).empty()) << "consumed";
  EXPECT_TRUE(script.of(EventKind::Press, 2).empty()) << "consumed events do not bubble";
  instance(21).listened_events.set(byte(EventKind::Press), true);
  log.clear();
  EXPECT_TRUE(send(21, EventKind::Press));
  EXPECT_EQ(log, (Lines{"own", "component"})) << "each handler once";
  EXPECT_EQ(script.of(EventKind::Press, 21).size(), 1u) << "the script handles it too";
}

TEST_F(Instances, OwnHandlersTakeAContextMenuWithoutTheComponentLevelOnes) {
  on(21, 21, EventKind::ContextMenu, "own");
  component_level(21, EventKind::ContextMenu, "component");
  instance(21).listened_events.set(byte(EventKind::ContextMenu), true);
  EXPECT_TRUE(send(21, EventKind::ContextMenu));
  EXPECT_EQ(log, Lines{"own"});
  EXPECT_TRUE(script.of(EventKind::ContextMenu, 21).empty());
}

// A node a component made (odd id) is the component's: its host's handlers
// consume its events. The script's even nodes always reach the script.
TEST_F(Instances, HostHandlersConsumeOnComponentNodesOnly) {
  on(21, 23, EventKind::Press, "on 23");
  EXPECT_TRUE(send(23, EventKind::Press));
  EXPECT_EQ(log, Lines{"on 23"});
  EXPECT_TRUE(script.delivered.empty());
  create(24);
  insert(21, 24);
  listen(24, byte(EventKind::Press));
  core.components.owner_hosts[24] = 21;
  on(21, 24, EventKind::Press, "on 24");
  log.clear();
  EXPECT_TRUE(send(24, EventKind::Press));
  EXPECT_EQ(log, Lines{"on 24"}) << "once, not again on the way up";
  EXPECT_EQ(script.of(EventKind::Press, 24).size(), 1u);
}

// ---- pointer gestures ------------------------------------------------------------

// Node 31 hosts a component; its own element and its child 33 (at 100, 50
// in the window) take pointer gestures, each claiming while its flag says
// so and logging what it hears.
struct PointerGesturesCore : ElementDispatchCore {
  Lines log;
  bool outer_claims = true;
  bool inner_claims = true;
  PointerGesturesCore() {
    create(31);
    insert(1, 31);
    create(33);
    insert(31, 33);
    core.components.put(31, components::new_instance_record(components::NoObject{}, nullptr, {}, std::nullopt));
    core.components.owner_hosts[33] = 31;
    components::ComponentInstance& host = *core.components.find(31);
    host.node_prop_blocks.emplace_back(31, block("outer", &outer_claims));
    host.node_prop_blocks.emplace_back(33, block("inner", &inner_claims));
    core.tree().element_mut(*core.tree().find(33)).window_rect = {100, 50, 40, 20};
  }
  reactive::ValueRef block(std::string name, const bool* claims) {
    auto gesture = std::make_shared<components::PointerGesture>();
    gesture->claim = [this, name, claims] {
      log.push_back(name + " claim");
      return *claims;
    };
    gesture->start = [this, name](float x, float y) { log.push_back(fmt::format("{} start {},{}", name, x, y)); };
    gesture->move = [this, name](float dx, float dy) { log.push_back(fmt::format("{} move {},{}", name, dx, dy)); };
    gesture->end = [this, name] { log.push_back(name + " end"); };
    gesture->cancel = [this, name] { log.push_back(name + " cancel"); };
    components::PropBlock made;
    made.flag = components::kGestureFlag;
    made.gesture = std::move(gesture);
    return reactive::make_value<components::PropBlock>(std::move(made));
  }
  void touch(input::Phase phase, std::vector<Finger> fingers, double at) {
    EXPECT_TRUE(send(records::kRootNode, EventKind::Touch, touch_of(phase, std::move(fingers), at)));
  }
};

struct PointerGestures : ::testing::Test, PointerGesturesCore {};

TEST_F(PointerGestures, TheInnermostClaimerTakesTheGestureWithItsLocalPointAndTheMovesSinceTheStart) {
  touch(input::Phase::Start, {{1, 110, 60, 33}}, 1);
  touch(input::Phase::Move, {{1, 125, 58, 33}}, 2);
  touch(input::Phase::Move, {{1, 90, 70, 31}}, 3);
  touch(input::Phase::End, {{1, 90, 70, 31}}, 4);
  EXPECT_EQ(log, (Lines{"inner claim", "inner start 10,10", "inner move 15,-2", "inner move -20,10", "inner end"}))
      << "the outer element is not asked once the inner one claims";
  EXPECT_FALSE(core.touch_routing.pointer_gesture);
}

// The platform addresses a touch to the innermost node that takes touches
// when there is one; the gesture hears it all the same.
TEST_F(PointerGestures, ATouchAddressedToTheElementDrivesItsGestureToo) {
  for (const auto& [phase, x] : {std::pair{input::Phase::Start, 110.0f}, {input::Phase::Move, 130.0f}, {input::Phase::End, 130.0f}}) {
    (void)send(33, EventKind::Touch, touch_of(phase, {{1, x, 60, 33}}, 1));
  }
  EXPECT_EQ(log, (Lines{"inner claim", "inner start 10,10", "inner move 20,0", "inner end"}));
}

TEST_F(PointerGestures, AnElementThatDoesNotClaimLeavesTheGestureToTheNextOneOut) {
  inner_claims = false;
  touch(input::Phase::Start, {{1, 110, 60, 33}}, 1);
  touch(input::Phase::Cancel, {{1, 110, 60, 33}}, 2);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "inner claim");
  EXPECT_EQ(log[1], "outer claim");
  EXPECT_TRUE(log[2].starts_with("outer start")) << log[2];
  EXPECT_EQ(log[3], "outer cancel");
}

TEST_F(PointerGestures, NoClaimerMeansNoGestureAndOtherPointersDoNotDriveOne) {
  inner_claims = outer_claims = false;
  touch(input::Phase::Start, {{1, 110, 60, 33}}, 1);
  touch(input::Phase::Move, {{1, 120, 60, 33}}, 2);
  EXPECT_EQ(log, (Lines{"inner claim", "outer claim"}));
  EXPECT_FALSE(core.touch_routing.pointer_gesture);

  inner_claims = true;
  log.clear();
  touch(input::Phase::Start, {{1, 110, 60, 33}}, 3);
  touch(input::Phase::Start, {{1, 110, 60, 33, false}, {2, 120, 60, 33}}, 4);
  touch(input::Phase::Move, {{1, 110, 60, 33, false}, {2, 130, 60, 33}}, 5);
  touch(input::Phase::Move, {{1, 111, 60, 33}, {2, 130, 60, 33, false}}, 6);
  EXPECT_EQ(log, (Lines{"inner claim", "inner start 10,10", "inner move 1,0"}))
      << "a second finger neither starts nor moves the gesture";
}

// A component on node 45 placed in the slot target 44 of the instance on
// node 41, inside node 43 that 41's view made: a press the component takes
// goes on to 41's handlers on the slot and the elements around it (not on
// 41's host node itself, which its view did not make), and no further.
TEST_F(Instances, APressAComponentInASlotTookReachesTheSlotHostsElementsAroundIt) {
  for (NodeId id : {41, 43, 44, 45}) {
    create(id);
    listen(id, byte(EventKind::Press));
    listen(id, byte(EventKind::Focus));
  }
  insert(1, 41);
  insert(41, 43);
  insert(43, 44);
  insert(44, 45);
  for (NodeId id : {41, 45})
    core.components.put(id, components::new_instance_record(components::NoObject{}, nullptr, {}, std::nullopt));
  core.components.owner_hosts[43] = 41;
  core.components.slot_target_hosts[44] = 41;
  on(45, 45, EventKind::Press, "button");
  on(41, 44, EventKind::Press, "slot");
  on(41, 43, EventKind::Press, "trigger");
  on(41, 41, EventKind::Press, "host");
  on(45, 45, EventKind::Focus, "button focus");
  on(41, 43, EventKind::Focus, "trigger focus");
  EXPECT_TRUE(send(45, EventKind::Press));
  EXPECT_EQ(log, (Lines{"button", "slot", "trigger"}));
  EXPECT_TRUE(script.of(EventKind::Press, 43).empty()) << "still consumed";
  log.clear();
  EXPECT_TRUE(send(45, EventKind::Focus));
  EXPECT_EQ(log, Lines{"button focus"}) << "only presses go on";

  // Outside a slot a taken press stays the component's.
  core.components.slot_target_hosts.clear();
  log.clear();
  EXPECT_TRUE(send(45, EventKind::Press));
  EXPECT_EQ(log, Lines{"button"});
}

// A pressable component in the slot target of an instance whose view put
// an element (the holder) around the slot: the component takes the focus
// of its own only while the holder does not (no Press handler and no `focusable` given,
// or `focusable` false), or when it was given `focusable` itself.
TEST_F(Instances, APressableInASlotLeavesTheFocusToTheHostsPressableElementAroundIt) {
  struct Case {
    const char* name;
    bool holder_presses;
    std::optional<bool> holder_focusable;
    std::optional<bool> own_focusable;
    bool slotted;
    bool leaves_focus;
  };
  const Case cases[] = {
      {"the holder presses", true, std::nullopt, std::nullopt, true, true},
      {"the holder is a group's item (focusable given)", false, true, std::nullopt, true, true},
      {"the holder takes no focus", true, false, std::nullopt, true, false},
      {"the holder neither presses nor was given focusable", false, std::nullopt, std::nullopt, true, false},
      {"the component was given focusable", true, std::nullopt, true, true, false},
      {"outside a slot", true, std::nullopt, std::nullopt, false, false},
  };
  auto focusable = [](bool on) { return commands::testing::pv(messages::PropKind::Focusable, on); };
  NodeId base = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on nodes of its own: host, holder, slot target, component.
    base += 100;
    const NodeId host = base + 41, holder = base + 43, slot = base + 44, button = base + 45;
    for (NodeId id : {host, holder, slot, button}) create(id);
    insert(1, host);
    insert(host, holder);
    insert(holder, slot);
    insert(slot, button);
    listen(button, byte(EventKind::Press));
    if (c.holder_presses) listen(holder, byte(EventKind::Press));
    if (c.holder_focusable) apply({messages::SetNativeProp{holder, focusable(*c.holder_focusable)}});
    if (c.own_focusable) apply({messages::SetNativeProp{button, focusable(*c.own_focusable)}});
    core.components.owner_hosts[holder] = host;
    if (c.slotted) core.components.slot_target_hosts[slot] = host;
    EXPECT_EQ(focus_goes_to_slot_holder(core, *core.tree().find(button)), c.leaves_focus);
    EXPECT_FALSE(focus_goes_to_slot_holder(core, *core.tree().find(holder))) << "the holder keeps its own";
    // What the view is told when the component's semantics go out (as its
    // slot's placement asks).
    core.tree().invalidate_node(*core.tree().find(button), tree::dirty::kSemantics);
    const std::vector<std::string> sent = only(step(), fmt::format("SetSemantics {} ", button));
    if (c.leaves_focus) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_NE(sent.front().find(" focusable 0 "), std::string::npos) << sent.front();
    } else {
      for (const std::string& line : sent) EXPECT_EQ(line.find(" focusable 0 "), std::string::npos) << line;
    }
    core.components.slot_target_hosts.clear();
  }
}

// The other way round: the holder, a pressable element of the host's view
// around the slot, takes no focus of its own while what the script placed
// in the slot takes the focus itself (an element given `focusable`, at any
// depth, or a text field), so that Tab stops once, there.
TEST_F(Instances, APressableHolderLeavesTheFocusToAnElementInTheSlotThatTakesItItself) {
  struct Case {
    const char* name;
    std::uint8_t content_kind;
    std::optional<bool> content_focusable;
    bool content_deeper;  // the content is the slot target's child, not the target
    std::optional<bool> holder_focusable;
    bool slot_of_the_host;
    bool holder_leaves_focus;
  };
  using messages::element_kind::kInput;
  using messages::element_kind::kView;
  const Case cases[] = {
      {"a view given focusable", kView, true, false, std::nullopt, true, true},
      {"a view given focusable, deeper in the slot", kView, true, true, std::nullopt, true, true},
      {"a text field", kInput, std::nullopt, false, std::nullopt, true, true},
      {"a text field given focusable false", kInput, false, false, std::nullopt, true, false},
      {"a view given focusable false", kView, false, false, std::nullopt, true, false},
      {"a plain view", kView, std::nullopt, false, std::nullopt, true, false},
      {"the holder given focusable itself (a group's item)", kView, true, false, true, true, false},
      {"the slot of another host", kView, true, false, std::nullopt, false, false},
  };
  auto focusable = [](bool on) { return commands::testing::pv(messages::PropKind::Focusable, on); };
  NodeId base = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on nodes of its own: host, holder, slot target, content.
    base += 100;
    const NodeId host = base + 41, holder = base + 43, slot = base + 44;
    const NodeId content = c.content_deeper ? base + 45 : slot;
    create(host);
    create(holder);
    create(slot, c.content_deeper ? kView : c.content_kind);
    insert(1, host);
    insert(host, holder);
    insert(holder, slot);
    if (c.content_deeper) {
      create(content, c.content_kind);
      insert(slot, content);
    }
    listen(holder, byte(EventKind::Press));
    if (c.holder_focusable) apply({messages::SetNativeProp{holder, focusable(*c.holder_focusable)}});
    if (c.content_focusable) apply({messages::SetNativeProp{content, focusable(*c.content_focusable)}});
    core.components.owner_hosts[holder] = host;
    core.components.slot_target_hosts[slot] = c.slot_of_the_host ? host : base + 99;
    EXPECT_EQ(focus_goes_to_slot_content(core, *core.tree().find(holder)), c.holder_leaves_focus);
    EXPECT_FALSE(focus_goes_to_slot_holder(core, *core.tree().find(content)));
    // What the holder's view is told when its semantics go out (as the
    // slot's placement asks).
    core.tree().invalidate_node(*core.tree().find(holder), tree::dirty::kSemantics);
    const std::vector<std::string> sent = only(step(), fmt::format("SetSemantics {} ", holder));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().find(" focusable 0 ") != std::string::npos, c.holder_leaves_focus) << sent.front();
  }
}

// ---- touch responders ----------------------------------------------------------

struct GestureLog final : components::GestureHandler {
  GestureLog(Lines& log, std::string name, bool answer = false) : log(log), name(std::move(name)), answer(answer) {}
  bool call(components::GestureEvent& event) override {
    const input::CentroidTracker& t = event.state.tracker;
    log.push_back(fmt::format("{} dx {} dy {} at {},{}", name, t.translation.x, t.translation.y, t.centroid.x,
                              t.centroid.y));
    return answer;
  }
  Lines& log;
  std::string name;
  bool answer;
};

// Node 31 hosts a component whose responder answers yes to every start
// and blocks the platform's gestures while it holds the responder.
struct RespondersCore : ElementDispatchCore {
  Lines log;
  RespondersCore() {
    create(31);
    insert(1, 31);
    core.components.put(31, components::new_instance_record(components::NoObject{}, nullptr, {}, std::nullopt));
    components::ResponderRecordRef record(new components::ResponderRecord);
    record->should_set.push_back({components::kAskOnStart, false, true, {}});
    for (const auto& [call, name] :
         {std::pair{components::ResponderCall::Grant, "grant"}, {components::ResponderCall::Start, "start"},
          {components::ResponderCall::Move, "move"}, {components::ResponderCall::End, "end"},
          {components::ResponderCall::Release, "release"}, {components::ResponderCall::Terminate, "terminate"}}) {
      record->call(call).handler = components::GestureHandlerRef(new GestureLog(log, name));
    }
    core.components.find(31)->responders[31] = record;
  }
  void touch(input::Phase phase, std::vector<Finger> fingers, double at) {
    EXPECT_TRUE(send(records::kRootNode, EventKind::Touch, touch_of(phase, std::move(fingers), at)));
  }
  Lines platform_commands() {
    Lines out;
    for (const messages::ViewCommand& c : core.dispatcher.view_commands()) {
      out.push_back(fmt::format("{} {}", c.written_code(), c.node));
    }
    return out;
  }
};

struct Responders : ::testing::Test, RespondersCore {};

TEST_F(Responders, ASecondFingerKeepsTheMovementAndTheLastReleaseEndsThenReleases) {
  touch(input::Phase::Start, {{1, 10, 10, 31}}, 1);
  touch(input::Phase::Move, {{1, 16, 14, 31}}, 2);
  touch(input::Phase::Start, {{1, 16, 14, 31, false}, {2, 36, 14, 31}}, 3);
  touch(input::Phase::Move, {{1, 20, 14, 31}, {2, 40, 14, 31}}, 4);
  touch(input::Phase::End, {{1, 20, 14, 31, false}, {2, 40, 14, 31}}, 5);
  touch(input::Phase::End, {{1, 20, 14, 31}}, 6);
  EXPECT_EQ(log, (Lines{"grant dx 0 dy 0 at 10,10", "start dx 0 dy 0 at 10,10", "move dx 6 dy 4 at 16,14",
                        "start dx 6 dy 4 at 26,14", "move dx 10 dy 4 at 30,14", "end dx 10 dy 4 at 20,14",
                        "end dx 10 dy 4 at 0,0", "release dx 10 dy 4 at 0,0"}));
  EXPECT_EQ(platform_commands(), (Lines{"41 31", "42 1"})) << "blocked while held, released at the end";
  EXPECT_FALSE(core.touch_routing.responder);
}

TEST_F(Responders, ACancelTerminatesOnly) {
  touch(input::Phase::Start, {{1, 10, 10, 31}}, 1);
  log.clear();
  touch(input::Phase::Cancel, {{1, 10, 10, 31}}, 2);
  EXPECT_EQ(log, Lines{"terminate dx 0 dy 0 at 10,10"});
  EXPECT_FALSE(core.touch_routing.responder);
}

// The responder on 33 keeps it: its host's node 31 above it answers yes to
// the move, hears reject, and 33 goes on hearing the moves.
TEST_F(Responders, AHolderThatKeepsTheResponderMakesTheClaimantHearReject) {
  components::ComponentInstance& host = *core.components.find(31);
  create(33);
  insert(31, 33);
  core.components.owner_hosts[33] = 31;
  host.responders[33] = host.responders[31];
  host.responders[33]->keeps_responder = true;
  components::ResponderRecordRef claimant(new components::ResponderRecord);
  claimant->should_set.push_back({components::kAskOnMove, false, false, {}});
  claimant->call(components::ResponderCall::Reject).handler = components::GestureHandlerRef(new GestureLog(log, "reject"));
  host.responders[31] = claimant;
  touch(input::Phase::Start, {{1, 10, 10, 33}}, 1);
  EXPECT_EQ(core.touch_routing.responder, (state::ResponderCandidate{33, 31}));
  log.clear();
  touch(input::Phase::Move, {{1, 12, 10, 33}}, 2);
  EXPECT_EQ(log, (Lines{"reject dx 2 dy 0 at 12,10", "move dx 2 dy 0 at 12,10"}));
  EXPECT_EQ(core.touch_routing.responder, (state::ResponderCandidate{33, 31}));
}

// The responder's node looks pressed while it holds the responder; a node
// the pointer holds pressed keeps that look when the responder lets go.
TEST_F(Responders, TheRespondersNodeLooksPressedWhileItHoldsTheResponder) {
  struct Case {
    std::string_view name;
    input::Phase last;
    bool pointer_holds;
    float opacity_after;
  };
  for (const Case& c : {Case{"released", input::Phase::End, false, 1.0f},
                        Case{"cancelled", input::Phase::Cancel, false, 1.0f},
                        Case{"held by the pointer too", input::Phase::End, true, 0.5f}}) {
    SCOPED_TRACE(c.name);
    RespondersCore f;
    f.apply({messages::SetNativeProp{
        31, commands::testing::pv(messages::PropKind::Class, commands::testing::shared("active:opacity-50"))}});
    const auto opacity = [&] {
      (void)f.step();
      const style::ComputedStyle* s = f.core.tree().element(f.key(31)).computed_style.get();
      return s ? s->opacity : 1.0f;
    };
    ASSERT_EQ(opacity(), 1.0f);
    f.touch(input::Phase::Start, {{1, 10, 10, 31}}, 1);
    EXPECT_EQ(opacity(), 0.5f);
    if (c.pointer_holds) f.core.tree().class_context().pressed.push_back({f.key(31), 31});
    f.touch(c.last, {{1, 10, 10, 31}}, 2);
    EXPECT_EQ(opacity(), c.opacity_after);
  }
}

TEST_F(Responders, TheBlockSlotsTellThePlatformOnlyOfChanges) {
  set_native_block(core, 1, true, 31);
  set_native_block(core, 0, true, 31);
  EXPECT_EQ(platform_commands(), Lines{"41 31"}) << "the same node blocks";
  set_native_block(core, 0, false, 0);
  set_native_block(core, 1, false, 0);
  EXPECT_EQ(platform_commands(), (Lines{"41 31", "42 1"})) << "one release when both clear";
}

// The script's block commands (41 with its flag, 42) are slot 0: the
// platform hears only when the node that blocks changes, whoever set it.
TEST_F(Responders, TheScriptsBlockCommandsShareTheSlotsWithTheResponder) {
  create(32);
  insert(1, 32);
  auto script_block = [&](records::NodeId node, std::optional<std::uint32_t> flag) {
    messages::ViewCommand command{flag ? messages::ViewCommandKind::SetJsResponder
                                       : messages::ViewCommandKind::ClearJsResponder,
                                  node, {}};
    if (flag) command.data = messages::ViewOperand{*flag};
    apply(messages::OpRecord{std::move(command)});
  };
  script_block(32, 1);
  EXPECT_EQ(platform_commands(), Lines{"41 32"});
  script_block(32, 0);
  EXPECT_EQ(platform_commands(), (Lines{"41 32", "42 1"})) << "a zero flag blocks nothing";
  script_block(31, 1);
  touch(input::Phase::Start, {{1, 10, 10, 31}}, 1);
  EXPECT_EQ(platform_commands(), (Lines{"41 32", "42 1", "41 31"})) << "the responder blocks the same node";
  script_block(31, std::nullopt);
  touch(input::Phase::End, {{1, 10, 10, 31}}, 2);
  EXPECT_EQ(platform_commands(), (Lines{"41 32", "42 1", "41 31", "42 1"})) << "one release when both clear";
}

// ---- disposal -------------------------------------------------------------------

// A native component host that is always busy: calls on it wait.
class BusyHost final : public records::ComponentHost {
 public:
  std::string_view type_name() const override { return "BusyView"; }
  bool busy() const override { return true; }
  records::HostAnswer call(std::shared_ptr<records::CallBody>) override { return records::WrongMethodType{}; }
};

// The instance on node 7 goes while a method call for it and one for node
// 9 wait for their busy hosts: only node 7's is answered, with the error.
TEST_F(ElementDispatch, DisposingAnInstanceAnswersOnlyItsOwnPendingCalls) {
  create(5);
  insert(1, 5);
  for (NodeId id : {7, 9}) {
    create(id);
    insert(id == 7 ? 5 : 1, id);
    core.components.put(id, components::new_instance_record(components::NoObject{}, nullptr, {}, std::nullopt));
    core.component_hosts[id] = {true, std::make_shared<BusyHost>()};
    messages::CoreCall call;
    call.kind = messages::CoreCallKind::RunAgainstComponentHost;
    call.operand = 40 + id;
    call.call = std::make_shared<records::CallBody>([](records::ServiceRequests&) { return records::CallResult{}; });
    call.target = id;
    apply({std::move(call)});
  }
  ASSERT_EQ(core.deferred_host_calls.size(), 2u);
  // Its parent goes, and nothing takes it in again: the end of the turn
  // frees it.
  remove(1, 5);
  release(5);
  (void)core.dispatcher.end_turn();
  EXPECT_FALSE(core.components.is_host(7));
  EXPECT_FALSE(core.tree().find(7));
  ASSERT_EQ(core.deferred_host_calls.size(), 1u);
  EXPECT_EQ(core.deferred_host_calls[0].target, 9u);
  std::vector<std::pair<std::uint32_t, std::string>> answers;
  for (const state::ScriptEvent& e : core.script_events) {
    if (const auto* answer = std::get_if<state::CallAnswer>(&e.record); answer && !answer->result) {
      answers.emplace_back(answer->call, answer->result.error().message);
    }
  }
  EXPECT_EQ(answers, (std::vector<std::pair<std::uint32_t, std::string>>{{47, "node 7 hosts no native component"}}));
}

}  // namespace
}  // namespace qel_core::events
