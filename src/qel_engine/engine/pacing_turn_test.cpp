// The mount budget and paced attaching through the engine's turns: content
// inserted into a mounted cell of a scroll view mounts freely up to 64
// mounts in the frame; past them the content below the visible area
// reaches the UI thread 32 views per ticked frame, nearest first, while
// visible content goes out at once; a turn that no tick started mounts
// nothing off-screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/messages/element_kinds.h"
#include "qel_core/style/style_object.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace op = qel_core::messages;
namespace ee = qel_core::messages;
namespace vu = qel_core::records;
using qel_core::records::NodeId;

constexpr NodeId kScroll = 1001;
constexpr NodeId kSpacer = 1003;
constexpr NodeId kContent = 1005;

qel_core::style::StyleEntries sized(float width, float height) {
  qel_core::style::StyleEntries entries;
  qel_core::style::ComputedStyle scratch;
  auto num = qel_core::style::StyleInput::num;
  if (width > 0) (void)qel_core::style::apply_object_property(entries, scratch, "width", num(width));
  (void)qel_core::style::apply_object_property(entries, scratch, "height", num(height));
  (void)qel_core::style::apply_object_property(entries, scratch, "flexShrink", num(0));
  return entries;
}

class PacingTurns : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.start_with("", sink);
    ASSERT_TRUE(engine.state);
    tick();
    // A 200 x 400 scroll view whose content cell starts with 1000 of
    // spacer.
    make(kScroll, qel_core::messages::element_kind::kScroll, sized(200, 400));
    make(kContent, qel_core::messages::element_kind::kCell, {});
    make(kSpacer, 0, sized(0, 1000));
    engine.queue({op::InsertChild{0, qel_core::records::kNoNode, kContent, kSpacer}});
    engine.queue({op::InsertChild{0, qel_core::records::kNoNode, kScroll, kContent}});
    engine.queue({op::InsertChild{0, qel_core::records::kNoNode, qel_core::records::kRootNode, kScroll}});
    tick();
  }
  void TearDown() override { engine.stop(); }

  void make(NodeId id, std::uint8_t kind, qel_core::style::StyleEntries style) {
    engine.queue({op::CreateElement{id, kind}});
    op::SetStyle command;
    command.node = id;
    command.declarations = std::move(style);
    engine.queue({std::move(command)});
  }
  void tick() {
    ASSERT_TRUE(dispatch_event(*engine.state, ee::FrameTick{}, engine.record->receiver));
  }
  // The content view's children whose views the batches since the last call
  // inserted.
  std::vector<NodeId> inserted() {
    std::vector<NodeId> out;
    for (const auto& batch : sink->batches) {
      for (const vu::ViewUpdate& u : batch) {
        const auto* insert = u.get_if<vu::InsertView>();
        if (insert && insert->parent == kContent) out.push_back(insert->child);
      }
    }
    sink->batches.clear();
    return out;
  }
  std::vector<NodeId> rows(NodeId first, int count, bool before_spacer = false) {
    std::vector<NodeId> ids;
    for (int i = 0; i < count; ++i) {
      const NodeId id = first + 2 * static_cast<NodeId>(i);
      make(id, 0, sized(0, 10));
      engine.queue({before_spacer ? op::InsertChild{1, kSpacer, kContent, id}
                                  : op::InsertChild{0, qel_core::records::kNoNode, kContent, id}});
      ids.push_back(id);
    }
    return ids;
  }
  // Whether the turns since the last call asked the UI thread for a frame.
  bool asked_for_frame() {
    const std::vector<std::string> calls = sink->take_calls();
    return std::find(calls.begin(), calls.end(), "frame") != calls.end();
  }
  static std::vector<NodeId> slice(const std::vector<NodeId>& ids, std::size_t from, std::size_t count) {
    return {ids.begin() + static_cast<std::ptrdiff_t>(from), ids.begin() + static_cast<std::ptrdiff_t>(from + count)};
  }

  qel_engine::testing::ScriptEngine engine;
  std::shared_ptr<qel_engine::testing::RecordingSink> sink = std::make_shared<qel_engine::testing::RecordingSink>();
};

TEST_F(PacingTurns, PastSixtyFourMountsOffScreenContentArrivesThirtyTwoViewsPerTickedFrame) {
  (void)inserted();
  // The op batch mounts as it inserts: the three rows before the spacer and
  // 61 of the others make 64 mounts; the rest wait. Of those, the frame's
  // paced attaching mounts the 32 nearest, in order below the spacer.
  const std::vector<NodeId> visible = rows(5001, 3, true);
  const std::vector<NodeId> waiting = rows(7001, 200);
  tick();
  std::vector<NodeId> first = visible;
  const std::vector<NodeId> free = slice(waiting, 0, 61 + 32);
  first.insert(first.end(), free.begin(), free.end());
  EXPECT_EQ(inserted(), first);
  // The waiting views ask for the frames that mount them.
  EXPECT_TRUE(asked_for_frame());
  // A turn that no tick started mounts nothing off-screen.
  run_turn(*engine.state);
  EXPECT_TRUE(inserted().empty());
  tick();
  EXPECT_EQ(inserted(), slice(waiting, 93, 32));
  EXPECT_TRUE(asked_for_frame());
  tick();
  EXPECT_EQ(inserted(), slice(waiting, 125, 32));
  tick();
  EXPECT_EQ(inserted(), slice(waiting, 157, 32));
  tick();
  EXPECT_EQ(inserted(), slice(waiting, 189, 11));
  // The last ones are mounted: nothing asks for another frame.
  (void)asked_for_frame();
  tick();
  EXPECT_TRUE(inserted().empty());
  EXPECT_FALSE(asked_for_frame());
}

// A long scroll view through the turns: 10,000 rows joining the scroll view
// below a lead of 1,000 are decided without geometry and none gets a view
// while they lie far from the visible area. Scrolled among them, the turns
// bring the near band in (the visible rows in the first frame); scrolled
// back, those views are taken out again. (The content cell is placed out
// of the flow, over the lead.)
TEST_F(PacingTurns, RowsOfALongScrollViewGetViewsOnlyNearTheVisibleArea) {
  constexpr int kRows = 10'000;
  constexpr NodeId kLead = 1007;
  make(kLead, 0, sized(0, 1000));
  engine.queue({op::InsertChild{0, qel_core::records::kNoNode, kScroll, kLead}});
  std::vector<NodeId> rows;
  for (int i = 0; i < kRows; ++i) {
    const NodeId id = 20001 + 2 * static_cast<NodeId>(i);
    make(id, 0, sized(0, 10));
    engine.queue({op::InsertChild{0, qel_core::records::kNoNode, kScroll, id}});
    rows.push_back(id);
  }
  sink->batches.clear();
  tick();
  // The row at index i lies at 1,000 + 10 i, past the lead.
  const auto index_of = [&](NodeId id) { return static_cast<int>((id - 20001) / 2); };
  struct Seen {
    std::vector<int> made, inserted, removed;
  };
  const auto take = [&] {
    Seen seen;
    for (const auto& batch : sink->batches) {
      for (const vu::ViewUpdate& u : batch) {
        if (const auto* c = u.get_if<vu::CreateView>(); c && c->node >= 20001) seen.made.push_back(index_of(c->node));
        if (const auto* in = u.get_if<vu::InsertView>(); in && in->parent == kScroll && in->child >= 20001) {
          seen.inserted.push_back(index_of(in->child));
        }
        if (const auto* r = u.get_if<vu::RemoveView>(); r && r->node >= 20001) seen.removed.push_back(index_of(r->node));
      }
    }
    sink->batches.clear();
    return seen;
  };
  const auto run = [](int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
  };
  Seen first = take();
  EXPECT_TRUE(first.made.empty()) << "the near band [-400, 800) holds no row";
  EXPECT_TRUE(first.inserted.empty());

  // At 2,000 the near band [1,600, 2,800) holds rows 60 to 179 (the jump's
  // velocity may stretch the bands further down) and the visible band rows
  // 100 to 139, which mount in the first frame; what pacing holds back
  // follows in the next ones. Each view is made once, in row order.
  ASSERT_TRUE(dispatch_event(*engine.state, EngineEvent(ee::ScrollOffset{{0, 2000}, kScroll, 1}),
                             engine.record->receiver));
  tick();
  Seen scrolled = take();
  for (int i = 100; i < 140; ++i) {
    EXPECT_NE(std::find(scrolled.inserted.begin(), scrolled.inserted.end(), i), scrolled.inserted.end()) << i;
  }
  for (int frame = 0; frame < 3; ++frame) {
    tick();
    const Seen more = take();
    scrolled.inserted.insert(scrolled.inserted.end(), more.inserted.begin(), more.inserted.end());
    scrolled.made.insert(scrolled.made.end(), more.made.begin(), more.made.end());
  }
  ASSERT_FALSE(scrolled.inserted.empty());
  EXPECT_EQ(scrolled.inserted.front(), 60);
  EXPECT_TRUE(std::is_sorted(scrolled.inserted.begin(), scrolled.inserted.end()));
  EXPECT_EQ(scrolled.made, scrolled.inserted);
  EXPECT_LE(scrolled.inserted.size(), 500u) << "only the bands, not the 10,000 rows";
  std::vector<int> near = scrolled.inserted;
  near.resize(std::min<std::size_t>(near.size(), 120));
  EXPECT_EQ(near, run(60, 180));

  // Back at the top the far band [-1,200, 1,600) leaves them all outside.
  ASSERT_TRUE(dispatch_event(*engine.state, EngineEvent(ee::ScrollOffset{{0, 0}, kScroll, 2}),
                             engine.record->receiver));
  tick();
  Seen back = take();
  std::sort(back.removed.begin(), back.removed.end());
  std::sort(scrolled.inserted.begin(), scrolled.inserted.end());
  EXPECT_EQ(back.removed, scrolled.inserted);
  EXPECT_TRUE(back.inserted.empty());
}

}  // namespace
}  // namespace qel_engine::engine
