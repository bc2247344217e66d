/*
 * Checks ListState and its row-delta index on small lists whose positions can be worked out by
 * hand. Tests fill the record's fields directly or through its setters, apply one change, and then
 * compare offsets, slots, measured sizes and flags with the expected numbers. The large random
 * test instead compares the index with a plain walk over the rows, and the diff tests compare two
 * copies of one list, each changed by a different route. Many steps build on the state left by the
 * step before, so their order within a test matters.
 */
#include "qel_core/list/list_state.h"

#include "qel_core/list/list_diff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace qel_core::list {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The fields are written directly, not through the setters, so `dirty`, `count_changed` and the
// offsets keep their defaults and a later check on them sees only the call under test. The gap
// goes to the vertical axis; the gap between columns stays 0.
ListState make_list(std::uint32_t count, float estimate, float gap, std::uint32_t columns = 1) {
  ListState list;
  list.count = count;
  list.estimated_size = estimate;
  list.gaps[0] = gap;
  list.columns = columns;
  return list;
}

// The row starts and the row at an offset of a list, computed by walking
// every row: what the index must agree with.
struct Walked {
  std::vector<double> starts;
};

// Starts are counted from the items start, without insets or header. Each start is pushed before
// its row is added, so row 0 is at 0. The walk takes `row_extent` as given, so it checks where
// rows lie and not how long they are.
Walked walk_rows(const ListState& list) {
  Walked out;
  double at = 0;
  for (std::uint32_t r = 0; r < list.rows(); ++r) {
    out.starts.push_back(at);
    at += list.row_extent(r).extent + list.gap();
  }
  return out;
}

TEST(ListGeometry, RowsOfOneColumnWithGaps) {
  ListState list = make_list(10, 50, 10);
  ContentLayout layout = list.content_layout();
  EXPECT_FLOAT_EQ(layout.items_start, 0);
  EXPECT_FLOAT_EQ(list.visible_items(0, 1e6)->last, 9u);
  // A row owns the gap after it: 50 + 10 = 60, so 59.9 lies in the gap and still belongs to row 0,
  // while 60 is exactly where row 1 starts.
  EXPECT_EQ(list.row_at_offset(59.9), 0u);
  EXPECT_EQ(list.row_at_offset(60), 1u);
  // Offsets outside the rows clamp to the nearest row, and NaN, which compares false with
  // everything, must still give a valid index: row 0.
  EXPECT_EQ(list.row_at_offset(-5), 0u);
  EXPECT_EQ(list.row_at_offset(std::nan("")), 0u);
  EXPECT_EQ(list.row_at_offset(1e9), 9u);
  // Ten rows of 50 with nine gaps between them end at 590. The tenth gap separates the last row
  // from the footer, hence 600.
  EXPECT_FLOAT_EQ(layout.items_end, 590);
  EXPECT_FLOAT_EQ(layout.footer_start, 600);

  list.record_measurement(3, 80);
  ASSERT_EQ(list.row_deltas.chunks().size(), 1u);
  // The index stores the difference from the estimate, 80 - 50 = 30, not the size itself. Row 4
  // then starts at 4 * 60 + 30 = 270, and the end moves from 590 to 620.
  EXPECT_DOUBLE_EQ(list.row_deltas.chunks()[0].entries[0].delta, 30);
  EXPECT_EQ(list.row_deltas.chunks()[0].entries[0].row, 3u);
  EXPECT_FLOAT_EQ(list.row_start(4).start, 270);
  EXPECT_FLOAT_EQ(list.content_layout().items_end, 620);
  EXPECT_EQ(list.row_at_offset(269.9), 3u);
  EXPECT_EQ(list.row_at_offset(270), 4u);
  EXPECT_TRUE(list.dirty);

  // Measuring back at the estimate removes the delta.
  list.record_measurement(3, 50);
  EXPECT_TRUE(list.row_deltas.empty());
  // With no chunks the prefix sums are wholly empty, without even a leading 0; `total()` tests for
  // exactly that.
  EXPECT_TRUE(list.row_deltas.prefix_sums().empty());
}

TEST(ListGeometry, SeveralColumnsCountTheEstimateUntilTheRowIsMeasured) {
  ListState list = make_list(7, 50, 0, 3);
  // Seven items in three columns fill rows 0 to 2 and 3 to 5, and leave item 6 alone in the last
  // row, so the division rounds up.
  EXPECT_EQ(list.rows(), 3u);
  list.record_measurement(1, 30);
  // Items 0 and 2 are still unmeasured and count as 50 each, so the 30 of item 1 cannot shorten
  // the row. The extent equals the estimate and no delta is stored.
  EXPECT_FLOAT_EQ(list.row_extent(0).extent, 50);
  EXPECT_TRUE(list.row_deltas.empty());
  list.record_measurement(6, 30);
  // Item 6 is the only item of its row, so one measurement settles the row: 30 - 50 gives a delta
  // of -20.
  EXPECT_FLOAT_EQ(list.row_extent(2).extent, 30);
  ASSERT_FALSE(list.row_deltas.empty());
  EXPECT_DOUBLE_EQ(list.row_deltas.chunks()[0].entries[0].delta, -20);
  // A row past the count, or whose first item overflows, has no extent.
  EXPECT_FLOAT_EQ(list.row_extent(3).extent, 0);
  EXPECT_FLOAT_EQ(list.row_extent(0xFFFFFFFF).extent, 0);
  // NaN sizes are ignored in a row's extent.
  list.record_measurement(0, kNaN);
  list.record_measurement(2, 70);
  // The row now holds NaN, 30 and 70, and the largest real size decides its extent.
  EXPECT_FLOAT_EQ(list.row_extent(0).extent, 70);
}

TEST(ListGeometry, HeaderFooterEmptySlotAndInsets) {
  ListState list = make_list(0, 50, 10);
  list.insets[0] = 5;
  list.insets[2] = 7;
  list.set_slot(SlotKind::Header, 0, 100);
  list.header_size = 40;
  ContentLayout layout = list.content_layout();
  // Inset 5 plus header 40. With neither items nor an empty slot there is nothing to set apart
  // from the header, so its gap is not counted here, only once before the footer.
  EXPECT_FLOAT_EQ(layout.items_start, 45);
  EXPECT_FLOAT_EQ(layout.footer_start, 45 + 10);
  list.set_slot(SlotKind::Footer, 0, 101);
  list.footer_size = 20;
  layout = list.content_layout();
  EXPECT_FLOAT_EQ(layout.content_end, 45 + 10 + 20 + 7);
  // The window covers the whole content, yet an empty list has no item to name, so the result is
  // none and not a range of 0 to 0.
  EXPECT_FALSE(list.visible_items(0, 1000));

  // The empty slot sits after the header's gap.
  list.set_slot(SlotKind::Empty, 0, 102);
  list.empty_size = 30;
  layout = list.content_layout();
  // The empty slot takes the place of the rows: 5 + 40 + 10 = 55 for its start, then 30 for the
  // slot and 10 for the gap put the footer at 95.
  EXPECT_FLOAT_EQ(layout.items_start, 55);
  EXPECT_FLOAT_EQ(layout.footer_start, 95);

  // A right-to-left horizontal list leads with its right inset.
  ListState row = make_list(3, 10, 0);
  row.axis = 1;
  row.insets[1] = 4;
  row.insets[3] = 9;
  EXPECT_FLOAT_EQ(row.content_layout().items_start, 9);
  row.right_to_left = true;
  EXPECT_FLOAT_EQ(row.content_layout().items_start, 4);
}

TEST(ListGeometry, VisibleItemsCoverTheRowsMeetingTheWindow) {
  ListState list = make_list(10, 50, 0, 3);
  list.insets[0] = 100;
  // Ten items in three columns make four rows, starting at 100, 150, 200 and 250 and ending at
  // 300. The window from 120 to 160 meets the first two rows, so items 0 to 5.
  EXPECT_EQ(list.visible_items(120, 160), (ItemRange{0, 5}));
  // Only the last row is met. It has room for items 9 to 11 but holds just item 9, so the range
  // must stop at the count.
  EXPECT_EQ(list.visible_items(260, 1000), (ItemRange{9, 9}));
  EXPECT_FALSE(list.visible_items(0, 99));
  EXPECT_FALSE(list.visible_items(301, 400));
}

TEST(ListGeometry, IndexAgreesWithAWalkOverEveryRow) {
  for (std::uint32_t columns : {1u, 3u}) {
    ListState list = make_list(3000, 40, 4, columns);
    // The seed is fixed for each column count, so a failure comes back with the same measurements
    // on the next run of the same build.
    std::mt19937 rng(columns);
    std::uniform_int_distribution<std::uint32_t> item(0, 2999);
    std::uniform_real_distribution<float> size(0, 120);
    // Items are drawn in random order and may repeat, so deltas are inserted in the middle of
    // chunks and can also be replaced, which an ascending fill would never do.
    for (int i = 0; i < 1500; ++i) list.record_measurement(item(rng), size(rng));
    // Chunks stay within their bounds and the prefix sums add up.
    const auto& chunks = list.row_deltas.chunks();
    const auto& prefix = list.row_deltas.prefix_sums();
    ASSERT_EQ(prefix.size(), chunks.size() + 1);
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      ASSERT_FALSE(chunks[c].entries.empty());
      ASSERT_LE(chunks[c].entries.size(), kChunkSplitAbove);
      EXPECT_NEAR(prefix[c + 1] - prefix[c], chunks[c].sum, 1e-6);
    }
    Walked walked = walk_rows(list);
    for (std::uint32_t r = 0; r < list.rows(); r += 7) {
      // `row_start` returns a float. With one column the rows reach beyond 131072 pixels, where
      // neighbouring floats are 1/64 apart, so an exact comparison with the double sums would
      // fail.
      ASSERT_NEAR(list.row_start(r * columns).start, walked.starts[r], 0.05) << r;
      // Just inside the row finds it; just before finds the previous one.
      ASSERT_EQ(list.row_at_offset(walked.starts[r] + 0.01), r) << r;
      // The probe steps back by 0.05, so the row before must be longer than that, or the probe
      // would pass over it. The gap of 4 alone ensures this here.
      if (r > 0 && list.row_extent(r - 1).extent + list.gap() > 0.1f) {
        ASSERT_EQ(list.row_at_offset(walked.starts[r] - 0.05), r - 1) << r;
      }
    }
    // A rebuild gives the same positions as the incremental index.
    ListState rebuilt = list;
    // The copy carries `measured` with it, and the rebuild reads nothing else to get the deltas,
    // so both lists describe the same sizes.
    rebuilt.rebuild_deltas();
    for (std::uint32_t r = 0; r < list.rows(); r += 13) {
      ASSERT_NEAR(rebuilt.row_start(r * columns).start, list.row_start(r * columns).start, 0.05);
    }
  }
}

TEST(RowDeltaIndex, SplitsAChunkPastSixtyFourEntries) {
  RowDeltaIndex index;
  // Only even rows are stored, so lookups of odd rows fall between entries. The 65th entry takes
  // the chunk past `kChunkSplitAbove`, which splits it into 32 and 33.
  for (std::uint32_t r = 0; r < 65; ++r) index.set(r * 2, 1.0);
  ASSERT_EQ(index.chunks().size(), 2u);
  EXPECT_EQ(index.chunks()[0].entries.size(), 32u);
  EXPECT_EQ(index.chunks()[1].entries.size(), 33u);
  EXPECT_DOUBLE_EQ(index.prefix_sums()[1], 32);
  EXPECT_DOUBLE_EQ(index.total(), 65);
  // The sum excludes the row asked for. Row 64 is the first entry of the second chunk, so only the
  // 32 entries of rows 0 to 62 count; asking for row 65 adds row 64 itself.
  EXPECT_DOUBLE_EQ(index.sum_before(64), 32);
  EXPECT_DOUBLE_EQ(index.sum_before(65), 33);
  // Removing every entry of the second chunk drops it.
  for (std::uint32_t r = 32; r < 65; ++r) index.set(r * 2, 0);
  EXPECT_EQ(index.chunks().size(), 1u);
  EXPECT_DOUBLE_EQ(index.total(), 32);
  index.truncate(10);
  // Rows 0, 2, 4, 6 and 8 lie before the cut at 10, each with a delta of 1.
  EXPECT_DOUBLE_EQ(index.total(), 5);
  index.truncate(0);
  EXPECT_TRUE(index.empty());
  EXPECT_DOUBLE_EQ(index.total(), 0);
}

TEST(ListScrollRange, ComputedAndExplicit) {
  ListState list = make_list(10, 50, 0);
  list.viewport = 200;
  list.start_inset = 20;
  list.end_inset = 30;
  ScrollRange range = list.scroll_range();
  // The start inset lets the list scroll to before its content, so the minimum is negative.
  EXPECT_FLOAT_EQ(range.min, -20);
  EXPECT_FLOAT_EQ(range.max, 500 + 30 - 200);
  // Content shorter than the viewport scrolls no further than its start.
  list.count = 2;
  // Two rows would give 100 + 30 - 200 = -70, which is below the minimum of -20, so the maximum is
  // raised to the minimum.
  EXPECT_FLOAT_EQ(list.scroll_range().max, -20);

  struct Case {
    float lo, hi, want_min, want_max, target;
  };
  // Bounds out of order or not numbers never let a clamp escape the minimum.
  const Case cases[] = {
      {10, 100, 10, 100, 100},
      {100, 50, 100, 100, 100},
      {kNaN, 50, 50, 50, 50},
      {30, kNaN, 30, 30, 30},
      {kNaN, kNaN, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // An explicit range replaces the computed one. Bounds in the wrong order give the minimum
    // twice, a single NaN bound takes the other's value, and two NaN bounds give 0.
    list.explicit_range = true;
    list.range_min = c.lo;
    list.range_max = c.hi;
    range = list.scroll_range();
    EXPECT_FLOAT_EQ(range.min, c.want_min);
    EXPECT_FLOAT_EQ(range.max, c.want_max);
    ScrollRequest end{.to_end = true};
    EXPECT_FLOAT_EQ(list.scroll_target(end), c.target);
    // Here the NaN comes from the request and not from the range, so sound bounds alone do not
    // keep it out. The test asks for some number, not for a particular one.
    EXPECT_FALSE(std::isnan(list.scroll_target(ScrollRequest{.item = 1, .view_position = kNaN})));
  }
}

TEST(ListScrollRange, ScrollTargets) {
  ListState list = make_list(100, 50, 0);
  list.viewport = 500;
  list.insets[0] = 10;
  EXPECT_FLOAT_EQ(list.scroll_target({.item = 0}), 10);
  // Item 20 starts at 1010, and the viewport has 500 - 50 = 450 to spare beside a row. Position 1
  // takes off all of it, giving 560; position 0.5 takes off 225, and the view offset is subtracted
  // as well, giving 780.
  EXPECT_FLOAT_EQ(list.scroll_target({.item = 20, .view_position = 1}), 10 + 1000 - 450);
  EXPECT_FLOAT_EQ(list.scroll_target({.item = 20, .view_position = 0.5f, .view_offset = 5}),
                  10 + 1000 - 225 - 5);
  // Past the count targets the last item, clamped to the range's end.
  EXPECT_FLOAT_EQ(list.scroll_target({.item = 500}), 5010 - 500);
  EXPECT_FLOAT_EQ(list.scroll_target({.to_end = true}), 4510);
  list.inverted = true;
  EXPECT_FLOAT_EQ(list.scroll_target({.to_end = true}), 0);
  // Inverted: the first item sits at the far end.
  EXPECT_FLOAT_EQ(list.scroll_target({.item = 0}), 5010 - 10 - 50 - 450);

  // Content extents: inverted and end-aligned lists fill their viewport.
  ListState shortlist = make_list(2, 50, 0);
  shortlist.viewport = 500;
  // The content is 100 long. Without end alignment it is reported as it is, with 0 for the
  // viewport; aligned to the end, it is stretched to 500, and the 400 left over becomes the shift.
  EXPECT_EQ(shortlist.content_extent(), (std::pair<float, float>{100, 0}));
  shortlist.end_aligned = true;
  EXPECT_EQ(shortlist.content_extent(), (std::pair<float, float>{500, 500}));
  EXPECT_FLOAT_EQ(shortlist.end_alignment_shift(), 400);
  // The content starts 400 into the viewport.
  EXPECT_FLOAT_EQ(shortlist.scroll_position(), -400);
}

// A list of 100 rows of 50 with gaps of 10, viewport 500, scrolled so that
// item 10 starts at the viewport start.
ListState scrolled_list() {
  // One row with its gap takes 60, so an offset of 600 is exactly the start of item 10, and each
  // item added or removed before it moves the anchor by 60.
  ListState list = make_list(100, 50, 10);
  list.viewport = 500;
  list.scroll_offset = 600;
  return list;
}

TEST(ListChanges, SplicesKeepTheAnchoredItemInPlace) {
  struct Case {
    const char* name;
    std::uint32_t start, removed, inserted;
    float offset;
  };
  const Case cases[] = {
      {"insert before", 0, 0, 3, 600 + 180},
      {"remove before", 2, 2, 0, 600 - 120},
      {"insert after the anchor", 20, 0, 5, 600},
      {"remove the anchor itself", 10, 1, 0, 600},
  };
  for (const Case& c : cases) {
    ListState list = scrolled_list();
    // When the anchor itself goes, item 11 becomes item 10 and starts at 600 again, so the offset
    // need not move.
    list.splice(c.start, c.removed, c.inserted);
    EXPECT_FLOAT_EQ(list.scroll_offset, c.offset) << c.name;
    // The same shift is also kept as a pending adjustment, since the platform's next report will
    // not yet include it.
    EXPECT_FLOAT_EQ(list.pending_adjustment, c.offset - 600) << c.name;
    EXPECT_EQ(list.count, 100 + c.inserted - c.removed) << c.name;
    EXPECT_TRUE(list.count_changed && list.dirty) << c.name;
    EXPECT_EQ(list.follow_state, 2u) << c.name;
  }
  // A zero splice, and one clamped to nothing, change nothing.
  ListState list = scrolled_list();
  list.splice(40, 0, 0);
  // Start 200 is past the count of 100, so it clamps to the end, where there is nothing left to
  // remove.
  list.splice(200, 5, 0);
  EXPECT_FALSE(list.dirty);
  EXPECT_EQ(list.count, 100u);
}

TEST(ListChanges, SplicesMoveMeasuredSizesWithTheirItems) {
  ListState list = make_list(10, 50, 0);
  list.record_measurement(2, 70);
  list.record_measurement(7, 90);
  list.splice(3, 2, 4);  // items 3, 4 go; 4 new ones come: 7 becomes 9
  EXPECT_EQ(list.count, 12u);
  EXPECT_EQ(list.measured.count(2), 1u);
  EXPECT_FLOAT_EQ(list.measured.at(9), 90);
  EXPECT_FLOAT_EQ(list.row_extent(9).extent, 90);
  // Ten estimated rows make 500; item 2 adds 70 - 50 = 20, and the old item 7, now at 9, adds 90 -
  // 50 = 40.
  EXPECT_FLOAT_EQ(list.row_start(10).start, 10 * 50 + 20 + 40);
  // A cut at the end drops the sizes past it.
  list.splice(5, 7, 0);
  // Items 5 to 11 go, and the 90 of item 9 with them. Item 2 keeps its delta of 20.
  EXPECT_EQ(list.measured.size(), 1u);
  EXPECT_DOUBLE_EQ(list.row_deltas.total(), 20);
  // Removing everything empties the index.
  list.splice(0, 5, 0);
  EXPECT_TRUE(list.measured.empty());
  EXPECT_TRUE(list.row_deltas.empty());
}

TEST(ListChanges, ShrinkingTheCountOrphansSlotsPastIt) {
  ListState list = make_list(10, 50, 0);
  for (std::uint32_t item : {2u, 8u}) {
    std::uint32_t slot = *list.acquire_slot(false, false, item, false);
    // The content and ready items are set by hand, so each slot counts as showing its item.
    list.slots[slot].content_item = item;
    list.slots[slot].ready_item = item;
  }
  list.release_slot(0);
  list.release_slot(1);
  // The second release must not list the slot again: a slot free twice could be given to two items
  // at once. The size of 2 below checks this.
  list.release_slot(1);
  ASSERT_EQ(list.free_slots.size(), 2u);
  // Item 8 lies past the new count, so slot 1 loses its content and becomes an orphan. Item 2
  // still exists, so slot 0 keeps its content although it is free.
  list.set_count(5);
  EXPECT_TRUE(list.slots[1].orphaned);
  EXPECT_FALSE(list.slots[1].content_item);
  EXPECT_FALSE(list.slots[0].orphaned);
  // Prefer orphans takes the orphaned slot, although slot 0 is free too.
  EXPECT_EQ(list.acquire_slot(true, true, 4, false), 1u);
  // A slot still showing the item is preferred over any other.
  EXPECT_EQ(list.acquire_slot(true, true, 2, false), 0u);
  // Item 2 is already bound, and asking again gives the same slot, not a second one.
  EXPECT_EQ(list.acquire_slot(false, false, 2, false), 0u);
  // With `exact_only`, a request fails when no slot shows the item. Without it, the next line adds
  // slot 2, because slots 0 and 1 are both in use.
  EXPECT_FALSE(list.acquire_slot(false, false, 3, true));
  EXPECT_EQ(list.acquire_slot(false, false, 3, false), 2u);
  EXPECT_EQ(list.slot_of_item.size(), 3u);
}

TEST(ListChanges, SplicesRenumberAndRebindSlots) {
  ListState list = make_list(10, 50, 0);
  // Returns the slot showing `item`. With `keep_bound` false the slot goes back to the free list
  // but keeps its content item, so a splice still has to renumber it.
  auto show = [&](std::uint32_t item, bool keep_bound) {
    std::uint32_t slot = *list.acquire_slot(false, false, item, false);
    list.slots[slot].content_item = item;
    list.slots[slot].ready_item = item;
    if (!keep_bound) list.release_slot(slot);
    return slot;
  };
  std::uint32_t moved = show(6, true);
  std::uint32_t gone = show(3, true);
  std::uint32_t free_moved = show(8, false);
  list.splice(2, 2, 0);  // items 2 and 3 go
  EXPECT_EQ(list.slots[moved].bound_item, 4u);
  EXPECT_EQ(list.slots[moved].content_item, 4u);
  EXPECT_EQ(list.slot_of_item.at(4), moved);
  // The removed item's slot is freed and shows the item now at index 3.
  EXPECT_FALSE(list.slots[gone].bound_item);
  EXPECT_EQ(list.slots[gone].content_item, 3u);
  EXPECT_FALSE(list.slots[gone].orphaned);
  EXPECT_EQ(list.slots[free_moved].content_item, 6u);
  // `free_moved` was released long before the splice freed `gone`, yet `gone` comes first: the
  // expected order is by slot number, not by time of release.
  EXPECT_EQ(list.free_slots, (std::vector<std::uint32_t>{gone, free_moved}));
  // Only slots whose item survived under a new index are listed: 6 became 4 and 8 became 6. The
  // slot of the removed item is not among them.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> renumbered{{moved, 4}, {free_moved, 6}};
  EXPECT_EQ(list.renumbered_slots, renumbered);
}

list::KeyListRef keys_of(std::vector<std::uint64_t> keys) { return list::make_keys(std::move(keys)); }

// Each key equals its index in the old list, so a changed key list can be read as a list of old
// positions.
std::vector<std::uint64_t> iota_keys(std::uint64_t n) {
  std::vector<std::uint64_t> keys(n);
  for (std::uint64_t i = 0; i < n; ++i) keys[i] = i;
  return keys;
}

// Diffs that amount to a splice give what that splice gives.
TEST(ListDiffs, SplicesAreTakenAsSplices) {
  using list::DiffRun;
  using list::ListDiff;
  std::vector<std::uint64_t> replaced = iota_keys(100);
  replaced[40] = 1000;
  replaced[41] = 1001;
  std::vector<std::uint64_t> prepended = iota_keys(100);
  prepended.insert(prepended.begin(), {500, 501, 502});
  // The runs add up to the new length, 5 + 3 + 93 = 101. No run names the old items 5 and 6, so
  // they are the removed ones.
  ListDiff direct = ListDiff::direct(100, 101);
  direct.push_run(DiffRun::keep(0, 5));
  direct.push_run(DiffRun::insert(3));
  direct.push_run(DiffRun::keep(7, 93));
  struct Case {
    const char* name;
    ListDiff diff;
    std::uint32_t start, removed, inserted;
  };
  // The last diff describes 60 old items while the list has 100, so its indices cannot be matched
  // to the list. It counts as removing all 100 and inserting the diff's 60 + 4 = 64.
  Case cases[] = {
      {"keyed, three keys in front", *ListDiff::keyed(keys_of(iota_keys(100)), keys_of(prepended)), 0, 0, 3},
      {"keyed, two keys replaced", *ListDiff::keyed(keys_of(iota_keys(100)), keys_of(replaced)), 40, 2, 2},
      {"hand-built keep, insert, keep", std::move(direct), 5, 2, 3},
      {"length mismatch replaces all", ListDiff::splice(60, 0, 0, 4), 0, 100, 64},
  };
  for (Case& c : cases) {
    ListState by_diff = scrolled_list();
    by_diff.record_measurement(12, 90);
    // The copy is taken after the measurement and before either change, so both routes start from
    // the same state.
    ListState by_splice = by_diff;
    by_diff.apply_diff(c.diff);
    by_splice.splice(c.start, c.removed, c.inserted);
    EXPECT_EQ(by_diff.count, by_splice.count) << c.name;
    EXPECT_FLOAT_EQ(by_diff.scroll_offset, by_splice.scroll_offset) << c.name;
    EXPECT_EQ(by_diff.measured, by_splice.measured) << c.name;
  }
  // Three keys in front keep item 10 (now 13) in place.
  ListState list = scrolled_list();
  list.apply_diff(*ListDiff::keyed(keys_of(iota_keys(100)), keys_of(prepended)));
  EXPECT_FLOAT_EQ(list.scroll_offset, 780);
  EXPECT_FLOAT_EQ(list.pending_adjustment, 180);
}

// A reorder that is no splice renumbers measured sizes, kept items and
// slots with their items, and anchors on an item near the viewport that
// kept a neighbour. Sampled keys find the shared ones, so the mapping is
// answered without a full pairing.
TEST(ListDiffs, ReordersRenumberWhatFollowsTheItems) {
  using list::ListDiff;
  // The middle 2..7 of ten keys reversed.
  ListState list = make_list(10, 50, 0);
  list.record_measurement(3, 80);
  list.set_kept_items({2, 9});
  std::uint32_t slot = *list.acquire_slot(false, false, 3, false);
  list.slots[slot].content_item = 3;
  list.slots[slot].ready_item = 3;
  std::vector<std::uint64_t> reversed{0, 1, 7, 6, 5, 4, 3, 2, 8, 9};
  // Within the reversed stretch, old index i moves to 9 - i: the measured item 3 goes to 6 and the
  // kept item 2 to 7. Item 9 lies outside it and stays.
  list.apply_diff(*ListDiff::keyed(keys_of(iota_keys(10)), keys_of(reversed)));
  EXPECT_EQ(list.count, 10u);
  EXPECT_EQ(list.measured, (std::map<std::uint32_t, float>{{6, 80}}));
  EXPECT_FLOAT_EQ(list.row_extent(6).extent, 80);
  EXPECT_FLOAT_EQ(list.row_start(7).start, 7 * 50 + 30);
  EXPECT_EQ(list.kept_items, (std::vector<std::uint32_t>{7, 9}));
  EXPECT_EQ(list.slots[slot].bound_item, 6u);
  EXPECT_EQ(list.slots[slot].content_item, 6u);
  EXPECT_EQ(list.slot_of_item.at(6), slot);
  EXPECT_TRUE(list.count_changed && list.dirty);
  EXPECT_EQ(list.follow_state, 2u);

  struct Case {
    const char* name;
    std::vector<std::uint64_t> keys;
    float offset;
  };
  std::vector<std::uint64_t> to_front = iota_keys(100);
  to_front.erase(to_front.begin() + 50);
  to_front.insert(to_front.begin(), 50);
  std::vector<std::uint64_t> anchor_away = iota_keys(100);
  // Item 11 started at 660, 60 below the viewport start. It now has index 10 and starts at 600, so
  // an offset of 600 - 60 = 540 leaves it where the user saw it.
  anchor_away.erase(anchor_away.begin() + 10);
  anchor_away.push_back(10);
  const Case cases[] = {
      // Item 10 at the viewport start becomes 11 and stays in place.
      {"an item moved in front", to_front, 660},
      // Item 10 left alone: item 11, 60 below the start, anchors instead.
      {"the anchor item moved away", anchor_away, 540},
  };
  for (const Case& c : cases) {
    ListState scrolled = scrolled_list();
    // The diff has a name because it is asked after the call whether applying it computed the full
    // pairing.
    ListDiff diff = *ListDiff::keyed(keys_of(iota_keys(100)), keys_of(c.keys));
    scrolled.apply_diff(diff);
    EXPECT_FALSE(diff.pairing_computed()) << c.name;
    EXPECT_FLOAT_EQ(scrolled.scroll_offset, c.offset) << c.name;
    EXPECT_FLOAT_EQ(scrolled.pending_adjustment, c.offset - 600) << c.name;
  }
}

// A diff matched from the script's keys holds a pairing but no key lists;
// applied, it must do what the keyed diff of the same keys does, whether
// the change amounts to a splice or not.
TEST(ListDiffs, DiffsMatchedWithoutKeyListsApplyAsKeyedOnes) {
  using list::ListDiff;
  auto with = [](std::vector<std::uint64_t> keys, std::initializer_list<std::pair<std::size_t, std::uint64_t>> sets) {
    for (auto [at, key] : sets) keys[at] = key;
    return keys;
  };
  std::vector<std::uint64_t> reversed = iota_keys(100);
  std::reverse(reversed.begin(), reversed.end());
  std::vector<std::uint64_t> inserted = iota_keys(100);
  inserted.insert(inserted.begin() + 30, {700, 701});
  std::vector<std::uint64_t> removed = iota_keys(100);
  removed.erase(removed.begin() + 8, removed.begin() + 14);
  std::vector<std::uint64_t> rotated = iota_keys(100);
  std::rotate(rotated.begin(), rotated.begin() + 1, rotated.end());
  std::vector<std::uint64_t> fresh = iota_keys(100);
  for (std::uint64_t& k : fresh) k += 1000;
  struct Case {
    const char* name;
    std::vector<std::uint64_t> keys;
  };
  const Case cases[] = {
      {"reversed", reversed},
      {"two swapped", with(iota_keys(100), {{10, 40}, {40, 10}})},
      {"the first moved to the end", rotated},
      {"one replaced", with(iota_keys(100), {{11, 900}})},
      {"all replaced", fresh},
      {"two inserted", inserted},
      {"six removed around the viewport", removed},
      {"replaced and moved", with(iota_keys(100), {{5, 12}, {12, 5}, {20, 800}})},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint64_t>& keys = c.keys;
    std::vector<list::DiffKey> old_keys, new_keys;
    for (std::uint64_t k : iota_keys(100)) old_keys.push_back(list::DiffKey::number(static_cast<double>(k)));
    for (std::uint64_t k : keys) new_keys.push_back(list::DiffKey::number(static_cast<double>(k)));
    std::optional<list::PendingDiff> pending = list::match_keys(old_keys, new_keys);
    ASSERT_TRUE(pending) << c.name;
    ListDiff matched = list::build_runs(std::move(*pending), 0, 0);
    // Without key lists there are no keys to sample, so `apply_diff` has to find the splice or the
    // mapping from the pairing alone.
    ASSERT_EQ(matched.old_keys(), nullptr) << c.name;

    ListState by_keys = scrolled_list();
    by_keys.record_measurement(12, 90);
    // One kept item lies before the anchor at 10 and one after it, and item 12 is the measured one
    // too, so the cases move, drop or replace different parts of this state.
    by_keys.set_kept_items({9, 12});
    ListState by_match = by_keys;
    by_keys.apply_diff(*ListDiff::keyed(keys_of(iota_keys(100)), keys_of(keys)));
    by_match.apply_diff(matched);
    // Comparing the two lists alone would miss a mistake made the same way on both routes, so the
    // count is also checked against the keys.
    EXPECT_EQ(by_match.count, keys.size()) << c.name;
    EXPECT_EQ(by_match.count, by_keys.count) << c.name;
    EXPECT_EQ(by_match.measured, by_keys.measured) << c.name;
    EXPECT_EQ(by_match.kept_items, by_keys.kept_items) << c.name;
    EXPECT_FLOAT_EQ(by_match.scroll_offset, by_keys.scroll_offset) << c.name;
  }
}

TEST(ListSettings, ContentStyleReportsWhenItemsNeedACrossLayout) {
  // For the vertical list used here, the top inset lies along the main axis, while the left inset
  // and the column gap lie across it. Only the latter two can change an item's width.
  auto style = [](float top, float left, float column_gap, std::uint8_t kind, std::uint16_t value) {
    ContentStyle s;
    s.insets[0] = top;
    s.insets[3] = left;
    s.gaps[1] = column_gap;
    s.alignment_kind = kind;
    s.alignment_value = value;
    return s;
  };
  struct Case {
    const char* name;
    ContentStyle before, first, second;
    bool changes, relayout;
  };
  const ContentStyle blank;
  const Case cases[] = {
      {"equal", style(4, 0, 0, kNoAlignment, 0), style(4, 0, 0, kNoAlignment, 0), blank, false, false},
      {"main-axis inset only", blank, style(8, 0, 0, kNoAlignment, 0), blank, true, false},
      {"cross inset", blank, style(0, 8, 0, kNoAlignment, 0), blank, true, true},
      {"cross gap", blank, style(0, 0, 6, kNoAlignment, 0), blank, true, true},
      {"alignment set", blank, style(0, 0, 0, 7, 7), blank, true, true},
      {"alignment value only", style(0, 0, 0, 7, 7), style(0, 0, 0, 7, 9), blank, true, false},
      {"blank first takes the second", blank, blank, style(0, 8, 0, kNoAlignment, 0), true, true},
  };
  for (const Case& c : cases) {
    ListState list;
    list.pending_style[0] = c.before;
    // The first call puts the `before` style into effect, so the second is compared with it and
    // not with the defaults. The flag is then cleared, so that it reports the second call alone.
    list.set_content_style();
    list.dirty = false;
    list.pending_style[0] = c.first;
    list.pending_style[1] = c.second;
    ContentStyleChange change = list.set_content_style();
    // The two results differ on purpose: a main-axis inset moves the items and marks the list
    // dirty, but needs no new layout across the axis. The same holds when only the alignment value
    // goes from 7 to 9.
    EXPECT_EQ(list.dirty, c.changes) << c.name;
    EXPECT_EQ(change.relayout, c.relayout) << c.name;
  }
  // The main-axis inset moves the items.
  ListState list = make_list(3, 50, 0);
  list.pending_style[0] = style(12, 0, 0, kNoAlignment, 0);
  list.set_content_style();
  EXPECT_FLOAT_EQ(list.content_layout().items_start, 12);
}

TEST(ListChanges, SettingsShiftToKeepTheAnchor) {
  ListState list = scrolled_list();
  // Estimate 50 to 100: item 10 now starts at 1100.
  EXPECT_FLOAT_EQ(list.set_estimated_size(100), 500);
  EXPECT_FLOAT_EQ(list.scroll_offset, 1100);
  EXPECT_FLOAT_EQ(list.set_estimated_size(-3), 0);
  EXPECT_FLOAT_EQ(list.set_estimated_size(100), 0);

  list = scrolled_list();
  list.record_measurement(12, 80);
  EXPECT_TRUE(list.set_columns(2));
  EXPECT_TRUE(list.measured.empty());
  EXPECT_EQ(list.column_anchor, 10u);
  // In two columns item 10 lies in row 5, which starts at 5 * 60 = 300. The measured size of item
  // 12 has been dropped, and it lay after the anchor anyway.
  EXPECT_FLOAT_EQ(list.scroll_offset, 300);
  EXPECT_FALSE(list.set_columns(2));
  // Zero columns would mean dividing by zero when counting rows, so it is taken as 1. That differs
  // from the 2 in force, so it counts as a change.
  EXPECT_TRUE(list.set_columns(0));
  EXPECT_EQ(list.columns, 1u);

  list.set_sticky_headers({5, 1, 5});
  // The sticky headers are kept sorted and without duplicates, whatever order they arrive in.
  EXPECT_EQ(list.sticky_headers, (std::vector<std::uint32_t>{1, 5}));
}

TEST(ListScrolling, ReportsReplayUnappliedCommands) {
  ListState list = make_list(100, 50, 0);
  list.viewport = 500;
  list.command_sequence = 6;
  list.scroll_by(30);        // 7
  list.scroll_to(400, false);  // 8 clears 7
  EXPECT_EQ(list.scroll_commands.size(), 1u);
  list.scroll_by(30);  // 9
  // The platform has applied commands up to 8 and stands at 100. Command 9 is still on its way, so
  // its 30 is added to the report: 130.
  list.platform_scrolled(100, 8);
  EXPECT_FLOAT_EQ(list.scroll_offset, 130);
  list.platform_scrolled(130, 9);
  EXPECT_TRUE(list.scroll_commands.empty());

  // Two animated scroll-tos: only the newer one stays.
  list.scroll_to(10, true);
  list.scroll_to(20, true);
  ASSERT_EQ(list.scroll_commands.size(), 1u);
  EXPECT_FLOAT_EQ(list.scroll_commands[0].value, 20);
  // Nothing is reported as applied, so the remaining absolute command is replayed and its 20
  // replaces the reported 0.
  list.platform_scrolled(0, 0);
  EXPECT_FLOAT_EQ(list.scroll_offset, 20);

  // Anchoring shifts are added to every report.
  list.scroll_commands.clear();
  // The commands are cleared first, so the 15 is the only correction left: 300 + 15 = 315.
  list.pending_adjustment = 15;
  list.platform_scrolled(300, 100);
  EXPECT_FLOAT_EQ(list.scroll_offset, 315);
}

TEST(ListScrolling, JitterVelocityAndFollowing) {
  ListState list = make_list(100, 50, 0);
  list.viewport = 500;
  list.set_scroll_offset(100, true);
  // The first scroll only sets the starting offset. Its velocity and flag are reset, so the checks
  // below see the small move alone.
  list.scrolled = false;
  list.scroll_velocity = 0;
  float velocity = list.scroll_velocity;
  list.set_scroll_offset(101.5f, true);
  // The move of 1.5 is within `kJitter`, so even the offset stays at 100, and the next delta is
  // counted from 100 and not from 101.5.
  EXPECT_FLOAT_EQ(list.scroll_offset, 100);
  EXPECT_FLOAT_EQ(list.scroll_velocity, velocity);
  EXPECT_FALSE(list.scrolled);

  list.set_scroll_offset(140, true);
  EXPECT_FLOAT_EQ(list.scroll_velocity, 40);
  EXPECT_TRUE(list.scrolled);
  list.set_scroll_offset(150, true);
  // The new delta is only 10, but the velocity falls no further than 0.75 * 40 = 30.
  EXPECT_FLOAT_EQ(list.scroll_velocity, 30);
  // Inverted lists count velocity in content direction.
  list.inverted = true;
  list.set_scroll_offset(100, true);
  // The offset falls by 50, which in an inverted list is movement forward through the content, so
  // the velocity is positive. It exceeds 0.75 * 30 = 22.5 and is taken whole.
  EXPECT_FLOAT_EQ(list.scroll_velocity, 50);

  // A user scroll near the expected target ends the expectation; one that
  // moves away from it stops following.
  ListState follow = make_list(100, 50, 0);
  follow.viewport = 500;
  follow.expected_target = {.offset = 300, .closest = 100, .active = true};
  follow.set_scroll_offset(250, true);
  // At 250 the target of 300 is 50 away, nearer than the 100 recorded so far. At 299 it is 1 away,
  // which counts as having arrived.
  EXPECT_FLOAT_EQ(follow.expected_target.closest, 50);
  follow.set_scroll_offset(299, true);
  EXPECT_FALSE(follow.expected_target.active);
  follow.set_scroll_offset(100, true);
  EXPECT_EQ(follow.follow_state, 2u);
}

TEST(VisibleAnchor, TheItemAtTheViewportStart) {
  struct Case {
    const char* name;
    std::uint32_t count, columns;
    float offset;
    bool inverted, end_aligned;
    std::optional<std::pair<std::uint32_t, float>> anchor;
  };
  // Rows are 50 long without gaps. Ten items in three columns make four rows, the last starting at
  // 150 with item 9, so a far offset stays on that item and the rest goes into the second value.
  // Two end-aligned rows leave 400 - 100 = 300 of the viewport free before the first item, hence
  // -300.
  const Case cases[] = {
      {"no items", 0, 1, 0, false, false, std::nullopt},
      {"the second row, 10 into it", 10, 1, 60, false, false, std::pair<std::uint32_t, float>{1, 10}},
      {"10 items in 3 columns never pass item 9", 10, 3, 1e6f, false, false, std::pair<std::uint32_t, float>{9, 1e6f - 150}},
      {"inverted and shorter than its viewport: the first item", 2, 1, 20, true, false, std::pair<std::uint32_t, float>{0, -20}},
      {"end aligned and short: before the first item", 2, 1, 0, false, true, std::pair<std::uint32_t, float>{0, -300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListState list;
    // The setters run while the offset and viewport are still 0. They may shift the offset to hold
    // an anchor, so the case's own offset is written after them.
    list.set_estimated_size(50);
    list.set_count(c.count);
    list.set_columns(c.columns);
    list.viewport = 400;
    list.scroll_offset = c.offset;
    list.inverted = c.inverted;
    list.end_aligned = c.end_aligned;
    EXPECT_EQ(visible_anchor(list), c.anchor);
  }
  ListState empty_viewport;
  // The list has items, but its viewport keeps the default length of 0, which alone is enough to
  // give no anchor.
  empty_viewport.set_count(5);
  EXPECT_EQ(visible_anchor(empty_viewport), std::nullopt) << "a zero viewport length";
}

}  // namespace
}  // namespace qel_core::list
