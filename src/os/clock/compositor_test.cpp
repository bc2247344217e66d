#include "os/clock/compositor.h"

#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "os/testing/recorder.h"

namespace os::clock {
namespace {

using namespace std::chrono_literals;

class CompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install(manual_);
    Compositor::get().reset_for_testing();
  }
  void TearDown() override {
    Compositor::get().reset_for_testing();
    install(nullptr);
    os::testing::clear_faults();
    os::testing::reset_availability();
  }

  // Spins until `ready` holds, for at most 30 s of real time: on a loaded
  // machine under the sanitizers the blank thread can wait seconds for a
  // core, longer than a count of short sleeps allowed. The answer is the one
  // the loop saw: a state such as a count of sleepers may hold only a moment
  // (the thread woken as it went to sleep), and asking again could miss it.
  template <class F>
  static void await(F ready) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    bool held = ready();
    while (!held && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(100us);
      held = ready();
    }
    ASSERT_TRUE(held);
  }

  // Moves the clock just past `blank` and waits for the compose listener
  // to log it as the line after those `expected` holds.
  void pass_blank(Compositor& c, uint64_t blank, os::testing::Recorder<std::string>& log,
                  std::vector<std::string>& expected) {
    manual_->set(c.blank_time(blank) + 1ms);
    expected.push_back("flatten:" + std::to_string(blank));
    await([&] { return log.snapshot().size() == expected.size(); });
  }

  std::shared_ptr<ManualClock> manual_ = std::make_shared<ManualClock>();
};

// Records every blank it sees as "name:index".
class Recording final : public BlankListener {
 public:
  Recording(std::string name, os::testing::Recorder<std::string>& log) : name_(std::move(name)), log_(log) {}
  void on_blank(const Blank& blank) override {
    log_.append(name_ + ":" + std::to_string(blank.index));
    times.push_back(blank.time);
  }
  std::vector<Instant> times;

 private:
  std::string name_;
  os::testing::Recorder<std::string>& log_;
};

TEST_F(CompositorTest, BlanksFallAtEpochPlusNPeriodsWithoutDrift) {
  Compositor& c = Compositor::get();
  struct Case {
    uint64_t index;
    int64_t ns;
  };
  // 60 Hz: n × 10^9 / 60 ns, exactly, however large n is.
  const Case cases[] = {{0, 0}, {1, 16'666'666}, {3, 50'000'000}, {60, 1'000'000'000}, {216'000'001, 3'600'000'016'666'666}};
  for (const Case& k : cases) EXPECT_EQ(c.blank_time(k.index).time_since_epoch().count(), k.ns) << k.index;
  EXPECT_EQ(c.first_blank_after(Instant{}), 1u);
  EXPECT_EQ(c.first_blank_after(Instant{} + 16'666'666ns), 2u);  // a blank's own time is not after it
  EXPECT_EQ(c.first_blank_after(Instant{} + 16'666'665ns), 1u);
  c.set_refresh_rate(144, 1);
  EXPECT_EQ(c.blank_time(144).time_since_epoch(), 1s);
  EXPECT_DOUBLE_EQ(c.refresh_hz(), 144.0);
}

TEST_F(CompositorTest, TheBlankThreadFollowsTheManualClock) {
  os::testing::Recorder<std::string> log;
  Recording listener("a", log);
  Compositor& c = Compositor::get();
  c.on_blank(&listener);
  await([&] { return manual_->sleepers_for_testing() == 1; });  // the thread sleeps to blank 1
  manual_->set(Instant{} + 1s + 1ms);  // blank 60 at exactly 1 s has passed
  await([&] { return log.snapshot().size() == 1; });
  manual_->advance(60ms);  // passes blanks 61..63: only the latest runs
  await([&] { return log.snapshot().size() == 2; });
  std::this_thread::sleep_for(5ms);
  c.remove_blank_listener(&listener);
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"a:60", "a:63"}));
  ASSERT_EQ(listener.times, (std::vector<Instant>{c.blank_time(60), c.blank_time(63)}));
  EXPECT_EQ(listener.times[1].time_since_epoch(), 1'050'000'000ns);
}

TEST_F(CompositorTest, FlushReturnsAtTheFirstBlankAfterTheCall) {
  Compositor& c = Compositor::get();
  manual_->set(Instant{} + 10ms);  // between blank 0 and blank 1 (16.67 ms)
  const uint64_t before = c.blanks_run();
  auto flushed = std::async(std::launch::async, [&] { return c.flush(); });
  await([&] { return c.flush_waiters_for_testing() == 1; });
  await([&] { return manual_->sleepers_for_testing() == 1; });  // the thread sleeps to blank 1
  manual_->advance(6ms);  // 16 ms: still before blank 1
  EXPECT_EQ(flushed.wait_for(20ms), std::future_status::timeout);
  manual_->advance(1ms);  // 17 ms
  EXPECT_TRUE(flushed.get().has_value());
  EXPECT_EQ(c.blanks_run(), before + 1);
}

// A flush made while a blank runs (its compose stage may already have
// passed the caller's latest present) waits for the next blank.
TEST_F(CompositorTest, FlushDuringABlankWaitsForTheNextOne) {
  Compositor& c = Compositor::get();
  c.set_manual_for_testing(true);
  struct Blocking final : BlankListener {
    std::promise<void> entered;
    std::shared_future<void> release;
    void on_blank(const Blank&) override {
      entered.set_value();
      release.wait();
    }
  } blocking;
  std::promise<void> release;
  blocking.release = release.get_future().share();
  c.on_blank(&blocking, BlankStage::compose);
  auto running = std::async(std::launch::async, [&] { c.step_for_testing(); });
  blocking.entered.get_future().wait();
  const uint64_t before = c.blanks_run();
  auto flushed = std::async(std::launch::async, [&] { return c.flush(); });
  await([&] { return c.flush_waiters_for_testing() == 1; });
  release.set_value();
  running.get();
  EXPECT_EQ(c.blanks_run(), before + 1);
  EXPECT_EQ(flushed.wait_for(20ms), std::future_status::timeout) << "the running blank does not end the flush";
  c.remove_blank_listener(&blocking);
  c.step_for_testing();
  EXPECT_TRUE(flushed.get().has_value());
}

TEST_F(CompositorTest, ListenersRunByStageThenInOrderThenFlushWaitersWake) {
  Compositor& c = Compositor::get();
  c.set_manual_for_testing(true);
  os::testing::Recorder<std::string> log;
  Recording flatten("flatten", log), chain1("chain1", log), chain2("chain2", log);
  c.on_blank(&flatten, BlankStage::compose);
  c.on_blank(&chain1, BlankStage::frame_latency);
  c.on_blank(&chain2);
  auto flushed = std::async(std::launch::async, [&] {
    (void)c.flush();
    log.append("flush");
  });
  await([&] { return c.flush_waiters_for_testing() == 1; });
  manual_->advance(100ms);  // manual mode: the clock alone runs no blank
  EXPECT_EQ(flushed.wait_for(20ms), std::future_status::timeout);
  c.step_for_testing();  // the latest blank reached: 6, at 100 ms
  flushed.get();
  c.step_for_testing();
  c.remove_blank_listener(&chain1);
  c.step_for_testing();
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"chain1:6", "chain2:6", "flatten:6", "flush", "chain1:7",
                                                      "chain2:7", "flatten:7", "chain2:8", "flatten:8"}));
}

// A compose pass between blanks runs the compose stage alone, at once: the
// clock stands still, so no blank falls meanwhile.
TEST_F(CompositorTest, AComposePassRunsTheComposeStageAloneBetweenBlanks) {
  Compositor& c = Compositor::get();
  os::testing::Recorder<std::string> log;
  Recording flatten("flatten", log), chain("chain", log);
  c.on_blank(&flatten, BlankStage::compose);
  c.on_blank(&chain, BlankStage::frame_latency);
  await([&] { return manual_->sleepers_for_testing() == 1; });  // the thread sleeps to blank 1
  manual_->set(Instant{} + 20ms);  // blank 1 at 16.7 ms runs
  await([&] { return log.snapshot().size() == 2; });
  log.clear();
  await([&] { return manual_->sleepers_for_testing() == 1; });  // the thread sleeps to blank 2
  const uint64_t blanks = c.blanks_run();
  const uint64_t passes = c.compose_passes_run();
  c.request_compose();
  await([&] { return c.compose_passes_run() == passes + 1; });
  c.compose_and_wait();  // a second pass, waited for
  EXPECT_EQ(c.compose_passes_run(), passes + 2);
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"flatten:1", "flatten:1"}));
  EXPECT_EQ(c.blanks_run(), blanks) << "a pass is not a blank";
  // The blanks go on as before: the next one releases the chains too.
  manual_->set(Instant{} + 34ms);  // blank 2 at 33.3 ms
  await([&] { return log.snapshot().size() == 4; });
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"flatten:1", "flatten:1", "chain:2", "flatten:2"}));
}

// A blank that falls while the thread still runs the one before is not
// skipped for the next: under a clock that then stands still no later blank
// would come, and on the real clock a frame would wait one period more.
TEST_F(CompositorTest, ABlankThatFallsDuringTheOneBeforeRunsWhenItEnds) {
  Compositor& c = Compositor::get();
  struct HoldsTheFirst final : BlankListener {
    std::promise<void> entered;
    std::shared_future<void> release;
    bool first = true;
    void on_blank(const Blank&) override {
      if (!std::exchange(first, false)) return;
      entered.set_value();
      release.wait();
    }
  } holds;
  std::promise<void> release;
  holds.release = release.get_future().share();
  os::testing::Recorder<std::string> log;
  Recording flatten("flatten", log);
  c.on_blank(&holds, BlankStage::compose);
  c.on_blank(&flatten, BlankStage::compose);
  await([&] { return manual_->sleepers_for_testing() == 1; });  // the thread sleeps to blank 1
  manual_->set(Instant{} + 20ms);  // blank 1 at 16.7 ms
  holds.entered.get_future().wait();
  manual_->set(Instant{} + 40ms);  // blank 2 at 33.3 ms falls meanwhile; blank 3 is at 50 ms
  release.set_value();
  await([&] { return log.snapshot().size() == 2; });
  c.remove_blank_listener(&flatten);
  c.remove_blank_listener(&holds);
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"flatten:1", "flatten:2"}));
}

// A wake of the blank thread (here the display reporting its rate again)
// that comes as its blank falls does not drop the blank.
TEST_F(CompositorTest, AWakeAsABlankFallsDoesNotDropIt) {
  Compositor& c = Compositor::get();
  os::testing::Recorder<std::string> log;
  Recording flatten("flatten", log);
  c.on_blank(&flatten, BlankStage::compose);
  std::vector<std::string> expected;
  for (uint64_t blank = 1; blank <= 20; ++blank) {
    ASSERT_NO_FATAL_FAILURE(await([&] { return manual_->sleepers_for_testing() == 1; }));
    c.set_refresh_rate(60, 1);
    ASSERT_NO_FATAL_FAILURE(pass_blank(c, blank, log, expected));
  }
  c.remove_blank_listener(&flatten);
  EXPECT_EQ(log.snapshot(), expected);
}

// The display changing its rate renumbers the blanks: a lower rate gives
// indices below the last one run, and the blanks go on at the new rate.
TEST_F(CompositorTest, BlanksGoOnAtANewRateWhateverTheirIndex) {
  Compositor& c = Compositor::get();
  os::testing::Recorder<std::string> log;
  Recording flatten("flatten", log);
  c.on_blank(&flatten, BlankStage::compose);
  struct Step {
    uint32_t hz;
    uint64_t blank;  // the first at this rate after the step before
  };
  // 1 s, 1.033 s, 1.05 s, 1.067 s, 1.1 s.
  const Step steps[] = {{60, 60}, {30, 31}, {120, 126}, {60, 64}, {30, 33}};
  std::vector<std::string> expected;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.hz);
    ASSERT_NO_FATAL_FAILURE(await([&] { return manual_->sleepers_for_testing() == 1; }));
    c.set_refresh_rate(s.hz, 1);
    ASSERT_NO_FATAL_FAILURE(await([&] { return manual_->sleepers_for_testing() == 1; }));
    ASSERT_NO_FATAL_FAILURE(pass_blank(c, s.blank, log, expected));
  }
  c.remove_blank_listener(&flatten);
  EXPECT_EQ(log.snapshot(), expected);
}

// A jump of the clock by minutes (the machine slept), with the thread
// serving or idle meanwhile, gives one blank, not one for each period
// passed, and the blanks then go on from it.
TEST_F(CompositorTest, AJumpOfMinutesGivesOneBlank) {
  Compositor& c = Compositor::get();
  struct Case {
    const char* name;
    bool idle_during_the_jump;
  };
  const Case cases[] = {{"serving", false}, {"idle", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    os::testing::Recorder<std::string> log;
    Recording flatten("flatten", log);
    c.on_blank(&flatten, BlankStage::compose);
    const uint64_t first = c.first_blank_after(manual_->now());
    ASSERT_NO_FATAL_FAILURE(await([&] { return manual_->sleepers_for_testing() == 1; }));
    manual_->set(c.blank_time(first) + 1ms);
    ASSERT_NO_FATAL_FAILURE(await([&] { return log.snapshot().size() == 1; }));
    if (k.idle_during_the_jump) c.remove_blank_listener(&flatten);
    const uint64_t after_jump = first + 10 * 60 * 60;  // ten minutes on
    manual_->set(c.blank_time(after_jump) + 1ms);
    std::vector<std::string> expected{"flatten:" + std::to_string(first)};
    if (k.idle_during_the_jump) {
      ASSERT_NO_FATAL_FAILURE(await([&] { return manual_->sleepers_for_testing() == 0; }));
      c.on_blank(&flatten, BlankStage::compose);
    } else {
      expected.push_back("flatten:" + std::to_string(after_jump));
      ASSERT_NO_FATAL_FAILURE(await([&] { return log.snapshot().size() == 2; }));
    }
    ASSERT_NO_FATAL_FAILURE(await([&] { return manual_->sleepers_for_testing() == 1; }));
    ASSERT_NO_FATAL_FAILURE(pass_blank(c, after_jump + 1, log, expected));
    std::this_thread::sleep_for(20ms);  // a burst of passed blanks had time to run
    c.remove_blank_listener(&flatten);
    EXPECT_EQ(log.snapshot(), expected);
  }
}

// A blank stepped in manual mode, ahead of the clock, does not run again
// from the thread once automatic mode is back and the clock reaches it.
TEST_F(CompositorTest, ABlankSteppedInManualModeDoesNotRunAgainAfterIt) {
  Compositor& c = Compositor::get();
  os::testing::Recorder<std::string> log;
  Recording flatten("flatten", log);
  c.on_blank(&flatten, BlankStage::compose);
  ASSERT_NO_FATAL_FAILURE(await([&] { return manual_->sleepers_for_testing() == 1; }));
  manual_->set(c.blank_time(1) + 1ms);
  ASSERT_NO_FATAL_FAILURE(await([&] { return log.snapshot().size() == 1; }));
  c.set_manual_for_testing(true);
  c.step_for_testing();  // blank 2, while the clock is before it
  c.set_manual_for_testing(false);
  for (uint64_t blank : {2, 3}) {
    ASSERT_NO_FATAL_FAILURE(await([&] { return manual_->sleepers_for_testing() == 1; }));
    manual_->set(c.blank_time(blank) + 1ms);
  }
  ASSERT_NO_FATAL_FAILURE(await([&] { return log.snapshot().size() >= 3; }));
  std::this_thread::sleep_for(20ms);  // a blank run twice had time to come
  c.remove_blank_listener(&flatten);
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"flatten:1", "flatten:2", "flatten:3"}));
}

// In manual mode the test's steps alone compose: a request runs nothing,
// and a wait for a pass ends with the next stepped blank.
TEST_F(CompositorTest, ManualModeRunsNoComposePass) {
  Compositor& c = Compositor::get();
  c.set_manual_for_testing(true);
  os::testing::Recorder<std::string> log;
  Recording flatten("flatten", log);
  c.on_blank(&flatten, BlankStage::compose);
  const uint64_t passes = c.compose_passes_run();
  c.request_compose();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(c.compose_passes_run(), passes);
  EXPECT_TRUE(log.snapshot().empty());
  auto waited = std::async(std::launch::async, [&] { c.compose_and_wait(); });
  await([&] { return c.flush_waiters_for_testing() == 1; });
  EXPECT_EQ(waited.wait_for(20ms), std::future_status::timeout) << "only a blank ends the wait";
  c.step_for_testing();
  waited.get();
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"flatten:0"}));
}

// Removes itself from inside its own blank.
class OneShot final : public BlankListener {
 public:
  void on_blank(const Blank&) override {
    ++calls;
    Compositor::get().remove_blank_listener(this);
  }
  int calls = 0;
};

TEST_F(CompositorTest, AListenerMayRemoveItselfDuringItsBlank) {
  Compositor& c = Compositor::get();
  c.set_manual_for_testing(true);
  OneShot once;
  c.on_blank(&once);
  c.step_for_testing(3);
  EXPECT_EQ(once.calls, 1);
}

TEST_F(CompositorTest, FlushAndTimingFailures) {
  Compositor& c = Compositor::get();
  EXPECT_EQ(c.timing().value(), (Compositor::Timing{60, 1}));
  os::testing::fail_next(kFaultFlush, 1, static_cast<uint32_t>(DWM_E_COMPOSITIONDISABLED.value));
  auto failed = c.flush();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(static_cast<uint32_t>(failed.error().hr.value), 0x80263001u);
  os::testing::set_available(kFeatureRefreshRate, false);
  auto unknown = c.timing();
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().description, u"rate unknown");
  os::testing::set_available(kFeatureRefreshRate, true);
  os::testing::fail_next(kFaultTiming, 1, static_cast<uint32_t>(DWM_E_COMPOSITIONDISABLED.value));
  EXPECT_FALSE(c.timing().has_value());
  EXPECT_TRUE(c.timing().has_value());
}

TEST(CompositorRealClock, FlushReturnsAtTheNextBlankOnTheRealClock) {
  Compositor& c = Compositor::get();
  c.reset_for_testing();
  for (int i = 0; i < 3; ++i) {
    const Instant start = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.flush().has_value());
    const Instant end = std::chrono::steady_clock::now();
    // Not before the first blank after the call (however late the wake-up
    // comes on a loaded machine).
    EXPECT_GE(end, c.blank_time(c.first_blank_after(start)));
    EXPECT_LT(end - start, 500ms);
  }
}

}  // namespace
}  // namespace os::clock
