// The frame-latency wait: turns a swap chain's frame-latency waitable into
// MSG_FRAME_READY for its window, so that the UI thread never blocks on
// the chain.
//
// A poll answers whether a frame may be drawn now: `ready` already set, or
// the waitable found signalled with a zero wait. Otherwise it arms one
// once-only registration on the wait service, which holds its own
// reference to the shared record; its callback (on the wait thread) sets
// `ready`, clears `armed` and posts MSG_FRAME_READY. A second poll while
// armed registers nothing. A registration that cannot be made falls back
// to ready, so frames never stall. Closing unregisters and waits for a
// running callback; when the callback never ran, closing releases the
// reference it held. Presenting clears `ready`.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "os/handles.h"
#include "os/sync/waitable.h"

namespace qel_platform_windows::render {

struct FrameWaitShared {
  os::Hwnd hwnd;
  std::atomic<bool> ready{false};
  std::atomic<bool> armed{false};
};

class FrameWait {
 public:
  FrameWait(os::Hwnd hwnd, os::Ref<os::sync::Waitable> waitable);
  ~FrameWait();
  FrameWait(const FrameWait&) = delete;
  FrameWait& operator=(const FrameWait&) = delete;

  // Whether a frame may be drawn now; arms the wait when not.
  bool poll_frame_ready();
  // After a present: the next frame waits for the chain again.
  void presented() { shared_->ready.store(false, std::memory_order_release); }
  // Ends the wait (also done by the destructor).
  void close();
  // Takes the outstanding registration back, waiting for a running
  // callback; the wait stays usable.
  void cancel();
  // Waits up to `ms` for the waitable; sets `ready` when it came.
  bool wait_ready(std::uint32_t ms);

  const std::shared_ptr<FrameWaitShared>& shared() const { return shared_; }

 private:
  std::shared_ptr<FrameWaitShared> shared_;
  os::Ref<os::sync::Waitable> waitable_;
  os::WaitHandle registration_{};
  // The reference an armed registration holds (freed by its callback).
  std::shared_ptr<FrameWaitShared>* callback_ref_ = nullptr;
};

}  // namespace qel_platform_windows::render
