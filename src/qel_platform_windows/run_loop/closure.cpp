#include "qel_platform_windows/run_loop/closure.h"

#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::run_loop {
namespace {

void free_state(ClosurePair* pair) {
  if (pair->ops->size != 0) ::operator delete(pair->data, std::align_val_t{pair->ops->align});
  delete pair;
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

}  // namespace qel_platform_windows::run_loop
