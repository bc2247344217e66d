/*
 * Holds the process-wide state behind the shell calls: the chosen backend, the handler wait and
 * the record of calls. The two settings are atomics, so a call on one thread may read them while a
 * test on another changes them. Tests read the record as a snapshot, and reset_for_testing puts
 * all of it back together with the dialogs' state.
 */
#include "os/shell/backend.h"

#include <atomic>

#include "os/testing/recorder.h"
#include "os/window/backend.h"

namespace os::shell {
namespace {

constexpr uint32_t kDefaultHandlerWaitMs = 5'000;

std::atomic<testing::Backend> g_backend{testing::Backend::automatic};
std::atomic<uint32_t> g_handler_wait_ms{kDefaultHandlerWaitMs};

// Made on first use and never destroyed, so a call still running at process exit finds it.
os::testing::Recorder<testing::ShellCall>& call_recorder() {
  static auto* const r = new os::testing::Recorder<testing::ShellCall>();
  return *r;
}

}  // namespace

bool detail::desktop_backend() {
  switch (g_backend.load(std::memory_order_relaxed)) {
    case testing::Backend::headless: return false;
    case testing::Backend::desktop: return true;
    case testing::Backend::automatic: break;
  }
  // Asked anew at each call, not cached, so automatic follows the window backend.
  return window::backend().name() == "sdl";
}

uint32_t detail::handler_wait_ms() { return g_handler_wait_ms.load(std::memory_order_relaxed); }

void detail::record_call(testing::CallKind kind, std::string_view path) {
  call_recorder().append(testing::ShellCall{kind, std::string(path)});
}

// An armed 1155 (0x483) lacks the failure bit and becomes 0x80070483, while 0x80004005 passes
// unchanged.
std::optional<Error> detail::armed_fault(os::testing::FaultPoint point, std::string_view subject) {
  if (!os::testing::any_armed()) return std::nullopt;
  const auto code = os::testing::take_fault(point, subject);
  if (!code) return std::nullopt;
  // A code with the failure bit is an HRESULT, any other a Win32 code.
  const HResult hr = (*code & 0x8000'0000u) != 0 ? HResult{static_cast<int32_t>(*code)} : hresult_from_win32(*code);
  return Error{hr, {}};
}

std::vector<testing::ShellCall> testing::shell_calls() { return call_recorder().snapshot(); }
void testing::set_backend(Backend backend) { g_backend.store(backend, std::memory_order_relaxed); }
void testing::set_handler_wait_ms(uint32_t ms) { g_handler_wait_ms.store(ms, std::memory_order_relaxed); }

void testing::reset_for_testing() {
  set_backend(Backend::automatic);
  set_handler_wait_ms(kDefaultHandlerWaitMs);
  call_recorder().clear();
  detail::reset_dialogs();
}

}  // namespace os::shell
