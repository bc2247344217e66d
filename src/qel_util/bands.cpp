#include "qel_util/bands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "qel_util/page_warmer.h"
#include "qel_util/thread.h"

namespace qel_util::bands {
namespace {

class Helpers {
 public:
  // Starts the helpers once; how many run.
  unsigned started() {
    std::call_once(start_, [this] { start(); });
    return count_;
  }

  void run(unsigned count, void (*job)(void*, unsigned), void* context) {
    std::unique_lock busy(busy_, std::try_to_lock);
    if (count <= 1 || !busy.owns_lock() || started() == 0) {
      for (unsigned band = 0; band < count; ++band) job(context, band);
      return;
    }
    {
      // No helper is inside the last caller's bands (it waited for them to
      // leave), so the job can change here.
      std::lock_guard lock(mutex_);
      job_ = job;
      context_ = context;
      count_bands_ = count;
      next_.store(0, std::memory_order_relaxed);
      done_ = 0;
      ++generation_;
    }
    wake_.notify_all();
    const unsigned mine = take_bands();
    std::unique_lock lock(mutex_);
    done_ += mine;
    // Every band done, and no helper still between its claims: a helper
    // that woke late finds the counter spent and takes nothing.
    finished_.wait(lock, [&] { return done_ == count_bands_ && inside_ == 0; });
    job_ = nullptr;
    context_ = nullptr;
    if (std::exception_ptr thrown = std::exchange(thrown_, nullptr)) {
      lock.unlock();
      std::rethrow_exception(thrown);
    }
  }

 private:
  void start() {
    const size_t cpus = page_warmer::usable_cpus();
    const unsigned wanted = cpus == 0 ? 1u : static_cast<unsigned>(std::min<size_t>(cpus - 1, kMaxHelpers));
    for (unsigned i = 0; i < wanted; ++i) {
      try {
        std::thread([this] { serve(); }).detach();
      } catch (const std::system_error&) {
        break;
      }
      ++count_;
    }
  }

  // Runs bands until none is left; how many it ran.
  unsigned take_bands() {
    unsigned ran = 0;
    for (;;) {
      const unsigned band = next_.fetch_add(1, std::memory_order_relaxed);
      if (band >= count_bands_) return ran;
      try {
        job_(context_, band);
      } catch (...) {
        std::lock_guard lock(thrown_mutex_);
        if (!thrown_) thrown_ = std::current_exception();
      }
      ++ran;
    }
  }

  void serve() {
    thread::set_current_name("qel-bands");
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (job_ == nullptr) continue;  // that caller is already done
      ++inside_;
      lock.unlock();
      const unsigned ran = take_bands();
      lock.lock();
      done_ += ran;
      --inside_;
      if (done_ == count_bands_ && inside_ == 0) finished_.notify_all();
    }
  }

  std::once_flag start_;
  unsigned count_ = 0;  // helpers started; written once, in `start`
  std::mutex busy_;     // held by the caller whose bands run
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  // The caller's job (guarded by mutex_; read without it only while the
  // reader is counted in inside_ or is the caller).
  void (*job_)(void*, unsigned) = nullptr;
  void* context_ = nullptr;
  unsigned count_bands_ = 0;
  std::atomic<unsigned> next_{0};
  unsigned done_ = 0;         // guarded by mutex_
  unsigned inside_ = 0;       // helpers taking bands, guarded by mutex_
  uint64_t generation_ = 0;   // guarded by mutex_: one per caller's job
  // The first exception a band of the job threw; read by the caller once
  // every band is done.
  std::mutex thrown_mutex_;
  std::exception_ptr thrown_;
};

Helpers& helpers_state() {
  // Never destroyed: the detached helpers wait on it until the process ends.
  static Helpers* h = new Helpers;
  return *h;
}

}  // namespace

void run(unsigned count, void (*job)(void* context, unsigned band), void* context) {
  helpers_state().run(count, job, context);
}

unsigned helpers() noexcept { return helpers_state().started(); }

}  // namespace qel_util::bands
