/*
 * Keeps the process-wide clock source and puts threads to sleep on it, in real time or on a clock
 * moved by hand. A sleeper blocks on its own WakeToken; wake(), a move of a manual clock and
 * install() all reach it through a notify on that token, after which it checks its condition
 * again. What the sleeper checks is changed before the notifier takes the token's mutex, so no
 * change is lost between the check and the block.
 */
#include "os/clock/source.h"

#include <algorithm>
#include <vector>

#include "os/clock/manual_sleepers.h"

namespace os::clock {
namespace {

int64_t to_ns(Instant t) { return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count(); }
int64_t to_ns(SystemTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

const RealSource& real_source() {
  static const RealSource* const source = new RealSource();
  return *source;
}

namespace {

// Never destroyed: threads of the layer may still sleep on it at exit.
struct Installed {
  std::mutex mutex;
  std::shared_ptr<Source> source;  // null: the real source
  // Sleepers in wait_until_on_installed, woken by install().
  std::vector<WakeToken*> sleepers;
};
Installed& installed() {
  static Installed* const state = new Installed();
  return *state;
}
// Raw copy of Installed::source, written under its mutex and read without it; null stands for the
// real source.
std::atomic<const Source*> g_current{nullptr};

// The finite sleeps on manual clocks, while they last: the clock, the
// sleeper's token and its deadline. Kept apart from the clock's own list of
// sleepers (which only wakes them) and never destroyed, like the rest here.
struct ManualSleep {
  const ManualClock* clock;
  const WakeToken* token;
  Instant deadline;
};
struct ManualSleeps {
  std::mutex mutex;
  std::vector<ManualSleep> sleeps;
};
ManualSleeps& manual_sleeps() {
  static ManualSleeps* const state = new ManualSleeps();
  return *state;
}

// The empty deleter lets the real source be handed out as a shared_ptr that does not own it.
const std::shared_ptr<const Source>& real_shared() {
  static const auto* const shared = new std::shared_ptr<const Source>(&real_source(), [](const Source*) {});
  return *shared;
}

}  // namespace

void WakeToken::wake() {
  // After the flag is set, taking and dropping the mutex waits out a sleeper that has read the
  // flag as false but not yet blocked; without that the notify could come too early and be missed.
  if (woken_.exchange(true, std::memory_order_acq_rel)) return;
  { std::lock_guard lock(mutex_); }
  cv_.notify_all();
}

bool WakeToken::woken() const { return woken_.load(std::memory_order_acquire); }

void WakeToken::reset() { woken_.store(false, std::memory_order_release); }

void RealSource::wait_until(Instant deadline, WakeToken& token) const {
  std::unique_lock lock(token.mutex_);
  if (deadline == Instant::max()) {
    token.cv_.wait(lock, [&] { return token.woken(); });
    return;
  }
  token.cv_.wait_until(lock, deadline, [&] { return token.woken(); });
}

ManualClock::ManualClock(Instant start, SystemTime system_start)
    : now_ns_(to_ns(start)), system_ns_(to_ns(system_start)) {}

ManualClock::~ManualClock() = default;

Instant ManualClock::now() const {
  return Instant(std::chrono::duration_cast<Instant::duration>(
      std::chrono::nanoseconds(now_ns_.load(std::memory_order_acquire))));
}

SystemTime ManualClock::system_now() const {
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::nanoseconds(system_ns_.load(std::memory_order_acquire))));
}

void ManualClock::wait_until(Instant deadline, WakeToken& token) const {
  if (deadline == Instant::max()) {
    // No move of the clock reaches it: only the token ends this sleep.
    real_source().wait_until(deadline, token);
    return;
  }
  {
    // Recorded before the sleeper is counted below, so a thread that sees the count can already
    // find the deadline with first_sleeper_deadline().
    ManualSleeps& sleeps = manual_sleeps();
    std::lock_guard lock(sleeps.mutex);
    sleeps.sleeps.push_back(ManualSleep{this, &token, deadline});
  }
  {
    std::lock_guard lock(sleepers_mutex_);
    token.next_waiter_ = sleepers_;
    sleepers_ = &token;
    ++sleeper_count_;
  }
  {
    // The clock moves before it wakes the sleepers under their token's
    // mutex, so checking the time under that mutex loses no move.
    std::unique_lock lock(token.mutex_);
    token.cv_.wait(lock, [&] { return token.woken() || now() >= deadline; });
  }
  {
    ManualSleeps& sleeps = manual_sleeps();
    std::lock_guard lock(sleeps.mutex);
    auto& list = sleeps.sleeps;
    list.erase(std::find_if(list.begin(), list.end(),
                            [&](const ManualSleep& s) { return s.clock == this && s.token == &token; }));
  }
  std::lock_guard lock(sleepers_mutex_);
  for (WakeToken** link = &sleepers_; *link != nullptr; link = &(*link)->next_waiter_) {
    if (*link == &token) {
      *link = token.next_waiter_;
      break;
    }
  }
  token.next_waiter_ = nullptr;
  --sleeper_count_;
}

std::optional<Instant> first_sleeper_deadline(const ManualClock& clock) {
  const Instant now = clock.now();
  std::optional<Instant> first;
  ManualSleeps& sleeps = manual_sleeps();
  std::lock_guard lock(sleeps.mutex);
  for (const ManualSleep& sleep : sleeps.sleeps) {
    // A deadline equal to now is skipped too: with the clock at 300 ms, a sleep until 300 ms is
    // already ending.
    if (sleep.clock != &clock || sleep.deadline <= now) continue;
    if (!first || sleep.deadline < *first) first = sleep.deadline;
  }
  return first;
}

void ManualClock::wake_sleepers() const {
  // Held for the whole walk: a sleeper needs this mutex to unlink its token before wait_until
  // returns, so the tokens visited stay linked. wait_until drops the token's mutex before it takes
  // this one, so the two are not locked in opposite orders.
  std::lock_guard lock(sleepers_mutex_);
  for (WakeToken* t = sleepers_; t != nullptr; t = t->next_waiter_) {
    { std::lock_guard token_lock(t->mutex_); }
    t->cv_.notify_all();
  }
}

void ManualClock::set(Instant instant) {
  const int64_t target = to_ns(instant);
  int64_t current = now_ns_.load(std::memory_order_relaxed);
  // A failed exchange reloads current, so the loop also ends when another thread has moved the
  // clock past the target: set(300 ms) racing with a move to 350 ms leaves 350 ms.
  while (current < target && !now_ns_.compare_exchange_weak(current, target, std::memory_order_acq_rel)) {
  }
  wake_sleepers();
}

void ManualClock::set_system(SystemTime time) { system_ns_.store(to_ns(time), std::memory_order_release); }

void ManualClock::advance(std::chrono::nanoseconds d) {
  if (d.count() <= 0) return;
  now_ns_.fetch_add(d.count(), std::memory_order_acq_rel);
  system_ns_.fetch_add(d.count(), std::memory_order_acq_rel);
  wake_sleepers();
}

size_t ManualClock::sleepers_for_testing() const {
  std::lock_guard lock(sleepers_mutex_);
  return sleeper_count_;
}

void install(std::shared_ptr<Source> source) {
  Installed& state = installed();
  std::lock_guard lock(state.mutex);
  state.source = std::move(source);
  g_current.store(state.source.get(), std::memory_order_release);
  // The tokens stay woken, so a caller must reset its token before it can sleep on the new source.
  for (WakeToken* t : state.sleepers) t->wake();
}

const Source& source() {
  const Source* current = g_current.load(std::memory_order_acquire);
  return current != nullptr ? *current : real_source();
}

std::shared_ptr<const Source> source_shared() {
  Installed& state = installed();
  std::lock_guard lock(state.mutex);
  if (state.source) return state.source;
  return real_shared();
}

bool real_source_installed() { return g_current.load(std::memory_order_acquire) == nullptr; }

void wait_until_on_installed(Instant deadline, WakeToken& token) {
  Installed& state = installed();
  std::shared_ptr<const Source> current;
  {
    // Joining the list and picking the source happen under one lock: an install() before it is
    // seen in the choice, and one after it finds the token in the list and wakes it.
    std::lock_guard lock(state.mutex);
    state.sleepers.push_back(&token);
    current = state.source ? std::shared_ptr<const Source>(state.source) : real_shared();
  }
  // The shared_ptr keeps this source alive through the sleep, even if install() replaces it
  // meanwhile.
  current->wait_until(deadline, token);
  std::lock_guard lock(state.mutex);
  std::erase(state.sleepers, &token);
}

}  // namespace os::clock
