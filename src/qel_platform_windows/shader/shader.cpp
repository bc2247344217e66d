/*
 * Installs shader records on views, turns pixel frames into bitmaps, reads bitmaps back into
 * memory and works out which parts of a window depend on their backdrop. Applying a record picks
 * the view that holds the state, the view itself or the surface's root, and resets the input
 * hashes there. Views whose program samples the backdrop are put on the surface's weak list, which
 * the region walk later reads and prunes. Bitmaps and staging buffers are cached by size and
 * device generation, so a new device makes them again.
 */
#include "qel_platform_windows/shader/shader.h"

#include <utility>

#include <cmath>

#include "qel_core/style/shared_style.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/decor/backdrop_filter.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/surface/shader_device.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/placement.h"
#include "qel_util/log.h"

namespace qel_platform_windows::shader {

namespace draw = os::draw;

ShaderKind kind_of(const qel_core::tree::BoundShader& record) {
  // A byte above 4, such as 7, is treated as a plain shader, so the cast only yields named
  // enumerators.
  return record.sub_kind <= 4 ? static_cast<ShaderKind>(record.sub_kind) : ShaderKind::Shader;
}

std::uint8_t flags_of(const ShaderRecord& record) {
  return record && record->program ? record->program->flags : 0;
}

float comparison_value(const qel_core::tree::BoundShader& record) { return record.sample_offset; }

namespace {

bool window_wide(const ShaderRecord& record) {
  // Relies on the two screen kinds having the highest enum values. A missing record is not
  // window-wide, which is why a removal goes by the view's own mark.
  return record && static_cast<std::uint8_t>(kind_of(*record)) >= static_cast<std::uint8_t>(ShaderKind::ScreenEffect);
}

// A plain record swapped for one that draws alike needs no repaint.
bool needs_repaint(const ShaderRecord& old_record, const ShaderRecord& new_record) {
  if (!old_record || !new_record) return true;
  return kind_of(*old_record) != ShaderKind::Shader || kind_of(*new_record) != ShaderKind::Shader ||
         flags_of(old_record) != 0 || flags_of(new_record) != 0 ||
         comparison_value(*old_record) != comparison_value(*new_record);
}

void release_pending(ShaderState& state) {
  auto pending = state.pending.borrow_mut();
  pending->reset();
}

}  // namespace

void apply_shader(surface::Surface& surface, view::View& view, const ShaderRecord& record) {
  // The record itself goes to the root view, and this view gets a mark. A later removal carries no
  // record to tell its kind and finds its way to the root by that mark.
  if (window_wide(record)) {
    if (!view.side->shader_state) view.side.edit().shader_state = std::make_unique<ShaderState>();
    view.side->shader_state->window_wide = true;
  }
  view::View* target = &view;
  if (view.side->shader_state && view.side->shader_state->window_wide) {
    view::View* root = surface.root_view.get();
    if (root == nullptr) return;
    if (!record) {
      // Only the node that installed a window-wide record removes it.
      const ShaderState* installed = root->side->shader_state.get();
      // With node 5 as the installer, a removal from node 7 ends here and leaves the root's record
      // in place.
      if (installed == nullptr || !installed->owner_set || installed->owner_node != view.node_id) return;
    }
    target = root;
  }
  if (!target->side->shader_state) {
    if (!record) return;
    target->side.edit().shader_state = std::make_unique<ShaderState>();
  }
  ShaderState& state = *target->side->shader_state;
  state.surface = surface::surface_for_window(surface.key);
  if (!record) {
    // Removal lets go of the bitmap, the held textures and the snapshot but keeps the state
    // object, including its live frame and input buffers.
    state.frame_bitmap.borrow_mut()->bitmap = nullptr;
    release_pending(state);
    state.snapshot.reset();
  } else if (!state.shader_device) {
    // None while the device is being made; asked again by the next record.
    state.shader_device = surface::shader_device(surface);
  }
  if (target == surface.root_view.get()) {
    // The owner is the node that asked, not the root that holds the state, because the removal
    // check above compares node ids.
    state.owner_set = true;
    state.owner_node = view.node_id;
  } else {
    state.owner_set = false;
  }
  // The next picture read counts as changed.
  state.input_hashes.fill(std::nullopt);
  // Must be decided before the assignment below replaces the old record.
  const bool repaint = needs_repaint(state.record, record);
  state.record = record;
  // A record applied again keeps one registration.
  if ((flags_of(record) & kSamplesBackdrop) != 0) view::push_weak_unique(*surface.shader_views.borrow_mut(), *target);
  if (repaint) view::mark_dirty(*target);
}

void clear_view_shader(surface::Surface& surface, view::View& view) {
  const ShaderState* state = view.side->shader_state.get();
  // A marked view may hold no record of its own, since the root has it, so either one is reason
  // enough to run the removal.
  if (state == nullptr || (!state->record && !state->window_wide)) return;
  apply_shader(surface, view, nullptr);
}

namespace {

bool samples_backdrop(const view::View& v) {
  return v.side->shader_state && (flags_of(v.side->shader_state->record) & kSamplesBackdrop) != 0;
}

std::span<const decor::FilterEntry> backdrop_filters(const view::View& v) {
  const auto& d = v.paint_props->decorations;
  if (!d) return {};
  return d->backdrop_filters;
}

draw::RectF grown(const draw::RectF& r, float by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

draw::RectF united(const draw::RectF& a, const draw::RectF& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

bool view_region(view::View& root, std::vector<render::DipRect>& regions, const view::WeakView& weak) {
  const view::ViewRef v = weak.lock();
  if (!v) return false;
  // Outside this root, a view stays if it heads another window or has a parent; a lone detached
  // view is dropped.
  if (!view::is_ancestor_or_self(*v, root)) return view::root_has_host(*v) || v->parent() != nullptr;
  const bool shader = samples_backdrop(*v);
  const bool filters = decor::filters_change_pixels(backdrop_filters(*v));
  if (!shader && !filters) return false;
  // It stays registered without a rectangle, so it counts again once it is shown.
  if (!view::is_displayed(*v)) return true;
  const std::optional<transform::Mat4> m = view::transform_of(*v);
  if (!m || !transform::is_affine_2d(*m)) return true;
  const float width = v->frame.width, height = v->frame.height;
  std::optional<draw::RectF> area;
  // This margin of 1 is in the view's own units and scales with the matrix, while the filter
  // margin below is added after the transform.
  if (shader) area = transform::transform_rect_bounds(*m, {-1, -1, width + 1, height + 1});
  if (filters) {
    // The filters reach beyond the box as far as the matrix scales them.
    const float reach = decor::filter_outset(backdrop_filters(*v));
    // The square root of the determinant's size is the mean scale: a zoom of 4 gives sqrt(16) = 4,
    // a rotation gives 1. A blur reaching 6 then grows the box by 1 + 6 x 4 = 25.
    const float stretch = std::sqrt(std::fabs(m->at(1, 1) * m->at(2, 2) - m->at(1, 2) * m->at(2, 1)));
    const draw::RectF box = grown(transform::transform_rect_bounds(*m, {0, 0, width, height}), 1 + reach * stretch);
    area = area ? united(*area, box) : box;
  }
  regions.push_back({area->left, area->top, area->right, area->bottom});
  return true;
}

std::vector<render::DipRect> view_regions(qel_js::borrow::BorrowCell<std::vector<view::WeakView>>& views,
                                          view::View& root) {
  std::vector<render::DipRect> regions;
  auto list = views.borrow_mut();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list->size(); ++i) {
    // Kept entries slide down over dropped ones, which preserves their order; the resize then cuts
    // the leftover tail.
    if (!view_region(root, regions, (*list)[i])) continue;
    if (kept != i) (*list)[kept] = std::move((*list)[i]);
    ++kept;
  }
  list->resize(kept);
  return regions;
}

os::Ref<draw::Bitmap> output_bitmap(ShaderState& state, draw::DeviceContext& context) {
  if (state.snapshot && state.snapshot->version == state.frame.version) {
    const Snapshot& still = *state.snapshot;
    auto cache = state.frame_bitmap.borrow_mut();
    // The all-ones version keeps the still picture apart from a live frame of the same number;
    // otherwise the cache could hand out live pixels for the snapshot.
    return frame_bitmap(context, *cache, still.pixels, still.width, still.height, still.width * 4, ~std::uint64_t{0});
  }
  // Held textures are released when the live frame is about to be shown, not while a snapshot
  // takes its place.
  release_pending(state);
  const PixelFrame& live = state.frame;
  auto cache = state.frame_bitmap.borrow_mut();
  return frame_bitmap(context, *cache, live.pixels, live.width, live.height, live.pitch, live.version);
}

os::Ref<draw::Bitmap> frame_bitmap(draw::DeviceContext& context, FrameBitmapCache& cache,
                                   std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t pitch, std::uint64_t version) {
  if (width == 0 || height == 0) return nullptr;
  const std::uint64_t generation = gfx::device_generation();
  // A bitmap belongs to the device that made it, so a changed generation forces a new one even at
  // the same size.
  if (cache.bitmap && cache.generation == generation && cache.width == width && cache.height == height) {
    if (cache.version == version) return cache.bitmap;
    auto copied = cache.bitmap->copy_from_memory(nullptr, pixels, pitch);
    if (copied) {
      // Recorded only after a successful copy; a failed one falls through to making the bitmap
      // again.
      cache.version = version;
      return cache.bitmap;
    }
    QEL_WARN(kLogTarget, kCannotUpdateBitmap, os::system_message(copied.error().hr));
  }
  // Emptied first, so a failed creation leaves no old bitmap and the next call tries again.
  cache.bitmap = nullptr;
  auto made = context.create_bitmap({width, height}, pixels, pitch,
                                    {.alpha = draw::AlphaMode::premultiplied, .dpi_x = 96, .dpi_y = 96});
  if (!made || !*made) {
    const os::HResult hr = made ? os::E_POINTER : made.error().hr;
    QEL_WARN(kLogTarget, kCannotCreateBitmap, width, height, os::system_message(hr));
    return nullptr;
  }
  cache.bitmap = *made;
  cache.width = width;
  cache.height = height;
  cache.version = version;
  cache.generation = generation;
  return cache.bitmap;
}

os::HrResult<void> read_pixels(PixelReadback& readback, draw::DeviceContext& context, draw::Bitmap& bitmap,
                               const draw::RectU& rect) {
  const std::uint32_t w = rect.right - rect.left;
  const std::uint32_t h = rect.bottom - rect.top;
  const std::uint64_t generation = gfx::device_generation();
  // A fresh readback has no staging bitmap, so its first read makes one.
  if (!readback.staging || readback.scale != 1.0f || readback.generation != generation ||
      readback.staging_width != w || readback.staging_height != h) {
    readback.staging = nullptr;
    auto made = context.create_bitmap(
        {w, h}, {}, 0,
        {.alpha = draw::AlphaMode::premultiplied,
         .dpi_x = 96,
         .dpi_y = 96,
         .options = draw::D2D1_BITMAP_OPTIONS_CPU_READ | draw::D2D1_BITMAP_OPTIONS_CANNOT_DRAW});
    if (!made) return std::unexpected(made.error());
    if (!*made) return std::unexpected(os::Error{os::E_POINTER});
    readback.staging = *made;
    readback.staging_width = w;
    readback.staging_height = h;
    readback.generation = generation;
    readback.scale = 1.0f;
  }
  // A failure from here on leaves no pixels of an earlier read behind.
  readback.pixels.clear();
  const draw::PointU origin{0, 0};
  if (auto copied = readback.staging->copy_from_bitmap(&origin, bitmap, &rect); !copied) return copied;
  auto mapped = readback.staging->map();
  if (!mapped) return std::unexpected(mapped.error());
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
  readback.pixels.reserve(row_bytes * h);
  for (std::uint32_t row = 0; row < h; ++row) {
    // Mapped rows may be padded, so each is copied alone: a width of 3 takes 12 bytes, and the
    // next row starts one pitch further on.
    const std::uint8_t* bits = mapped->bits + static_cast<std::size_t>(row) * mapped->pitch;
    readback.pixels.insert(readback.pixels.end(), bits, bits + row_bytes);
  }
  // The staging bitmap has to be unmapped before the next read can copy into it.
  if (auto unmapped = readback.staging->unmap(); !unmapped) return unmapped;
  readback.width = w;
  readback.height = h;
  return {};
}

os::HrResult<std::vector<std::uint8_t>> read_picture(draw::DeviceContext& context, draw::Bitmap& bitmap,
                                                     const draw::RectU& rect) {
  PixelReadback readback;
  if (auto read = read_pixels(readback, context, bitmap, rect); !read) return std::unexpected(read.error());
  return std::move(readback.pixels);
}

std::uint64_t pixels_hash(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  // FNV-1a over the bytes, then the size.
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto mix = [&h](std::uint8_t b) {
    h ^= b;
    h *= 0x100000001b3ull;
  };
  for (const std::uint8_t b : pixels) mix(b);
  // Including the size tells apart pictures with equal bytes, such as 16 equal pixels laid out 4 x
  // 4 or 2 x 8.
  for (const std::uint32_t n : {width, height}) {
    for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(n >> (8 * i)));
  }
  return h;
}

void note_input_hash(view::View& view, std::uint8_t slot, std::span<const std::uint8_t> pixels, std::uint32_t width,
                     std::uint32_t height) {
  if (!view.side->shader_state || slot >= kInputSlots) return;
  ShaderState& state = *view.side->shader_state;
  // A record whose program exists is one that can run.
  if (!state.record || !state.record->program) return;
  const std::uint64_t h = pixels_hash(pixels, width, height);
  // An empty slot differs from any hash, so the first read after a record is applied is stored.
  if (state.input_hashes[slot] != h) state.input_hashes[slot] = h;
}

}  // namespace qel_platform_windows::shader
