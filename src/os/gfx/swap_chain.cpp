#include "os/gfx/swap_chain.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "os/gfx/presentation.h"

namespace os::gfx {
namespace {

constexpr uint32_t kMaxFrameLatency = 16;
// Queued dirty rectangles beyond this count collapse into their bounds.
constexpr size_t kMaxQueuedDirtyRects = 64;

std::atomic<uint64_t> g_next_chain_id{1};
std::atomic<bool> g_recording{false};

PixelRect bounds_of(std::span<const PixelRect> rects) {
  PixelRect out = rects.front();
  for (const PixelRect& r : rects) {
    out = {std::min(out.left, r.left), std::min(out.top, r.top), std::max(out.right, r.right),
           std::max(out.bottom, r.bottom)};
  }
  return out;
}

}  // namespace

// The pixel source of back-buffer bitmaps: whichever buffer is the back
// buffer now. It keeps the chain alive; the chain counts the live ones so
// that resize_buffers can refuse while a target still refers to a buffer.
class SwapChain::BackBuffer final : public draw::PixelSource {
 public:
  explicit BackBuffer(Ref<SwapChain> chain) : chain_(std::move(chain)) {
    chain_->live_back_buffers_.fetch_add(1, std::memory_order_relaxed);
  }
  ~BackBuffer() override { chain_->live_back_buffers_.fetch_sub(1, std::memory_order_relaxed); }
  draw::PixelView view() override {
    std::lock_guard lock(chain_->mutex_);
    Ref<draw::PixelBuffer>& back = chain_->buffer_locked(chain_->back_);
    if (back.get() == chain_->shown_) chain_->copy_back_buffer_locked();
    return chain_->buffers_[chain_->back_]->view();
  }
  // The back buffer's, made first as a view would make it.
  std::optional<uint32_t> take_untouched_value() override {
    std::lock_guard lock(chain_->mutex_);
    Ref<draw::PixelBuffer>& back = chain_->buffer_locked(chain_->back_);
    if (back.get() == chain_->shown_) return std::nullopt;
    return back->take_untouched_value();
  }

 private:
  Ref<SwapChain> chain_;
};

SwapChain::SwapChain(Ref<Device> device, const SwapChainDesc& desc, Hwnd window)
    : device_(std::move(device)),
      desc_(desc),
      id_(g_next_chain_id.fetch_add(1, std::memory_order_relaxed)),
      window_(window) {
  if ((desc_.flags & DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT) != 0) {
    latency_waitable_ = sync::create_semaphore(1, kMaxFrameLatency);
  }
  std::lock_guard lock(mutex_);
  allocate_buffers_locked();
}

// The create_* functions register their chains with the presentation.
SwapChain::~SwapChain() { detail::unregister_chain(*this); }

HrResult<void> SwapChain::set_maximum_frame_latency(uint32_t latency) {
  if (!latency_waitable_ || latency == 0 || latency > kMaxFrameLatency) return hr_error(DXGI_ERROR_INVALID_CALL);
  const uint32_t before = latency_.exchange(latency, std::memory_order_relaxed);
  // A higher latency lets that many more frames be queued at once.
  if (latency > before) sync::release_semaphore(*latency_waitable_, latency - before);
  return {};
}

void SwapChain::release_latency_at_blank() {
  if (!presented_since_blank_.exchange(false, std::memory_order_acq_rel)) return;
  if (latency_waitable_) sync::release_semaphore(*latency_waitable_, 1);
}

// A buffer is made when a frame is first drawn into it or presented from it:
// a window's second buffer takes no memory until its second frame, so a
// start's first frames do not hold both while the application's page is
// still being built.
void SwapChain::allocate_buffers_locked() {
  buffers_.assign(desc_.buffer_count, nullptr);
  back_ = 0;
  visible_ = -1;
  queued_ = -1;
  queued_whole_ = false;
  presented_ = false;
  back_holds_last_ = false;
  queued_dirty_.clear();
  spare_.reset();
}

Ref<draw::PixelBuffer>& SwapChain::buffer_locked(uint32_t index) {
  Ref<draw::PixelBuffer>& buffer = buffers_[index];
  // A buffer's pixels are undefined until a frame is drawn into it, so it
  // may take memory prepared with the coming frame's background.
  if (!buffer) buffer = make_ref<draw::PixelBuffer>(desc_.width, desc_.height, opaque(), draw::PixelStart::any);
  return buffer;
}

void SwapChain::copy_back_buffer_locked() {
  Ref<draw::PixelBuffer>& back = buffers_[back_];
  // A packed buffer is copied as its runs: the pixels are made when the
  // frame is drawn.
  if (Ref<draw::PixelBuffer> packed = back->packed_copy()) {
    back = std::move(packed);
    return;
  }
  const draw::PixelView from = back->view();
  Ref<draw::PixelBuffer> copy = std::move(spare_);
  if (!copy || copy->view().width != from.width || copy->view().height != from.height) {
    copy = make_ref<draw::PixelBuffer>(from.width, from.height, opaque());
  }
  const draw::PixelView to = copy->view();
  std::memcpy(to.data, from.data, static_cast<size_t>(from.stride) * from.height);
  back = std::move(copy);
}

HrResult<Ref<draw::Bitmap>> SwapChain::back_buffer(uint32_t index) {
  if (device_->lost()) return hr_error(DXGI_ERROR_DEVICE_REMOVED);
  if (index != 0) return hr_error(DXGI_ERROR_INVALID_CALL);
  auto source = make_ref<BackBuffer>(Ref<SwapChain>::retain(this));
  draw::BitmapProperties properties;
  properties.alpha = opaque() ? draw::AlphaMode::ignore : draw::AlphaMode::premultiplied;
  properties.options = draw::D2D1_BITMAP_OPTIONS_TARGET | draw::D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
  return make_ref<draw::Bitmap>(device_, std::move(source), properties);
}

HrResult<void> SwapChain::resize_buffers(uint32_t count_or_0, uint32_t width, uint32_t height, uint32_t flags) {
  if (auto code = os::testing::take_fault(kFaultResizeBuffers, std::to_string(id_))) {
    return hr_error(HResult{static_cast<int32_t>(*code)});
  }
  if (device_->lost()) return hr_error(DXGI_ERROR_DEVICE_REMOVED);
  if (live_back_buffers_.load(std::memory_order_relaxed) != 0) return hr_error(DXGI_ERROR_INVALID_CALL);
  if (width == 0 || height == 0 || width > maximum_bitmap_size() || height > maximum_bitmap_size()) {
    return hr_error(DXGI_ERROR_INVALID_CALL);
  }
  std::lock_guard lock(mutex_);
  if (count_or_0 != 0) desc_.buffer_count = count_or_0;
  desc_.width = width;
  desc_.height = height;
  desc_.flags = flags;
  allocate_buffers_locked();
  resized_ = true;
  return {};
}

HrResult<void> SwapChain::present(uint32_t sync_interval, uint32_t flags) {
  return present_impl(sync_interval, flags, {});
}

HrResult<void> SwapChain::present1(uint32_t sync_interval, uint32_t flags, std::span<const PixelRect> dirty) {
  return present_impl(sync_interval, flags, dirty);
}

HrResult<void> SwapChain::present_impl(uint32_t sync_interval, uint32_t flags, std::span<const PixelRect> dirty) {
  if (auto code = os::testing::take_fault(kFaultPresent, std::to_string(id_))) {
    return hr_error(HResult{static_cast<int32_t>(*code)});
  }
  if (device_->lost()) return hr_error(DXGI_ERROR_DEVICE_REMOVED);
  for (const PixelRect& r : dirty) {
    if (r.left < 0 || r.top < 0 || r.left > r.right || r.top > r.bottom || r.right > static_cast<int32_t>(desc_.width) ||
        r.bottom > static_cast<int32_t>(desc_.height)) {
      return hr_error(DXGI_ERROR_INVALID_CALL);
    }
  }
  // The memory a packed first frame gave up goes back to the system after
  // the frame is handed on, so that the compositor takes it meanwhile.
  draw::PackedPixelMemory packed_away;
  {
    std::lock_guard lock(mutex_);
    present_locked(sync_interval, flags, dirty, packed_away);
  }
  detail::chain_presented();
  packed_away.release();
  return {};
}

void SwapChain::present_locked(uint32_t sync_interval, uint32_t flags, std::span<const PixelRect> dirty,
                               draw::PackedPixelMemory& packed_away) {
  const uint32_t presented = back_;
  Ref<draw::PixelBuffer>& buffer = buffer_locked(presented);
  // The chain's first frame (often flat colours: a window before its page)
  // is kept as its rows' runs from now on when they take little room, so
  // it holds no pixels while the next frame is drawn into another buffer
  // and the compositor shows and writes it from the runs. No one else has
  // read this buffer yet. So is a frame the caller asked for (the page's
  // first). Later frames keep their memory, and so do frames that a
  // display backend reads.
  const bool first = !std::exchange(presented_, true);
  const bool asked = pack_next_present_.exchange(false, std::memory_order_relaxed);
  if ((first || asked) && detail::first_frames_packed()) (void)buffer->pack(&packed_away);
  // A resized chain's first frame is followed soon by the next, which
  // would take as much new memory: the memory the pack gave up becomes
  // the next buffer, still holding this frame. Not for a chain that was
  // never resized (a start's first frames give their memory back while
  // the page is built) and not for a frame the caller asked to pack.
  const uint32_t next = (presented + 1) % static_cast<uint32_t>(buffers_.size());
  back_holds_last_ = false;
  if (first && resized_ && !asked && next != presented && !buffers_[next]) {
    buffers_[next] = draw::PixelBuffer::over_packed_memory(desc_.width, desc_.height, packed_away);
    back_holds_last_ = buffers_[next] != nullptr;
  }
  if (g_recording.load(std::memory_order_relaxed)) {
    present_recorder().append(PresentRecord{id_, sync_interval, flags, {dirty.begin(), dirty.end()}, presented});
  }
  queued_ = static_cast<int32_t>(presented);
  if (dirty.empty()) {
    queued_whole_ = true;
  } else if (!queued_whole_) {
    queued_dirty_.insert(queued_dirty_.end(), dirty.begin(), dirty.end());
    if (queued_dirty_.size() > kMaxQueuedDirtyRects) {
      const PixelRect all = bounds_of(queued_dirty_);
      queued_dirty_.assign(1, all);
    }
  }
  back_ = (back_ + 1) % static_cast<uint32_t>(buffers_.size());
  presented_since_blank_.store(true, std::memory_order_release);
}

bool SwapChain::take_presented(std::vector<PixelRect>& damage) {
  std::lock_guard lock(mutex_);
  damage.clear();
  if (queued_ < 0) return false;
  // A chain whose first frame becomes visible shows the whole buffer.
  const bool whole = queued_whole_ || visible_ < 0;
  visible_ = queued_;
  queued_ = -1;
  if (whole) {
    damage.push_back(PixelRect{0, 0, static_cast<int32_t>(desc_.width), static_cast<int32_t>(desc_.height)});
  } else {
    for (const PixelRect& r : queued_dirty_) {
      if (!r.empty()) damage.push_back(r);
    }
  }
  queued_whole_ = false;
  queued_dirty_.clear();
  return true;
}

draw::PixelView SwapChain::visible_pixels() const {
  if (visible_ < 0) return {};
  return buffers_[static_cast<size_t>(visible_)]->view();
}

Ref<draw::PixelBuffer> SwapChain::visible_buffer() const {
  if (visible_ < 0) return nullptr;
  return buffers_[static_cast<size_t>(visible_)];
}

void SwapChain::start_showing(const draw::PixelBuffer* buffer) { shown_ = buffer; }

void SwapChain::stop_showing(Ref<draw::PixelBuffer> buffer) {
  if (!buffer || buffer.get() != shown_) return;
  shown_ = nullptr;
  // A buffer that a copy replaced is the chain's no more: kept, it spares
  // the next copy an allocation.
  if (std::ranges::find(buffers_, buffer) != buffers_.end()) return;
  // Its size without its pixels: a packed buffer stays packed. A packed
  // one spares no allocation.
  if (!buffer->packed() && buffer->width() == desc_.width && buffer->height() == desc_.height) {
    spare_ = std::move(buffer);
  }
}

size_t SwapChain::pack_buffers_locked() {
  size_t given_back = 0;
  for (const Ref<draw::PixelBuffer>& buffer : buffers_) given_back += detail::pack_pixels(buffer.get());
  // A copy's spare memory is kept only for frames still to come.
  spare_.reset();
  return given_back;
}

bool SwapChain::back_buffer_holds_last_frame() const {
  std::lock_guard lock(mutex_);
  return back_holds_last_;
}

uint32_t SwapChain::back_index_for_testing() const {
  std::lock_guard lock(mutex_);
  return back_;
}

os::testing::Recorder<PresentRecord>& present_recorder() {
  static os::testing::Recorder<PresentRecord> recorder;
  return recorder;
}

void set_present_recording_for_testing(bool on) { g_recording.store(on, std::memory_order_relaxed); }

}  // namespace os::gfx
