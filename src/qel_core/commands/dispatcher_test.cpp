/*
 * Builds op records, applies them to a Dispatcher, and checks the element tree, the layout tree
 * and the side tables that result. A fresh dispatcher already holds the root as node 1, so the
 * tests number their own nodes from 2 upwards in even steps. Tests name nodes by id, while the
 * tree and its tables use keys; key_of translates, and a key can pass to a later node once its
 * first owner is released. A release only detaches the children, and end_turn frees those that
 * still have no parent. The last part runs a long repeatable churn and compares each side table
 * with sets the fixture keeps itself.
 */
#include "qel_core/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "qel_core/messages/element_kinds.h"

namespace qel_core::commands {
namespace {

using messages::OpRecord;
using Ids = std::vector<NodeId>;

constexpr std::uint8_t kView = 0;
constexpr std::uint8_t kTextElement = 1;

OpRecord create(NodeId id, std::uint8_t kind = kView) { return {messages::CreateElement{id, kind}}; }
// CreateText and SetText take the string before the id, the other way round from CreateElement.
OpRecord text(NodeId id, std::string s) { return {messages::CreateText{std::move(s), id}}; }
OpRecord set_text(NodeId id, std::string s) { return {messages::SetText{std::move(s), id}}; }
// The first field says whether the anchor counts: 0 with kNoNode appends the child, 1 places it
// directly before the anchor. Parent and child share one type, so swapping them compiles and only
// shows up as a wrong tree.
OpRecord insert(NodeId parent, NodeId child) { return {messages::InsertChild{0, records::kNoNode, parent, child}}; }
OpRecord insert_before(NodeId parent, NodeId child, NodeId anchor) {
  return {messages::InsertChild{1, anchor, parent, child}};
}
OpRecord remove(NodeId parent, NodeId child) { return {messages::RemoveChild{parent, child}}; }
OpRecord release(NodeId id) { return {messages::ReleaseNodeRecord{id}}; }
OpRecord listen(NodeId id) { return {messages::SetEventListening{id, 0, 1}}; }

// GoogleTest makes a new fixture object for each test, so each test starts with a dispatcher that
// holds nothing but the root.
struct DispatcherFixture : ::testing::Test {
  Dispatcher d;
  void apply_all(const std::vector<OpRecord>& ops) {
    for (const OpRecord& op : ops) {
      // A failed ASSERT returns from this helper only. The rest of the list is skipped, but the
      // calling test goes on, so later failures in the same test can be mere consequences of the
      // first.
      OpResult r = d.apply_op(op);
      ASSERT_TRUE(r) << to_string(r.error());
    }
  }
  // The layout children of an element, as the node ids of their elements.
  Ids layout_child_ids(NodeId parent) {
    const tree::ElementTree& t = d.tree();
    // The parent must be live and must have a layout node, since both lookups are dereferenced
    // unchecked.
    const tree::ElementNode& p = t.element(*d.key_of(parent));
    Ids ids;
    // The outer loop follows the layout tree, so the result has the layout order and not the
    // element order. A layout child that matches no element child adds nothing, which makes the
    // result shorter than expected and fails the comparison.
    for (layout::NodeKey lk : const_cast<tree::ElementTree&>(t).layout_tree().node(*p.layout).children) {
      for (NodeId id : d.child_ids(parent)) {
        if (t.element(*d.key_of(id)).layout == lk) ids.push_back(id);
      }
    }
    return ids;
  }
};

// The ops run after the common start, then the children of `parent` must be exactly `children`, in
// that order.
struct CommandCase {
  const char* name;
  std::vector<OpRecord> ops;
  NodeId parent;
  Ids children;
};

TEST_F(DispatcherFixture, CommandsOnASmallTree) {
  // Root 1 with children 2, 4, 6 to start every case.
  const std::vector<OpRecord> start = {create(2), create(4), create(6), create(8),
                                       insert(1, 2), insert(1, 4), insert(1, 6)};
  const CommandCase cases[] = {
      {"append", {insert(1, 8)}, 1, {2, 4, 6, 8}},
      {"before first", {insert_before(1, 8, 2)}, 1, {8, 2, 4, 6}},
      {"before middle", {insert_before(1, 8, 4)}, 1, {2, 8, 4, 6}},
      {"move within parent", {insert_before(1, 6, 2)}, 1, {6, 2, 4}},
      {"move to the end", {insert(1, 2)}, 1, {4, 6, 2}},
      {"move to another parent", {insert(4, 2)}, 4, {2}},
      {"old parent loses the moved child", {insert(4, 2)}, 1, {4, 6}},
      {"remove", {remove(1, 4)}, 1, {2, 6}},
      {"remove and insert again", {remove(1, 2), insert(1, 2)}, 1, {4, 6, 2}},
      {"release", {release(4)}, 1, {2, 6}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new dispatcher, so a move or release in one case can't shift the children
    // another case starts from.
    d = Dispatcher{};
    apply_all(start);
    apply_all(c.ops);
    EXPECT_EQ(d.child_ids(c.parent), c.children);
    // The element tree and the layout tree keep separate child lists. Comparing both with the same
    // expectation catches an op that updates one and forgets the other.
    EXPECT_EQ(layout_child_ids(c.parent), c.children);
  }
}

// The ops prepare the state and must succeed; `failing` must then be refused with exactly the text
// in `printed`. The number in that text is the id at fault: insert(4, 2) gives Cycle(2), naming
// the child, while an unknown anchor 42 gives UnknownNode(42).
struct ErrorCase {
  const char* name;
  std::vector<OpRecord> ops;
  OpRecord failing;
  const char* printed;
};

TEST_F(DispatcherFixture, TreeErrorsWithTheirText) {
  // Root 1 with 2 under it, 4 under 2; 6 and 8 stand alone.
  const std::vector<OpRecord> start = {create(2), create(4), create(6), create(8), insert(1, 2), insert(2, 4)};
  const ErrorCase cases[] = {
      {"create a live id", {}, create(2), "DuplicateNode(2)"},
      {"create a deferred text id", {text(10, "a")}, create(10), "DuplicateNode(10)"},
      {"text over a live id", {}, text(4, "a"), "DuplicateNode(4)"},
      {"insert under an unknown parent", {}, insert(42, 6), "UnknownNode(42)"},
      {"insert an unknown child", {}, insert(1, 42), "UnknownNode(42)"},
      {"insert before an unknown anchor", {}, insert_before(1, 6, 42), "UnknownNode(42)"},
      {"insert under its own descendant", {}, insert(4, 2), "Cycle(2)"},
      {"insert under itself", {}, insert(2, 2), "Cycle(2)"},
      {"insert the root", {}, insert(6, 1), "Cycle(1)"},
      {"anchor is the child", {insert(1, 6)}, insert_before(1, 6, 6), "BadAnchor(6)"},
      {"anchor of another parent", {}, insert_before(1, 6, 4), "BadAnchor(4)"},
      {"remove from the wrong parent", {}, remove(1, 4), "NotAChild(4)"},
      {"remove a parentless node", {}, remove(1, 6), "NotAChild(6)"},
      {"remove a deferred text from another parent", {text(10, "a")}, remove(1, 10), "NotAChild(10)"},
      {"remove an unknown child", {}, remove(1, 42), "UnknownNode(42)"},
      {"remove from an unknown parent", {}, remove(42, 2), "UnknownNode(42)"},
      {"release twice", {release(6)}, release(6), "UnknownNode(6)"},
      {"address a released node", {release(6)}, listen(6), "UnknownNode(6)"},
      {"set text of an unknown node", {}, set_text(42, "a"), "UnknownNode(42)"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    d = Dispatcher{};
    apply_all(start);
    apply_all(c.ops);
    // Taken after the preparing ops, so the comparison below measures the refused op alone.
    Ids before = d.child_ids(1);
    OpResult r = d.apply_op(c.failing);
    ASSERT_FALSE(r);
    EXPECT_EQ(to_string(r.error()), c.printed);
    // A mistake in the tree's shape is an ordinary error. The depth and node limits tested further
    // down carry a fatal message instead.
    EXPECT_FALSE(is_fatal(r.error()));
    EXPECT_EQ(d.child_ids(1), before);
    // Together with the check on the root this shows that a refused op leaves the tree as it was:
    // 4 must still hang under 2, even after an attempted cycle or a removal from the wrong parent.
    EXPECT_EQ(d.child_ids(2), Ids{4});
  }
}

TEST_F(DispatcherFixture, ReleasingTheRootChangesNothing) {
  // The release of the root is part of apply_all, so it must report success and not an error,
  // although it has no effect.
  apply_all({create(2), insert(1, 2), release(1)});
  EXPECT_TRUE(d.is_live(1));
  EXPECT_EQ(d.child_ids(1), Ids{2});
}

// Builds a chain of `length` nodes from the root down (root included) and
// returns the id of its last node.
NodeId build_chain(Dispatcher& d, std::uint64_t length, NodeId& next) {
  // `length` counts the root, so length - 1 nodes are made. `next` is the first id to use and is
  // left at the first unused one, which lets the caller go on numbering from there.
  NodeId last = 1;
  for (std::uint64_t i = 1; i < length; ++i) {
    EXPECT_TRUE(d.apply_op(create(next)));
    EXPECT_TRUE(d.apply_op(insert(last, next)));
    last = next;
    next += 2;
  }
  return last;
}

TEST_F(DispatcherFixture, DepthLimitCountsTheParentChainAndTheChildSubtree) {
  NodeId next = 2;
  // The chain has kMaxDepth nodes, 1,024 with the root, which is the longest parent chain that can
  // still take a leaf.
  NodeId deepest = build_chain(d, kMaxDepth, next);
  NodeId leaf = next, pair_top = next + 2, pair_bottom = next + 4;
  apply_all({create(leaf), create(pair_top), create(pair_bottom), insert(pair_top, pair_bottom)});
  // The limit adds the nodes on the parent's chain to the levels below the inserted child. For the
  // pair that is 1,024 + 1 = 1,025 and it is refused; for a leaf it is 1,024 + 0 and it fits.
  OpResult refused = d.apply_op(insert(deepest, pair_top));
  ASSERT_FALSE(refused);
  EXPECT_EQ(to_string(refused.error()), "TooDeep(1024)");
  EXPECT_EQ(fatal_message(refused.error()), "the app nested views more than 1024 deep and was stopped");
  // Refusal comes before any linking, so the end of the chain still has no child.
  EXPECT_TRUE(d.child_ids(deepest).empty());
  EXPECT_TRUE(d.apply_op(insert(deepest, leaf)));
  // Now the chain has 1,025 nodes: even a leaf is refused under its end.
  NodeId another = next + 6;
  apply_all({create(another)});
  OpResult too_deep = d.apply_op(insert(leaf, another));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(to_string(too_deep.error()), "TooDeep(1024)");
}

TEST_F(DispatcherFixture, DeferredTextStaysATableEntryUntilAddressed) {
  // The text is created and inserted but no node is made for it: it stays an entry in pending_text
  // that records its holder.
  apply_all({create(2, kTextElement), insert(1, 2), text(4, "hello"), insert(2, 4)});
  EXPECT_FALSE(d.is_live(4));
  ASSERT_TRUE(d.pending_text().contains(4));
  EXPECT_EQ(d.pending_text().at(4).holder, *d.key_of(2));
  // The holder knows its deferred text through deferred_child, while child_ids lists real nodes
  // only. Code that walks the children must ask for both or it misses the text.
  EXPECT_EQ(d.deferred_child(*d.key_of(2)), NodeId{4});
  EXPECT_TRUE(d.child_ids(2).empty());

  apply_all({set_text(4, "world")});
  // The new string must be readable through text_of here and must also survive the step below,
  // where node 4 is made real.
  EXPECT_EQ(*d.text_of(4), "world");

  // A second child makes the deferred one real first, in its place.
  apply_all({text(6, "!"), insert(2, 6)});
  EXPECT_TRUE(d.is_live(4));
  EXPECT_TRUE(d.is_live(6));
  EXPECT_TRUE(d.pending_text().empty());
  // Node 4 has to be made real before 6 is linked, otherwise the later sibling would come first.
  EXPECT_EQ(d.child_ids(2), (Ids{4, 6}));
  EXPECT_EQ(*d.text_of(4), "world");
  EXPECT_EQ(d.node_kind(*d.key_of(4)), NodeKind::TextNode);
}

TEST_F(DispatcherFixture, AddressingADeferredTextMakesItReal) {
  apply_all({text(4, "a"), listen(4)});
  // A listener needs a node to sit on, so the op turns the entry into a live node, even though the
  // text was never inserted anywhere.
  EXPECT_TRUE(d.is_live(4));
  EXPECT_TRUE(d.pending_text().empty());
}

TEST_F(DispatcherFixture, RemovingAndReleasingADeferredText) {
  apply_all({create(2, kTextElement), insert(1, 2), text(4, "a"), insert(2, 4), remove(2, 4)});
  // Removal clears the holder but keeps the entry, so the same text can be inserted again, as the
  // next step does.
  EXPECT_EQ(d.pending_text().at(4).holder, layout::kNoNode);
  EXPECT_FALSE(d.deferred_child(*d.key_of(2)));
  apply_all({insert(2, 4), release(4)});
  // A release has two ends to clear: the table entry and the holder's deferred_child link.
  EXPECT_TRUE(d.pending_text().empty());
  EXPECT_FALSE(d.deferred_child(*d.key_of(2)));
}

TEST(DispatcherLimits, NodeLimitCountsLiveAndDeferredNodes) {
  // The root, node 2 and the deferred text 4 add up to the limit of 3, so the next creation is
  // refused whether it asks for an element or a text.
  Dispatcher d{DispatcherSettings{.node_limit = 3}};
  EXPECT_TRUE(d.apply_op(create(2)));
  EXPECT_TRUE(d.apply_op(text(4, "a")));
  for (const OpRecord& op : {create(6), text(6, "b")}) {
    OpResult r = d.apply_op(op);
    ASSERT_FALSE(r);
    EXPECT_EQ(to_string(r.error()), "TooManyNodes(3)");
    EXPECT_EQ(fatal_message(r.error()), "the app created more than 3 nodes and was stopped");
  }
  // Releasing a node gives its place back at once, without waiting for end_turn.
  EXPECT_TRUE(d.apply_op(release(2)));
  EXPECT_TRUE(d.apply_op(create(6)));
}

TEST(DispatcherLimits, IdsAboveTheLimitPlusTheRangeMarkAreRefused) {
  Dispatcher d{DispatcherSettings{.node_limit = 10}};
  // The root's id page reaches 1,024.
  EXPECT_EQ(d.id_range_mark(), 1024u);
  // The highest accepted id is the node limit plus the range mark: 10 + 1,024 = 1,034. So 1036 is
  // refused and 1034, exactly on the bound, is accepted.
  OpResult r = d.apply_op(create(1036));
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "IdOutOfRange(1036)");
  EXPECT_TRUE(d.apply_op(create(1034)));
  // Registering an id in the second page raises the mark to its end.
  EXPECT_EQ(d.id_range_mark(), 2048u);
  // With the mark at 2,048 the bound has moved to 2,058, and a deferred text is held to the same
  // bound as an element.
  EXPECT_TRUE(d.apply_op(text(2058, "a")));
}

TEST(DispatcherLimits, TheDefaultLimitIsFinite) {
  EXPECT_EQ(Dispatcher{}.settings().node_limit, kDefaultNodeLimit);
  EXPECT_LT(kDefaultNodeLimit, std::uint64_t{1} << 32);
}

TEST_F(DispatcherFixture, OrphansOfAReleasedTopAreFreedAtTheEndOfTheTurn) {
  // 2 holds 4 and 6; 4 holds 8; 6 holds a deferred-free text element 10 with text 12.
  apply_all({create(2), create(4), create(6), create(8), create(10, kTextElement), text(12, "t"),
             insert(1, 2), insert(2, 4), insert(2, 6), insert(4, 8), insert(6, 10), insert(10, 12),
             release(2)});
  // Only the released node goes at once. Its children lose their parent link but stay live until
  // the turn ends, which gives the script time to insert them elsewhere.
  EXPECT_FALSE(d.is_live(2));
  EXPECT_TRUE(d.is_live(4));
  EXPECT_EQ(d.tree().element(*d.key_of(4)).parent, layout::kNoNode);
  // The script takes 6 in again before the turn ends; 4 is left.
  apply_all({insert(1, 6)});
  // The two freed nodes are 4 and its child 8. Node 6 found a new parent, so its subtree is kept,
  // with 10 and the deferred text 12.
  EXPECT_EQ(d.end_turn(), 2u);
  EXPECT_FALSE(d.is_live(4));
  EXPECT_FALSE(d.is_live(8));
  EXPECT_TRUE(d.is_live(6));
  EXPECT_TRUE(d.is_live(10));
  EXPECT_TRUE(d.pending_text().contains(12));
  EXPECT_EQ(d.child_ids(1), Ids{6});
  // The deferred text 12 is not in this number, although it does count towards the node limit.
  EXPECT_EQ(d.live_nodes(), 3u);  // the root, 6 and 10
  EXPECT_TRUE(d.orphans().empty());
  // A second end_turn finds nothing, as the first one emptied the orphan list.
  EXPECT_EQ(d.end_turn(), 0u);
}

TEST_F(DispatcherFixture, ADeferredTextOrphanIsFreedToo) {
  apply_all({create(2, kTextElement), text(4, "t"), insert(2, 4), release(2)});
  EXPECT_TRUE(d.pending_text().contains(4));
  // The text never became a live node, yet its release is included in the count that end_turn
  // returns.
  EXPECT_EQ(d.end_turn(), 1u);
  EXPECT_TRUE(d.pending_text().empty());
}

TEST_F(DispatcherFixture, NodesNeverInsertedAreNotOrphans) {
  apply_all({create(2), create(4), insert(2, 4), remove(2, 4)});
  // Only losing a parent through that parent's release makes an orphan. Node 2 never had a parent
  // and 4 was taken out by an explicit remove, so both stay until the script releases them.
  EXPECT_EQ(d.end_turn(), 0u);
  EXPECT_TRUE(d.is_live(2));
  EXPECT_TRUE(d.is_live(4));
}

TEST_F(DispatcherFixture, LongChildListsSurviveDeferredRemoval) {
  std::vector<OpRecord> ops;
  Ids expected;
  for (NodeId id = 2; id <= 80; id += 2) {
    ops.push_back(create(id));
    ops.push_back(insert(1, id));
    // Node 10 is left out here because it is moved below; its new place is filled in by hand.
    if (id != 10) expected.push_back(id);
  }
  apply_all(ops);
  // Nothing reads the children between the removal and the insertion, so the old entry of 10 may
  // still be in the list. If it weren't told apart from the new one, 10 would appear twice or in
  // its old place.
  apply_all({remove(1, 10), insert_before(1, 10, 4)});
  // Node 10 goes before 4, which is at index 1, so the list begins 2, 10, 4, 6, 8, 12.
  expected.insert(expected.begin() + 1, 10);
  EXPECT_EQ(d.child_ids(1), expected);
  EXPECT_EQ(layout_child_ids(1), expected);
}

TEST_F(DispatcherFixture, ListenerSetsHoldOneBitPerEventKind) {
  apply_all({create(2)});
  for (std::uint8_t kind : {0, 63, 64, 84, 127}) {
    // The result says whether the set changed: true for the first call, false when the bit was
    // already on.
    EXPECT_EQ(d.set_event_listener(2, kind, true), true);
    EXPECT_EQ(d.set_event_listener(2, kind, true), false);
    EXPECT_TRUE(d.listeners(2).has(kind));
  }
  EXPECT_EQ(d.listeners(2).words[0], (std::uint64_t{1} << 63) | 1);
  // Kinds from 64 up go to the second word at bit kind - 64: 64 is bit 0, 84 is bit 20 and 127 is
  // bit 63.
  EXPECT_EQ(d.listeners(2).words[1], (std::uint64_t{1} << 63) | (std::uint64_t{1} << 20) | 1);
  // The set has 128 bits, so kind 200 has no place. The call reports no change and does not wrap
  // round to a lower bit.
  EXPECT_EQ(d.set_event_listener(2, 200, true), false);
  EXPECT_FALSE(d.listeners(2).has(200));
  apply_all({{messages::SetEventListening{2, 84, 0}}});
  EXPECT_FALSE(d.listeners(2).has(84));
  // A new element under a reused key starts with no listeners.
  apply_all({release(2), create(4)});
  EXPECT_EQ(d.listeners(4), ListenerSet{});
}

TEST_F(DispatcherFixture, CommandsAreCounted) {
  apply_all({create(2), insert(1, 2)});
  (void)d.apply_op(insert(1, 42));
  // The refused insert is counted too: two accepted ops and one failure make 3.
  EXPECT_EQ(d.commands(), 3u);
}

TEST(NodeKinds, ScriptKindsMapToCoreKinds) {
  EXPECT_EQ(node_kind_of(0), NodeKind::View);
  EXPECT_EQ(node_kind_of(1), NodeKind::Text);
  EXPECT_EQ(node_kind_of(2), NodeKind::Image);
  EXPECT_EQ(node_kind_of(12), NodeKind::Canvas);
  EXPECT_EQ(node_kind_of(16), NodeKind::Overlay);
  // Kinds 17 to 21 all become Shader, so the core kind alone no longer tells them apart. Kind 23
  // is one past the last known kind and gives no value.
  for (std::uint8_t k = 17; k <= 21; ++k) EXPECT_EQ(node_kind_of(k), NodeKind::Shader);
  EXPECT_EQ(node_kind_of(22), NodeKind::GpuView);
  EXPECT_FALSE(node_kind_of(23));
}

}  // namespace
}  // namespace qel_core::commands

namespace qel_core::commands {
namespace {

constexpr std::uint8_t kOverlayElement = 16;

OpRecord listen_to(NodeId id, std::uint8_t kind, bool on = true) {
  return {messages::SetEventListening{id, kind, static_cast<std::uint8_t>(on ? 1 : 0)}};
}

// Starts each test with element 2 under the root. Tests call take_marks between steps so that a
// check sees only the marks of the step before it.
struct ListenerFixture : DispatcherFixture {
  void SetUp() override { apply_all({create(2), insert(1, 2)}); }
  const tree::ElementNode& node(NodeId id) { return d.tree().element(*d.key_of(id)); }
  void take_marks() {
    // Taking the list does not stand in for clearing the bits on the elements, so both are done. A
    // bit left over from the setup would look like a mark made by the op under test.
    for (std::uint32_t k : d.tree_mut().take_dirty_nodes()) d.tree_mut().element_mut(k).dirty = 0;
    (void)d.tree_mut().take_dirty_text_blocks();
    d.flags() = FrameFlags{};
  }
};

TEST_F(ListenerFixture, AChangedSetMarksTheNodeAndAnUnchangedOneDoesNot) {
  take_marks();
  apply_all({listen_to(2, 0)});
  EXPECT_EQ(node(2).dirty, 0x2u);
  take_marks();
  apply_all({listen_to(2, 0)});
  // Setting a listener that is already on must cost no frame work: neither a bit on the node nor
  // an entry in the dirty list.
  EXPECT_EQ(node(2).dirty, 0u);
  EXPECT_TRUE(d.tree().dirty_nodes().empty());
}

TEST_F(ListenerFixture, OnLayoutReportsTheFrameOfALaidOutNodeOnce) {
  apply_all({listen_to(2, 15)});
  EXPECT_TRUE(d.outgoing_events().empty()) << "not laid out yet";
  // Switched off again so that the next listen is a real change; setting a listener that is
  // already on would report nothing.
  apply_all({listen_to(2, 15, false)});
  layout::LayoutNode& layout = d.tree_mut().layout_tree().node_mut(*node(2).layout);
  // The layout result is written by hand, which saves a layout run and gives the four numbers
  // different values, so a mix-up of position and size would show.
  layout.has_last_layout = true;
  layout.layout.x = 3;
  layout.layout.y = 4;
  layout.layout.size = {30, 40};
  // Two equal ops, one event: the first changes the set and reports the frame, the second changes
  // nothing.
  apply_all({listen_to(2, 15), listen_to(2, 15)});
  ASSERT_EQ(d.outgoing_events().size(), 1u);
  const records::ElementEvent& e = d.outgoing_events()[0];
  // Events carry the node id that the script knows, not the tree key.
  EXPECT_EQ(e.target, 2u);
  EXPECT_EQ(e.kind, records::EventKind::Layout);
  const auto* fields = std::get_if<records::FieldList>(&e.payload);
  ASSERT_TRUE(fields);
  const auto* frame = fields->find<records::RectF>(kLayoutField);
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, (records::RectF{3, 4, 30, 40}));
}

TEST(DispatcherWebViews, AWebViewWithoutPlatformSupportIsMadeAndReportsOnError) {
  constexpr std::uint8_t kWebViewElement = 13;
  Dispatcher d;
  // The creation succeeds and the node is live. The missing support reaches the script as an Error
  // event, queued although no listener was set.
  ASSERT_TRUE(d.apply_op({messages::CreateElement{2, kWebViewElement}}));
  EXPECT_TRUE(d.is_live(2));
  EXPECT_EQ(d.node_kind(*d.key_of(2)), NodeKind::WebView);
  ASSERT_EQ(d.outgoing_events().size(), 1u);
  const records::ElementEvent& e = d.outgoing_events()[0];
  EXPECT_EQ(e.target, 2u);
  EXPECT_EQ(e.kind, records::EventKind::Error);
  const auto* fields = std::get_if<records::FieldList>(&e.payload);
  ASSERT_TRUE(fields);
  ASSERT_TRUE(fields->find<std::string>("message"));
  EXPECT_EQ(*fields->find<std::string>("message"), "web views are not available on this platform");
  EXPECT_EQ(*fields->find<std::string>("code"), "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM");

  Dispatcher with_web_views{DispatcherSettings{.web_views = true}};
  ASSERT_TRUE(with_web_views.apply_op({messages::CreateElement{2, kWebViewElement}}));
  EXPECT_TRUE(with_web_views.outgoing_events().empty());
}

TEST_F(ListenerFixture, InsertingAnOverlayOrAHeaderItemTellsTheFrameUpdate) {
  constexpr std::uint8_t kHeaderItemElement = 10;
  apply_all({create(4, kOverlayElement), create(6, kHeaderItemElement)});
  // Creating the two elements may leave marks as well. Clearing them here ties the checks below to
  // the insertions alone.
  take_marks();
  EXPECT_FALSE(d.flags().overlay_refresh);
  apply_all({insert(2, 4)});
  EXPECT_TRUE(d.flags().overlay_refresh);
  // An overlay raises a frame flag and leaves its parent unmarked, whereas a header item puts its
  // mark on the parent it is inserted under.
  EXPECT_EQ(node(2).dirty, 0u);
  apply_all({insert(2, 6)});
  EXPECT_EQ(node(2).dirty, 0x1000u);
}

TEST_F(ListenerFixture, OverlayAndKeyListenersSetTheOverlayFlags) {
  apply_all({listen_to(2, 59)});
  EXPECT_FALSE(d.flags().overlay_pass[0]) << "a plain view";
  apply_all({create(4, kOverlayElement), insert(1, 4)});
  // Inserting an overlay raises overlay_refresh, as the test above shows, so it is lowered here to
  // prove that a listener of kind 60 does not raise it.
  d.flags().overlay_refresh = false;
  apply_all({listen_to(4, 60)});
  EXPECT_TRUE(d.flags().overlay_pass[0]);
  EXPECT_TRUE(d.flags().overlay_pass[1]);
  EXPECT_FALSE(d.flags().overlay_pass[2]);
  EXPECT_FALSE(d.flags().overlay_refresh);
  // Kind 84 raises the refresh from the plain view 2, so this rule does not depend on the listener
  // sitting on the overlay itself.
  apply_all({listen_to(2, 84)});
  EXPECT_TRUE(d.flags().overlay_refresh);
}

TEST_F(ListenerFixture, APressListenerOnASpanLaysOutItsTextBlock) {
  apply_all({create(4, kTextElement), insert(1, 4), create(6, kTextElement), insert(4, 6)});
  take_marks();
  apply_all({listen_to(6, 33)});
  EXPECT_TRUE(d.tree().dirty_text_blocks().empty()) << "a scroll listener makes no pressable span";
  apply_all({listen_to(6, 13)});
  // The span is node 6, but the entry is the key of 4, the outer text element, because a span is
  // laid out as part of its block.
  EXPECT_EQ(d.tree().dirty_text_blocks(), std::vector<std::uint32_t>{*d.key_of(4)});
  take_marks();
  apply_all({listen_to(6, 13, false)});
  // Taking the listener away marks the block again, since the span stops being pressable.
  EXPECT_EQ(d.tree().dirty_text_blocks(), std::vector<std::uint32_t>{*d.key_of(4)});
}

}  // namespace
}  // namespace qel_core::commands

namespace qel_core::commands {
namespace {

TEST_F(DispatcherFixture, AStaleStoredHeightIsMeasuredAgainBeforeRefusing) {
  // A chain of 600 under 2, then cut off below its second node: 2's stored
  // height still says 599.
  NodeId next = 4;
  apply_all({create(2), insert(1, 2)});
  NodeId last = 2;
  std::vector<NodeId> chain;
  for (int i = 0; i < 599; ++i) {
    apply_all({create(next), insert(last, next)});
    chain.push_back(next);
    last = next;
    next += 2;
  }
  apply_all({remove(chain[0], chain[1])});
  // Removing a subtree leaves the heights above it alone, so a stored height can be too large. It
  // may therefore only trigger a new measurement and never a refusal by itself.
  EXPECT_EQ(d.tree().element(*d.key_of(2)).height, 599u);
  // Under a chain of 500 the stored height is too much; the real one is 1.
  NodeId deep = build_chain(d, 500, next);
  // With the stored height the sum is 500 + 599 = 1,099, over the limit of 1,024. Measured again,
  // 2 has one level below it, and 500 + 1 fits.
  ASSERT_TRUE(d.apply_op(insert(deep, 2)));
  EXPECT_EQ(d.tree().element(*d.key_of(2)).height, 1u);
  // The detached rest is still refused under it.
  OpResult r = d.apply_op(insert(chain[0], chain[1]));
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "TooDeep(1024)");
}

}  // namespace
}  // namespace qel_core::commands

#include <algorithm>
#include <map>
#include <set>

#include "qel_core/messages/prop_value.h"
#include "qel_core/style/style_object.h"

namespace qel_core::commands {
namespace {


OpRecord name_prop(NodeId id, const char* name) {
  messages::PropValue v;
  // The kind byte tells the reader what the payload holds, so the two must be set together. The
  // string is shared, which lets a departure record hold the name after the element has gone.
  v.kind = messages::to_byte(messages::PropKind::SharedElement);
  v.payload = std::make_shared<const std::string>(name);
  return {messages::SetNativeProp{id, std::move(v)}};
}

OpRecord sized(NodeId id, double width, double height) {
  style::StyleEntries entries;
  // apply_object_property also writes a computed style. That one is thrown away, as the op carries
  // only the entries.
  style::ComputedStyle scratch = style::make_computed_style();
  (void)style::apply_object_property(entries, scratch, "width", style::StyleInput::num(width));
  (void)style::apply_object_property(entries, scratch, "height", style::StyleInput::num(height));
  return {messages::SetStyle{id, entries}};
}

// Adds what the side tables need and ops alone don't give: committed frames and registered
// overlays, written straight into the tree's state.
struct SideRecordFixture : DispatcherFixture {
  // The id must be that of a live node, because the lookup is dereferenced without a check.
  std::uint32_t key(NodeId id) { return *d.key_of(id); }
  // Lays the tree out and commits it as the frame update would for this
  // fixture: every element with a layout node takes its laid-out box as
  // its frame and counts as mounted (departures are measured on frames).
  void lay_out() {
    layout::LayoutTree& layout = d.tree_mut().layout_tree();
    layout.layout_root(nullptr, *d.tree().element(key(1)).layout, qel_layout::AvailableSpace::definite(800),
                       qel_layout::AvailableSpace::definite(600));
    // The keys are collected first and the elements changed afterwards, so nothing is modified
    // while for_each_element is walking them.
    std::vector<std::uint32_t> keys;
    d.tree().for_each_element([&](std::uint32_t k, const tree::ElementNode& n) {
      if (n.layout) keys.push_back(k);
    });
    for (std::uint32_t k : keys) {
      tree::ElementNode& n = d.tree_mut().element_mut(k);
      const layout::LayoutNode& laid = layout.node(*n.layout);
      n.frame = {laid.layout.x, laid.layout.y, laid.layout.size.width, laid.layout.size.height};
      // Without this flag and the frame above, a removal would find nothing on screen to record
      // and leave no departure.
      n.mounted = true;
    }
  }
  // An overlay element's record as the overlay pass keeps it: listed in the
  // open, ordered, first indexed and further lists, anchored to `anchor`.
  void register_overlay(NodeId id, NodeId anchor) {
    tree::OverlayState& o = d.tree_mut().overlays();
    const std::uint32_t k = key(id);
    // Every overlay element has a record from its creation; this one is
    // registered once.
    if (o.records.contains(k) && o.records.at(k).open) return;
    // A withdrawn overlay keeps its anchor; it is registered anew.
    if (const auto old = o.records.find(k); old != o.records.end() && old->second.anchored) {
      // The old anchor's list still names this overlay. If it stayed there, the overlay would be
      // listed under two anchors, and releasing the old one would affect an overlay that has moved
      // on.
      tree::forget_anchored(o, old->second.anchored_id, k);
    }
    tree::OverlayRecord r;
    r.anchor_kind = 1;
    r.anchor_id = anchor;
    r.layout = d.tree_mut().layout_tree().new_default_node();
    // Each index is read from the list's size before the push, so it points at the entry about to
    // be added. Removal relies on these indexes matching the lists.
    r.ordered_index = static_cast<std::uint32_t>(o.ordered.size());
    o.ordered.push_back(k);
    r.first_index = static_cast<std::uint32_t>(o.first_indexed.size());
    o.first_indexed.push_back(k);
    r.open = true;
    o.open.push_back(k);
    // open_count repeats the length of `open`, so each push must raise it too; check_tables
    // compares the two.
    ++o.open_count;
    r.anchored = true;
    r.anchored_id = anchor;
    o.anchored[anchor].push_back(k);
    o.further.push_back(k);
    o.records[k] = r;
    o.hosts[k] = tree::HostEntry{};
  }
};

TEST_F(SideRecordFixture, RemovingASubtreeWithANamedElementLeavesADepartureRecord) {
  apply_all({create(2), create(4), create(6), create(8), insert(1, 2), insert(2, 4), insert(4, 6), insert(2, 8),
             sized(2, 300, 200), sized(4, 100, 50), sized(8, 10, 10), name_prop(4, "hero")});
  // Never laid out: no geometry, no record.
  apply_all({remove(1, 2)});
  EXPECT_TRUE(d.tree().shared().departures.empty());
  apply_all({insert(1, 2)});
  lay_out();
  apply_all({remove(1, 2)});
  // A reference to the live vector, so the entries that later steps append show up at indexes 1
  // and 2.
  const std::vector<tree::Departure>& departures = d.tree().shared().departures;
  ASSERT_EQ(departures.size(), 1u);
  const tree::Departure& hero = departures[0];
  EXPECT_EQ(hero.id, 4u);
  EXPECT_EQ(hero.detached_root, 2u);
  EXPECT_EQ(*hero.name, "hero");
  // The record covers the named element and what lies under it. Sibling 8 was removed in the same
  // step but has no name and isn't below 4, so it appears nowhere.
  EXPECT_EQ(hero.subtree, Ids({4, 6}));
  // Ancestors run from the nearest up to the root as they were before the removal, each as key and
  // id.
  EXPECT_EQ(hero.ancestors, (std::vector<tree::AncestorPair>{{key(2), 2}, {key(1), 1}}));
  EXPECT_EQ(hero.rect, (tree::Rect{0, 0, 100, 50}));
  EXPECT_EQ(std::pair(hero.transform->width, hero.transform->height), std::pair(100.0f, 50.0f));
  // The element keeps its name while it lives; a release forgets it.
  EXPECT_TRUE(d.shared_names().find(key(4)));
  // Releasing a named element under a parent records its departure first,
  // then forgets its name. Its subtree is shown again first: one that left
  // the tree is not shown and departs from nowhere.
  apply_all({insert(1, 2)});
  lay_out();
  apply_all({release(4)});
  ASSERT_EQ(departures.size(), 2u);
  EXPECT_EQ(departures[1].id, 4u);
  // Here the named element itself is what leaves, so it is its own detached root; in the first
  // record that was 2.
  EXPECT_EQ(departures[1].detached_root, 4u);
  EXPECT_EQ(departures[1].ancestors, (std::vector<tree::AncestorPair>{{key(2), 2}, {key(1), 1}}));
  EXPECT_TRUE(d.shared_names().empty());
  EXPECT_TRUE(d.shared_names().changes().empty());
  EXPECT_EQ(*departures[0].name, "hero") << "the record keeps its own reference";
  // A sibling's subtree without names leaves nothing.
  apply_all({insert(1, 2), create(10), insert(8, 10), name_prop(8, "badge"), create(12), sized(12, 50, 30),
             insert_before(1, 12, 2)});
  lay_out();
  apply_all({remove(8, 10)});
  EXPECT_EQ(departures.size(), 2u);
  apply_all({release(8)});
  ASSERT_EQ(departures.size(), 3u);
  EXPECT_EQ(departures[2].id, 8u);
  // Element 12 is 30 high and comes first, so 2 starts at y = 30. With 4 gone, 8 is at the top of
  // 2.
  EXPECT_EQ(departures[2].rect, (tree::Rect{0, 30, 10, 10})) << "in root coordinates, below 12";
  EXPECT_EQ(std::pair(departures[2].transform->width, departures[2].transform->height), std::pair(10.0f, 10.0f))
      << "its own box";
}

TEST_F(SideRecordFixture, PendingSharedRecordsOfAReleasedNodeGoToTheScriptSide) {
  apply_all({create(2), create(4), insert(1, 2)});
  tree::SharedState& s = d.tree_mut().shared();
  // Pending records are filed by node id. The release must move those of 2 to the list for the
  // script and leave those of 4 alone.
  s.pending[2] = {{2, 7}};
  s.pending[4] = {{4, 9}};
  apply_all({release(2)});
  EXPECT_EQ(s.pending_for_script, (std::vector<tree::PendingRecord>{{2, 7}}));
  EXPECT_EQ(s.pending.size(), 1u);
  EXPECT_TRUE(s.departures.empty());
}

TEST_F(SideRecordFixture, RemovingAnOverlaysAnchorForgetsTheAnchoredOverlay) {
  apply_all(
      {create(2, messages::element_kind::kOverlay), create(4), create(6), insert(1, 2), insert(1, 4), insert(1, 6)});
  register_overlay(2, 4);
  tree::OverlayState& o = d.tree_mut().overlays();
  // Taking the anchor out of the tree keeps it alive, and the overlay's anchor.
  apply_all({remove(1, 4)});
  // A removed node may be inserted again, so the link to it has to survive; only the release
  // breaks it.
  EXPECT_EQ(o.anchored.at(4), std::vector<std::uint32_t>{key(2)});
  // The removal raises the overlay pass (overlays exist); the release too.
  d.flags().overlay_pass[0] = false;
  apply_all({release(4)});
  EXPECT_TRUE(o.anchored.empty());
  ASSERT_TRUE(o.records.contains(key(2)));
  // The overlay outlives its anchor. Its record stays but is marked as no longer anchored, and
  // anchor_key then gives no value.
  EXPECT_FALSE(o.records.at(key(2)).anchored);
  EXPECT_TRUE(d.flags().overlay_pass[0] && d.flags().overlay_pass[1] && d.flags().overlay_pass[2]);
  EXPECT_EQ(tree::anchor_key(o, d.tree(), key(2)), std::nullopt);
  // Releasing the overlay takes it out of every list and drops its own
  // layout node and host entry.
  const layout::NodeKey overlay_layout = o.records.at(key(2)).layout;
  apply_all({release(2)});
  EXPECT_TRUE(o.records.empty());
  EXPECT_TRUE(o.open.empty());
  EXPECT_EQ(o.open_count, 0u);
  EXPECT_TRUE(o.ordered.empty());
  EXPECT_TRUE(o.first_indexed.empty());
  EXPECT_TRUE(o.further.empty());
  EXPECT_TRUE(o.hosts.empty());
  EXPECT_FALSE(d.tree().layout_tree().contains(overlay_layout));
  EXPECT_TRUE(d.is_live(6));
}

TEST_F(SideRecordFixture, ReleasingAnOverlayReleasesItsHostAndDetachesItsContent) {
  constexpr std::uint32_t kHostsContent = 1;
  apply_all({create(2, messages::element_kind::kOverlay), create(4), create(6), create(8), insert(1, 2), insert(1, 6),
             insert(6, 8)});
  register_overlay(2, 1);
  // The entry names the content, 8, and then the host, 4. The release treats them differently: the
  // host is released with the overlay, while the content only loses its parent.
  d.tree_mut().overlays().hosts[key(2)] = {kHostsContent, 8, 4};
  apply_all({release(2)});
  EXPECT_FALSE(d.is_live(4)) << "the host goes";
  ASSERT_TRUE(d.is_live(8)) << "the content stays";
  EXPECT_EQ(d.tree().element(key(8)).parent, layout::kNoNode);
  EXPECT_TRUE(d.child_ids(6).empty());
  EXPECT_TRUE(d.tree().overlays().hosts.empty());
}

TEST_F(SideRecordFixture, ViewportsAndTheirLinkedElementsForgetEachOther) {
  apply_all({create(2), create(4), create(6), insert(1, 2), insert(2, 4), insert(2, 6)});
  tree::ViewportState& v = d.tree_mut().viewports();
  // The link is stored at both ends: the registry of 2 lists 4 and 6, and each of their scroll
  // states names 2 as its viewport. A release on either side must clear the other.
  v.registries[key(2)] = {key(4), key(6)};
  v.scroll[key(4)] = {.entries = {700}, .viewport = key(2), .active = true};
  v.scroll[key(6)] = {.entries = {}, .viewport = key(2), .active = false};
  v.scroll[key(2)].child_slots = {key(4), layout::kNoNode, key(6)};
  apply_all({release(4)});
  EXPECT_FALSE(v.scroll.contains(key(4)) && d.tree().element(key(4)).id == 4);
  EXPECT_EQ(v.registries.at(key(2)), std::vector<std::uint32_t>{key(6)});
  // Losing a linked element queues the viewport for a refresh. When the viewport itself is
  // released, it must leave this queue as well.
  EXPECT_EQ(v.refresh, std::vector<std::uint32_t>{key(2)});
  EXPECT_EQ(v.scroll.at(key(2)).child_slots[0], layout::kNoNode);
  EXPECT_TRUE(v.scroll.at(key(2)).dirty);
  apply_all({release(2)});
  EXPECT_FALSE(v.registries.contains(key(6)));
  EXPECT_TRUE(v.registries.empty());
  EXPECT_TRUE(v.refresh.empty());
  ASSERT_TRUE(v.scroll.contains(key(6)));
  // The scroll state of 6 belongs to 6, so it survives the release of 2 and only loses its
  // viewport.
  EXPECT_EQ(v.scroll.at(key(6)).viewport, std::nullopt);
  EXPECT_EQ(d.end_turn(), 1u);  // 6, orphaned by its parent's release
  EXPECT_TRUE(v.scroll.empty());
}

// A churn of creations, insertions, removals and releases over elements that
// carry shared names, overlay records, scroll states and scopes; after every
// turn each side table may name only live elements that were given an entry.
struct ChurnFixture : SideRecordFixture {
  // The seed is fixed, so each run makes the same steps and a failure can be repeated. Adding or
  // reordering a next_random call changes all the steps that follow it.
  std::uint64_t seed = 0x9e3779b97f4a7c15;
  std::uint32_t next_random(std::uint32_t below) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The multiplication wraps at 64 bits on purpose. The shift drops the low bits, which repeat
    // soonest in this kind of generator. `below` must not be 0.
    return static_cast<std::uint32_t>((seed >> 33) % below);
  }
  std::vector<NodeId> made;
  // Ids stay in these sets after their nodes are released; live_of filters them when a check needs
  // the live ones.
  std::set<NodeId> named, overlays, scrolled;
  // The registered overlays still in the tree: an overlay whose subtree is
  // detached is withdrawn from the overlay lists (its record stays).
  std::set<NodeId> open_overlays;
  // Nodes given the side records of their kinds.
  std::set<NodeId> drawn, animated, partnered, evaluated;
  // Ids only grow and are never used twice, whereas tree keys are reused. An entry that outlives
  // its node therefore shows up as a key whose present id was never given that record.
  NodeId next_id = 2;

  NodeId any_live() {
    std::vector<NodeId> live;
    for (NodeId id : made)
      if (d.is_live(id)) live.push_back(id);
    // `made` doesn't contain the root, so it is picked only when no other node is live.
    if (live.empty()) return 1;
    return live[next_random(static_cast<std::uint32_t>(live.size()))];
  }
  // The overlays of `id`'s subtree leave the lists when it is detached.
  void note_detached(NodeId id) {
    const tree::ElementTree& t = d.tree();
    // Has to run before the op, while the parent link still exists. A subtree without a parent is
    // skipped, as nothing is about to be detached.
    if (!d.is_live(id) || t.element(key(id)).parent == layout::kNoNode) return;
    std::vector<std::uint32_t> stack{key(id)};
    while (!stack.empty()) {
      const std::uint32_t k = stack.back();
      stack.pop_back();
      open_overlays.erase(t.element(k).id);
      for (std::uint32_t c : t.element(k).children) {
        // A child list can still name nodes that have left, so an entry counts only if its element
        // exists and has k as its parent. Otherwise overlays living elsewhere would be dropped
        // from the expectation.
        if (t.contains(c) && t.element(c).parent == k) stack.push_back(c);
      }
    }
  }
  void step() {
    // Both picks may be the same node, and many of the ops below are refused. That is intended:
    // refused ops must leave the tables in order too.
    const NodeId a = any_live(), b = any_live();
    switch (next_random(12)) {
      case 0:
      case 1: {
        static constexpr std::uint8_t kinds[] = {
            0, 0, 0, 1, messages::element_kind::kOverlay, messages::element_kind::kOverlay, 10, 8, 9, 12, 13, 20};
        (void)d.apply_op(create(next_id, kinds[next_random(12)]));
        // Recorded before the insertion and whatever the outcome; readers of `made` filter by
        // is_live.
        made.push_back(next_id);
        (void)d.apply_op(insert(next_random(4) == 0 ? 1 : a, next_id));
        next_id += 2;
        break;
      }
      case 2: {
        // An insert that is refused, for a cycle for example, detaches nothing. The expectation is
        // changed in advance and put back from this copy if the op fails.
        const std::set<NodeId> before = open_overlays;
        note_detached(b);
        if (!d.apply_op(insert(a, b))) open_overlays = before;
        break;
      }
      case 3: {
        const tree::ElementNode& n = d.tree().element(key(a));
        note_detached(a);
        if (n.parent != layout::kNoNode) (void)d.apply_op(remove(d.tree().element(n.parent).id, a));
        break;
      }
      case 4: {
        note_detached(a);
        (void)d.apply_op(release(a));
        // The release may take a partner or an overlay host's content out
        // of its parent too, which withdraws the overlays under it.
        const tree::OverlayState& o = d.tree().overlays();
        std::erase_if(open_overlays, [&](NodeId id) {
          // Released ids may stay in the set, since the size check goes through live_of and no
          // later node gets the same id.
          if (!d.is_live(id)) return false;
          const auto r = o.records.find(key(id));
          return r == o.records.end() || !r->second.open;
        });
        break;
      }
      case 5: {
        static constexpr const char* names[] = {"card", "hero", "badge"};
        if (a == 1) break;  // the root is never released: its name is not churned
        (void)d.apply_op(name_prop(a, names[next_random(3)]));
        tree::SharedState& s = d.tree_mut().shared();
        // The registered list is written by hand and would take a key twice, so it is searched
        // first; check_tables compares its size with the number of live named nodes.
        if (a != 1 && std::find(s.registered.begin(), s.registered.end(), key(a)) == s.registered.end()) {
          s.registered.push_back(key(a));
          s.ids.insert(a);
        }
        if (a != 1) named.insert(a);
        break;
      }
      case 6:
        if (d.node_kind(key(a)) == NodeKind::Overlay) {
          register_overlay(a, b);
          overlays.insert(a);
          open_overlays.insert(a);
        }
        break;
      case 7:
        // An element with a scroll state is skipped. Linking it again would leave it in the old
        // viewport's registry while its state names the new one.
        if (a != b && a != 1 && b != 1 && !d.tree().viewports().scroll.contains(key(a))) {
          tree::ViewportState& v = d.tree_mut().viewports();
          v.scroll[key(a)] = {.entries = {100000 + a}, .viewport = key(b), .active = next_random(2) == 0};
          v.registries[key(b)].push_back(key(a));
          scrolled.insert(a);
          scrolled.insert(b);
        }
        break;
      case 8: {
        // A child of `a` named in its scroll state, and a scope on `a`.
        tree::ElementNode& n = d.tree_mut().element_mut(key(a));
        n.scope = tree::ScopeRecord{.handler = 1, .marker = static_cast<std::uint8_t>(next_random(2))};
        // While the list is stale, its first entry may be a child that has already left, and the
        // slot would then be wrong from the start.
        if (!n.children.empty() && !n.children_stale && d.tree().viewports().scroll.contains(key(a))) {
          d.tree_mut().viewports().scroll.at(key(a)).child_slots[1] = n.children.front();
        }
        break;
      }
      case 9: (void)d.apply_op(listen(a)); break;
      case 10: {
        // The side records of the node kinds: a drawing, an animated style,
        // a partner, a sticky record, a status bar, a pending evaluation.
        auto list = std::make_shared<messages::CanvasDrawing>();
        list->words = {next_random(5)};
        if (d.node_kind(key(a)) == NodeKind::Canvas && d.apply_op({messages::SetCanvasDisplayList{list, a}})) {
          drawn.insert(a);
        }
        messages::SetStyle style;
        style.node = a;
        style.animated = {{0, next_random(3)}};
        // The id is noted only if the op was accepted, so a node whose style was refused must
        // still have no animated style.
        if (a != 1 && d.apply_op({style})) animated.insert(a);
        if (a != 1 && b != 1 && a != b) {
          d.set_partner(a, {static_cast<std::uint8_t>(next_random(3)), b, b});
          partnered.insert(a);
        }
        if (a != 1) d.add_sticky(key(a));
        if (d.node_kind(key(a)) == NodeKind::Screen) d.set_status_bar(a, messages::PropValue{});
        if (d.node_kind(key(a)) == NodeKind::WebView) {
          // The callback notes when an evaluation is answered. Nothing in the churn answers one
          // for a live view, so an id in `evaluated` must belong to a view that has been released.
          d.add_web_evaluation(a, [this, a](EvaluationResult) { evaluated.insert(a); });
          d.add_download({next_random(1000), a});
        }
        break;
      }
      default: break;
    }
  }

  // The side records of the node kinds name only live nodes, and a node
  // made on a reused slot inherits none.
  void check_side_records() {
    const std::set<NodeId> live = all_live();
    for (std::uint32_t k : d.page_list()) {
      ASSERT_TRUE(d.tree().contains(k)) << "the page list names a removed key";
      // The page list and the stored indexes are inverse to each other, so a removal that shifts
      // an entry must also correct that entry's index.
      EXPECT_EQ(d.page_list().at(*d.page_index(k)), k);
    }
    // Both totals are counted afresh from the live nodes, which shows up a running counter that
    // missed a creation or a release.
    std::uint32_t modals = 0, pages = 0;
    for (NodeId id : live) {
      const NodeKind kind = d.node_kind(key(id));
      modals += kind == NodeKind::Modal ? 1 : 0;
      pages += kind == NodeKind::Screen || kind == NodeKind::Modal || kind == NodeKind::HeaderItem ? 1 : 0;
      // Catches a reused key: a new node on an old slot must not show the drawing of the node
      // before it.
      if (!drawn.contains(id)) {
        EXPECT_EQ(d.canvas_list(id), nullptr) << id << " inherits a drawing";
      }
      if (!animated.contains(id)) {
        EXPECT_EQ(d.animated_style(id), nullptr) << id << " inherits animated styles";
      }
      if (kind != NodeKind::Shader) {
        EXPECT_EQ(d.shader_variant(id), std::nullopt) << id << " inherits a variant";
      }
    }
    EXPECT_EQ(d.modal_count(), modals);
    EXPECT_EQ(d.page_list().size(), pages);
    for (std::uint32_t k : d.sticky_list()) EXPECT_TRUE(d.tree().contains(k)) << "the sticky list names a removed key";
    for (const auto& [id, setting] : d.status_bars()) EXPECT_TRUE(d.is_live(id));
    for (NodeId id : d.pending_status_bars()) EXPECT_TRUE(d.status_bars().contains(id));
    for (const auto& [id, partner] : d.partners()) EXPECT_TRUE(d.is_live(id)) << "a partner entry outlives " << id;
    // A download may stay listed after its view has gone, but only with node 0 in place of the
    // released id.
    for (const ViewDownload& dl : d.downloads()) EXPECT_TRUE(dl.node == 0 || d.is_live(dl.node));
    for (NodeId id : evaluated) EXPECT_FALSE(d.is_live(id)) << "an evaluation of a live view was answered";
  }

  // Every key names a live element whose id is one of `given`.
  void expect_given(const char* table, const std::vector<std::uint32_t>& keys, const std::set<NodeId>& given) {
    for (std::uint32_t k : keys) {
      // Leaves only this helper when it fails; the churn loop asks HasFatalFailure to stop. A
      // reused key passes this line and is caught by the id check below it.
      ASSERT_TRUE(d.tree().contains(k)) << table << " names a removed key " << k;
      EXPECT_TRUE(given.contains(d.tree().element(k).id)) << table << " names " << d.tree().element(k).id;
    }
  }
  template <class Map>
  std::vector<std::uint32_t> keys_of(const Map& m) {
    std::vector<std::uint32_t> keys;
    for (const auto& [k, v] : m) keys.push_back(k);
    return keys;
  }
  std::set<NodeId> live_of(const std::set<NodeId>& ids) {
    std::set<NodeId> live;
    for (NodeId id : ids)
      if (d.is_live(id)) live.insert(id);
    return live;
  }
  std::set<NodeId> all_live() {
    std::set<NodeId> live{1};
    for (NodeId id : made)
      if (d.is_live(id)) live.insert(id);
    return live;
  }

  void check_tables() {
    const tree::ElementTree& t = d.tree();
    const tree::SharedState& s = t.shared();
    expect_given("shared names", keys_of(s.names.entries()), named);
    // expect_given shows that the table has no entry too many, and the size shows that none is
    // missing.
    EXPECT_EQ(s.names.size(), live_of(named).size());
    expect_given("shared registered", s.registered, named);
    EXPECT_EQ(s.registered.size(), live_of(named).size());
    expect_given("shared second", s.second, named);
    expect_given("shared requeue", s.requeue, named);
    EXPECT_EQ(s.ids, live_of(named));
    for (const auto& [k, id] : s.names.changes()) {
      ASSERT_TRUE(t.contains(k));
      EXPECT_EQ(t.element(k).id, id);
    }
    const tree::OverlayState& o = t.overlays();
    // The registered overlays; every overlay element has a record.
    std::map<std::uint32_t, tree::OverlayRecord> registered;
    for (const auto& [k, r] : o.records) {
      EXPECT_EQ(t.element(k).node_kind, NodeKind::Overlay);
      if (r.open) registered.emplace(k, r);
    }
    expect_given("overlay records", keys_of(registered), open_overlays);
    EXPECT_EQ(registered.size(), live_of(open_overlays).size());
    // Compared with all overlays and not just the open ones, because a host entry may remain while
    // its overlay is withdrawn.
    expect_given("overlay hosts", keys_of(o.hosts), overlays);
    for (const auto* list : {&o.open, &o.ordered, &o.first_indexed, &o.further}) {
      expect_given("overlay list", *list, open_overlays);
      EXPECT_EQ(list->size(), registered.size());
    }
    EXPECT_EQ(o.open_count, o.open.size());
    for (const auto& [k, r] : registered) {
      // Taking an entry out of a list can move others, so each record's index must still lead back
      // to its own key.
      EXPECT_EQ(o.ordered.at(r.ordered_index), k);
      EXPECT_EQ(o.first_indexed.at(*r.first_index), k);
    }
    for (const auto& [anchor, list] : o.anchored) {
      EXPECT_TRUE(d.is_live(anchor)) << "anchored to a released id " << anchor;
      expect_given("anchored overlays", list, overlays);
    }
    const tree::ViewportState& v = t.viewports();
    expect_given("scroll states", keys_of(v.scroll), scrolled);
    expect_given("viewport registries", keys_of(v.registries), scrolled);
    for (const auto& [k, registry] : v.registries) expect_given("registry", registry, scrolled);
    expect_given("viewport refresh", v.refresh, scrolled);
    for (const auto& [k, state] : v.scroll) {
      if (state.viewport) {
        ASSERT_TRUE(t.contains(*state.viewport));
      }
      for (std::uint32_t slot : state.child_slots) {
        if (slot == layout::kNoNode) continue;
        ASSERT_TRUE(t.contains(slot));
        // Being alive isn't enough: a child moved to another parent must have left the slot of its
        // old one.
        EXPECT_EQ(t.element(slot).parent, k) << "a slot names a child that left";
      }
    }
    const std::set<NodeId> live = all_live();
    expect_given("parent work", t.work().parent_work, live);
    // List and flags must agree, so a key still listed with no flags set is a leftover.
    for (std::uint32_t k : t.work().parent_work) EXPECT_NE(t.element(k).work_flags, 0);
    for (const auto& [left, top] : t.work().focus_list) {
      EXPECT_TRUE(t.contains(left) && t.contains(top)) << "the focus list names a removed element";
    }
    std::uint64_t header_items = 0;
    for (NodeId id : live) header_items += t.element(key(id)).kind == tree::ElementKind::header_item ? 1 : 0;
    EXPECT_EQ(t.work().header_items, header_items);
    // Every layout node belongs to a live element or a live overlay record.
    const auto own_layouts = std::count_if(o.records.begin(), o.records.end(),
                                           [](const auto& entry) { return entry.second.layout != layout::kNoNode; });
    // One layout node for each live element and one more for each overlay record that has its own.
    // A larger total means that a release left a layout node behind, a smaller one that a node
    // lost its layout too early.
    EXPECT_EQ(t.layout_tree().size(), live.size() + static_cast<std::size_t>(own_layouts));
    EXPECT_EQ(d.live_nodes(), live.size());
  }
};

TEST_F(ChurnFixture, ReleasedNodesLeaveNoStaleEntriesInAnySideTable) {
  d.tree_mut().work().tracks_focus_scopes = true;
  std::size_t requeued = 0, focus_entries = 0, parent_work = 0;
  for (int turn = 0; turn < 40; ++turn) {
    // Laid out, so departing named elements have geometry.
    d.tree_mut().drain_stale_parents();
    lay_out();
    for (int i = 0; i < 60; ++i) step();
    // The sizes are read before end_turn, and the sums only serve the checks after the loop.
    requeued += d.tree().shared().requeue.size();
    focus_entries += d.tree().work().focus_list.size();
    parent_work += d.tree().work().parent_work.size();
    // Orphans are freed here, so the tables are checked after this call, when no entry may remain
    // for them.
    d.end_turn();
    SCOPED_TRACE(turn);
    check_tables();
    check_side_records();
    if (HasFatalFailure()) return;
  }
  // These checks guard the test itself: if the churn no longer produced some kind of record, the
  // table checks would pass without having looked at anything.
  EXPECT_GT(drawn.size(), 0u);
  EXPECT_GT(evaluated.size(), 0u);
  EXPECT_GT(d.page_list().size() + d.modal_count(), 0u);
  // The churn reaches every kind of record.
  EXPECT_GT(live_of(named).size(), 0u);
  EXPECT_GT(live_of(overlays).size(), 0u);
  EXPECT_FALSE(d.tree().shared().departures.empty());
  EXPECT_GT(requeued, 0u);
  EXPECT_GT(focus_entries, 0u);
  EXPECT_GT(parent_work, 0u);
  // Releasing everything empties every table.
  for (NodeId id : made)
    if (d.is_live(id)) (void)d.apply_op(release(id));
  // Frees whatever the releases above left without a parent, so that the empty tables expected
  // below don't depend on the order of release.
  d.end_turn();
  check_tables();
  check_side_records();
  EXPECT_TRUE(d.page_list().empty());
  EXPECT_EQ(d.modal_count(), 0u);
  EXPECT_TRUE(d.sticky_list().empty());
  EXPECT_TRUE(d.status_bars().empty());
  EXPECT_TRUE(d.partners().empty());
  EXPECT_EQ(d.web_evaluations(), 0u);
  EXPECT_TRUE(d.shared_names().empty());
  EXPECT_TRUE(d.tree().overlays().records.empty());
  EXPECT_TRUE(d.tree().overlays().anchored.empty());
  EXPECT_TRUE(d.tree().viewports().scroll.empty());
  EXPECT_TRUE(d.tree().viewports().registries.empty());
  // Only the root, which lost its children, waits for the frame update.
  for (std::uint32_t k : d.tree().work().parent_work) EXPECT_EQ(k, key(1));
  EXPECT_TRUE(d.tree().work().focus_list.empty());
  // The one layout node left is the root's, so the overlays' own layout nodes are gone as well.
  EXPECT_EQ(d.tree().layout_tree().size(), 1u);
}

}  // namespace
}  // namespace qel_core::commands
