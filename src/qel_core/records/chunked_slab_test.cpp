#include "qel_core/records/chunked_slab.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qel_core::records {
namespace {

using Slab = ChunkedSlab<int>;

void fill(Slab& slab, int n, std::vector<std::uint64_t>* keys = nullptr) {
  for (int i = 0; i < n; ++i) {
    std::uint64_t k = slab.insert(i);
    if (keys) keys->push_back(k);
  }
}

TEST(ChunkedSlab, KeysRunThroughAChunkThenStartTheNext) {
  Slab slab;
  EXPECT_EQ(slab.insert(0), 0u);
  EXPECT_EQ(slab.chunk_count(), 1u);
  fill(slab, 254);
  EXPECT_EQ(slab.insert(255), 255u);
  EXPECT_EQ(slab.partial_head(), kNoChunk);  // chunk 0 is full and off the list
  EXPECT_EQ(slab.insert(256), 256u);
  EXPECT_EQ(slab.len(), 257u);
  EXPECT_EQ(*slab.get(255), 255);
}

TEST(ChunkedSlab, AFreedSlotOfAFullChunkIsReusedBeforeOtherPartialChunks) {
  Slab slab;
  fill(slab, 256 * 2 + 10);  // chunks 0 and 1 full, chunk 2 partial
  slab.remove(100);
  EXPECT_EQ(slab.insert(7), 100u);
}

TEST(ChunkedSlab, VacatedSlotsAreReusedLastFreedFirst) {
  Slab slab;
  fill(slab, 10);
  slab.remove(3);
  slab.remove(6);
  EXPECT_EQ(slab.insert(1), 6u);
  EXPECT_EQ(slab.insert(2), 3u);
  EXPECT_EQ(slab.insert(3), 10u);  // then the untouched slots
}

TEST(ChunkedSlab, EmptyingTheLastChunkTrimsRecordsAndKeepsTheSpare) {
  Slab slab;
  std::vector<std::uint64_t> keys;
  fill(slab, 256 * 3 + 1, &keys);  // chunks 0..3, chunk 3 holds key 768
  // Empty chunk 2 (not last): its record goes on the empty list.
  for (int i = 512; i < 768; ++i) slab.remove(keys[i]);
  EXPECT_EQ(slab.chunk_count(), 4u);
  EXPECT_EQ(slab.empty_head(), 2u);
  EXPECT_TRUE(slab.has_spare());
  // Emptying chunk 3 drops it and the storage-less record 2 before it.
  slab.remove(768);
  EXPECT_EQ(slab.chunk_count(), 2u);
  EXPECT_EQ(slab.empty_head(), kNoChunk);
  EXPECT_TRUE(slab.has_spare());
  // The next new chunk takes the spare and index 2 again.
  EXPECT_EQ(slab.insert(1), 512u);
  EXPECT_FALSE(slab.has_spare());
}

TEST(ChunkedSlab, ANewChunkReusesTheMostRecentlyEmptiedRecord) {
  Slab slab;
  std::vector<std::uint64_t> keys;
  fill(slab, 256 * 3 + 1, &keys);
  for (int i = 0; i < 256; ++i) slab.remove(keys[i]);        // record 0 empty
  for (int i = 256; i < 512; ++i) slab.remove(keys[i]);      // record 1 empty
  EXPECT_EQ(slab.empty_head(), 1u);
  // Chunk 2 is full, chunk 3 partial: fill chunk 3, then a new chunk is needed.
  for (int i = 0; i < 255; ++i) slab.insert(i);
  EXPECT_EQ(slab.insert(9), 256u);  // record 1, not a new record 4
  EXPECT_EQ(slab.chunk_count(), 4u);
  EXPECT_EQ(slab.empty_head(), 0u);
}

TEST(ChunkedSlab, EmptyingEveryChunkFreesALargeRecordVectorOnly) {
  for (int chunks : {17, 3}) {
    Slab slab;
    std::vector<std::uint64_t> keys;
    fill(slab, 256 * chunks, &keys);
    std::size_t cap = slab.chunk_capacity();
    // Front first: the records go on the empty list, and the last removal
    // drops them all at once.
    for (std::uint64_t k : keys) slab.remove(k);
    EXPECT_EQ(slab.chunk_count(), 0u);
    EXPECT_EQ(slab.len(), 0u);
    if (cap > 16) {
      EXPECT_EQ(slab.chunk_capacity(), 0u) << chunks;
    } else {
      EXPECT_EQ(slab.chunk_capacity(), cap) << chunks;
    }
  }
}

TEST(ChunkedSlab, TheRecordVectorShrinksToItsSizeWhenMostlyUnused) {
  Slab slab;
  std::vector<std::uint64_t> keys;
  fill(slab, 256 * 40, &keys);
  ASSERT_EQ(slab.chunk_capacity(), 64u);
  // Remove from the end: at 16 records 4 * 16 is not below 64; at 15 it is.
  for (std::size_t i = keys.size(); i > 256 * 16; --i) slab.remove(keys[i - 1]);
  EXPECT_EQ(slab.chunk_capacity(), 64u);
  for (std::size_t i = 256 * 16; i > 256 * 15; --i) slab.remove(keys[i - 1]);
  EXPECT_EQ(slab.chunk_count(), 15u);
  EXPECT_EQ(slab.chunk_capacity(), 15u);
  EXPECT_EQ(*slab.get(256 * 15 - 1), 256 * 15 - 1);
}

TEST(ChunkedSlab, GetOnARemovedKeyGivesNothingUntilReused) {
  Slab slab;
  fill(slab, 3);
  EXPECT_EQ(slab.remove(1), 1);
  EXPECT_EQ(slab.get(1), nullptr);
  EXPECT_EQ(slab.get(5), nullptr);            // never handed out
  EXPECT_EQ(slab.get(256 * 9), nullptr);      // past the records
  slab.insert(42);
  ASSERT_NE(slab.get(1), nullptr);
  EXPECT_EQ(*slab.get(1), 42);
}

TEST(ChunkedSlab, ValuesStayInPlaceAndAreDroppedWithTheSlab) {
  auto counter = std::make_shared<int>(0);
  const int* first = nullptr;
  {
    ChunkedSlab<std::shared_ptr<int>> slab;
    std::uint64_t k = slab.insert(counter);
    first = slab.get(k)->get();
    for (int i = 0; i < 600; ++i) slab.insert(counter);
    EXPECT_EQ(slab.get(k)->get(), first);
    EXPECT_EQ(counter.use_count(), 602);
    slab.remove(300);
    EXPECT_EQ(counter.use_count(), 601);
  }
  EXPECT_EQ(counter.use_count(), 1);
}

// A value made with emplace is built in its slot from the arguments, never
// moved there, in a new chunk and in a vacated slot alike, and takes the
// key an insert would have taken.
TEST(ChunkedSlab, EmplacedValuesAreBuiltInTheirSlotWithTheKeysOfInserts) {
  struct Counted {
    int value = -1;
    int* moves = nullptr;
    Counted() = default;
    Counted(int v, int* m) : value(v), moves(m) {}
    Counted(Counted&& other) noexcept : value(other.value), moves(other.moves) {
      if (moves) ++*moves;
    }
  };
  int moves = 0;
  ChunkedSlab<Counted> slab;
  Slab ints;
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(slab.emplace(i, &moves), ints.insert(i));
  }
  EXPECT_EQ(moves, 0);
  slab.remove(7);
  ints.remove(7);
  moves = 0;
  const std::uint64_t reused = slab.emplace(1000, &moves);
  EXPECT_EQ(reused, ints.insert(1000));
  EXPECT_EQ(reused, 7u);
  const std::uint64_t fresh = slab.emplace();
  EXPECT_EQ(fresh, ints.insert(0));
  EXPECT_EQ(moves, 0);
  EXPECT_EQ(slab.at(reused).value, 1000);
  EXPECT_EQ(slab.at(fresh).value, -1);
  EXPECT_EQ(slab.at(299).value, 299);
  EXPECT_EQ(slab.len(), 301u);
}

TEST(ChunkedSlabDeathTest, RemovingAVacantKeyStops) {
  Slab slab;
  slab.insert(1);
  EXPECT_DEATH(slab.remove(1), "invalid key");
  EXPECT_DEATH(slab.at(300), "invalid key");
}

}  // namespace
}  // namespace qel_core::records
