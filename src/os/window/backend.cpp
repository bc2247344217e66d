/*
 * Keeps the process's one display backend, headless until another is installed, and hands it out
 * without taking a lock.
 */
#include "os/window/backend.h"

#include <atomic>
#include <mutex>

#include "os/window/headless/backend.h"

namespace os::window {
namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<Backend> backend;  // guarded by mutex
  std::atomic<Backend*> current{nullptr};
};

Installed& installed() {
  // Never deleted, so backend() still works while static destructors run at exit.
  static Installed* const state = [] {
    auto* s = new Installed();
    s->backend = std::make_shared<headless::HeadlessBackend>();
    s->current = s->backend.get();
    return s;
  }();
  return *state;
}

}  // namespace

void install_backend(std::shared_ptr<Backend> b) {
  Installed& s = installed();
  std::lock_guard lock(s.mutex);
  s.backend = b ? std::move(b) : std::make_shared<headless::HeadlessBackend>();
  s.current.store(s.backend.get(), std::memory_order_release);
}

// The reference carries no ownership: it is good only while that backend stays installed.
Backend& backend() { return *installed().current.load(std::memory_order_acquire); }

}  // namespace os::window
