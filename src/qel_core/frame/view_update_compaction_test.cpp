/*
 * Checks the compaction at two levels: drop_superseded alone, on a fixed queue with hand-written
 * positions, and the whole phase as run by a frame update. Updates are compared as their described
 * text, so a failure shows which ones survived and in what order.
 */
#include "qel_core/frame/view_update_compaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"

namespace qel_core::frame {
namespace {

namespace vu = records;
using testing::CoreFixture;

std::vector<std::string> lines(const std::vector<vu::ViewUpdate>& updates) {
  std::vector<std::string> out;
  for (const vu::ViewUpdate& u : updates) out.push_back(CoreFixture::describe(u));
  return out;
}

// Element 4 is created, inserted, removed and inserted again, while 6 is created and inserted
// once; the trailing numbers are the indexes that the positions below refer to.
std::vector<vu::ViewUpdate> queue() {
  std::vector<vu::ViewUpdate> q;
  q.emplace_back(vu::CreateView{4});                   // 0
  q.emplace_back(vu::InsertView{std::nullopt, 1, 4});  // 1
  q.emplace_back(vu::CreateView{6});                   // 2
  q.emplace_back(vu::RemoveView{4});                   // 3
  q.emplace_back(vu::InsertView{std::nullopt, 1, 4});  // 4
  q.emplace_back(vu::InsertView{std::nullopt, 1, 6});  // 5
  return q;
}

TEST(ViewUpdateCompaction, DropsOnlyCreatesAndInsertsBeforeTheRecordedPosition) {
  struct Case {
    const char* name;
    std::vector<std::pair<records::NodeId, std::uint32_t>> positions;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"nothing recorded", {}, lines(queue())},
      {"the element's first create and insert are superseded",
       {{4, 3}},
       {"CreateView 6 kind 0", "RemoveView 4", "InsertView 4 in 1", "InsertView 6 in 1"}},
      {"an update at the recorded position is kept",
       {{6, 2}},
       lines(queue())},
      {"a position past the queue supersedes every create and insert",
       {{4, 9}, {6, 9}},
       {"RemoveView 4"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    state::ViewUpdateIndex index;
    for (auto [id, at] : k.positions) index.positions.emplace(id, at);
    // A fresh queue for each case, because the call edits it in place.
    std::vector<vu::ViewUpdate> q = queue();
    const std::size_t dropped = drop_superseded(q, index);
    EXPECT_EQ(lines(q), k.kept);
    EXPECT_EQ(dropped, queue().size() - k.kept.size());
  }
}

struct CompactionPhase : CoreFixture, ::testing::Test {};

TEST_F(CompactionPhase, TheFrameUpdateAppliesTheRecordedPositionsAndDropsTheIndex) {
  create(4);
  insert(1, 4);
  record_view_position(core, 4);
  ASSERT_TRUE(core.view_update_index);
  const std::vector<std::string> out = step();
  // The index is gone after the step, so a later frame starts without these positions.
  EXPECT_FALSE(core.view_update_index);
  for (const std::string& line : out) {
    EXPECT_NE(line, "CreateView 4 kind 0");
    EXPECT_NE(line, "InsertView 4 in 1");
  }
}

}  // namespace
}  // namespace qel_core::frame
