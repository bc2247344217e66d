// The compositor's vertical blank: the one beat that frame pacing follows.
//
// Blanks are phase-locked to the installed clock source: blank n falls at
// epoch + n × period, the epoch being the source's (Instant{}), the period
// 1 / refresh rate (60 Hz unless the display backend sets another). Missed
// blanks are not made up: after a late wake-up only the latest blank that
// has passed runs.
//
// Two ways to drive them:
// - normally a thread "os-vblank" (started with the first flush or listener)
//   sleeps on the installed source to each blank, so under a ManualClock the
//   blanks fall when the test moves the clock past them;
// - set_manual_for_testing(true) stops the thread from running blanks, and
//   step_for_testing(n) runs n blanks on the caller's thread: the latest one
//   the clock has reached, or the one after the last blank run when that is
//   later, then the ones after it (at the times they fall on, whatever the
//   clock says).
//
// At each blank, in this order: the listeners of the frame-latency stage
// (swap chains release their frame-latency objects), then those of the
// compose stage (the flatten step), each stage in registration order, then
// the flush() waiters wake. A flush waits for a blank that begins after
// the call: one already running may have composed before the caller's
// last present.
//
// Between blanks, request_compose() asks the thread for a compose pass: the
// compose stage's listeners alone (the frame-latency stage does not run, no flush
// waiter woken), at once, for a display that shows a frame as soon as it
// is presented; a blank that falls due during the pass runs right after
// it. compose_and_wait() asks for one and returns once a pass or a blank
// begun after the call has ended. In manual mode no pass runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "os/clock/source.h"
#include "os/status.h"
#include "os/testing/available.h"
#include "os/testing/fault.h"

namespace os::clock {

struct Blank {
  uint64_t index;  // n: the blank at epoch + n × period
  Instant time;
  bool pass = false;  // a compose pass between blanks (index: the last blank run)
};

enum class BlankStage { frame_latency, compose };

class BlankListener {
 public:
  virtual ~BlankListener() = default;
  // Runs on the thread that runs the blank; may add or remove listeners.
  virtual void on_blank(const Blank& blank) = 0;
};

inline constexpr testing::FaultPoint kFaultFlush{"os::clock::flush"};
inline constexpr testing::FaultPoint kFaultTiming{"os::clock::timing"};
// Off: the display's refresh rate is unknown and timing() fails.
inline constexpr testing::Feature kFeatureRefreshRate{"os::clock::refresh_rate"};
inline constexpr char16_t kRateUnknown[] = u"rate unknown";

class Compositor {
 public:
  static Compositor& get();

  double refresh_hz() const;
  // The display backend's refresh rate (rate_numerator / rate_denominator
  // per second); the phase stays locked to the source's epoch.
  void set_refresh_rate(uint32_t numerator, uint32_t denominator);

  // Blocks until the first blank after the call. Fails with
  // DWM_E_COMPOSITIONDISABLED when its fault point is armed.
  HrResult<void> flush();

  // A compose pass now, on the blank thread (nothing in manual mode).
  void request_compose();
  // Requests a pass and blocks until a pass or a blank that began after
  // the call has ended (in manual mode: until the next blank, as flush).
  void compose_and_wait();
  // The compose passes run so far.
  uint64_t compose_passes_run() const;

  struct Timing {
    uint32_t rate_numerator;
    uint32_t rate_denominator;
    friend bool operator==(const Timing&, const Timing&) = default;
  };
  // 60/1 by default; fails ("rate unknown") while kFeatureRefreshRate is
  // off, or with the fault point's code.
  HrResult<Timing> timing();

  // A listener stays registered until removed; remove_blank_listener
  // returns after a blank running the listener on another thread has ended
  // with it, so the listener may be destroyed then.
  void on_blank(BlankListener* listener, BlankStage stage = BlankStage::frame_latency);
  void remove_blank_listener(BlankListener* listener);

  // The time of blank n and the first blank strictly after `t`.
  Instant blank_time(uint64_t index) const;
  uint64_t first_blank_after(Instant t) const;
  // The blanks run so far (their count) and the last one's index.
  uint64_t blanks_run() const;

  void set_manual_for_testing(bool manual);
  void step_for_testing(uint32_t blanks = 1);
  // Callers in flush() now, so a test steps once they wait.
  size_t flush_waiters_for_testing() const;
  // Back to the automatic mode at 60 Hz with no listeners.
  void reset_for_testing();

 private:
  Compositor() = default;
  struct Entry {
    BlankListener* listener;
    BlankStage stage;
  };

  void ensure_thread_locked();
  void run_thread();
  // `from_thread`: run by the blank thread, which decided to before it held
  // the blank lock; the blank is dropped if manual mode began meanwhile.
  void run_blank(uint64_t index, bool from_thread = false);
  // The compose stage between blanks; `index` is the last blank run.
  void run_compose_pass(uint64_t index);  // by the blank thread only
  // Runs the listeners of `stage` at `blank` (under blank_mutex_).
  void run_stage(BlankStage stage, const Blank& blank);

  mutable std::mutex mutex_;
  std::condition_variable flushed_;
  uint32_t rate_numerator_ = 60;    // guarded by mutex_
  uint32_t rate_denominator_ = 1;   // guarded by mutex_
  bool manual_ = false;             // guarded by mutex_
  bool thread_started_ = false;     // guarded by mutex_
  uint64_t blanks_run_ = 0;         // guarded by mutex_
  uint64_t blanks_begun_ = 0;       // guarded by mutex_: blanks_run_ plus the one running
  uint64_t last_index_ = 0;         // guarded by mutex_: the last blank run
  bool has_last_ = false;           // guarded by mutex_: last_index_ is of this clock
  size_t flush_waiters_ = 0;        // guarded by mutex_
  bool compose_requested_ = false;  // guarded by mutex_
  uint64_t passes_begun_ = 0;       // guarded by mutex_: passes_run_ plus the one running
  uint64_t passes_run_ = 0;         // guarded by mutex_
  WakeToken thread_token_;

  // Blanks run one at a time; a listener may change the list from inside.
  std::recursive_mutex blank_mutex_;
  std::vector<Entry> listeners_;  // guarded by blank_mutex_
  std::thread::id blank_thread_;  // guarded by blank_mutex_: the thread running a blank
};

}  // namespace os::clock
