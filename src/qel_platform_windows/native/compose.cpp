// What a native host does after each frame of a window: a component with a
// visual of its own shows it in the window's composition at the place the
// frame gave it, and a component with a window of its own has that window
// moved onto the rectangle the frame drew it in.
#include <algorithm>

#include <fmt/format.h>

#include "os/window/window.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/mount/apply.h"
#include "qel_platform_windows/native/child_window.h"
#include "qel_platform_windows/native/host.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_util/log.h"

namespace qel_platform_windows::native {
namespace {

namespace w = os::window;

inline constexpr os::HResult kNoWindow{static_cast<std::int32_t>(0x80070006u)};  // E_HANDLE

void add_failed_window(NativeHost& host, os::Hwnd window) {
  if (std::ranges::find(host.failed_windows, window) == host.failed_windows.end()) host.failed_windows.push_back(window);
}

void remove_failed_window(std::vector<os::Hwnd>& failed, os::Hwnd window) { std::erase(failed, window); }

// The host's view, when it is attached to the root of one of the
// surface's windows.
view::ViewRef attached_view(surface::Surface& surface, const NativeHost& host) {
  if (surface.mount_table.is_borrowed_mut()) return {};
  view::View* v = mount::view_for_node(*surface.mount_table.borrow(), host.view_id);
  if (v == nullptr) return {};
  const view::View* top = v;
  while (top->parent() != nullptr) top = top->parent();
  if (top != surface.root_view.get() && !app_window::window_record_by_id(surface, top->node_id)) return {};
  return view::ViewRef(v);
}

// The composition of `window`, made (and the window drawn again whole)
// when it has none; the window's frames then start layers above its hosts.
os::HrResult<compose::WindowCompositionRef> window_composition(os::Hwnd window) {
  const app_window::WindowDataRef data = app_window::window_data_of(window);
  if (!data || !data->render) return std::unexpected(os::Error{kNoWindow, {}});
  render::FrameHosts& hosts = data->render->hosts;
  if (!hosts.composition) {
    auto made = compose::create_window_composition(window);
    if (!made) return std::unexpected(made.error());
    hosts.composition = std::move(*made);
  }
  // The frame redraws the window whole with layers from now on.
  hosts.layer_link = hosts.composition;
  return hosts.composition;
}

void set_frame(NativeHost& host, const render::PixelPlacement* frame) {
  host.with_instance([&](NativeInstance& instance) { instance.set_visual_frame(frame); });
}

}  // namespace

bool NativeHost::composited(std::optional<os::Hwnd> window) const {
  if (!uses_visual) return false;
  return !window || std::ranges::find(failed_windows, *window) == failed_windows.end();
}

bool NativeHost::place(os::Hwnd window, const render::PixelPlacement* placement) {
  return compose(*this, window, placement);
}

os::gfx::comp::Visual* NativeHost::visual() const { return attachment ? attachment->visual.get() : nullptr; }

void NativeHost::place_native(os::Hwnd window, const std::optional<view::HostPixels>& rect) {
  if (!child_window) return;
  const surface::SurfaceRef surface = surface::surface_for_window(surface_key);
  if (!surface) return;
  if (!rect) {
    // Another window shows the child now: this one no longer drawing the
    // view changes nothing there.
    if (host_window && *host_window != window) return;
    if (placement.shown) hide_component_windows(*this);
    return;
  }
  const view::ViewRef view = attached_view(*surface, *this);
  if (!view || app_window::hwnd_for_view(*surface, *view) != window) return;
  if (host_window != window) {
    // The view moved to this window: the child follows it, placed afresh.
    placement = {};
    if (!host_child_window(*child_window, window)) return;
    host_window = window;
  }
  (void)place_child_window(placement, *surface, host_window, *view, *child_window,
                           ChildRect{rect->left, rect->top, rect->right, rect->bottom});
}

void NativeHost::place_native_by_view(const std::optional<view::HostPixels>& rect) {
  os::Hwnd window = host_window.value_or(os::Hwnd{});
  if (const surface::SurfaceRef surface = surface::surface_for_window(surface_key);
      surface && !surface->mount_table.is_borrowed_mut()) {
    if (view::View* v = mount::view_for_node(*surface->mount_table.borrow(), view_id)) {
      window = app_window::hwnd_for_view(*surface, *v);
    }
  }
  place_native(window, rect);
}

bool compose(NativeHost& host, os::Hwnd window, const render::PixelPlacement* frame) {
  if (frame == nullptr) {
    if (host.attachment && host.attachment->window != window) return false;
    set_frame(host, nullptr);
    return false;
  }
  if (host.attachment && host.attachment->window == window) {
    set_frame(host, frame);
    return true;
  }
  const surface::SurfaceRef surface = surface::surface_for_window(host.surface_key);
  if (!surface) return false;
  const view::ViewRef view = attached_view(*surface, host);
  if (!view || app_window::hwnd_for_view(*surface, *view) != window) return false;
  auto composition = window_composition(window);
  if (!composition) {
    QEL_WARN(kLogTarget, fmt::runtime(kCannotCompose), os::system_message(composition.error().hr));
    add_failed_window(host, window);
    view::mark_dirty(*view);
    return false;
  }
  os::Ref<os::gfx::comp::Visual> made;
  host.with_instance([&](NativeInstance& instance) { made = instance.make_visual(**composition); });
  if (!made) {
    host.attachment.reset();
    add_failed_window(host, window);
    view::mark_dirty(*view);
    return false;
  }
  const os::gfx::comp::CompositionDevice* device = (*composition)->device.get();
  if (made == host.visual_made && host.visual_device != device) {
    QEL_WARN(kLogTarget, "{}", kForeignVisual);
    add_failed_window(host, window);
    view::mark_dirty(*view);
    return false;
  }
  host.visual_made = made;
  host.visual_device = device;
  remove_failed_window(host.failed_windows, window);
  host.attachment = NativeHost::Attachment{*composition, window, made};
  view::mark_dirty(*view);
  set_frame(host, frame);
  return true;
}

void forget_window(surface::Surface& surface, os::Hwnd window) {
  std::vector<NativeHostRef> hosts;
  {
    auto table = surface.native_hosts.borrow();
    hosts.reserve(table->size());
    for (const auto& [node, host] : *table) hosts.push_back(host);
  }
  const os::Hwnd main = surface.window_cell->get();
  for (const NativeHostRef& host : hosts) {
    remove_failed_window(host->failed_windows, window);
    if (host->attachment && host->attachment->window == window) host->attachment.reset();
    if (host->host_window != window) continue;
    host->host_window.reset();
    host->placement = {};
    if (main && host->child_window && host_child_window(*host->child_window, main)) host->host_window = main;
  }
}

}  // namespace qel_platform_windows::native
