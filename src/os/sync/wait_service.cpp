#include "os/sync/wait_service.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "os/clock/source.h"
#include "os/env/env.h"
#include "os/handle_table.h"

namespace os::sync {
namespace {

constexpr std::string_view kThreadName = "os-wait";

struct Registration {
  uint64_t handle = 0;
  Ref<Waitable> object;
  WaitCallback callback = nullptr;
  void* context = nullptr;
  uint32_t timeout_ms = INFINITE;
  uint32_t flags = 0;
  clock::Instant deadline = clock::Instant::max();
  bool active = true;       // waits for its object
  bool unregistered = false;  // gone once its running callback returns
  WaitNode node;
};

class Service {
 public:
  Service() : thread_([this] { run(); }) { thread_.detach(); }

  Result<WaitHandle> add(Ref<Waitable> object, WaitCallback callback, void* context, uint32_t timeout_ms,
                         uint32_t flags) {
    auto reg = std::make_unique<Registration>();
    reg->object = std::move(object);
    reg->callback = callback;
    reg->context = context;
    reg->timeout_ms = timeout_ms;
    reg->flags = flags;
    reg->deadline = deadline_after(timeout_ms);
    reg->node.token = &token_;
    Registration* raw = reg.get();
    {
      std::lock_guard lock(mutex_);
      raw->handle = table_.insert(std::move(reg));
      raw->object->link(raw->node);
      active_.push_back(raw);
    }
    token_.wake();
    return WaitHandle{raw->handle};
  }

  Result<void> remove(WaitHandle handle, bool blocking) {
    std::unique_lock lock(mutex_);
    Registration* reg = table_.find(handle.value);
    if (reg == nullptr || reg->unregistered) return std::unexpected(Win32Error{ERROR_INVALID_HANDLE});
    deactivate(*reg);
    reg->unregistered = true;
    if (running_ == handle.value) {
      if (!blocking || std::this_thread::get_id() == thread_id_) {
        // The callback's return erases it.
        return std::unexpected(Win32Error{ERROR_IO_PENDING});
      }
      done_.wait(lock, [&] { return running_ != handle.value; });
      // run() erased it after the callback returned.
      return {};
    }
    table_.remove(handle.value);
    return {};
  }

 private:
  void deactivate(Registration& reg) {
    if (!reg.active) return;
    reg.active = false;
    reg.object->unlink(reg.node);
    std::erase(active_, &reg);
  }

  void run() {
    os::env::name_thread(kThreadName);
    std::unique_lock lock(mutex_);
    thread_id_ = std::this_thread::get_id();
    size_t start = 0;
    for (;;) {
      // Reset before the scan: a signal after this point wakes the token
      // again, one before it is seen by the scan.
      token_.reset();
      const clock::Instant now = clock::source().now();
      clock::Instant next = clock::Instant::max();
      Registration* due = nullptr;
      bool timed_out = false;
      const size_t n = active_.size();
      // The scan starts after the last registration served, so an object
      // that stays signalled does not starve the others.
      for (size_t i = 0; i < n && due == nullptr; ++i) {
        Registration* reg = active_[(start + i) % n];
        if (reg->object->try_consume()) {
          due = reg;
        } else if (now >= reg->deadline) {
          due = reg;
          timed_out = true;
        } else if (reg->deadline < next) {
          next = reg->deadline;
        }
        if (due != nullptr) start = (start + i + 1) % n;
      }
      if (due == nullptr) {
        lock.unlock();
        clock::wait_until_on_installed(next, token_);
        lock.lock();
        continue;
      }
      if ((due->flags & WT_EXECUTEONLYONCE) != 0) deactivate(*due);
      else due->deadline = deadline_after(due->timeout_ms);
      running_ = due->handle;
      const WaitCallback callback = due->callback;
      void* const context = due->context;
      lock.unlock();
      callback(context, timed_out);
      lock.lock();
      running_ = 0;
      if (due->unregistered) table_.remove(due->handle);
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable done_;
  HandleTable<Registration> table_;     // guarded by mutex_
  std::vector<Registration*> active_;  // guarded by mutex_
  uint64_t running_ = 0;                 // guarded by mutex_: the registration whose callback runs
  std::thread::id thread_id_;            // guarded by mutex_
  clock::WakeToken token_;
  std::thread thread_;
};

// Started with the first registration; never destroyed (its thread may be in
// a callback when the process exits).
Service& service() {
  static Service* const s = new Service();
  return *s;
}

}  // namespace

Result<WaitHandle> register_wait(Ref<Waitable> object, WaitCallback callback, void* context, uint32_t timeout_ms,
                                 uint32_t flags) {
  if (auto code = testing::take_fault(kFaultRegisterWait, {})) return std::unexpected(Win32Error{*code});
  if (!object || callback == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  return service().add(std::move(object), callback, context, timeout_ms, flags);
}

Result<void> unregister_wait(WaitHandle handle) { return service().remove(handle, false); }

void unregister_wait_blocking(WaitHandle handle) { (void)service().remove(handle, true); }

}  // namespace os::sync
