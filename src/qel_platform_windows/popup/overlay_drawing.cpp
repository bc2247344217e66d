/*
 * Draws each overlay of a surface whose last good frame is out of date into its popup window's
 * swap chain. The list is first synced if an entry no longer stands where it says; then each entry
 * is placed, drawn, presented and marked with the view's epoch and the surface's redraw stamp it
 * was drawn for. The mark is written only after a successful present, so an overlay that failed or
 * was not ready is tried again at the next call. Entries are copied out of the list one at a time,
 * and no list borrow is held while one is drawn.
 */
#include "qel_platform_windows/popup/overlay_drawing.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "os/draw/draw_values.h"
#include "os/gfx/gfx_values.h"
#include "os/gfx/swap_chain.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/caption_buttons.h"
#include "qel_platform_windows/compose/window_composition.h"
#include "qel_platform_windows/render/frame_counters.h"
#include "qel_platform_windows/decor/cache.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/popup/overlay_windows.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/shell/pass_through.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/view/placement.h"
#include "qel_util/log.h"

namespace qel_platform_windows::popup {

namespace w = os::window;
namespace og = os::gfx;


namespace {

// The overlay still stands where its entry says: a child of the owner's
// root, an overlay, in a window on screen.
bool still_placed(const PopupWindow& entry) {
  return entry.view->parent() == entry.owner_root.get() && is_overlay(*entry.view) &&
         surface::is_showing(entry.owner_window);
}

// After a lost device: the device goes, every overlay of the surface is
// drawn again and the windows repaint.
void recover_device_loss(surface::Surface& surface) {
  // Clearing the marks makes `draw_overlays` treat every entry as changed, the ones that already
  // drew in this round included.
  gfx::reset_device();
  {
    auto list = surface.overlay_windows.borrow();
    for (const PopupWindowRef& entry : *list) entry->drawn.reset();
  }
  surface::request_redraw_all(surface);
}

// The target was made for the entry's composition, so the composition lets go of its contents as
// well. With `target` null, the next `draw_one` makes a new chain.
void drop_target(PopupWindow& entry, std::unique_ptr<render::WindowTarget>& target) {
  target.reset();
  if (entry.composition) compose::release_contents(*entry.composition);
}

// The entry's chain was made on a device that is gone: its frame is drawn
// again on the new one.
bool on_old_device(PopupWindow& entry) {
  // An entry that has no target yet answers false: it has no chain to be outdated.
  auto state = entry.render_state.borrow();
  return *state && (*state)->generation != gfx::device_generation();
}

// No leaves the entry unmarked for a later call, Yes lets the caller mark the frame as good, and
// DeviceLost makes the caller reset the device for all overlays.
enum class Drawn { No, Yes, DeviceLost };

// One overlay's frame, under its render state's borrow.
Drawn draw_one(PopupWindow& entry, std::unique_ptr<render::WindowTarget>& target) {
  // Read again for each frame, since the owner may have moved. With the origin at x 100, the
  // popup's left edge at 84 and a scale of 2, the overlay's content is shifted by 8 logical
  // pixels.
  const w::Point origin = w::client_to_screen(entry.owner_window, w::Point{0, 0});
  const float scale = entry.scale;
  if (!gfx::thread_device()) return Drawn::No;
  // A swap chain cannot be given a size of 0 here, so an empty rectangle still gets one pixel.
  const auto width = static_cast<std::uint32_t>(std::max(entry.right - entry.left, 1));
  const auto height = static_cast<std::uint32_t>(std::max(entry.bottom - entry.top, 1));
  if (target && target->generation != gfx::device_generation()) drop_target(entry, target);
  if (!target) {
    // The popup's chain is its window's composition chain, at the popup's
    // own size.
    auto made = render::make_window_target(entry.window, entry.composition.get(), std::pair{width, height});
    if (!made) {
      QEL_ERROR(render::kLogTarget, kNoOverlayChain, os::system_message(made.error().hr));
      return Drawn::No;
    }
    target = std::move(*made);
  }
  render::WindowTarget& t = *target;
  // Polled rather than waited for, so that a chain that is not ready does not hold up the UI
  // thread or the other overlays.
  if (!t.frame_wait->poll_frame_ready()) return Drawn::No;
  if (t.width != width || t.height != height) {
    // A buffer count of 0 keeps the present count. The waitable flag has to be passed again, as a
    // resize must keep the flag the chain was created with. A resize also fails while a back
    // buffer is still referenced, which is why each frame lets go of its own below.
    if (auto resized = t.chain->resize_buffers(0, width, height, og::DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT);
        !resized) {
      QEL_ERROR(render::kLogTarget, kOverlayResizeFailed, os::system_message(resized.error().hr));
      drop_target(entry, target);
      return Drawn::No;
    }
    t.width = width;
    t.height = height;
  }
  auto back = t.chain->back_buffer(0);
  if (!back) {
    QEL_ERROR(render::kLogTarget, kNoOverlayBackBuffer, os::system_message(back.error().hr));
    return Drawn::No;
  }
  t.context->set_target(back->get());
  // At 96 times the scale one drawing unit is one logical pixel: a scale of 1.5 gives 144 DPI.
  t.context->set_dpi(96.0f * scale, 96.0f * scale);
  t.context->set_text_rendering_params(nullptr);
  t.context->begin_draw();
  t.context->clear(os::draw::ColorF{0, 0, 0, 0});
  {
    // The block ends the pass and the frame scope before `end_draw` is called.
    const render::FrameScope frame;
    render::RenderPass pass(*t.context, *t.factory, render::thread_geometries(), scale);
    pass.host_window = entry.window;
    // Drawn in the owner window's appearance (scroll thumbs, spinners).
    pass.dark = app_window::window_is_dark(entry.owner_window);
    pass.track_clip = true;
    // The window's size in logical pixels: 300 physical pixels at a scale of 1.5 are 200.
    pass.bounds = {0, 0, static_cast<float>(width) / scale, static_cast<float>(height) / scale};
    pass.push_clip_rect(0, 0, static_cast<float>(width) / scale, static_cast<float>(height) / scale);
    // The owner's client origin sits at (origin - window corner) inside
    // the popup window.
    const transform::Mat4 into_window = transform::Mat4::translation(
        static_cast<float>(origin.x - entry.left) / scale, static_cast<float>(origin.y - entry.top) / scale);
    const view::View& v = *entry.view;
    const transform::Mat4 local = view::local_transform(*entry.owner_root, v.frame, v.side->translate[0], v.side->translate[1]);
    if (pass.valid()) render::draw_view(pass, *entry.view, into_window, local, false);
    while (pass.depth() > 0) pass.pop();
  }
  t.context->set_transform({});
  auto ended = t.context->end_draw();
  // The context and `back` both let go of the buffer before the result is looked at, so every way
  // out below leaves the chain free to be resized.
  t.context->set_target(nullptr);
  back->reset();
  if (!ended) {
    // Direct2D reports a lost device this way at the end of drawing. Other errors keep the chain
    // and only skip the frame.
    if (ended.error().hr == os::draw::D2DERR_RECREATE_TARGET) {
      drop_target(entry, target);
      return Drawn::DeviceLost;
    }
    QEL_ERROR(render::kLogTarget, kOverlayDrawingFailed, os::system_message(ended.error().hr));
    return Drawn::No;
  }
  // The wait is told of the present before the result is checked, so it hears of failed ones too.
  // Any failed present is handled as a lost device.
  auto presented = t.chain->present1(1, 0, {});
  t.frame_wait->presented();
  if (!presented) {
    QEL_WARN(render::kLogTarget, render::kPresentFailed, os::system_message(presented.error().hr));
    drop_target(entry, target);
    return Drawn::DeviceLost;
  }
  return Drawn::Yes;
}

}  // namespace

void draw_overlays(surface::Surface& surface) {
  std::size_t n = 0;
  {
    auto list = surface.overlay_windows.borrow();
    n = list->size();
    if (n == 0) return;
  }
  bool stale = false;
  {
    auto list = surface.overlay_windows.borrow();
    stale = std::any_of(list->begin(), list->end(), [](const PopupWindowRef& e) { return !still_placed(*e); });
  }
  // Syncing destroys the windows of stale entries and makes those that are missing, so it has to
  // come before the loop reads the list.
  if (stale) sync_overlay_windows(surface);
  const std::uint64_t generation = surface.redraw_stamp;
  // `n` was counted before the sync, so entries beyond that count wait for a later call. The size
  // is checked again each round because the list may have become shorter, and the copied reference
  // keeps the entry alive once the borrow ends.
  for (std::size_t i = 0;; ++i) {
    PopupWindowRef entry;
    {
      auto list = surface.overlay_windows.borrow();
      if (i >= n || i >= list->size()) break;
      entry = (*list)[i];
    }
    // Taken before drawing: if the view changes while it is drawn, the mark holds the older epoch
    // and the next call draws it again.
    const std::uint64_t epoch = entry->view->change_epoch;
    if (entry->drawn && *entry->drawn == std::pair{epoch, generation} && !on_old_device(*entry)) continue;
    // Has to come before drawing: it updates the rectangle and scale that `draw_one` sizes the
    // chain by.
    place_overlay_window(*entry);
    Drawn drawn;
    {
      auto state = entry->render_state.borrow_mut();
      drawn = draw_one(*entry, *state);
    }
    if (drawn == Drawn::DeviceLost) {
      recover_device_loss(surface);
      continue;
    }
    if (drawn == Drawn::No) continue;
    entry->drawn = std::pair{epoch, generation};
    // True only the first time, so the window is shown and registered once, after its first good
    // frame.
    if (!std::exchange(entry->shown, true)) {
      (void)w::show_window(entry->window, w::SW_SHOWNOACTIVATE);
      shell::register_overlay_pass_through(entry->window, surface::surface_for_window(surface.key));
    }
  }
}

}  // namespace qel_platform_windows::popup
