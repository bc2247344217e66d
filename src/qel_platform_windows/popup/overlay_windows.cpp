/*
 * Keeps one popup window for each overlay that is a direct child of a visible window's root. The
 * sync compares the overlays wanted now with the surface's list, destroys windows whose view,
 * owner window or root no longer match, places the ones that stay and makes those that are
 * missing. A view shown in a popup is also kept in a per-thread list, which tells the owner's
 * drawing to leave it out; making and destroying a popup therefore both ask the owner to repaint.
 * Entries leave the surface's list before their windows are destroyed.
 */
#include "qel_platform_windows/popup/overlay_windows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "os/status.h"
#include "os/window/appearance.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/compose/window_composition.h"
#include "qel_platform_windows/popup/popup_window_proc.h"
#include "qel_platform_windows/shell/pass_through.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/placement.h"
#include "qel_util/log.h"

namespace qel_platform_windows::popup {

namespace w = os::window;

namespace {

// The views that popup windows show now, for the windows' own drawing to
// leave out; the count of popup windows made and not destroyed.
thread_local std::vector<const view::View*> t_shown_views;
// Both are per thread, so popups must be made, asked about and destroyed on the same thread.
thread_local std::uint64_t t_window_count = 0;

// A float to i32: saturated, NaN as 0.
std::int32_t saturate(float v) {
  // NaN is handled first because it fails both comparisons below, and converting it or an
  // out-of-range float to an integer is undefined. The upper limit rounds to 2147483648 as a
  // float, so `>=` catches that value too.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (v <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Each side counts as at least 1, so an empty rectangle has area 1 rather than 0. 64 bits are
// needed: 100000 by 100000 is already beyond 32.
std::int64_t area(std::int64_t w, std::int64_t h) { return std::max<std::int64_t>(w, 1) * std::max<std::int64_t>(h, 1); }

w::Point client_origin(w::Hwnd hwnd) { return w::client_to_screen(hwnd, w::Point{0, 0}); }

// Looks at direct children only, as the sync does; an overlay deeper in the tree gets no window.
bool has_overlay_child(const view::View& root) {
  return std::any_of(root.children().begin(), root.children().end(),
                     [](const view::ViewRef& c) { return is_overlay(*c); });
}

// The fast exit's search: any overlay under the root of a window on screen.
bool any_overlay(surface::Surface& surface) {
  const w::Hwnd main = surface.window_cell->get();
  if (surface::is_showing(main) && surface.root_view && has_overlay_child(*surface.root_view)) return true;
  auto windows = surface.app_windows.borrow();
  for (const app_window::AppWindowRef& window : *windows) {
    if (window->closed || !window->root_view || !surface::is_showing(window->hwnd)) continue;
    if (has_overlay_child(*window->root_view)) return true;
  }
  return false;
}

void forget_shown_view(const view::View* v) { std::erase(t_shown_views, v); }

// Makes the popup window of an overlay of `owner`; none when the window or
// its composition cannot be made (logged).
PopupWindowRef make_popup_window(surface::Surface& surface, const view::ViewRef& overlay, const VisibleWindow& owner) {
  const float scale = owner_scale(owner.hwnd);
  const ScreenRect r = overlay_screen_rect(*overlay, client_origin(owner.hwnd), scale);
  const std::int32_t m = margin(scale);
  register_popup_class();
  w::CreateParams params;
  params.ex_style = kPopupExStyle;
  params.class_name = kPopupClass;
  params.style = w::WS_POPUP;
  // The window is larger than the content by the margin on every side: content from 100 to 300
  // with a margin of 10 gives x 90 and a width of 220.
  params.x = r.left - m;
  params.y = r.top - m;
  params.width = (r.right + m) - (r.left - m);
  params.height = (r.bottom + m) - (r.top - m);
  // For a WS_POPUP window the parent is its owner: the popup stays above that window and is
  // destroyed along with it.
  params.parent = owner.hwnd;
  auto made = w::create_window(params);
  if (!made) {
    QEL_WARN(kLogTarget, kCannotMakeWindow, os::system_message(made.error()));
    return nullptr;
  }
  const w::Hwnd hwnd = *made;
  (void)w::set_layered_window_attributes(hwnd, 0, 255, w::LWA_ALPHA);
  attach_popup_data(hwnd, PopupWindowData{surface::surface_for_window(surface.key), owner.hwnd, owner.window_id, 0});
  auto composition = compose::create_window_composition(hwnd);
  if (!composition) {
    QEL_WARN(kLogTarget, kCannotCompose, os::system_message(composition.error().hr));
    (void)w::destroy_window(hwnd);
    // The window was destroyed directly because there is no entry yet to do it, and it was not
    // counted.
    return nullptr;
  }
  // Counted only once nothing more can fail, since `destroy_overlay_window` takes it off again.
  ++t_window_count;
  auto entry = std::make_shared<PopupWindow>();
  entry->view = overlay;
  entry->owner_root = owner.root;
  entry->owner_window = owner.hwnd;
  entry->owner_id = owner.window_id;
  entry->composition = std::move(*composition);
  entry->window = hwnd;
  entry->left = r.left - m;
  entry->top = r.top - m;
  entry->right = r.right + m;
  entry->bottom = r.bottom + m;
  entry->scale = scale;
  // Has to come before the repaint request, so that the owner's next frame already leaves the
  // overlay out.
  t_shown_views.push_back(overlay.get());
  // The owner drew the overlay itself until now.
  if (const view::RepaintHookRef& hook = owner.root->repaint_hook()) {
    // The copy keeps the hook alive should the call replace the one the root holds.
    view::RepaintHookRef held = hook;
    (*held)(view::RepaintRequest{});
  }
  return entry;
}

}  // namespace

PopupWindow::~PopupWindow() {
  // A record dropped with its surface still has its window.
  if (!destroyed) destroy_overlay_window(*this);
}

// An overlay is recognized by its paint properties naming a preceding element, whatever that
// element is.
bool is_overlay(const view::View& view) { return view.paint_props->preceding_element.has_value(); }

std::int32_t margin(float scale) { return saturate(std::ceil(scale * kMarginUnits)); }

// Gives the overlay's painted extent in physical screen pixels. Edges are rounded outward so that
// partly covered pixels are kept: at a scale of 1.5 a left edge of 10.4 becomes 15 and a right
// edge of 50.5 becomes 76, before the origin is added.
ScreenRect overlay_screen_rect(const view::View& v, w::Point origin, float scale) {
  const float x = v.frame.x + v.side->translate[0];
  const float y = v.frame.y + v.side->translate[1];
  os::draw::RectF extent{0, 0, v.frame.width, v.frame.height};
  // The subtree may paint outside its frame, so its painted bounds replace the frame's size when
  // there are any.
  if (const std::optional<os::draw::RectF> painted = render::subtree_bounds(v)) extent = *painted;
  if (const std::optional<transform::Mat4> m = view::node_matrix(v);
      m && m->at(1, 4) == 0 && m->at(2, 4) == 0 && m->at(4, 4) == 1) {
    // Applied only when the matrix has no perspective terms; otherwise the extent stays as it was.
    extent = transform::transform_rect_bounds(*m, extent);
  }
  ScreenRect r;
  r.left = saturate(std::floor((extent.left + x) * scale));
  r.top = saturate(std::floor((extent.top + y) * scale));
  r.right = saturate(std::ceil((extent.right + x) * scale));
  r.bottom = saturate(std::ceil((extent.bottom + y) * scale));
  r.left += origin.x;
  r.right += origin.x;
  r.top += origin.y;
  r.bottom += origin.y;
  return r;
}

float owner_scale(w::Hwnd hwnd) { return render::window_scale(hwnd); }

std::vector<VisibleWindow> visible_window_roots(surface::Surface& surface) {
  std::vector<VisibleWindow> out;
  {
    auto windows = surface.app_windows.borrow();
    for (const app_window::AppWindowRef& window : *windows) {
      if (!window->closed && window->root_view) out.push_back({window->root_view, window->hwnd, window->window_id});
    }
  }
  // Visibility is asked only after the borrow of the window list has ended.
  std::erase_if(out, [](const VisibleWindow& v) { return !surface::is_showing(v.hwnd); });
  const w::Hwnd main = surface.window_cell->get();
  // The main window comes last and has the fixed id 1.
  if (surface.root_view && surface::is_showing(main)) out.push_back({surface.root_view, main, 1});
  return out;
}

void sync_overlay_windows(surface::Surface& surface) {
  // With no popups and no overlay on screen there is nothing to do. A list that is not empty must
  // go on, as its entries may have to be destroyed.
  if (surface.overlay_windows.borrow()->empty() && !any_overlay(surface)) return;
  struct Wanted {
    view::ViewRef view;
    const VisibleWindow* owner;
  };
  // Must stay unchanged until the end of the function: each `Wanted` points at an element of it.
  const std::vector<VisibleWindow> windows = visible_window_roots(surface);
  std::vector<Wanted> wanted;
  for (const VisibleWindow& window : windows) {
    for (const view::ViewRef& child : window.root->children()) {
      if (is_overlay(*child)) wanted.push_back({child, &window});
    }
  }
  // The split: the list is out of the surface while windows are destroyed.
  std::vector<PopupWindowRef> old = surface.overlay_windows.take();
  std::vector<PopupWindowRef> kept;
  std::vector<PopupWindowRef> removed;
  kept.reserve(old.size());
  for (PopupWindowRef& entry : old) {
    // The owner is set when a window is created, so a view that moved to another window or root
    // does not keep its popup; the old one is destroyed and a new one made below.
    const bool stays = std::any_of(wanted.begin(), wanted.end(), [&](const Wanted& want) {
      return want.view.get() == entry->view.get() && want.owner->hwnd == entry->owner_window &&
             want.owner->root.get() == entry->owner_root.get();
    });
    (stays ? kept : removed).push_back(std::move(entry));
  }
  // The kept entries go back before any window is destroyed, so code that runs during the
  // destruction finds a list without the removed ones.
  surface.overlay_windows.replace(std::move(kept));
  for (const PopupWindowRef& entry : removed) destroy_overlay_window(*entry);
  removed.clear();

  for (const Wanted& want : wanted) {
    PopupWindowRef existing;
    {
      // The borrow ends before the entry is placed or a window made, since both call into the
      // window system, which can send messages to window procedures at once.
      auto list = surface.overlay_windows.borrow();
      for (const PopupWindowRef& entry : *list) {
        if (entry->view.get() == want.view.get()) existing = entry;
      }
    }
    if (existing) {
      place_overlay_window(*existing);
      continue;
    }
    if (PopupWindowRef made = make_popup_window(surface, want.view, *want.owner)) {
      surface.overlay_windows.borrow_mut()->push_back(std::move(made));
    }
  }
}

// Leaves the window alone while the content still fits, so small moves and size changes need no
// new placement. Otherwise it is placed with a fresh margin on every side.
void place_overlay_window(PopupWindow& entry) {
  const float scale = owner_scale(entry.owner_window);
  const ScreenRect r = overlay_screen_rect(*entry.view, client_origin(entry.owner_window), scale);
  const float old_scale = std::exchange(entry.scale, scale);
  const std::int64_t old_area = area(static_cast<std::int64_t>(entry.right) - entry.left,
                                     static_cast<std::int64_t>(entry.bottom) - entry.top);
  const std::int64_t content_area =
      area(static_cast<std::int64_t>(r.right) - r.left, static_cast<std::int64_t>(r.bottom) - r.top);
  // The window may be up to four times the content's area. A 140 by 140 window (19600) stays for
  // content of 100 by 100 (limit 40000), but is made smaller once the content is 60 by 60 (limit
  // 14400).
  const bool fits = r.left >= entry.left && r.top >= entry.top && entry.right >= r.right && entry.bottom >= r.bottom &&
                    std::abs(old_scale - scale) <= 1.1920929e-7f && old_area <= 4 * content_area;
  if (fits) return;
  const std::int32_t m = margin(scale);
  entry.left = r.left - m;
  entry.top = r.top - m;
  entry.right = r.right + m;
  entry.bottom = r.bottom + m;
  (void)w::set_window_pos(entry.window, w::Hwnd{}, entry.left, entry.top, entry.right - entry.left,
                          entry.bottom - entry.top, w::SWP_NOZORDER | w::SWP_NOACTIVATE | w::SWP_NOOWNERZORDER);
  // The last frame no longer matches the window's place or size, so the next `draw_overlays` must
  // draw it.
  entry.drawn.reset();
}

// Safe to call more than once: the flag is set first, so a second call, the destructor's or one
// made while the window is being destroyed, returns at once.
void destroy_overlay_window(PopupWindow& entry) {
  if (std::exchange(entry.destroyed, true)) return;
  // The check keeps the unsigned count from wrapping, as when an entry outlives
  // `reset_popups_for_testing`.
  if (t_window_count > 0) --t_window_count;
  // Done before the view is marked dirty, so that the owner no longer skips it when it repaints.
  forget_shown_view(entry.view.get());
  shell::unregister_pass_through(entry.window);
  // The owner draws it again, where it stands.
  view::mark_dirty(*entry.view);
  // The target is taken out of its cell and released first, then the composition's contents, and
  // the window they belong to last.
  std::unique_ptr<render::WindowTarget> target = entry.render_state.take();
  target.reset();
  if (entry.composition) compose::release_contents(*entry.composition);
  (void)w::destroy_window(entry.window);
}

// Entries are moved out under the borrow and destroyed after it ends. The owner's work areas go
// too, so that nothing in either list still names that window.
void forget_owner(surface::Surface& surface, w::Hwnd owner) {
  std::vector<PopupWindowRef> removed;
  {
    auto list = surface.overlay_windows.borrow_mut();
    auto keep = std::stable_partition(list->begin(), list->end(),
                                      [owner](const PopupWindowRef& e) { return e->owner_window != owner; });
    removed.assign(std::make_move_iterator(keep), std::make_move_iterator(list->end()));
    list->erase(keep, list->end());
  }
  for (const PopupWindowRef& entry : removed) destroy_overlay_window(*entry);
  std::erase_if(*surface.work_areas.borrow_mut(), [owner](const WorkAreaEntry& e) { return e.window == owner; });
}

PopupWindowRef entry_of_window(surface::Surface& surface, w::Hwnd popup) {
  auto list = surface.overlay_windows.borrow();
  for (const PopupWindowRef& entry : *list) {
    if (entry->window == popup) return entry;
  }
  return nullptr;
}

std::optional<app_window::RootWindow> popup_for_root(surface::Surface& surface, std::uint32_t overlay_id) {
  auto list = surface.overlay_windows.borrow();
  for (const PopupWindowRef& entry : *list) {
    // Skips entries whose window is already gone, so the handle returned belonged to a live window
    // at the time of the check.
    if (entry->destroyed || !entry->view || entry->view->node_id != overlay_id || !w::is_window(entry->window)) {
      continue;
    }
    return app_window::RootWindow{entry->view, entry->window, entry->scale};
  }
  return std::nullopt;
}

// Works in the owner's logical pixels and tests the frame, so a point in the margin misses. Left
// and top edges count, right and bottom do not: with the origin at 100, a scale of 2 and a frame
// from 20 to 120, screen x 140 hits and 340 misses.
bool overlay_hit(surface::Surface& surface, w::Hwnd popup, w::Point screen) {
  const PopupWindowRef entry = entry_of_window(surface, popup);
  if (!entry) return false;
  const w::Point origin = client_origin(entry->owner_window);
  const float px = static_cast<float>(screen.x - origin.x) / entry->scale;
  const float py = static_cast<float>(screen.y - origin.y) / entry->scale;
  const view::View& v = *entry->view;
  const float x = v.frame.x + v.side->translate[0];
  const float y = v.frame.y + v.side->translate[1];
  return x <= px && px < x + v.frame.width && y <= py && py < y + v.frame.height;
}

std::uint64_t overlay_window_count() { return t_window_count; }

// Clears the bookkeeping only; windows that still exist are not destroyed.
void reset_popups_for_testing() {
  t_window_count = 0;
  t_shown_views.clear();
  reset_popup_class_for_testing();
  shell::reset_pass_through_for_testing();
}

// Compares addresses, not node ids. The count gives a quick answer when there are no popups.
bool shown_in_popup(const view::View& view) {
  if (t_window_count == 0) return false;
  return std::find(t_shown_views.begin(), t_shown_views.end(), &view) != t_shown_views.end();
}

}  // namespace qel_platform_windows::popup
