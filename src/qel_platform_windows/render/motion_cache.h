// The motion cache: moving subtrees drawn from one captured bitmap.
//
// While a view subtree only moves (its world matrix is a pure translation
// and it is carried by its own animations, or its animated transform moved
// it lately), the window frame draws it from a bitmap captured once instead
// of drawing every view of it again each frame. The cache decides per view
// and frame whether a capture is reused, made, or not used at all, and
// keeps the captures of the UI thread in one table with a memory budget
// and least-recently-used eviction. Captures go when their views change
// twice, leave their place in the tree, stop moving, or the device is lost.
//
// Limits: 64 to 8,192 pixels a side, 12,582,912 pixels and 48 MiB a
// capture, 64 MiB in all. A subtree of fewer than 4 views below its top is
// never captured, of fewer than 16 only with a canvas in it; a subtree with
// content the bitmap cannot hold (a native component, a focused text
// field, a backdrop material, a blend mode, a backdrop filter, a shader
// that samples its backdrop) is never captured. A capture that is refused
// draws the view live.
//
// The table lives in a thread-local slot and installs itself as the view
// tree's motion-cache link on first use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "qel_platform_windows/render/backdrop.h"
#include "qel_platform_windows/render/capture.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/view/motion_cache_link.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::render::motion_cache {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::render::motion_cache";

inline constexpr std::uint32_t kMinSide = 64;
inline constexpr std::uint32_t kMaxSide = 8192;
inline constexpr std::uint64_t kMaxPixels = 0xC00000;     // 12,582,912
inline constexpr std::uint64_t kMaxEntryBytes = 0x3000000;  // 48 MiB
inline constexpr std::uint64_t kBudgetBytes = 0x4000000;    // 64 MiB
inline constexpr std::uint64_t kSmallSubtree = 16;
inline constexpr std::uint64_t kMinSubtree = 4;

struct Key {
  std::uint64_t window_id = 0;
  std::uint32_t node_id = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const {
    return std::hash<std::uint64_t>{}(k.window_id * 0x9E3779B97F4A7C15ull ^ k.node_id);
  }
};

struct Entry {
  // The view the capture shows, by identity: a view clears its entries
  // when it goes, so the pointer never outlives it.
  const view::View* view = nullptr;
  // The bitmap (none once the entry was emptied), its placement data and
  // the native children drawn in it.
  Capture capture;
  std::uint64_t bytes = 0;
  std::uint64_t device_generation = 0;
  std::uint64_t content_stamp = 0;
  std::uint64_t surface_key = 0;
  RectF subtree_bounds;
  std::uint64_t last_use = 0;
  // What lies behind the capture (none: not known, the bitmap blends).
  std::optional<CaptureBackdrop> backdrop;
  float scale = 1;
  bool dark = false;
  bool opaque = false;
  bool no_outer_decor = false;
  // The view changed twice while moving: it is drawn live while the entry
  // lives.
  bool blocked = false;
  std::uint8_t change_count = 0;
};

class MotionCache : public view::MotionCacheLink {
 public:
  std::unordered_map<Key, Entry, KeyHash> entries;
  std::uint64_t total_bytes = 0;
  std::uint64_t use_counter = 0;

  MotionCache() = default;
  MotionCache(const MotionCache&) = delete;
  MotionCache& operator=(const MotionCache&) = delete;
  // At thread end: the views still alive leave the cache, and the tree's
  // link goes.
  ~MotionCache() override;

  void evict_subtree(view::View& view) override;
  void forget_view(view::View& view) override;
  void prune_window(std::uint64_t window) override;

  // Removes the entry of `key` (none: nothing), its bytes leaving the total.
  void remove_entry(const Key& key);
  // Every entry goes.
  void clear();
  // The entry of `key` when it shows `view`.
  Entry* entry_of(const Key& key, const view::View& view);
  // Evicts the least recently used entries of other keys until `new_bytes`
  // (replacing `old_bytes` of the key's own entry) fit the budget; false
  // when they cannot.
  bool make_room(const Key& key, std::uint64_t old_bytes, std::uint64_t new_bytes);
};

// The calling thread's cache, made (and installed as the view tree's link)
// on first use.
MotionCache& thread_cache();

// Draws `view` and its subtree from a capture (reused, or made now) and
// answers true; false when it drew nothing and the caller draws the view.
// `world` is the view's world matrix, `clip_pushed` whether the caller
// pushed a clip shape of the view.
bool draw_view(RenderPass& pass, view::View& view, const transform::Mat4& world, bool as_root, bool clip_pushed);

// The subtree's visual bounds in the view's own space: its capture's while
// it has a valid one; else its box grown by its paint outset plus one, and
// unless it clips (or masks) its children, by its hosts and by the bounds of
// each child that draws something (hidden, suppressed, fully transparent
// and empty children are left out). None when a host shows its own content
// or a child lies in perspective. The walk uses them for layer bounds.
std::optional<RectF> walk_subtree(const view::View& view);

// Removes the view's entry in `window_id`, or every entry of the view when
// the key holds another view's.
void invalidate_view(std::uint64_t window_id, view::View& view);
// Every entry of the view goes; it leaves the cache.
void forget_view(view::View& view);
// Every entry of the view and its descendants goes.
void forget_subtree(view::View& view);
void clear();

// The window id a pass keys its captures by.
std::uint64_t window_id(const RenderPass& pass);

}  // namespace qel_platform_windows::render::motion_cache
