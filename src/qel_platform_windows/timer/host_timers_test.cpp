#include "qel_platform_windows/timer/host_timers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "os/testing/fault.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::timer {
namespace {

using namespace std::chrono_literals;

std::vector<uintptr_t> g_beats;
void record_beat(os::window::Hwnd, uint32_t, uintptr_t id, uint32_t) { g_beats.push_back(id); }

class HostTimersTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    g_beats.clear();
  }
  void TearDown() override {
    for (const HostTimer& t : host_timers_for_testing()) kill_host_timers(t.host);
    os::testing::clear_faults();
    UiFixture::TearDown();
  }
  // The (host, host timer id) pairs of the list, in order.
  static std::vector<std::pair<const void*, uint32_t>> listed() {
    std::vector<std::pair<const void*, uint32_t>> out;
    for (const HostTimer& t : host_timers_for_testing()) out.emplace_back(t.host, t.host_timer_id);
    return out;
  }
  int a = 0, b = 0;
};

TEST_F(HostTimersTest, ReleasingOneHostKillsOnlyItsOwnTimersAndKeepsTheOthersInOrder) {
  ASSERT_TRUE(set_host_timer(&a, 1, 1000, record_beat));
  ASSERT_TRUE(set_host_timer(&b, 1, 1000, record_beat));
  ASSERT_TRUE(set_host_timer(&a, 2, 1000, record_beat));
  ASSERT_TRUE(set_host_timer(&b, 2, 1000, record_beat));
  ASSERT_TRUE(set_host_timer(&a, 3, 1000, record_beat));
  std::vector<uintptr_t> a_timers, b_timers;
  for (const HostTimer& t : host_timers_for_testing()) (t.host == &a ? a_timers : b_timers).push_back(t.os_timer);

  kill_host_timers(&a);
  using Listed = std::vector<std::pair<const void*, uint32_t>>;
  EXPECT_EQ(listed(), (Listed{{&b, 1}, {&b, 2}}));
  // A's timers are gone from the system as well; B's still run.
  for (const uintptr_t id : a_timers) EXPECT_FALSE(os::window::kill_timer({}, id)) << id;
  for (const uintptr_t id : b_timers) EXPECT_TRUE(find_host_timer(id));
  for (const uintptr_t id : a_timers) EXPECT_FALSE(find_host_timer(id));
}

TEST_F(HostTimersTest, ATimerSetAgainReplacesTheHostsEarlierOneOfThatId) {
  ASSERT_TRUE(set_host_timer(&a, 7, 1000, record_beat));
  const uintptr_t first = host_timers_for_testing().front().os_timer;
  ASSERT_TRUE(set_host_timer(&b, 7, 1000, record_beat));
  ASSERT_TRUE(set_host_timer(&a, 7, 5, record_beat));
  using Listed = std::vector<std::pair<const void*, uint32_t>>;
  EXPECT_EQ(listed(), (Listed{{&b, 7}, {&a, 7}}));
  const uintptr_t second = host_timers_for_testing().back().os_timer;
  // The replaced timer was killed before the new one was set: the system
  // may hand the new one the same id, and only the new one beats.
  ASSERT_TRUE(run_loop::pump_until([] { return g_beats.size() >= 2; }, 2s));
  for (const uintptr_t beat : g_beats) EXPECT_EQ(beat, second);
  if (first != second) {
    EXPECT_FALSE(os::window::kill_timer({}, first));
  }
  // Killing one id of a host leaves its others and the other host's.
  ASSERT_TRUE(set_host_timer(&a, 8, 1000, record_beat));
  kill_host_timers(&a, 7);
  EXPECT_EQ(listed(), (Listed{{&b, 7}, {&a, 8}}));
}

TEST_F(HostTimersTest, ATimerTheSystemRefusesIsNotListed) {
  ASSERT_TRUE(set_host_timer(&a, 1, 1000, record_beat));
  os::testing::fail_next(os::window::kFaultSetTimer, 1, 0);
  EXPECT_FALSE(set_host_timer(&b, 1, 1000, record_beat));
  EXPECT_EQ(host_timers_for_testing().size(), 1u);
  EXPECT_EQ(host_timers_for_testing().front().host, &a);
}

}  // namespace
}  // namespace qel_platform_windows::timer
