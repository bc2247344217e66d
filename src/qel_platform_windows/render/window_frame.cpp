#include "qel_platform_windows/render/window_frame.h"

#include <algorithm>
#include <cmath>

#include "os/gfx/gfx_values.h"
#include "qel_platform_windows/text/draw_runs.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_util/log.h"

namespace qel_platform_windows::render {

namespace {

namespace draw = os::draw;
namespace gfx = os::gfx;

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

os::HrResult<os::Ref<gfx::Device>> make_device() {
  auto device = gfx::create_device(gfx::DriverType::hardware, gfx::D3D11_CREATE_DEVICE_BGRA_SUPPORT);
  if (device) return device;
  QEL_WARN(kLogTarget, kNoHardwareDevice, os::system_message(device.error().hr));
  return gfx::create_device(gfx::DriverType::warp, gfx::D3D11_CREATE_DEVICE_BGRA_SUPPORT);
}

std::pair<std::uint32_t, std::uint32_t> client_size(os::window::Hwnd hwnd) {
  const os::window::Rect client = os::window::get_client_rect(hwnd);
  return {static_cast<std::uint32_t>(std::max(client.width(), 1)),
          static_cast<std::uint32_t>(std::max(client.height(), 1))};
}

void add_view_damage(PendingDamage& pending, view::View& v) {
  if (v.painted) pending.areas.push_back({v.painted->left, v.painted->top, v.painted->right, v.painted->bottom});
  pending.areas.push_back(window_rect(v));
}

void draw_background(RenderPass& pass, const view::View& v, float x, float y, float opacity) {
  const view::NodePaint& p = v.paint_props;
  const float w = v.frame.width;
  const float h = v.frame.height;
  const Radii radii = scale_radii(p.radii, w, h);
  if ((p.background_color & 0xFF) != 0) {
    auto& brush = pass.brush(p.background_color, opacity);
    if (radii == Radii{0, 0, 0, 0}) {
      pass.context().fill_rectangle({x, y, x + w, y + h}, brush);
    } else if (uniform(radii)) {
      pass.context().fill_rounded_rectangle({{x, y, x + w, y + h}, radii[0], radii[0]}, brush);
    } else {
      // Unequal corners: the box filled through its path as a mask.
      pass.push_rounded_clip(x, y, w, h, radii);
      pass.context().fill_rectangle({x, y, x + w, y + h}, brush);
      pass.pop();
    }
  }
  // The uniform border: one stroke along the middle of the border band,
  // its radii reduced by half the width.
  const auto& bw = p.border_widths;
  const auto& bc = p.border_colors;
  if (bw[0] > 0 && bw[0] == bw[1] && bw[1] == bw[2] && bw[2] == bw[3] && bc[0] == bc[1] && bc[1] == bc[2] &&
      bc[2] == bc[3] && (bc[0] & 0xFF) != 0) {
    const float half = std::min({bw[0], w, h}) / 2;
    const float r = std::max(std::min({radii[0], radii[1], radii[2], radii[3]}) - half, 0.0f);
    pass.context().draw_rounded_rectangle({{x + half, y + half, x + w - half, y + h - half}, r, r},
                                          pass.brush(bc[0], opacity), half * 2);
  }
}

void draw_text(RenderPass& pass, const view::View& v, float x, float y, float opacity) {
  if (!v.text || !v.text->layout || !v.text->params) return;
  if (v.text->layout->kind() != qel_core::text::LaidOutKind::LineLayout) return;
  const auto& lines = static_cast<const text::TextLines&>(*v.text->layout);
  pass.brush(0x000000FFu);
  text::TextTarget target{pass.context(), pass.brush(), pass.scale()};
  target.brush.set_opacity(opacity);
  text::draw_runs(target, v.text->params->styled.runs, lines.runs, x + v.text->box.x, y + v.text->box.y, false, 0);
  target.brush.set_opacity(1);
}

void draw_at(RenderPass& pass, view::View& v, float ox, float oy, float opacity) {
  const view::NodePaint& p = v.paint_props;
  const float own = p.opacity * v.transition_opacity;
  if (p.hidden || v.suppressed || !(own > 0)) {
    view::clear_subtree_damage(v);
    return;
  }
  const float x = ox + v.frame.x + v.translate[0];
  const float y = oy + v.frame.y + v.translate[1];
  // A translucent view with children is one group, so that its children
  // do not show through each other or its own content; a leaf takes its
  // opacity in its colours.
  const bool group = own < 1 && !v.children().empty();
  if (group) pass.push_layer(own);
  const float alpha = group ? opacity : opacity * own;
  if (!pass.outside(x, y, x + v.frame.width, y + v.frame.height)) {
    draw_background(pass, v, x, y, alpha);
    draw_text(pass, v, x, y, alpha);
  }
  v.painted = view::PixelRect{x, y, x + v.frame.width, y + v.frame.height};
  v.damage.reset();
  v.subtree_damaged = false;
  if (v.children().empty()) return;
  const bool clip = p.clip;
  if (clip) pass.push_rounded_clip(x, y, v.frame.width, v.frame.height, scale_radii(p.radii, v.frame.width, v.frame.height));
  for (const view::ViewRef& child : v.children()) draw_at(pass, *child, x, y, alpha);
  if (clip) pass.pop();
  if (group) pass.pop();
}

}  // namespace

os::HrResult<std::unique_ptr<WindowTarget>> make_window_target(os::window::Hwnd hwnd) {
  auto device = make_device();
  if (!device) return std::unexpected(device.error());
  auto target = std::make_unique<WindowTarget>();
  target->device = *device;
  const auto [width, height] = client_size(hwnd);
  target->width = width;
  target->height = height;
  gfx::SwapChainDesc desc{.width = width,
                          .height = height,
                          .buffer_count = 2,
                          .flags = gfx::DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT};
  auto chain = gfx::create_swap_chain_for_window(*target->device, hwnd, desc);
  if (!chain) return std::unexpected(chain.error());
  target->chain = *chain;
  if (auto latency = target->chain->set_maximum_frame_latency(1); !latency) return std::unexpected(latency.error());
  target->frame_wait = std::make_unique<FrameWait>(hwnd, target->chain->frame_latency_waitable());
  auto context = draw::create_device_context(target->device);
  if (!context) return std::unexpected(context.error());
  target->context = *context;
  auto factory = draw::create_factory();
  if (!factory) return std::unexpected(factory.error());
  target->factory = *factory;
  return target;
}

void install_repaint_hook(view::View& root, const std::shared_ptr<WindowRender>& render, os::window::Hwnd hwnd) {
  std::weak_ptr<WindowRender> weak = render;
  const view::NodeId root_id = root.node_id;
  auto hook = view::RepaintHookRef::make([weak, hwnd, root_id](const view::RepaintRequest& request) {
    auto held = weak.lock();
    if (!held) return;
    PendingDamage& pending = held->pending;
    switch (request.kind) {
      case view::RepaintRequest::Kind::Window:
        pending.whole = true;
        break;
      case view::RepaintRequest::Kind::View:
        if (request.view) {
          request.view->pending_in = root_id;
          pending.views.push_back(request.view);
        }
        break;
      case view::RepaintRequest::Kind::ViewArea:
        if (request.view) {
          const DipRect at = window_rect(*request.view);
          pending.areas.push_back({at.left + request.area.x, at.top + request.area.y,
                                   at.left + request.area.x + request.area.width,
                                   at.top + request.area.y + request.area.height});
        }
        break;
      case view::RepaintRequest::Kind::WindowArea:
        pending.areas.push_back(
            {request.window_area.left, request.window_area.top, request.window_area.right, request.window_area.bottom});
        break;
    }
    if (!pending.invalidated) {
      pending.invalidated = true;
      os::window::invalidate_rect(hwnd, nullptr, false);
    }
  });
  view::set_repaint_hook(root, std::move(hook));
}

DipRect window_rect(const view::View& v) {
  float x = v.frame.x + v.translate[0];
  float y = v.frame.y + v.translate[1];
  for (const view::View* p = v.parent(); p != nullptr; p = p->parent()) {
    x += p->frame.x + p->translate[0];
    y += p->frame.y + p->translate[1];
  }
  return {x, y, x + v.frame.width, y + v.frame.height};
}

void draw_subtree(RenderPass& pass, view::View& v, float ox, float oy) { draw_at(pass, v, ox, oy, 1); }

bool render_window_frame(WindowRender& render, os::window::Hwnd hwnd, view::View& root) {
  if (render.target && render.target->device->lost()) {
    QEL_WARN(kLogTarget, "{}", kDeviceLost);
    render.target.reset();
  }
  if (!render.target) {
    auto made = make_window_target(hwnd);
    if (!made) {
      QEL_ERROR(kLogTarget, kTargetFailed, os::system_message(made.error().hr));
      return false;
    }
    render.target = std::move(*made);
  }
  WindowTarget& t = *render.target;
  // Not ready: the damage waits for the MSG_FRAME_READY the wait posts.
  if (!t.frame_wait->poll_frame_ready()) return false;
  PendingDamage pending = std::exchange(render.pending, {});
  for (const view::ViewRef& v : pending.views) {
    v->pending_in.reset();
    add_view_damage(pending, *v);
  }
  bool whole = pending.whole || !t.drawn;
  const auto [width, height] = client_size(hwnd);
  if (width != t.width || height != t.height) {
    if (auto resized = t.chain->resize_buffers(0, width, height, 0); !resized) {
      QEL_ERROR(kLogTarget, kFrameFailed, os::system_message(resized.error().hr));
      render.target.reset();
      return false;
    }
    t.width = width;
    t.height = height;
    whole = true;
  }
  // This frame's own damage; none when the whole window changed.
  std::optional<std::vector<PixelRect>> damage;
  if (!whole) damage = simplify_dirty_rects(pixel_rects(pending.areas, 1, t.width, t.height));
  // The back buffer holds the frame before the last one: what changed in
  // the last frame is stale in it too.
  std::optional<std::vector<PixelRect>> dirty = union_with_last_dirty(damage, t.buffers);
  if (dirty && dirty->empty()) return false;
  auto back = t.chain->back_buffer(0);
  if (!back) {
    QEL_ERROR(kLogTarget, kFrameFailed, os::system_message(back.error().hr));
    render.target.reset();
    return false;
  }
  t.context->set_target(back->get());
  t.context->begin_draw();
  {
    RenderPass pass(*t.context, *t.factory, t.geometries, 1);
    if (dirty) {
      PixelRect bounds = dirty->front();
      for (const PixelRect& r : *dirty) {
        bounds = {std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
                  std::max(bounds.bottom, r.bottom)};
      }
      const draw::RectF clip{static_cast<float>(bounds.left), static_cast<float>(bounds.top),
                             static_cast<float>(bounds.right), static_cast<float>(bounds.bottom)};
      pass.push_clip_rect(clip);
      pass.set_bounds(clip);
    }
    t.context->clear(color_of(kWhite));
    if (pass.valid()) draw_subtree(pass, root, 0, 0);
    while (pass.depth() > 0) pass.pop();
  }
  auto ended = t.context->end_draw();
  t.context->set_target(nullptr);
  back->reset();
  if (!ended) {
    QEL_ERROR(kLogTarget, kFrameFailed, os::system_message(ended.error().hr));
    render.target.reset();
    return false;
  }
  std::vector<gfx::PixelRect> rects;
  if (dirty) {
    for (const PixelRect& r : *dirty) rects.push_back({r.left, r.top, r.right, r.bottom});
  }
  auto presented = t.chain->present1(1, 0, rects);
  if (!presented) {
    QEL_ERROR(kLogTarget, kFrameFailed, os::system_message(presented.error().hr));
    render.target.reset();
    return false;
  }
  t.frame_wait->presented();
  t.buffers = std::move(damage);
  t.drawn = true;
  return true;
}

}  // namespace qel_platform_windows::render
