#include "qel_core/commands/batch.h"

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_util/log.h"
#include "qel_core/commands/dispatcher.h"

namespace qel_core::commands {
namespace {

using messages::OpRecord;
using qel_util::log::Level;

struct Captured {
  Level level;
  std::string target;
  std::string message;
};

class CapturingLogger : public qel_util::log::Logger {
 public:
  bool enabled(Level, std::string_view) const override { return true; }
  void log(const qel_util::log::Record& r) override {
    lines.push_back({r.level, std::string(r.target), std::string(r.message)});
  }
  std::vector<Captured> lines;
};

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel_util::log::reset_for_testing();
    qel_util::log::set_logger(&logger, Level::Trace);
  }
  void TearDown() override { qel_util::log::reset_for_testing(); }
  CapturingLogger logger;
};

OpRecord create(NodeId id) { return {messages::CreateElement{id, 0}}; }
OpRecord insert(NodeId parent, NodeId child) { return {messages::InsertChild{0, records::kNoNode, parent, child}}; }
OpRecord release(NodeId id) { return {messages::ReleaseNodeRecord{id}}; }

TEST_F(BatchTest, ARecoverableErrorIsLoggedAndTheBatchGoesOn) {
  Dispatcher d;
  messages::OpList ops = {create(2), release(2), insert(1, 2), create(4), insert(1, 4)};
  BatchCounters counters;
  BatchOutcome out = apply_batch(d, ops, counters);
  EXPECT_TRUE(ops.empty());
  EXPECT_EQ(out.applied, 4u);
  EXPECT_EQ(out.failed, 1u);
  EXPECT_FALSE(out.fatal);
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_EQ(logger.lines[0].level, Level::Error);
  EXPECT_EQ(logger.lines[0].target, "qel_engine");
  EXPECT_EQ(logger.lines[0].message, "invalid op: UnknownNode(2)");
  EXPECT_EQ(d.child_ids(1), std::vector<NodeId>{4});
}

TEST_F(BatchTest, AFatalErrorStopsTheBatch) {
  Dispatcher d{DispatcherSettings{.node_limit = 2}};
  messages::OpList ops = {create(2), create(4), create(6), insert(1, 2)};
  BatchCounters counters;
  BatchOutcome out = apply_batch(d, ops, counters);
  EXPECT_EQ(out.applied, 1u);
  ASSERT_TRUE(out.fatal);
  EXPECT_EQ(to_string(*out.fatal), "TooManyNodes(2)");
  EXPECT_EQ(out.fatal_message, "the app created more than 2 nodes and was stopped");
  EXPECT_TRUE(logger.lines.empty());
  // The insertion after the fatal command was never applied.
  EXPECT_TRUE(d.child_ids(1).empty());
  EXPECT_TRUE(ops.empty());
}

// The native calls after a fatal command never run: their work is released
// and their ids are owed an answer; a call-ready mark carries no call.
TEST_F(BatchTest, NativeCallsAfterAFatalCommandAreReleasedAndListedForAnAnswer) {
  Dispatcher d{DispatcherSettings{.node_limit = 1}};
  int ran = 0;
  auto work = std::make_shared<std::move_only_function<void()>>([&] { ++ran; });
  auto body = std::make_shared<records::CallBody>(
      [&](records::ServiceRequests&) -> std::expected<records::CallResult, std::string> {
        ++ran;
        return records::CallResult{};
      });
  auto call = [](messages::CoreCallKind kind, std::uint64_t operand, auto run, auto call_body) {
    messages::CoreCall c;
    c.kind = kind;
    c.operand = operand;
    c.run = std::move(run);
    c.call = std::move(call_body);
    return OpRecord{std::move(c)};
  };
  using Kind = messages::CoreCallKind;
  messages::OpList ops;
  ops.push_back(create(2));
  ops.push_back(call(Kind::RunAgainstCore, 7, nullptr, body));
  ops.push_back(call(Kind::SpawnTask, 0, work, nullptr));
  ops.push_back(call(Kind::MarkCallReady, 3, work, nullptr));
  ops.push_back(call(Kind::RunAgainstComponentHost, 9, nullptr, body));
  ops.push_back(insert(1, 2));
  // The same command before the fatal one runs and is owed nothing here.
  messages::OpList first;
  first.push_back(call(Kind::SpawnTask, 5, work, nullptr));
  first.append(std::move(ops));
  BatchCounters counters;
  BatchOutcome out = apply_batch(d, first, counters);
  ASSERT_TRUE(out.fatal);
  EXPECT_EQ(out.dropped_calls, (std::vector<std::uint32_t>{7, 0, 9}));
  EXPECT_EQ(ran, 1) << "only the call before the fatal command ran";
  // The released calls let go of their work: only the test holds it now.
  EXPECT_EQ(work.use_count(), 1);
  EXPECT_EQ(body.use_count(), 1);
}

// A command's payload is released as soon as the command is applied,
// before the next command runs, not when its block leaves the buffer:
// without a filter, through a filter that passes it on, and through one
// that hands back a command of its own.
TEST_F(BatchTest, ACommandsPayloadIsReleasedBeforeTheNextCommandRuns) {
  class PassingFilter final : public HostFilter {
   public:
    explicit PassingFilter(bool takes) : takes_(takes) {}
    bool engaged() const override { return true; }
    HostOpOutcome filter(OpRecord& command) override {
      return takes_ ? HostOpOutcome::apply(std::move(command)) : HostOpOutcome::pass();
    }

   private:
    bool takes_;
  };
  struct Case {
    const char* name;
    std::optional<bool> filter_takes;  // none: no filter
  };
  for (const Case& c : {Case{"no filter", std::nullopt}, Case{"a filter that passes", false},
                        Case{"a filter that hands back the command", true}}) {
    SCOPED_TRACE(c.name);
    using Work = std::move_only_function<void()>;
    auto spawn = [](std::shared_ptr<Work> run) {
      messages::CoreCall call;
      call.kind = messages::CoreCallKind::SpawnTask;
      call.run = std::move(run);
      return OpRecord{std::move(call)};
    };
    auto first = std::make_shared<Work>([] {});
    const std::weak_ptr<Work> first_held = first;
    std::optional<bool> first_released;
    messages::OpList ops;
    ops.push_back(spawn(std::move(first)));
    ops.push_back(spawn(std::make_shared<Work>([&] { first_released = first_held.expired(); })));
    Dispatcher d;
    BatchCounters counters;
    std::optional<PassingFilter> filter;
    if (c.filter_takes) filter.emplace(*c.filter_takes);
    const BatchOutcome out = apply_batch(d, ops, counters, filter ? &*filter : nullptr);
    EXPECT_EQ(out.applied, 2u);
    ASSERT_TRUE(first_released.has_value()) << "the second command ran";
    EXPECT_TRUE(*first_released);
  }
}

TEST_F(BatchTest, OnlyShapeChangesMarkTheTreeChanged) {
  struct Case {
    const char* name;
    std::vector<OpRecord> before;  // applied first, in a batch of its own
    std::vector<OpRecord> ops;
    bool changed;
  };
  std::vector<Case> cases;
  cases.push_back({"create element", {}, {create(2)}, true});
  cases.push_back({"create text", {}, {OpRecord{messages::CreateText{"a", 2}}}, true});
  cases.push_back({"a failed create", {create(2)}, {create(2)}, true});
  cases.push_back({"insert", {create(2)}, {insert(1, 2)}, false});
  cases.push_back({"remove child", {create(2), insert(1, 2)}, {OpRecord{messages::RemoveChild{1, 2}}}, true});
  cases.push_back({"release", {create(2)}, {release(2)}, false});
  for (auto& c : cases) {
    Dispatcher d;
    BatchCounters counters;
    messages::OpList before, ops;
    for (const OpRecord& r : c.before) before.push_back(r);
    for (const OpRecord& r : c.ops) ops.push_back(r);
    apply_batch(d, before, counters);
    counters.tree_changed = false;
    const uint64_t applied = counters.applied;
    apply_batch(d, ops, counters);
    EXPECT_EQ(counters.tree_changed, c.changed) << c.name;
    EXPECT_EQ(counters.applied - applied, c.ops.size()) << c.name;
  }
}

// The buffer keeps its blocks for the next batches, up to the kept
// capacity; the commands of a batch spread over several blocks, one of them
// linked in partly filled, are applied in their order.
TEST_F(BatchTest, TheBufferKeepsItsBlocksUpToTheKeptCapacity) {
  struct Case {
    std::size_t commands;
    std::size_t kept;  // the buffer's capacity after the batch
  };
  // Each batch is two lists' commands, the second's blocks linked after the
  // first's: 100 commands are two partly filled blocks.
  const Case cases[] = {{100, 2 * messages::kOpBlockRecords},
                        {3 * messages::kOpBlockRecords, 4 * messages::kOpBlockRecords},
                        {kKeptOpCapacity, kKeptOpCapacity},
                        {40'000, kKeptOpCapacity}};
  for (const Case& c : cases) {
    Dispatcher d;
    BatchCounters counters;
    messages::OpList ops, linked;
    for (std::size_t i = 0; i < c.commands / 2; ++i) ops.push_back(insert(1, 4));
    for (std::size_t i = c.commands / 2; i < c.commands; ++i) linked.push_back(insert(1, 4));
    ops.append(std::move(linked));
    const BatchOutcome out = apply_batch(d, ops, counters);
    EXPECT_EQ(out.taken, c.commands) << c.commands;
    EXPECT_TRUE(ops.empty()) << c.commands;
    EXPECT_EQ(ops.capacity(), c.kept) << c.commands;
  }
}

TEST_F(BatchTest, CommandsLinkedFromSeveralListsApplyInOrder) {
  Dispatcher d;
  BatchCounters counters;
  messages::OpList ops, linked;
  // Children of the root inserted at its end: the order of the insertions
  // is the order of the root's children.
  std::vector<NodeId> expected;
  for (NodeId id = 2; id < 2 + 2 * 1500; id += 2) {
    messages::OpList& into = id < 1000 ? ops : linked;
    into.push_back(create(id));
    into.push_back(insert(1, id));
    expected.push_back(id);
  }
  ops.append(std::move(linked));
  ops.push_back(create(9000));
  ops.push_back(insert(1, 9000));
  expected.push_back(9000);
  const BatchOutcome out = apply_batch(d, ops, counters);
  EXPECT_EQ(out.applied, 2 * expected.size());
  EXPECT_EQ(d.child_ids(1), expected);
}

}  // namespace
}  // namespace qel_core::commands
