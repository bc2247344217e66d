/*
 * Checks the layout cache from three sides: how inputs become keys, how measure entries are
 * stored, replaced and dropped, and how the copyable leaf log manages its blocks. Most cases build
 * inputs, pass them to `store`, then ask `lookup` with the same or slightly changed inputs and
 * compare hit or miss. Size-only results live inside the cache, while a full layout's inputs and
 * output stay with the caller and are handed to `lookup` as pointers. The replacement case also
 * relies on store order, since it reads entries by index.
 */
#include "qel_core/layout/layout_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qel_core::layout {
namespace {

using qel_layout::AvailableSpace;
using qel_layout::LayoutInputs;
using qel_layout::LayoutOutput;
using qel_layout::RequestedAxis;
using qel_layout::RunMode;

// Builds inputs for a size-only run, the mode whose results go to the measure entries; a full run
// would set the last layout's validity instead. Height and parent sizes keep their defaults, so
// two calls differ just in the arguments given here.
LayoutInputs size_only(std::optional<float> known_width, AvailableSpace available_width,
                       RequestedAxis axis = RequestedAxis::both) {
  LayoutInputs in;
  in.known_width = known_width;
  in.available_width = available_width;
  in.run_mode = RunMode::size_only;
  in.axis = axis;
  return in;
}

TEST(LayoutCacheKeys, KnownAndAvailableSizesHaveDistinctKeysAndFlags) {
  LayoutInputs known = size_only(100.0f, AvailableSpace::max_content());
  LayoutInputs avail = size_only(std::nullopt, AvailableSpace::definite(100.0f));
  MeasureEntry a = layout::entry_for(known, {1, 1});
  MeasureEntry b = layout::entry_for(avail, {1, 1});
  // The width key is the upper half of `size_key`, so the shift drops the height. A known width
  // keeps its float bits: 100.0f is 0x42C80000.
  EXPECT_EQ(a.size_key >> 32, 0x42C80000u);
  EXPECT_EQ(a.width_flag, 0);
  // An available width of the same number has its sign bit set, 0x42C80000 | 0x80000000 =
  // 0xC2C80000, and its flag is 1, so it can't be taken for a known width of 100.
  EXPECT_EQ(b.size_key >> 32, 0xC2C80000u);
  EXPECT_EQ(b.width_flag, 1);
  // The two content keywords take the bit patterns of minus and plus infinity, which no finite
  // width produces.
  EXPECT_EQ(layout::dimension_key(std::nullopt, AvailableSpace::min_content()), 0xFF800000u);
  EXPECT_EQ(layout::dimension_key(std::nullopt, AvailableSpace::max_content()), 0x7F800000u);

  LayoutCache cache;
  cache.mode_key = layout::mode_key_of(known);
  layout::store(cache, known, LayoutOutput::from_size(100, 10));
  EXPECT_TRUE(layout::lookup(cache, nullptr, known, nullptr));
  // Both inputs speak of a width of 100, but a known size fixes the result while an available one
  // merely bounds it, so sharing an answer would be wrong.
  EXPECT_FALSE(layout::lookup(cache, nullptr, avail, nullptr));
}

TEST(LayoutCacheAxes, AnEntryForBothAxesAnswersEveryAxisAndAHorizontalOneOnlyHorizontal) {
  struct Case {
    RequestedAxis stored, asked;
    bool hit;
  };
  // An entry must cover at least the axes asked for: one for both axes serves a single-axis
  // question, but a horizontal one has no dependable height for the other two.
  const Case cases[] = {
      {RequestedAxis::both, RequestedAxis::horizontal, true},
      {RequestedAxis::both, RequestedAxis::vertical, true},
      {RequestedAxis::both, RequestedAxis::both, true},
      {RequestedAxis::horizontal, RequestedAxis::horizontal, true},
      {RequestedAxis::horizontal, RequestedAxis::vertical, false},
      {RequestedAxis::horizontal, RequestedAxis::both, false},
  };
  for (const Case& c : cases) {
    LayoutCache cache;
    LayoutInputs stored = size_only(std::nullopt, AvailableSpace::definite(50), c.stored);
    cache.mode_key = layout::mode_key_of(stored);
    layout::store(cache, stored, LayoutOutput::from_size(50, 20));
    LayoutInputs asked = size_only(std::nullopt, AvailableSpace::definite(50), c.asked);
    auto out = layout::lookup(cache, nullptr, asked, nullptr);
    EXPECT_EQ(out.has_value(), c.hit) << int(c.stored) << " " << int(c.asked);
    if (out) {
      // A hit returns the stored size whole, even when one axis was asked for.
      EXPECT_EQ(out->size, (qel_layout::AxisPair<float>{50, 20}));
    }
  }
}

TEST(LayoutCacheClock, ATenthResultClearsEveryUsedBitAndTakesTheHandsPosition) {
  LayoutCache cache;
  // Fills the cache to its capacity; result i lands at index i, which the index checks below
  // depend on.
  for (int i = 0; i < 9; ++i) {
    LayoutInputs in = size_only(std::nullopt, AvailableSpace::definite(float(i)));
    layout::store(cache, in, LayoutOutput::from_size(float(i), 0));
  }
  ASSERT_EQ(cache.measure_entries.size(), 9u);
  // Storing marks an entry as used, so nine stores set the nine low bits.
  EXPECT_EQ(cache.used_bits, 0x1FF);
  LayoutInputs tenth = size_only(std::nullopt, AvailableSpace::definite(99));
  layout::store(cache, tenth, LayoutOutput::from_size(99, 0));
  EXPECT_EQ(cache.measure_entries.size(), 9u);
  // With all nine bits set the hand finds no unused entry, so the bits are cleared and entry 0,
  // where the hand stood, is replaced. Its own bit is set again and the hand moves to 1.
  EXPECT_EQ(cache.used_bits, 0x001);
  EXPECT_EQ(cache.next_victim, 1);
  EXPECT_EQ(cache.measure_entries[0].size.width, 99);
  // An entry used since is passed over by the next replacement.
  LayoutInputs second = size_only(std::nullopt, AvailableSpace::definite(1));
  // The hit sets bit 1, making the used bits 0x003. The hand, standing at 1, therefore skips that
  // entry, replaces entry 2 and stops at 3.
  ASSERT_TRUE(layout::lookup(cache, nullptr, second, nullptr));
  layout::store(cache, size_only(std::nullopt, AvailableSpace::definite(77)), LayoutOutput::from_size(77, 0));
  EXPECT_EQ(cache.measure_entries[1].size.width, 1);
  EXPECT_EQ(cache.measure_entries[2].size.width, 77);
  EXPECT_EQ(cache.next_victim, 3);
}

// A measure entry has room for a size but none for margins, so a hit would lose them. The two
// conditions are tried separately: a top margin of 4, then a collapse-through with the margin back
// at its default.
TEST(LayoutCacheStore, AResultWithCollapsibleMarginsIsNotStored) {
  LayoutCache cache;
  LayoutInputs in = size_only(std::nullopt, AvailableSpace::definite(10));
  LayoutOutput out = LayoutOutput::from_size(10, 10);
  out.top_margin = qel_layout::CollapsibleMargin::from(4);
  layout::store(cache, in, out);
  EXPECT_TRUE(cache.measure_entries.empty());
  out.top_margin = {};
  out.margins_collapse_through = true;
  layout::store(cache, in, out);
  EXPECT_TRUE(cache.measure_entries.empty());
}

TEST(LayoutCacheStore, ChangingTheSizingModeEmptiesTheEntries) {
  LayoutCache cache;
  LayoutInputs in = size_only(std::nullopt, AvailableSpace::definite(10));
  layout::store(cache, in, LayoutOutput::from_size(10, 10));
  ASSERT_EQ(cache.measure_entries.size(), 1u);
  LayoutInputs content = in;
  content.sizing_mode = qel_layout::SizingMode::content_size;
  // The size keys are equal here; the miss comes from the sizing mode, which belongs to the
  // entries as a group and not to a single entry.
  EXPECT_FALSE(layout::lookup(cache, nullptr, content, nullptr));
  layout::store(cache, content, LayoutOutput::from_size(5, 5));
  // A count of 1 and not 2 shows that the old mode's entry was dropped before the new one was
  // added.
  EXPECT_EQ(cache.measure_entries.size(), 1u);
  EXPECT_FALSE(layout::lookup(cache, nullptr, in, nullptr));
}

TEST(LayoutCacheFull, TheLastLayoutAnswersOnlyWhileFinalValid) {
  LayoutCache cache;
  LayoutInputs in;
  in.available_width = AvailableSpace::definite(300);
  LayoutOutput out = LayoutOutput::from_size(300, 40);
  layout::store(cache, in, out);
  EXPECT_TRUE(cache.final_valid);
  // The cache holds no copy of the full layout, just its validity and mode key, so the caller
  // supplies the inputs to compare and the output to return.
  EXPECT_TRUE(layout::lookup(cache, &in, in, &out));
  LayoutInputs other = in;
  other.available_width = AvailableSpace::definite(200);
  EXPECT_FALSE(layout::lookup(cache, &in, other, &out));
  cache.clear();
  // The same pointers are passed as in the earlier hit; clearing the validity alone is enough to
  // refuse them.
  EXPECT_FALSE(layout::lookup(cache, &in, in, &out));
}

TEST(LayoutCacheFull, AProbeInAnotherSizingModeKeepsTheLastLayout) {
  LayoutCache cache;
  LayoutInputs full;
  full.available_width = AvailableSpace::definite(300);
  LayoutOutput out = LayoutOutput::from_size(300, 40);
  layout::store(cache, full, out);
  // The flex algorithm's content-size probe of the same node.
  LayoutInputs probe = size_only(std::nullopt, AvailableSpace::max_content());
  probe.sizing_mode = qel_layout::SizingMode::content_size;
  layout::store(cache, probe, LayoutOutput::from_size(120, 40));
  EXPECT_TRUE(layout::lookup(cache, nullptr, probe, nullptr));
  EXPECT_TRUE(layout::lookup(cache, &full, full, &out)) << "the probe leaves it valid";
  // A full layout asked in the probe's mode is not the one that was stored.
  LayoutInputs full_content = full;
  full_content.sizing_mode = qel_layout::SizingMode::content_size;
  EXPECT_FALSE(layout::lookup(cache, &full, full_content, &out));
  LayoutInputs collapsible = full;
  collapsible.top_margin_collapsible = true;
  // The mode key also carries the margin-collapsible bits, so a change of one of them misses
  // although the sizes are equal.
  EXPECT_FALSE(layout::lookup(cache, &full, collapsible, &out));
  // Storing a full layout leaves the other mode's entries in place.
  layout::store(cache, full, out);
  EXPECT_TRUE(layout::lookup(cache, nullptr, probe, nullptr));
}

// A cache copied or moved (as a node's cache is saved and put back around a
// capped measure) answers as the original did, and the copy owns its
// entries and its leaf log: writing one leaves the other as it was.
TEST(LayoutCacheCopies, ACopyOwnsItsEntriesAndLeafLogAndAMoveTakesThem) {
  LayoutCache cache;
  LayoutInputs in = size_only(std::nullopt, AvailableSpace::definite(10));
  layout::store(cache, in, LayoutOutput::from_size(10, 4));
  // Five entries: the log's block grew through one, two and four.
  for (int i = 0; i < 5; ++i) {
    LayoutInputs leaf = size_only(std::nullopt, AvailableSpace::definite(float(i)));
    // Appends straight to the log, without the duplicate check and limit that the leaf path
    // applies; five stays below the limit of eight.
    cache.leaf_log->emplace_back(leaf);
  }
  LayoutCache copy = cache;
  // Writes to the original after the copy was made: a shared entry block would show two entries in
  // the copy, and a shared log would be lost with the reset.
  layout::store(cache, size_only(std::nullopt, AvailableSpace::definite(20)), LayoutOutput::from_size(20, 4));
  cache.leaf_log.reset();
  ASSERT_EQ(copy.measure_entries.size(), 1u);
  EXPECT_EQ(cache.measure_entries.size(), 2u);
  ASSERT_TRUE(copy.leaf_log);
  ASSERT_EQ(copy.leaf_log->size(), 5u);
  float expected = 0;
  for (const LayoutInputs& leaf : *copy.leaf_log) {
    EXPECT_EQ(leaf.available_width, AvailableSpace::definite(expected));
    ++expected;
  }
  EXPECT_FALSE(cache.leaf_log);

  LayoutCache moved = std::move(copy);
  auto hit = layout::lookup(moved, nullptr, in, nullptr);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->size.height, 4);
  EXPECT_EQ(moved.leaf_log->size(), 5u);
  // The moved-from cache is an empty one, its log on.
  EXPECT_TRUE(copy.measure_entries.empty());
  EXPECT_TRUE(copy.leaf_log && copy.leaf_log->empty());
  // Assigning to a moved-from cache must work, as it holds no blocks but is otherwise usable.
  copy = moved;
  EXPECT_EQ(copy.leaf_log->size(), 5u);
  // Clearing empties the log but leaves it on, unlike `reset`, which turns it off.
  moved.clear();
  EXPECT_TRUE(moved.measure_entries.empty() && moved.leaf_log && moved.leaf_log->empty());
  EXPECT_EQ(copy.measure_entries.size(), 1u);
}

// Logs whose first entries are equal hold one block for it between them;
// each still reads, grows, copies, moves and empties on its own, whichever
// of them goes first.
TEST(LeafLogs, LogsWithAnEqualFirstEntryStayIndependent) {
  auto width = [](float w) { return size_only(std::nullopt, AvailableSpace::definite(w)); };
  auto widths = [](const LeafLog& log) {
    std::vector<float> out;
    for (const LayoutInputs& e : log) out.push_back(e.available_width.value);
    return out;
  };
  std::vector<std::unique_ptr<LeafLog>> logs;
  for (int i = 0; i < 3; ++i) {
    logs.push_back(std::make_unique<LeafLog>());
    logs.back()->emplace_back(width(8));
  }
  // The first log grows past its shared entry; the others keep theirs.
  logs[0]->emplace_back(width(9));
  logs[0]->emplace_back(width(10));
  EXPECT_EQ(widths(*logs[0]), (std::vector<float>{8, 9, 10}));
  EXPECT_EQ(widths(*logs[1]), (std::vector<float>{8}));
  // A copy and a move of a log that shares its entry, then the originals go.
  LeafLog copy = *logs[1];
  LeafLog moved = std::move(*logs[2]);
  // This resets the `unique_ptr` and so destroys the log, releasing its hold on the shared entry;
  // it is not `LeafLog::reset`. The copy must keep the entry alive.
  logs[1].reset();
  logs[2].reset();
  EXPECT_EQ(widths(copy), (std::vector<float>{8}));
  EXPECT_EQ(widths(moved), (std::vector<float>{8}));
  // Another first entry starts a block of its own; the old one stays.
  LeafLog other;
  other.emplace_back(width(20));
  LeafLog third;
  third.emplace_back(width(8));
  EXPECT_EQ(widths(other), (std::vector<float>{20}));
  EXPECT_EQ(widths(third), (std::vector<float>{8}));
  // Here `reset` is the log's own: it gives up its block and turns the log off until `emplace`.
  moved.reset();
  EXPECT_FALSE(moved);
  moved.emplace();
  moved.emplace_back(width(8));
  moved.emplace_back(width(12));
  EXPECT_EQ(widths(moved), (std::vector<float>{8, 12}));
  EXPECT_EQ(widths(copy), (std::vector<float>{8}));
  // The assignment takes its argument by value and swaps, so the block `copy` held before is
  // released when that argument is destroyed.
  copy = other;
  EXPECT_EQ(widths(copy), (std::vector<float>{20}));
  logs.clear();
  EXPECT_EQ(widths(third), (std::vector<float>{8}));
}

}  // namespace
}  // namespace qel_core::layout
