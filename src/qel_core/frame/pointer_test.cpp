/*
 * Runs pointer queries and the tree's hit test over small trees of absolutely placed boxes, and
 * checks the answers, the hover lists and the order of the resulting events. The fixture queues a
 * query with a reply cell, keeps its own handle on that cell, and has the pending queries answered
 * in one call. Events pile up in the core until they are taken as text, so a test takes them
 * between queries to see what one query caused. Hits are computed from laid-out frames, which is
 * why a step follows the building or restyling of a tree and comes before the query.
 */
#include "qel_core/frame/pointer.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/tree/measure.h"
#include "qel_core/records/testing/queueing_call.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::frame {
namespace {

using records::EventKind;
using records::NodeId;
using tree::PointerState;
namespace ev = records;

style::StyleInput N(float v) { return style::StyleInput::num(v); }
style::StyleInput S(const char* v) { return style::StyleInput::str(v); }

constexpr auto kEnter = records::to_byte(EventKind::MouseEnter);
constexpr auto kLeave = records::to_byte(EventKind::MouseLeave);
constexpr auto kMove = records::to_byte(EventKind::MouseMove);
constexpr std::uint8_t kOverlayTag = 16;

// The pressure and the held shift key differ from an empty payload, so a test can tell that the
// pointer's state was really copied into an event.
PointerState at(float x, float y) {
  PointerState p;
  p.page_position = {x, y};
  p.pressure = 0.5f;
  p.button = 0;
  p.modifiers.shift = true;
  return p;
}

// The root holds `outer` (2) at (100, 100) sized 200 x 100, which holds
// `inner` (3) at (10, 10) sized 50 x 50; both listen to the pointer's
// enter, leave and move.
struct PointerFixture : testing::CoreFixture {
  // Left and top count from the parent's box, so nested boxes add up: a box at (10, 10) inside one
  // at (100, 100) starts at (110, 110) on the page.
  void box(NodeId id, NodeId parent, float left, float top, float width, float height,
           std::uint8_t kind = testing::kViewKind) {
    create(id, kind);
    style(id, {{"position", S("absolute")}, {"left", N(left)}, {"top", N(top)}, {"width", N(width)}, {"height", N(height)}});
    insert(parent, id);
  }
  void listen_all(NodeId id) {
    for (std::uint8_t kind : {kEnter, kLeave, kMove}) listen(id, kind);
  }
  // On the page the outer box spans x 100 to 300 and y 100 to 200, the inner one 110 to 160 on
  // both axes. The positions expected in the tests below follow from these two origins.
  void standard() {
    box(2, 1, 100, 100, 200, 100);
    box(3, 2, 10, 10, 50, 50);
    listen_all(2);
    listen_all(3);
    (void)step();
  }
  // `replies` and `answers` run in parallel, one entry per query, with a null slot when the test
  // ignores the cursor. The reply is copied before it is moved into the query, because answering
  // consumes the query's handle and `run` still has to read the value.
  void queue(std::optional<PointerState> pointer, std::uint8_t* answer = nullptr) {
    tree::PointerReply reply = executor::make_reply<std::uint8_t>();
    replies.push_back(reply);
    answers.push_back(answer);
    core.pointer_queries.push_back({pointer, records::kRootNode, std::move(reply)});
  }
  // Runs the queued queries in one frame update; answers each reply.
  void run() {
    answer_pointer_queries(core);
    for (std::size_t i = 0; i < replies.size(); ++i) {
      // 255 marks a reply that got no value, which keeps it apart from 0, the answer for no
      // cursor.
      if (answers[i]) *answers[i] = replies[i]->value.value_or(255);
    }
    // Both lists must be emptied here: `query` passes the address of a local variable, and a later
    // run would otherwise write through a pointer whose target is gone.
    replies.clear();
    answers.clear();
  }
  std::uint8_t query(std::optional<PointerState> pointer) {
    std::uint8_t answer = 255;
    queue(pointer, &answer);
    run();
    return answer;
  }
  // The queued events as "kind target (x, y)", taken.
  std::vector<std::string> events() {
    // `std::get` throws on another alternative, so this also checks that the queue holds nothing
    // but element events with a mouse payload. The queue is emptied at the end, so the next call
    // shows only newer events.
    std::vector<std::string> out;
    for (state::ScriptEvent& e : core.script_events) {
      const auto& event = std::get<ev::ElementEvent>(e.record);
      const auto& m = std::get<ev::Mouse>(event.payload);
      const char* name = event.kind == EventKind::MouseEnter ? "enter" : event.kind == EventKind::MouseLeave ? "leave" : "move";
      out.push_back(fmt::format("{} {} ({}, {})", name, event.target, m.position.x, m.position.y));
    }
    core.script_events.clear();
    return out;
  }
  // The reference points into the event queue, so it has to be used before `events` clears that
  // queue. An empty queue throws.
  const ev::Mouse& first_payload() const {
    return std::get<ev::Mouse>(std::get<ev::ElementEvent>(core.script_events.at(0).record).payload);
  }
  // An emptied hover list is erased from the map, so a missing entry and an empty list mean the
  // same here. The ids stand innermost first, as the hit test found them.
  std::vector<NodeId> hovered() const {
    auto it = core.hover_lists.find(records::kRootNode);
    return it == core.hover_lists.end() ? std::vector<NodeId>{} : it->second;
  }
  bool hover_flag(NodeId id) { return core.tree().element(key(id)).class_state.hover != 0; }

  std::vector<tree::PointerReply> replies;
  std::vector<std::uint8_t*> answers;
};

TEST(PointerQueries, EntersOutermostFirstThenMovesInnermostFirst) {
  PointerFixture f;
  f.standard();
  // Page (120, 130) less the outer origin (100, 100) is (20, 30), and less the inner origin (110,
  // 110) is (10, 20). No cursor is styled, hence 0.
  EXPECT_EQ(f.query(at(120, 130)), 0);
  EXPECT_EQ(f.events(), (std::vector<std::string>{"enter 2 (20, 30)", "enter 3 (10, 20)", "move 3 (10, 20)",
                                                 "move 2 (20, 30)"}));
  // The stored list keeps the hit order, innermost first, although the enter events were sent the
  // other way round.
  EXPECT_EQ(f.hovered(), (std::vector<NodeId>{3, 2}));
  EXPECT_TRUE(f.hover_flag(2));
  EXPECT_TRUE(f.hover_flag(3));
  // Out of the inner box but still in the outer one: the inner one is left
  // before anything moves.
  (void)f.query(at(250, 150));
  // The leave position is still measured from the box that was left: 250 - 110 = 140 and 150 - 110
  // = 40, which lies outside its 50 x 50 size. The outer box stays in both lists and so gets a
  // move but no second enter.
  EXPECT_EQ(f.events(), (std::vector<std::string>{"leave 3 (140, 40)", "move 2 (150, 50)"}));
  EXPECT_FALSE(f.hover_flag(3));
  // Back in: only the inner one is entered.
  (void)f.query(at(111, 111));
  EXPECT_EQ(f.events(), (std::vector<std::string>{"enter 3 (1, 1)", "move 3 (1, 1)", "move 2 (11, 11)"}));
}

TEST(PointerQueries, APointerThatLeftAnswersZeroAndLeavesEverythingWithAZeroPayload) {
  PointerFixture f;
  f.standard();
  // A style call replaces the earlier set, so the whole box is given again along with the cursor.
  f.style(3, {{"position", S("absolute")}, {"left", N(10)}, {"top", N(10)}, {"width", N(50)}, {"height", N(50)},
              {"cursor", S("pointer")}});
  (void)f.step();
  // This query puts both boxes on the hover list, which the query without a pointer then has to
  // empty.
  EXPECT_EQ(f.query(at(120, 130)), 2);
  (void)f.events();
  // Without a pointer the hit test is skipped and the hit list stays empty, so both boxes on the
  // old list count as left and nothing is there to enter or move.
  EXPECT_EQ(f.query(std::nullopt), 0);
  ASSERT_EQ(f.core.script_events.size(), 2u);
  const ev::Mouse& m = f.first_payload();
  // Checked before `events` is called, since `m` refers into the queue.
  EXPECT_EQ(m, ev::Mouse{});
  EXPECT_EQ(m.pressed_button, ev::kNoButton);
  EXPECT_EQ(m.button, ev::kNoButton);
  EXPECT_EQ(f.events(), (std::vector<std::string>{"leave 3 (0, 0)", "leave 2 (0, 0)"}));
  // The empty list is removed from the map, not stored.
  EXPECT_FALSE(f.core.hover_lists.contains(records::kRootNode));
  EXPECT_FALSE(f.hover_flag(2));
}

// The second query compares against the list {3, 2} that the first one stored. That is why box 2
// is not entered twice and box 3 is left within the same run.
TEST(PointerQueries, TwoQueriesOfOneFrameRunInOrderOnTheListTheFirstStored) {
  PointerFixture f;
  f.standard();
  f.queue(at(120, 130));
  f.queue(at(250, 150));
  f.run();
  EXPECT_EQ(f.events(), (std::vector<std::string>{"enter 2 (20, 30)", "enter 3 (10, 20)", "move 3 (10, 20)",
                                                 "move 2 (20, 30)", "leave 3 (140, 40)", "move 2 (150, 50)"}));
  EXPECT_EQ(f.hovered(), (std::vector<NodeId>{2}));
}

TEST(PointerQueries, TheEventsCarryThePointersStateAndLeaveOnlyWithAListener) {
  PointerFixture f;
  f.box(2, 1, 0, 0, 100, 100);
  // Listening to enter alone puts the element on the hover list, but each event kind is checked
  // separately. So the first query gives one event and no move.
  f.listen(2, kEnter);
  (void)f.step();
  (void)f.query(at(5, 6));
  ASSERT_EQ(f.core.script_events.size(), 1u);
  const ev::Mouse& m = f.first_payload();
  EXPECT_EQ(m.page_position, (ev::PointF{5, 6}));
  EXPECT_EQ(m.pressure, 0.5f);
  EXPECT_EQ(m.button, 0);
  EXPECT_TRUE(m.modifiers.shift);
  (void)f.events();
  // Without a leave listener the element leaves its hover state silently.
  (void)f.query(at(500, 500));
  EXPECT_TRUE(f.events().empty());
  EXPECT_FALSE(f.hover_flag(2));
}

// Neither box listens to the pointer: the cursor is read from the full hit list before elements
// without interest in hover are dropped from it.
TEST(PointerQueries, TheInnermostCursorWins) {
  struct Case {
    const char* name;
    const char* outer;
    const char* inner;
    std::uint8_t answer;
  };
  // A null cursor leaves the style unset, which reads as 0 and passes the search on to the next
  // element outwards. In the second case the inner box gives 0, so the outer one's 2 is the
  // answer.
  const Case cases[] = {
      {"inner over outer", "pointer", "text", 3},
      {"outer when the inner sets none", "pointer", nullptr, 2},
      {"unset everywhere", nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    PointerFixture f;
    f.box(2, 1, 100, 100, 200, 100);
    f.box(3, 2, 10, 10, 50, 50);
    if (c.outer) f.style(2, {{"position", S("absolute")}, {"left", N(100)}, {"top", N(100)}, {"width", N(200)},
                             {"height", N(100)}, {"cursor", S(c.outer)}});
    if (c.inner) f.style(3, {{"position", S("absolute")}, {"left", N(10)}, {"top", N(10)}, {"width", N(50)},
                             {"height", N(50)}, {"cursor", S(c.inner)}});
    (void)f.step();
    // (120, 120) lies in both boxes, so each case turns on the cursor styles alone.
    EXPECT_EQ(f.query(at(120, 120)), c.answer) << c.name;
  }
}

TEST(PointerQueries, AHoverStyleIsFollowedWithoutAnyListener) {
  PointerFixture f;
  f.box(2, 1, 0, 0, 100, 100);
  // A hover class makes the core track the element's hover state. Its hover need does not count as
  // a request for events when the classes track hover themselves, so the flag changes and the
  // event queue stays empty.
  f.apply({messages::SetNativeProp{
      2, commands::testing::pv(messages::PropKind::Class, commands::testing::shared("hover:bg-red-500"))}});
  (void)f.step();
  (void)f.query(at(10, 10));
  EXPECT_TRUE(f.hover_flag(2));
  EXPECT_TRUE(f.events().empty());
  (void)f.query(at(200, 200));
  EXPECT_FALSE(f.hover_flag(2));
}

TEST(PointerQueries, TheWatchStepAnswersAQueryQueuedByACoreCallsServiceRequest) {
  PointerFixture f;
  f.standard();
  // The request gets a copy of the handle, so the test can read the cell after the step has used
  // up the query.
  tree::PointerReply reply = executor::make_reply<std::uint8_t>();
  auto request = std::make_shared<tree::PointerQueryRequest>();
  request->query = {at(120, 130), records::kRootNode, reply};
  f.apply({records::testing::queueing_call(request)});
  (void)f.step();
  // The optional tells an answer of 0 from a cell that was left without one.
  EXPECT_EQ(reply->value, std::optional<std::uint8_t>(0));
  EXPECT_EQ(f.hovered(), (std::vector<NodeId>{3, 2}));
}

// --- The hit test ------------------------------------------------------------

TEST(HitTest, ListsEveryElementUnderThePointInnermostFirstAndSkipsOverlays) {
  PointerFixture f;
  f.box(2, 1, 100, 100, 200, 100);
  f.box(3, 2, 10, 10, 50, 50);
  f.box(4, 2, 0, 0, 200, 100, kOverlayTag);
  (void)f.step();
  // The overlay covers its parent entirely: were it searched, it would be
  // the top-most hit.
  f.core.tree().element_mut(f.key(4)).frame = {0, 0, 200, 100};
  std::vector<tree::PointerHit> hits;
  ASSERT_TRUE(tree::hit_test(f.core.tree(), f.core.root_key, 120, 115, true, hits));
  // The root is listed although nothing listens to it, since filtering by interest happens later,
  // when a query is answered. Each entry holds the point in that element's own box: 120 - 110 = 10
  // and 115 - 110 = 5 for the inner one.
  EXPECT_EQ(hits, (std::vector<tree::PointerHit>{{f.key(3), 10, 5}, {f.key(2), 20, 15}, {f.core.root_key, 120, 115}}));
  hits.clear();
  // The point is given in the coordinates of the element the search starts from, so x = 500 lies
  // beyond the box's width of 200. A miss adds no entry.
  EXPECT_FALSE(tree::hit_test(f.core.tree(), f.key(2), 500, 5, false, hits));
  EXPECT_TRUE(hits.empty());
}

TEST(HitTest, TheTopmostSiblingEndsTheSearchOfItsLevel) {
  for (bool raised : {false, true}) {
    PointerFixture f;
    f.create(2);
    f.style(2, {{"position", S("absolute")}, {"left", N(0)}, {"top", N(0)}, {"width", N(100)}, {"height", N(100)}});
    // Set before the insertion, so the raised case also needs `insert` to take an existing z-index
    // into account.
    f.core.tree().element_mut(f.key(2)).set_z_index(raised ? 5 : 0);
    f.insert(1, 2);
    f.box(3, 1, 50, 50, 100, 100);
    (void)f.step();
    std::vector<tree::PointerHit> hits;
    ASSERT_TRUE(tree::hit_test(f.core.tree(), f.core.root_key, 60, 60, true, hits));
    // The later sibling is on top, unless the first has a higher z-order.
    const NodeId top = raised ? 2 : 3;
    // Both boxes contain (60, 60), yet only the upper one is listed next to the root. The position
    // shows which it is: (60, 60) in the box at the origin, (10, 10) in the one at (50, 50).
    EXPECT_EQ(hits, (std::vector<tree::PointerHit>{{f.key(top), raised ? 60.0f : 10.0f, raised ? 60.0f : 10.0f},
                                                   {f.core.root_key, 60, 60}}))
        << raised;
  }
}

// A z-index from the element's style, set and cleared after insertion,
// decides which of two overlapping siblings the pointer finds; clearing it
// leaves the parent no stacked child, and removing the raised one leaves no
// stale entry behind.
TEST(HitTest, AStyledZIndexRaisesAnElementAfterItsInsertion) {
  PointerFixture f;
  f.box(2, 1, 0, 0, 100, 100);
  f.box(3, 1, 50, 50, 100, 100);
  // Steps first so that the latest style or removal is in effect, and gives `kNoNode` on a miss so
  // that the comparison fails without reading an empty list.
  auto top_at = [&](float x, float y) {
    (void)f.step();
    std::vector<tree::PointerHit> hits;
    EXPECT_TRUE(tree::hit_test(f.core.tree(), f.core.root_key, x, y, true, hits));
    return hits.empty() ? layout::kNoNode : hits.front().key;
  };
  EXPECT_EQ(top_at(60, 60), f.key(3));
  f.style(2, {{"position", S("absolute")}, {"left", N(0)}, {"top", N(0)}, {"width", N(100)}, {"height", N(100)},
              {"zIndex", N(5)}});
  // Read before any step: the z-index follows from applying the style, not from the next frame.
  EXPECT_EQ(f.core.tree().element(f.key(2)).z_index(), 5);
  EXPECT_EQ(top_at(60, 60), f.key(2));
  // Leaving `zIndex` out of the new set is what clears it.
  f.style(2, {{"position", S("absolute")}, {"left", N(0)}, {"top", N(0)}, {"width", N(100)}, {"height", N(100)}});
  EXPECT_EQ(top_at(60, 60), f.key(3));
  EXPECT_TRUE(tree::node_extra_or_default(f.core.tree().element(f.core.root_key)).stacked_children.empty());

  f.style(3, {{"position", S("absolute")}, {"left", N(50)}, {"top", N(50)}, {"width", N(100)}, {"height", N(100)},
              {"zIndex", N(2)}});
  // The parent lists only the raised child, and does so before the next step.
  EXPECT_EQ(tree::node_extra_or_default(f.core.tree().element(f.core.root_key)).stacked_children,
            (std::vector<std::uint32_t>{f.key(3)}));
  f.apply({messages::RemoveChild{1, 3}});
  EXPECT_TRUE(tree::node_extra_or_default(f.core.tree().element(f.core.root_key)).stacked_children.empty());
  // Box 2 also covers (60, 60), so it is found once the raised sibling is gone.
  EXPECT_EQ(top_at(60, 60), f.key(2));
}

}  // namespace
}  // namespace qel_core::frame
