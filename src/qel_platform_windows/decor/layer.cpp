/*
 * Draws view subtrees away from the window's own context, into bitmaps or into a command list for
 * filters. Each drawing takes a context, prepares it, opens a pass that copies the outer one's
 * settings, walks the views, ends the drawing, detaches the target and gives the context back. The
 * inner pass lives in a block of its own, so it is gone before the drawing ends. Calls share only
 * the thread's context pool, and the device generation decides whether a pooled context or cached
 * bitmap may still be used.
 */
#include "qel_platform_windows/decor/layer.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <vector>

#include "qel_platform_windows/decor/borders.h"
#include "qel_platform_windows/decor/filters.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/motion_cache.h"
#include "qel_platform_windows/view/placement.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_util/log.h"

namespace qel_platform_windows::decor::layer {

namespace {

// All the contexts here belong to `generation`. The drawing functions below end their drawing and
// detach their target before a context comes back.
struct Pool {
  std::vector<os::Ref<os::draw::DeviceContext>> contexts;
  std::uint64_t generation = 0;
};

// One pool per thread, so no lock is needed; the reference must stay on the thread that asked for
// it.
Pool& pool() {
  thread_local Pool p;
  return p;
}

// The offscreen pass's host placements join the outer pass's, in order.
void merge_placements(render::RenderPass& outer, render::RenderPass& inner) {
  std::ranges::move(inner.host_placements, std::back_inserter(outer.host_placements));
  std::ranges::move(inner.native_placements, std::back_inserter(outer.native_placements));
  // What the outer pass draws next goes above a host placed inside.
  if (!inner.host_placements.empty()) outer.layer_pending = true;
  // The entries were moved from, so they are emptied out rather than left for a later reader of
  // the inner pass.
  inner.host_placements.clear();
  inner.native_placements.clear();
}

// A taken context made ready to draw into `target` at `scale`.
void prepare(os::draw::DeviceContext& context, render::RenderPass& outer, os::draw::Image& target, float scale,
             std::optional<os::draw::ColorF> clear) {
  // A pooled context still has the state of its last use, so everything a drawing depends on is
  // set again here. 96 DPI is one pixel per DIP: a scale of 1.5 gives 144, and the walk goes on
  // working in DIPs.
  context.set_target(&target);
  context.set_dpi(96.0f * scale, 96.0f * scale);
  context.set_text_antialias_mode(outer.context().text_antialias_mode());
  // The named optional keeps the parameters alive for the pointer passed next; null also replaces
  // what an earlier use left behind.
  const std::optional<os::text::RenderingParams> params = outer.context().text_rendering_params();
  context.set_text_rendering_params(params ? &*params : nullptr);
  context.begin_draw();
  context.set_transform({});
  if (clear) context.clear(*clear);
}

}  // namespace

std::optional<TakenContext> take_context(os::gfx::Device& device) {
  const std::uint64_t generation = gfx::device_generation();
  Pool& p = pool();
  // The pool is emptied lazily: with two contexts pooled under generation 3 and the device now at
  // 4, both are released here and a new one is made below.
  if (p.generation != generation) {
    p.contexts.clear();
    p.generation = generation;
  }
  if (!p.contexts.empty()) {
    TakenContext taken{std::move(p.contexts.back()), generation};
    p.contexts.pop_back();
    return taken;
  }
  // The caller only lends the device, so a reference of its own is retained for the new context.
  auto made = os::draw::create_device_context(os::Ref<os::gfx::Device>::retain(&device));
  if (!made) {
    QEL_WARN(kLogTarget, kNoContext, os::system_message(made.error().hr));
    return std::nullopt;
  }
  return TakenContext{std::move(*made), generation};
}

void give_back_context(TakenContext taken) {
  Pool& p = pool();
  // Both checks are needed: the pool may have been purged or refilled since the take, and the
  // device may have been reset without a take since. A context that fails either is released with
  // the by-value parameter.
  if (taken.context && p.generation == taken.generation && gfx::device_generation() == taken.generation) {
    p.contexts.push_back(std::move(taken.context));
  }
}

std::size_t pooled_contexts() { return pool().contexts.size(); }

void purge_pool() {
  Pool& p = pool();
  // Swapping with an empty vector also frees the storage, which clear() would keep.
  std::vector<os::Ref<os::draw::DeviceContext>>().swap(p.contexts);
  p.generation = 0;
}

// Only settings are copied. Placements collected by the new pass stay in it until the caller
// merges or takes them, and the pass may fail to start, so callers check valid() before drawing.
render::RenderPass offscreen_pass(render::RenderPass& outer, os::draw::DeviceContext& context, float scale) {
  render::RenderPass pass(context, outer.factory(), outer.geometries(), scale);
  pass.host_window = outer.host_window;
  pass.base_clip = outer.stack_clip();
  pass.group_opacity = outer.group_opacity;
  pass.dark = outer.dark;
  pass.record_visible = outer.record_visible;
  pass.no_motion_cache = outer.no_motion_cache;
  pass.in_capture = outer.in_capture;
  pass.surface_key = outer.surface_key;
  pass.shader_views = outer.shader_views;
  pass.inherited_clip = outer.track_clip ? outer.current_clip() : outer.inherited_clip;
  return pass;
}

bool draw_subtree_into_bitmap(render::RenderPass& outer, os::draw::Bitmap& target, float scale, view::View& view,
                              const transform::Mat4& parent) {
  std::optional<TakenContext> taken = take_context(outer.context().device());
  if (!taken) return false;
  os::draw::DeviceContext& context = *taken->context;
  prepare(context, outer, target, scale, os::draw::ColorF{0, 0, 0, 0});
  {
    render::RenderPass pass = offscreen_pass(outer, context, scale);
    if (pass.valid()) {
      // Whatever the walk leaves pushed is popped right after it, so the pass is back at depth
      // zero before the drawing ends.
      render::draw_view(pass, view, parent, {}, true);
      while (pass.depth() > 0) pass.pop();
    } else {
      QEL_DEBUG(kLogTarget, kPassNotStarted, os::system_message(pass.start_error()->hr));
    }
    merge_placements(outer, pass);
  }
  // Reached even when the pass did not start, because prepare() has already begun the drawing and
  // a pooled context must not be left inside one.
  auto ended = context.end_draw();
  if (!ended) QEL_DEBUG(kLogTarget, kDrawingFailed, os::system_message(ended.error().hr));
  // Without this the pooled context would hold on to the caller's bitmap.
  context.set_target(nullptr);
  give_back_context(std::move(*taken));
  return ended.has_value();
}


// The cache saves the bitmap, not its contents: each call clears it and draws the children again,
// so a reference returned earlier shows the newer picture.
os::Ref<os::draw::Bitmap> children_picture(render::RenderPass& outer, view::View& v, std::uint32_t width,
                                           std::uint32_t height, ChildrenPictureCache& cache) {
  const float scale = outer.scale();
  const std::uint64_t generation = gfx::device_generation();
  if (!(cache.bitmap && std::bit_cast<std::uint32_t>(cache.scale) == std::bit_cast<std::uint32_t>(scale) &&
        cache.generation == generation && cache.width == width && cache.height == height)) {
    // The bitmap's DPI follows the scale, so 80 pixels at scale 2 measure 40 DIPs when it is
    // drawn.
    auto made = outer.context().create_bitmap({width, height}, {}, 0,
                                              {.alpha = os::draw::AlphaMode::premultiplied, .dpi_x = 96 * scale,
                                               .dpi_y = 96 * scale, .options = os::draw::D2D1_BITMAP_OPTIONS_TARGET});
    if (!made) return {};
    cache = {width, height, generation, scale, *made};
  }
  std::optional<TakenContext> taken = take_context(outer.context().device());
  if (!taken) return {};
  os::draw::DeviceContext& context = *taken->context;
  prepare(context, outer, *cache.bitmap, scale, os::draw::ColorF{0, 0, 0, 0});
  // Remembered so that the host part of the merge can be undone: with 2 hosts before and 1 inside,
  // the list grows to 3 and is cut back to 2. Native placements stay merged.
  const std::size_t hosts_before = outer.host_placements.size();
  const bool layer_pending = outer.layer_pending;
  {
    render::RenderPass pass = offscreen_pass(outer, context, scale);
    if (pass.valid()) {
      render::draw_child_views(pass, v, {});
      while (pass.depth() > 0) pass.pop();
    } else {
      QEL_DEBUG(kLogTarget, kPassNotStarted, os::system_message(pass.start_error()->hr));
    }
    merge_placements(outer, pass);
  }
  outer.host_placements.resize(hosts_before);
  outer.layer_pending = layer_pending;
  auto ended = context.end_draw();
  if (!ended) QEL_DEBUG(kLogTarget, kDrawingFailed, os::system_message(ended.error().hr));
  context.set_target(nullptr);
  give_back_context(std::move(*taken));
  if (!ended) return {};
  return cache.bitmap;
}

// Unlike the other drawings, this one merges nothing into the outer pass, which serves only as the
// source of settings.
std::optional<std::vector<render::RenderPass::NativePlacement>> capture_view(
    render::RenderPass& outer, view::View& v, os::draw::Bitmap& target, std::uint32_t width, std::uint32_t height,
    float origin_x, float origin_y, std::uint32_t clear_rgba, bool check_opaque, bool no_outer_decor) {
  std::optional<TakenContext> taken = take_context(outer.context().device());
  if (!taken) return std::nullopt;
  os::draw::DeviceContext& context = *taken->context;
  const float scale = outer.scale();
  prepare(context, outer, target, scale, render::color_of(clear_rgba));
  std::optional<std::vector<render::RenderPass::NativePlacement>> out;
  {
    render::RenderPass pass = offscreen_pass(outer, context, scale);
    if (pass.valid()) {
      pass.opaque_target = check_opaque && target.alpha_mode() == os::draw::AlphaMode::ignore;
      pass.in_capture = true;
      // The window's clips do not apply to a picture that is drawn elsewhere later, so the ones
      // offscreen_pass copied are dropped; these lines must follow that call.
      pass.base_clip.reset();
      pass.record_visible = false;
      pass.inherited_clip.reset();
      pass.track_clip = true;
      pass.bounds = {0, 0, static_cast<float>(width) / scale, static_cast<float>(height) / scale};
      // An origin of (-5, -5) moves the view's corner to (5, 5) in the target, leaving room for
      // what is drawn outside its box.
      const transform::Mat4 base = transform::Mat4::translation(-origin_x, -origin_y);
      pass.set_matrix(base);
      render::draw_view_content(pass, v, base, true, no_outer_decor);
      while (pass.depth() > 0) pass.pop();
      // Taken before the block ends and the pass is destroyed; `out` stays empty if the pass never
      // started.
      out = std::move(pass.native_placements);
    } else {
      QEL_DEBUG(kCaptureLogTarget, kCapturePassNotStarted, os::system_message(pass.start_error()->hr));
    }
  }
  auto ended = context.end_draw();
  if (!ended) QEL_DEBUG(kCaptureLogTarget, kCaptureFailed, os::system_message(ended.error().hr));
  context.set_target(nullptr);
  give_back_context(std::move(*taken));
  if (!ended) return std::nullopt;
  return out;
}

void draw_filtered(render::RenderPass& pass, view::View& v, const transform::Mat4& world) {
  auto list = pass.context().create_command_list();
  if (!list) return;
  std::optional<TakenContext> taken = take_context(pass.context().device());
  if (!taken) return;
  os::draw::DeviceContext& context = *taken->context;
  // No clear colour, since a new command list starts empty.
  prepare(context, pass, **list, pass.scale(), std::nullopt);
  {
    render::RenderPass inner = offscreen_pass(pass, context, pass.scale());
    // The views inside record the part of the window the filtered subtree
    // can reach as where they were drawn.
    if (const std::optional<render::RectF> bounds = render::motion_cache::walk_subtree(v)) {
      inner.inherited_clip = transform::transform_rect_bounds(world, *bounds);
    }
    if (inner.valid()) {
      // The commands are recorded at the view's place in the window, which is why the result is
      // drawn under an identity transform at the end.
      inner.set_matrix(world);
      render::draw_view_content(inner, v, world, true);
      while (inner.depth() > 0) inner.pop();
    } else {
      QEL_DEBUG(kLogTarget, kPassNotStarted, os::system_message(inner.start_error()->hr));
    }
    merge_placements(pass, inner);
  }
  auto ended = context.end_draw();
  if (!ended) QEL_DEBUG(kLogTarget, kDrawingFailed, os::system_message(ended.error().hr));
  context.set_target(nullptr);
  give_back_context(std::move(*taken));
  // A command list must be closed before it can be used as an image, and only after the drawing
  // into it has ended.
  if (!ended || !(*list)->close()) return;

  // Lets `filters` be a reference in both cases; a view with only a blend mode goes through with
  // an empty list.
  static const std::vector<FilterEntry> kNone;
  const auto& d = v.paint_props->decorations;
  const std::vector<FilterEntry>& filters = d ? d->filters : kNone;
  const os::draw::Matrix3x2 m = transform::to_2d(world);
  auto filtered = apply_filters(pass.context(), os::Ref<os::draw::Image>(*list), filters, {m.m11, m.m12, m.m21, m.m22},
                                false);
  const auto failed = [&pass, &world](const os::Error& error) {
    QEL_DEBUG(decor::kLogTarget, kFiltersNotApplied, os::system_message(error.hr));
    pass.set_matrix(world);
  };
  if (!filtered) return failed(filtered.error());
  os::Ref<os::draw::Image> image = std::move(*filtered);
  // If no backdrop copy comes back, the image is drawn without blending.
  if (const std::optional<os::draw::BlendMode> mode = blend_mode_of(v.paint_props->mix_blend_mode);
      mode && pass.backdrop_readable) {
    // Filters can paint beyond the frame: a 40 x 40 view with an outset of 6 reads the backdrop
    // under (-6, -6) to (46, 46).
    const float o = filter_outset(filters);
    const render::RectF grown{-o, -o, v.frame.width + o, v.frame.height + o};
    const render::RectF area = transform::transform_rect_bounds(world, grown);
    if (std::optional<Backdrop> backdrop = copy_backdrop(pass, area)) {
      // The copy starts at its own (0, 0), so it is moved to its place in the window to line up
      // with the image.
      auto moved = affine_transform_effect(pass.context(), *backdrop->bitmap,
                                           os::draw::Matrix3x2::translation(backdrop->origin.x, backdrop->origin.y));
      if (!moved) return failed(moved.error());
      auto blended = blend_effect(pass.context(), **moved, *image, *mode);
      if (!blended) return failed(blended.error());
      image = std::move(*blended);
    }
  }
  // The image is already in window coordinates; under the world matrix a view placed at 30 would
  // land at 60. The pass gets its matrix back afterwards.
  pass.context().set_transform({});
  pass.context().draw_image(*image);
  pass.set_matrix(world);
}

}  // namespace qel_platform_windows::decor::layer
