// Swap chains: two or more CPU pixel buffers with flip semantics.
//
// Presenting shows the current back buffer and makes the next buffer the
// back buffer, which therefore still holds the frame before the previous one
// (callers' dirty-rectangle arithmetic meets real stale pixels). The buffer a
// present queues becomes visible at the compositor's next blank (or its
// next compose pass, when frames are shown as they come: os/gfx/
// presentation.h), together with the dirty rectangles of every present
// since the last blank.
//
// Codes: DXGI_ERROR_DEVICE_REMOVED from present, present1, resize_buffers and
// back_buffer once the device is lost; DXGI_ERROR_INVALID_CALL for a dirty
// rectangle outside the buffer, a resize while a back-buffer bitmap is still
// referenced or to a zero size, and a buffer index other than 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/handles.h"
#include "os/sync/waitable.h"
#include "os/gfx/device.h"
#include "os/gfx/gfx_values.h"
#include "os/ref.h"
#include "os/status.h"
#include "os/testing/fault.h"
#include "os/testing/recorder.h"

namespace os::gfx {

// Fault points on present/present1 and resize_buffers (subject: the chain's
// id in decimal, or empty for any).
inline constexpr os::testing::FaultPoint kFaultPresent{"os::gfx::present"};
inline constexpr os::testing::FaultPoint kFaultResizeBuffers{"os::gfx::resize_buffers"};
// Fails create_swap_chain_for_window and create_swap_chain_for_composition
// (subject: the window handle in decimal; 0 for a composition chain).
inline constexpr os::testing::FaultPoint kFaultCreateSwapChain{"os::gfx::create_swap_chain"};

// A rectangle in buffer pixels.
struct PixelRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct SwapChainDesc {
  uint32_t width = 0, height = 0;
  uint32_t buffer_count = 2;
  uint32_t scaling = DXGI_SCALING_STRETCH;
  uint32_t alpha = DXGI_ALPHA_MODE_UNSPECIFIED;
  uint32_t flags = 0;
};

// One present, as the present recorder logs it.
struct PresentRecord {
  uint64_t chain = 0;
  uint32_t sync_interval = 0;
  uint32_t flags = 0;
  std::vector<PixelRect> dirty;   // empty: the whole buffer
  uint32_t buffer = 0;            // the index of the buffer presented
  friend bool operator==(const PresentRecord&, const PresentRecord&) = default;
};

class SwapChain : public RefCounted {
 public:
  SwapChain(Ref<Device> device, const SwapChainDesc& desc, Hwnd window = {});
  ~SwapChain() override;

  // The window whose content this chain is (null for composition chains and
  // others).
  Hwnd window() const { return window_; }

  // Frame latency (chains made with
  // DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT only, else
  // DXGI_ERROR_INVALID_CALL; 1..16). The waitable is a semaphore whose count
  // starts at the maximum latency; it is released once at each blank that
  // follows one or more presents, so a caller that polls it with a zero wait
  // before drawing and presents after drawing draws one frame per blank.
  HrResult<void> set_maximum_frame_latency(uint32_t latency);
  Ref<sync::Waitable> frame_latency_waitable() const { return latency_waitable_; }
  // For the compositor's frame-latency stage: releases the waitable when a
  // present came since the last call.
  void release_latency_at_blank();

  uint64_t id() const { return id_; }
  const SwapChainDesc& desc() const { return desc_; }
  Device& device() const { return *device_; }
  // DXGI_ALPHA_MODE_UNSPECIFIED and IGNORE chains are opaque.
  bool opaque() const { return desc_.alpha != DXGI_ALPHA_MODE_PREMULTIPLIED; }

  // A target bitmap over the current back buffer, which follows each flip.
  HrResult<Ref<draw::Bitmap>> back_buffer(uint32_t index);
  HrResult<void> resize_buffers(uint32_t count_or_0, uint32_t width, uint32_t height, uint32_t flags);
  HrResult<void> present(uint32_t sync_interval, uint32_t flags);
  HrResult<void> present1(uint32_t sync_interval, uint32_t flags, std::span<const PixelRect> dirty);

  // For the compositor, at a blank: when something was presented since the
  // last blank, makes the last presented buffer the visible one and answers
  // true, with `damage` set to the union of the presents' dirty rectangles
  // (the whole buffer when one of them had none).
  bool take_presented(std::vector<PixelRect>& damage);
  // The visible buffer's pixels (none before the first blank after a
  // present, and after a resize); valid while the caller holds `lock()`.
  draw::PixelView visible_pixels() const;
  // For the compositor, while it holds `lock()`: the visible buffer itself
  // (null when there is none), which it may show as the window's image.
  Ref<draw::PixelBuffer> visible_buffer() const;
  // While the compositor shows one of the chain's buffers, no frame is
  // drawn into it: when it comes round as the back buffer, a copy of it
  // (the same pixels, as flips keep them) takes its place. Both while the
  // caller holds `lock()`; `stop_showing` keeps a buffer that is no longer
  // the chain's for the next such copy.
  void start_showing(const draw::PixelBuffer* buffer);
  void stop_showing(Ref<draw::PixelBuffer> buffer);
  // The buffer a window shows (null when none); while the caller holds `lock()`.
  const draw::PixelBuffer* shown_buffer() const { return shown_; }
  // Whether `buffer` is the one buffer of the chain made so far (its first
  // frames since it was made or resized); while the caller holds `lock()`.
  bool only_buffer_made(const draw::PixelBuffer* buffer) const {
    bool found = false;
    for (const Ref<draw::PixelBuffer>& b : buffers_) {
      if (b && b.get() != buffer) return false;
      found |= b.get() == buffer;
    }
    return found;
  }
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
  // The next present keeps its frame as its rows' runs when they take
  // little room, as the chain's first frame does (only while the images are
  // only written): for a frame the window may go on showing for a while.
  void pack_next_present() { pack_next_present_.store(true, std::memory_order_relaxed); }
  // Packs every buffer made so far (os/draw/bitmap.h: each keeps its rows'
  // runs instead of its memory where they take little room, and shows the
  // same pixels when read again), and lets the spare for copies go; the
  // bytes of the buffers packed now. For a chain into which no frame is
  // being drawn (its last frame presented); while the caller holds `lock()`.
  size_t pack_buffers_locked();
  // Whether the back buffer holds the frame presented last rather than the
  // one before it: after a resize, the chain's first frame is packed at its
  // present and the memory it gave up, which holds that frame, becomes the
  // other buffer (not yet made) instead of going back to the system. The
  // next frame need only draw what changed since, into memory in place.
  bool back_buffer_holds_last_frame() const;
  // Index of the buffer the next frame is drawn into (for tests).
  uint32_t back_index_for_testing() const;

 protected:
  class BackBuffer;
  friend class BackBuffer;

  HrResult<void> present_impl(uint32_t sync_interval, uint32_t flags, std::span<const PixelRect> dirty);
  // Queues the back buffer (under mutex_); a first frame that packs leaves
  // its memory in `packed_away`.
  void present_locked(uint32_t sync_interval, uint32_t flags, std::span<const PixelRect> dirty,
                      draw::PackedPixelMemory& packed_away);
  void allocate_buffers_locked();
  // The buffer at `index`, made on first use.
  Ref<draw::PixelBuffer>& buffer_locked(uint32_t index);
  // Puts a copy of the back buffer in its place (the compositor shows it).
  void copy_back_buffer_locked();

  Ref<Device> device_;
  SwapChainDesc desc_;
  uint64_t id_;
  Hwnd window_;
  Ref<sync::Waitable> latency_waitable_;
  std::atomic<uint32_t> latency_{1};
  std::atomic<bool> presented_since_blank_{false};
  mutable std::mutex mutex_;
  std::vector<Ref<draw::PixelBuffer>> buffers_;   // guarded by mutex_; null until first used
  uint32_t back_ = 0;                            // guarded by mutex_
  int32_t visible_ = -1;                          // guarded by mutex_; -1 before the first blank after a present
  int32_t queued_ = -1;                           // guarded by mutex_
  bool queued_whole_ = false;                     // guarded by mutex_
  bool presented_ = false;                        // guarded by mutex_: since the buffers were made
  bool resized_ = false;                          // guarded by mutex_: the buffers were made by a resize
  bool back_holds_last_ = false;                  // guarded by mutex_: see back_buffer_holds_last_frame
  std::vector<PixelRect> queued_dirty_;           // guarded by mutex_
  const draw::PixelBuffer* shown_ = nullptr;      // guarded by mutex_: the buffer the compositor shows
  Ref<draw::PixelBuffer> spare_;                  // guarded by mutex_: a buffer it showed, for the next copy
  std::atomic<uint32_t> live_back_buffers_{0};
  std::atomic<bool> pack_next_present_{false};
};

// A swap chain showing a window's client area: at each blank after a
// present, its visible buffer is flattened into the window's composed image.
// One chain per window: E_ACCESSDENIED while another chain of the window
// lives. A width or height of 0 takes the client area's (on the window's
// thread). DXGI_ERROR_DEVICE_REMOVED on a lost device,
// DXGI_ERROR_INVALID_CALL for a handle that names no window, a size that
// stays 0, or a buffer count other than 2..16.
HrResult<Ref<SwapChain>> create_swap_chain_for_window(Device& device, Hwnd window, const SwapChainDesc& desc);

// A swap chain for composition: the content of visuals (os/gfx/composition.h),
// with the same buffers, flips, present log and frame-latency waitable as a
// window's chain. DXGI_ALPHA_MODE_PREMULTIPLIED keeps its alpha;
// UNSPECIFIED and IGNORE make it opaque. DXGI_SCALING_STRETCH stretches it
// to its visual's size, NONE shows it 1:1. DXGI_ERROR_DEVICE_REMOVED on a
// lost device, DXGI_ERROR_INVALID_CALL for a size of 0 or above
// maximum_bitmap_size, a buffer count other than 2..16, another scaling
// or straight alpha.
HrResult<Ref<SwapChain>> create_swap_chain_for_composition(Device& device, const SwapChainDesc& desc);

// Presents, when recording is on (it is off unless a test turns it on).
os::testing::Recorder<PresentRecord>& present_recorder();
void set_present_recording_for_testing(bool on);

}  // namespace os::gfx
