#include "qel_platform_windows/image/frame_bitmap.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "os/status.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/image/load.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "qel_util/log.h"

namespace qel_platform_windows::image {
namespace {

// One effected copy of a frame: the tint and blur it was made with, and
// when it was last drawn (a counter of this thread's effect uses).
struct Effected {
  std::optional<uint32_t> tint;
  float sigma = 0;
  os::Ref<os::draw::Bitmap> bitmap;
  uint64_t used = 0;
};

struct Entry {
  uint64_t generation = 0;
  os::Ref<os::draw::Bitmap> bitmap;
  // The effected copies, one per (tint, sigma) drawn, at most
  // kEffectsPerFrame: views that show one frame with different tints or
  // blurs each keep theirs instead of making it again every draw.
  std::vector<Effected> effected;
  // How many copies have been charged to the frame's cache entry.
  size_t charged_effects = 0;
};

thread_local uint64_t t_effect_uses = 0;

using FrameBitmapTable = std::unordered_map<uint64_t, Entry>;

FrameBitmapTable& table();

FrameBitmapTable make_table() { return {}; }

FrameBitmapTable& table() {
  thread_local FrameBitmapTable t = make_table();
  return t;
}

std::optional<DecodeKey> owner_of(ImageFrame& frame) {
  std::lock_guard lock(frame.bitmap_mutex);
  return frame.owner;
}

// The frame's first bitmap anywhere charges its size to the cache entry
// that owns it, once.
void charge_once(ImageFrame& frame) {
  std::optional<DecodeKey> owner = owner_of(frame);
  if (!owner || frame.charged.exchange(true)) return;
  ImageService::process().cache->charge(*owner, frame.pixels.size());
}

// The eviction closure: its state is the frame id alone, so it holds no
// reference to the frame and still finds a bitmap left after the frame is
// gone.
void evict_cached_bitmap(void* state) { drop_frame_bitmap(*static_cast<const uint64_t*>(state)); }
constexpr run_loop::ClosureOps kEvictionOps{nullptr, sizeof(uint64_t), alignof(uint64_t), &evict_cached_bitmap};

}  // namespace

ImageFrame::~ImageFrame() { release_frame_bitmaps(*this); }

os::Ref<os::draw::Bitmap> frame_bitmap(ImageFrame& frame, os::draw::DeviceContext& context) {
  const uint64_t generation = gfx::device_generation();
  FrameBitmapTable& t = table();
  if (auto it = t.find(frame.id); it != t.end() && it->second.generation == generation) return it->second.bitmap;
  auto made = context.create_bitmap({frame.width, frame.height}, frame.pixels, frame.width * 4, {});
  if (!made || !*made) {
    QEL_WARN(kLogTarget, fmt::runtime(kCannotCreateBitmap), frame.width, frame.height,
             made ? std::string("no bitmap") : os::system_message(made.error().hr));
    return {};
  }
  // A previous entry (an older device's) is released here.
  t.insert_or_assign(frame.id, Entry{generation, *made});
  window::init_ui_thread();
  const uint64_t holder = window::dispatcher_window().value;
  {
    std::lock_guard lock(frame.bitmap_mutex);
    if (std::ranges::find(frame.bitmap_holders, holder) == frame.bitmap_holders.end()) {
      frame.bitmap_holders.push_back(holder);
    }
  }
  frame.has_bitmaps.store(true);
  charge_once(frame);
  return *made;
}

os::draw::ColorMatrix tint_matrix(uint32_t rgba) {
  os::draw::ColorMatrix m{};
  m[15] = static_cast<float>(rgba & 0xFF) / 255.0f;
  m[16] = static_cast<float>(rgba >> 24) / 255.0f;
  m[17] = static_cast<float>((rgba >> 16) & 0xFF) / 255.0f;
  m[18] = static_cast<float>((rgba >> 8) & 0xFF) / 255.0f;
  return m;
}

os::Ref<os::draw::Bitmap> effect_bitmap(ImageFrame& frame, os::draw::DeviceContext& context,
                                        std::optional<uint32_t> tint, float sigma) {
  if (!frame_bitmap(frame, context)) return {};
  Entry& e = table().at(frame.id);
  const uint64_t use = ++t_effect_uses;
  for (Effected& kept : e.effected) {
    if (kept.tint == tint && kept.sigma == sigma) {
      kept.used = use;
      return kept.bitmap;
    }
  }
  std::vector<uint8_t> pixels = frame.pixels;
  if (tint) os::draw::apply_color_matrix(pixels, tint_matrix(*tint));
  if (sigma > 0) os::draw::gaussian_blur(pixels, frame.width, frame.height, sigma);
  auto made = context.create_bitmap({frame.width, frame.height}, pixels, frame.width * 4, {});
  if (!made || !*made) {
    QEL_WARN(kLogTarget, fmt::runtime(kCannotCreateEffects),
             made ? std::string("no bitmap") : os::system_message(made.error().hr));
    return {};
  }
  Effected fresh{tint, sigma, *made, use};
  if (e.effected.size() < kEffectsPerFrame) {
    e.effected.push_back(std::move(fresh));
  } else {
    // The copy drawn longest ago makes room; its bytes were charged already.
    *std::ranges::min_element(e.effected, {}, &Effected::used) = std::move(fresh);
  }
  // Each copy's room counts against the image budget once, like the
  // frame's own bitmap.
  if (e.effected.size() > e.charged_effects) {
    e.charged_effects = e.effected.size();
    if (std::optional<DecodeKey> owner = owner_of(frame)) {
      (void)ImageService::process().cache->charge(*owner, frame.pixels.size());
    }
  }
  return *made;
}

size_t effect_bitmaps_for_testing(uint64_t id) {
  auto it = table().find(id);
  return it == table().end() ? 0 : it->second.effected.size();
}

void release_frame_bitmaps(ImageFrame& frame) {
  if (!frame.has_bitmaps.exchange(false)) return;
  std::vector<uint64_t> holders;
  {
    std::lock_guard lock(frame.bitmap_mutex);
    holders = std::exchange(frame.bitmap_holders, {});
  }
  const uint64_t id = frame.id;
  const uint64_t own = window::dispatcher_window().value;
  for (uint64_t holder : holders) {
    if (holder == 0) continue;
    // This thread's own copy goes at once; a closure posted to itself could
    // outlive a loop that is not pumped again.
    if (holder == own) {
      drop_frame_bitmap(id);
      continue;
    }
    // A closure whose post fails is dropped: that bitmap stays in its table.
    (void)run_loop::post_closure(os::window::Hwnd{holder}, run_loop::box_state(id, kEvictionOps));
  }
}

void drop_frame_bitmap(uint64_t id) {
  Entry gone;
  FrameBitmapTable& t = table();
  if (auto it = t.find(id); it != t.end()) {
    gone = std::move(it->second);
    t.erase(it);
  }
}

size_t frame_bitmaps_for_testing() { return table().size(); }

bool holds_frame_bitmap_for_testing(uint64_t id) { return table().contains(id); }

// A device loss drops every bitmap of the lost device at once (a frame
// drawn again makes its bitmap anew).
void purge_frame_bitmaps() { FrameBitmapTable gone = std::exchange(table(), {}); }

}  // namespace qel_platform_windows::image
