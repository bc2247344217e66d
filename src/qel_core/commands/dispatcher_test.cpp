#include "qel_core/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel_core::commands {
namespace {

using op_record::OpRecord;
using Ids = std::vector<NodeId>;

constexpr std::uint8_t kView = 0;
constexpr std::uint8_t kTextElement = 1;

OpRecord create(NodeId id, std::uint8_t kind = kView) { return {op_record::CreateElement{id, kind}}; }
OpRecord text(NodeId id, std::string s) { return {op_record::CreateText{std::move(s), id}}; }
OpRecord set_text(NodeId id, std::string s) { return {op_record::SetText{std::move(s), id}}; }
OpRecord insert(NodeId parent, NodeId child) { return {op_record::InsertChild{0, node_id::kNoNode, parent, child}}; }
OpRecord insert_before(NodeId parent, NodeId child, NodeId anchor) {
  return {op_record::InsertChild{1, anchor, parent, child}};
}
OpRecord remove(NodeId parent, NodeId child) { return {op_record::RemoveChild{parent, child}}; }
OpRecord release(NodeId id) { return {op_record::ReleaseNodeRecord{id}}; }
OpRecord listen(NodeId id) { return {op_record::SetEventListening{id, 0, 1}}; }

struct DispatcherFixture : ::testing::Test {
  Dispatcher d;
  void apply_all(const std::vector<OpRecord>& ops) {
    for (const OpRecord& op : ops) {
      OpResult r = d.apply_op(op);
      ASSERT_TRUE(r) << to_string(r.error());
    }
  }
  // The layout children of an element, as the node ids of their elements.
  Ids layout_child_ids(NodeId parent) {
    const core::ElementTree& t = d.tree();
    const core::ElementNode& p = t.element(*d.key_of(parent));
    Ids ids;
    for (core::NodeKey lk : const_cast<core::ElementTree&>(t).layout_tree().node(*p.layout).children) {
      for (NodeId id : d.child_ids(parent)) {
        if (t.element(*d.key_of(id)).layout == lk) ids.push_back(id);
      }
    }
    return ids;
  }
};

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
    d = Dispatcher{};
    apply_all(start);
    apply_all(c.ops);
    EXPECT_EQ(d.child_ids(c.parent), c.children);
    EXPECT_EQ(layout_child_ids(c.parent), c.children);
  }
}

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
    Ids before = d.child_ids(1);
    OpResult r = d.apply_op(c.failing);
    ASSERT_FALSE(r);
    EXPECT_EQ(to_string(r.error()), c.printed);
    EXPECT_FALSE(is_fatal(r.error()));
    EXPECT_EQ(d.child_ids(1), before);
    EXPECT_EQ(d.child_ids(2), Ids{4});
  }
}

TEST_F(DispatcherFixture, ReleasingTheRootChangesNothing) {
  apply_all({create(2), insert(1, 2), release(1)});
  EXPECT_TRUE(d.is_live(1));
  EXPECT_EQ(d.child_ids(1), Ids{2});
}

// Builds a chain of `length` nodes from the root down (root included) and
// returns the id of its last node.
NodeId build_chain(Dispatcher& d, std::uint64_t length, NodeId& next) {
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
  NodeId deepest = build_chain(d, kMaxDepth, next);
  NodeId leaf = next, pair_top = next + 2, pair_bottom = next + 4;
  apply_all({create(leaf), create(pair_top), create(pair_bottom), insert(pair_top, pair_bottom)});
  OpResult refused = d.apply_op(insert(deepest, pair_top));
  ASSERT_FALSE(refused);
  EXPECT_EQ(to_string(refused.error()), "TooDeep(1024)");
  EXPECT_EQ(fatal_message(refused.error()), "the app nested views more than 1024 deep and was stopped");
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
  apply_all({create(2, kTextElement), insert(1, 2), text(4, "hello"), insert(2, 4)});
  EXPECT_FALSE(d.is_live(4));
  ASSERT_TRUE(d.pending_text().contains(4));
  EXPECT_EQ(d.pending_text().at(4).holder, *d.key_of(2));
  EXPECT_EQ(d.deferred_child(*d.key_of(2)), NodeId{4});
  EXPECT_TRUE(d.child_ids(2).empty());

  apply_all({set_text(4, "world")});
  EXPECT_EQ(*d.text_of(4), "world");

  // A second child makes the deferred one real first, in its place.
  apply_all({text(6, "!"), insert(2, 6)});
  EXPECT_TRUE(d.is_live(4));
  EXPECT_TRUE(d.is_live(6));
  EXPECT_TRUE(d.pending_text().empty());
  EXPECT_EQ(d.child_ids(2), (Ids{4, 6}));
  EXPECT_EQ(*d.text_of(4), "world");
  EXPECT_EQ(d.node_kind(*d.key_of(4)), NodeKind::TextNode);
}

TEST_F(DispatcherFixture, AddressingADeferredTextMakesItReal) {
  apply_all({text(4, "a"), listen(4)});
  EXPECT_TRUE(d.is_live(4));
  EXPECT_TRUE(d.pending_text().empty());
}

TEST_F(DispatcherFixture, RemovingAndReleasingADeferredText) {
  apply_all({create(2, kTextElement), insert(1, 2), text(4, "a"), insert(2, 4), remove(2, 4)});
  EXPECT_EQ(d.pending_text().at(4).holder, core::kNoNode);
  EXPECT_FALSE(d.deferred_child(*d.key_of(2)));
  apply_all({insert(2, 4), release(4)});
  EXPECT_TRUE(d.pending_text().empty());
  EXPECT_FALSE(d.deferred_child(*d.key_of(2)));
}

TEST(DispatcherLimits, NodeLimitCountsLiveAndDeferredNodes) {
  Dispatcher d{DispatcherSettings{.node_limit = 3}};
  EXPECT_TRUE(d.apply_op(create(2)));
  EXPECT_TRUE(d.apply_op(text(4, "a")));
  for (const OpRecord& op : {create(6), text(6, "b")}) {
    OpResult r = d.apply_op(op);
    ASSERT_FALSE(r);
    EXPECT_EQ(to_string(r.error()), "TooManyNodes(3)");
    EXPECT_EQ(fatal_message(r.error()), "the app created more than 3 nodes and was stopped");
  }
  EXPECT_TRUE(d.apply_op(release(2)));
  EXPECT_TRUE(d.apply_op(create(6)));
}

TEST(DispatcherLimits, IdsAboveTheLimitPlusTheRangeMarkAreRefused) {
  Dispatcher d{DispatcherSettings{.node_limit = 10}};
  // The root's id page reaches 1,024.
  EXPECT_EQ(d.id_range_mark(), 1024u);
  OpResult r = d.apply_op(create(1036));
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "IdOutOfRange(1036)");
  EXPECT_TRUE(d.apply_op(create(1034)));
  // Registering an id in the second page raises the mark to its end.
  EXPECT_EQ(d.id_range_mark(), 2048u);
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
  EXPECT_FALSE(d.is_live(2));
  EXPECT_TRUE(d.is_live(4));
  EXPECT_EQ(d.tree().element(*d.key_of(4)).parent, core::kNoNode);
  // The script takes 6 in again before the turn ends; 4 is left.
  apply_all({insert(1, 6)});
  EXPECT_EQ(d.end_turn(), 2u);
  EXPECT_FALSE(d.is_live(4));
  EXPECT_FALSE(d.is_live(8));
  EXPECT_TRUE(d.is_live(6));
  EXPECT_TRUE(d.is_live(10));
  EXPECT_TRUE(d.pending_text().contains(12));
  EXPECT_EQ(d.child_ids(1), Ids{6});
  EXPECT_EQ(d.live_nodes(), 3u);  // the root, 6 and 10
  EXPECT_TRUE(d.orphans().empty());
  EXPECT_EQ(d.end_turn(), 0u);
}

TEST_F(DispatcherFixture, ADeferredTextOrphanIsFreedToo) {
  apply_all({create(2, kTextElement), text(4, "t"), insert(2, 4), release(2)});
  EXPECT_TRUE(d.pending_text().contains(4));
  EXPECT_EQ(d.end_turn(), 1u);
  EXPECT_TRUE(d.pending_text().empty());
}

TEST_F(DispatcherFixture, NodesNeverInsertedAreNotOrphans) {
  apply_all({create(2), create(4), insert(2, 4), remove(2, 4)});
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
    if (id != 10) expected.push_back(id);
  }
  apply_all(ops);
  apply_all({remove(1, 10), insert_before(1, 10, 4)});
  expected.insert(expected.begin() + 1, 10);
  EXPECT_EQ(d.child_ids(1), expected);
  EXPECT_EQ(layout_child_ids(1), expected);
}

TEST_F(DispatcherFixture, ListenerSetsHoldOneBitPerEventKind) {
  apply_all({create(2)});
  for (std::uint8_t kind : {0, 63, 64, 84, 127}) {
    EXPECT_EQ(d.set_event_listener(2, kind, true), true);
    EXPECT_EQ(d.set_event_listener(2, kind, true), false);
    EXPECT_TRUE(d.listeners(2).has(kind));
  }
  EXPECT_EQ(d.listeners(2).words[0], (std::uint64_t{1} << 63) | 1);
  EXPECT_EQ(d.listeners(2).words[1], (std::uint64_t{1} << 63) | (std::uint64_t{1} << 20) | 1);
  EXPECT_EQ(d.set_event_listener(2, 200, true), false);
  EXPECT_FALSE(d.listeners(2).has(200));
  apply_all({{op_record::SetEventListening{2, 84, 0}}});
  EXPECT_FALSE(d.listeners(2).has(84));
  // A new element under a reused key starts with no listeners.
  apply_all({release(2), create(4)});
  EXPECT_EQ(d.listeners(4), ListenerSet{});
}

TEST_F(DispatcherFixture, CommandsAreCounted) {
  apply_all({create(2), insert(1, 2)});
  (void)d.apply_op(insert(1, 42));
  EXPECT_EQ(d.commands(), 3u);
}

TEST(NodeKinds, ScriptKindsMapToCoreKinds) {
  EXPECT_EQ(node_kind_of(0), NodeKind::View);
  EXPECT_EQ(node_kind_of(1), NodeKind::Text);
  EXPECT_EQ(node_kind_of(2), NodeKind::Image);
  EXPECT_EQ(node_kind_of(12), NodeKind::Canvas);
  EXPECT_EQ(node_kind_of(16), NodeKind::Overlay);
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
  return {op_record::SetEventListening{id, kind, static_cast<std::uint8_t>(on ? 1 : 0)}};
}

struct ListenerFixture : DispatcherFixture {
  void SetUp() override { apply_all({create(2), insert(1, 2)}); }
  const core::ElementNode& node(NodeId id) { return d.tree().element(*d.key_of(id)); }
  void take_marks() {
    for (std::uint32_t k : d.tree_mut().take_dirty_nodes()) d.tree_mut().element_mut(k).dirty = 0;
    (void)d.tree_mut().take_dirty_text_blocks();
  }
};

TEST_F(ListenerFixture, AChangedSetMarksTheNodeAndAnUnchangedOneDoesNot) {
  take_marks();
  apply_all({listen_to(2, 0)});
  EXPECT_EQ(node(2).dirty, 0x2u);
  take_marks();
  apply_all({listen_to(2, 0)});
  EXPECT_EQ(node(2).dirty, 0u);
  EXPECT_TRUE(d.tree().dirty_nodes().empty());
}

TEST_F(ListenerFixture, OnLayoutReportsTheFrameOfALaidOutNodeOnce) {
  apply_all({listen_to(2, 15)});
  EXPECT_TRUE(d.outgoing_events().empty()) << "not laid out yet";
  apply_all({listen_to(2, 15, false)});
  core::LayoutNode& layout = d.tree_mut().layout_tree().node_mut(*node(2).layout);
  layout.last_layout = core::LastLayout{};
  layout.layout.x = 3;
  layout.layout.y = 4;
  layout.layout.size = {30, 40};
  apply_all({listen_to(2, 15), listen_to(2, 15)});
  ASSERT_EQ(d.outgoing_events().size(), 1u);
  const element_event::ElementEvent& e = d.outgoing_events()[0];
  EXPECT_EQ(e.target, 2u);
  EXPECT_EQ(e.kind, event_kind::EventKind::Layout);
  const auto* fields = std::get_if<element_event::FieldList>(&e.payload);
  ASSERT_TRUE(fields);
  const auto* frame = fields->find<element_event::RectF>(kLayoutField);
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, (element_event::RectF{3, 4, 30, 40}));
}

TEST(DispatcherWebViews, AWebViewWithoutPlatformSupportIsMadeAndReportsOnError) {
  constexpr std::uint8_t kWebViewElement = 13;
  Dispatcher d;
  ASSERT_TRUE(d.apply_op({op_record::CreateElement{2, kWebViewElement}}));
  EXPECT_TRUE(d.is_live(2));
  EXPECT_EQ(d.node_kind(*d.key_of(2)), NodeKind::WebView);
  ASSERT_EQ(d.outgoing_events().size(), 1u);
  const element_event::ElementEvent& e = d.outgoing_events()[0];
  EXPECT_EQ(e.target, 2u);
  EXPECT_EQ(e.kind, event_kind::EventKind::Error);
  const auto* fields = std::get_if<element_event::FieldList>(&e.payload);
  ASSERT_TRUE(fields);
  ASSERT_TRUE(fields->find<std::string>("message"));
  EXPECT_EQ(*fields->find<std::string>("message"), "web views are not available on this platform");
  EXPECT_EQ(*fields->find<std::string>("code"), "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM");

  Dispatcher with_web_views{DispatcherSettings{.web_views = true}};
  ASSERT_TRUE(with_web_views.apply_op({op_record::CreateElement{2, kWebViewElement}}));
  EXPECT_TRUE(with_web_views.outgoing_events().empty());
}

TEST_F(ListenerFixture, InsertingAnOverlayOrAHeaderItemTellsTheFrameUpdate) {
  constexpr std::uint8_t kHeaderItemElement = 10;
  apply_all({create(4, kOverlayElement), create(6, kHeaderItemElement)});
  take_marks();
  EXPECT_FALSE(d.flags().overlay_refresh);
  apply_all({insert(2, 4)});
  EXPECT_TRUE(d.flags().overlay_refresh);
  EXPECT_EQ(node(2).dirty, 0u);
  apply_all({insert(2, 6)});
  EXPECT_EQ(node(2).dirty, 0x1000u);
}

TEST_F(ListenerFixture, OverlayAndKeyListenersSetTheOverlayFlags) {
  apply_all({listen_to(2, 59)});
  EXPECT_FALSE(d.flags().overlay_pass[0]) << "a plain view";
  apply_all({create(4, kOverlayElement), insert(1, 4)});
  d.flags().overlay_refresh = false;
  apply_all({listen_to(4, 60)});
  EXPECT_TRUE(d.flags().overlay_pass[0]);
  EXPECT_TRUE(d.flags().overlay_pass[1]);
  EXPECT_FALSE(d.flags().overlay_pass[2]);
  EXPECT_FALSE(d.flags().overlay_refresh);
  apply_all({listen_to(2, 84)});
  EXPECT_TRUE(d.flags().overlay_refresh);
}

TEST_F(ListenerFixture, APressListenerOnASpanLaysOutItsTextBlock) {
  apply_all({create(4, kTextElement), insert(1, 4), create(6, kTextElement), insert(4, 6)});
  take_marks();
  apply_all({listen_to(6, 33)});
  EXPECT_TRUE(d.tree().dirty_text_blocks().empty()) << "a scroll listener makes no pressable span";
  apply_all({listen_to(6, 13)});
  EXPECT_EQ(d.tree().dirty_text_blocks(), std::vector<std::uint32_t>{*d.key_of(4)});
  take_marks();
  apply_all({listen_to(6, 13, false)});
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
  EXPECT_EQ(d.tree().element(*d.key_of(2)).height, 599u);
  // Under a chain of 500 the stored height is too much; the real one is 1.
  NodeId deep = build_chain(d, 500, next);
  ASSERT_TRUE(d.apply_op(insert(deep, 2)));
  EXPECT_EQ(d.tree().element(*d.key_of(2)).height, 1u);
  // The detached rest is still refused under it.
  OpResult r = d.apply_op(insert(chain[0], chain[1]));
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "TooDeep(1024)");
}

}  // namespace
}  // namespace qel_core::commands
