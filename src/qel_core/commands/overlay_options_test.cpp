// Overlay option props through the op stream: the unchanged test, the
// anchors an overlay is entered under, the waiting list, the timed list and
// the bookkeeping of option 10 in the parent.
#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/messages/prop_value.h"

namespace qel_core::commands {
namespace {

namespace prop = messages;
using messages::PropKind;
using testing::pv;

constexpr std::uint8_t kView = 0;
constexpr std::uint8_t kOverlay = 16;
constexpr NodeId kOverlayId = 10;

using testing::record;

// Without a payload the prop carries none, which is how the tests unset options 10 and 13.
prop::PropValue option(std::uint8_t sub_kind, prop::PropPayload payload = {}) {
  return testing::sub_pv(PropKind::PopoverGroup, sub_kind, std::move(payload));
}

// The kind fills the high 32 bits and the id the low 32, so kind k with id 4 gives k * 2^32 + 4.
// The kind is widened first because shifting a 32-bit value by 32 is undefined.
std::int64_t anchor_word(std::uint32_t kind, NodeId id) { return (std::int64_t{kind} << 32) | id; }

// Each test starts with views 2 and 4 under node 1 and overlay 10 under view 2. Ops name elements
// by id, while the placement, waiting and timed lists hold keys; the anchor map is looked up by id
// and yields keys.
struct OverlayOptionsFixture : ::testing::Test {
  Dispatcher d;
  void SetUp() override {
    make(2, kView, 1);
    make(4, kView, 1);
    make(kOverlayId, kOverlay, 2);
  }
  // A parent has to be made before its children. A failing ASSERT leaves only this helper, so
  // SetUp would still run its remaining calls.
  void make(NodeId id, std::uint8_t kind, NodeId parent) {
    ASSERT_TRUE(d.apply_op({messages::CreateElement{id, kind}}));
    ASSERT_TRUE(d.apply_op({messages::InsertChild{0, records::kNoNode, parent, id}}));
  }
  std::uint32_t key(NodeId id) { return *d.key_of(id); }
  tree::OverlayState& state() { return d.tree_mut().overlays(); }
  // The record is looked up on every call, and at() throws once the overlay has been released.
  tree::OverlayRecord& overlay() { return state().records.at(key(kOverlayId)); }
  // This fails only when the op is refused, for example for an unknown id. A prop that is ignored
  // also succeeds, so the tests must check the state afterwards.
  void apply(NodeId id, prop::PropValue v) {
    OpResult r = d.apply_op({messages::SetNativeProp{id, std::move(v)}});
    ASSERT_TRUE(r) << to_string(r.error());
  }
  // The overlays entered under an anchor id.
  std::vector<std::uint32_t> anchored(NodeId id) {
    // A missing entry and an emptied one both read as an empty list; tests that need the
    // difference look at the map itself.
    auto it = state().anchored.find(id);
    return it == state().anchored.end() ? std::vector<std::uint32_t>{} : it->second;
  }
};

TEST_F(OverlayOptionsFixture, TheSamePlacementTwiceAppendsNothing) {
  apply(kOverlayId, option(1, std::int64_t{4}));
  EXPECT_EQ(state().to_place, std::vector<std::uint32_t>{key(kOverlayId)});
  EXPECT_EQ(anchored(4), std::vector<std::uint32_t>{key(kOverlayId)});
  // The flag is cleared here so that only the second, equal placement could raise it again.
  d.flags().relayout_needed = false;
  apply(kOverlayId, option(1, std::int64_t{4}));
  EXPECT_EQ(state().to_place.size(), 1u);
  EXPECT_FALSE(d.flags().relayout_needed);
  // An equal byte option is unchanged too: a new overlay's side is bottom.
  apply(kOverlayId, option(6, std::int64_t{1}));
  EXPECT_EQ(state().to_place.size(), 1u);
}

TEST_F(OverlayOptionsFixture, APointPlacementWithNaNIsAppliedEachTime) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int i = 0; i < 2; ++i) {
    // The 3 is a marker: it must be gone after each pass, which shows that the equal-looking point
    // was applied again.
    overlay().cached_placement = 3;
    apply(kOverlayId, option(2, record(messages::Point{nan, 1})));
    EXPECT_EQ(overlay().cached_placement, tree::kNoCachedPlacement);
  }
  EXPECT_EQ(state().to_place.size(), 2u);
  apply(kOverlayId, option(2, record(messages::Point{0, 1})));
  apply(kOverlayId, option(2, record(messages::Point{0, 1})));
  // Two entries come from the NaN points, since NaN never equals itself, and one from the first
  // {0, 1}; the repeated {0, 1} adds none. The list may therefore hold the same key more than
  // once.
  EXPECT_EQ(state().to_place.size(), 3u);
}

TEST_F(OverlayOptionsFixture, LeavingANodePlacementDetachesUnlessTheExplicitAnchorIsThatNode) {
  apply(kOverlayId, option(1, std::int64_t{4}));
  apply(kOverlayId, option(3, record(messages::Rect{0, 0, 10, 10})));
  EXPECT_TRUE(anchored(4).empty());
  EXPECT_FALSE(overlay().second_anchor_id);

  // Node 4 is now named by the explicit anchor, and the next line names it by the placement as
  // well.
  apply(kOverlayId, option(13, anchor_word(tree::kAnchorNode, 4)));
  apply(kOverlayId, option(1, std::int64_t{4}));
  EXPECT_EQ(anchored(4), std::vector<std::uint32_t>{key(kOverlayId)}) << "entered once for both anchors";
  apply(kOverlayId, option(3, record(messages::Rect{1, 0, 10, 10})));
  EXPECT_EQ(anchored(4), std::vector<std::uint32_t>{key(kOverlayId)}) << "the explicit anchor keeps it";
  // With the placement a rectangle, the explicit anchor was the last hold on node 4, so moving it
  // to node 2 moves the entry.
  apply(kOverlayId, option(13, anchor_word(tree::kAnchorNode, 2)));
  EXPECT_TRUE(anchored(4).empty());
  EXPECT_EQ(anchored(2), std::vector<std::uint32_t>{key(kOverlayId)});
}

TEST_F(OverlayOptionsFixture, ARequestedAnchorOfKindUnsetAfterNoneIsStoredAndAttachesNothing) {
  apply(kOverlayId, option(13, anchor_word(tree::kAnchorNone, 0)));
  EXPECT_EQ(overlay().requested_kind, tree::kAnchorNone);
  // Both flags are lowered so that the change from none to unset has to raise them itself,
  // although neither kind attaches anything.
  d.flags().overlay_pass[0] = d.flags().overlay_pass[1] = false;
  apply(kOverlayId, option(13));
  EXPECT_EQ(overlay().requested_kind, tree::kAnchorUnset);
  EXPECT_TRUE(d.flags().overlay_pass[0] && d.flags().overlay_pass[1]);
  EXPECT_FALSE(overlay().anchored);
  EXPECT_TRUE(state().anchored.empty());
}

TEST_F(OverlayOptionsFixture, AnAnchorIdMappedToAnotherNodeWaits) {
  // Id 100 now leads to the node whose own id is 4, so the lookup succeeds but the ids disagree.
  d.tree_mut().map_id(100, key(4));
  apply(kOverlayId, option(13, anchor_word(tree::kAnchorNode, 100)));
  EXPECT_EQ(anchored(100), std::vector<std::uint32_t>{key(kOverlayId)});
  EXPECT_EQ(state().waiting, std::vector<std::uint32_t>{key(kOverlayId)});
  // An id without an entry is only entered in the anchor map.
  apply(kOverlayId, option(1, std::int64_t{200}));
  EXPECT_EQ(anchored(200), std::vector<std::uint32_t>{key(kOverlayId)});
  EXPECT_EQ(state().waiting.size(), 1u);
}

TEST_F(OverlayOptionsFixture, OnlyTheFirstMarginAsksForLayoutByItself) {
  apply(kOverlayId, option(9, 4.0));
  EXPECT_TRUE(overlay().option9_seen);
  d.flags().relayout_needed = false;
  // The 1 stands for a placement already computed, which an equal margin must not drop.
  overlay().cached_placement = 1;
  apply(kOverlayId, option(9, 4.0));  // unchanged
  EXPECT_FALSE(d.flags().relayout_needed);
  EXPECT_EQ(overlay().cached_placement, 1);
}

// The window margin applies core-wide from any element: a change drops the
// cached placement of the overlays that took no margin of their own and asks
// for a layout; an equal margin (after the clamp to 0) does nothing.
TEST_F(OverlayOptionsFixture, TheWindowMarginReplacesOnlyOverlaysWithoutTheirOwnMargin) {
  make(12, kOverlay, 2);
  tree::OverlayRecord& own = state().records.at(key(12));
  apply(12, option(9, 4.0));
  // The margin as a double ('d'), an integer ('i') or a text ('t').
  struct Step {
    double margin;
    char form;
    float stored;
    bool changed;
  };
  // The order matters, because each step is compared with the margin the one before it left: -3
  // clamps to 0 and changes the stored 8, after which -0.0 equals that 0. In the text step the
  // number is not sent.
  const Step steps[] = {
      {8.0, 'd', 8, true},
      {8, 'i', 8, false},
      {-3.0, 'd', 0, true},  // clamped
      {-0.0, 'd', 0, false},
      {std::numeric_limits<double>::quiet_NaN(), 'd', 0, false},
      {1, 't', 0, false},  // not a number: ignored
      {2.5, 'd', 2.5f, true},
  };
  for (const Step& s : steps) {
    d.flags().relayout_needed = false;
    overlay().cached_placement = 1;
    own.cached_placement = 1;
    prop::PropPayload margin = s.margin;
    if (s.form == 'i') margin = static_cast<std::int64_t>(s.margin);
    if (s.form == 't') margin = testing::shared("wide");
    // The prop goes to view 4, which has no overlay record, to show that the sender does not
    // matter.
    apply(4, pv(PropKind::SnapToWindowMargin, std::move(margin)));
    EXPECT_EQ(d.snap_margin(), s.stored);
    EXPECT_EQ(d.flags().relayout_needed, s.changed);
    EXPECT_EQ(overlay().cached_placement, s.changed ? tree::kNoCachedPlacement : 1);
    EXPECT_EQ(own.cached_placement, 1) << "its own margin keeps its placement";
  }
}

TEST_F(OverlayOptionsFixture, ADurationDropsTheParentsPositionCacheAndKeepsTheTimedList) {
  tree::classes::ClassContext& cx = d.tree_mut().class_context();
  d.tree_mut().element_mut(key(2)).class_state.state_byte |= tree::classes::kTracksChildPositions;
  cx.child_positions[key(2)] = {};
  // The queue is emptied so that it shows only what the duration adds; the second pass must not
  // add the parent again.
  cx.update_list.clear();
  for (int i = 0; i < 2; ++i) {
    cx.child_positions[key(2)] = {};
    apply(kOverlayId, option(10, 1.5));
    EXPECT_FALSE(cx.child_positions.contains(key(2))) << "also when unchanged";
  }
  EXPECT_EQ(cx.update_list, std::vector<std::uint32_t>{key(2)}) << "the parent is queued once";
  EXPECT_EQ(overlay().option10.seconds, 1u);
  EXPECT_EQ(overlay().option10.nanoseconds, 500'000'000u);
  EXPECT_EQ(state().timed, std::vector<std::uint32_t>{key(kOverlayId)});
  apply(kOverlayId, option(10));
  EXPECT_TRUE(state().timed.empty());
  // The seconds are kept exact to the nanosecond, whatever their size.
  struct Exact {
    double seconds;
    std::uint64_t whole;
    std::uint32_t nanoseconds;
  };
  // A 32-bit float would be too coarse: near 2147483 it steps by 0.25 and would turn .647 into
  // .75. In the last case the fraction rounds to a full 1,000,000,000 nanoseconds, which carries
  // into the seconds and gives 2 and 0.
  for (const Exact& e : {Exact{0.7, 0, 700'000'000}, Exact{3600.25, 3600, 250'000'000},
                         Exact{100000.001, 100000, 1'000'000}, Exact{2147483.647, 2147483, 647'000'000},
                         Exact{1.9999999999, 2, 0}}) {
    apply(kOverlayId, option(10, e.seconds));
    EXPECT_EQ(overlay().option10.seconds, e.whole) << e.seconds;
    EXPECT_EQ(overlay().option10.nanoseconds, e.nanoseconds) << e.seconds;
  }
}

TEST_F(OverlayOptionsFixture, ThePressOutsideOptionMarksAListeningOverlay) {
  ASSERT_TRUE(d.set_event_listener(kOverlayId, 59, true));
  // The queue is drained and each node's own bits are zeroed, so the bits checked below come from
  // option 15 alone.
  for (auto& row : d.tree_mut().take_dirty_nodes()) d.tree_mut().element_mut(row).dirty = 0;
  apply(kOverlayId, option(15, std::int64_t{1}));
  EXPECT_EQ(d.tree().element(key(kOverlayId)).dirty, 0x2u);
  // Options 14 to 16 share one array, indexed by the option number minus 14.
  EXPECT_EQ(overlay().options14_16[1], 1);
}

TEST_F(OverlayOptionsFixture, ReleasingAnOverlayTakesItOutOfThePlacementLists) {
  // The duration and the node placement together enter the overlay in the timed list, the
  // placement list and the anchor map, so the release has something to take out of each.
  apply(kOverlayId, option(10, 2.0));
  apply(kOverlayId, option(1, std::int64_t{4}));
  ASSERT_TRUE(d.apply_op({messages::RemoveChild{2, kOverlayId}}));
  ASSERT_TRUE(d.apply_op({messages::ReleaseNodeRecord{kOverlayId}}));
  EXPECT_TRUE(state().records.empty());
  EXPECT_TRUE(state().timed.empty());
  EXPECT_TRUE(state().to_place.empty());
  EXPECT_TRUE(anchored(4).empty());
}

TEST_F(OverlayOptionsFixture, OptionsOnAnElementWithoutAnOverlayRecordAreDropped) {
  // View 2 has no overlay record, yet the op still succeeds; only the untouched lists show that
  // the option was dropped.
  apply(2, option(1, std::int64_t{4}));
  apply(2, option(13, anchor_word(tree::kAnchorNode, 4)));
  EXPECT_TRUE(state().to_place.empty());
  EXPECT_TRUE(state().anchored.empty());
}

}  // namespace
}  // namespace qel_core::commands
