#include "os/gfx/presentation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include <fmt/core.h>

#include "os/clock/compositor.h"
#include "os/codec/codec.h"
#include "os/codec/frame_png.h"
#include "os/gfx/composed_tree.h"
#include "os/gfx/flatten.h"
#include "os/window/appearance.h"
#include "os/window/dwm.h"
#include "os/window/window.h"
#include "qel_util/log.h"

namespace os::gfx {
namespace {

constexpr char kLogTarget[] = "os::gfx";
constexpr uint32_t kMinBufferCount = 2;
constexpr uint32_t kMaxBufferCount = 16;
constexpr HResult E_ACCESSDENIED{static_cast<int32_t>(0x80070005u)};
// Damage rectangles beyond this count collapse into their bounds.
constexpr size_t kMaxDamageRects = 64;

// A registered chain, with what it presented at the blank being composed
// (composition chains only: a window's chain is taken with its window).
struct ChainEntry {
  SwapChain* chain = nullptr;
  bool presented = false;
  std::vector<PixelRect> damage;
};

// A layer of a window's image as it was composed: where one differs from
// the last compose, the pixels it covered and covers are composed again.
struct LayerKey {
  uint64_t chain = 0;
  PixelRect dest, visible;
  uint32_t width = 0, height = 0;  // of the visible buffer
  uint8_t alpha = 255;
  bool opaque = false;
  friend bool operator==(const LayerKey&, const LayerKey&) = default;
};

PixelRect presentation_intersection(const PixelRect& a, const PixelRect& b) {
  return PixelRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
}

void collapse_damage(std::vector<PixelRect>& rects) {
  if (rects.size() <= kMaxDamageRects) return;
  PixelRect all = rects.front();
  for (const PixelRect& r : rects) {
    all = {std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
           std::max(all.bottom, r.bottom)};
  }
  rects.assign(1, all);
}

// One window's composition state; kept after its chain goes, so the last
// image stays visible (and testable).
struct WindowState {
  uint32_t number = 0;                    // n of the window's frame files; 0 before its first frame
  Flattener flattener;
  uint64_t frame = 0;
  SwapChain* chain = nullptr;             // the window's own
  SwapChain* shown_chain = nullptr;       // the chain whose buffer the image is (null while it is its own)
  const void* targets[2] = {};            // the live targets: normal, topmost
  std::shared_ptr<const ComposedTree> trees[2];   // what they committed last
  uint64_t tree_serial = 0;               // counts commits and releases
  uint64_t composed_tree_serial = 0;
  uint64_t look_generation = 0;           // of the window's appearance composed last
  bool hidden_since_compose = false;
  bool stale = false;                     // a content presented while the window was hidden
  std::vector<PixelRect> chain_damage;    // scratch: the own chain's damage at one blank
  std::vector<PixelRect> damage;          // scratch: the rectangles to compose
  std::vector<FlattenLayer> layers;       // scratch
  std::vector<SwapChain*> layer_chains;   // scratch: each layer's chain
  std::vector<LayerKey> keys, next_keys;  // the layers at the last compose, and now
  std::vector<PixelRect> output_damage;   // damage the display backend has not taken
  bool output_pending = false;

  // A committed tree takes the place of the window's own chain.
  bool targeted() const { return trees[0] || trees[1]; }
  bool attached() const { return targets[0] != nullptr || targets[1] != nullptr; }
};

class Presentation final : public clock::BlankListener {
 public:
  bool add(SwapChain& chain) {
    std::lock_guard listeners(listener_mutex_);
    {
      std::lock_guard lock(mutex_);
      if (chain.window()) {
        WindowState& w = state(chain.window());
        if (w.chain != nullptr) return false;
        w.chain = &chain;
      }
      chains_.push_back(ChainEntry{&chain});
    }
    subscribe();
    return true;
  }

  void remove(SwapChain& chain) {
    std::lock_guard listeners(listener_mutex_);
    {
      std::lock_guard lock(mutex_);
      if (std::erase_if(chains_, [&](const ChainEntry& e) { return e.chain == &chain; }) == 0) return;
      auto it = chain.window() ? windows_.find(chain.window().value) : windows_.end();
      if (it != windows_.end() && it->second->chain == &chain) it->second->chain = nullptr;
      // A window keeps showing the buffer (it holds a reference) but tells
      // the chain nothing more.
      for (auto& [id, w] : windows_) {
        if (w->shown_chain == &chain) w->shown_chain = nullptr;
      }
    }
    unsubscribe();
  }

  bool attach(Hwnd window, bool topmost, const void* target) {
    std::lock_guard listeners(listener_mutex_);
    {
      std::lock_guard lock(mutex_);
      WindowState& w = state(window);
      if (w.targets[topmost] != nullptr) return false;
      w.targets[topmost] = target;
      attached_.push_back(target);
    }
    subscribe();
    return true;
  }

  void detach(Hwnd window, bool topmost, const void* target) {
    // Released after the locks: the tree may hold the last reference to a
    // chain, whose release comes back here.
    std::shared_ptr<const ComposedTree> released;
    std::unique_ptr<WindowState> gone;
    std::lock_guard listeners(listener_mutex_);
    {
      std::lock_guard lock(mutex_);
      if (std::erase(attached_, target) == 0) return;
      auto it = windows_.find(window.value);
      if (it != windows_.end() && it->second->targets[topmost] == target) {
        WindowState& w = *it->second;
        w.targets[topmost] = nullptr;
        released = std::move(w.trees[topmost]);
        ++w.tree_serial;
        // A destroyed window's state waited for its targets.
        if (!w.attached() && !window::is_window(window)) {
          forget_shown(w);
          gone = std::move(it->second);
          windows_.erase(it);
        }
      }
    }
    unsubscribe();
  }

  void commit(Hwnd window, bool topmost, const void* target, std::shared_ptr<const ComposedTree> tree) {
    std::shared_ptr<const ComposedTree> released;
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window.value);
    if (it == windows_.end() || it->second->targets[topmost] != target) return;
    released = std::exchange(it->second->trees[topmost], std::move(tree));
    ++it->second->tree_serial;
  }

  void on_blank(const clock::Blank& blank) override {
    std::lock_guard lock(mutex_);
    // A pass shows what was presented the moment it comes: the chains'
    // queues are empty again, so each that presented may draw its next
    // frame, as at a blank.
    if (blank.pass) {
      for (const ChainEntry& e : chains_) e.chain->release_latency_at_blank();
    }
    // The buffer each composition chain presented last becomes visible,
    // whichever windows show it.
    for (ChainEntry& e : chains_) e.presented = !e.chain->window() && e.chain->take_presented(e.damage);
    // Windows without an owner first, so that an owned window (an
    // overlay's popup) that shows its first frame in the same blank as its
    // owner is numbered after it.
    for (auto& [id, state] : windows_) {
      window::ComposedWindowState shown;
      const Hwnd window{id};
      if (window::is_window(window) && window::composed_window_state(window, shown) && !shown.owned) {
        compose(window, *state);
      }
    }
    for (auto it = windows_.begin(); it != windows_.end();) {
      const Hwnd window{it->first};
      WindowState& w = *it->second;
      if (window::is_window(window)) {
        window::ComposedWindowState shown;
        if (!window::composed_window_state(window, shown) || shown.owned) compose(window, w);
        ++it;
        continue;
      }
      // A destroyed window shows nothing and keeps no image. A state that
      // still has a target keeps its trees until the target goes (never
      // released inside a blank).
      if (!w.attached()) {
        forget_shown(w);
        it = windows_.erase(it);
        continue;
      }
      w.frame = 0;
      ++it;
    }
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

  size_t pack_window(Hwnd window) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window.value);
    if (it == windows_.end()) return 0;
    WindowState& w = *it->second;
    size_t given_back = 0;
    // The window's own chain and those its image was composed from, as far
    // as they are still registered.
    for (const ChainEntry& e : chains_) {
      SwapChain* chain = e.chain;
      const bool layer = std::ranges::find(w.layer_chains, chain) != w.layer_chains.end();
      if (chain != w.chain && chain != w.shown_chain && !layer) continue;
      auto chain_lock = chain->lock();
      given_back += chain->pack_buffers_locked();
    }
    // The image: a buffer shown as it is (one a copy replaced in its chain
    // is the chain's no more), or the flattener's own.
    given_back += detail::pack_pixels(w.flattener.shown().get());
    given_back += detail::pack_pixels(w.flattener.image_buffer());
    return given_back;
  }

  void set_listener(OutputListener listener) { listener_.store(listener, std::memory_order_release); }
  bool listened() const { return listener_.load(std::memory_order_acquire) != nullptr; }

  uint32_t number(Hwnd window) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window.value);
    return it == windows_.end() ? 0 : it->second->number;
  }

  void reset() {
    std::unordered_map<uint64_t, std::unique_ptr<WindowState>> old;  // released after the locks
    std::lock_guard listeners(listener_mutex_);
    {
      std::lock_guard lock(mutex_);
      old.swap(windows_);
      windows_numbered_ = 0;
      // Chains and targets stay; their windows start over without images
      // (committed trees are composed again at the next blank).
      for (auto& [id, was] : old) {
        if (was->chain == nullptr && !was->attached()) continue;
        auto fresh = std::make_unique<WindowState>();
        fresh->chain = was->chain;
        for (int kind = 0; kind < 2; ++kind) {
          fresh->targets[kind] = was->targets[kind];
          fresh->trees[kind] = std::move(was->trees[kind]);
        }
        fresh->tree_serial = was->tree_serial + 1;
        windows_[id] = std::move(fresh);
      }
    }
    // A test may have reset the compositor, which forgets its listeners.
    if (subscribers_ > 0) {
      clock::Compositor::get().remove_blank_listener(&latency_);
      clock::Compositor::get().remove_blank_listener(this);
      clock::Compositor::get().on_blank(&latency_, clock::BlankStage::frame_latency);
      clock::Compositor::get().on_blank(this, clock::BlankStage::compose);
    }
  }

 private:
  struct LatencyStage final : clock::BlankListener {
    explicit LatencyStage(Presentation& p) : presentation(p) {}
    void on_blank(const clock::Blank&) override {
      std::lock_guard lock(presentation.mutex_);
      for (const ChainEntry& e : presentation.chains_) e.chain->release_latency_at_blank();
    }
    Presentation& presentation;
  };

  // The compositor calls the stages while anything is registered. Under
  // listener_mutex_; never from inside a blank (nothing there releases a
  // chain or a target).
  void subscribe() {
    if (subscribers_++ != 0) return;
    clock::Compositor::get().on_blank(&latency_, clock::BlankStage::frame_latency);
    clock::Compositor::get().on_blank(this, clock::BlankStage::compose);
  }
  void unsubscribe() {
    if (--subscribers_ != 0) return;
    clock::Compositor::get().remove_blank_listener(&latency_);
    clock::Compositor::get().remove_blank_listener(this);
  }

  // Under mutex_.
  WindowState& state(Hwnd window) {
    auto& slot = windows_[window.value];
    if (!slot) slot = std::make_unique<WindowState>();
    return *slot;
  }

  const ChainEntry* entry_of(const SwapChain* chain) const {
    for (const ChainEntry& e : chains_) {
      if (e.chain == chain) return &e;
    }
    return nullptr;
  }

  bool tree_presented(const WindowState& w) const {
    for (const auto& tree : w.trees) {
      if (!tree) continue;
      for (const TreeContent& c : tree->contents) {
        const ChainEntry* e = entry_of(c.chain.get());
        if (e != nullptr && e->presented) return true;
      }
    }
    return false;
  }

  void compose(Hwnd window, WindowState& w) {
    window::ComposedWindowState shown;
    const bool content_presented = tree_presented(w);
    // Hidden, minimised and cloaked windows are not composed; what changes
    // meanwhile is composed whole once they show again (a window's own
    // chain keeps its present queued till then).
    if (!window::composed_window_state(window, shown) || !shown.shown || shown.width <= 0 || shown.height <= 0 ||
        window::dwm::is_cloaked(window)) {
      w.hidden_since_compose = true;
      w.stale = w.stale || content_presented;
      return;
    }
    // The window's own chain shows only while no tree is committed; its
    // presents become visible all the same.
    bool chain_presented = w.chain != nullptr && w.chain->take_presented(w.chain_damage);
    if (w.targeted()) chain_presented = false;
    // The window's plain surface, region and alpha (os/window/appearance.h)
    // join the layers; a change of them composes the window too.
    struct Compose {
      Presentation* self;
      Hwnd window;
      WindowState* w;
      const window::ComposedWindowState* shown;
      bool chain_presented, content_presented;
    } job{this, window, &w, &shown, chain_presented, content_presented};
    const bool has_look = window::use_window_appearance(
        window,
        [](void* context, const window::WindowAppearance& look, const window::SurfacePixels* surface) {
          auto& j = *static_cast<Compose*>(context);
          j.self->compose_pixels(j.window, *j.w, *j.shown, j.chain_presented, j.content_presented, &look, surface);
        },
        &job);
    if (!has_look) compose_pixels(window, w, shown, chain_presented, content_presented, nullptr, nullptr);
  }

  // Region spans for the flatten, from the region in client coordinates.
  static bool region_span(const void* context, int32_t y, int32_t& left, int32_t& right) {
    return static_cast<const window::Region*>(context)->row_span(y, left, right);
  }

  // Adds the chain's visible buffer as a layer at (x, y), stretched to
  // width x height (0: its own size), cut to `clip` and the image. Locks
  // the chain (once) until the compose ends.
  void place_layer(WindowState& w, SwapChain& chain, int32_t x, int32_t y, int32_t width, int32_t height,
                   const PixelRect& clip, uint8_t alpha, const PixelRect& image) {
    if (std::ranges::find(locked_, &chain) == locked_.end()) {
      locks_.push_back(chain.lock());
      locked_.push_back(&chain);
    }
    // A packed buffer's pixels are made only when a flatten reads them
    // (make_layer_views): shown whole, it is read from its runs.
    const Ref<draw::PixelBuffer> buffer = chain.visible_buffer();
    if (!buffer) return;
    const draw::PixelView pixels =
        buffer->packed() ? draw::PixelView{nullptr, buffer->width(), buffer->height(), 0} : buffer->view();
    if (pixels.width == 0 || pixels.height == 0) return;
    const PixelRect dest{x, y, x + (width > 0 ? width : static_cast<int32_t>(pixels.width)),
                         y + (height > 0 ? height : static_cast<int32_t>(pixels.height))};
    const PixelRect visible = presentation_intersection(presentation_intersection(dest, clip), image);
    if (visible.empty()) return;
    w.layers.push_back(FlattenLayer{pixels, dest, visible, alpha, chain.opaque()});
    w.layer_chains.push_back(&chain);
    w.next_keys.push_back(LayerKey{chain.id(), dest, visible, pixels.width, pixels.height, alpha, chain.opaque()});
  }

  // A chain's dirty rectangle in the window: through its layer's stretch,
  // widened to whole pixels, cut to what the layer shows.
  static PixelRect layer_damage(const FlattenLayer& layer, const PixelRect& r) {
    const int64_t dw = layer.dest.right - layer.dest.left, dh = layer.dest.bottom - layer.dest.top;
    const int64_t sw = layer.pixels.width, sh = layer.pixels.height;
    const auto floor_to = [](int64_t v, int64_t d, int64_t s) { return static_cast<int32_t>(v * d / s); };
    const auto ceil_to = [](int64_t v, int64_t d, int64_t s) { return static_cast<int32_t>((v * d + s - 1) / s); };
    const PixelRect mapped{layer.dest.left + floor_to(r.left, dw, sw), layer.dest.top + floor_to(r.top, dh, sh),
                           layer.dest.left + ceil_to(r.right, dw, sw), layer.dest.top + ceil_to(r.bottom, dh, sh)};
    return presentation_intersection(mapped, layer.visible);
  }

  void compose_pixels(Hwnd window, WindowState& w, const window::ComposedWindowState& shown, bool chain_presented,
                      bool content_presented, const window::WindowAppearance* look,
                      const window::SurfacePixels* surface) {
    const bool look_changed = look != nullptr && look->generation != w.look_generation;
    const bool tree_changed = w.tree_serial != w.composed_tree_serial;
    if (!chain_presented && !content_presented && !tree_changed && !look_changed && !w.stale) return;
    if (look != nullptr) w.look_generation = look->generation;
    w.composed_tree_serial = w.tree_serial;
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
    // The image is the window's client area; the layers lie on it.
    const auto width = static_cast<uint32_t>(shown.width), height = static_cast<uint32_t>(shown.height);
    const PixelRect image{0, 0, shown.width, shown.height};
    const Ref<draw::PixelBuffer> was_shown = w.flattener.shown();
    const bool resized = w.flattener.resize(width, height);
    bool whole = resized || look_changed || w.hidden_since_compose || w.stale;
    w.hidden_since_compose = w.stale = false;

    w.layers.clear();
    w.layer_chains.clear();
    w.next_keys.clear();
    const bool own_layer = !w.targeted() && w.chain != nullptr;
    if (own_layer) place_layer(w, *w.chain, 0, 0, 0, 0, image, 255, image);
    const size_t first_tree_layer = w.layers.size();
    for (const auto& tree : w.trees) {
      if (!tree) continue;
      for (const TreeContent& c : tree->contents) place_layer(w, *c.chain, c.x, c.y, c.width, c.height, c.clip, c.alpha, image);
    }
    // A window whose committed tree has nothing to show yet (its contents
    // never presented) and which has shown nothing before stays as it is:
    // no blank frame comes before its first content. It is composed whole
    // when content comes.
    if (w.targeted() && w.layers.empty() && surface == nullptr && w.frame == 0) {
      w.keys.clear();
      w.next_keys.clear();
      w.stale = true;
      locks_.clear();
      locked_.clear();
      return;
    }
    w.damage.clear();
    if (whole) {
      w.damage.push_back(image);
    } else {
      if (chain_presented && own_layer) w.damage.insert(w.damage.end(), w.chain_damage.begin(), w.chain_damage.end());
      // Layers that came, went, moved or changed: what they covered and
      // what they cover.
      for (size_t i = 0; i < std::max(w.keys.size(), w.next_keys.size()); ++i) {
        const LayerKey* was = i < w.keys.size() ? &w.keys[i] : nullptr;
        const LayerKey* now = i < w.next_keys.size() ? &w.next_keys[i] : nullptr;
        if (was != nullptr && now != nullptr && *was == *now) continue;
        if (was != nullptr) w.damage.push_back(was->visible);
        if (now != nullptr) w.damage.push_back(now->visible);
      }
      // Contents that presented: their dirty rectangles where they show.
      for (size_t i = first_tree_layer; i < w.layers.size(); ++i) {
        const ChainEntry* e = entry_of(w.layer_chains[i]);
        if (e == nullptr || !e->presented) continue;
        for (const PixelRect& r : e->damage) {
          const PixelRect d = layer_damage(w.layers[i], r);
          if (!d.empty()) w.damage.push_back(d);
        }
      }
      collapse_damage(w.damage);
    }
    // The one chain whose visible buffer can be the image itself: the
    // window's own, or the one content of its committed tree, when it
    // covers the image 1:1 and no other window shows that chain's buffers.
    SwapChain* whole_chain = nullptr;
    if (shows_whole(w, shape, image)) {
      SwapChain* chain = w.layer_chains.front();
      const draw::PixelBuffer* elsewhere = chain->shown_buffer();
      if (elsewhere == nullptr || elsewhere == was_shown.get()) whole_chain = chain;
    }
    std::optional<bool> shown_changed;
    // A translucent layer over nothing (no GDI surface) flattens to its own
    // pixels, so it can be shown too.
    if (whole_chain != nullptr) {
      shown_changed = w.flattener.show(whole_chain->visible_buffer(), !w.layers.front().opaque && surface == nullptr);
    }
    if (!shown_changed) make_layer_views(w);
    const bool changed = shown_changed ? *shown_changed
                                       : w.flattener.flatten(surface != nullptr ? &gdi : nullptr, w.layers, shape, w.damage);
    if (w.flattener.shown() != was_shown) note_shown_buffer(w, was_shown, w.flattener.shown() ? whole_chain : nullptr);
    w.keys.swap(w.next_keys);
    locks_.clear();
    locked_.clear();
    if (!changed && !resized) return;
    ++w.frame;
    if (w.number == 0) w.number = ++windows_numbered_;
    if (whole) {
      w.output_damage.assign(1, image);
    } else {
      w.output_damage.insert(w.output_damage.end(), w.damage.begin(), w.damage.end());
      collapse_damage(w.output_damage);
    }
    w.output_pending = true;
    // Only a window's own opaque chain under a plain shape leaves no pixel
    // between transparent and opaque, and so does a shown buffer found
    // opaque in every pixel.
    const bool opaque = (own_layer && w.chain->opaque() && shape.plain() && w.layers.size() <= 1) ||
                        w.flattener.shown_opaque();
    write_frame(window, w, opaque);
    if (OutputListener listener = listener_.load(std::memory_order_acquire)) {
      listener(window);
    } else {
      pack_first_frame(w);
    }
  }

  // A chain's first frame, while its second buffer is not made yet, is
  // kept as its rows' runs once the window's frame is out, when they take
  // little room (a frame of flat colours, such as a window's first frame
  // before its page), and so is the window's own image composed from it:
  // the chain's next frame is drawn into a buffer of its own, and reading
  // either makes its pixels again. Later frames keep their memory, so
  // frames that flip every blank make no memory over and over. A display
  // backend takes the image at once, so its windows keep theirs. Under each
  // chain's lock: the chain copies a shown buffer under it.
  static void pack_first_frame(WindowState& w) {
    bool first = false;
    for (SwapChain* chain : w.layer_chains) {
      auto lock = chain->lock();
      const Ref<draw::PixelBuffer> visible = chain->visible_buffer();
      if (!visible || !chain->only_buffer_made(visible.get())) continue;
      visible->pack();
      first = true;
    }
    if (!first) return;
    w.flattener.pack_image();
  }

  // The pixels of the layers whose buffers are packed, for a flatten to
  // read (under the compose's chain locks).
  static void make_layer_views(WindowState& w) {
    for (size_t i = 0; i < w.layers.size(); ++i) {
      if (w.layers[i].pixels.data == nullptr) w.layers[i].pixels = w.layer_chains[i]->visible_pixels();
    }
  }

  // Whether the window's image can be its one layer's visible buffer: the
  // image's size and shown 1:1 over all of it under a plain shape, composed
  // whole at this blank. A layer that may hold transparent pixels (a
  // composition content) is shown as it is only over nothing (no GDI
  // surface); over a surface, only when `show` finds no such pixel.
  static bool shows_whole(const WindowState& w, const Shape& shape, const PixelRect& image) {
    if (w.layers.size() != 1 || !shape.plain()) return false;
    const FlattenLayer& l = w.layers.front();
    if (l.alpha != 255 || !(l.dest == image) || !(l.visible == image)) return false;
    if (l.pixels.width != static_cast<uint32_t>(image.right) || l.pixels.height != static_cast<uint32_t>(image.bottom)) {
      return false;
    }
    return std::ranges::any_of(w.damage, [&](const PixelRect& r) {
      return r.left <= 0 && r.top <= 0 && r.right >= image.right && r.bottom >= image.bottom;
    });
  }

  // The chain of the buffer shown before and the chain of the one shown
  // now learn it, so that no frame is drawn into a shown buffer. Under each
  // chain's lock: the compose's when the chain was a layer, else taken here.
  void note_shown_buffer(WindowState& w, const Ref<draw::PixelBuffer>& was_shown, SwapChain* now) {
    if (w.shown_chain != nullptr && was_shown) {
      std::unique_lock<std::mutex> lock;
      if (std::ranges::find(locked_, w.shown_chain) == locked_.end()) lock = w.shown_chain->lock();
      w.shown_chain->stop_showing(was_shown);
    }
    w.shown_chain = now;
    if (now == nullptr) return;
    std::unique_lock<std::mutex> lock;
    if (std::ranges::find(locked_, now) == locked_.end()) lock = now->lock();
    now->start_showing(w.flattener.shown().get());
  }

  // A window's state goes: the chain it showed may draw into that buffer.
  static void forget_shown(WindowState& w) {
    if (w.shown_chain == nullptr || !w.flattener.shown()) return;
    auto lock = w.shown_chain->lock();
    w.shown_chain->stop_showing(w.flattener.shown());
    w.shown_chain = nullptr;
  }

  static void write_frame(Hwnd window, WindowState& w, bool opaque) {
    // getenv, not env::get_raw: a frame without output allocates nothing.
    const char* dir = std::getenv(kFramesDirVariable);
    if (!dir || *dir == 0) return;
    // Opaque pixels are the same premultiplied or not; the writer makes
    // translucent ones straight a row at a time.
    const codec::PixelFormat format = opaque ? codec::PixelFormat::bgra_straight : codec::PixelFormat::bgra_premultiplied;
    // A shown buffer that is packed (a chain's first frame) is written
    // from its runs, so writing it makes no pixels.
    const Ref<draw::PixelBuffer>& shown = w.flattener.shown();
    HrResult<std::vector<uint8_t>> png = [&] {
      if (shown && shown->packed()) return codec::encode_packed_frame_png(*shown, format);
      const draw::PixelView v = w.flattener.image();
      return codec::encode_frame_png(
          codec::FrameView{{v.data, static_cast<size_t>(v.stride) * v.height}, v.width, v.height, v.stride, format});
    }();
    if (!png) {
      QEL_WARN(kLogTarget, "the frame of window {} could not be encoded: {}", window.value,
               system_message(png.error().hr));
      return;
    }
    (void)write_frames_file(frame_file_name(w.number, w.frame), *png);
  }

  std::mutex mutex_;
  std::vector<ChainEntry> chains_;                                       // guarded by mutex_
  std::unordered_map<uint64_t, std::unique_ptr<WindowState>> windows_;   // guarded by mutex_
  std::vector<const void*> attached_;                                    // guarded by mutex_: live targets
  uint32_t windows_numbered_ = 0;                                        // guarded by mutex_
  // The chains one compose locked (scratch, guarded by mutex_).
  std::vector<std::unique_lock<std::mutex>> locks_;
  std::vector<const SwapChain*> locked_;
  std::mutex listener_mutex_;
  uint32_t subscribers_ = 0;  // guarded by listener_mutex_: chains and targets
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

bool write_frames_file(const std::string& name, std::span<const uint8_t> png) {
  const char* dir = std::getenv(kFramesDirVariable);
  if (!dir || *dir == 0) return false;
  // Written beside its name and renamed into place, so that a reader
  // watching the folder never sees a file half written.
  const std::filesystem::path path = std::filesystem::path(dir) / name;
  std::filesystem::path partial = path;
  partial += ".part";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!file) {
      QEL_WARN(kLogTarget, "the frame file {} could not be written", path.string());
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  if (error) {
    QEL_WARN(kLogTarget, "the frame file {} could not be written: {}", path.string(), error.message());
    return false;
  }
  return true;
}

uint32_t ComposedImage::pixel(uint32_t x, uint32_t y) const {
  uint32_t v;
  std::memcpy(&v, pixels.data() + (static_cast<size_t>(y) * width + x) * 4, 4);
  return v;
}

std::optional<ComposedImage> composed_image_for_testing(Hwnd window) { return presentation().image(window); }

bool frames_shown_when_presented() {
  if (presentation().listened()) return false;
  const char* at_present = std::getenv(kFramesAtPresentVariable);
  if (at_present == nullptr || std::string_view(at_present) != "1") return false;
  const char* dir = std::getenv(kFramesDirVariable);
  return dir != nullptr && *dir != 0;
}

void wait_for_shown_frames() {
  if (frames_shown_when_presented()) {
    clock::Compositor::get().compose_and_wait();
  } else {
    (void)clock::Compositor::get().flush();
  }
}

void set_output_listener(OutputListener listener) { presentation().set_listener(listener); }

bool take_window_output(Hwnd window, OutputSink sink, void* context, bool whole) {
  return presentation().take_output(window, sink, context, whole);
}

size_t detail::pack_pixels(draw::PixelBuffer* buffer) {
  if (buffer == nullptr || buffer->packed() || !buffer->pack()) return 0;
  return static_cast<size_t>(buffer->width()) * buffer->height() * 4;
}

size_t pack_window_pixels(Hwnd window) {
  // A display backend may still show the image until the window is gone.
  if (presentation().listened()) return 0;
  return presentation().pack_window(window);
}

namespace {

// The sizes and buffer counts every chain takes.
bool chain_size_valid(const SwapChainDesc& desc) {
  return desc.width != 0 && desc.height != 0 && desc.width <= maximum_bitmap_size() &&
         desc.height <= maximum_bitmap_size() && desc.buffer_count >= kMinBufferCount &&
         desc.buffer_count <= kMaxBufferCount;
}

}  // namespace

HrResult<Ref<SwapChain>> create_swap_chain_for_window(Device& device, Hwnd window, const SwapChainDesc& wanted) {
  if (auto code = os::testing::take_fault(kFaultCreateSwapChain, std::to_string(window.value))) {
    return hr_error(HResult{static_cast<int32_t>(*code)});
  }
  if (device.lost()) return hr_error(DXGI_ERROR_DEVICE_REMOVED);
  if (!window::is_window(window)) return hr_error(DXGI_ERROR_INVALID_CALL);
  SwapChainDesc desc = wanted;
  if ((desc.width == 0 || desc.height == 0) && window::get_window_thread_id(window) == window::current_thread_id()) {
    const window::Rect client = window::get_client_rect(window);
    if (desc.width == 0) desc.width = static_cast<uint32_t>(std::max(0, client.width()));
    if (desc.height == 0) desc.height = static_cast<uint32_t>(std::max(0, client.height()));
  }
  if (!chain_size_valid(desc)) return hr_error(DXGI_ERROR_INVALID_CALL);
  auto chain = make_ref<SwapChain>(Ref<Device>::retain(&device), desc, window);
  if (!detail::register_chain(*chain)) return hr_error(E_ACCESSDENIED);
  return chain;
}

HrResult<Ref<SwapChain>> create_swap_chain_for_composition(Device& device, const SwapChainDesc& desc) {
  if (auto code = os::testing::take_fault(kFaultCreateSwapChain, "0")) return hr_error(HResult{static_cast<int32_t>(*code)});
  if (device.lost()) return hr_error(DXGI_ERROR_DEVICE_REMOVED);
  const bool scaling_valid = desc.scaling == DXGI_SCALING_STRETCH || desc.scaling == DXGI_SCALING_NONE;
  const bool alpha_valid = desc.alpha == DXGI_ALPHA_MODE_UNSPECIFIED || desc.alpha == DXGI_ALPHA_MODE_PREMULTIPLIED ||
                           desc.alpha == DXGI_ALPHA_MODE_IGNORE;
  if (!chain_size_valid(desc) || !scaling_valid || !alpha_valid) return hr_error(DXGI_ERROR_INVALID_CALL);
  auto chain = make_ref<SwapChain>(Ref<Device>::retain(&device), desc);
  detail::register_chain(*chain);
  return chain;
}

namespace detail {
bool register_chain(SwapChain& chain) { return presentation().add(chain); }
void unregister_chain(SwapChain& chain) { presentation().remove(chain); }
bool attach_target(Hwnd window, bool topmost, const void* target) {
  return presentation().attach(window, topmost, target);
}
void detach_target(Hwnd window, bool topmost, const void* target) { presentation().detach(window, topmost, target); }
bool first_frames_packed() { return !presentation().listened(); }
void chain_presented() {
  if (frames_shown_when_presented()) clock::Compositor::get().request_compose();
}
void commit_tree(Hwnd window, bool topmost, const void* target, std::shared_ptr<const ComposedTree> tree) {
  presentation().commit(window, topmost, target, std::move(tree));
  chain_presented();
}
}  // namespace detail

namespace testing {
void reset_presentation() { presentation().reset(); }
}  // namespace testing

}  // namespace os::gfx
