// Window menu bars: attaching, the bar's layout, painting and presses.
#include <algorithm>
#include <optional>

#include "os/window/backend.h"
#include "os/window/menu.h"
#include "os/window/menu_store.h"
#include "os/window/metrics.h"
#include "os/window/queue.h"
#include "os/window/state.h"
#include "os/window/window.h"

namespace os::window {
namespace detail {
namespace {

// An item's width on the bar at 96 DPI: 7 pixels per visible character and
// 7 on each side; a separator is a 7-pixel gap.
constexpr int32_t kBarCharWidth = 7;
constexpr int32_t kBarItemPadding = 7;
constexpr int32_t kBarSeparatorWidth = 7;

// The width is summed at 96 DPI and scaled once, as a whole. A label of 4 visible characters gives
// 4 × 7 + 2 × 7 = 42 before scaling; a separator gives 7 whatever text it holds.
int32_t bar_item_width(const MenuItemRecord& item, uint32_t dpi) {
  const int32_t width = item.type == menu::MFT_SEPARATOR
                            ? kBarSeparatorWidth
                            : kBarCharWidth * static_cast<int32_t>(menu_label_width_units(item.text)) +
                                  2 * kBarItemPadding;
  return scale_for_dpi(width, dpi);
}

// Item `index` of the bar `bar` (screen), the items laid from its left edge.
Rect bar_item_rect(const MenuRecord& m, size_t index, const Rect& bar, uint32_t dpi) {
  // Adds up the scaled widths of the items before `index`, the same sum bar_item_at makes, so
  // painting and hit testing agree on the edges. `index` must be below the item count, and the
  // caller holds the store's mutex while `m` is read.
  int32_t x = bar.left;
  for (size_t i = 0; i < index; ++i) x += bar_item_width(m.items[i], dpi);
  return Rect{x, bar.top, x + bar_item_width(m.items[index], dpi), bar.bottom};
}

// Ranges are half open: with widths 42 and 49 from x = 100, a press at 141 hits item 0 and one at
// 142 hits item 1. Separators and grayed items are answered too; open_bar_item turns them away.
std::optional<size_t> bar_item_at(const MenuRecord& m, Point p, const Rect& bar, uint32_t dpi) {
  if (p.y < bar.top || p.y >= bar.bottom) return std::nullopt;
  int32_t x = bar.left;
  for (size_t i = 0; i < m.items.size(); ++i) {
    const int32_t width = bar_item_width(m.items[i], dpi);
    if (p.x >= x && p.x < x + width) return i;
    x += width;
  }
  return std::nullopt;
}

// Grayed and disabled are separate bits here, so an item with both gets both ODS flags.
uint32_t bar_item_draw_state(const MenuItemRecord& item, bool inactive, bool tracked) {
  uint32_t state = menu::ODS_NOACCEL;
  if ((item.state & menu::MF_GRAYED) != 0) state |= menu::ODS_GRAYED;
  if ((item.state & menu::MF_DISABLED) != 0) state |= menu::ODS_DISABLED;
  if ((item.state & menu::MF_CHECKED) != 0) state |= menu::ODS_CHECKED;
  if (inactive) state |= menu::ODS_INACTIVE;
  if (tracked) state |= menu::ODS_SELECTED;
  return state;
}

std::unexpected<Win32Error> bar_error(uint32_t code) { return std::unexpected(Win32Error{code}); }

// Whether `menu` can be the bar of `hwnd` (null: of a window being made).
Result<void> check_bar_locked(MenuStore& s, Hmenu menu, Hwnd hwnd) {
  const MenuRecord* m = find_menu_locked(s, menu);
  if (m == nullptr) return bar_error(ERROR_INVALID_MENU_HANDLE);
  // A menu that is already this window's own bar passes, so setting it again succeeds. With a null
  // `hwnd`, a menu attached to whichever window fails the comparison and is refused.
  if (m->parent || m->system || (m->window && m->window != hwnd)) return bar_error(ERROR_INVALID_PARAMETER);
  return {};
}

}  // namespace

// Tells whether a bar takes up space, not whether its menu still lives: the handle stays in the
// window after the menu is destroyed. Code that needs the items must also look the record up.
bool has_menu_bar(const Window& w) { return w.top_level() && static_cast<bool>(w.menu); }

// Screen coordinates, measured upward from the client area, which already leaves room for the bar.
// With a client top of 51 and a bar height of 20, the bar covers y from 31 up to but not including
// 51.
Rect menu_bar_rect(const Window& w) {
  const Point o = coordinate_origin(w);
  const Rect c{w.client.left + o.x, w.client.top + o.y, w.client.right + o.x, w.client.bottom + o.y};
  return Rect{c.left, c.top - get_system_metrics_for_dpi(SM_CYMENU, w.dpi), c.right, c.top};
}

Result<void> menu_check_bar(Hmenu menu) {
  MenuStore& s = menu_store();
  std::lock_guard lock(s.mutex);
  return check_bar_locked(s, menu, Hwnd{});
}

void menu_attach_bar(Hmenu menu, Hwnd hwnd) {
  MenuStore& s = menu_store();
  std::lock_guard lock(s.mutex);
  if (MenuRecord* m = find_menu_locked(s, menu)) m->window = hwnd;
}

// Paints nothing itself: it marks the frame dirty and wakes the window's queue, so the bar is
// painted later, on the window's own thread.
void menu_invalidate_bar(Window& w) {
  if (!has_menu_bar(w)) return;
  w.frame_dirty = true;
  w.queue->token.wake();
}

namespace {

// The most steps a bar's picture keeps: a procedure that paints the bar
// over and over outside its paints stops adding to it there.
constexpr size_t kMaxBarSteps = 4096;

// Window coordinates of the window's bar's top-left.
Point bar_origin(const Window& w) {
  const Rect bar = menu_bar_rect(w);
  const Rect window = get_window_rect(w.hwnd);
  return Point{bar.left - window.left, bar.top - window.top};
}

// The caller holds the store's mutex. The generation comes from one counter for the whole store,
// so a picture's number changes whenever a step is added. A full picture drops the step and keeps
// its generation.
void add_bar_step_locked(MenuStore& s, Hwnd hwnd, menu_drawing::BarOp op) {
  BarPicture& picture = s.bar_pictures[hwnd.value];
  if (picture.ops.size() >= kMaxBarSteps) return;
  picture.ops.push_back(std::move(op));
  picture.generation = ++s.bar_generation;
}

// The system's own painting of item `index` of the bar `bar` (screen).
menu_drawing::BarOp system_item_step(const MenuRecord& m, size_t index, const Rect& bar, uint32_t dpi,
                                     int32_t tracked) {
  const MenuItemRecord& item = m.items[index];
  const Rect r = bar_item_rect(m, index, bar, dpi);
  // The rectangle is moved to bar coordinates, with the bar's top-left at (0, 0). A negative
  // `tracked`, meaning no item is tracked, matches no index, so nothing is drawn selected.
  return menu_drawing::BarOp{.kind = menu_drawing::BarOp::Kind::system_item,
                             .rect = Rect{r.left - bar.left, 0, r.right - bar.left, bar.height()},
                             .text = item.text,
                             .grayed = (item.state & (menu::MF_GRAYED | menu::MF_DISABLED)) != 0,
                             .selected = tracked == static_cast<int32_t>(index)};
}

// The system's steps for the whole bar: the light fill, then each item.
void system_bar_steps_locked(const MenuRecord& m, const Rect& bar, uint32_t dpi, int32_t tracked,
                             std::vector<menu_drawing::BarOp>& ops) {
  ops.push_back(menu_drawing::BarOp{});
  for (size_t i = 0; i < m.items.size(); ++i) {
    if (m.items[i].type != menu::MFT_SEPARATOR) ops.push_back(system_item_step(m, i, bar, dpi, tracked));
  }
}

}  // namespace

// Rebuilds the window's picture by asking the procedure about the bar and then about the items in
// turn, adding a system step where the answer is 0. The mutex is released around the calls,
// because the procedure may itself use the menu store.
void menu_paint_bar(Window& w0) {
  if (!has_menu_bar(w0)) return;
  // Copied up front because the procedure can destroy the window during the first message; from
  // then on the window is looked up again by handle instead of through `w0`.
  const Hwnd hwnd = w0.hwnd;
  const Hmenu bar = w0.menu;
  MenuStore& s = menu_store();
  {
    std::lock_guard lock(s.mutex);
    if (find_menu_locked(s, bar) == nullptr) return;
    // The paint starts the bar's picture afresh.
    BarPicture& picture = s.bar_pictures[hwnd.value];
    picture.ops.clear();
    picture.generation = ++s.bar_generation;
  }
  const menu::UahMenu uah{bar, Hdc{hwnd.value}};
  // An answer of 0 leaves the bar to the system, which paints its own.
  if (call_proc(w0, menu::WM_UAHDRAWMENU, 0, reinterpret_cast<LParam>(&uah)) == 0) {
    std::lock_guard lock(s.mutex);
    add_bar_step_locked(s, hwnd, menu_drawing::BarOp{});
  }
  // Each item is read afresh: the procedure may change the menu or the
  // window between the calls.
  for (uint32_t i = 0;; ++i) {
    Window* w = own(hwnd);
    // The window is gone or has another bar, so the rest of this paint is dropped and the backend
    // isn't told of it.
    if (w == nullptr || w->menu != bar) return;
    const Rect window = get_window_rect(hwnd);
    const Rect bar_rect = menu_bar_rect(*w);
    const int32_t tracked = menu_bar_tracked_item(hwnd);
    menu::UahDrawMenuItem item{uah};
    menu_drawing::BarOp system;
    bool separator = false;
    {
      std::lock_guard lock(s.mutex);
      const MenuRecord* m = find_menu_locked(s, bar);
      // Running past the last item is the normal end of the loop. A menu destroyed midway ends it
      // here too, and the backend is still notified below.
      if (m == nullptr || i >= m->items.size()) break;
      const MenuItemRecord& record = m->items[i];
      const Rect r = bar_item_rect(*m, i, bar_rect, w->dpi);
      item.position = i;
      item.id = record.id;
      item.state = bar_item_draw_state(record, w->queue->active != hwnd, tracked == static_cast<int32_t>(i));
      item.rect = Rect{r.left - window.left, r.top - window.top, r.right - window.left, r.bottom - window.top};
      separator = record.type == menu::MFT_SEPARATOR;
      // Prepared before the message is sent, while the record is locked; the reference into the
      // items can't be used once the lock is released.
      if (!separator) system = system_item_step(*m, i, bar_rect, w->dpi, tracked);
    }
    // Separators get the message like other items, but an answer of 0 adds no step for them: the
    // fill already covers their gap.
    if (call_proc(*w, menu::WM_UAHDRAWMENUITEM, 0, reinterpret_cast<LParam>(&item)) == 0 && !separator) {
      std::lock_guard lock(s.mutex);
      add_bar_step_locked(s, hwnd, std::move(system));
    }
  }
  if (own(hwnd) != nullptr) backend().menu_bar_painted(hwnd);
}

// Answers a copy, so the caller can draw without holding the mutex. The result is empty when the
// window has no bar or its menu is gone.
BarPicture menu_bar_picture(Hwnd hwnd) {
  const Window* w = own(hwnd);
  if (w == nullptr || !has_menu_bar(*w)) return {};
  const Rect bar = menu_bar_rect(*w);
  const int32_t tracked = menu_bar_tracked_item(hwnd);
  MenuStore& s = menu_store();
  std::lock_guard lock(s.mutex);
  const MenuRecord* m = find_menu_locked(s, w->menu);
  if (m == nullptr) return {};
  BarPicture picture;
  if (auto it = s.bar_pictures.find(hwnd.value); it != s.bar_pictures.end()) {
    picture = it->second;
  } else {
    // No picture is stored yet, as after set_menu attached a different bar. The system's look is
    // made up for this answer and isn't saved, so the next paint still starts its own.
    system_bar_steps_locked(*m, bar, w->dpi, tracked, picture.ops);
  }
  picture.width = bar.width();
  picture.height = bar.height();
  return picture;
}

// Takes a drawing step in window coordinates and adds it to the picture in bar coordinates. With
// the bar's origin at (8, 31), a rectangle at (18, 35) becomes (10, 4). Steps that miss the bar
// entirely are dropped.
void menu_bar_drawn(Hwnd hwnd, menu_drawing::BarOp op) {
  const Window* w = own(hwnd);
  if (w == nullptr || !has_menu_bar(*w)) return;
  const Point origin = bar_origin(*w);
  const Rect bar = menu_bar_rect(*w);
  const Rect r{std::max(op.rect.left - origin.x, 0), std::max(op.rect.top - origin.y, 0),
               std::min(op.rect.right - origin.x, bar.width()), std::min(op.rect.bottom - origin.y, bar.height())};
  if (r.left >= r.right || r.top >= r.bottom) return;
  // Tested on the clipped rectangle, so a fill larger than the bar counts as covering it.
  const bool whole = op.kind == menu_drawing::BarOp::Kind::fill && r == Rect{0, 0, bar.width(), bar.height()};
  // A label keeps its own rectangle (it is centred in it), cut to the bar
  // when it is drawn; a fill is cut here.
  if (op.kind == menu_drawing::BarOp::Kind::fill) {
    op.rect = r;
  } else {
    op.rect = Rect{op.rect.left - origin.x, op.rect.top - origin.y, op.rect.right - origin.x, op.rect.bottom - origin.y};
  }
  MenuStore& s = menu_store();
  std::lock_guard lock(s.mutex);
  // A fill over the whole bar hides every earlier step. Dropping them keeps a procedure that
  // repaints the full bar repeatedly from reaching kMaxBarSteps.
  if (whole) s.bar_pictures[hwnd.value].ops.clear();
  add_bar_step_locked(s, hwnd, std::move(op));
}

namespace {

// Whether the bar item opens or runs something.
bool bar_item_usable(const MenuItemRecord& item) {
  return item.type != menu::MFT_SEPARATOR && (item.state & (menu::MF_GRAYED | menu::MF_DISABLED)) == 0;
}

// Opens the bar item at `index` (its submenu tracked below it; a command
// item chosen at once), then the neighbours the person steps to with Left
// and Right from the open menu, until one's tracking ends otherwise.
void open_bar_item(Hwnd hwnd, size_t index) {
  for (;;) {
    // Looked up anew on each turn, since tracking dispatches messages that may have destroyed the
    // window or removed its bar.
    Window* w = own(hwnd);
    if (w == nullptr || !has_menu_bar(*w)) return;
    const Rect bar = menu_bar_rect(*w);
    Hmenu bar_menu = w->menu, submenu;
    uint32_t id = 0;
    Rect item_rect;
    size_t count = 0;
    {
      MenuStore& s = menu_store();
      std::lock_guard lock(s.mutex);
      const MenuRecord* m = find_menu_locked(s, bar_menu);
      if (m == nullptr || index >= m->items.size() || !bar_item_usable(m->items[index])) return;
      submenu = m->items[index].submenu;
      id = m->items[index].id;
      item_rect = bar_item_rect(*m, index, bar, w->dpi);
      count = m->items.size();
    }
    // A command item on the bar itself is chosen by the press.
    if (!submenu) {
      // WM_COMMAND carries the low 16 bits: an id of 0x12345 arrives as 0x2345. An item with id 0
      // posts nothing.
      if (id != 0) (void)post_message(hwnd, WM_COMMAND, id & 0xFFFF, 0);
      return;
    }
    (void)run_menu_tracking(submenu, menu::TPM_LEFTBUTTON, Point{item_rect.left, item_rect.bottom}, hwnd, hwnd,
                            static_cast<int32_t>(index));
    const int32_t step = take_menu_bar_step();
    if (step == 0) return;
    // The next usable item with a submenu that way, wrapping around.
    std::optional<size_t> next;
    {
      MenuStore& s = menu_store();
      std::lock_guard lock(s.mutex);
      const MenuRecord* m = find_menu_locked(s, bar_menu);
      // Messages during tracking may have changed the menu. With a different item count, `index`
      // may no longer mean the same item, so stepping stops.
      if (m == nullptr || m->items.size() != count) return;
      for (size_t k = 1; k < count && !next; ++k) {
        // With 4 items, a step right from item 3 tries 0, 1, 2, and a step left from item 0 tries
        // 3, 2, 1. `count` is added before subtracting because size_t can't go below 0. The
        // current item isn't tried, so a lone submenu ends the loop.
        const size_t i = step > 0 ? (index + k) % count : (index + count - k) % count;
        if (bar_item_usable(m->items[i]) && m->items[i].submenu) next = i;
      }
    }
    if (!next) return;
    index = *next;
  }
}

}  // namespace

// Finds the pressed item under the lock, then opens it after the lock is released, because
// tracking runs for as long as the menu is open. A press beside the items does nothing.
void menu_track_bar(Window& w, Point screen) {
  if (!has_menu_bar(w)) return;
  std::optional<size_t> at;
  {
    MenuStore& s = menu_store();
    std::lock_guard lock(s.mutex);
    const MenuRecord* m = find_menu_locked(s, w.menu);
    if (m == nullptr) return;
    at = bar_item_at(*m, screen, menu_bar_rect(w), w.dpi);
  }
  if (at) open_bar_item(w.hwnd, *at);
}

void menu_key_bar(Window& w, char16_t key) {
  if (!has_menu_bar(w)) return;
  std::optional<size_t> index;
  {
    MenuStore& s = menu_store();
    std::lock_guard lock(s.mutex);
    const MenuRecord* m = find_menu_locked(s, w.menu);
    if (m == nullptr) return;
    for (size_t i = 0; i < m->items.size() && !index; ++i) {
      if (!bar_item_usable(m->items[i])) continue;
      // A key of 0 takes the first usable item, whether or not it has a mnemonic. Otherwise the
      // first usable item with the matching mnemonic wins, so a grayed item doesn't block a later
      // one with the same letter.
      if (key == 0 || menu_label_mnemonic(m->items[i].text) == fold_mnemonic(key)) index = i;
    }
  }
  if (index) open_bar_item(w.hwnd, *index);
}

}  // namespace detail

namespace menu {

using detail::find_menu_locked;
using detail::MenuRecord;
using detail::MenuStore;
using detail::own;
using detail::Window;

// All checks come before the first change, so a refused menu leaves the old bar attached. The
// store's records are updated next, then the window, then the frame.
Result<void> set_menu(Hwnd hwnd, Hmenu menu) {
  Window* w = own(hwnd);
  if (w == nullptr) return detail::bar_error(ERROR_INVALID_WINDOW_HANDLE);
  if (!w->top_level()) return detail::bar_error(ERROR_CHILD_WINDOW_MENU);
  if (auto code = detail::menu_handle_fault(kFaultSetMenu, hwnd.value)) return detail::bar_error(*code);
  {
    MenuStore& s = detail::menu_store();
    std::lock_guard lock(s.mutex);
    if (menu) {
      if (auto ok = detail::check_bar_locked(s, menu, hwnd); !ok) return ok;
    }
    if (w->menu != menu) {
      // The old menu is released only if its record still names this window; it may also have been
      // destroyed, in which case there is no record to update.
      if (MenuRecord* old = find_menu_locked(s, w->menu); old != nullptr && old->window == hwnd) old->window = Hwnd{};
    }
    if (MenuRecord* m = find_menu_locked(s, menu)) m->window = hwnd;
    // Another bar is painted anew.
    if (w->menu != menu) s.bar_pictures.erase(hwnd.value);
  }
  w->menu = menu;
  // Must follow the assignment above, since the new frame depends on whether the window has a bar.
  // It runs outside the lock because the frame-changed sequence sends messages to the procedure,
  // which may call back into the store.
  detail::position(*w, Hwnd{}, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return {};
}

Hmenu get_menu(Hwnd hwnd) {
  const Window* w = own(hwnd);
  return w != nullptr && w->top_level() ? w->menu : Hmenu{};
}

Result<void> draw_menu_bar(Hwnd hwnd) {
  Window* w = own(hwnd);
  if (w == nullptr) return detail::bar_error(ERROR_INVALID_WINDOW_HANDLE);
  {
    MenuStore& s = detail::menu_store();
    std::lock_guard lock(s.mutex);
    // Recorded even for a window without a bar, where the invalidation below does nothing and the
    // call still succeeds.
    s.bar_draws.push_back(hwnd);
  }
  detail::menu_invalidate_bar(*w);
  return {};
}

Result<MenuBarInfo> get_menu_bar_info(Hwnd hwnd, int32_t object, int32_t item) {
  const Window* w = own(hwnd);
  if (w == nullptr) return detail::bar_error(ERROR_INVALID_WINDOW_HANDLE);
  if (object != OBJID_MENU) return detail::bar_error(ERROR_INVALID_PARAMETER);
  if (!detail::has_menu_bar(*w)) return detail::bar_error(ERROR_INVALID_MENU_HANDLE);
  const Rect bar = detail::menu_bar_rect(*w);
  const int32_t tracked = detail::menu_bar_tracked_item(hwnd);
  MenuStore& s = detail::menu_store();
  std::lock_guard lock(s.mutex);
  const MenuRecord* m = find_menu_locked(s, w->menu);
  if (m == nullptr) return detail::bar_error(ERROR_INVALID_MENU_HANDLE);
  // Items count from 1 here, so a value equal to the item count is the last item. The sign is
  // tested first, as a negative value cast to size_t would become huge.
  if (item < 0 || static_cast<size_t>(item) > m->items.size()) return detail::bar_error(ERROR_INVALID_PARAMETER);
  MenuBarInfo info{bar, w->menu, tracked >= 0, false};
  if (item > 0) {
    info.bar = detail::bar_item_rect(*m, static_cast<size_t>(item - 1), bar, w->dpi);
    // Tracking counts from 0 and `item` from 1: while position 2 is tracked, item 3 answers
    // focused, and the other items answer just bar_focused.
    info.focused = tracked == item - 1;
  }
  return info;
}

}  // namespace menu

}  // namespace os::window
