#include "qel_platform_windows/compose/host_layers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "os/gfx/gfx_values.h"
#include "os/gfx/swap_chain.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_util/log.h"

namespace qel_platform_windows::compose {
namespace {

namespace og = os::gfx;
using Visual = og::comp::Visual;

inline constexpr float kScaleEpsilon = std::numeric_limits<float>::epsilon();

// Layer n of the composition, made, sized and given a bitmap for w x h
// pixels at scale s on the thread's device.
os::HrResult<OverlayLayer*> ready_layer(WindowComposition& composition, std::size_t n, std::uint32_t w,
                                        std::uint32_t h, float s) {
  while (composition.layers.size() <= n) {
    auto visual = composition.device->create_visual();
    if (!visual) return std::unexpected(visual.error());
    composition.layers.push_back(OverlayLayer{.visual = std::move(*visual)});
  }
  OverlayLayer& layer = composition.layers[n];
  const std::uint64_t generation = gfx::device_generation();
  if (layer.generation != generation) {
    layer.bitmap.reset();
    layer.swap_chain.reset();
  }
  if (!layer.swap_chain) {
    auto device = gfx::thread_device();
    if (!device) return std::unexpected(device.error());
    const og::SwapChainDesc desc{.width = w, .height = h, .buffer_count = 2, .alpha = og::DXGI_ALPHA_MODE_PREMULTIPLIED};
    auto chain = og::create_swap_chain_for_composition(*(*device)->d3d_device, desc);
    if (!chain) return std::unexpected(chain.error());
    if (auto set = layer.visual->set_content(chain->get()); !set) return std::unexpected(set.error());
    layer.swap_chain = std::move(*chain);
    layer.width = w;
    layer.height = h;
    layer.generation = generation;
  } else if (layer.width != w || layer.height != h) {
    layer.bitmap.reset();
    if (auto resized = layer.swap_chain->resize_buffers(0, w, h, 0); !resized) return std::unexpected(resized.error());
    layer.width = w;
    layer.height = h;
  }
  if (std::abs(layer.scale - s) > kScaleEpsilon) {
    layer.bitmap.reset();
    layer.scale = s;
  }
  if (!layer.bitmap) {
    auto bitmap = layer.swap_chain->back_buffer(0);
    if (!bitmap) return std::unexpected(bitmap.error());
    layer.bitmap = std::move(*bitmap);
  }
  return &layer;
}

}  // namespace

void enter_layer_above_host(render::RenderPass& pass) {
  if (!pass.layer_marks || !pass.layer_pending || pass.compose_layers == nullptr) return;
  pass.layer_pending = false;
  const std::size_t n = pass.layer_marks->size();
  auto layer = ready_layer(*pass.compose_layers, n, std::max(pass.layer_width, 1u), std::max(pass.layer_height, 1u),
                           pass.scale());
  if (!layer) {
    QEL_WARN(render::kLogTarget, kNoLayer, os::system_message(layer.error().hr));
    return;
  }
  pass.layer_marks->push_back(pass.host_placements.size());
  // The layer is transparent: no clip may ignore alpha on it.
  pass.opaque_target = false;
  pass.blend_all_layers();
  os::draw::DeviceContext& context = pass.context();
  pass.close_stack();
  auto ended = context.end_draw();
  if (!ended && !pass.layer_error) pass.layer_error = ended.error();
  context.set_target((*layer)->bitmap.get());
  context.begin_draw();
  context.set_transform({});
  context.clear(os::draw::ColorF{0, 0, 0, 0});
  pass.reopen_stack();
  context.set_transform({});
}

void arrange_frame(os::Hwnd window, std::vector<HostRef>& placed, WindowComposition* composition,
                   std::span<const render::RenderPass::HostPlacement> placements, std::span<const std::size_t> marks) {
  if (placed.empty() && placements.empty() && composition == nullptr) return;
  std::vector<HostRef> old = std::exchange(placed, {});
  placed.reserve(placements.size());
  for (const auto& p : placements) placed.push_back(p.host);
  for (const HostRef& host : old) {
    const bool still = std::ranges::any_of(placements, [&](const auto& p) { return p.host.get() == host.get(); });
    if (!still) host->place(window, nullptr);
  }
  std::vector<Visual*> visuals;
  visuals.reserve(placements.size());
  for (const auto& p : placements) visuals.push_back(p.host->place(window, &p.placement) ? p.host->visual() : nullptr);
  if (composition == nullptr) return;

  std::vector<os::Ref<Visual>> order;
  std::size_t v = 0;
  const auto add_layer = [&](std::size_t index) {
    if (index < composition->layers.size()) order.push_back(composition->layers[index].visual);
  };
  for (std::size_t j = 0; j < visuals.size(); ++j) {
    if (visuals[j] != nullptr) order.push_back(os::Ref<Visual>::retain(visuals[j]));
    for (; v < marks.size() && marks[v] <= j + 1; ++v) add_layer(v);
  }
  for (; v < marks.size(); ++v) add_layer(v);

  if (order != composition->order) {
    Visual& root = *composition->root;
    (void)root.remove_all_visuals();
    Visual* previous = composition->content.get();
    if (previous != nullptr) (void)root.add_visual(*previous, true, nullptr);
    for (const os::Ref<Visual>& visual : order) {
      (void)root.add_visual(*visual, true, previous);
      previous = visual.get();
    }
    composition->order = std::move(order);
  }
  if (auto committed = composition->device->commit(); !committed) {
    QEL_WARN(kLogTarget, kCommitFailed, os::system_message(committed.error().hr));
  }
}

os::HrResult<void> set_target_topmost(WindowComposition& composition, bool topmost) {
  if (composition.topmost == topmost) return {};
  auto made = composition.device->create_target_for_window(composition.window, topmost);
  if (!made) return std::unexpected(made.error());
  os::Ref<og::comp::Target> next = std::move(*made);
  if (auto cleared = composition.target->set_root(nullptr); !cleared) return std::unexpected(cleared.error());
  auto shown = next->set_root(composition.root.get());
  if (shown) shown = composition.device->commit();
  if (!shown) {
    (void)next->set_root(nullptr);
    (void)composition.target->set_root(composition.root.get());
    return std::unexpected(shown.error());
  }
  composition.target = std::move(next);
  composition.topmost = topmost;
  return {};
}

void restore_target_below(WindowComposition& composition) {
  if (auto moved = set_target_topmost(composition, false); !moved) {
    QEL_WARN(kLogTarget, kNotMovedBack, os::system_message(moved.error().hr));
  }
}

}  // namespace qel_platform_windows::compose
