/*
 * Checks how overlays are unregistered, how their anchors are found and how host entries are taken
 * down. The fixture pairs a real element tree with a separate OverlayState whose lists and records
 * the tests fill by hand, so a test can also set up states such as a stale position or a doubled
 * entry. Each test then calls the function and compares the lists, maps and records left behind.
 */
#include "qel_core/tree/overlay.h"

#include <gtest/gtest.h>

#include "qel_core/tree/element_tree.h"

namespace qel_core::overlay {
namespace {

using core::ElementKind;

// Element ids start at 2 and go up in twos, so the first three elements made in a test have the
// ids 2, 4 and 6.
struct OverlayFixture : ::testing::Test {
  core::ElementTree tree;
  OverlayState state;
  node_id::NodeId next_id = 2;

  // With `layout` false the element is created without a layout style, which the anchor test needs
  // for ancestors that cannot serve as a box.
  std::uint32_t make(std::optional<std::uint32_t> parent = std::nullopt, bool layout = true,
                     ElementKind kind = ElementKind::view) {
    std::optional<core::LayoutStyleRecord> style;
    if (layout) style.emplace();
    const std::uint32_t k = tree.create_element(next_id, kind, style);
    next_id += 2;
    if (parent) tree.append_child(*parent, k);
    return k;
  }
  // An overlay element listed in the ordered and first indexed lists, with
  // an overlay layout node of its own.
  std::uint32_t overlay(bool first_indexed = true) {
    const std::uint32_t k = make();
    OverlayRecord r;
    r.layout = tree.layout_tree().new_node(core::LayoutStyleRecord());
    // Read before the push, so it equals the index the key is about to get; `first_index` below
    // follows the same rule.
    r.ordered_index = static_cast<std::uint32_t>(state.ordered.size());
    state.ordered.push_back(k);
    if (first_indexed) {
      r.first_index = static_cast<std::uint32_t>(state.first_indexed.size());
      state.first_indexed.push_back(k);
    }
    state.records[k] = r;
    return k;
  }
};

// The indexed lists fill the gap with their last entry, so {a, b, c} without a becomes {c, b} and
// c's positions change from 2 to 0. `further` has no stored positions and keeps its order: {c, a,
// b} becomes {c, b}.
TEST_F(OverlayFixture, UnregisteringMovesTheLastEntryIntoTheGap) {
  const std::uint32_t a = overlay();
  const std::uint32_t b = overlay();
  const std::uint32_t c = overlay();
  // Copied beforehand because the record that holds this layout key is gone after the call.
  const core::NodeKey a_layout = state.records[a].layout;
  state.further = {c, a, b};
  unregister(state, tree.layout_tree(), a);
  EXPECT_EQ(state.ordered, (std::vector<std::uint32_t>{c, b}));
  EXPECT_EQ(state.first_indexed, (std::vector<std::uint32_t>{c, b}));
  EXPECT_EQ(state.records[c].ordered_index, 0u);
  EXPECT_EQ(*state.records[c].first_index, 0u);
  EXPECT_EQ(state.further, (std::vector<std::uint32_t>{c, b}));
  EXPECT_FALSE(state.records.contains(a));
  EXPECT_FALSE(tree.layout_tree().contains(a_layout));
  EXPECT_FALSE(state.frame_requested);
}

TEST_F(OverlayFixture, UnregisteringTheLastEntryTouchesNoOtherRecord) {
  const std::uint32_t a = overlay();
  const std::uint32_t b = overlay();
  // b is last in both lists, so nothing moves into its place. The value 7 would be overwritten if
  // the call rewrote positions it has no need to touch.
  state.records[a].ordered_index = 7;  // a stale position is left alone
  unregister(state, tree.layout_tree(), b);
  EXPECT_EQ(state.ordered, (std::vector<std::uint32_t>{a}));
  EXPECT_EQ(state.records[a].ordered_index, 7u);
  EXPECT_EQ(*state.records[a].first_index, 0u);
}

TEST_F(OverlayFixture, OpenAndAnchoredOverlaysLeaveTheirListsAndMaps) {
  const std::uint32_t a = overlay(false);
  const std::uint32_t b = overlay(false);
  OverlayRecord& r = state.records[a];
  r.open = true;
  r.anchored = true;
  r.anchored_id = 40;
  r.second_anchor_id = 42;
  r.frame_request = 3;
  // a is listed twice on purpose: both entries must go, yet the count falls by only one, from 2 to
  // 1.
  state.open = {a, b, a};
  state.open_count = 2;
  // a is the sole overlay under 40, so that map entry must vanish, while the one under 42 stays
  // for b.
  state.anchored[40] = {a};
  state.anchored[42] = {a, b};
  unregister(state, tree.layout_tree(), a);
  EXPECT_EQ(state.open, (std::vector<std::uint32_t>{b}));
  EXPECT_EQ(state.open_count, 1u);
  EXPECT_FALSE(state.anchored.contains(40));
  EXPECT_EQ(state.anchored[42], (std::vector<std::uint32_t>{b}));
  // The record had a `frame_request` set; in the first test it had none and the flag stayed false.
  EXPECT_TRUE(state.frame_requested);
  forget_anchored(state, 99, b);  // no such anchor
  forget_anchored(state, 42, a);  // no longer listed
  EXPECT_EQ(state.anchored[42], (std::vector<std::uint32_t>{b}));
}

TEST_F(OverlayFixture, AnchorsFollowTheirKind) {
  const std::uint32_t root = make();
  const std::uint32_t plain = make(root, false);
  const std::uint32_t inline_text = make(root, false, ElementKind::text);
  tree.element_mut(inline_text).inline_text = true;
  const std::uint32_t under_plain = make(plain, false);
  const std::uint32_t under_text = make(inline_text, false);
  const std::uint32_t target = make(root);
  // Kind 0 looks upward for an ancestor to anchor to. `plain` has no layout, so the search goes on
  // to `root`, while inline text is accepted although it has no layout either.
  for (const std::uint32_t k : {under_plain, under_text}) state.records[k].anchor_kind = 0;
  EXPECT_EQ(anchor_key(state, tree, under_plain), root);
  EXPECT_EQ(anchor_key(state, tree, under_text), inline_text);
  state.records[under_plain].anchor_kind = 1;
  state.records[under_plain].anchor_id = tree.element(target).id;
  EXPECT_EQ(anchor_key(state, tree, under_plain), target);
  state.records[under_plain].anchor_id = 9999;
  EXPECT_EQ(anchor_key(state, tree, under_plain), std::nullopt);
  // `root` is still an ancestor that kind 0 would take, but kind 3 does not fall back to it.
  state.records[under_plain].anchor_kind = 3;
  EXPECT_EQ(anchor_key(state, tree, under_plain), std::nullopt);
  EXPECT_EQ(anchor_key(state, tree, root), std::nullopt);  // no overlay record

  // Kind 1 has its element key turned into that element's id, here 12, and the second argument is
  // not used. For kind 4 the second argument comes back as it is.
  EXPECT_EQ(anchor_by_id(tree, {1, target}, {0, 5}), (StoredAnchor{1, tree.element(target).id}));
  EXPECT_EQ(anchor_by_id(tree, {4, target}, {4, 5}), (StoredAnchor{4, 5}));
}

// Only notes the calls and leaves the tree alone, so the content element is still live for every
// case that follows.
struct RecordingActions final : HostActions {
  std::vector<std::uint32_t> detached;
  std::vector<node_id::NodeId> removed;
  void detach_node_by_key(std::uint32_t key) override { detached.push_back(key); }
  void remove_element(node_id::NodeId id) override { removed.push_back(id); }
};

TEST_F(OverlayFixture, HostEntriesDetachTheirContentAndRemoveTheirHost) {
  const std::uint32_t root = make();
  const std::uint32_t content = make(root);
  const node_id::NodeId content_id = tree.element(content).id;
  struct Case {
    HostEntry entry;
    std::vector<std::uint32_t> detached;
    std::vector<node_id::NodeId> removed;
  };
  // An entry holds its kind, the content's id and the host's id. Kind 2 asks for nothing, kind 1
  // for both actions and kind 4 for the removal only. Content is detached by key, whereas the host
  // is removed by id, and no element with id 50 needs to exist.
  const std::vector<Case> cases = {
      {{2, content_id, 50}, {}, {}},
      {{1, content_id, 50}, {content}, {50}},
      // The host is the content itself: detached, not removed.
      {{3, content_id, content_id}, {content}, {}},
      {{4, content_id, 50}, {}, {50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.kind);
    RecordingActions actions;
    // Set again for each case, since the call erases the entry.
    state.hosts[7] = c.entry;
    remove_host_entry(state, tree, 7, actions);
    EXPECT_FALSE(state.hosts.contains(7));
    EXPECT_EQ(actions.detached, c.detached);
    EXPECT_EQ(actions.removed, c.removed);
  }
  RecordingActions none;
  remove_host_entry(state, tree, 7, none);  // no entry
  EXPECT_TRUE(none.detached.empty() && none.removed.empty());
}

}  // namespace
}  // namespace qel_core::overlay
