#include "qel_platform_windows/render/window_frame.h"

#include <algorithm>
#include <cmath>

#include "os/gfx/gfx_values.h"
#include "os/sync/sync_values.h"
#include "os/sync/wait_service.h"
#include "os/window/metrics.h"
#include "os/window/dwm.h"
#include "os/window/queue.h"
#include "os/draw/bitmap.h"
#include "os/draw/draw_values.h"
#include "os/env/env.h"
#include "qel_platform_windows/app_window/caption_buttons.h"
#include "qel_platform_windows/compose/backdrop.h"
#include "qel_platform_windows/gfx/rendering_params.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/render/frame_counters.h"
#include "qel_platform_windows/render/present_layers.h"
#include "qel_platform_windows/shader/shader.h"
#include "qel_util/log.h"

namespace qel_platform_windows::render {

namespace {

namespace draw = os::draw;
namespace og = os::gfx;


std::pair<std::uint32_t, std::uint32_t> client_size(os::window::Hwnd hwnd) {
  const os::window::Rect client = os::window::get_client_rect(hwnd);
  return {static_cast<std::uint32_t>(std::max(client.width(), 1)),
          static_cast<std::uint32_t>(std::max(client.height(), 1))};
}

// The failure texts of the main window and of the other app windows.
struct FrameTexts {
  std::string_view no_swap_chain, resize_failed, no_back_buffer, drawing_failed;
};
constexpr FrameTexts kMainTexts{kNoSwapChain, kResizeFailed, kNoBackBuffer, kDrawingFailed};
constexpr FrameTexts kWindowTexts{kNoWindowSwapChain, kWindowResizeFailed, kNoWindowBackBuffer, kWindowDrawingFailed};

// The whole window again at its next paint.
void redraw_all(WindowRender& render, os::window::Hwnd hwnd) {
  surface::mark_full_redraw(render.pending);
  render.invalidated = true;
  os::window::invalidate_rect(hwnd, nullptr, false);
}

// Drops the window's device-bound records and the thread's device, and
// asks for the whole window again on the new one.
void recover_device_loss(WindowRender& render, os::window::Hwnd hwnd) {
  drop_target(render);
  gfx::reset_device();
  redraw_all(render, hwnd);
}

// The pass's dirty clip: one rectangle clips on its own, several through a
// layer masked by their union. The error of a geometry that could not be
// made (nothing is pushed then).
os::HrResult<void> push_dirty_clip(RenderPass& pass, const std::vector<RectF>& rects) {
  RectF bounds = rects.front();
  for (const RectF& r : rects) {
    bounds = {std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
              std::max(bounds.bottom, r.bottom)};
  }
  if (rects.size() == 1) {
    pass.push_clip_rect(bounds.left, bounds.top, bounds.width(), bounds.height());
    return {};
  }
  std::vector<os::Ref<draw::Geometry>> held;
  std::vector<draw::Geometry*> parts;
  held.reserve(rects.size());
  parts.reserve(rects.size());
  for (const RectF& r : rects) {
    auto made = pass.factory().create_rectangle_geometry(r);
    if (!made) return std::unexpected(made.error());
    held.push_back(*made);
    parts.push_back(held.back().get());
  }
  auto mask = pass.factory().create_geometry_group(draw::FillMode::winding, parts);
  if (!mask) return std::unexpected(mask.error());
  pass.push_layer(1, mask->get(), bounds, true);
  return {};
}

std::vector<RectF> dip_rects(const std::vector<PixelRect>& dirty, float scale) {
  std::vector<RectF> rects;
  rects.reserve(dirty.size());
  for (const PixelRect& r : dirty) {
    rects.push_back({static_cast<float>(r.left) / scale, static_cast<float>(r.top) / scale,
                     static_cast<float>(r.right) / scale, static_cast<float>(r.bottom) / scale});
  }
  return rects;
}

// The device-pixel bounds of the frame's damage: the whole target when
// the frame is whole.
RectF damage_bounds(const std::optional<std::vector<PixelRect>>& dirty, std::uint32_t width, std::uint32_t height) {
  if (!dirty || dirty->empty()) return {0, 0, static_cast<float>(width), static_cast<float>(height)};
  PixelRect b = dirty->front();
  for (const PixelRect& r : *dirty) {
    b = {std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right), std::max(b.bottom, r.bottom)};
  }
  return {static_cast<float>(b.left), static_cast<float>(b.top), static_cast<float>(b.right),
          static_cast<float>(b.bottom)};
}

// What the pass drew and placed, and how its drawing failed (a dirty clip
// that could not be made, a layer that failed to end).
struct DrawnFrame {
  std::optional<os::Error> error;
  FramePlacements placed;
  // The regions of views with a backdrop material, when the frame collects
  // them (see collects_backdrop_regions).
  std::optional<std::vector<PixelPlacement>> backdrop_regions;
};

// The first Windows build that shows a host backdrop through a window.
constexpr std::uint32_t kFirstBackdropRegionBuild = 22000;

// Only a window that clears transparent lets the system backdrop show, so
// only its frames collect the regions of views with a backdrop material.
bool collects_backdrop_regions(std::uint32_t background) {
  return (background & 0xFFu) == 0 && (os::env::os_version() >> 32) >= kFirstBackdropRegionBuild;
}

// While the window shows a backdrop every frame is whole: the regions of
// views outside the damage must be noted too, or they would be dropped.
bool shows_backdrop(const WindowRender& render) {
  return render.hosts.composition && render.hosts.composition->backdrop_state;
}

// The frame's regions go to the window's backdrop, after its present.
void update_window_backdrop(WindowRender& render, const std::optional<std::vector<PixelPlacement>>& regions) {
  if (!render.hosts.composition) return;
  compose::update_backdrop(*render.hosts.composition, regions ? std::span<const PixelPlacement>(*regions)
                                                        : std::span<const PixelPlacement>());
}

// Draws the root into the context's target: the damage only (cleared to
// the background inside the dirty clip, which the views' own clips do not
// count), or everything. With `layers`, the pass starts the composition's
// overlay layers above the hosts it places.
DrawnFrame draw_root(WindowRender& render, WindowTarget& t, os::window::Hwnd hwnd, view::View& root,
                     std::uint32_t background, float scale, const std::optional<std::vector<PixelRect>>& dirty,
                     compose::WindowComposition* layers,
                     qel_js::borrow::BorrowCell<std::vector<view::WeakView>>* shader_views, std::uint64_t surface_key) {
  DrawnFrame out;
  const FrameScope frame;
  RenderPass pass(*t.context, *t.factory, thread_geometries(), scale);
  pass.backdrop_readable = true;
  pass.host_window = hwnd;
  pass.shader_views = shader_views;
  pass.surface_key = surface_key;
  pass.track_clip = true;
  pass.record_visible = true;
  pass.cull_previous = t.last_pass;
  pass.cull_pass = next_window_pass();
  t.last_pass = pass.cull_pass;
  pass.opaque_target = t.chain->opaque();
  pass.dark = app_window::window_is_dark(hwnd);
  // Captures of moving subtrees may be opaque over the window's own colour.
  pass.track_backdrop = true;
  if ((background & 0xFF) == 0xFF) pass.window_background = background;
  pass.bounds = {0, 0, static_cast<float>(t.width) / scale, static_cast<float>(t.height) / scale};
  begin_frame_layers(pass, layers, t.width, t.height);
  if (collects_backdrop_regions(background)) pass.backdrop_regions.emplace();
  if (dirty) {
    std::vector<RectF> rects = dip_rects(*dirty, scale);
    if (auto clipped = push_dirty_clip(pass, rects); !clipped) {
      out.error = clipped.error();
      return out;
    }
    pass.stack_base = pass.depth();
    pass.dirty_rects = std::move(rects);
  }
  // A view that paints the whole damage opaque first makes the clear
  // invisible: it is left out (a layered frame keeps it, as its layers
  // start from it).
  if (layers != nullptr || !paints_area_opaquely(root, damage_bounds(dirty, t.width, t.height), scale)) {
    t.context->clear(color_of(background));
  }
  if (!pass.valid()) {
    out.error = pass.start_error();
  } else {
    draw_view(pass, root, {}, {}, true);
    pass.context().set_transform({});
    // Over the views, from the client area's right edge.
    app_window::draw_caption_buttons(hwnd, pass.context(), scale, pass.bounds.right);
  }
  pass.stack_base = 0;
  while (pass.depth() > 0) pass.pop();
  if (!out.error) out.error = pass.layer_error;
  out.placed = take_placements(pass);
  out.backdrop_regions = std::move(pass.backdrop_regions);
  merge_touched_views(render.backdrop_filter_views, std::move(pass.views_touched));
  return out;
}

}  // namespace

float window_scale(os::window::Hwnd hwnd) {
  const std::uint32_t dpi = os::window::get_dpi_for_window(hwnd);
  return dpi > 0 ? static_cast<float>(dpi) / 96.0f : 1.0f;
}

os::HrResult<std::unique_ptr<WindowTarget>> make_window_target(
    os::window::Hwnd hwnd, compose::WindowComposition* composition,
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size) {
  auto device = gfx::thread_device();
  if (!device) return std::unexpected(device.error());
  auto target = std::make_unique<WindowTarget>();
  target->device = (*device)->d3d_device;
  target->context = (*device)->context;
  target->factory = (*device)->factory;
  target->generation = gfx::device_generation();
  target->composition = composition != nullptr;
  const auto [width, height] = size.value_or(client_size(hwnd));
  target->width = width;
  target->height = height;
  og::SwapChainDesc desc{.width = width,
                         .height = height,
                         .buffer_count = 2,
                         .flags = og::DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT};
  if (composition) {
    desc.scaling = og::DXGI_SCALING_STRETCH;
    desc.alpha = og::DXGI_ALPHA_MODE_PREMULTIPLIED;
  }
  auto chain = composition ? og::create_swap_chain_for_composition(*target->device, desc)
                           : og::create_swap_chain_for_window(*target->device, hwnd, desc);
  if (!chain) return std::unexpected(chain.error());
  target->chain = *chain;
  if (auto latency = target->chain->set_maximum_frame_latency(1); !latency) return std::unexpected(latency.error());
  target->frame_wait = std::make_unique<FrameWait>(hwnd, target->chain->frame_latency_waitable());
  if (composition) {
    if (auto shown = compose::show_chain(*composition, *target->chain); !shown) return std::unexpected(shown.error());
  }
  return target;
}

void drop_target(WindowRender& render) {
  const bool shown = render.target && render.target->composition;
  render.target.reset();
  if (shown && render.hosts.composition) compose::release_contents(*render.hosts.composition);
}

void merge_touched_views(std::vector<view::ViewRef>& kept, std::vector<view::ViewRef> touched) {
  std::erase_if(kept, [](const view::ViewRef& v) { return v.use_count() <= 1; });
  for (view::ViewRef& v : touched) {
    if (std::ranges::find(kept, v) == kept.end()) kept.push_back(std::move(v));
  }
}

bool wait_frame_for_resize(WindowTarget& target, os::window::Hwnd hwnd) {
  const bool on_screen = os::window::is_window_visible(hwnd) && !os::window::is_iconic(hwnd) &&
                         !os::window::dwm::is_cloaked(hwnd);
  if (on_screen) {
    FrameWait& wait = *target.frame_wait;
    wait.cancel();
    if (wait.shared()->ready.load()) return true;
    if (wait.wait_ready(static_cast<std::uint32_t>(kResizeWait.count()))) return true;
    QEL_DEBUG(gfx::kLogTarget, "{}", kResizedFrameLate);
  }
  return target.frame_wait->poll_frame_ready();
}

bool collect_repaint(WindowRender& render, const view::RepaintRequest& request) {
  surface::PendingRepaint& pending = render.pending;
  switch (request.kind) {
    case view::RepaintRequest::Kind::Window:
      surface::mark_full_redraw(pending);
      break;
    case view::RepaintRequest::Kind::View:
      if (request.view) surface::queue_view_repaint(pending, request.view);
      break;
    case view::RepaintRequest::Kind::ViewArea:
      if (request.view) surface::queue_view_rect_repaint(pending, request.view, request.area);
      break;
    case view::RepaintRequest::Kind::WindowArea:
      surface::queue_window_rect(pending, {request.window_area.left, request.window_area.top,
                                           request.window_area.right, request.window_area.bottom});
      break;
  }
  // A request while the main window draws is drawn right after that frame;
  // another window is invalidated as at any time, and paints it next.
  if (render.rendering && render.main_window) {
    render.render_again = true;
    return false;
  }
  return true;
}

WindowRender::~WindowRender() {
  if (link) link->render = nullptr;
}

void install_repaint_hook(view::View& root, const std::shared_ptr<WindowRender>& render, os::window::Hwnd hwnd) {
  if (!render->link) render->link = std::make_shared<RenderLink>(RenderLink{render.get()});
  render->pending.root_id = root.node_id;
  // The hook runs on the window's thread, where the render is dropped too.
  auto hook = view::RepaintHookRef::make([link = render->link, hwnd](const view::RepaintRequest& request) {
    WindowRender* held = link->render;
    if (held == nullptr || !collect_repaint(*held, request)) return;
    if (!held->invalidated) {
      held->invalidated = true;
      os::window::invalidate_rect(hwnd, nullptr, false);
    }
  });
  view::set_repaint_hook(root, std::move(hook));
}

FrameReport render_window_frame(WindowRender& render, os::window::Hwnd hwnd, view::View& root,
                                std::uint32_t background,
                                qel_js::borrow::BorrowCell<std::vector<view::WeakView>>* shader_views,
                                std::uint64_t surface_key) {
  FrameReport report;
  // A frame asked for while one draws: the main window draws once more
  // after it; for another window the request is dropped (its damage waits
  // in its record for the paint its invalidation brings).
  if (render.rendering) {
    if (render.main_window) render.render_again = true;
    return report;
  }
  render.invalidated = false;
  const FrameTexts& texts = render.main_window ? kMainTexts : kWindowTexts;
  if (render.target && (render.target->device->lost() || render.target->generation != gfx::device_generation())) {
    if (render.target->device->lost()) {
      recover_device_loss(render, hwnd);
      report.device_lost = true;
    } else {
      drop_target(render);
    }
  }
  // A host made the window a composition since the last frame: a committed
  // composition hides the window's own chain, so the frame goes to a chain
  // shown by the composition.
  if (render.target && render.hosts.composition && !render.target->composition) drop_target(render);
  if (!render.target) {
    auto made = make_window_target(hwnd, render.hosts.composition.get());
    if (!made) {
      QEL_ERROR(kLogTarget, fmt::runtime(texts.no_swap_chain), os::system_message(made.error().hr));
      return report;
    }
    render.target = std::move(*made);
  }
  WindowTarget& t = *render.target;
  const auto [width, height] = client_size(hwnd);
  const bool resized = width != t.width || height != t.height;
  // Not ready: the damage waits for the MSG_FRAME_READY the wait posts.
  if (!(resized ? wait_frame_for_resize(t, hwnd) : t.frame_wait->poll_frame_ready())) return report;
  const auto started = std::chrono::steady_clock::now();
  // Layers above composited hosts are drawn whole each frame.
  const compose::WindowCompositionRef layers = layer_link(render.hosts);
  const float scale = window_scale(hwnd);
  // A frame drawn whole needs no rectangles: the walk over the changed
  // views (a fresh mount's whole tree on a window's first frame) is left
  // out and the collected damage dropped.
  if (!t.drawn || layers != nullptr || shows_backdrop(render) || resized) surface::mark_full_redraw(render.pending);
  surface::Damage damage = surface::take_damage(
      render.pending, root, {0, 0, static_cast<float>(width) / scale, static_cast<float>(height) / scale});
  bool whole = std::holds_alternative<surface::WholeWindow>(damage);
  if (resized) {
    // The chain keeps the flags it was made with: its frame-latency wait.
    if (auto done = t.chain->resize_buffers(0, width, height, og::DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT);
        !done) {
      QEL_ERROR(kLogTarget, fmt::runtime(texts.resize_failed), os::system_message(done.error().hr));
      drop_target(render);
      return report;
    }
    t.width = width;
    t.height = height;
    t.buffers.reset();
    whole = true;
  }
  // This frame's own damage; none when the whole window changed.
  std::optional<std::vector<PixelRect>> frame;
  if (!whole) frame = simplify_dirty_rects(pixel_rects(std::get<1>(damage), scale, t.width, t.height));
  // A view whose shader reads what lies behind it is drawn whole when the
  // damage touches it.
  std::vector<PixelRect> shader_rects;
  if (frame && !frame->empty() && shader_views) {
    shader_rects = pixel_rects(shader::view_regions(*shader_views, root), scale, t.width, t.height);
    if (!shader_rects.empty()) frame = expand_by_shader_rects(std::move(*frame), shader_rects);
  }
  // The back buffer holds the frame before the last one: what changed in
  // the last frame is stale in it too. After a resize it may hold the last
  // frame itself (the chain gave it that frame's memory).
  std::optional<std::vector<PixelRect>> dirty =
      t.chain->back_buffer_holds_last_frame() ? frame : union_with_last_dirty(frame, t.buffers);
  if (dirty) {
    dirty = simplify_dirty_rects(std::move(*dirty));
    if (!shader_rects.empty()) dirty = expand_by_shader_rects(std::move(*dirty), shader_rects);
  }
  if (dirty && dirty->empty()) return report;
  auto back = t.chain->back_buffer(0);
  if (!back) {
    QEL_ERROR(kLogTarget, fmt::runtime(texts.no_back_buffer), os::system_message(back.error().hr));
    drop_target(render);
    return report;
  }
  render.rendering = true;
  t.context->set_target(back->get());
  t.context->set_dpi(96.0f * scale, 96.0f * scale);
  // Text takes the parameters of the monitor the window is on.
  const std::optional<os::text::RenderingParams> text_params = gfx::rendering_params_for_window(hwnd);
  t.context->set_text_rendering_params(text_params ? &*text_params : nullptr);
  t.context->begin_draw();
  (void)take_canvas_time();
  DrawnFrame drawn_frame = draw_root(render, t, hwnd, root, background, scale, dirty, layers.get(), shader_views,
                                     surface_key);
  report.canvas = take_canvas_time();
  t.context->set_transform({});
  auto ended = t.context->end_draw();
  t.context->set_target(nullptr);
  back->reset();
  render.rendering = false;
  if (std::exchange(render.release_pending, false) &&
      !(os::window::is_window_visible(hwnd) && !os::window::is_iconic(hwnd))) {
    drop_target(render);
    surface::mark_full_redraw(render.pending);
    return report;
  }
  const auto drawn = std::chrono::steady_clock::now();
  if (!drawn_frame.error && !ended) drawn_frame.error = ended.error();
  if (drawn_frame.error) {
    if (drawn_frame.error->hr == os::draw::D2DERR_RECREATE_TARGET) {
      recover_device_loss(render, hwnd);
      report.device_lost = true;
    } else {
      // Nothing of this frame is shown: the whole window is drawn again, so
      // its damage is not lost.
      QEL_ERROR(kLogTarget, fmt::runtime(texts.drawing_failed), os::system_message(drawn_frame.error->hr));
      redraw_all(render, hwnd);
    }
    return report;
  }
  std::vector<og::PixelRect> rects;
  if (dirty) {
    rects.reserve(dirty->size());
    for (const PixelRect& r : *dirty) rects.push_back({r.left, r.top, r.right, r.bottom});
  }
  // The layers above composited hosts first, at sync 0: the window's own
  // chain paces the frame.
  auto presented = layers ? present_layers(layers->layers, drawn_frame.placed.marks.size()) : os::HrResult<void>{};
  if (presented) presented = t.chain->present1(1, 0, rects);
  t.frame_wait->presented();
  if (!presented) {
    QEL_WARN(kLogTarget, kPresentFailed, os::system_message(presented.error().hr));
    recover_device_loss(render, hwnd);
    report.device_lost = true;
    return report;
  }
  // Hosts that start composing need a whole frame with layers next.
  if (place_frame_hosts(render.hosts, hwnd, drawn_frame.placed, dirty)) {
    surface::mark_full_redraw(render.pending);
    render.invalidated = true;
    os::window::invalidate_rect(hwnd, nullptr, false);
  }
  // Memory prepared for this size that the frame did not take is not kept.
  if (resized) (void)os::draw::drop_prepared_pixel_memory();
  t.buffers = std::move(frame);
  t.drawn = true;
  update_window_backdrop(render, drawn_frame.backdrop_regions);
  report.presented = true;
  report.draw = std::chrono::duration_cast<std::chrono::nanoseconds>(drawn - started);
  report.present = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - drawn);
  report.coverage = frame_coverage(dirty, t.width, t.height);
  if (std::exchange(render.render_again, false)) {
    (void)os::window::post_message(hwnd, window::MSG_FRAME_READY, 0, 0);
  }
  return report;
}

}  // namespace qel_platform_windows::render
