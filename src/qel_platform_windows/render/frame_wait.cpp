/*
 * Asks a waitable whether a frame may start and, when it is not signalled, has the wait service
 * report it later. What the callback touches lives in a shared record that can outlive the
 * FrameWait, while the waitable and the registration stay with the owner. `ready` carries the
 * answer to later polls until a present clears it; `armed` keeps registrations to one at a time.
 */
#include "qel_platform_windows/render/frame_wait.h"

#include "os/sync/sync_values.h"
#include "os/sync/wait_service.h"
#include "os/window/queue.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::render {

namespace {

void frame_ready_callback(void* context, bool) {
  // Takes over the heap-allocated reference that the poll handed to the registration, so it is
  // freed however this function ends.
  std::unique_ptr<std::shared_ptr<FrameWaitShared>> held(static_cast<std::shared_ptr<FrameWaitShared>*>(context));
  FrameWaitShared& shared = **held;
  // Set before `armed` is cleared, so `armed` does not read false while this signal is still
  // unrecorded.
  shared.ready.store(true, std::memory_order_release);
  shared.armed.store(false, std::memory_order_release);
  // A lost post is made up by the next poll, which finds `ready` set.
  (void)os::window::post_message(shared.hwnd, window::MSG_FRAME_READY, 0, 0);
}

}  // namespace

FrameWait::FrameWait(os::window::Hwnd hwnd, os::Ref<os::sync::Waitable> waitable)
    : shared_(std::make_shared<FrameWaitShared>()), waitable_(std::move(waitable)) {
  shared_->hwnd = hwnd;
}

FrameWait::~FrameWait() { close(); }

bool FrameWait::poll_frame_ready() {
  if (shared_->ready.load(std::memory_order_acquire)) return true;
  // With no waitable, as after close, a poll answers ready.
  if (!waitable_ || os::sync::wait_for_single_object(*waitable_, 0) == os::sync::WAIT_OBJECT_0) {
    shared_->ready.store(true, std::memory_order_release);
    return true;
  }
  if (shared_->armed.exchange(true, std::memory_order_acq_rel)) return false;
  // The last registration's callback has run: end it without waiting.
  if (const os::WaitHandle old = std::exchange(registration_, {})) (void)os::sync::unregister_wait(old);
  auto* ref = new std::shared_ptr<FrameWaitShared>(shared_);
  auto registered = os::sync::register_wait(waitable_, frame_ready_callback, ref, os::sync::INFINITE,
                                            os::sync::WT_EXECUTEINWAITTHREAD | os::sync::WT_EXECUTEONLYONCE);
  if (!registered) {
    // No callback will come to free the reference, so it is freed here; this poll still answers
    // false and the next one true.
    delete ref;
    shared_->armed.store(false, std::memory_order_release);
    shared_->ready.store(true, std::memory_order_release);
    return false;
  }
  registration_ = *registered;
  callback_ref_ = ref;
  return false;
}

void FrameWait::cancel() {
  if (const os::WaitHandle old = std::exchange(registration_, {})) {
    // Must finish before `armed` is read: once no callback can run, the flag tells which side
    // frees the reference.
    os::sync::unregister_wait_blocking(old);
    // Still armed: the callback never ran and never will; its reference
    // is released here.
    if (shared_->armed.exchange(false, std::memory_order_acq_rel)) delete callback_ref_;
  }
  callback_ref_ = nullptr;
}

void FrameWait::close() {
  cancel();
  waitable_ = nullptr;
}

bool FrameWait::wait_ready(std::uint32_t ms) {
  if (!waitable_ || os::sync::wait_for_single_object(*waitable_, ms) == os::sync::WAIT_OBJECT_0) {
    shared_->ready.store(true, std::memory_order_release);
    return true;
  }
  return false;
}

}  // namespace qel_platform_windows::render
