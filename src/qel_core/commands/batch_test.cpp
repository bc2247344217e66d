#include "qel_core/commands/batch.h"

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel_util/log.h"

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
  std::vector<OpRecord> ops = {create(2), release(2), insert(1, 2), create(4), insert(1, 4)};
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
  std::vector<OpRecord> ops = {create(2), create(4), create(6), insert(1, 2)};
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
  std::vector<OpRecord> ops;
  ops.push_back(create(2));
  ops.push_back(call(Kind::RunAgainstCore, 7, nullptr, body));
  ops.push_back(call(Kind::SpawnTask, 0, work, nullptr));
  ops.push_back(call(Kind::MarkCallReady, 3, work, nullptr));
  ops.push_back(call(Kind::RunAgainstComponentHost, 9, nullptr, body));
  ops.push_back(insert(1, 2));
  // The same command before the fatal one runs and is owed nothing here.
  std::vector<OpRecord> first;
  first.push_back(call(Kind::SpawnTask, 5, work, nullptr));
  first.insert(first.end(), std::make_move_iterator(ops.begin()), std::make_move_iterator(ops.end()));
  BatchCounters counters;
  BatchOutcome out = apply_batch(d, first, counters);
  ASSERT_TRUE(out.fatal);
  EXPECT_EQ(out.dropped_calls, (std::vector<std::uint32_t>{7, 0, 9}));
  EXPECT_EQ(ran, 1) << "only the call before the fatal command ran";
  // The released calls let go of their work: only the test holds it now.
  EXPECT_EQ(work.use_count(), 1);
  EXPECT_EQ(body.use_count(), 1);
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
    apply_batch(d, c.before, counters);
    counters.tree_changed = false;
    const uint64_t applied = counters.applied;
    const size_t n = c.ops.size();
    apply_batch(d, c.ops, counters);
    EXPECT_EQ(counters.tree_changed, c.changed) << c.name;
    EXPECT_EQ(counters.applied - applied, n) << c.name;
  }
}

TEST_F(BatchTest, TheBufferKeepsItsStorageUpToTheKeptCapacity) {
  Dispatcher d;
  BatchCounters counters;
  std::vector<OpRecord> ops;
  ops.reserve(kKeptOpCapacity);
  for (int i = 0; i < 100; ++i) ops.push_back(insert(1, 4));
  apply_batch(d, ops, counters);
  EXPECT_TRUE(ops.empty());
  EXPECT_EQ(ops.capacity(), kKeptOpCapacity);

  ops.reserve(40'000);
  ops.push_back(insert(1, 4));
  apply_batch(d, ops, counters);
  EXPECT_TRUE(ops.empty());
  EXPECT_EQ(ops.capacity(), kKeptOpCapacity);
}

}  // namespace
}  // namespace qel_core::commands
