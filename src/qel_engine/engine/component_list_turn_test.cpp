// Component lists through the running path: a script mounts a library
// component whose view holds a list of many rows in a 500-high view; the
// turn's op batch and frame update mount the list, the list layout binds
// the visible rows, the row mounting builds them, and a signal write that
// reorders the rows reaches the list element as one row diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/components/lists/component_lists.h"
#include "qel_core/services/list_range.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/style/style_object.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/start_slots.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace op = qel_core::messages;
namespace ld = qel_core::list;
using qel_core::records::NodeId;

// The rows' data: keys by row, and a version signal that the count source
// reads, so that a write of it re-runs the row keys.
struct RowsData {
  // Row i's key stands at index i. The vector stays empty when `fixed` is used, so even the
  // longest list needs no memory for its keys.
  std::vector<uint64_t> keys;
  uint32_t fixed = 0;  // non-zero: this many rows, keyed by index
  // Empty until the component's first `view()` creates it, so `move_last_first` can be used only
  // after the mount.
  std::optional<r::ReactiveHandle> version;
  // (row, key) of every row view built, in order.
  std::vector<std::pair<uint32_t, uint64_t>> built;
  // The list carries this slot name.
  std::optional<std::string> slot_name;
  // The component listens to the list's range events, after this delay.
  bool range_events = false;
  // When this is unset, the list spec keeps its own default delay.
  std::optional<std::chrono::milliseconds> range_delay;
  // {first, last, previousFirst, previousLast} of each range event.
  std::vector<std::array<double, 4>> ranges;
  uint32_t size() const { return fixed ? fixed : static_cast<uint32_t>(keys.size()); }
  // Without `fixed`, `row` must be below `keys.size()`, as the index is not checked.
  uint64_t key(uint32_t row) const { return fixed ? row : keys[row]; }
};

// Turns a number into style entries through the property function. `scratch` is there because that
// function takes a computed style; it is dropped and only the entries are returned.
qel_core::style::StyleEntries height(float value) {
  qel_core::style::StyleEntries entries;
  qel_core::style::ComputedStyle scratch;
  (void)qel_core::style::apply_object_property(entries, scratch, "height",
                                                qel_core::style::StyleInput::num(value));
  return entries;
}

// Records the range events the component's handler receives.
class RangeHandler final : public c::EventHandler {
 public:
  explicit RangeHandler(std::shared_ptr<RowsData> data) : data_(std::move(data)) {}
  // A field that is missing or not a double is recorded as NaN. NaN equals nothing, itself
  // included, so a later equality check on that field fails instead of passing by chance.
  void call(const qel_core::records::EventPayload& payload) override {
    const auto* fields = std::get_if<qel_core::records::FieldList>(&payload);
    if (!fields) {
      ADD_FAILURE() << "a range event is an object";
      return;
    }
    std::array<double, 4> range{};
    const char* keys[] = {"first", "last", "previousFirst", "previousLast"};
    for (size_t i = 0; i < 4; ++i) {
      const double* value = fields->find<double>(keys[i]);
      range[i] = value ? *value : NAN;
    }
    data_->ranges.push_back(range);
  }

 private:
  std::shared_ptr<RowsData> data_;
};

// The mounted component: a 500-high body with one list in it. The list's callbacks hold the shared
// data rather than this object, so they see a test's changes to the keys without a new `view()`.
class Rows final : public c::ComponentObject {
 public:
  explicit Rows(std::shared_ptr<RowsData> data) : data_(std::move(data)) {}
  std::optional<c::ElementBuilder> view() override {
    // Made once and kept in the shared data, so a rebuilt view goes on using the signal that a
    // test writes. Its equality compares the numbers, so a write has to bring a new number to
    // count as a change.
    if (!data_->version) data_->version = r::create_signal(r::make_value<uint64_t>(0), r::Equality::Custom, r::equal_as<uint64_t>);
    auto spec = std::make_shared<c::ListSpec>();
    spec->keys_mode = c::KeysMode::PerRow;
    spec->key_function = c::make_key_function([data = data_](uint32_t row) { return data->key(row); });
    // The read is made for its subscription and its value is dropped. A reorder leaves the size as
    // it was, so without this read nothing would tell the list that its rows had changed.
    spec->count_source = c::make_count_source([data = data_] {
      (void)r::get<uint64_t>(*data->version);
      return data->size();
    });
    spec->row_builder = c::make_row_builder([data = data_](uint32_t row, r::ReactiveHandle) {
      // Notes the key that the row has when it is built. With 4,096 rows, row 0 is first noted as
      // {0, 1000} and, after the last row has moved to the front, as {0, 5095}.
      data->built.emplace_back(row, data->key(row));
      c::ElementBuilder text;
      text.element_kind = c::element_kind::kText;
      text.text = c::StrRef::copy_of("row " + std::to_string(data->key(row)));
      // Rows as high as the estimate: the visible rows follow the offset.
      text.style.entries = height(50);
      return std::optional<c::ElementBuilder>(std::move(text));
    });
    spec->owner = r::OptionalHandle{};
    spec->value.estimated_row_size = 50;
    if (data_->range_delay) {
      // The delay is split into whole seconds and the nanoseconds left over: 40 ms is 40,000,000
      // ns and gives {0, 40000000}, while 1,500 ms would give {1, 500000000}.
      const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(*data_->range_delay).count();
      spec->range_delay = {static_cast<uint64_t>(nanos / 1'000'000'000), static_cast<uint32_t>(nanos % 1'000'000'000)};
    }
    c::ElementBuilder list;
    list.payload = c::ListBuilderPayload{spec};
    list.style.entries = height(500);
    if (data_->slot_name) {
      qel_core::messages::PropValue name;
      name.kind = qel_core::messages::to_byte(qel_core::messages::PropKind::ComponentSlot);
      name.payload = std::make_shared<const std::string>(*data_->slot_name);
      // Braced initialisers are evaluated from left to right, so the key is made from `name`
      // before `name` is moved into the entry.
      list.props.entries.push_back({c::PropKey::of(name), std::move(name)});
    }
    if (data_->range_events) {
      list.handlers.push_back({qel_core::services::kRangeEventKind, c::EventHandlerRef(new RangeHandler(data_)), {}});
    }
    c::ElementBuilder body;
    body.style.entries = height(500);
    body.children.push_back(std::move(list));
    return body;
  }

 private:
  std::shared_ptr<RowsData> data_;
};

class ComponentListTurn : public ::testing::Test {
 protected:
  // The order matters. The library is stored before the engine starts, so that the script can
  // mount the component by name. The `on_send` hook is set after the start, when the component
  // state exists, but before the mount, so a row diff sent by the mount itself would be recorded
  // too.
  void start_with(std::shared_ptr<RowsData> rows) {
    data = std::move(rows);
    start::ComponentLibrary library;
    auto record = std::make_shared<c::ComponentTypeRecord>();
    record->type_name = "test.Rows";
    qel_core::components::library::register_entry(
        library, {{}, "test.Rows", record, [d = data] { return std::make_unique<Rows>(d); }});
    start::store_libraries({library});

    EngineSetup setup = qel_engine::testing::script_setup(qel_engine::testing::kRtBundle);
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    // No sink is given: these tests read the core's list state and the component's own records,
    // not the view updates.
    engine.start_setup(std::move(setup), nullptr);
    ASSERT_TRUE(state);
    components().on_send = [this](const op::OpRecord& command) {
      if (const auto* set = command.get_if<op::SetNativeProp>()) {
        if (set->value.kind == qel_core::components::list_prop::kRowDiff) {
          // The payload is a pointer without a type, so the check of the value's kind just above
          // is what makes this cast valid. It must stay in front of the cast.
          const auto* prop = static_cast<const qel_core::list::RowDiffProp*>(
              std::get<std::shared_ptr<const void>>(set->value.payload).get());
          diffs.push_back(prop->diff);
        }
      }
    };
    script(R"(
      const rows = element('view');
      prop(rows, 'component', 'test.Rows');
      append(root, rows);
    )");
    settle();
  }
  // The engine is stopped while the fixture's members still exist, as the `on_send` hook points to
  // the fixture. The start slots lie outside the engine and are reset separately, so that the next
  // test does not find this test's library.
  void TearDown() override {
    engine.stop();
    start::reset_for_testing();
  }

  // Runs the code and then one turn, which carries the script's ops to the core.
  void script(const std::string& code) {
    engine.run_with_rt(code);
    run_turn(*state);
  }
  // A few turns: the list binds, the rows settle and are built.
  void settle() {
    for (int i = 0; i < 4; ++i) run_turn(*state);
  }
  c::ComponentState& components() { return state->core_state->components; }
  // The records are keyed by the list's node id. The first one is taken, so this fits a test that
  // has exactly one list mounted.
  NodeId list_node() {
    EXPECT_EQ(components().list_records.size(), 1u);
    return components().list_records.begin()->first;
  }
  const qel_core::commands::ListState& list_state() { return *state->dispatcher->list_state(list_node()); }
  // Slots are reused and need not be in row order, so the items are sorted: `front()` is then the
  // lowest bound row. Slots that show no row are left out.
  std::vector<uint32_t> bound_items() {
    std::vector<uint32_t> items;
    for (const auto& slot : list_state().slots) {
      if (slot.bound_item) items.push_back(*slot.bound_item);
    }
    std::sort(items.begin(), items.end());
    return items;
  }
  // The reorder a script's state change makes: the last row goes first.
  void move_last_first() {
    // The tests call this between turns, so the engine's reactive runtime is entered here before
    // the signal is read and written.
    r::RuntimeScope scope(*state->core_state->reactive_runtime);
    // Rotating over the reversed range by one moves the last key to the front: {1000, 1001, 1002}
    // becomes {1002, 1000, 1001}. There must be at least one key, so this does not suit a list
    // that uses `fixed`.
    std::rotate(data->keys.rbegin(), data->keys.rbegin() + 1, data->keys.rend());
    // The signal is written after the keys have moved, so that whatever the write re-runs reads
    // the new order.
    const uint64_t next = *r::get<uint64_t>(*data->version, "a signal", false) + 1;
    ASSERT_TRUE(r::write_typed<uint64_t>(*data->version, next));
  }
  static std::shared_ptr<RowsData> keyed_rows(uint32_t count) {
    auto rows = std::make_shared<RowsData>();
    // A key is its row's number plus 1000, so the two can't be mistaken for each other in a check.
    for (uint32_t i = 0; i < count; ++i) rows->keys.push_back(1000 + i);
    return rows;
  }

  qel_engine::testing::ScriptEngine engine;
  std::shared_ptr<RowsData> data;
  std::vector<ld::ListDiffRef> diffs;
  // Refers to the engine's own pointer, so it must be declared after `engine`. It holds a state
  // once `start_with` has started the engine.
  std::unique_ptr<EngineState>& state = engine.state;
};

TEST_F(ComponentListTurn, TheFirstFrameBindsOnlyTheVisibleRowsAndAReorderTravelsAsOneKeyedDiff) {
  start_with(keyed_rows(4096));
  const c::ListRecord& record = components().list_records.begin()->second;
  ASSERT_TRUE(record.keys) << "4,096 rows keep their keys";
  EXPECT_EQ(record.keys->keys.size(), 4096u);
  EXPECT_EQ(list_state().count, 4096u);
  const std::vector<uint32_t> bound = bound_items();
  ASSERT_FALSE(bound.empty());
  EXPECT_EQ(bound.front(), 0u);
  // Ten rows of 50 fill the height of 500; the limit of 64 leaves room for the overscan but is far
  // below the 4,096 rows.
  EXPECT_LT(bound.size(), 64u) << "only the rows of a 500-high viewport and its overscan are bound";
  EXPECT_LT(data->built.size(), 64u);
  ASSERT_FALSE(data->built.empty());
  EXPECT_TRUE(std::any_of(data->built.begin(), data->built.end(), [](const auto& b) { return b == std::pair<uint32_t, uint64_t>{0, 1000}; }));
  EXPECT_TRUE(diffs.empty()) << "the first mount sends the count, no diff";

  // Emptied so that the checks below count only the rows built because of the reorder.
  data->built.clear();
  move_last_first();
  run_turn(*state);
  ASSERT_EQ(diffs.size(), 1u);
  EXPECT_EQ(diffs[0]->variant(), ld::ListDiff::Variant::Keyed);
  EXPECT_EQ(list_state().count, 4096u);
  settle();
  EXPECT_EQ(diffs.size(), 1u) << "the change is sent once";
  // Item 0 is bound again and its row is built with the moved key.
  EXPECT_EQ(bound_items().front(), 0u);
  EXPECT_TRUE(std::any_of(data->built.begin(), data->built.end(),
                          [](const auto& b) { return b == std::pair<uint32_t, uint64_t>{0, 1000 + 4095}; }));
  // All 4,096 rows change their number, yet the kept ones must not be built again; a list that
  // matched rows by number would rebuild the visible ones.
  EXPECT_LT(data->built.size(), 5u) << "kept rows follow their keys without being built again";
}

TEST_F(ComponentListTurn, ASlotNamedListFramesEachRowWithAHostObjectAroundTheRowsOwnElement) {
  auto rows = keyed_rows(100);
  rows->slot_name = "items";
  start_with(rows);
  const c::ListRecord& record = components().list_records.begin()->second;
  ASSERT_TRUE(record.slot_named);
  size_t framed = 0;
  // For one slot index, `slot_instances` holds the cell (the frame) and `inner_instances` the
  // row's element inside it. A cell of 0 means that the slot has no instance yet, so it is
  // skipped.
  for (size_t slot = 0; slot < record.slot_instances.size(); ++slot) {
    const r::RuntimeScope scope(*state->core_state->reactive_runtime);
    const NodeId cell = record.slot_instances[slot];
    if (cell == 0) continue;
    ++framed;
    const c::ComponentInstance* frame = components().find(cell);
    ASSERT_TRUE(frame);
    const auto* attached = std::get_if<c::AttachedHost>(&frame->object);
    ASSERT_TRUE(attached) << "the cell holds the frame";
    EXPECT_TRUE(qel_core::reactive::is_live_handle(frame->update_owner)) << "the frame keeps its scope";
    const NodeId inner = record.inner_instances[slot];
    ASSERT_NE(inner, 0u);
    EXPECT_EQ(state->dispatcher->child_ids(cell), (std::vector<NodeId>{inner})) << "the row's element is the frame's child";
    const c::ComponentInstance* row = components().find(inner);
    ASSERT_TRUE(row);
    const auto* shown = std::get_if<c::ListRowObject>(&row->object);
    ASSERT_TRUE(shown);
    // The frame keeps the row in `word` and the row's object keeps it in `second`. They are stored
    // apart, so the test compares them now and again after the reorder.
    EXPECT_EQ(shown->second, attached->word) << "frame and row show the same row";
    // The row's view is a text: the row's childless element takes its kind.
    const std::optional<uint32_t> inner_key = state->dispatcher->key_of(inner);
    ASSERT_TRUE(inner_key);
    EXPECT_EQ(state->dispatcher->tree().element(*inner_key).node_kind, qel_core::tree::NodeKind::Text)
        << "the row's view is built on its element";
  }
  EXPECT_GT(framed, 0u);
  EXPECT_LT(framed, 64u);

  data->built.clear();
  move_last_first();
  run_turn(*state);
  ASSERT_EQ(diffs.size(), 1u);
  settle();
  // The 100 keys run from 1000 to 1099, so the key that moves to row 0 is 1099.
  EXPECT_TRUE(std::any_of(data->built.begin(), data->built.end(),
                          [](const auto& b) { return b == std::pair<uint32_t, uint64_t>{0, 1099}; }))
      << "the slot showing row 0 builds the moved row";
  for (size_t slot = 0; slot < record.slot_instances.size(); ++slot) {
    if (record.slot_instances[slot] == 0) continue;
    const auto& frame = std::get<c::AttachedHost>(components().find(record.slot_instances[slot])->object);
    const auto& row = std::get<c::ListRowObject>(components().find(record.inner_instances[slot])->object);
    EXPECT_EQ(frame.word, row.second) << "slot " << slot;
  }
}

TEST_F(ComponentListTurn, TheRowsTheListShowsReachTheComponentOnceForEachNewRange) {
  auto rows = keyed_rows(100);
  rows->range_events = true;
  start_with(rows);
  ASSERT_EQ(data->ranges.size(), 1u);
  // Taken as a copy, because a later event makes `ranges` grow and could leave a reference
  // dangling.
  const std::array<double, 4> first = data->ranges[0];
  EXPECT_EQ(first[0], 0);
  EXPECT_GT(first[1], 0);
  EXPECT_LT(first[1], 20) << "ten rows of 50 fill the 500-high view";
  EXPECT_EQ(first[2], -1) << "nothing was sent before";
  EXPECT_EQ(first[3], -1);

  // The user scrolls down by 25 rows.
  qel_core::commands::ListState& list = *state->dispatcher->list_state(list_node());
  // An offset of 1250 over rows of 50 puts row 25 at the top, which is the `first` expected below.
  // The offset is set directly on the list state, so the list is also marked dirty to have the
  // next turn lay it out again.
  list.set_scroll_offset(1250, true);
  list.dirty = true;
  settle();
  ASSERT_EQ(data->ranges.size(), 2u);
  EXPECT_EQ(data->ranges[1][0], 25);
  EXPECT_EQ(data->ranges[1][2], first[0]) << "the previous range comes along";
  EXPECT_EQ(data->ranges[1][3], first[1]);

  // Another pass over the same rows tells nothing new.
  list.dirty = true;
  settle();
  EXPECT_EQ(data->ranges.size(), 2u);
}

TEST_F(ComponentListTurn, ARangeIsTwoRowNumbersOfAtLeastZeroAndAnythingElseIsNone) {
  auto rows = keyed_rows(10);
  rows->range_events = true;
  start_with(rows);
  namespace ee = qel_core::records;
  using Fields = std::vector<ee::Field>;
  struct Case {
    ee::EventPayload report;
    std::array<double, 2> range;  // -1: none
    bool sends;
  };
  // The cases run in order, each against the range sent last. 5.5 is cut to 5, a negative or NaN
  // row makes the whole range none, and 1e12 is held at 4294967295. A `first` that is a string is
  // passed over for the numeric one after it. The empty report sends nothing because none was
  // already sent, and {3, 4} is then new again.
  const Case cases[] = {
      {ee::FieldList{Fields{{"first", 2.0}, {"last", 5.5}}}, {2, 5}, true},
      {ee::FieldList{Fields{{"first", -1.0}, {"last", 5.0}}}, {-1, -1}, true},
      {ee::FieldList{Fields{{"first", 1e12}, {"last", 1e13}}}, {4294967295.0, 4294967295.0}, true},
      {ee::FieldList{Fields{{"first", std::string("3")}, {"first", 3.0}, {"last", 4.0}}}, {3, 4}, true},
      {ee::FieldList{Fields{{"first", 3.0}, {"last", 4.0}}}, {3, 4}, false},
      {ee::FieldList{Fields{{"first", NAN}, {"last", 4.0}}}, {-1, -1}, true},
      {ee::NoPayload{}, {-1, -1}, false},
      {ee::FieldList{Fields{{"first", 3.0}, {"last", 4.0}}}, {3, 4}, true},
  };
  for (const Case& c : cases) {
    const size_t sent = data->ranges.size();
    const std::array<double, 4> before = data->ranges.back();
    // The result tells whether the node is a component list, not whether an event was sent: it is
    // true for the repeated reports as well, and false for the unknown node 999 below.
    ASSERT_TRUE(qel_core::services::report_list_range(*state->core_state, list_node(), c.report));
    ASSERT_EQ(data->ranges.size(), sent + (c.sends ? 1 : 0)) << "a report equal to the last sent range sends nothing";
    if (!c.sends) continue;
    const std::array<double, 4> after = data->ranges.back();
    EXPECT_EQ((std::array<double, 2>{after[0], after[1]}), c.range);
    // The previous pair of an event is the current pair of the one before it, also when that was
    // none.
    EXPECT_EQ((std::array<double, 2>{after[2], after[3]}), (std::array<double, 2>{before[0], before[1]}));
  }
  EXPECT_FALSE(qel_core::services::report_list_range(*state->core_state, 999, ee::NoPayload{}))
      << "no record: not a component list";
}

TEST_F(ComponentListTurn, ADelayedRangeEventWaitsForTheLastReport) {
  auto rows = keyed_rows(100);
  rows->range_events = true;
  rows->range_delay = std::chrono::milliseconds(40);
  start_with(rows);
  EXPECT_TRUE(data->ranges.empty()) << "the first report waits for the delay";
  // 20 of the 40 ms pass, so the first report is still waiting when the scroll makes the second.
  ASSERT_TRUE(advance_clock(*state, std::chrono::milliseconds(20), engine.record->receiver, false));
  // A scroll meanwhile reports again and starts the delay over.
  qel_core::commands::ListState& list = *state->dispatcher->list_state(list_node());
  list.set_scroll_offset(500, true);
  list.dirty = true;
  settle();
  ASSERT_TRUE(advance_clock(*state, std::chrono::milliseconds(30), engine.record->receiver, false));
  EXPECT_TRUE(data->ranges.empty()) << "50 ms after the first report, 30 after the second";
  // Now 50 ms have passed since the second report, which is more than the delay of 40, so the
  // event is due.
  ASSERT_TRUE(advance_clock(*state, std::chrono::milliseconds(20), engine.record->receiver, false));
  settle();
  ASSERT_EQ(data->ranges.size(), 1u) << "one event for both reports";
  // The offset of 500 over rows of 50 gives row 10. The previous range is -1, since the first
  // report was replaced before it was sent.
  EXPECT_EQ(data->ranges[0][0], 10);
  EXPECT_EQ(data->ranges[0][2], -1);
}

TEST_F(ComponentListTurn, AboveTheKeyLimitTheWindowedPathMatchesTheMaterialisedRows) {
  // One row more than the 4,096 with which the first test still finds stored keys.
  start_with(keyed_rows(4097));
  EXPECT_FALSE(components().list_records.begin()->second.keys) << "4,097 rows keep no keys";
  move_last_first();
  run_turn(*state);
  ASSERT_EQ(diffs.size(), 1u);
  EXPECT_EQ(diffs[0]->variant(), ld::ListDiff::Variant::Paired);
  // Row 0 moved to 1: the materialised rows were matched one down.
  const std::vector<std::optional<uint32_t>> mapped = diffs[0]->map_old_indices(std::vector<uint32_t>{0, 1});
  EXPECT_EQ(mapped[0], std::optional<uint32_t>(1));
  EXPECT_EQ(mapped[1], std::optional<uint32_t>(2));
}

TEST_F(ComponentListTurn, ALongestListMountsWithoutKeysAndBindsTheVisibleRows) {
  auto rows = std::make_shared<RowsData>();
  // The largest 32-bit unsigned number, so the last row is 4294967294. Work done once per row
  // would be far too slow here; the list has to get by with the count and the visible rows.
  rows->fixed = 4294967295u;
  start_with(rows);
  EXPECT_FALSE(components().list_records.begin()->second.keys);
  EXPECT_EQ(list_state().count, 4294967295u);
  const std::vector<uint32_t> bound = bound_items();
  ASSERT_FALSE(bound.empty());
  EXPECT_LT(bound.size(), 64u);
}

}  // namespace
}  // namespace qel_engine::engine
