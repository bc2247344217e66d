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

}  // namespace
}  // namespace qel_engine::engine
