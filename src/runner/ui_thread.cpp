#include "runner/ui_thread.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "os/window/backend_choice.h"
#include "qel_platform_windows/app/app.h"
#include "qel_util/log.h"
#include "qel_util/thread.h"
#include "runner/show_error.h"

namespace runner {
namespace {

constexpr std::string_view kLogTarget = "runner";

struct ThreadStart {
  UiStart start;
  UiBody body;
};

extern "C" void* run_ui_thread(void* raw) {
  std::unique_ptr<ThreadStart> owned(static_cast<ThreadStart*>(raw));
  qel_util::thread::set_current_name(kUiThreadName);
  // No exception may leave the thread's C entry: one that escapes the body
  // ends the thread as if it had stopped abnormally (the sender goes away
  // without a code).
  try {
    owned->body(std::move(owned->start));
  } catch (...) {
    QEL_ERROR(kLogTarget, "the UI thread stopped: an exception escaped its body");
  }
  return nullptr;
}

class ThreadAttributes {
 public:
  ThreadAttributes() { ok_ = ::pthread_attr_init(&attr_) == 0; }
  ~ThreadAttributes() {
    if (ok_) ::pthread_attr_destroy(&attr_);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  pthread_attr_t* get() { return ok_ ? &attr_ : nullptr; }

 private:
  pthread_attr_t attr_{};
  bool ok_ = false;
};

}  // namespace

std::expected<void, std::string> start_ui_thread(UiStart start, UiBody body) {
  auto owned = std::make_unique<ThreadStart>(ThreadStart{std::move(start), std::move(body)});
  ThreadAttributes attributes;
  if (attributes.get() == nullptr) return std::unexpected(std::string("cannot prepare the thread's attributes"));
  if (int e = ::pthread_attr_setstacksize(attributes.get(), kUiThreadStackSize); e != 0) {
    return std::unexpected(std::string(std::strerror(e)));
  }
  if (int e = ::pthread_attr_setdetachstate(attributes.get(), PTHREAD_CREATE_DETACHED); e != 0) {
    return std::unexpected(std::string(std::strerror(e)));
  }
  pthread_t thread{};
  if (int e = ::pthread_create(&thread, attributes.get(), run_ui_thread, owned.get()); e != 0) {
    return std::unexpected(std::string(std::strerror(e)));  // `owned` goes, with its sender
  }
  owned.release();  // the thread owns it now
  return {};
}

void ui_thread_main(UiStart start) {
  // The display backend is chosen here, on the thread that owns every
  // window, before the first one exists.
  const std::string_view backend = os::window::choose_backend();
  if (const std::string& failure = os::window::backend_failure(); !failure.empty()) {
    // The display asked for is not there: no window can be opened, and a
    // run on without one would go on unseen.
    show_error(fmt::format(fmt::runtime(qel_platform_windows::app::kCannotOpenWindow), failure));
    (void)start.exit.send(1);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  QEL_DEBUG(kLogTarget, "{}: display backend {}", kUiThreadName, backend);
  qel_platform_windows::app::ui_main(std::move(start.app), std::move(start.config), std::move(start.exit),
                                     &show_error);
}

}  // namespace runner
