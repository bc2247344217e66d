#include "qel_platform_windows/render/window_frame.h"

#include "qel_platform_windows/decor/cache.h"

#include <algorithm>
#include <cmath>

#include "os/gfx/gfx_values.h"
#include "os/sync/sync_values.h"
#include "os/sync/wait_service.h"
#include "os/window/metrics.h"
#include "os/window/dwm.h"
#include "os/window/queue.h"
#include "os/draw/draw_values.h"
#include "os/env/env.h"
#include "qel_platform_windows/app_window/caption_buttons.h"
#include "qel_platform_windows/compose/backdrop.h"
#include "qel_platform_windows/decor/cache.h"
#include "qel_platform_windows/gfx/rendering_params.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_platform_windows/render/draw_view.h"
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

// Drops the window's device-bound records and the thread's device, and
// asks for the whole window again on the new one.
void recover_device_loss(WindowRender& render, os::window::Hwnd hwnd) {
  render.target.reset();
  gfx::reset_device();
  surface::mark_full_redraw(render.pending);
  render.invalidated = true;
  os::window::invalidate_rect(hwnd, nullptr, false);
}

// The pass's dirty clip: one rectangle clips on its own, several through a
// layer masked by their union. Answers the pushes made.
bool push_dirty_clip(RenderPass& pass, const std::vector<PixelRect>& dirty, float scale) {
  const auto dip = [scale](const PixelRect& r) {
    return RectF{static_cast<float>(r.left) / scale, static_cast<float>(r.top) / scale,
                 static_cast<float>(r.right) / scale, static_cast<float>(r.bottom) / scale};
  };
  std::vector<RectF> rects;
  rects.reserve(dirty.size());
  RectF bounds = dip(dirty.front());
  for (const PixelRect& r : dirty) {
    rects.push_back(dip(r));
    bounds = {std::min(bounds.left, rects.back().left), std::min(bounds.top, rects.back().top),
              std::max(bounds.right, rects.back().right), std::max(bounds.bottom, rects.back().bottom)};
  }
  pass.dirty_rects = rects;
  if (rects.size() == 1) {
    pass.push_clip_rect(bounds.left, bounds.top, bounds.width(), bounds.height());
    return true;
  }
  std::vector<os::Ref<draw::Geometry>> held;
  std::vector<draw::Geometry*> parts;
  held.reserve(rects.size());
  parts.reserve(rects.size());
  for (const RectF& r : rects) {
    auto made = pass.factory().create_rectangle_geometry(r);
    if (!made) return false;
    held.push_back(*made);
    parts.push_back(held.back().get());
  }
  auto mask = pass.factory().create_geometry_group(draw::FillMode::winding, parts);
  if (!mask) return false;
  pass.push_layer(1, mask->get(), bounds, true);
  return true;
}

// The first Windows build that shows a host backdrop through a window.
constexpr std::uint32_t kFirstBackdropRegionBuild = 22000;

// Only a window that clears transparent lets the system backdrop show, so
// only its frames collect the regions of views with a backdrop material.
bool collects_backdrop_regions(std::uint32_t background) {
  return (background & 0xFFu) == 0 && (os::env::os_version() >> 32) >= kFirstBackdropRegionBuild;
}

// While the window shows a backdrop every frame is whole: the regions of
// views outside the damage must be noted too, or they would be dropped.
bool shows_backdrop(const WindowRender& render) { return render.composition && render.composition->backdrop_state; }

// The frame's regions go to the window's backdrop, after its present.
void update_window_backdrop(WindowRender& render, const std::optional<std::vector<PixelPlacement>>& regions) {
  if (!render.composition) return;
  compose::update_backdrop(*render.composition, regions ? std::span<const PixelPlacement>(*regions)
                                                        : std::span<const PixelPlacement>());
}

}  // namespace

float window_scale(os::window::Hwnd hwnd) {
  const std::uint32_t dpi = os::window::get_dpi_for_window(hwnd);
  return dpi > 0 ? static_cast<float>(dpi) / 96.0f : 1.0f;
}

os::HrResult<std::unique_ptr<WindowTarget>> make_window_target(os::window::Hwnd hwnd,
                                                               compose::WindowComposition* composition) {
  auto device = gfx::thread_device();
  if (!device) return std::unexpected(device.error());
  auto target = std::make_unique<WindowTarget>();
  target->device = (*device)->d3d_device;
  target->context = (*device)->context;
  target->factory = (*device)->factory;
  target->generation = gfx::device_generation();
  const auto [width, height] = client_size(hwnd);
  target->width = width;
  target->height = height;
  og::SwapChainDesc desc{.width = width,
                         .height = height,
                         .buffer_count = 2,
                         .flags = og::DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT};
  if (composition) {
    // A composed window keeps its alpha: what its views leave clear shows
    // what lies behind the window.
    desc.scaling = og::DXGI_SCALING_STRETCH;
    desc.alpha = og::DXGI_ALPHA_MODE_PREMULTIPLIED;
  }
  auto chain = composition ? og::create_swap_chain_for_composition(*target->device, desc)
                           : og::create_swap_chain_for_window(*target->device, hwnd, desc);
  if (!chain) return std::unexpected(chain.error());
  target->chain = *chain;
  if (auto latency = target->chain->set_maximum_frame_latency(1); !latency) return std::unexpected(latency.error());
  if (composition) {
    if (auto shown = compose::show_chain(*composition, *target->chain); !shown) return std::unexpected(shown.error());
  }
  target->frame_wait = std::make_unique<FrameWait>(hwnd, target->chain->frame_latency_waitable());
  return target;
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
  // A request while the window draws is drawn right after that frame.
  if (render.rendering) {
    render.render_again = true;
    return false;
  }
  return true;
}

void install_repaint_hook(view::View& root, const std::shared_ptr<WindowRender>& render, os::window::Hwnd hwnd) {
  std::weak_ptr<WindowRender> weak = render;
  render->pending.root_id = root.node_id;
  auto hook = view::RepaintHookRef::make([weak, hwnd](const view::RepaintRequest& request) {
    auto held = weak.lock();
    if (!held || !collect_repaint(*held, request)) return;
    if (!held->invalidated) {
      held->invalidated = true;
      os::window::invalidate_rect(hwnd, nullptr, false);
    }
  });
  view::set_repaint_hook(root, std::move(hook));
}

FrameReport render_window_frame(WindowRender& render, os::window::Hwnd hwnd, view::View& root,
                                std::uint32_t background) {
  FrameReport report;
  if (render.rendering) {
    render.render_again = true;
    return report;
  }
  render.invalidated = false;
  if (render.target && (render.target->device->lost() || render.target->generation != gfx::device_generation())) {
    if (render.target->device->lost()) {
      recover_device_loss(render, hwnd);
    } else {
      render.target.reset();
    }
  }
  if (!render.target) {
    auto made = make_window_target(hwnd, render.composition.get());
    if (!made) {
      QEL_ERROR(kLogTarget, kNoSwapChain, os::system_message(made.error().hr));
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
  surface::Damage damage = surface::take_damage(render.pending, root);
  bool whole = std::holds_alternative<surface::WholeWindow>(damage) || !t.drawn || shows_backdrop(render);
  if (resized) {
    if (auto done = t.chain->resize_buffers(0, width, height, 0); !done) {
      QEL_ERROR(kLogTarget, kResizeFailed, os::system_message(done.error().hr));
      render.target.reset();
      return report;
    }
    t.width = width;
    t.height = height;
    t.buffers.reset();
    whole = true;
  }
  const float scale = window_scale(hwnd);
  // This frame's own damage; none when the whole window changed.
  std::optional<std::vector<PixelRect>> frame;
  if (!whole) frame = simplify_dirty_rects(pixel_rects(std::get<1>(damage), scale, t.width, t.height));
  // The back buffer holds the frame before the last one: what changed in
  // the last frame is stale in it too.
  std::optional<std::vector<PixelRect>> dirty = union_with_last_dirty(frame, t.buffers);
  if (dirty) dirty = simplify_dirty_rects(std::move(*dirty));
  if (dirty && dirty->empty()) return report;
  auto back = t.chain->back_buffer(0);
  if (!back) {
    QEL_ERROR(kLogTarget, kNoBackBuffer, os::system_message(back.error().hr));
    render.target.reset();
    return report;
  }
  render.rendering = true;
  t.context->set_target(back->get());
  t.context->set_dpi(96.0f * scale, 96.0f * scale);
  // Text takes the parameters of the monitor the window is on.
  const std::optional<os::text::RenderingParams> text_params = gfx::rendering_params_for_window(hwnd);
  t.context->set_text_rendering_params(text_params ? &*text_params : nullptr);
  t.context->begin_draw();
  bool clip_failed = false;
  std::optional<std::vector<PixelPlacement>> backdrop_regions;
  {
    decor::begin_frame();
    RenderPass pass(*t.context, *t.factory, t.geometries, scale);
    pass.backdrop_readable = true;
    pass.host_window = hwnd;
    pass.track_clip = true;
    pass.record_visible = true;
    pass.opaque_target = (background & 0xFFu) == 0xFFu;
    pass.bounds = {0, 0, static_cast<float>(t.width) / scale, static_cast<float>(t.height) / scale};
    if (collects_backdrop_regions(background)) pass.backdrop_regions.emplace();
    if (dirty) clip_failed = !push_dirty_clip(pass, *dirty, scale);
    t.context->clear(color_of(background));
    if (pass.valid() && !clip_failed) {
      draw_view(pass, root, {}, {}, true);
      pass.context().set_transform({});
      // Over the views, from the client area's right edge.
      app_window::draw_caption_buttons(hwnd, pass.context(), scale, pass.bounds.right);
    }
    while (pass.depth() > 0) pass.pop();
    backdrop_regions = std::move(pass.backdrop_regions);
  }
  t.context->set_transform({});
  auto ended = t.context->end_draw();
  t.context->set_target(nullptr);
  back->reset();
  render.rendering = false;
  if (std::exchange(render.release_pending, false) &&
      !(os::window::is_window_visible(hwnd) && !os::window::is_iconic(hwnd))) {
    render.target.reset();
    surface::mark_full_redraw(render.pending);
    return report;
  }
  const auto drawn = std::chrono::steady_clock::now();
  if (!ended) {
    if (ended.error().hr == os::draw::D2DERR_RECREATE_TARGET) {
      recover_device_loss(render, hwnd);
    } else {
      QEL_ERROR(kLogTarget, kDrawingFailed, os::system_message(ended.error().hr));
      render.target.reset();
    }
    return report;
  }
  std::vector<og::PixelRect> rects;
  if (dirty) {
    rects.reserve(dirty->size());
    for (const PixelRect& r : *dirty) rects.push_back({r.left, r.top, r.right, r.bottom});
  }
  auto presented = t.chain->present1(1, 0, rects);
  t.frame_wait->presented();
  if (!presented) {
    QEL_WARN(kLogTarget, kPresentFailed, os::system_message(presented.error().hr));
    recover_device_loss(render, hwnd);
    return report;
  }
  t.buffers = std::move(frame);
  t.drawn = true;
  update_window_backdrop(render, backdrop_regions);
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
