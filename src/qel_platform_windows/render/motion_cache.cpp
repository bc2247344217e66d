/*
 * Draws a moving view from a bitmap of its subtree instead of drawing its children again each
 * frame. A draw looks up the entry for its window and node, reuses it if nothing it depends on has
 * changed, and otherwise measures, scans and captures the subtree and stores a new entry. Entries
 * live in one cache per thread under a byte budget and point at views without owning them, so a
 * view must be forgotten before it is destroyed. The view's `in_motion_cache` flag lets callers
 * skip the lookup and must follow the entries.
 */
#include "qel_platform_windows/render/motion_cache.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "qel_platform_windows/decor/backdrop_filter.h"
#include "qel_platform_windows/decor/layer.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/view/animator.h"
#include "qel_platform_windows/view/placement.h"

namespace qel_platform_windows::render::motion_cache {
namespace {

using transform::Mat4;
using view::View;

// Clamps at the maximum instead of wrapping, so an overflowing sum cannot pass as a small one in
// the budget test.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
// Stops at zero, since a wrapped byte total would look like a full cache.
std::uint64_t floor_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// A view's entry went: it keeps no capture rectangle, and it leaves the
// cache unless another entry still shows it.
void release_view(MotionCache& cache, const View* view) {
  if (view == nullptr) return;
  auto* v = const_cast<View*>(view);
  v->painted.reset();
  // The entry must already be out of the map when this runs, or the scan would find it and leave
  // the flag set. Entries for other windows keep it set.
  const bool held = std::ranges::any_of(cache.entries, [&](const auto& kv) { return kv.second.view == view; });
  if (!held) v->in_motion_cache = false;
}

// The 2D part of a child's matrix must be all there is: no perspective.
bool flat(const Mat4& m) { return m.m[3] == 0 && m.m[7] == 0 && m.m[15] == 1; }

// The opacity test also drops a NaN opacity, since a comparison with NaN is false.
bool visible_child(const View& c) {
  return !c.paint_props->hidden && !c.suppressed && effective_opacity(c) > 0 && !draws_nothing(c);
}

// The subtree's laid-out boxes in the view's space (no paint outset); none
// when a child's matrix is not 2D affine.
std::optional<RectF> layout_bounds(const View& v) {
  RectF b{0, 0, v.frame.width, v.frame.height};
  // Clipped children cannot reach past the view's own box, so they need no walk.
  if (view::clips(v)) return b;
  for (const view::ViewRef& child : v.children()) {
    if (!visible_child(*child)) continue;
    const Mat4 m = view::placement_in_parent(v, *child);
    if (!transform::is_affine_2d(m)) return std::nullopt;
    const std::optional<RectF> inner = layout_bounds(*child);
    if (!inner) return std::nullopt;
    // A 100 x 50 view whose 40 x 20 child is moved by (80, 40) gets the child's box as 80,40 to
    // 120,60, and so bounds of 0,0 to 120,60. draw_view takes such a result as overflow.
    const RectF mapped = transform::transform_rect_bounds(m, *inner);
    b = {std::min(b.left, mapped.left), std::min(b.top, mapped.top), std::max(b.right, mapped.right),
         std::max(b.bottom, mapped.bottom)};
  }
  return b;
}

// Filled by one scan. The scan stops at the first refusal, so the other fields are only complete
// when `refused` is false.
struct ScanStats {
  std::uint64_t count = 0;
  bool has_canvas = false;
  bool has_text = false;
  bool refused = false;
};

bool backdrop_filter_active(const View& v) {
  const auto& d = v.paint_props->decorations;
  return d && decor::filters_change_pixels(d->backdrop_filters);
}

bool field_busy(const View& v) {
  const auto& f = v.text_field;
  return f && (f->active || f->composing || f->pointer_down);
}

// Counts the views below the top and refuses what a bitmap cannot hold.
void scan_subtree(const View& v, bool is_root, std::span<const view::WeakView> shader_views, ScanStats& stats) {
  if (stats.refused) return;
  if (!is_root) {
    // An invisible child is left out with its whole subtree: it adds nothing to the count and
    // cannot cause a refusal.
    if (!visible_child(v)) return;
    ++stats.count;
  }
  const auto refuse = [&stats] { stats.refused = true; };
  // Hosted content must be drawn by the view and not be live, as a stored picture would neither
  // contain the one nor follow the other.
  if (!std::ranges::all_of(v.side->hosted, [](const view::HostedEntry& h) {
        return h.content->drawn_by_view() && !h.content->live_content();
      })) {
    return refuse();
  }
  if (field_busy(v)) return refuse();
  const view::NodePaint& p = *v.paint_props;
  if (p.backdrop_material != 0 || p.mix_blend_mode != 0 || backdrop_filter_active(v)) return refuse();
  // A shader that samples its backdrop is computed from what lies around
  // it each frame.
  if (std::ranges::any_of(shader_views, [&v](const view::WeakView& w) { return w.refers_to(&v); })) return refuse();
  if (v.kind == view::ViewKind::Canvas || v.canvas) stats.has_canvas = true;
  if (v.kind == view::ViewKind::Text || v.kind == view::ViewKind::Input || v.text || v.text_field) {
    stats.has_text = true;
  }
  // The top view's own matrix is not tested here: draw_view has already required its movement and
  // world matrix to be translations.
  if (!is_root) {
    if (const std::optional<Mat4> own = view::drawn_matrix(v); own && !flat(*own)) return refuse();
  }
  for (const view::ViewRef& child : v.children()) {
    scan_subtree(*child, false, shader_views, stats);
    if (stats.refused) return;
  }
}

// Whether a capture made over `backdrop` may be drawn in this pass: an
// opaque one only where nothing blends, a blending one only where no
// opaque one could be made instead.
bool backdrop_holds(const RenderPass& pass, const std::optional<CaptureBackdrop>& backdrop) {
  const bool plain = pass.opaque_target && pass.layer_depth() == 0 && pass.group_opacity >= 1;
  if (!backdrop) return !plain;
  if (backdrop->kind == CaptureBackdrop::Kind::WindowColor) {
    return plain && pass.window_background == backdrop->color;
  }
  return plain;
}

// Unlike ==, this lets a NaN match itself, so such a value does not force a mismatch each time; 0
// and -0 count as different.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

std::uint32_t saturate_pixels(double v) {
  // The negated test sends NaN to 0 along with zero and negative values. Both ends are clamped
  // before the cast, because converting a double outside the integer's range is undefined.
  return !(v > 0) ? 0u : v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
}

bool square(const Radii& r) {
  return std::ranges::all_of(r, [](float x) { return !(x > 0); });
}

// Tells whether the view paints outside its box, by a shadow that is not inset or by an outline
// with a width and a non-zero low colour byte.
bool shadowed(const view::NodePaint& p) {
  if (p.decorations && std::ranges::any_of(p.decorations->box_shadows, [](const auto& s) { return s.inset == 0; })) {
    return true;
  }
  return p.outline_width > 0 && (p.outline_color & 0xFF) != 0;
}

// The view moves in a way its capture can follow: its own animations only
// move it, or its animated transform moved it lately and stays a
// translation.
bool moving(const View& v) {
  // An animator decides alone; the countdown is only consulted without one. A view with no matrix
  // of its own still counts as moving while the countdown runs.
  if (v.side->animator) return motion::translation_offset(*v.side->animator, v).has_value();
  if (v.motion_countdown == 0) return false;
  const std::optional<Mat4> own = view::node_matrix(v);
  return !own || transform::is_translation(*own);
}

// A copy of the surface's shader view list, so that no borrow of it is
// held while the subtree is drawn.
std::vector<view::WeakView> surface_shader_views(const RenderPass& pass) {
  if (pass.shader_views == nullptr) return {};
  return *pass.shader_views->borrow();
}

}  // namespace

MotionCache& thread_cache() {
  thread_local MotionCache cache;
  thread_local bool installed = false;
  // The first call on a thread registers the cache with the view code; the cache's destructor
  // takes that registration back.
  if (!installed) {
    installed = true;
    view::set_thread_motion_cache(&cache);
  }
  return cache;
}

// Passes without a host window share the id 0, so their entries are told apart by node id alone.
std::uint64_t window_id(const RenderPass& pass) { return pass.host_window ? pass.host_window->value : 0; }

MotionCache::~MotionCache() {
  clear();
  if (view::thread_motion_cache() == this) view::set_thread_motion_cache(nullptr);
}

// A matching key is not enough: the entry must also belong to this very view object, so a
// different view with the same node id gets null. The pointer holds until the entry is erased.
Entry* MotionCache::entry_of(const Key& key, const View& view) {
  auto it = entries.find(key);
  return it != entries.end() && it->second.view == &view ? &it->second : nullptr;
}

void MotionCache::remove_entry(const Key& key) {
  auto it = entries.find(key);
  if (it == entries.end()) return;
  // Moved out and erased first, so that release_view searches a map without this entry while its
  // view and byte count are still at hand.
  Entry gone = std::move(it->second);
  entries.erase(it);
  total_bytes = floor_sub(total_bytes, gone.bytes);
  release_view(*this, gone.view);
}

void MotionCache::clear() {
  // The map is emptied before the views are touched. As no entry is left, each flag can be cleared
  // without searching for others.
  auto gone = std::exchange(entries, {});
  total_bytes = 0;
  for (auto& [key, entry] : gone) {
    if (entry.view == nullptr) continue;
    auto* v = const_cast<View*>(entry.view);
    v->in_motion_cache = false;
    v->painted.reset();
  }
}

void MotionCache::forget_view(View& view) {
  // Keys are gathered first because remove_entry erases from the map, which would break the loop
  // over it. The other removals here work the same way.
  std::vector<Key> keys;
  for (const auto& [key, entry] : entries) {
    if (entry.view == &view && key.node_id == view.node_id) keys.push_back(key);
  }
  for (const Key& key : keys) remove_entry(key);
  // Cleared even when no key matched, so the view ends up unmarked in any case.
  view.in_motion_cache = false;
  view.painted.reset();
}

void MotionCache::evict_subtree(View& view) {
  std::vector<Key> keys;
  for (const auto& [key, entry] : entries) {
    // The null test comes first because an entry without a view has nothing to compare; it is
    // removed too.
    if (entry.view == nullptr || view::is_ancestor_or_self(*entry.view, view)) keys.push_back(key);
  }
  for (const Key& key : keys) remove_entry(key);
}

void MotionCache::prune_window(std::uint64_t window) {
  std::vector<Key> keys;
  for (const auto& [key, entry] : entries) {
    if (key.window_id != window) continue;
    auto* v = const_cast<View*>(entry.view);
    // Entries stay only while their view still moves. That includes blocked ones, so a view that
    // was given up on is not captured again until its motion has ended or its entry goes for
    // another reason.
    if (v == nullptr || !moving(*v)) keys.push_back(key);
    if (v != nullptr) v->animated_mark = 0;
  }
  for (const Key& key : keys) remove_entry(key);
}

// Evicts the least recently used captures until the new one fits. `old_bytes` belong to the entry
// about to be replaced: with 100 bytes held, 30 of them by that entry, a 50-byte capture projects
// to 120. Evictions already made are not undone when the answer is false.
bool MotionCache::make_room(const Key& key, std::uint64_t old_bytes, std::uint64_t new_bytes) {
  if (new_bytes > kMaxEntryBytes) return false;
  const auto projected = [&] { return saturating_add(floor_sub(total_bytes, old_bytes), new_bytes); };
  while (projected() > kBudgetBytes) {
    const Key* victim = nullptr;
    std::uint64_t oldest = std::numeric_limits<std::uint64_t>::max();
    for (const auto& [k, entry] : entries) {
      // The entry being replaced is skipped because its bytes are already deducted. Entries
      // without a bitmap hold no bytes, so removing them would free nothing.
      if (k == key || !entry.capture.bitmap) continue;
      if (victim == nullptr || entry.last_use < oldest) {
        victim = &k;
        oldest = entry.last_use;
      }
    }
    if (victim == nullptr) return false;
    // The copy is needed because `victim` points into the map node that the removal destroys.
    remove_entry(Key{*victim});
  }
  return true;
}

void invalidate_view(std::uint64_t window, View& view) {
  MotionCache& cache = thread_cache();
  const Key key{window, view.node_id};
  // With an entry in this window, only that one goes and captures in other windows stay. Otherwise
  // the view is forgotten in all windows.
  if (cache.entry_of(key, view) != nullptr) {
    cache.remove_entry(key);
  } else {
    cache.forget_view(view);
  }
}

void forget_view(View& view) { thread_cache().forget_view(view); }
void forget_subtree(View& view) { thread_cache().evict_subtree(view); }
void clear() { thread_cache().clear(); }

// Gives the painted extent of the subtree in the view's space, or none when no flat picture can
// hold it. Unlike layout_bounds it includes the paint outset of each view.
std::optional<RectF> walk_subtree(const View& view) {
  if (view.in_motion_cache) {
    for (const auto& [key, entry] : thread_cache().entries) {
      // A current capture already knows its bounds, which saves walking the children. A blocked or
      // outdated entry does not qualify.
      if (entry.view == &view && entry.capture.bitmap && !entry.blocked && entry.content_stamp == view.content_epoch &&
          key.node_id == view.node_id) {
        return entry.subtree_bounds;
      }
    }
  }
  const view::NodePaint& p = *view.paint_props;
  // An outset of 4 gives 5, so a 100 x 50 view covers -5,-5 to 105,55. A negative outset does not
  // shrink the box.
  const float e = std::max(paint_outset(p), 0.0f) + 1;
  RectF b{-e, -e, view.frame.width + e, view.frame.height + e};
  if (view::clips(view) || (p.decorations && !p.decorations->mask_images.empty())) return b;
  // The extremes skip NaN: a comparison with NaN keeps the running edge.
  const auto grow = [&b](const RectF& r) {
    if (r.left < b.left) b.left = r.left;
    if (r.top < b.top) b.top = r.top;
    if (r.right > b.right) b.right = r.right;
    if (r.bottom > b.bottom) b.bottom = r.bottom;
  };
  for (const view::HostedEntry& h : view.side->hosted) {
    // A host that shows its content itself has no bounds a picture holds.
    if (!h.content->drawn_by_view()) return std::nullopt;
    grow({h.rect.x, h.rect.y, h.rect.x + h.rect.width, h.rect.y + h.rect.height});
  }
  for (const view::ViewRef& child : view.children()) {
    if (child->paint_props->hidden || child->suppressed || !(effective_opacity(*child) > 0) || draws_nothing(*child)) {
      continue;
    }
    const Mat4 m = view::placement_in_parent(view, *child);
    if (m.m[3] != 0 || m.m[7] != 0 || m.m[15] != 1) return std::nullopt;
    const std::optional<RectF> inner = walk_subtree(*child);
    if (!inner) return std::nullopt;
    grow(transform::transform_rect_bounds(m, *inner));
  }
  return b;
}

// Answers true only after drawing a capture into the pass; on false no capture has been drawn
// there and the view still has to be drawn.
bool draw_view(RenderPass& pass, View& v, const Mat4& world, bool as_root, bool clip_pushed) {
  // These passes leave the cache as it is. The `in_capture` test also keeps a capture from being
  // made inside another one.
  if (!pass.track_clip || pass.no_motion_cache || pass.in_capture) return false;
  const std::uint64_t window = window_id(pass);
  // For cases a capture cannot serve: an entry made earlier is dropped as well, so that it is not
  // picked up again later.
  const auto fail = [&] {
    if (v.in_motion_cache) invalidate_view(window, v);
    return false;
  };
  // A bitmap can be shifted without loss, but scaling or rotating it would resample its pixels, so
  // only translations pass.
  if (!moving(v) || as_root || clip_pushed || !transform::is_translation(world)) return fail();

  MotionCache& cache = thread_cache();
  const Key key{window, v.node_id};
  const std::uint64_t generation = gfx::device_generation();
  // Read before the capture is drawn: if the content changes meanwhile, the entry carries the
  // older stamp and the next draw sees the mismatch.
  const std::uint64_t stamp = v.content_epoch;
  const float scale = pass.scale();
  if (v.in_motion_cache) {
    const std::uint64_t use = ++cache.use_counter;
    if (Entry* e = cache.entry_of(key, v)) {
      // Returning here leaves the entry in place; dropping it would forget that the view was given
      // up on.
      if (e->blocked) return false;
      // Each value here went into the pixels or the bitmap itself, so a difference in any of them
      // makes the capture unusable.
      const bool usable = e->device_generation == generation && e->content_stamp == stamp &&
                          e->surface_key == pass.surface_key && same_bits(e->scale, scale) && e->dark == pass.dark &&
                          backdrop_holds(pass, e->backdrop) && e->capture.bitmap;
      if (usable) {
        e->last_use = use;
        const Capture capture = e->capture;  // the entry may go while drawing
        const std::optional<CaptureBackdrop> backdrop = e->backdrop;
        const bool decorations = e->no_outer_decor;
        // An opaque capture over another view's colour is reused only
        // while that colour still lies behind it.
        const bool behind_still = !backdrop || backdrop->kind == CaptureBackdrop::Kind::OwnColor ||
                                  backdrop->kind == CaptureBackdrop::Kind::CoveringChild ||
                                  backdrop_of(pass, v, false) == backdrop;
        if (behind_still) {
          std::optional<RectF> damage;
          draw_capture(pass, v, capture, world, damage, decorations);
          return true;
        }
      }
    }
    // The view changed under its capture: the first change captures it
    // again, the second gives up on it.
    if (Entry* e = cache.entry_of(key, v); e && (e->content_stamp != stamp || e->surface_key != pass.surface_key)) {
      // The count survives a new capture, as the new entry copies it. The first change makes it 1
      // and goes on to capture again; the second makes it 2 and blocks the view. The cap keeps the
      // counter from wrapping.
      if (e->change_count < 255) ++e->change_count;
      if (e->change_count >= 2) {
        // The bytes must leave the total before the field is zeroed. What stays is a marker
        // without a bitmap that costs no budget.
        cache.total_bytes = floor_sub(cache.total_bytes, e->bytes);
        e->capture = Capture{};
        e->bytes = 0;
        e->blocked = true;
        v.painted.reset();
        return false;
      }
    }
  }

  const float w = v.frame.width, h = v.frame.height;
  // Written as negations so that a NaN size is turned away as well.
  if (!(w > 0) || !(h > 0)) return false;
  const std::optional<RectF> lb = layout_bounds(v);
  if (!lb) return fail();
  const bool overflow = lb->left < 0 || lb->top < 0 || lb->right > w || lb->bottom > h;
  const bool is_square = square(scale_radii(v.paint_props->radii, w, h));
  // Children reaching outside the view lie over whatever is behind it,
  // which no one colour describes.
  const std::optional<CaptureBackdrop> backdrop = overflow ? std::nullopt : backdrop_of(pass, v, false);
  const bool opaque = backdrop.has_value();
  const std::optional<RectF> sb = walk_subtree(v);
  if (!sb) return fail();
  // An opaque capture has no overflow, so its layout bounds are the view's own box. A blending one
  // takes the painted bounds, since its transparent pixels leave room for shadows and overflowing
  // children.
  const RectF rect = opaque ? *lb : *sb;
  // Shadows, outlines and rounded corners involve pixels beyond the filled box, which an opaque
  // bitmap cannot blend. The flag is handed to both the capturing and the drawing.
  const bool no_outer_decor = opaque && (!is_square || shadowed(*v.paint_props));

  const float ox = world.m[12], oy = world.m[13];
  // The edges are rounded outward to whole pixels. At scale 1.5 and ox 10.5, a box from 0 to 100
  // runs from 15.75 to 165.75, which becomes 15 to 166, a width of 151.
  const double x0 = std::floor((static_cast<double>(rect.left) + ox) * scale);
  const double y0 = std::floor((static_cast<double>(rect.top) + oy) * scale);
  const double x1 = std::ceil((static_cast<double>(rect.right) + ox) * scale);
  const double y1 = std::ceil((static_cast<double>(rect.bottom) + oy) * scale);
  const std::uint32_t width = std::max(saturate_pixels(x1 - x0), 1u);
  const std::uint32_t height = std::max(saturate_pixels(y1 - y0), 1u);
  if (width < kMinSide || width > kMaxSide || height < kMinSide || height > kMaxSide) return fail();
  // Four bytes per pixel. The widening comes before the multiplication, so the product is not cut
  // to 32 bits.
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  if (std::uint64_t{width} * height > kMaxPixels) return fail();

  ScanStats stats;
  // The scan runs before a bitmap is made or room is cleared, so a refused view evicts no other
  // capture.
  scan_subtree(v, true, surface_shader_views(pass), stats);
  bool refused = stats.refused ||
                 !(stats.count >= kSmallSubtree || (stats.count >= kMinSubtree && stats.has_canvas));
  // Text anti-aliased against a transparent bitmap would lose its
  // sub-pixel rendering over an opaque window.
  if (!refused && stats.has_text && !opaque && pass.opaque_target && pass.layer_depth() == 0 &&
      pass.group_opacity >= 1) {
    refused = true;
  }
  if (refused) {
    if (v.in_motion_cache) invalidate_view(window, v);
    return false;
  }

  os::Ref<os::draw::Bitmap> bitmap;
  // After a change that kept size, scale, alpha mode and device, the old bitmap is drawn over
  // instead of allocating a new one.
  if (Entry* e = cache.entry_of(key, v); e && e->capture.bitmap && std::uint32_t(e->capture.width) == width &&
                                         std::uint32_t(e->capture.height) == height && same_bits(e->scale, scale) &&
                                         e->opaque == opaque && e->device_generation == generation) {
    bitmap = e->capture.bitmap;
  } else {
    const Entry* old = cache.entry_of(key, v);
    // The replaced entry's bytes are passed in so that they are not counted twice. That entry
    // itself is not evicted.
    if (!cache.make_room(key, old ? old->bytes : 0, bytes)) return false;
    // Direct2D treats 96 DPI as one pixel per unit, so 96 * scale lets the subtree be drawn in
    // view units at the pass's pixel density.
    auto made = pass.context().create_bitmap(
        {width, height}, {}, 0,
        {.alpha = opaque ? os::draw::AlphaMode::ignore : os::draw::AlphaMode::premultiplied,
         .dpi_x = 96 * scale,
         .dpi_y = 96 * scale,
         .options = os::draw::D2D1_BITMAP_OPTIONS_TARGET});
    if (!made) return false;
    bitmap = std::move(*made);
  }

  // The bitmap's top-left in the view's space.
  const float cx = static_cast<float>(x0 / scale - ox), cy = static_cast<float>(y0 / scale - oy);
  const std::uint32_t clear_colour = backdrop ? backdrop->color : 0;
  auto placements =
      decor::layer::capture_view(pass, v, *bitmap, width, height, cx, cy, clear_colour, opaque, no_outer_decor);
  // A reused bitmap may already have been partly drawn over, so the old entry cannot be kept after
  // a failure.
  if (!placements) {
    if (v.in_motion_cache) invalidate_view(window, v);
    return false;
  }

  Capture capture;
  capture.bitmap = bitmap;
  capture.width = static_cast<std::int32_t>(width);
  capture.height = static_cast<std::int32_t>(height);
  capture.origin_x = -cx;
  capture.origin_y = -cy;
  // Holds the whole-pixel difference between the rounded-out corner and the one computed back from
  // the float `cx`. In the example it is 15 - round(10 * 1.5) = 0.
  capture.offset_x = static_cast<std::int32_t>(x0 - std::round((ox + cx) * scale));
  capture.offset_y = static_cast<std::int32_t>(y0 - std::round((oy + cy) * scale));
  // Kept with the picture because a later frame that reuses it does not go through the subtree and
  // so would not meet these hosts.
  for (const auto& n : *placements) capture.natives.push_back({n.host, n.left, n.top, n.right, n.bottom});

  Entry entry;
  entry.view = &v;
  entry.capture = capture;
  entry.bytes = bytes;
  entry.device_generation = generation;
  entry.content_stamp = stamp;
  entry.surface_key = pass.surface_key;
  // The painted bounds are stored even when the bitmap covers only the layout box, because
  // walk_subtree returns them for this view.
  entry.subtree_bounds = *sb;
  entry.backdrop = backdrop;
  entry.scale = scale;
  entry.dark = pass.dark;
  entry.opaque = opaque;
  entry.no_outer_decor = no_outer_decor;
  entry.last_use = ++cache.use_counter;
  // Looked up afresh, since drawing the subtree may have changed the map. The old entry must be
  // erased, as emplace does not replace an existing key.
  if (auto it = cache.entries.find(key); it != cache.entries.end()) {
    Entry old = std::move(it->second);
    cache.entries.erase(it);
    cache.total_bytes = floor_sub(cache.total_bytes, old.bytes);
    if (old.view == &v) {
      entry.change_count = old.change_count;
    } else {
      // Another view held this key; with its entry erased above, its marks can be cleared.
      release_view(cache, old.view);
    }
  }
  cache.total_bytes = saturating_add(cache.total_bytes, bytes);
  cache.entries.emplace(key, std::move(entry));
  v.in_motion_cache = true;
  // The children are drawn in the capture now, not one by one.
  if (pass.record_visible) {
    for (const view::ViewRef& child : v.children()) clear_drawn_marks(*child);
  }
  std::optional<RectF> damage;
  // Draws from the local capture, whose bitmap reference does not depend on the stored entry
  // staying in the cache.
  draw_capture(pass, v, capture, world, damage, no_outer_decor);
  return true;
}

}  // namespace qel_platform_windows::render::motion_cache
