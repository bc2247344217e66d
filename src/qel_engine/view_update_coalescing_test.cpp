/*
 * Runs the coalescing pass over small batches of a local `Update` record and checks which records
 * survive, in what order and with which owned parts. The `coalesce` helper gives each batch a
 * fresh `UpdatePositions` and returns the surviving labels as a string, so a case reads as "batch
 * in, letters out". Tests about ownership or table reuse call `coalesce_view_updates` directly,
 * because they inspect the batch or the table afterwards. The last two tests go below the pass, to
 * the position table and the per-record filter.
 */
#include "qel_engine/view_update_coalescing.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace qel_engine {
namespace {

// A stand-in record: a tag word, a node id, a label to follow it through the
// pass, and an owned part whose release the tests observe.
struct Update {
  uint32_t tag;
  uint32_t node;
  char label;
  // The default initializer gives a record built from three fields its own allocation, so the
  // pointer identifies the record through moves, and a `weak_ptr` to it expires once the last
  // holder is gone.
  std::shared_ptr<int> owned = std::make_shared<int>(0);
};
// The pass finds these two by argument-dependent lookup, so they must stay in the same namespace
// as `Update`.
uint32_t view_update_tag(const Update& u) { return u.tag; }
uint32_t view_update_node(const Update& u) { return u.node; }

using qel_core::records::to_word;

constexpr uint32_t kFrameTag = to_word(ViewUpdateTag::SetFrame);
constexpr uint32_t kHitRectTag = to_word(ViewUpdateTag::HitRect);
constexpr uint32_t kTransformTag = to_word(ViewUpdateTag::SetTransform);
constexpr uint32_t kTextTag = to_word(ViewUpdateTag::SetTextLayout);
constexpr uint32_t kEventMaskTag = to_word(ViewUpdateTag::SetEventMask);
constexpr uint32_t kImageTag = to_word(ViewUpdateTag::SetImage);
constexpr uint32_t kImageSecondFormTag = to_word(ViewUpdateTag::SetImageSecondForm);
constexpr uint32_t kImageSourceTag = to_word(ViewUpdateTag::SetImageSource);
constexpr uint32_t kTransactionTag = to_word(ViewUpdateTag::Transaction);
constexpr uint32_t kInsertTag = to_word(ViewUpdateTag::SetFocusContext);  // an unkeyed kind (20)

Update frame(uint32_t node, char label) { return {kFrameTag, node, label}; }
Update anim(char label = '~') { return {kTransactionTag, 0, label}; }

std::string labels(const std::vector<Update>& batch) {
  std::string s;
  for (const auto& u : batch) s.push_back(u.label);
  return s;
}

// Takes the batch by value because the pass edits it in place. The default of 2 is the smallest
// cycle count that doesn't return early.
std::string coalesce(std::vector<Update> batch, uint32_t cycles = 2) {
  UpdatePositions positions;
  coalesce_view_updates(batch, cycles, positions);
  return labels(batch);
}

TEST(CoalesceViewUpdates, KeepsTheLastRecordOfEachKey) {
  struct Case {
    const char* what;
    std::vector<Update> batch;
    uint32_t cycles;
    std::string expected;
  };
  // In "frames in one segment", A has segment 0 and the animation moves B and C to segment 1. B
  // and C share a key, so B goes and "A~C" stays. Texts p and q both use segment 0 despite the
  // animation between them, so p goes.
  const Case cases[] = {
      {"two frames of one node", {frame(1, 'A'), frame(1, 'B')}, 2, "B"},
      {"an animation between frames keeps both", {frame(1, 'A'), anim(), frame(1, 'B')}, 2, "A~B"},
      {"frames in one segment", {frame(1, 'A'), anim(), frame(1, 'B'), frame(1, 'C')}, 2, "A~C"},
      {"transforms around a frame",
       {{kTransformTag, 1, 'T'}, frame(1, 'F'), {kTransformTag, 1, 'U'}}, 2, "FU"},
      {"different nodes and kinds are independent",
       {frame(1, 'a'), frame(2, 'b'), {kHitRectTag, 1, 'c'}, {kEventMaskTag, 1, 'd'}}, 3, "abcd"},
      {"both image forms share one key", {{kImageTag, 5, 'x'}, {kImageSecondFormTag, 5, 'y'}}, 2, "y"},
      {"tag 14 is read as an image", {{kImageSourceTag, 5, 'x'}, {kImageTag, 5, 'y'}}, 2, "y"},
      {"texts ignore animation segments",
       {{kTextTag, 3, 'p'}, anim(), {kTextTag, 3, 'q'}, anim('!')}, 2, "~q!"},
      {"one cycle is sent as it is", {{kHitRectTag, 1, 'a'}, {kHitRectTag, 1, 'b'}}, 1, "ab"},
      {"unkeyed records all stay",
       {{kInsertTag, 1, 'i'}, {kInsertTag, 1, 'j'}, anim(), {kInsertTag, 1, 'k'}}, 3, "ij~k"},
      {"unkeyed records keep their places",
       {frame(1, 'A'), {kInsertTag, 2, 'i'}, frame(1, 'B'), {kInsertTag, 2, 'j'}}, 2, "iBj"},
  };
  for (const auto& c : cases) EXPECT_EQ(coalesce(c.batch, c.cycles), c.expected) << c.what;
}

TEST(CoalesceViewUpdates, ReleasesSupersededRecordsDuringThePass) {
  std::vector<Update> batch{{kTransformTag, 1, 'T'}, frame(1, 'F'), {kTransformTag, 1, 'U'}};
  // The vector holds the sole owner of each part by now, since the initializer-list temporaries
  // ended with the statement above.
  std::weak_ptr<int> first = batch[0].owned;
  std::weak_ptr<int> last = batch[2].owned;
  UpdatePositions positions;
  coalesce_view_updates(batch, 2, positions);
  EXPECT_TRUE(first.expired());
  EXPECT_FALSE(last.expired());
  EXPECT_EQ(labels(batch), "FU");
}

TEST(CoalesceViewUpdates, ABatchWithoutRepeatsIsLeftUntouched) {
  // Node 1 appears twice, but its frames lie in segments 0 and 1, so no key repeats and the filter
  // pass is skipped.
  std::vector<Update> batch{frame(1, 'a'), frame(2, 'b'), anim(), frame(1, 'c')};
  std::vector<const int*> parts;
  for (const auto& u : batch) parts.push_back(u.owned.get());
  UpdatePositions positions;
  coalesce_view_updates(batch, 3, positions);
  ASSERT_EQ(batch.size(), 4u);
  for (size_t i = 0; i < batch.size(); ++i) EXPECT_EQ(batch[i].owned.get(), parts[i]);
}

TEST(CoalesceViewUpdates, ThePositionMapIsReusedFromTurnToTurn) {
  UpdatePositions positions;
  std::vector<Update> big;
  // The keys are all different, so the batch stays as it is, yet the first pass still records 1000
  // positions.
  for (uint32_t i = 0; i < 1000; ++i) big.push_back(frame(i, 'x'));
  coalesce_view_updates(big, 2, positions);
  const size_t capacity = positions.capacity();
  EXPECT_EQ(positions.size(), 1000u);

  // A later, smaller turn clears the old keys without shrinking the table;
  // a key of the earlier turn does not linger.
  std::vector<Update> small{frame(7, 'A'), frame(8, 'B'), frame(7, 'C')};
  // A and C share node 7 at positions 0 and 2, so A goes, and two keys remain for nodes 7 and 8.
  coalesce_view_updates(small, 2, positions);
  EXPECT_EQ(labels(small), "BC");
  EXPECT_EQ(positions.capacity(), capacity);
  EXPECT_EQ(positions.size(), 2u);
  EXPECT_FALSE(positions.find({kViewFrameKey, 500, 0}).has_value());
}

TEST(CoalesceViewUpdates, ANonEmptyBatchNeverBecomesEmpty) {
  // The last record of a key matches its own stored position, so one record survives any number of
  // repeats.
  for (uint32_t repeats = 1; repeats < 50; ++repeats) {
    std::vector<Update> batch;
    for (uint32_t i = 0; i < repeats; ++i) batch.push_back(frame(1, 'a'));
    const std::string result = coalesce(batch);
    EXPECT_EQ(result, "a");
  }
}

TEST(UpdatePositions, SurvivesGrowthAndManyClears) {
  UpdatePositions positions;
  for (int round = 0; round < 3; ++round) {
    positions.clear();
    // `i % 6` runs through key kinds 0 to 5. A true result in a later round would mean that
    // `clear` left a key of the round before visible.
    for (uint32_t i = 0; i < 5000; ++i) EXPECT_FALSE(positions.assign({static_cast<uint8_t>(i % 6), i, 0}, i));
    for (uint32_t i = 0; i < 5000; ++i) {
      // The second assignment must report the key as present and replace its position, here from i
      // to i + 1.
      EXPECT_TRUE(positions.assign({static_cast<uint8_t>(i % 6), i, 0}, i + 1));
      EXPECT_EQ(positions.find({static_cast<uint8_t>(i % 6), i, 0}), i + 1);
    }
    EXPECT_FALSE(positions.find({0, 1, 0}).has_value());  // kind 1 holds node 1
  }
}

TEST(IsLatestViewUpdateDeathTest, AKeyThatWasNeverRecordedStops) {
  UpdatePositions positions;
  // The table is empty, so the lookup for the frame's key fails and the filter stops with the
  // missing-key message.
  LatestFilter filter{0, 0, &positions};
  EXPECT_DEATH(is_latest_view_update(filter, frame(1, 'a')), "no entry found for key");
}

}  // namespace
}  // namespace qel_engine
