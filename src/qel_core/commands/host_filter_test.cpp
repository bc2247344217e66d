/*
 * Runs op batches through apply_batch with a filter that records the tag of each command it is
 * asked about. The first test leaves the filter disengaged and checks which commands still reach
 * it. The second engages it and switches its answer from pass to handled to failed, comparing the
 * batch's counts and the dispatcher's tree after each run.
 */
#include "qel_core/commands/host_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "qel_core/commands/batch.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/commands/dispatcher.h"

namespace qel_core::commands {
namespace {

namespace op = messages;
using messages::PropKind;

// Records what reaches it and answers each command with a set outcome.
class RecordingFilter final : public HostFilter {
 public:
  bool engaged() const override { return engaged_; }
  HostOpOutcome filter(op::OpRecord& command) override {
    // The tag is recorded before the answer is chosen, so handled and failed commands show up in
    // the list too.
    seen.push_back(command.tag());
    if (fail) return HostOpOutcome::failed(unknown_node(77));
    if (handle) return HostOpOutcome::handled();
    return HostOpOutcome::pass();
  }
  bool engaged_ = false;
  bool fail = false;
  bool handle = false;
  std::vector<std::uint32_t> seen;
};

// Only the kind is set and the payload stays at its default, because these tests turn on the node
// and the kind.
op::OpRecord set_prop(NodeId node, PropKind kind) {
  messages::PropValue value;
  value.kind = messages::to_byte(kind);
  return {op::SetNativeProp(node, std::move(value))};
}
op::OpRecord listen(NodeId node, std::uint8_t kind) { return {op::SetEventListening{node, kind, 1}}; }

TEST(HostFilterRoute, WithNoComponentOnlyTheApplicationNodesKeymapAndThreeEventsPassTheFilter) {
  struct Case {
    op::OpRecord command;
    bool filtered;
  };
  Dispatcher d;
  // Node 2 has to exist: commands that skip the filter go to the dispatcher, and each case expects
  // no failures.
  ASSERT_TRUE(d.apply_op({op::CreateElement{2, 0}}));
  const std::vector<Case> cases = {
      {set_prop(1, PropKind::Keymap), true},     {set_prop(2, PropKind::Keymap), false},
      {set_prop(1, PropKind::Focusable), false}, {listen(1, kBackPressEvent), true},
      {listen(1, kKeyCommandEvent), true},       {listen(1, kBackProgressEvent), true},
      {listen(1, kNativeEvent), false},          {listen(1, 33), false},
      {listen(2, kBackPressEvent), false},       {{op::InsertChild{0, records::kNoNode, 1, 2}}, false},
  };
  for (const Case& c : cases) {
    // A new filter for each case starts disengaged with an empty list, so its size is 1 or 0 for
    // that one command.
    RecordingFilter filter;
    op::OpList ops{c.command};
    BatchCounters counters;
    const BatchOutcome outcome = apply_batch(d, ops, counters, &filter);
    EXPECT_EQ(filter.seen.size(), c.filtered ? 1u : 0u) << "tag " << c.command.tag();
    EXPECT_EQ(outcome.failed, 0u);
  }
}

TEST(HostFilterRoute, AnEngagedFilterSeesTheCommandsItServesAndItsOutcomesCountLikeTheDispatchers) {
  Dispatcher d;
  RecordingFilter filter;
  filter.engaged_ = true;
  // The node and text made go past it: it would pass them as they came.
  op::OpList ops{{op::CreateElement{2, 0}},
                 {op::CreateText{"a", 3}},
                 listen(2, 7),
                 {op::InsertChild{0, records::kNoNode, 1, 2}},
                 {op::SetStyle{.node = 2}},
                 set_prop(2, PropKind::Focusable),
                 {op::RemoveChild{1, 2}},
                 {op::ReleaseNodeRecord{3}}};
  BatchCounters counters;
  BatchOutcome outcome = apply_batch(d, ops, counters, &filter);
  using op::OpTag;
  EXPECT_EQ(filter.seen, (std::vector<std::uint32_t>{op::to_word(OpTag::SetEventListening),
                                                     op::to_word(OpTag::InsertChild), op::to_word(OpTag::SetStyle),
                                                     op::to_word(OpTag::SetNativeProp), op::to_word(OpTag::RemoveChild),
                                                     op::to_word(OpTag::ReleaseNodeRecord)}));
  // All eight count: six passed by the filter and two that went past it.
  EXPECT_EQ(outcome.applied, 8u);
  // RemoveChild only detached node 2; the release was for node 3, so node 2 is still live.
  EXPECT_TRUE(d.is_live(2)) << "an Apply outcome reaches the dispatcher";

  // Handled commands count as applied and never reach the dispatcher.
  filter.handle = true;
  ops = {{op::CreateElement{4, 0}}, {op::InsertChild{0, records::kNoNode, 1, 4}}};
  outcome = apply_batch(d, ops, counters, &filter);
  // The outcome covers this batch alone, giving 2 and not 10, although the same counters are
  // passed again.
  EXPECT_EQ(outcome.applied, 2u);
  EXPECT_TRUE(d.is_live(4)) << "made without asking the filter";
  EXPECT_TRUE(d.child_ids(1).empty()) << "the handled insertion was not applied";

  // A failure is a recoverable TreeError: counted and the batch goes on.
  filter.handle = false;
  filter.fail = true;
  // Node 2 is live, so the two failures come from the filter's answer and not from an unknown
  // node.
  ops = {listen(2, 7), listen(2, 8)};
  outcome = apply_batch(d, ops, counters, &filter);
  EXPECT_EQ(outcome.failed, 2u);
  EXPECT_EQ(outcome.applied, 0u);
  EXPECT_FALSE(outcome.fatal);
}

}  // namespace
}  // namespace qel_core::commands
