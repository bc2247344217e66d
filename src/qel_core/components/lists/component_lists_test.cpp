/*
 * Checks how mounting a list and changing its rows turn into native commands, and how its rows
 * live in cell slots. The plain value tests call `plain_value_changes` directly. The fixture tests
 * mount a list over a shared `Rows` object, change its keys through the version signal, flush with
 * `apply_view_ops` and read what was sent. Sent commands pile up until they are taken, so a test
 * drains them before the step it measures. `materialise` comes after a mount, because the rows go
 * into the record that the mount makes.
 */
#include "qel_core/components/lists/component_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/instances/instance_pass.h"
#include "qel_core/components/rows/teardown.h"
#include "qel_core/components/instances/update_passes.h"
#include "qel_core/list/list_state.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::components::inline lists {
namespace {

using namespace components::testing;
using list::DiffRun;
using list::ListDiff;
using messages::PropValue;

// --- The plain value difference ---

struct ValueCase {
  const char* name;
  PlainValueRecord next;
  PlainValueRecord previous;
  // The expected prop kinds in the order they are sent; the comparison fails on a wrong order as
  // well as on a wrong set.
  std::vector<uint8_t> kinds;
};

// Edits a default record, so the result differs from the empty record only in the fields the
// lambda touches.
PlainValueRecord with(auto edit) {
  PlainValueRecord record;
  edit(record);
  return record;
}

TEST(PlainValueChanges, SendsExactlyTheFieldsThatDiffer) {
  const PlainValueRecord empty;
  const PlainValueRecord full = with([](PlainValueRecord& v) {
    v.estimated_row_size = 40;
    v.columns = 3;
    v.axis = 1;
    // Zero is a set value and not the same as unset: the first case expects kind 34 for it.
    v.inverted = 0;
    // Even the explicit "no alignment" kind differs from the default record's content style, which
    // is why the first case lists 41.
    v.content_style.alignment_kind = PlainValueRecord::kNoAlignment;
    v.extra = 10;
    v.with_extra = 1;
    v.end_aligned = 1;
    v.last = 1;
  });
  // The kinds follow the send order, not their numeric order. In the first case 26 is missing
  // because `full` leaves the scroll bar unset, as the empty record does.
  const ValueCase cases[] = {
      {"everything against the empty record", full, empty, {29, 31, 24, 34, 41, 35, 36, 40}},
      {"equal records", full, full, {}},
      {"only the estimate", with([](auto& v) { v.estimated_row_size = 10; }), empty, {29}},
      {"the scroll bar byte", with([](auto& v) { v.scrollbar = 0; }), empty, {26}},
      {"a NaN estimate is never equal", with([](auto& v) { v.estimated_row_size = NAN; }),
       with([](auto& v) { v.estimated_row_size = NAN; }), {29}},
      {"the maintained threshold alone", with([](auto& v) { v.extra = 5; }), with([](auto& v) { v.extra = 6; }), {35}},
      {"a gap of the content style", with([](auto& v) {
         // Both records carry alignment kind 255, so the gap of 4 is the one difference and kind
         // 41 is sent once.
         v.content_style.alignment_kind = 255;
         v.content_style.gaps[0] = 4;
       }),
       with([](auto& v) { v.content_style.alignment_kind = 255; }), {41}},
      {"the alignment value is not compared", with([](auto& v) {
         // Both records have alignment kind 7, which leaves 9 against the default alignment value
         // as the sole difference, and no prop is sent for it.
         v.content_style.alignment_kind = 7;
         v.content_style.alignment_value = 9;
       }),
       with([](auto& v) { v.content_style.alignment_kind = 7; }), {}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PropValue> out;
    plain_value_changes(c.next, c.previous, out);
    std::vector<uint8_t> kinds;
    // Only the kinds are collected here; the payloads that replace unset fields are checked in the
    // next test.
    for (const PropValue& v : out) kinds.push_back(v.kind);
    EXPECT_EQ(kinds, c.kinds);
  }
}

// Going from set to unset has to send something, or the element would keep the old 80, 4 and 1.
// The defaults 50, 1 and 0 go out instead.
TEST(PlainValueChanges, UnsettingSendsTheDefaults) {
  const PlainValueRecord set = with([](PlainValueRecord& v) {
    v.estimated_row_size = 80;
    v.columns = 4;
    v.inverted = 1;
  });
  std::vector<PropValue> out;
  plain_value_changes(PlainValueRecord{}, set, out);
  ASSERT_EQ(out.size(), 3u);
  // The estimate travels as a double while the columns and the byte travel as 64-bit integers;
  // `std::get` throws if a payload holds another alternative.
  EXPECT_EQ(std::get<double>(out[0].payload), 50.0) << "estimate";
  EXPECT_EQ(std::get<int64_t>(out[1].payload), 1) << "columns";
  EXPECT_EQ(std::get<int64_t>(out[2].payload), 0) << "tri-state byte";
}

// --- Mounting, row keys and the slots ---

// The rows' keys and count as a view would hold them, in a signal.
struct Rows {
  std::vector<uint64_t> keys;
  // The keys are a plain vector that nothing can track. Readers subscribe to this signal instead,
  // so a change of keys is noticed only once the version is written.
  r::ReactiveHandle version;
};

// Holds one list element under the host together with the rows it shows. The specs it makes share
// `rows` by pointer, so a spec mounted earlier sees later key changes too.
class ComponentLists : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    rows = std::make_shared<Rows>();
    // The signal compares its words, so a write has to carry a new number to count as a change.
    rows->version = r::create_signal(r::make_value<uint64_t>(0), r::Equality::Custom, r::equal_as<uint64_t>);
    list = state.take_node_id();
    EXPECT_TRUE(d.apply_op({messages::CreateElement{list, messages::element_kind::kList}}));
    EXPECT_TRUE(d.apply_op({append(kHost, list)}));
  }

  // Builds a spec whose keys and count both come from `rows`. Tests replace single members, such
  // as the row builder or the owner, before they mount it.
  ListSpec spec(KeysMode mode = KeysMode::PerRow) {
    ListSpec s;
    s.keys_mode = mode;
    s.key_function = make_key_function([rows = rows](uint32_t row) { return rows->keys[row]; });
    // Reading the version here ties the count to `set_keys`. The key function does not read it, so
    // the count source is the part of this spec that subscribes.
    s.count_source = make_count_source([rows = rows] {
      (void)r::get<uint64_t>(rows->version);
      return static_cast<uint32_t>(rows->keys.size());
    });
    s.row_builder = make_row_builder([](uint32_t, r::ReactiveHandle) { return std::optional<ElementBuilder>(element()); });
    s.owner = owner;
    return s;
  }
  // The keys are replaced before the version is written, because the write can run dependents at
  // once and they must see the new rows. The old version is read untracked and raised by one, so
  // the new value always differs.
  void set_keys(std::vector<uint64_t> keys) {
    rows->keys = std::move(keys);
    (void)r::write_typed<uint64_t>(rows->version, *r::get<uint64_t>(rows->version, "a signal", false) + 1);
  }
  // Consecutive keys: `keys(100, 5000)` gives 100 to 5099, so the row at index i has key 100 + i.
  static std::vector<uint64_t> keys(uint32_t from, uint32_t count) {
    std::vector<uint64_t> out(count);
    for (uint32_t i = 0; i < count; ++i) out[i] = from + i;
    return out;
  }
  // Binds rows to cell slots as the list's layout and settling would.
  void materialise(std::vector<std::pair<uint32_t, uint32_t>> cells) {
    commands::ListState* ls = d.list_state(list);
    for (const auto& [slot, row] : cells) {
      // Slots are grown on demand, so cells may name slots in any order or skip some.
      if (ls->slots.size() <= slot) ls->slots.resize(slot + 1);
      // The binding is written to the list state before `mount_list_rows` runs, so the slot
      // already names the row that its instance is about to show.
      ls->slots[slot].bound_item = ls->slots[slot].content_item = row;
    }
    mount_list_rows(state, list, cells);
    // Mounting a row may only queue its instance. Running the queue here means the rows are built
    // when this returns.
    run_queued_instances(state);
  }
  // The diffs and counts sent to the list since the last call.
  struct Sent {
    std::vector<list::ListDiffRef> diffs;
    std::vector<int64_t> counts;
  };
  // Drains all sent commands, not just the list's, so commands of other kinds or for other nodes
  // are lost to later checks in the same test.
  Sent take_rows_sent() {
    Sent out;
    for (const messages::OpRecord& command : take_sent()) {
      const auto* set = command.get_if<messages::SetNativeProp>();
      if (!set || set->node != list) continue;
      if (set->value.kind == list_prop::kRowDiff) {
        // The diff travels as an untyped shared pointer. The cast is valid only because the kind
        // was compared with `kRowDiff` first.
        out.diffs.push_back(
            static_cast<const list::RowDiffProp*>(std::get<std::shared_ptr<const void>>(set->value.payload).get())->diff);
      } else if (set->value.kind == list_prop::kCount) {
        out.counts.push_back(std::get<int64_t>(set->value.payload));
      }
    }
    return out;
  }
  ListRecord& record() { return state.list_records.at(list); }

  std::shared_ptr<Rows> rows;
  NodeId list = 0;
};

TEST_F(ComponentLists, AFirstMountSendsTheCountAndKeepsKeysUpToTheLimit) {
  // The two counts sit on either side of the key limit: with 4,096 rows the record keeps its keys,
  // with 4,097 it has none.
  for (uint32_t count : {4096u, 4097u}) {
    SCOPED_TRACE(count);
    rows->keys = keys(0, count);
    // Dropping the record makes the second round a first mount again; otherwise it would be
    // compared with the 4,096 rows mounted before.
    state.list_records.clear();
    take_sent();
    mount_list(state, list, kHost, spec());
    const Sent sent = take_rows_sent();
    EXPECT_TRUE(sent.diffs.empty());
    EXPECT_EQ(sent.counts, std::vector<int64_t>{count});
    EXPECT_EQ(d.list_state(list)->count, count);
    EXPECT_EQ(record().keys != nullptr, count <= kMaxKeyedRows);
  }
}

TEST_F(ComponentLists, RowChangesBecomeTheDiffsTheirSizeCalls) {
  rows->keys = {};
  mount_list(state, list, kHost, spec());
  take_sent();

  // Growing from 0 past the key limit: one insert run of the new count.
  set_keys(keys(0, 5000));
  apply_view_ops(state);
  Sent sent = take_rows_sent();
  ASSERT_EQ(sent.diffs.size(), 1u);
  EXPECT_EQ(sent.diffs[0]->runs(), std::vector<DiffRun>{DiffRun::insert(5000)});
  EXPECT_EQ(d.list_state(list)->count, 5000u);

  // A large list growing at its end, its rows in place: a tail splice.
  materialise({{0, 0}, {1, 1}, {2, 2}});
  std::vector<uint64_t> longer = keys(0, 5010);
  set_keys(longer);
  apply_view_ops(state);
  sent = take_rows_sent();
  ASSERT_EQ(sent.diffs.size(), 1u);
  // The arguments are the old length, the position, the rows removed and the rows inserted: ten
  // rows added at index 5000 of a list of 5000.
  EXPECT_EQ(sent.diffs[0]->runs(), ListDiff::splice(5000, 5000, 0, 10).runs());

  // Rows gained at the front with row 0 materialised: a front splice.
  std::vector<uint64_t> front = keys(900000, 3);
  front.insert(front.end(), longer.begin(), longer.end());
  set_keys(front);
  apply_view_ops(state);
  sent = take_rows_sent();
  ASSERT_EQ(sent.diffs.size(), 1u);
  EXPECT_EQ(sent.diffs[0]->runs(), ListDiff::splice(5010, 0, 0, 3).runs());
  // The materialised rows' index signals followed them.
  std::vector<uint64_t> indices;
  for (const auto& [host, row] : record().row_scopes->rows) indices.push_back(*r::get<uint64_t>(row.index_signal, "a signal", false));
  // The order of the scopes in their map is not part of the check, so the indices are sorted. Rows
  // 0, 1 and 2 each moved by three.
  std::sort(indices.begin(), indices.end());
  EXPECT_EQ(indices, (std::vector<uint64_t>{3, 4, 5}));

  // Shrinking to 0.
  set_keys({});
  apply_view_ops(state);
  sent = take_rows_sent();
  ASSERT_EQ(sent.diffs.size(), 1u);
  // 5000 rows, ten added at the end and three at the front make 5013, all removed by a single
  // splice.
  EXPECT_EQ(sent.diffs[0]->old_len(), 5013u);
  EXPECT_EQ(sent.diffs[0]->new_len(), 0u);
  EXPECT_EQ(sent.diffs[0]->runs(), ListDiff::splice(5013, 0, 5013, 0).runs());
  EXPECT_EQ(d.list_state(list)->count, 0u);
}

TEST_F(ComponentLists, TheWindowMatchesEqualKeysInOrderOfTheirOldIndices) {
  // Rows 10 and 11 share key 7; above the limit they are matched to the
  // first two indices of that key in the windows.
  std::vector<uint64_t> before = keys(100, 5000);
  // 5000 rows are above the key limit, so no old keys are kept and the two equal keys are known
  // only through their materialised rows.
  before[10] = before[11] = 7;
  rows->keys = before;
  mount_list(state, list, kHost, spec());
  materialise({{0, 10}, {1, 11}});
  std::vector<uint64_t> after = keys(100, 5000);
  after[30] = after[40] = after[50] = 7;
  set_keys(after);
  // Emptying the sent commands after the key change loses no diff, because the diff is sent when
  // `apply_view_ops` runs.
  take_sent();
  apply_view_ops(state);
  const Sent sent = take_rows_sent();
  ASSERT_EQ(sent.diffs.size(), 1u);
  // Old row 10 takes the first index with key 7 and old row 11 the second; index 50 is left over
  // and counts as a new row.
  EXPECT_EQ(sent.diffs[0]->map_old_indices(std::vector<uint32_t>{10, 11}),
            (std::vector<std::optional<uint32_t>>{30, 40}));
  EXPECT_TRUE(sent.counts.empty()) << "an unchanged count sends nothing for the count";
}

TEST_F(ComponentLists, RowsMaterialisedFarApartAreMatchedInTheirOwnWindows) {
  // Six million rows keyed by index; rows 0 and 5,000,000 are materialised.
  // Then one row is added at the end, key 0 moves to index 5 and key
  // 5,000,000 to index 5,000,003: only windows around each materialised
  // row need reading, not the five million rows between them.
  constexpr uint32_t kRows = 6'000'000;
  constexpr uint32_t kFar = 5'000'000;
  auto moved = std::make_shared<bool>(false);
  auto calls = std::make_shared<uint64_t>(0);
  ListSpec s = spec();
  s.key_function = make_key_function([moved, calls](uint32_t j) -> uint64_t {
    ++*calls;
    if (!*moved) return j;
    // After the move, indices 0 to 4 hold keys 1 to 5 and index 5 holds key 0. The same rotation
    // happens at the far row, where three keys step down and key 5,000,000 lands three places
    // later.
    if (j < 5) return j + 1;
    if (j == 5) return 0;
    if (j >= kFar && j < kFar + 3) return j + 1;
    if (j == kFar + 3) return kFar;
    // The appended row gets a key that no other index has, so it cannot be mistaken for a moved
    // row.
    if (j == kRows) return 999'999'999;
    return j;
  });
  // The count is held on its own because `rows->keys` stays empty here; the version signal still
  // announces the change.
  auto count = std::make_shared<uint32_t>(kRows);
  s.count_source = make_count_source([rows = rows, count] {
    (void)r::get<uint64_t>(rows->version);
    return *count;
  });
  mount_list(state, list, kHost, std::move(s));
  materialise({{0, 0}, {1, kFar}});
  *moved = true;
  *count = kRows + 1;
  *calls = 0;
  (void)r::write_typed<uint64_t>(rows->version, 1);
  take_sent();
  apply_view_ops(state);
  const Sent sent = take_rows_sent();
  ASSERT_EQ(sent.diffs.size(), 1u);
  EXPECT_EQ(sent.diffs[0]->map_old_indices(std::vector<uint32_t>{0, kFar}),
            (std::vector<std::optional<uint32_t>>{5, kFar + 3}));
  // Two windows of roughly 500 rows each stay well below this bound, while reading the gap between
  // them would take about five million calls.
  EXPECT_LT(*calls, 4000u) << "the key function is asked about the windows only";
}

// With no row keys there is nothing to match, so growing from 3 to 8 rows sends the new count and
// no diff.
TEST_F(ComponentLists, ACountChangeWithoutKeysStillSendsTheCount) {
  rows->keys = keys(0, 3);
  mount_list(state, list, kHost, spec(KeysMode::None));
  take_sent();
  set_keys(keys(0, 8));
  apply_view_ops(state);
  const Sent sent = take_rows_sent();
  EXPECT_TRUE(sent.diffs.empty());
  EXPECT_EQ(sent.counts, std::vector<int64_t>{8});
}

TEST_F(ComponentLists, RowsMountIntoCellSlotsAndTakeTheirRowsBack) {
  rows->keys = keys(50, 20);
  std::vector<std::pair<uint32_t, uint64_t>> built;
  ListSpec s = spec();
  s.row_builder = make_row_builder([&built, rows = rows](uint32_t row, r::ReactiveHandle) {
    built.emplace_back(row, rows->keys[row]);
    return std::optional<ElementBuilder>(element());
  });
  mount_list(state, list, kHost, std::move(s));
  materialise({{0, 0}, {1, 1}});
  ASSERT_EQ(record().slot_instances.size(), 2u);
  // The cell is remembered to show that binding its slot to another row reuses the element instead
  // of making a new one.
  const NodeId cell = record().slot_instances[0];
  EXPECT_EQ(children_of(list), (std::vector<NodeId>{cell, record().slot_instances[1]}));
  EXPECT_EQ(d.list_state(list)->slots[0].node, cell) << "the cell's slot prop reached the list";
  std::sort(built.begin(), built.end());
  EXPECT_EQ(built, (std::vector<std::pair<uint32_t, uint64_t>>{{0, 50}, {1, 51}}));

  // Slot 0 is bound to row 7: the same cell shows it.
  built.clear();
  materialise({{0, 7}});
  EXPECT_EQ(record().slot_instances[0], cell);
  // Row 7 has key 50 + 7. Slot 1 was not named in the call, and its row is not built again.
  EXPECT_EQ(built, (std::vector<std::pair<uint32_t, uint64_t>>{{7, 57}}));

  // A re-mount refreshes every slot's instance.
  built.clear();
  mount_list(state, list, kHost, spec());
  run_queued_instances(state);
  EXPECT_EQ(record().slot_instances[0], cell);
}

// The materialised rows follow a change of the keys: moved rows take their
// new index and keep their key, the row of a removed item whose index a
// moved row took is disposed at once, and a row whose item was replaced in
// place stays and takes the new item's key.
TEST_F(ComponentLists, MaterialisedRowsAreRealignedOnEveryChange) {
  rows->keys = keys(50, 5);
  mount_list(state, list, kHost, spec());
  materialise({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
  // Looks the scope up through the slot's cell, and answers nothing when that cell's row has no
  // scope left. The result is a copy, so it must be fetched again after each change.
  auto scope_of = [&](uint32_t slot) -> std::optional<RowScope> {
    const auto& scopes = record().row_scopes->rows;
    auto at = scopes.find(record().slot_instances[slot]);
    if (at == scopes.end()) return std::nullopt;
    return at->second;
  };
  auto index_in = [&](uint32_t slot) { return *r::get<uint64_t>(scope_of(slot)->index_signal, "a signal", false); };
  ASSERT_EQ(record().row_scopes->rows.size(), 5u);
  // Taken before the change, since the scope can no longer be looked up once its row is removed.
  const r::OptionalHandle removed = scope_of(2)->scope;

  // Keys 53 and 54 move from indices 3 and 4 to 2 and 3. Index 2 is thereby taken, so the row of
  // 52 is disposed. The checks come without `apply_view_ops`: realigning happens on the write
  // itself.
  set_keys({50, 51, 53, 54});
  EXPECT_FALSE(r::is_live_handle(removed)) << "the row of 52 went with its item";
  EXPECT_FALSE(scope_of(2).has_value());
  EXPECT_EQ(index_in(3), 2u);
  EXPECT_EQ(scope_of(3)->key, 53u);
  EXPECT_EQ(index_in(4), 3u);
  EXPECT_EQ(index_in(1), 1u);

  set_keys({50, 99, 53, 54});
  ASSERT_TRUE(scope_of(1).has_value()) << "nothing moved to index 1, so its row stays there";
  EXPECT_EQ(index_in(1), 1u);
  EXPECT_EQ(scope_of(1)->key, 99u);
}

TEST_F(ComponentLists, ARowPastTheCountShowsNothingAndKeepsNoScope) {
  rows->keys = keys(50, 3);
  std::vector<uint32_t> built;
  ListSpec s = spec();
  s.row_builder = make_row_builder([&built](uint32_t row, r::ReactiveHandle) {
    built.push_back(row);
    return std::optional<ElementBuilder>(element());
  });
  mount_list(state, list, kHost, std::move(s));
  // Row 2 is the last of three rows and row 5 lies past the end. Both slots get an instance, but
  // only row 2 gets content.
  materialise({{0, 2}, {1, 5}});
  EXPECT_EQ(built, std::vector<uint32_t>{2}) << "row 5 of 3 is not built";
  const ComponentInstance& past = *state.find(record().slot_instances[1]);
  EXPECT_FALSE(past.update_owner.present());
  EXPECT_FALSE(past.row_index_signal.present());
  EXPECT_EQ(record().row_scopes->rows.size(), 1u) << "only the shown row has a scope";
  EXPECT_TRUE(children_of(record().slot_instances[1]).empty());
}

TEST_F(ComponentLists, ThePropsOfAMountAreDiffedAgainstTheLastOne) {
  rows->keys = keys(0, 4);
  ListSpec first = spec();
  first.value.estimated_row_size = 30;
  first.value.columns = 2;
  mount_list(state, list, kHost, std::move(first));
  EXPECT_EQ(d.list_state(list)->columns, 2u);
  take_sent();
  ListSpec second = spec();
  // The columns match the first mount and send nothing. The estimate is left unset here, so its
  // default has to replace the 30 sent before.
  second.value.columns = 2;
  mount_list(state, list, kHost, std::move(second));
  std::vector<uint8_t> kinds;
  for (const auto& set : sent_of<messages::SetNativeProp>()) kinds.push_back(set.value.kind);
  EXPECT_EQ(kinds, std::vector<uint8_t>{list_prop::kEstimatedSize}) << "only the estimate, back to 50";
  EXPECT_EQ(d.list_state(list)->estimated_size, 50.0f);
}

TEST_F(ComponentLists, TheOwnersCleanupDisposesTheRowScopesOnlyForItsOwnMount) {
  rows->keys = keys(0, 10);
  const uint32_t a = r::create_owner();
  // The handle pairs the slot with its generation, so it does not match a later owner that reuses
  // the same slot.
  const r::OptionalHandle owner_a = r::OptionalHandle::of({a, r::slot_generation(runtime, a)});
  ListSpec s = spec();
  s.owner = owner_a;
  mount_list(state, list, kHost, std::move(s));
  const size_t cleanups = r::slot_cleanups(runtime, a).size();
  ListSpec again = spec();
  again.owner = owner_a;
  mount_list(state, list, kHost, std::move(again));
  EXPECT_EQ(r::slot_cleanups(runtime, a).size(), cleanups) << "the same owner registers no second cleanup";
  materialise({{0, 0}, {1, 1}});
  ASSERT_EQ(record().row_scopes->rows.size(), 2u);

  // Mounted under another owner since: the old owner's cleanup keeps them.
  const uint32_t b = r::create_owner();
  ListSpec moved = spec();
  moved.owner = r::OptionalHandle::of({b, r::slot_generation(runtime, b)});
  mount_list(state, list, kHost, std::move(moved));
  run_queued_instances(state);
  // The cleanup registered for the first owner still runs here, and must leave the rows alone
  // because the list now belongs to the second owner.
  reactive::dispose_owner_handle(owner_a);
  EXPECT_EQ(record().row_scopes->rows.size(), 2u);
  reactive::dispose_owner_handle(r::OptionalHandle::of({b, r::slot_generation(runtime, b)}));
  EXPECT_TRUE(record().row_scopes->rows.empty());
}

TEST_F(ComponentLists, ARemovedListTakesItsRecordAndRowInstancesWithIt) {
  rows->keys = keys(0, 10);
  mount_list(state, list, kHost, spec());
  materialise({{0, 0}});
  const NodeId cell = record().slot_instances[0];
  ASSERT_TRUE(state.find(cell));
  // Removal has to take both the record and the row's instance, so the cell is looked up again
  // afterwards.
  remove_virtual_list(state, list);
  EXPECT_FALSE(state.list_records.contains(list));
  EXPECT_FALSE(state.find(cell));
}

}  // namespace
}  // namespace qel_core::components::lists
