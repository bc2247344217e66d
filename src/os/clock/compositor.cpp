#include "os/clock/compositor.h"

#include <algorithm>
#include <utility>

#include "os/env/env.h"

namespace os::clock {
namespace {

constexpr std::string_view kThreadName = "os-vblank";

int64_t ns_since_epoch(Instant t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

Compositor& Compositor::get() {
  // Never destroyed: "os-vblank" may sleep on it when the process exits.
  static Compositor* const compositor = new Compositor();
  return *compositor;
}

double Compositor::refresh_hz() const {
  std::lock_guard lock(mutex_);
  return static_cast<double>(rate_numerator_) / rate_denominator_;
}

void Compositor::set_refresh_rate(uint32_t numerator, uint32_t denominator) {
  if (numerator == 0 || denominator == 0) return;
  {
    std::lock_guard lock(mutex_);
    // Another rate numbers the blanks anew: the last index run at the old
    // one says nothing of which have run at the new one (a lower rate's
    // indices fall below it, and would wait until they passed it).
    if (uint64_t{numerator} * rate_denominator_ != uint64_t{rate_numerator_} * denominator) has_last_ = false;
    rate_numerator_ = numerator;
    rate_denominator_ = denominator;
  }
  thread_token_.wake();
}

Instant Compositor::blank_time(uint64_t index) const {
  std::lock_guard lock(mutex_);
  // index × 10^9 × den / num, in 128 bits so that no blank drifts.
  const auto ns = static_cast<unsigned __int128>(index) * 1'000'000'000u * rate_denominator_ / rate_numerator_;
  return Instant{} + std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

uint64_t Compositor::first_blank_after(Instant t) const {
  const int64_t ns = ns_since_epoch(t);
  if (ns < 0) return 0;
  uint32_t num, den;
  {
    std::lock_guard lock(mutex_);
    num = rate_numerator_;
    den = rate_denominator_;
  }
  // floor(ns × num / (10^9 × den)) + 1, then corrected for rounding of
  // blank_time.
  uint64_t index = static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * num / (1'000'000'000ull * den)) + 1;
  while (index > 0 && blank_time(index - 1) > t) --index;
  while (blank_time(index) <= t) ++index;
  return index;
}

uint64_t Compositor::blanks_run() const {
  std::lock_guard lock(mutex_);
  return blanks_run_;
}

HrResult<void> Compositor::flush() {
  if (auto code = testing::take_fault(kFaultFlush, {})) {
    return hr_error(HResult{static_cast<int32_t>(*code)});
  }
  std::unique_lock lock(mutex_);
  ensure_thread_locked();
  // Blanks run one at a time, so the first to begin after this call has
  // ended once the count run passes the count begun now.
  const uint64_t begun = blanks_begun_;
  ++flush_waiters_;
  thread_token_.wake();
  flushed_.wait(lock, [&] { return blanks_run_ > begun; });
  --flush_waiters_;
  return {};
}

void Compositor::request_compose() {
  {
    std::lock_guard lock(mutex_);
    if (manual_) return;
    compose_requested_ = true;
    ensure_thread_locked();
  }
  thread_token_.wake();
}

void Compositor::compose_and_wait() {
  std::unique_lock lock(mutex_);
  ensure_thread_locked();
  const uint64_t passes = passes_begun_, blanks = blanks_begun_;
  if (!manual_) compose_requested_ = true;
  ++flush_waiters_;  // keeps the thread on the blanks meanwhile
  thread_token_.wake();
  flushed_.wait(lock, [&] { return passes_run_ > passes || blanks_run_ > blanks; });
  --flush_waiters_;
}

uint64_t Compositor::compose_passes_run() const {
  std::lock_guard lock(mutex_);
  return passes_run_;
}

HrResult<Compositor::Timing> Compositor::timing() {
  if (auto code = testing::take_fault(kFaultTiming, {})) return hr_error(HResult{static_cast<int32_t>(*code)});
  if (!testing::available(kFeatureRefreshRate)) return hr_error(DWM_E_COMPOSITIONDISABLED, kRateUnknown);
  std::lock_guard lock(mutex_);
  return Timing{rate_numerator_, rate_denominator_};
}

void Compositor::on_blank(BlankListener* listener, BlankStage stage) {
  {
    std::lock_guard blank_lock(blank_mutex_);
    listeners_.push_back(Entry{listener, stage});
  }
  std::lock_guard lock(mutex_);
  ensure_thread_locked();
  thread_token_.wake();
}

void Compositor::remove_blank_listener(BlankListener* listener) {
  // Taking the blank mutex waits for a blank in progress on another thread;
  // from inside a blank (the same thread) the entry is only cleared and the
  // running loop skips it.
  std::lock_guard blank_lock(blank_mutex_);
  for (Entry& e : listeners_) {
    if (e.listener == listener) e.listener = nullptr;
  }
  if (blank_thread_ != std::this_thread::get_id()) {
    std::erase_if(listeners_, [](const Entry& e) { return e.listener == nullptr; });
  }
}

void Compositor::ensure_thread_locked() {
  if (thread_started_) return;
  thread_started_ = true;
  std::thread([this] { run_thread(); }).detach();
}

void Compositor::run_thread() {
  os::env::name_thread(kThreadName);
  const Source* last_source = nullptr;
  // While the thread serves (listeners or flush waiters, automatic mode, one
  // source), `accounted` is the time up to which every blank has been dealt
  // with: the latest blank run, or the time serving began. The blank to sleep
  // to is the first after it, not the first after the time the thread looks:
  // a blank that falls while the thread runs the one before, or between its
  // wake-up and its next sleep, has not been dealt with and runs at once.
  bool serving = false;
  Instant accounted{};
  for (;;) {
    thread_token_.reset();
    const std::shared_ptr<const Source> source = source_shared();
    if (source.get() != last_source) {
      // Another clock: the blanks of the old one say nothing about it.
      last_source = source.get();
      serving = false;
      std::lock_guard lock(mutex_);
      has_last_ = false;
    }
    bool idle, manual_before;
    {
      std::lock_guard lock(mutex_);
      idle = flush_waiters_ == 0;
      manual_before = manual_;
    }
    if (idle) {
      std::lock_guard blank_lock(blank_mutex_);
      idle = listeners_.empty();
    }
    const Instant now = source->now();
    if (idle || manual_before) {
      serving = false;
    } else if (!serving) {
      serving = true;
      accounted = now;
    }
    // With nobody to serve the thread sleeps until a listener or a flush
    // comes; a woken sleep (another rate, another source, manual mode left)
    // decides again from the new state.
    const uint64_t next = first_blank_after(serving ? accounted : now);
    // A compose asked for while the thread was busy runs before it sleeps.
    bool pending;
    {
      std::lock_guard lock(mutex_);
      pending = compose_requested_ && !manual_;
    }
    if (!pending) wait_until_on_installed(idle ? Instant::max() : blank_time(next), thread_token_);
    bool manual, has_last, compose;
    uint64_t last;
    {
      std::lock_guard lock(mutex_);
      manual = manual_;
      has_last = has_last_;
      last = last_index_;
      compose = std::exchange(compose_requested_, false) && !manual;
    }
    if (compose) run_compose_pass(last);
    // However the sleep ended (its deadline, a wake, a compose request), the
    // latest blank that has passed runs if it falls after those dealt with
    // (later than `next` after a late wake-up: missed ones are skipped). A
    // wake that comes with the deadline does not drop the blank: under a
    // manual clock that stands still, no later blank would ever come.
    if (!serving || manual || &clock::source() != source.get()) continue;
    const uint64_t due = first_blank_after(source->now()) - 1;
    const Instant due_time = blank_time(due);
    if (due_time <= accounted) continue;
    accounted = due_time;
    // A stepped blank in manual mode may have run it already.
    if (!has_last || due > last) run_blank(due, true);
  }
}

void Compositor::run_stage(BlankStage stage, const Blank& blank) {
  // By index: a listener may register another while the loop runs.
  for (size_t i = 0; i < listeners_.size(); ++i) {
    const Entry e = listeners_[i];
    if (e.listener != nullptr && e.stage == stage) e.listener->on_blank(blank);
  }
}

void Compositor::run_blank(uint64_t index, bool from_thread) {
  const Blank blank{index, blank_time(index)};
  {
    std::lock_guard blank_lock(blank_mutex_);
    {
      std::lock_guard lock(mutex_);
      if (from_thread && manual_) return;
      ++blanks_begun_;
    }
    blank_thread_ = std::this_thread::get_id();
    for (const BlankStage stage : {BlankStage::frame_latency, BlankStage::compose}) run_stage(stage, blank);
    std::erase_if(listeners_, [](const Entry& e) { return e.listener == nullptr; });
    blank_thread_ = {};
  }
  {
    std::lock_guard lock(mutex_);
    ++blanks_run_;
    last_index_ = index;
    has_last_ = true;
  }
  flushed_.notify_all();
}

void Compositor::run_compose_pass(uint64_t index) {
  {
    std::lock_guard blank_lock(blank_mutex_);
    {
      std::lock_guard lock(mutex_);
      if (manual_) return;
      ++passes_begun_;
    }
    blank_thread_ = std::this_thread::get_id();
    run_stage(BlankStage::compose, Blank{index, blank_time(index), true});
    std::erase_if(listeners_, [](const Entry& e) { return e.listener == nullptr; });
    blank_thread_ = {};
  }
  {
    std::lock_guard lock(mutex_);
    ++passes_run_;
  }
  flushed_.notify_all();
}

void Compositor::set_manual_for_testing(bool manual) {
  {
    std::lock_guard lock(mutex_);
    manual_ = manual;
  }
  thread_token_.wake();
  // A blank or compose pass the thread began before manual mode ends before
  // this returns (one it had decided on but not begun is dropped), so none
  // of the thread's runs a listener registered afterwards.
  if (manual) {
    std::lock_guard blank_lock(blank_mutex_);
  }
}

void Compositor::step_for_testing(uint32_t blanks) {
  for (uint32_t i = 0; i < blanks; ++i) {
    // The next blank after the last one run, and not one the clock has
    // already passed.
    uint64_t next = first_blank_after(source().now()) - 1;
    {
      std::lock_guard lock(mutex_);
      if (has_last_) next = std::max(next, last_index_ + 1);
    }
    run_blank(next);
  }
}

size_t Compositor::flush_waiters_for_testing() const {
  std::lock_guard lock(mutex_);
  return flush_waiters_;
}

void Compositor::reset_for_testing() {
  {
    std::lock_guard blank_lock(blank_mutex_);
    listeners_.clear();
  }
  {
    std::lock_guard lock(mutex_);
    manual_ = false;
    has_last_ = false;
    compose_requested_ = false;
    rate_numerator_ = 60;
    rate_denominator_ = 1;
  }
  thread_token_.wake();
}

}  // namespace os::clock
