/*
 * Feeds focus, modality and overlay inputs into a small element tree and checks what the focus
 * pass leaves behind: queued script events, the stored chain, state marks, UI-thread requests and
 * published contexts. A typical step sends a report, runs a frame or the pass alone, then drains
 * the script queue into strings, so a list holds what was queued since the last drain. The
 * table-driven tests rebuild the whole tree for each case, while the steps inside a case build on
 * one another. The second fixture adds overlays to the same tree and plays the script's part by
 * showing and hiding them itself.
 */
#include "qel_core/frame/focus_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/events/bubble.h"
#include "qel_core/events/handle_event.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/frame_update.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/overlay/hover.h"
#include "qel_core/tree/overlay.h"
#include "qel_core/style/utility/compiler.h"

namespace qel_core::frame {
namespace {

using records::EventKind;
using records::NodeId;

constexpr std::uint16_t kWithin = style::utility::kStateFocusWithin;
constexpr std::uint16_t kVisible = style::utility::kStateFocusVisible;

// root (1) > 2 > 3 > {4, 5}; 6 stays outside the tree until a test puts it
// somewhere.
class FocusPassTest : public ::testing::Test {
 public:
  void SetUp() override { reset(); }
  // Replaces the whole core, so the chain, marks and queues of an earlier case are gone. Nothing
  // that points into the old fixture may be kept across this call.
  void reset() {
    fx = std::make_unique<testing::CoreFixture>();
    // Node 1 is not created here: the inserts below use it as an existing parent, and the tests
    // expect it as the top of a full chain.
    for (NodeId id : {2, 3, 4, 5, 6}) fx->create(id);
    fx->insert(1, 2);
    fx->insert(2, 3);
    fx->insert(3, 4);
    fx->insert(3, 5);
  }

  // The pass queues an event just for elements that listen to its kind, but it changes marks and
  // the chain without regard to listeners. A test that expects an event must therefore call this
  // before the pass runs.
  void listen(NodeId id, std::initializer_list<EventKind> kinds) {
    for (EventKind k : kinds) fx->listen(id, static_cast<std::uint8_t>(k));
  }
  // The platform reports the element's focus bit, as the engine message
  // handling hands it on.
  void report(NodeId id, bool focused) {
    (void)events::handle_event(
        nullptr, fx->core,
        messages::EngineEvent(messages::InteractionState{id, std::uint16_t(focused ? tree::kStateFocus : 0)}));
  }
  // The events the frame update queued for the script, as "kind id".
  std::vector<std::string> events() {
    // Keeps queue order, which the tests compare exactly. Records other than element events are
    // skipped here.
    std::vector<std::string> out;
    for (const state::ScriptEvent& e : fx->core.script_events) {
      if (const auto* ev = std::get_if<records::ElementEvent>(&e.record)) {
        out.push_back(std::string(records::name(ev->kind)) + " " + std::to_string(ev->target));
      }
    }
    // Empties the queue entirely, including the records skipped above, so a second call returns
    // just what was queued in between.
    fx->core.script_events.clear();
    return out;
  }
  // Looks the key up from the id at each call, so the result reflects the element's state at that
  // moment.
  std::uint16_t flags(NodeId id) { return fx->core.tree().element(fx->key(id)).class_state.state_flags; }
  std::vector<NodeId> chain() {
    std::vector<NodeId> out;
    // The chain is built from the focused element through its parents, so the ids come out focused
    // element first and topmost ancestor last.
    for (const auto& [key, id] : fx->core.focus_chain.chain) out.push_back(id);
    return out;
  }

  std::unique_ptr<testing::CoreFixture> fx;
};

// Element 3 is on the chain but listens to nothing: it gains the mark like the others, yet no
// event names it. That separates marking from notifying.
TEST_F(FocusPassTest, ANestedElementAndEachListeningAncestorHearFocusInFromTheElementUp) {
  listen(4, {EventKind::FocusIn});
  listen(2, {EventKind::FocusIn});
  report(4, true);
  frame_update(fx->core);
  EXPECT_EQ(events(), (std::vector<std::string>{"FocusIn 4", "FocusIn 2"}));
  EXPECT_EQ(chain(), (std::vector<NodeId>{4, 3, 2, 1}));
  for (NodeId id : {4, 3, 2, 1}) EXPECT_TRUE(flags(id) & kWithin) << id;
  // 5 shares the ancestors of 4 but is not one of them, so it must stay unmarked.
  EXPECT_FALSE(flags(5) & kWithin);
  EXPECT_TRUE(fx->core.focus_chain.chain_changed);
}

TEST_F(FocusPassTest, FocusChangesAreDiffedAgainstTheOldChain) {
  // Each case focuses 4 first, then does its step; the events of the step.
  struct Case {
    const char* name;
    // The steps are lambdas that capture nothing, so they get the fixture as an argument. They can
    // call report because the fixture's members are public.
    std::function<void(FocusPassTest&)> step;
    std::vector<std::string> events;
    std::vector<NodeId> chain;
  };
  // For the sibling, the old chain {4, 3, 2, 1} is compared with {5, 3, 2, 1}: just 4 is missing
  // from the new one and just 5 lacks the mark, so 3, 2 and 1 hear nothing. For the root, the new
  // chain is empty, since the root's focus does not count as focused_not_root, so all four old
  // members go out, the root included.
  const std::vector<Case> cases = {
      {"a sibling: out for the old element only, then in for the new",
       [](FocusPassTest& t) { t.report(5, true); }, {"FocusOut 4", "FocusIn 5"}, {5, 3, 2, 1}},
      {"the sibling's focus reported before the old element's blur",
       [](FocusPassTest& t) {
         // Both reports land in one frame, and the blur of 4 arrives when 5 already has the focus.
         // The expected result equals the plain sibling case, so a late blur of the old element
         // must not take the focus from the new one.
         t.report(5, true);
         t.report(4, false);
       },
       {"FocusOut 4", "FocusIn 5"}, {5, 3, 2, 1}},
      {"the root: the whole old chain goes out", [](FocusPassTest& t) { t.report(1, true); },
       {"FocusOut 4", "FocusOut 3", "FocusOut 2", "FocusOut 1"}, {}},
      {"the same element again: nothing", [](FocusPassTest& t) { t.report(4, true); }, {}, {4, 3, 2, 1}},
      {"a blur without a new focus keeps the chain", [](FocusPassTest& t) { t.report(4, false); }, {},
       {4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // All five elements listen to both kinds, so an event sent to a common ancestor by mistake
    // would show up in the list.
    for (NodeId id : {1, 2, 3, 4, 5}) listen(id, {EventKind::FocusIn, EventKind::FocusOut});
    report(4, true);
    frame_update(fx->core);
    (void)events();
    // The pass sets this flag but does not clear it. Without the reset, the first focus on 4 would
    // make every case look like a change.
    fx->core.focus_chain.chain_changed = false;
    c.step(*this);
    frame_update(fx->core);
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(chain(), c.chain);
    const std::vector<NodeId> first{4, 3, 2, 1};
    // The last two cases end with the starting chain and so expect false; the others expect true.
    EXPECT_EQ(fx->core.focus_chain.chain_changed, c.chain != first);
    // The common ancestors keep their marks; an element off the chain has none.
    for (NodeId id : {1, 2, 3, 4, 5}) {
      // The expected chain decides which marks are wanted, so an empty chain requires all five
      // elements to be unmarked.
      const bool on = std::find(c.chain.begin(), c.chain.end(), id) != c.chain.end();
      EXPECT_EQ(bool(flags(id) & kWithin), on) << id;
    }
  }
}

// 3 listens to FocusOut but is an ancestor of both 4 and 5, so its absence from the final list
// shows that the comparison used the kept chain. Had the blur emptied the chain, 4 and 3 would
// have been told to go out at that point.
TEST_F(FocusPassTest, AFocusAfterABlurIsDiffedAgainstTheChainTheBlurKept) {
  listen(4, {EventKind::FocusOut});
  listen(3, {EventKind::FocusOut});
  listen(5, {EventKind::FocusIn});
  report(4, true);
  frame_update(fx->core);
  report(4, false);
  frame_update(fx->core);
  frame_update(fx->core);
  // Covers both frames since the blur: the pending blur stays raised over them and must not queue
  // anything in either one.
  EXPECT_EQ(events(), std::vector<std::string>{});
  report(5, true);
  frame_update(fx->core);
  EXPECT_EQ(events(), (std::vector<std::string>{"FocusOut 4", "FocusIn 5"}));
}

// The walk from 4 now ends at 2, which is neither the root nor a window, so the new chain is
// discarded and the focus dropped. The drop queues Blur before the old chain is taken down, which
// is why Blur 4 precedes the two FocusOut events.
TEST_F(FocusPassTest, RemovingTheFocusedSubtreeBlursItAndQueuesTheBlurRequest) {
  listen(4, {EventKind::Blur, EventKind::FocusOut});
  listen(2, {EventKind::FocusOut});
  report(4, true);
  frame_update(fx->core);
  (void)events();
  fx->remove(1, 2);
  // Discards whatever was requested earlier, so the count below measures the pass alone.
  fx->core.dispatcher.node_requests().clear();
  // The pass walks the chain again just when a focus change is pending, so the removal itself has
  // to raise one for these events to appear.
  focus_pass(fx->core);
  EXPECT_EQ(events(), (std::vector<std::string>{"Blur 4", "FocusOut 4", "FocusOut 2"}));
  ASSERT_EQ(fx->core.dispatcher.node_requests().size(), 1u);
  EXPECT_EQ(fx->core.dispatcher.node_requests()[0].node, 4u);
  EXPECT_EQ(fx->core.dispatcher.node_requests()[0].kind, static_cast<std::uint32_t>(messages::ViewCommandKind::Blur));
  // The element can still be looked up after its subtree was detached. The pass depends on this
  // too: it stops on an invalid key when dropping the focus, and sends FocusOut just to old
  // members that are still held.
  EXPECT_FALSE(flags(4) & tree::kStateFocus);
  EXPECT_FALSE(fx->core.tree().class_context().focus.focused_not_root);
  EXPECT_TRUE(chain().empty());
  // Nothing more happens on the next pass.
  focus_pass(fx->core);
  // The first pass consumed the pending change, so neither branch runs again. The request count
  // stays at one because the pass adds to that list and does not empty it.
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(fx->core.dispatcher.node_requests().size(), 1u);
}

// The event depends on a listener but the request does not: the UI thread must blur its view even
// when the script has no interest.
TEST_F(FocusPassTest, TheBlurRequestIsQueuedForAnElementThatDoesNotListen) {
  report(4, true);
  frame_update(fx->core);
  fx->remove(3, 4);
  fx->core.dispatcher.node_requests().clear();
  focus_pass(fx->core);
  EXPECT_TRUE(events().empty());
  ASSERT_EQ(fx->core.dispatcher.node_requests().size(), 1u);
  EXPECT_EQ(fx->core.dispatcher.node_requests()[0].node, 4u);
}

TEST_F(FocusPassTest, RemovingASubtreeBesideTheFocusLeavesTheFocusAlone) {
  report(4, true);
  frame_update(fx->core);
  fx->core.focus_chain.chain_changed = false;
  fx->remove(3, 5);
  fx->core.dispatcher.node_requests().clear();
  focus_pass(fx->core);
  EXPECT_EQ(chain(), (std::vector<NodeId>{4, 3, 2, 1}));
  EXPECT_TRUE(fx->core.dispatcher.node_requests().empty());
  // If a change is pending, the rebuilt chain equals the stored one and the install returns before
  // it raises this flag.
  EXPECT_FALSE(fx->core.focus_chain.chain_changed);
}

TEST_F(FocusPassTest, AnElementOfASecondaryWindowIsRootedThroughItsWindow) {
  fx->create(7);
  fx->insert(6, 7);
  // A window is looked up by the id of the chain's topmost element, so the entry is keyed by 6.
  // Without it the chain {7, 6} would end at no root and the pass would drop the focus.
  fx->core.windows[6] = {};
  listen(7, {EventKind::FocusIn});
  report(7, true);
  fx->core.dispatcher.node_requests().clear();
  frame_update(fx->core);
  EXPECT_EQ(events(), std::vector<std::string>{"FocusIn 7"});
  EXPECT_EQ(chain(), (std::vector<NodeId>{7, 6}));
  EXPECT_TRUE(fx->core.tree().class_context().focus.focused_not_root);
}

TEST_F(FocusPassTest, TheFocusVisibleMarkFollowsTheFocusWhileTheModeIsOn) {
  fx->core.tree().class_context().focus_visible = true;
  report(4, true);
  frame_update(fx->core);
  EXPECT_TRUE(flags(4) & kVisible);
  report(5, true);
  frame_update(fx->core);
  EXPECT_FALSE(flags(4) & kVisible);
  EXPECT_TRUE(flags(5) & kVisible);
  // The mode turning off is taken when the pass is told of it.
  fx->core.tree().class_context().focus_visible = false;
  // Writing the mode directly raises nothing and the focus has not moved, so the pass does not
  // look at the mark.
  frame_update(fx->core);
  EXPECT_TRUE(flags(5) & kVisible) << "nothing raised: the pass does no work";
  // The pass takes this flag and resets it in one step, so one raise gives one update.
  fx->core.focus_chain.visible_raised = true;
  frame_update(fx->core);
  EXPECT_FALSE(flags(5) & kVisible);
}

// Each step is a modality report (keyboard or pointer) or a focus moved to
// an element, then a frame; the focus-visible mark is checked after it.
TEST_F(FocusPassTest, TheFocusVisibleMarkFollowsTheModalityOfTheLastFocusMove) {
  struct Step {
    const char* what;
    enum { Keyboard, Pointer, Focus } kind;
    NodeId focus = 0;
    NodeId visible = 0;  // the element holding the mark; 0: none
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // A modality report and a focus move act differently. In the second case the Tab alone gives 4
  // the mark without a focus move, while in the first a press leaves the mark on 4 until 5 takes
  // the focus. In the last case, clicking the element that already has the focus is no move, so
  // the mark stays.
  const Case cases[] = {
      {"a Tab, then a click on another element",
       {{"tab", Step::Keyboard}, {"tab focus", Step::Focus, 4, 4}, {"press", Step::Pointer, 0, 4},
        {"click focus", Step::Focus, 5, 0}}},
      {"a click, then a Tab onto the element",
       {{"press", Step::Pointer}, {"click focus", Step::Focus, 4, 0}, {"tab", Step::Keyboard, 0, 4},
        {"tab focus", Step::Focus, 5, 5}}},
      {"a focus before any report counts as keyboard", {{"program focus", Step::Focus, 4, 4}}},
      {"a pointer report alone keeps the mark until focus moves",
       {{"tab focus", Step::Focus, 4, 4}, {"press", Step::Pointer, 0, 4}, {"click focus", Step::Focus, 4, 4},
        {"click elsewhere", Step::Focus, 5, 0}, {"back by click", Step::Focus, 4, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.what);
      if (s.kind == Step::Focus) {
        report(s.focus, true);
      } else {
        (void)events::handle_event(nullptr, fx->core,
                                   messages::EngineEvent(messages::InteractionFlag{s.kind == Step::Pointer}));
      }
      frame_update(fx->core);
      // When visible is 0 it matches neither id, so both elements must be unmarked.
      for (NodeId id : {4, 5}) EXPECT_EQ(bool(flags(id) & kVisible), id == s.visible) << id;
    }
  }
}

TEST_F(FocusPassTest, TheFocusContextIsRepublishedWhenItsFlagChanges) {
  // Collects the flags of the published contexts in order and empties the update list, so each
  // call reports just the passes since the previous one.
  auto count = [&] {
    std::vector<std::uint8_t> flags_sent;
    for (const records::ViewUpdate& u : fx->core.view_updates()) {
      if (const auto* p = u.get_if<records::SetFocusContext>()) flags_sent.push_back(p->context->flag);
    }
    fx->core.view_updates().clear();
    return flags_sent;
  };
  fx->core.focus_chain.context_flag = 1;
  report(4, true);
  focus_pass(fx->core);
  // With 4 focused the wanted flag is 1, while a published value of 2 has a low bit of 0. The
  // early return for 2 is therefore what holds the update back until a first context exists.
  EXPECT_TRUE(count().empty()) << "nothing was published yet";
  auto content = std::make_shared<int>(7);
  fx->core.focus_chain.context_record = std::make_shared<records::FocusContext>(records::FocusContext{0, content});
  fx->core.focus_chain.context_published = 0;
  // No focus change is pending here. The context check is the last step of every pass, so the
  // difference between 0 and 1 is still found.
  focus_pass(fx->core);
  EXPECT_EQ(count(), std::vector<std::uint8_t>{1});
  // Compares the pointers: the new record shares the old content rather than holding a copy.
  EXPECT_EQ(fx->core.focus_chain.context_record->content, content);
  focus_pass(fx->core);
  EXPECT_TRUE(count().empty());
  report(1, true);
  focus_pass(fx->core);
  EXPECT_EQ(count(), std::vector<std::uint8_t>{0}) << "the root's focus holds no context";
}

// The fixture's tree, and beside it: 7 and 8 under the root, 9 inside 8;
// overlays under the root that hear Show and Dismiss: 10 anchored to 3, 12
// to 2, 14 to 7, 16 (held by 8) to 9; 18 holds 19 and 20 is anchored to
// the root. The overlays display none until a step shows one, as the
// script does when it hears Show.
class FocusOpenTest : public FocusPassTest {
 public:
  // Repeats the base setup through reset and then adds to it, so calling this again gives a
  // complete fresh tree with overlays.
  void SetUp() override {
    reset();
    for (NodeId id : {7, 8, 9, 19}) fx->create(id);
    fx->insert(1, 7);
    fx->insert(1, 8);
    fx->insert(8, 9);
    // Each tuple is overlay, anchor, parent. The two differ on purpose: 16 sits under 8 but is
    // anchored to 9, so hiding 8 hides the overlay as well.
    for (const auto& [overlay, anchor, parent] :
         {std::tuple<NodeId, NodeId, NodeId>{10, 3, 1}, {12, 2, 1}, {14, 7, 1}, {16, 9, 8}, {18, 7, 1}, {20, 1, 1}}) {
      fx->create(overlay, messages::element_kind::kOverlay);
      fx->insert(parent, overlay);
      option(overlay, 1, std::int64_t{anchor});
      // Packs the anchor kind into the upper 32 bits and the anchor's id into the lower 32; for
      // overlay 10 the lower half is 3. The value is widened before the shift, since shifting a
      // 32-bit value by 32 is undefined.
      option(overlay, 13, (std::int64_t{tree::kAnchorNode} << 32) | anchor);
      listen(overlay, {EventKind::Show, EventKind::Dismiss});
      show(overlay, false);
    }
    fx->insert(18, 19);
    // Lets the pass see the finished tree once, and the drain after it keeps requests from the
    // setup out of the first step.
    frame_update(fx->core);
    (void)events();
  }
  void option(NodeId overlay, std::uint8_t sub_kind, messages::PropPayload value) {
    fx->apply({messages::SetNativeProp{
        overlay, commands::testing::sub_pv(messages::PropKind::PopoverGroup, sub_kind, std::move(value))}});
  }
  // The core just asks for an overlay through Show and Dismiss; this call is the script's answer,
  // and a test that leaves it out keeps the overlay hidden.
  void show(NodeId id, bool on) { fx->style(id, {{"display", style::StyleInput::str(on ? "flex" : "none")}}); }
  // The Show and Dismiss requests queued, as "kind id reason".
  std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (const state::ScriptEvent& e : fx->core.script_events) {
      const auto* ev = std::get_if<records::ElementEvent>(&e.record);
      if (!ev || (ev->kind != EventKind::Show && ev->kind != EventKind::Dismiss)) continue;
      // A request with another payload, or without the reason field, is printed with "-" instead
      // of being dropped, so it still fails a comparison that expects a reason.
      const auto* fields = std::get_if<records::FieldList>(&ev->payload);
      const std::string* reason = fields ? fields->find<std::string>(overlay::kReasonField) : nullptr;
      out.push_back(std::string(records::name(ev->kind)) + " " + std::to_string(ev->target) + " " + (reason ? *reason : "-"));
    }
    fx->core.script_events.clear();
    return out;
  }
};

// Each step reports a modality, moves the focus, shows or hides an
// overlay (as the script would), or hides an element; then a frame runs
// and the Show and Dismiss requests it queued are checked.
TEST_F(FocusOpenTest, TheNearestAnchorAlongTheFocusChainOpensItsOverlaysOnAKeyboardFocus) {
  struct Step {
    const char* what;
    enum { Keyboard, Pointer, Focus, Show, HideElement } kind;
    NodeId id = 0;
    std::vector<std::string> requests;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // From 4 the chain is 4, 3, 2, 1, and the anchor 3 is met first, so 10 is asked for but 12 (at
  // 2) and 20 (at 1) are not. Each list is in queue order: the new anchor's Show requests precede
  // the Dismiss of the old overlay. An overlay that the focus did not open is not dismissed when
  // the focus leaves. From 19 the walk ends at 18; going on to the root would have asked for 20.
  const Case cases[] = {
      {"Tab into the anchor's subtree opens the nearest anchor's overlay only",
       {{"tab", Step::Keyboard}, {"focus 4", Step::Focus, 4, {"Show 10 focus"}}}},
      {"a move within the anchor's subtree asks nothing",
       {{"focus 4", Step::Focus, 4, {"Show 10 focus"}}, {"focus 5", Step::Focus, 5, {}}}},
      {"leaving for another anchor dismisses, then opens all of its overlays",
       {{"focus 4", Step::Focus, 4, {"Show 10 focus"}},
        {"the script shows it", Step::Show, 10},
        {"focus 7", Step::Focus, 7, {"Show 14 focus", "Show 18 focus", "Dismiss 10 focus"}}}},
      {"the focus going to the root dismisses",
       {{"focus 4", Step::Focus, 4, {"Show 10 focus"}}, {"focus the root", Step::Focus, 1, {"Dismiss 10 focus"}}}},
      {"a click onto the anchor opens nothing, nor does a Tab within its subtree",
       {{"press", Step::Pointer},
        {"click 4", Step::Focus, 4, {}},
        {"tab", Step::Keyboard},
        {"tab to 5", Step::Focus, 5, {}},
        {"tab to 7", Step::Focus, 7, {"Show 14 focus", "Show 18 focus"}}}},
      {"an overlay the script already shows is neither shown again nor dismissed",
       {{"the script shows 10", Step::Show, 10},
        {"focus 4", Step::Focus, 4, {}},
        {"focus 7", Step::Focus, 7, {"Show 14 focus", "Show 18 focus"}}}},
      {"an overlay under a hidden element is not opened",
       {{"hide 8", Step::HideElement, 8}, {"focus 9", Step::Focus, 9, {}}}},
      {"the walk stops at the overlay that holds the focus",
       {{"focus 19", Step::Focus, 19, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls the full setup by hand, since reset alone would leave out the overlays.
    SetUp();
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.what);
      switch (s.kind) {
        case Step::Keyboard:
        case Step::Pointer:
          (void)events::handle_event(nullptr, fx->core,
                                     messages::EngineEvent(messages::InteractionFlag{s.kind == Step::Pointer}));
          break;
        case Step::Focus: report(s.id, true); break;
        case Step::Show: show(s.id, true); break;
        case Step::HideElement: fx->style(s.id, {{"display", style::StyleInput::str("none")}}); break;
      }
      frame_update(fx->core);
      // Draining after every step, even a modality report, ties each request to the step that
      // caused it.
      EXPECT_EQ(requests(), s.requests);
    }
  }
}

// An overlay that does not listen to Show hears nothing, yet it counts as
// opened by the focus: the move away dismisses it, after the new anchor's
// overlay opens.
TEST_F(FocusOpenTest, AnOverlayThatDoesNotListenHearsNothing) {
  fx->unlisten(14, static_cast<std::uint8_t>(EventKind::Show));
  report(7, true);
  frame_update(fx->core);
  EXPECT_EQ(requests(), (std::vector<std::string>{"Show 18 focus"}));
  // The record notes the opening although no Show was queued, and the later Dismiss 14 follows
  // from this note.
  EXPECT_TRUE(fx->core.tree().overlays().records.at(fx->key(14)).focus_open);
  report(4, true);
  frame_update(fx->core);
  EXPECT_EQ(requests(), (std::vector<std::string>{"Show 10 focus", "Dismiss 14 focus", "Dismiss 18 focus"}));
}

// An overlay that stays displayed and tells the core through its shown
// flag (option 11) whether the script shows it: the flag, once written,
// decides whether it shows, so a keyboard focus on its anchor asks for it
// while the flag is false, and the focus leaving dismisses it.
TEST_F(FocusOpenTest, TheShownFlagSaysWhetherTheScriptShowsTheOverlay) {
  // Looks the record up at each call, so it gives the value after the latest frame.
  const auto shown = [&] { return fx->core.tree().overlays().records.at(fx->key(10)).shown; };
  show(10, true);
  frame_update(fx->core);
  EXPECT_TRUE(shown()) << "displayed, the flag unwritten";
  // The overlay is still displayed here, so a false result can come just from the flag overruling
  // the display style.
  option(10, 11, false);
  frame_update(fx->core);
  EXPECT_FALSE(shown()) << "displayed, the flag false";
  (void)requests();
  (void)events::handle_event(nullptr, fx->core, messages::EngineEvent(messages::InteractionFlag{false}));
  report(4, true);
  frame_update(fx->core);
  EXPECT_EQ(requests(), std::vector<std::string>{"Show 10 focus"});
  // The flag and the focus move are taken in the same frame: 10 counts as shown when the focus
  // leaves, so it is dismissed.
  option(10, 11, true);
  report(1, true);
  frame_update(fx->core);
  EXPECT_TRUE(shown());
  EXPECT_EQ(requests(), std::vector<std::string>{"Dismiss 10 focus"});

  option(10, 11, true);
  report(4, true);
  frame_update(fx->core);
  // An empty list also means that the walk does not pass on to 12 at the next anchor when the
  // nearest overlay is already shown.
  EXPECT_TRUE(requests().empty()) << "shown by the script already";
}

// The anchor of an overlay with an open delay is marked, so that the
// pointer's comings and goings on it are reported though nothing listens;
// the mark goes with the delay.
TEST_F(FocusOpenTest, AHoverOverlayMarksItsAnchorForThePointer) {
  const auto needs = [&](NodeId id) { return fx->core.tree().element(fx->key(id)).interaction_needs; };
  const auto masked = [&](NodeId id) {
    return events::node_frame_flags(fx->core.tree().element(fx->key(id))).has(records::to_byte(EventKind::MouseLeave));
  };
  EXPECT_EQ(needs(7) & tree::kNeedHoverAnchor, 0);
  EXPECT_FALSE(masked(7));
  option(14, 10, 0.5);
  frame_update(fx->core);
  EXPECT_NE(needs(7) & tree::kNeedHoverAnchor, 0);
  EXPECT_TRUE(masked(7));
  // 3 anchors overlay 10, which has no delay set, so being an anchor is not enough for the mark.
  EXPECT_EQ(needs(3) & tree::kNeedHoverAnchor, 0) << "only the hover overlay's anchor";
  // An empty value removes the option. Overlay 18 is still anchored to 7 but has no delay, so
  // nothing keeps the mark there.
  option(14, 10, std::monostate{});
  frame_update(fx->core);
  EXPECT_EQ(needs(7) & tree::kNeedHoverAnchor, 0);
  EXPECT_FALSE(masked(7));
}

}  // namespace
}  // namespace qel_core::frame
