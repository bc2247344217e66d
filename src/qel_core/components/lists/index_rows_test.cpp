/*
 * Runs the list row helpers against a live reactive runtime: rows in a map that must follow
 * changes of their list, sorted spans, index signals and placeholders for deferred rows. Tests
 * that need rows call make_rows, usually change the list through realign_rows, and then compare
 * what each original row's index signal holds, whether its owner is still live and how often its
 * effect ran. Rows are named by their starting position throughout, so row 4 is still called row 4
 * after it has moved to position 3.
 */
#include "qel_core/components/lists/index_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "qel_core/components/flow/deferred_row.h"
#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::components::inline lists {
namespace {

using testing::ComponentFixture;
namespace r = reactive;

std::vector<uint64_t> index_rows_iota(uint64_t n) {
  std::vector<uint64_t> out(n);
  std::iota(out.begin(), out.end(), uint64_t{0});
  return out;
}

// Rows 0 to n - 1 of a row map, each under its own owner with an index
// signal, its cached value its item's key (100 + position), and an effect
// that counts the runs its index signal caused.
class IndexRowsTest : public ComponentFixture {
 protected:
  // The run counters are sized before the first effect exists, because each effect writes to the
  // element of its own position. Owners are appended and an entry already in the map is kept, so a
  // second call within one test needs both emptied first.
  void make_rows(uint64_t n) {
    runs.assign(n, 0);
    for (uint64_t i = 0; i < n; ++i) {
      const uint32_t index = r::create_owner();
      // The handle pairs the slot index with the slot's generation, so it stands for this owner
      // and not for a later one that reuses the slot.
      const r::OptionalHandle row_owner = r::OptionalHandle::of({index, r::slot_generation(runtime, index)});
      // What is created from here to restore_owner belongs to the row, so disposing the row's
      // owner also ends its signal and effect. Without the restore, the next row would be set up
      // inside this one.
      r::EnterOwnerGuard inside = r::enter_owner(row_owner);
      const r::ReactiveHandle signal = r::create_signal(r::make_value<uint64_t>(i), r::Equality::Custom, index_eq);
      // Reading the signal inside the effect subscribes it, so a write that changes the index adds
      // one to this row's counter.
      r::create_effect(r::NodeKind::Effect, r::make_compute([this, signal, i](r::ValueRef) -> r::Computed {
                         (void)r::get<uint64_t>(signal);
                         ++runs[i];
                         return r::ValueRef();
                       }));
      r::restore_owner(inside);
      map.rows.emplace(static_cast<uint32_t>(i), RowEntry{row_owner, signal, 100 + i});
      owners.push_back(row_owner);
    }
    // Runs counted during setup are wiped, so the tests see just those that their own change
    // causes.
    std::fill(runs.begin(), runs.end(), 0);
  }
  // The index each original row holds now (none: removed from the map).
  std::optional<uint64_t> index_of_row(uint32_t row) {
    auto at = map.rows.find(row);
    // A removed row answers none before its signal is touched, since that signal may have gone
    // with the row's owner.
    if (at == map.rows.end()) return std::nullopt;
    return *r::get<uint64_t>(at->second.index_signal, "a signal", false);
  }
  // The diff is unwrapped without a check, so the two key lists must be ones that yield a diff.
  static list::ListDiff keyed(std::vector<uint64_t> before, std::vector<uint64_t> after) {
    return *list::ListDiff::keyed(list::make_keys(std::move(before)), list::make_keys(std::move(after)));
  }

  RowMap map;
  std::vector<r::OptionalHandle> owners;
  std::vector<int> runs;
};

TEST_F(IndexRowsTest, RowsFollowASpliceAndTheRowWhosePositionWasClaimedGoes) {
  make_rows(10);
  std::vector<uint64_t> after = index_rows_iota(10);
  after.erase(after.begin() + 3);
  const list::ListDiff diff = keyed(index_rows_iota(10), after);
  // Without key 3, the keys 4 to 9 move down to positions 3 to 8. Rows 0 to 2 stay put and must
  // not be notified.
  realign_rows(map, &diff, 9);
  for (uint32_t row = 0; row < 3; ++row) {
    EXPECT_EQ(index_of_row(row), row);
    EXPECT_EQ(runs[row], 0) << "row " << row << " kept its index";
  }
  for (uint32_t row = 4; row < 10; ++row) {
    EXPECT_EQ(index_of_row(row), row - 1);
    EXPECT_EQ(runs[row], 1) << "row " << row << " was told its new index";
  }
  EXPECT_EQ(index_of_row(3), std::nullopt);
  EXPECT_FALSE(r::is_live_handle(owners[3])) << "position 3 went to row 4, so row 3 was disposed";
}

TEST_F(IndexRowsTest, ChangesOfLengthAloneAndOfTheLastItem) {
  struct Case {
    const char* name;
    std::vector<uint64_t> after;  // empty: no change description
    uint64_t new_length;
    std::vector<uint32_t> removed;
  };
  const std::vector<Case> cases = {
      {"shrunk without a change description", {}, 6, {6, 7, 8, 9}},
      {"the last item removed", index_rows_iota(9), 9, {9}},
      {"grown without a change description", {}, 12, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Both containers are emptied so that owners[row] and the map entries belong to this case's
    // rows and not to those of the case before.
    map.rows.clear();
    owners.clear();
    make_rows(10);
    std::optional<list::ListDiff> diff;
    // An empty key list leaves the diff unset and realign_rows gets a null pointer; it then has
    // just the new length to go by, as with 10 rows cut to 6.
    if (!k.after.empty()) diff = keyed(index_rows_iota(10), k.after);
    realign_rows(map, diff ? &*diff : nullptr, k.new_length);
    for (uint32_t row = 0; row < 10; ++row) {
      const bool removed = std::find(k.removed.begin(), k.removed.end(), row) != k.removed.end();
      EXPECT_EQ(r::is_live_handle(owners[row]), !removed) << row;
      EXPECT_EQ(index_of_row(row), removed ? std::nullopt : std::optional<uint64_t>(row)) << row;
      EXPECT_EQ(runs[row], 0) << "an index written with its own value notifies nobody: " << row;
    }
  }
}

TEST_F(IndexRowsTest, ARowWhoseItemWasReplacedShowsTheNewItemAtItsPosition) {
  make_rows(5);
  // Item 2 replaced by item 7: no row moved to position 2, so row 2 stays
  // there, and the producer gives it the new item's key.
  const std::vector<uint64_t> after = {0, 1, 7, 3, 4};
  const list::ListDiff diff = keyed(index_rows_iota(5), after);
  // The producer is asked by position and answers from the new list: position 2 gives 100 + 7 =
  // 107, position 3 still gives 103.
  realign_rows(map, &diff, 5, [&](uint64_t position) -> std::optional<uint64_t> { return 100 + after[position]; });
  EXPECT_TRUE(r::is_live_handle(owners[2]));
  EXPECT_EQ(index_of_row(2), 2u);
  EXPECT_EQ(map.rows.at(2).key, 107u);
  EXPECT_EQ(map.rows.at(3).key, 103u);
}

TEST_F(IndexRowsTest, ARowWithoutALiveOwnerIsDroppedWithoutBeingDisposedAgain) {
  make_rows(3);
  r::dispose_owner_handle(owners[1]);
  // With no diff and an unchanged length, the dead owner is the sole reason for row 1 to go.
  realign_rows(map, nullptr, 3);
  EXPECT_EQ(map.rows.count(1), 0u);
  EXPECT_EQ(index_of_row(0), 0u);
  EXPECT_EQ(index_of_row(2), 2u);
}

TEST_F(IndexRowsTest, AnEmptyMapWithAChangeReadsAndWritesNothing) {
  const list::ListDiff diff = keyed({1, 2}, {2});
  // The producer fails the test if it is called at all, which shows that a diff alone, without
  // rows, asks for no values.
  realign_rows(map, &diff, 1, [](uint64_t) -> std::optional<uint64_t> {
    ADD_FAILURE() << "no row to give a value";
    return std::nullopt;
  });
  EXPECT_TRUE(map.rows.empty());
}

TEST_F(IndexRowsTest, FindRowBelowSkipsRowsThatAreNotLiveOrNotBelowTheLimit) {
  make_rows(3);
  EXPECT_EQ(find_row_below(map, 0), std::nullopt);
  r::dispose_owner_handle(owners[0]);
  map.rows.at(1).key.reset();
  EXPECT_EQ(find_row_below(map, 2), std::nullopt) << "row 0 is gone and row 1 has no value";
  // The result is a position with its key. Raising the limit from 2 to 3 brings row 2 into reach,
  // the one row left that has both a live owner and a key.
  EXPECT_EQ(find_row_below(map, 3), (std::pair<uint64_t, uint64_t>{2, 102}));
}

TEST(IndexRowSpans, SortingKeepsEqualStartsInOrderOnBothPaths) {
  for (size_t n : {5u, 20u, 21u, 64u}) {
    SCOPED_TRACE(n);
    // Starts repeat; the ends tell the spans apart.
    std::vector<Span> spans;
    // The starts run 0, 3, 2, 1 and then repeat, while the end is the insertion number. A sort
    // that swapped equal starts would therefore show up as ends out of order.
    for (size_t i = 0; i < n; ++i) spans.push_back({static_cast<uint32_t>((i * 7) % 4), static_cast<uint32_t>(i)});
    std::vector<Span> want = spans;
    std::stable_sort(want.begin(), want.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    SpanList record;
    sort_spans_into(record, 4, 9, spans);
    EXPECT_EQ(record.spans, want);
    EXPECT_EQ(record.tag, SpanList::kFilled);
    EXPECT_EQ(record.first, 4u);
    EXPECT_EQ(record.second, 9u);
    EXPECT_EQ(record.state, SpanList::kFresh);
  }
  const std::vector<uint32_t> starts = {3, 1};
  // With length 2, start 3 becomes the span 3 to 5. The spans keep the order of the starts and are
  // not sorted.
  EXPECT_EQ(spans_from_starts(starts, 2), (std::vector<Span>{{3, 5}, {1, 3}}));
  std::pair<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> pair{{2, 1}, {1, 9}};
  // The pair with the smaller first number must come first, so the two halves change places here.
  order_pair(pair);
  EXPECT_EQ(pair.first, (std::pair<uint32_t, uint32_t>{1, 9}));
}

TEST_F(IndexRowsTest, MakeIndexSignalsMakesOneWithASharedHandleElseTwo) {
  const IndexSignals two = make_index_signals(4, 5, std::nullopt, {});
  ASSERT_TRUE(two.second.has_value());
  EXPECT_EQ(*r::get<uint64_t>(two.first, "a signal", false), 4u);
  EXPECT_EQ(*r::get<uint64_t>(*two.second, "a signal", false), 5u);
  const IndexSignals one = make_index_signals(4, 5, two.first, r::make_value<int>(1));
  EXPECT_FALSE(one.second.has_value());
  EXPECT_EQ(one.shared, two.first);
  // Writing 4 and getting Equal back shows that the one new signal already holds the first index.
  EXPECT_EQ(flow::write_index_signal(one.first, 4), r::WriteAnswer::Equal);
}

TEST_F(IndexRowsTest, APlaceholderActionQueuesItsRowEachTimeItRuns) {
  const r::ReactiveHandle version =
      r::create_signal(r::make_value<uint32_t>(0u), r::Equality::Custom, r::equal_as<uint32_t>);
  flow::RowQueueRef queue(new flow::RowQueue);
  flow::ChildList out;
  const RowKey key = flow::make_deferred_row(out, 40, owner, queue, version);
  // The literal is split after \x01 because the digits of 40 would otherwise be read as part of
  // the hex escape.
  EXPECT_EQ(key.view(), "\x01" "40p");
  ASSERT_EQ(out.size(), 1u);
  const ElementBuilder& placeholder = *std::get<flow::Built>(out[0]).builder;
  EXPECT_EQ(placeholder.key.view(), key.view());
  const EventHandlerRef action = std::get<HandlerPayload>(placeholder.payload).handler;
  action->call(records::EventPayload{});
  action->call(records::EventPayload{});
  // Running the action twice queues row 40 twice, so the queue does not filter duplicates, and the
  // version rises by one per run.
  EXPECT_EQ(queue->ids, (std::vector<uint64_t>{40, 40}));
  EXPECT_EQ(*r::get<uint32_t>(version, "a signal", false), 2u);

  // Without a version signal the action does nothing.
  flow::ChildList other;
  (void)flow::make_deferred_row(other, 41, owner, queue, std::nullopt);
  std::get<HandlerPayload>(std::get<flow::Built>(other[0]).builder->payload).handler->call(records::EventPayload{});
  EXPECT_EQ(queue->ids.size(), 2u);
}

}  // namespace
}  // namespace qel_core::components::lists
