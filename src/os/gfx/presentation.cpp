#include "os/gfx/presentation.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <fmt/core.h>

#include "os/clock/compositor.h"
#include "os/codec/codec.h"
#include "os/gfx/flatten.h"
#include "os/window/appearance.h"
#include "os/window/window.h"
#include "qel_util/log.h"

namespace os::gfx {
namespace {

constexpr char kLogTarget[] = "os::gfx";
constexpr uint32_t kMinBufferCount = 2;
constexpr uint32_t kMaxBufferCount = 16;
constexpr HResult E_ACCESSDENIED{static_cast<int32_t>(0x80070005u)};

// One window's composition state; kept after its chain goes, so the last
// image stays visible (and testable).
struct WindowState {
  uint32_t number = 0;                    // n of the window's frame files
  Flattener flattener;
  uint64_t frame = 0;
  std::vector<PixelRect> damage;          // scratch: the chain's damage at one blank
  std::vector<PixelRect> output_damage;   // damage the display backend has not taken
  bool output_pending = false;
  std::vector<uint8_t> straight;          // scratch: un-premultiplied rows for PNG
  bool hidden_since_compose = false;
  uint64_t look_generation = 0;           // of the window's appearance composed last
};

class Presentation final : public clock::BlankListener {
 public:
  void add(SwapChain& chain) {
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      first = chains_.empty();
      chains_.push_back(&chain);
    }
    if (first) {
      std::lock_guard listeners(listener_mutex_);
      clock::Compositor::get().on_blank(&latency_, clock::BlankStage::frame_latency);
      clock::Compositor::get().on_blank(this, clock::BlankStage::compose);
    }
  }

  void remove(SwapChain& chain) {
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      std::erase(chains_, &chain);
      last = chains_.empty();
    }
    if (last) {
      std::lock_guard listeners(listener_mutex_);
      clock::Compositor::get().remove_blank_listener(&latency_);
      clock::Compositor::get().remove_blank_listener(this);
    }
  }

  bool has_chain(Hwnd window) {
    std::lock_guard lock(mutex_);
    return std::ranges::any_of(chains_, [&](SwapChain* c) { return c->window() == window; });
  }

  void on_blank(const clock::Blank&) override {
    std::lock_guard lock(mutex_);
    for (SwapChain* chain : chains_) compose(*chain);
  }

  std::optional<ComposedImage> image(Hwnd window) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window.value);
    if (it == windows_.end() || it->second->frame == 0) return std::nullopt;
    const draw::PixelView v = it->second->flattener.image();
    ComposedImage out{v.width, v.height, {}, it->second->frame};
    out.pixels.resize(static_cast<size_t>(v.width) * v.height * 4);
    for (uint32_t y = 0; y < v.height; ++y) std::memcpy(out.pixels.data() + y * v.width * 4, v.row(y), v.width * 4);
    return out;
  }

  bool take_output(Hwnd window, OutputSink sink, void* context, bool whole) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window.value);
    if (it == windows_.end() || it->second->frame == 0 || (!whole && !it->second->output_pending)) return false;
    WindowState& w = *it->second;
    const draw::PixelView image = w.flattener.image();
    if (whole) {
      w.output_damage.assign(1, PixelRect{0, 0, static_cast<int32_t>(image.width), static_cast<int32_t>(image.height)});
    }
    sink(context, image, w.output_damage);
    w.output_damage.clear();
    w.output_pending = false;
    return true;
  }

  void set_listener(OutputListener listener) { listener_.store(listener, std::memory_order_release); }

  uint32_t number(Hwnd window) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window.value);
    return it == windows_.end() ? 0 : it->second->number;
  }

  void reset() {
    std::lock_guard lock(mutex_);
    windows_.clear();
    windows_numbered_ = 0;
  }

 private:
  struct LatencyStage final : clock::BlankListener {
    explicit LatencyStage(Presentation& p) : presentation(p) {}
    void on_blank(const clock::Blank&) override {
      std::lock_guard lock(presentation.mutex_);
      for (SwapChain* chain : presentation.chains_) chain->release_latency_at_blank();
    }
    Presentation& presentation;
  };

  void compose(SwapChain& chain) {
    // A destroyed window shows nothing and keeps no image.
    if (!window::is_window(chain.window())) {
      windows_.erase(chain.window().value);
      return;
    }
    auto& slot = windows_[chain.window().value];
    if (!slot) {
      slot = std::make_unique<WindowState>();
      slot->number = ++windows_numbered_;
    }
    WindowState& w = *slot;
    // Hidden and minimised windows are not composed; what they present
    // meanwhile is composed whole once they show again.
    if (!chain.window_shown()) {
      w.hidden_since_compose = true;
      return;
    }
    const bool presented = chain.take_presented(w.damage);
    // The window's plain surface, region and alpha (os/window/appearance.h)
    // join the chain's pixels; a change of them composes the window too.
    struct Compose {
      Presentation* self;
      SwapChain* chain;
      WindowState* w;
      bool presented;
    } job{this, &chain, &w, presented};
    const bool has_look = window::use_window_appearance(
        chain.window(),
        [](void* context, const window::WindowAppearance& look, const window::SurfacePixels* surface) {
          auto& j = *static_cast<Compose*>(context);
          j.self->compose_pixels(*j.chain, *j.w, j.presented, &look, surface);
        },
        &job);
    if (!has_look) compose_pixels(chain, w, presented, nullptr, nullptr);
  }

  // Region spans for the flatten, from the region in client coordinates.
  static bool region_span(const void* context, int32_t y, int32_t& left, int32_t& right) {
    return static_cast<const window::Region*>(context)->row_span(y, left, right);
  }

  void compose_pixels(SwapChain& chain, WindowState& w, bool presented, const window::WindowAppearance* look,
                      const window::SurfacePixels* surface) {
    const bool look_changed = look != nullptr && look->generation != w.look_generation;
    if (!presented && !look_changed) return;
    if (look != nullptr) w.look_generation = look->generation;
    const bool whole_after_hiding = std::exchange(w.hidden_since_compose, false);
    Shape shape;
    if (look != nullptr && look->region) {
      shape.row_span = &Presentation::region_span;
      shape.context = &*look->region;
    }
    if (look != nullptr) shape.alpha = look->alpha;
    draw::PixelView gdi;
    if (surface != nullptr) {
      gdi = draw::PixelView{const_cast<uint8_t*>(surface->data), surface->width, surface->height, surface->stride};
    }
    auto chain_lock = chain.lock();
    const draw::PixelView visible = chain.visible_pixels();
    // The image is the window's client area (the chain's buffer, or the
    // plain surface, when the window's size is not known); the buffer
    // shows 1:1 at its top-left.
    const uint64_t client = chain.window_client_size();
    const draw::PixelView& sized_by = visible.width == 0 && surface != nullptr ? gdi : visible;
    const uint32_t width = client != 0 ? static_cast<uint32_t>(client >> 32) : sized_by.width;
    const uint32_t height = client != 0 ? static_cast<uint32_t>(client & 0xFFFFFFFFu) : sized_by.height;
    const bool resized = w.flattener.resize(width, height);
    const bool opaque = chain.opaque() && shape.plain();
    // A single opaque chain is flattened inside its damage only.
    const bool changed = opaque && surface == nullptr && !resized && !whole_after_hiding && !look_changed
                             ? w.flattener.flatten_opaque_chain(visible, w.damage)
                             : w.flattener.flatten_whole(surface != nullptr ? &gdi : nullptr, &visible, chain.opaque(),
                                                         shape);
    chain_lock.unlock();
    if (!changed && !resized) return;
    ++w.frame;
    if (resized || whole_after_hiding || !opaque || look_changed || surface != nullptr) {
      w.output_damage.assign(1, PixelRect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)});
    } else {
      w.output_damage.insert(w.output_damage.end(), w.damage.begin(), w.damage.end());
    }
    w.output_pending = true;
    write_frame(chain.window(), w, opaque);
    if (OutputListener listener = listener_.load(std::memory_order_acquire)) listener(chain.window());
  }

  static void write_frame(Hwnd window, WindowState& w, bool opaque) {
    // getenv, not env::get_raw: a frame without output allocates nothing.
    const char* dir = std::getenv(kFramesDirVariable);
    if (!dir || *dir == 0) return;
    const draw::PixelView v = w.flattener.image();
    codec::FrameView frame{{v.data, static_cast<size_t>(v.stride) * v.height}, v.width, v.height, v.stride,
                           codec::PixelFormat::bgra_straight};
    if (!opaque) {
      // Premultiplied pixels with transparency are made straight first.
      w.straight.resize(static_cast<size_t>(v.stride) * v.height);
      for (uint32_t y = 0; y < v.height; ++y) {
        const uint8_t* in = v.row(y);
        uint8_t* out = w.straight.data() + static_cast<size_t>(y) * v.stride;
        for (uint32_t x = 0; x < v.width; ++x) {
          const uint8_t a = in[x * 4 + 3];
          for (int c = 0; c < 3; ++c) out[x * 4 + c] = codec::unpremultiply(in[x * 4 + c], a);
          out[x * 4 + 3] = a;
        }
      }
      frame.pixels = w.straight;
    }
    auto png = codec::encode_png(frame);
    if (!png) {
      QEL_WARN(kLogTarget, "the frame of window {} could not be encoded: {}", window.value,
               system_message(png.error().hr));
      return;
    }
    // Written beside its name and renamed into place, so that a reader
    // watching the folder never sees a frame half written.
    const std::filesystem::path path = std::filesystem::path(dir) / frame_file_name(w.number, w.frame);
    std::filesystem::path partial = path;
    partial += ".part";
    {
      std::ofstream file(partial, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
      if (!file) {
        QEL_WARN(kLogTarget, "the frame file {} could not be written", path.string());
        return;
      }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) QEL_WARN(kLogTarget, "the frame file {} could not be written: {}", path.string(), error.message());
  }

  std::mutex mutex_;
  std::vector<SwapChain*> chains_;                                       // guarded by mutex_
  std::unordered_map<uint64_t, std::unique_ptr<WindowState>> windows_;   // guarded by mutex_
  uint32_t windows_numbered_ = 0;                                        // guarded by mutex_
  std::mutex listener_mutex_;
  LatencyStage latency_{*this};
  std::atomic<OutputListener> listener_{nullptr};
};

Presentation& presentation() {
  // Never destroyed: the compositor thread may run a blank during exit.
  static Presentation* p = new Presentation;
  return *p;
}

}  // namespace

std::string frame_file_name(uint32_t window_number, uint64_t frame) {
  return fmt::format("window-{}-{}.png", window_number, frame);
}

uint32_t frame_file_number(Hwnd window) { return presentation().number(window); }

uint32_t ComposedImage::pixel(uint32_t x, uint32_t y) const {
  uint32_t v;
  std::memcpy(&v, pixels.data() + (static_cast<size_t>(y) * width + x) * 4, 4);
  return v;
}

std::optional<ComposedImage> composed_image_for_testing(Hwnd window) { return presentation().image(window); }

void set_output_listener(OutputListener listener) { presentation().set_listener(listener); }

bool take_window_output(Hwnd window, OutputSink sink, void* context, bool whole) {
  return presentation().take_output(window, sink, context, whole);
}

HrResult<Ref<SwapChain>> create_swap_chain_for_window(Device& device, Hwnd window, const SwapChainDesc& wanted) {
  if (auto code = os::testing::take_fault(kFaultCreateSwapChain, std::to_string(window.value))) {
    return hr_error(HResult{static_cast<int32_t>(*code)});
  }
  if (device.lost()) return hr_error(DXGI_ERROR_DEVICE_REMOVED);
  if (!window::is_window(window)) return hr_error(DXGI_ERROR_INVALID_CALL);
  SwapChainDesc sized = wanted;
  if ((sized.width == 0 || sized.height == 0) && window::get_window_thread_id(window) == window::current_thread_id()) {
    const window::Rect client = window::get_client_rect(window);
    if (sized.width == 0) sized.width = static_cast<uint32_t>(std::max(0, client.width()));
    if (sized.height == 0) sized.height = static_cast<uint32_t>(std::max(0, client.height()));
  }
  const SwapChainDesc& desc = sized;
  if (desc.width == 0 || desc.height == 0 || desc.width > maximum_bitmap_size() ||
      desc.height > maximum_bitmap_size() || desc.buffer_count < kMinBufferCount ||
      desc.buffer_count > kMaxBufferCount) {
    return hr_error(DXGI_ERROR_INVALID_CALL);
  }
  if (presentation().has_chain(window)) return hr_error(E_ACCESSDENIED);
  auto chain = make_ref<SwapChain>(Ref<Device>::retain(&device), desc, window);
  detail::register_window_chain(*chain);
  return chain;
}

namespace detail {
void register_window_chain(SwapChain& chain) { presentation().add(chain); }
void unregister_window_chain(SwapChain& chain) { presentation().remove(chain); }
}  // namespace detail

namespace testing {
void reset_presentation() { presentation().reset(); }
}  // namespace testing

}  // namespace os::gfx
