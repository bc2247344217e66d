/*
 * Keeps a list of hooks in each thread's queue and walks it from the newest to the oldest for a
 * message about to be returned. The walk's position lives in the queue, so call_next_hook needs no
 * handle, and a depth count delays the erasing of removed hooks until no walk is running.
 */
#include "os/window/hooks.h"

#include <algorithm>
#include <atomic>

#include "os/window/state.h"

namespace os::window {

using namespace detail;

namespace {
std::atomic<uint64_t> g_next_hook{1};
}

Result<Hhook> set_windows_hook(int kind, HookProc proc) {
  if (auto code = os::testing::take_fault(kFaultSetWindowsHook, {})) return std::unexpected(Win32Error{*code});
  if (kind != WH_GETMESSAGE || proc == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  const Hhook hook{g_next_hook.fetch_add(1)};
  current_queue().hooks.push_back(Hook{hook.value, proc});
  return hook;
}

bool unhook_windows_hook(Hhook hook) {
  ThreadQueue& q = current_queue();
  for (Hook& h : q.hooks) {
    if (h.handle == hook.value && !h.removed) {
      // Marked while a chain runs, dropped once none does.
      h.removed = true;
      if (q.hook_depth == 0) std::erase_if(q.hooks, [](const Hook& x) { return x.removed; });
      return true;
    }
  }
  return false;
}

LResult call_next_hook(int code, WParam wparam, LParam lparam) {
  ThreadQueue& q = current_queue();
  while (q.hook_next >= 0) {
    const Hook& h = q.hooks[static_cast<size_t>(q.hook_next)];
    // The position moves before the procedure runs; otherwise a call_next_hook inside it would
    // reach the same hook again.
    --q.hook_next;
    if (!h.removed) return h.proc(code, wparam, lparam);
  }
  return 0;
}

namespace detail {

void call_get_message_hooks(ThreadQueue& q, uint32_t remove, Msg& msg) {
  if (q.hooks.empty()) return;
  // A hook may retrieve messages itself; its chain position is restored.
  const ptrdiff_t saved = q.hook_next;
  // Above zero, unhooking only marks entries, so the indexes that running walks hold stay valid.
  ++q.hook_depth;
  q.hook_next = static_cast<ptrdiff_t>(q.hooks.size()) - 1;
  call_next_hook(HC_ACTION, remove, reinterpret_cast<LParam>(&msg));
  --q.hook_depth;
  q.hook_next = saved;
  if (q.hook_depth == 0) std::erase_if(q.hooks, [](const Hook& x) { return x.removed; });
}

}  // namespace detail
}  // namespace os::window
