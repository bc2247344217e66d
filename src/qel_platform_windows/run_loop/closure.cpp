#include "qel_platform_windows/run_loop/closure.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::run_loop {
namespace {

void free_state(ClosurePair* pair) {
  if (pair->ops->size != 0) ::operator delete(pair->data, std::align_val_t{pair->ops->align});
  delete pair;
}

// The closures whose post failed, with their target, in the order kept.
struct KeptClosure {
  os::window::Hwnd target;
  ClosurePair* pair;
};
struct KeptList {
  std::mutex mutex;
  std::vector<KeptClosure> entries;  // guarded by mutex
  // The entries' count, read without the lock: every closure the
  // dispatcher runs looks, and the list is nearly always empty.
  std::atomic<size_t> count{0};
};
KeptList& kept() {
  static KeptList list;
  return list;
}

// Takes the entries kept for `target` out of the list, in their order.
std::vector<ClosurePair*> take_kept(os::window::Hwnd target) {
  std::vector<ClosurePair*> taken;
  KeptList& list = kept();
  if (list.count.load(std::memory_order_acquire) == 0) return taken;
  std::lock_guard lock(list.mutex);
  std::erase_if(list.entries, [&](const KeptClosure& entry) {
    if (entry.target != target) return false;
    taken.push_back(entry.pair);
    return true;
  });
  list.count.store(list.entries.size(), std::memory_order_release);
  return taken;
}

}  // namespace

void run_closure(ClosurePair* pair) noexcept {
  pair->ops->call(pair->data);
  free_state(pair);
}

void drop_closure(ClosurePair* pair) noexcept {
  if (pair->ops->drop != nullptr) pair->ops->drop(pair->data);
  free_state(pair);
}

os::Result<void> post_closure(os::window::Hwnd target, ClosurePair* pair) {
  // A null target would be a message to the thread itself, which no window
  // procedure would ever run: a missing dispatcher fails the post.
  if (!target) {
    drop_closure(pair);
    return std::unexpected(os::Win32Error{os::ERROR_INVALID_WINDOW_HANDLE});
  }
  auto posted = os::window::post_message(target, window::MSG_RUN_CLOSURE, 0,
                                         static_cast<os::window::LParam>(reinterpret_cast<intptr_t>(pair)));
  if (!posted) drop_closure(pair);
  return posted;
}

os::Result<void> post_or_keep(os::window::Hwnd target, ClosurePair* pair) {
  if (!target) return post_closure(target, pair);
  auto posted = os::window::post_message(target, window::MSG_RUN_CLOSURE, 0,
                                         static_cast<os::window::LParam>(reinterpret_cast<intptr_t>(pair)));
  if (!posted) {
    KeptList& list = kept();
    std::lock_guard lock(list.mutex);
    list.entries.push_back({target, pair});
    list.count.store(list.entries.size(), std::memory_order_release);
  }
  return posted;
}

size_t run_kept_closures(os::window::Hwnd dispatcher) {
  if (!dispatcher) return 0;
  std::vector<ClosurePair*> taken = take_kept(dispatcher);
  for (ClosurePair* pair : taken) run_closure(pair);
  return taken.size();
}

void drop_kept_closures(os::window::Hwnd dispatcher) {
  for (ClosurePair* pair : take_kept(dispatcher)) drop_closure(pair);
}

size_t kept_closures_for_testing() {
  return kept().count.load(std::memory_order_acquire);
}

}  // namespace qel_platform_windows::run_loop
