// The preparing steps of element events, through the core's handling of
// the event: the text an input reports, the page bounds of carets and
// selections, the clipboard items of a paste and the target of a context
// menu opened in a component's view.
#include "qel_core/events/event_prep.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/events/event_test_support.h"

namespace qel_core::events {
namespace {

namespace ev = records;
using records::EventKind;
using style::StyleInput;

constexpr std::uint8_t kInputKind = 6;
// Has to equal the byte of EventKind::ContextMenu, which retarget_context_menu looks up in a
// node's listeners. With another value the listening node would not be found.
constexpr std::uint8_t kContextMenu = 57;

// Node 3 sits at (10, 20) in the window.
struct EventPrep : ::testing::Test, testing::EventFixture {
  // No layout runs here. A test that needs window positions calls lay_out() after adding its own
  // nodes.
  void SetUp() override {
    style(1, {{"flexDirection", StyleInput::str("column")}, {"alignItems", StyleInput::str("flex-start")}});
    place(3, 10, 20);
  }
  // `left` and `top` are margins, not coordinates. They match node 3's window position because it
  // is the column's only child at that point; the place of further children also depends on their
  // siblings.
  void place(records::NodeId id, float left, float top, std::uint8_t kind = frame::testing::kViewKind) {
    create(id, kind);
    style(id, {{"marginLeft", StyleInput::num(left)},
               {"marginTop", StyleInput::num(top)},
               {"width", StyleInput::num(100)},
               {"height", StyleInput::num(30)}});
    insert(1, id);
  }
  // The data the script got with the only event of `kind` on `target`.
  ev::EventPayload delivered(EventKind kind, records::NodeId target) {
    const std::vector<ev::ElementEvent> got = script.of(kind, target);
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void. The
    // next line therefore has to cope with an empty list itself.
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? ev::EventPayload{} : got.front().payload;
  }
  // Counts the entries instead of asking whether there is one, so that a node queued twice shows
  // up as 2.
  std::size_t times_queued(records::NodeId id) {
    const auto& dirty = core.tree().dirty_nodes();
    return static_cast<std::size_t>(std::count(dirty.begin(), dirty.end(), key(id)));
  }
};

TEST_F(EventPrep, AReportedTextKeepsItsCountAndOnlyANewTextIsQueuedOnce) {
  place(5, 0, 0, kInputKind);
  apply({messages::SetNativeProp{
      5, commands::testing::pv(messages::PropKind::InputValue, commands::testing::shared("abc"))}});
  // Clears what creating the node and setting its text had queued. The counts below then come from
  // the reports alone.
  lay_out();
  ASSERT_EQ(times_queued(5), 0u);
  // A reference into the tree, so each check reads what the latest report wrote.
  const tree::InputRecord& input = *core.tree().element(key(5)).input();

  EXPECT_TRUE(send(5, EventKind::ChangeText, ev::TextChange{"abc", 4}));
  EXPECT_EQ(input.reported_count, 4);
  EXPECT_EQ(times_queued(5), 0u) << "the stored text came back: nothing to do";

  EXPECT_TRUE(send(5, EventKind::ChangeText, ev::TextChange{"abcd", 5}));
  // Sent with no layout in between: node 5 is still queued from "abcd", and this second change
  // must not add another entry.
  EXPECT_TRUE(send(5, EventKind::ChangeText, ev::TextChange{"abcde", 6}));
  EXPECT_EQ(input.text, "abcde");
  EXPECT_EQ(input.reported_count, 6);
  EXPECT_EQ(times_queued(5), 1u);
  EXPECT_NE(core.tree().element(key(5)).dirty & tree::dirty::kTextBlockState, 0u);
  // The script sees every report.
  EXPECT_EQ(script.of(EventKind::ChangeText, 5).size(), 3u);

  // A view has no input record: its report changes nothing in the core.
  EXPECT_TRUE(send(3, EventKind::ChangeText, ev::TextChange{"x", 1}));
  EXPECT_EQ(times_queued(3), 0u);
}

TEST_F(EventPrep, ACaretMoveAlwaysCarriesBoundsAndPageBounds) {
  create(11);  // never inserted: no page position
  lay_out();
  using Fields = std::vector<ev::Field>;
  // `data` is what gets sent, `expected` the whole payload the script should see, with fields in
  // order.
  struct Case {
    const char* name;
    records::NodeId target;
    ev::EventPayload data;
    ev::EventPayload expected;
  };
  const ev::RectF zero{};
  const Case cases[] = {
      {"no data", 3, ev::NoPayload{}, ev::FieldList{Fields{{"bounds", zero}, {"pageBounds", ev::RectF{10, 20, 0, 0}}}}},
      {"a rectangle", 3, ev::FieldList{Fields{{"bounds", ev::RectF{1, 2, 3, 4}}}},
       ev::FieldList{Fields{{"bounds", ev::RectF{1, 2, 3, 4}}, {"pageBounds", ev::RectF{11, 22, 3, 4}}}}},
      {"bounds that are no rectangle", 3,
       ev::FieldList{Fields{{"bounds", std::string("x")}, {"line", 2.0}, {"bounds", ev::RectF{1, 2, 3, 4}}}},
       ev::FieldList{Fields{{"line", 2.0}, {"bounds", zero}, {"pageBounds", ev::RectF{10, 20, 0, 0}}}}},
      {"page bounds given", 3, ev::FieldList{Fields{{"pageBounds", 1.0}}}, ev::FieldList{Fields{{"pageBounds", 1.0}}}},
      {"a node without page position", 11, ev::FieldList{Fields{{"bounds", ev::RectF{1, 2, 3, 4}}}},
       ev::FieldList{Fields{{"bounds", ev::RectF{1, 2, 3, 4}}, {"pageBounds", ev::RectF{1, 2, 3, 4}}}}},
      {"other data", 3, ev::TextPayload{"t"}, ev::TextPayload{"t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, front() below would still be the delivery of the first case.
    script.delivered.clear();
    EXPECT_TRUE(send(c.target, EventKind::CaretMove, c.data));
    // Stops the test before front() is called on an empty vector.
    ASSERT_FALSE(script.delivered.empty());
    EXPECT_EQ(script.delivered.front().payload, c.expected);
  }
}

TEST_F(EventPrep, ASelectionChangeGetsPageBoundsOnlyBesideRectangleBounds) {
  lay_out();
  EXPECT_TRUE(send(3, EventKind::SelectionChange, ev::FieldList{{{"bounds", ev::RectF{1, 1, 5, 5}}}}));
  // A caret move with this data would gain a zero "bounds". A selection change has to leave the
  // list alone.
  EXPECT_TRUE(send(3, EventKind::SelectionChange, ev::FieldList{{{"text", std::string("a")}}}));
  const std::vector<ev::ElementEvent> got = script.of(EventKind::SelectionChange, 3);
  ASSERT_EQ(got.size(), 2u);
  // The node's position (10, 20) is added to the origin (1, 1), giving (11, 21); the size 5 by 5
  // stays.
  EXPECT_EQ(got[0].payload, (ev::EventPayload{ev::FieldList{
                                {{"bounds", ev::RectF{1, 1, 5, 5}}, {"pageBounds", ev::RectF{11, 21, 5, 5}}}}}));
  EXPECT_EQ(got[1].payload, (ev::EventPayload{ev::FieldList{{{"text", std::string("a")}}}}));
}

TEST_F(EventPrep, APasteWithholdsTheItemsNewerThanTheInputHasSeen) {
  place(5, 0, 0, kInputKind);
  core.tree().element_mut(key(5)).input()->clipboard_mark = 5;
  // The bytes are not empty, so a comparison can tell a withheld item, whose data is dropped, from
  // a kept one.
  const auto item = [](std::uint64_t seq) { return ev::ClipboardItem{seq, "image/png", {1, 2, 3}}; };
  const auto paste = [&](records::NodeId target, std::vector<ev::ClipboardItem> items) {
    // Each paste gets a record of its own, because move_unseen_items edits the record in place.
    auto record = std::make_shared<ev::ClipboardRecord>();
    record->items = std::move(items);
    script.delivered.clear();
    EXPECT_TRUE(send(target, EventKind::Paste, ev::ClipboardContent{record}));
    // Returns a copy of the record, so that `split` stays valid after later pastes clear the
    // script's deliveries.
    return *std::get<ev::ClipboardContent>(delivered(EventKind::Paste, target)).record;
  };
  // Against mark 5, items 6 and 9 are newer and 3 is older. Item 5 sits exactly on the limit and
  // stays.
  const ev::ClipboardRecord split = paste(5, {item(3), item(6), item(5), item(9)});
  EXPECT_EQ(split.items, (std::vector<ev::ClipboardItem>{item(3), item(5)}));
  EXPECT_EQ(split.withheld, (std::vector<ev::ClipboardItem>{{6, "image/png", {}}, {9, "image/png", {}}}));

  // Nothing is above the mark here, which takes the early return and leaves the record untouched.
  const ev::ClipboardRecord seen = paste(5, {item(2), item(5)});
  EXPECT_EQ(seen.items, (std::vector<ev::ClipboardItem>{item(2), item(5)}));
  EXPECT_TRUE(seen.withheld.empty());

  // An input that marked nothing, and a view, get every item.
  core.tree().element_mut(key(5)).input()->clipboard_mark.reset();
  EXPECT_EQ(paste(5, {item(9)}).items.size(), 1u);
  EXPECT_EQ(paste(3, {item(9)}).items.size(), 1u);
}

// A paste's items become its text and html, the last item of each name
// winning; no data is empty content, and data of another kind reaches the
// script as it came.
TEST_F(EventPrep, PasteDataBecomesClipboardContent) {
  // The number under "text" lies between two strings to show that it neither wins nor stops the
  // search for a later string.
  EXPECT_TRUE(send(3, EventKind::Paste,
                   ev::FieldList{{{"text", std::string("first")},
                                  {"html", std::string("<b>a</b>")},
                                  {"files", std::string("dropped")},
                                  {"text", 1.0},
                                  {"text", std::string("a")}}}));
  EXPECT_TRUE(send(3, EventKind::Paste));
  EXPECT_TRUE(send(3, EventKind::Paste, ev::Point{{4, 5}}));
  const std::vector<ev::ElementEvent> got = script.of(EventKind::Paste, 3);
  ASSERT_EQ(got.size(), 3u);
  const ev::ClipboardRecord& fields = *std::get<ev::ClipboardContent>(got[0].payload).record;
  EXPECT_EQ(fields.text, "a") << "the last text item";
  EXPECT_EQ(fields.html, "<b>a</b>");
  EXPECT_TRUE(fields.items.empty()) << "other items are dropped";
  // Dereferencing also relies on the record being there: a paste without data has a default
  // record, not a null one.
  EXPECT_EQ(*std::get<ev::ClipboardContent>(got[1].payload).record, ev::ClipboardRecord{});
  EXPECT_EQ(got[2].payload, ev::EventPayload(ev::Point{{4, 5}})) << "passed on unchanged";
}

TEST_F(EventPrep, ALaunchRunsTheLaunchCallbacksAndOnesTheyAddWaitForTheNextLaunch) {
  std::vector<std::string> ran;
  // A reference to the live list, which the callbacks and the test itself change further down.
  auto& callbacks = core.launch_callbacks.callbacks;
  const auto callback = [&](std::string name) {
    // `name` is captured by value, since the function runs long after the call that made it has
    // returned.
    return std::make_shared<std::function<void()>>([&ran, name] { ran.push_back(name); });
  };
  // Adds to the list while it is being run. The launch works on a copy with two entries, so
  // "added" lands in the list as the third and doesn't run yet.
  callbacks.push_back(std::make_shared<std::function<void()>>([&] {
    ran.push_back("first");
    callbacks.push_back(callback("added"));
  }));
  callbacks.push_back(callback("second"));
  EXPECT_TRUE(send(1, EventKind::Window, ev::WindowEvent{ev::WindowEvent::kLaunch}));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(send(1, EventKind::Window, ev::WindowEvent{3}));  // another window event
  EXPECT_EQ(ran.size(), 2u);
  ran.clear();
  // Removes "first", which would otherwise add one more callback. What remains is "second" and
  // "added", in that order.
  callbacks.erase(callbacks.begin());
  EXPECT_TRUE(send(1, EventKind::Window, ev::WindowEvent{ev::WindowEvent::kLaunch}));
  EXPECT_EQ(ran, (std::vector<std::string>{"second", "added"}));
  // The script still gets every window event.
  EXPECT_EQ(script.of(EventKind::Window, 1).size(), 3u);
}

// 3 (the application's, at (10, 20)) holds 5, which holds 7; 5 and 7 were
// made by a component's view.
struct ContextMenus : EventPrep {
  void SetUp() override {
    // Creates and places node 3, which has to exist before 5 is inserted under it.
    EventPrep::SetUp();
    create(5);
    insert(3, 5);
    create(7);
    insert(5, 7);
    // Being a key in this map is what marks a node as made by a view. Node 3 has no entry and so
    // can receive the menu.
    core.components.owner_hosts[5] = 3;
    core.components.owner_hosts[7] = 3;
    // Gives node 3 its page position, from which the moved point is worked out.
    lay_out();
  }
  ev::ElementEvent first_menu(records::NodeId target) {
    script.delivered.clear();
    ev::Point point;
    point.position = {1, 1};
    // Lies 5 and 7 inside node 3 at (10, 20). The local (1, 1) differs from that on purpose, so a
    // recomputed position can be told from a kept one.
    point.page_position = {15, 27};
    (void)send(target, EventKind::ContextMenu, point);
    return script.delivered.empty() ? ev::ElementEvent{} : script.delivered.front();
  }
};

TEST_F(ContextMenus, AMenuInAComponentViewGoesToTheNearestListeningApplicationNode) {
  listen(3, kContextMenu);
  listen(5, kContextMenu);  // a view's own node: skipped
  // The walk from 7 reaches 5 first, which listens but is in owner_hosts, and goes on to 3.
  const ev::ElementEvent moved = first_menu(7);
  EXPECT_EQ(moved.target, 3u);
  const ev::Point& point = std::get<ev::Point>(moved.payload);
  EXPECT_EQ(point.position, (ev::PointF{5, 7}));
  // Only the local position changes with the target; the page position is passed on as sent.
  EXPECT_EQ(point.page_position, (ev::PointF{15, 27}));
}

TEST_F(ContextMenus, TheTargetStaysWhereNoApplicationNodeTakesTheMenu) {
  struct Case {
    const char* name;
    records::NodeId target;
    bool listening;
    bool excluded;
  };
  // Listening, once set, stays on for the later cases.
  for (const Case& c : {Case{"nobody listens", 7, false, false}, Case{"an application node", 3, true, false},
                        Case{"the listener is never hit", 7, true, true}}) {
    SCOPED_TRACE(c.name);
    if (c.listening) listen(3, kContextMenu);
    // Set in every round, to false as well, so that no case depends on the flag left by the one
    // before.
    core.tree().element_mut(key(3)).hit_excluded = c.excluded;
    const ev::ElementEvent kept = first_menu(c.target);
    // Node 3 keeps its own menu because it is not in owner_hosts, so no ancestor is searched. For
    // node 7 the search runs but ends without a taker, first for lack of a listener, then because
    // node 3 is excluded from hits.
    EXPECT_EQ(kept.target, c.target);
    EXPECT_EQ(std::get<ev::Point>(kept.payload).position, (ev::PointF{1, 1}));
  }
}

}  // namespace
}  // namespace qel_core::events
