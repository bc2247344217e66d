/*
 * Tests the timer helpers directly and the script globals through a host fixture. The global tests
 * run script text, then look into the shared timer table, queue and frame list to see what was
 * stored, not whether a callback fired. They depend on exact ids and on the queue's compaction
 * threshold, so changing either in the implementation changes the expected numbers here. The last
 * test uses a manual clock, which makes absolute deadlines predictable.
 */
#include "qel_js/context/timers.h"

#include <gtest/gtest.h>

#include "qel_js/test_support.h"

namespace qel_js::inline context::timers {
namespace {

using qel_js::testing::HostFixture;

TEST(TimerDurationTest, DelaysToDurations) {
  struct Case {
    double delay;
    std::optional<deadline::Duration> duration;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {0, deadline::Duration{}},
      {-5, deadline::Duration{}},
      {nan, deadline::Duration{}},
      {INFINITY, deadline::Duration{}},
      {1e-7, deadline::Duration{}},  // below 2^-31 s
      {1.5, std::chrono::microseconds(1500)},
      {2500, std::chrono::milliseconds(2500)},
      {9.2e12, std::chrono::seconds(9'200'000'000)},  // 291 years still fits
      {9.3e12, std::nullopt},                         // past 2^63 ns
      {1.8446744073709552e22, std::nullopt},          // 2^64 s
  };
  for (const Case& c : cases) EXPECT_EQ(delay_duration(c.delay), c.duration) << c.delay;
}

// Starting from 0 gives 1 as the first id, and the largest value steps to 1, passing over 0, which
// `id_argument` refuses.
TEST(TimerIdTest, IdsNeverZeroAndWrap) {
  uint32_t counter = 0;
  EXPECT_EQ(advance_id(counter), 1u);
  counter = UINT32_MAX;
  EXPECT_EQ(advance_id(counter), 1u);
}

class TimerGlobalsTest : public HostFixture {
 protected:
  size_t live() { return host().shared->timers.timers.borrow()->table.size(); }
  size_t queued() { return host().shared->timers.timers.borrow()->queue.size(); }
};

// Timeouts and intervals draw from one counter, giving 1, 2, 3 and, after the two frame requests,
// 4. The frames have their own counter and start again at 1.
TEST_F(TimerGlobalsTest, IdsCountAcrossTimeoutAndIntervalAndSeparatelyForFrames) {
  EXPECT_EQ(eval_string("[setTimeout(() => {}), setInterval(() => {}, 5), setTimeout(() => {}, 1),"
                        " requestAnimationFrame(() => {}), requestAnimationFrame(() => {}), setTimeout(() => {})]"
                        ".join()"),
            "1,2,3,1,2,4");
  auto state = host().shared->timers.timers.borrow();
  ASSERT_EQ(state->table.size(), 4u);
  EXPECT_TRUE(state->table.at(2).period.has_value());
  EXPECT_EQ(*state->table.at(2).period, std::chrono::milliseconds(5));
  EXPECT_FALSE(state->table.at(1).period.has_value());
}

// The arguments are checked before an id is taken, so a refused call must leave the counters
// alone.
TEST_F(TimerGlobalsTest, WrongArgumentsThrowTheConversionErrorAndUseNoId) {
  const std::pair<const char*, const char*> cases[] = {
      {"setTimeout(() => {}, '100')", "Error converting from js 'string' into type 'f64'"},
      {"setTimeout(() => {}, null)", "Error converting from js 'null' into type 'f64'"},
      {"setInterval(() => {}, {})", "Error converting from js 'object' into type 'f64'"},
      {"setTimeout(5)", "Error converting from js 'int' into type 'function'"},
      {"setInterval({})", "Error converting from js 'object' into type 'function'"},
      {"requestAnimationFrame('f')", "Error converting from js 'string' into type 'function'"},
  };
  for (const auto& [source, message] : cases) {
    EXPECT_EQ(eval_string(std::string("try { ") + source + "; 'ran' } catch (e) { e.constructor.name + ': ' + "
                                                         "e.message }"),
              std::string("TypeError: ") + message)
        << source;
  }
  // Both ids are still 1 after the refused calls above. A class passes as a callback, because the
  // check only asks whether the value is a function.
  EXPECT_EQ(eval_string("setTimeout(class {})"), "1");
  EXPECT_EQ(eval_string("requestAnimationFrame(() => {})"), "1");
}

// An undefined delay counts as none given: a zero-duration timer, for a
// one-shot and a repeating timer alike.
TEST_F(TimerGlobalsTest, AnUndefinedDelayIsAnAbsentOne) {
  EXPECT_EQ(eval_string("[setTimeout(() => {}, undefined), setInterval(() => {}, void 0),"
                        " setTimeout(() => {}, ({}).delay), setTimeout(() => {}, 0)].join()"),
            "1,2,3,4");
  auto state = host().shared->timers.timers.borrow();
  ASSERT_EQ(state->table.size(), 4u);
  // The repeating timer has a period that is present and zero; an absent period would make it a
  // one-shot.
  EXPECT_EQ(state->table.at(2).period, deadline::Duration{});
  // None is due later than the zero-delay timer set after them.
  deadline::Instant last{};
  // Timer 4 was set last, so its clock reading is no earlier than the others'. If an undefined
  // delay added any wait, one of them could fall after it.
  for (const QueueEntry& e : state->queue)
    if (e.id == 4) last = e.deadline;
  for (const QueueEntry& e : state->queue) EXPECT_LE(e.deadline, last) << e.id;
}

// The cases run in order on the same eight timers, so each count builds on the one before. 1.5 is
// cut to 1, and `clearInterval` removes timeouts as well, since both kinds share a table. A
// leading space or a hexadecimal form makes a string no id, which is why timer 3 survives until
// the plain '3'.
TEST_F(TimerGlobalsTest, ClearingTakesOnlyValidIds) {
  run("for (let i = 0; i < 8; i++) setTimeout(() => {}, 10);");
  const std::pair<const char*, size_t> cases[] = {
      {"clearTimeout(0)", 8}, {"clearTimeout(-1)", 8},  {"clearTimeout(4294967296)", 8},
      {"clearTimeout(1.5)", 7}, {"clearInterval('7')", 6}, {"clearTimeout('x')", 6},
      {"clearTimeout(99)", 6},  {"clearTimeout()", 6},     {"clearInterval(2)", 5},
      {"clearTimeout(' 3')", 5}, {"clearTimeout('0x3')", 5}, {"clearTimeout('3')", 4},
  };
  for (const auto& [source, left] : cases) {
    run(source);
    EXPECT_EQ(live(), left) << source;
  }
  EXPECT_TRUE(errors.empty());
}

// 1e30 ms is past the clock's range, so nothing enters the table, yet id 1 is spent and the next
// timer gets 2.
TEST_F(TimerGlobalsTest, HugeDelayReturnsAnIdThatNeverFires) {
  EXPECT_EQ(eval_string("setTimeout(() => {}, 1e30)"), "1");
  EXPECT_EQ(live(), 0u);
  EXPECT_EQ(eval_string("setTimeout(() => {}, 1)"), "2");
}

TEST_F(TimerGlobalsTest, ManyClearedTimersShrinkTheQueueToTheLiveOnes) {
  run("globalThis.ids = []; for (let i = 0; i < 300; i++) ids.push(setTimeout(() => {}, 1000 + i));");
  // 200 stale entries are not yet more than twice the 100 live ones.
  run("for (let i = 0; i < 200; i++) clearTimeout(ids[i]);");
  EXPECT_EQ(live(), 100u);
  EXPECT_EQ(queued(), 300u);
  // This clearing tips the balance: 201 stale entries are more than twice the 99 live ones and
  // more than the slack of 64, so the queue shrinks to 99.
  run("clearTimeout(ids[200]);");
  EXPECT_EQ(live(), 99u);
  EXPECT_EQ(queued(), 99u);
  // The heap still gives the earliest live deadline first.
  auto next = next_deadline(host().shared->timers);
  ASSERT_TRUE(next.has_value());
  // Taken only after `next_deadline` has returned, because that function borrows the same state
  // mutably.
  auto state = host().shared->timers.timers.borrow();
  for (const QueueEntry& e : state->queue) EXPECT_LE(*next, e.deadline);
}

TEST_F(TimerGlobalsTest, StaleEntriesAtTheTopAreDroppedByNextDeadline) {
  run("globalThis.a = setTimeout(() => {}, 1); globalThis.b = setTimeout(() => {}, 500);");
  run("clearTimeout(a)");
  // One stale entry is far below the slack, so clearing leaves it queued; only the call below pops
  // it.
  EXPECT_EQ(queued(), 2u);
  auto first = next_deadline(host().shared->timers);
  EXPECT_TRUE(first.has_value());
  EXPECT_EQ(queued(), 1u);
  run("clearTimeout(b)");
  EXPECT_FALSE(next_deadline(host().shared->timers).has_value());
}

// Cancelling an unusable or unknown id changes nothing, and the frames left over stay in request
// order.
TEST_F(TimerGlobalsTest, CancelFrameRemovesEveryEntryWithThatId) {
  run("requestAnimationFrame(() => {}); requestAnimationFrame(() => {}); requestAnimationFrame(() => {});");
  run("cancelAnimationFrame(2); cancelAnimationFrame('x'); cancelAnimationFrame(9);");
  auto frames = host().shared->timers.frames.borrow();
  ASSERT_EQ(frames->callbacks.size(), 2u);
  EXPECT_EQ(frames->callbacks[0].id, 1u);
  EXPECT_EQ(frames->callbacks[1].id, 3u);
}

using TimerClockTest = qel_js::testing::ClockedHostFixture<qel_util::ManualClock>;

TEST_F(TimerClockTest, DeadlinesCountFromTheHostsClock) {
  using namespace std::chrono_literals;
  // The first timer is due at 7 s + 1500.25 ms = 8.50025 s. The second, set one second later, is
  // due at 8 s + 100 ms = 8.1 s, so the timer set last comes first.
  clock.set(qel_util::Instant{7s});
  run("setTimeout(() => {}, 1500.25)");
  clock.advance(1s);
  run("setTimeout(() => {}, 100)");
  EXPECT_EQ(next_deadline(host().shared->timers), qel_util::Instant{8100ms});
  auto state = host().shared->timers.timers.borrow();
  ASSERT_EQ(state->queue.size(), 2u);
  const auto latest = std::max(state->queue[0].deadline, state->queue[1].deadline);
  // The quarter millisecond survives as 250 µs, which shows that delays are not rounded to whole
  // milliseconds.
  EXPECT_EQ(latest, qel_util::Instant{8'500'250us});
}

}  // namespace
}  // namespace qel_js::context::timers
