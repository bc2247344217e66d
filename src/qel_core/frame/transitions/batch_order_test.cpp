// The batch-order steps through the watch step: updates made before the
// frame go first, overlays record the element they follow in reading
// order, and the traversal order goes out when the tree changed.
#include "qel_core/messages/element_kinds.h"
#include "qel_core/frame/transitions/batch_order.h"

#include <gtest/gtest.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/transitions/tree_search.h"

namespace qel_core::frame::transitions {
namespace {

namespace vu = records;
using frame::testing::CoreFixture;
using style::StyleInput;
using Lines = std::vector<std::string>;

// What a step sent an overlay: nothing (no SetPaint), or its preceding
// element (possibly none).
using Sent = std::optional<std::optional<records::NodeId>>;
Sent sent_id(records::NodeId id) { return Sent{std::optional<records::NodeId>{id}}; }
const Sent kSentNone = Sent{std::optional<records::NodeId>{}};

struct BatchOrder : ::testing::Test, CoreFixture {
  // The preceding element sent in the overlay's last paint record of a
  // step; none when no SetPaint went for it.
  Sent sent_preceding(records::NodeId overlay) {
    Sent sent;
    if (std::optional<std::vector<vu::ViewUpdate>> batch = watch_step(core)) {
      for (const vu::ViewUpdate& u : *batch) {
        if (const auto* p = u.get_if<vu::SetPaint>(); p && p->node == overlay) sent = p->paint->preceding_element;
      }
    }
    return sent;
  }
  // Anchors the overlay to an element; the next step resolves it.
  void anchor(records::NodeId overlay, records::NodeId to) {
    tree::OverlayRecord& r = record(overlay);
    r.anchor_kind = 1;
    r.anchor_id = to;
    core.tree().overlays().anchor_changes.push_back(overlay);
    core.tree().commit_marks().overlay_flow_dirty = true;
  }
  tree::OverlayRecord& record(records::NodeId id) { return core.tree().overlays().records.at(key(id)); }
};

TEST_F(BatchOrder, UpdatesMadeBeforeTheFrameGoFirstInTheirOrder) {
  box(3, 10, 10);
  insert(1, 3);
  (void)step();
  core.tree().commit_marks().pre_frame_updates.emplace_back(vu::RefreshShader{41});
  core.tree().commit_marks().pre_frame_updates.emplace_back(vu::RefreshShader{43});
  style(3, {{"width", StyleInput::num(20)}, {"height", StyleInput::num(10)}});
  EXPECT_EQ(step(), (Lines{"RefreshShader 41", "RefreshShader 43", "SetFrame 3 0 0 20 10", "SetTraversalOrder 1 3"}));
  EXPECT_TRUE(core.tree().commit_marks().pre_frame_updates.empty());
}

TEST_F(BatchOrder, TheTraversalOrderGoesOutWhenTheTreeChangedAndOnlyThen) {
  box(3, 10, 10);
  box(5, 10, 10);
  box(7, 10, 10);
  insert(5, 7);
  insert(1, 3);
  insert(1, 5);
  EXPECT_EQ(only(step(), "SetTraversalOrder"), (Lines{"SetTraversalOrder 1 3 5 7"}));
  style(7, {{"backgroundColor", StyleInput::str("red")}, {"width", StyleInput::num(10)},
            {"height", StyleInput::num(10)}});
  EXPECT_EQ(only(step(), "SetTraversalOrder"), Lines{}) << "a repaint changes no order";
  insert_before(1, 5, 3);
  EXPECT_EQ(only(step(), "SetTraversalOrder"), (Lines{"SetTraversalOrder 1 5 7 3"}));
  // Alone in the batch it is still handed out.
  core.tree().commit_marks().traversal_order_dirty = true;
  EXPECT_EQ(step(), (Lines{"SetTraversalOrder 1 5 7 3"}));
}

// Leaves and subtrees alternate at every depth: each element follows
// everything below its earlier siblings.
TEST_F(BatchOrder, TheTraversalOrderIsTreeOrderAtEveryDepth) {
  for (records::NodeId id : {3, 5, 7, 9, 11, 13, 15, 17}) box(id, 10, 10);
  insert(5, 7);
  insert(3, 5);
  insert(3, 9);
  insert(13, 15);
  for (records::NodeId id : {3, 11, 13, 17}) insert(1, id);
  EXPECT_EQ(only(step(), "SetTraversalOrder"), (Lines{"SetTraversalOrder 1 3 5 7 9 11 13 15 17"}));
  // A subtree moved before a leaf, and the leaf's sibling removed.
  insert_before(1, 13, 11);
  remove(3, 9);
  EXPECT_EQ(only(step(), "SetTraversalOrder"), (Lines{"SetTraversalOrder 1 3 5 7 13 15 11 17"}));
}

TEST_F(BatchOrder, AnAnchoredOverlayRecordsTheElementBeforeItInReadingOrder) {
  // 3 holds 5 (holding 13), the overlay 9, and 11; the overlay follows 13.
  box(3, 50, 50);
  box(5, 10, 10);
  box(13, 5, 5);
  insert(5, 13);
  create(9, messages::element_kind::kOverlay);
  box(11, 10, 10);
  for (records::NodeId id : {5, 9, 11}) insert(3, id);
  insert(1, 3);
  (void)step();
  // Without an anchor nothing is recorded.
  create(15);
  insert(1, 15);
  EXPECT_EQ(sent_preceding(9), Sent{});
  EXPECT_EQ(record(9).preceding_element, std::nullopt);

  anchor(9, 11);
  EXPECT_EQ(sent_preceding(9), sent_id(13));
  // Nothing moved: the overlay's paint record does not go again.
  create(19);
  insert(1, 19);
  EXPECT_EQ(sent_preceding(9), Sent{});
  // The earlier sibling leaves: the parent, being mounted, is the one.
  remove(3, 5);
  EXPECT_EQ(sent_preceding(9), sent_id(3));
}

TEST_F(BatchOrder, AnOverlayHoldingAListBoxFollowsNothing) {
  box(3, 50, 50);
  box(5, 10, 10);
  create(9, messages::element_kind::kOverlay);
  create(21);
  create(23);
  insert(9, 21);
  insert(21, 23);
  for (records::NodeId id : {5, 9}) insert(3, id);
  insert(1, 3);
  (void)step();
  anchor(9, 5);
  EXPECT_EQ(sent_preceding(9), sent_id(5));
  tree::ElementNode& list_box = core.tree().element_mut(key(23));  // two levels down
  list_box.side_mut().accessibility = std::make_unique<tree::AccessibilityRecord>();
  list_box.accessibility()->role = kListBoxRole;
  core.tree().commit_marks().overlay_flow_dirty = true;
  EXPECT_EQ(sent_preceding(9), kSentNone);
}

}  // namespace
}  // namespace qel_core::frame::transitions
