// The entries of Touch events and the pointer sample store they read.
#include "qel_platform_windows/input/touch_entries.h"

#include <gtest/gtest.h>

#include <vector>

#include "qel_platform_windows/input/pointer_test_support.h"

namespace qel_platform_windows::input {
namespace {

using qel_core::input::Phase;
using vu::EventKind;

// Fixture for entries built by hand and for entries that dispatched touches produce. The cases
// fill the store directly, so it is emptied before and after each test, and neither earlier
// entries nor these ones leak into another test.
class TouchEntriesTest : public PointerDispatch {
 protected:
  // The store is the UI thread's: pointer messages of earlier tests left
  // their entries.
  static void empty_store() {
    // The ids are returned by value, so removing entries inside the loop does not disturb the
    // iteration.
    for (std::uint32_t id : stored_pointer_ids()) store_pointer_samples(id, std::nullopt);
  }
  void SetUp() override {
    PointerDispatch::SetUp();
    empty_store();
  }
  void TearDown() override {
    empty_store();
    PointerDispatch::TearDown();
  }
  // A flag of 0 makes the tracker a mouse, any other value a pen or touch pointer. The nodes are
  // filled in every tracker built here, so an entry with empty words shows that touch_entry left
  // them out.
  static PointerTracker tracker_at(std::uint32_t flag, std::uint32_t id, float x, float y) {
    PointerTracker t;
    t.pointer_flag = flag;
    t.pointer_id = id;
    t.pointer_record = flag != 0;
    t.current = {x, y};
    t.touch_reporting = true;
    t.touch_nodes = {4, 2};
    return t;
  }
  // The pressure is 0.25 even when pressure_present is false: an entry that then reads 0.5 proves
  // that the flag decides, not the number.
  static PointerSamples pen(bool pressure, bool barrel) {
    PointerSamples s;
    s.pen = true;
    s.pressure_present = pressure;
    s.pressure = 0.25f;
    s.tilt_x = 10;
    s.tilt_y = -5;
    s.barrel = barrel;
    // Only the first sample has a pressure of its own, so the second shows the 0.5 fallback. Times
    // are in seconds here and in milliseconds in the entry: 1.5 becomes 1500.
    s.coalesced = {{.pressure_present = true, .pressure = 0.75f, .time = 1.5, .x = 12, .y = 14}, {.time = 1.6, .x = 15, .y = 16}};
    return s;
  }
};

TEST_F(TouchEntriesTest, StoringKeepsOneEntryPerPointerTheLatestLast) {
  store_pointer_samples(3, pen(true, false));
  store_pointer_samples(4, pen(true, false));
  PointerSamples latest = pen(false, true);
  // Storing 3 again drops its old place and appends it, so the order goes from 3, 4 to 4, 3. The
  // barrel flag tells the new entry from the old.
  store_pointer_samples(3, latest);
  EXPECT_EQ(stored_pointer_ids(), (std::vector<std::uint32_t>{4, 3}));
  ASSERT_TRUE(stored_pointer_samples(3));
  EXPECT_TRUE(stored_pointer_samples(3)->barrel);
  store_pointer_samples(4, std::nullopt);
  EXPECT_EQ(stored_pointer_ids(), (std::vector<std::uint32_t>{3}));
}

TEST_F(TouchEntriesTest, EntriesReadTheDeviceAndThePhase) {
  // The view's corner is at 10, 20, so a pointer at 30, 50 is located at 20, 30, and the sample at
  // 12, 14 at 2, -6, above the view's top edge.
  view::ViewRef target = add(*surface->root_view, 4, {10, 20, 100, 100}, 0);
  struct Case {
    const char* what;
    std::uint32_t flag;
    std::optional<PointerSamples> stored;
    bool changed;
    Phase phase;
    float pressure;
    std::uint8_t pointer_type, barrel;
    std::size_t samples;
    bool nodes;
  };
  const Case cases[] = {
      {"a mouse: pressure 0.5, type 0", 0, std::nullopt, false, Phase::Move, 0.5f, 0, 0, 0, false},
      {"a touch without stored data", 1, std::nullopt, false, Phase::Move, 0.5f, 2, 0, 0, false},
      {"a pen without pressure data, barrel held", 1, pen(false, true), false, Phase::Move, 0.5f, 1, 1, 0, false},
      {"another pointer keeps its pressure and has no samples", 1, pen(true, false), false, Phase::End, 0.25f, 1, 0, 0,
       false},
      {"the changed pen moving: its samples", 1, pen(true, false), true, Phase::Move, 0.25f, 1, 0, 2, false},
      {"the changed pointer starting: its nodes", 1, pen(true, false), true, Phase::Start, 0.25f, 1, 0, 2, true},
      {"the changed pen lifted: pressure 0", 1, pen(true, false), true, Phase::End, 0.0f, 1, 0, 2, false},
      {"the changed pen cancelled: no samples", 1, pen(true, false), true, Phase::Cancel, 0.0f, 1, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store_pointer_samples(9, c.stored);
    PointerTracker t = tracker_at(c.flag, 9, 30, 50);
    t.target = target;
    const qel_core::input::TouchPoint e = touch_entry(t, c.changed, c.phase);
    EXPECT_EQ(e.pressure, c.pressure);
    EXPECT_EQ(e.pointer_type, c.pointer_type);
    EXPECT_EQ(e.barrel, c.barrel);
    EXPECT_EQ(e.changed, c.changed ? 1 : 0);
    EXPECT_EQ(e.coalesced.size(), c.samples);
    EXPECT_EQ(e.words.empty(), !c.nodes);
    EXPECT_EQ(e.target, 4u);
    EXPECT_EQ(e.location_x, 20.0f);
    EXPECT_EQ(e.location_y, 30.0f);
    for (const auto& sample : e.coalesced) {
      // Lifting zeroes the pressure of the samples too; otherwise the sample at 1500 ms keeps its
      // 0.75 and the one without a pressure gets 0.5.
      EXPECT_EQ(sample.pressure, c.phase == Phase::End ? 0.0f : sample.timestamp == 1500 ? 0.75f : 0.5f);
    }
    if (c.samples == 2) {
      EXPECT_EQ(e.coalesced[0].page_x, 12.0f);
      EXPECT_EQ(e.coalesced[0].location_x, 2.0f) << "the sample shifted into the target like the entry";
      EXPECT_EQ(e.coalesced[0].location_y, -6.0f);
      EXPECT_EQ(e.coalesced[0].timestamp, 1500.0);
    }
    store_pointer_samples(9, std::nullopt);
  }
}

TEST_F(TouchEntriesTest, ALiftedFingerReportsNoPressureWhileTheOtherKeepsItsOwn) {
  add(*surface->root_view, 2, {0, 0, 400, 300}, testing::handler_bit(EventKind::Touch));
  PointerSamples firm;
  firm.pressure_present = true;
  firm.pressure = 0.8f;
  // Both fingers have the same stored pressure, so the difference between their entries in the Up
  // event comes from the phase and the changed flag alone.
  store_pointer_samples(5, firm);
  store_pointer_samples(6, firm);
  touch(PointerPhase::Down, 5, 50, 50);
  touch(PointerPhase::Down, 6, 150, 50);
  (void)heard();
  touch(PointerPhase::Up, 6, 150, 50);
  const std::vector<Heard> got = heard();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].kind, EventKind::Touch);
  const auto& event = *std::get<vu::TouchPayload>(got[0].payload).record;
  ASSERT_EQ(event.points.size(), 2u);
  EXPECT_EQ(event.points[0].identifier, 5u);
  EXPECT_EQ(event.points[0].pressure, 0.8f);
  EXPECT_EQ(event.points[1].identifier, 6u);
  EXPECT_EQ(event.points[1].changed, 1);
  EXPECT_EQ(event.points[1].pressure, 0.0f);
}

}  // namespace
}  // namespace qel_platform_windows::input
