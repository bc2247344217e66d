#include "qel_platform_windows/input/cursor.h"

#include <algorithm>
#include <array>
#include <utility>

#include "os/window/input.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_core/records/accessibility_info.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/input/span_under.h"
#include "qel_platform_windows/view/hit_testing.h"
#include "qel_platform_windows/view/placement.h"
#include "qel_platform_windows/view/text_content.h"

namespace qel_platform_windows::input {
namespace {

namespace w = os::window;
using qel_core::records::EventKind;

constexpr CursorShape system_cursor(std::uint32_t idc) { return {CursorShape::Kind::System, idc, {}}; }
constexpr CursorShape kHidden{CursorShape::Kind::Hidden, 0, {}};
constexpr std::uint8_t kStyleNone = 16;

// The system cursor of each CSS cursor byte; 0 for auto and none.
constexpr std::array<std::uint32_t, 29> kStyleCursors{
    0,                 w::IDC_ARROW,    w::IDC_HAND,     w::IDC_IBEAM,    w::IDC_WAIT,     w::IDC_APPSTARTING,
    w::IDC_HELP,       w::IDC_CROSS,    w::IDC_SIZEALL,  w::IDC_HAND,     w::IDC_SIZEALL,  w::IDC_NO,
    w::IDC_CROSS,      w::IDC_CROSS,    w::IDC_SIZEWE,   w::IDC_SIZENS,   0,               w::IDC_SIZENWSE,
    w::IDC_SIZENESW,   w::IDC_SIZEWE,   w::IDC_SIZENS,   w::IDC_SIZENS,   w::IDC_SIZEWE,   w::IDC_SIZENS,
    w::IDC_SIZEWE,     w::IDC_SIZENESW, w::IDC_SIZENWSE, w::IDC_SIZENWSE, w::IDC_SIZENESW};

// The system cursor of each content choice 0 ... 12.
constexpr std::array<std::uint32_t, 13> kChoiceCursors{
    w::IDC_ARROW,  w::IDC_HAND,     w::IDC_IBEAM,    w::IDC_CROSS, w::IDC_SIZEALL,      w::IDC_NO,  w::IDC_SIZEWE,
    w::IDC_SIZENS, w::IDC_SIZENWSE, w::IDC_SIZENESW, w::IDC_WAIT,  w::IDC_APPSTARTING, w::IDC_HELP};

// The root view of one of the surface's own windows (its main window or a
// further window that is still open); none for any other window.
view::ViewRef root_of_window(surface::Surface& surface, w::Hwnd hwnd) {
  if (hwnd == surface.window_cell->get()) return surface.root_view;
  const auto windows = surface.app_windows.borrow();
  for (const auto& window : *windows) {
    if (window && !window->closed && window->hwnd == hwnd) return window->root_view;
  }
  return {};
}

// The accessibility roles of controls: button, link, imagebutton,
// keyboardkey, adjustable, checkbox, combobox, menuitem, radio, scrollbar,
// spinbutton, switch, tab, option, treeitem, menuitemcheckbox,
// menuitemradio.
constexpr std::array<std::uint8_t, 17> kInteractiveRoles{1, 2, 6, 7, 9, 13, 14, 17, 19, 21, 22, 23, 24, 36, 41, 42, 43};

constexpr std::uint8_t kSelectableNotGiven = 2;
constexpr std::uint8_t kSelectionScope = 1;

bool presses(const view::EventFlags& f) {
  return f.has(EventKind::Press) || f.has(EventKind::LongPress) || f.has(EventKind::PressDown) ||
         f.has(EventKind::PressUp);
}

// A control: pressing it does something other than selecting its text.
bool interactive(const view::View& v) {
  if (v.side->event_flags.has(EventKind::Press) || v.side->event_flags.has(EventKind::LongPress) ||
      v.side->event_flags.has(EventKind::PressDown)) {
    return true;
  }
  const std::uint8_t role = v.side->accessibility ? v.side->accessibility->role : 0;
  return std::ranges::find(kInteractiveRoles, role) != kInteractiveRoles.end();
}

// Whether a text that does not say whether it selects selects as part of
// a selection scope around it: the first view from the text upward that is
// a scope or a control decides, and a control keeps its texts from
// selecting (a press on it presses it).
bool selects_in_scope(const view::View& text) {
  for (const view::View* v = &text; v != nullptr; v = v->parent()) {
    if (v->side->semantics->selectable == kSelectionScope) return true;
    if (interactive(*v)) return false;
  }
  return false;
}

}  // namespace

std::optional<CursorShape> shape_of_style(std::uint8_t style) {
  if (style == kStyleNone) return kHidden;
  if (style >= kStyleCursors.size() || kStyleCursors[style] == 0) return std::nullopt;
  return system_cursor(kStyleCursors[style]);
}

std::optional<CursorShape> shape_of_choice(view::CursorChoice choice) {
  if (choice < kChoiceCursors.size()) return system_cursor(kChoiceCursors[choice]);
  if (choice == 13) return kHidden;
  if (choice == 14) return CursorShape{CursorShape::Kind::Own, 0, {}};
  return std::nullopt;
}

CursorShape cursor_at(view::View& start, float x, float y) {
  const view::HitResult hit = view::hit_test(start, x, y, true);
  if (!hit.view) return system_cursor(w::IDC_ARROW);
  // A content that claimed the point answers first.
  if (hit.content) {
    const LocalPoint p = local_point(*hit.view, x, y);
    const view::HitContent& c = *hit.content;
    if (const auto choice = c.content->cursor(p.x - c.rect.x, p.y - c.rect.y)) {
      if (auto shape = shape_of_choice(*choice)) {
        if (shape->kind == CursorShape::Kind::Own) shape->own = c.content->own_cursor();
        return *shape;
      }
    }
  }
  // A pressable span of the hit view's text shows the hand.
  if (hit.view->paint_props->cursor == 0) {
    if (const qel_core::text::TextSpan* span = span_under(*hit.view, x, y); span && presses(span_handlers(*span))) {
      return system_cursor(w::IDC_HAND);
    }
  }
  // The nearest view with a cursor of its own decides; an auto text input
  // or selectable text shows the I-beam.
  for (const view::View* v = hit.view.get(); v != nullptr; v = v->parent()) {
    if (v->paint_props->cursor != 0) {
      if (const auto shape = shape_of_style(v->paint_props->cursor)) return *shape;
      continue;
    }
    if (v->kind == view::ViewKind::Input) return system_cursor(w::IDC_IBEAM);
    if (!v->text) continue;
    if (v->text->selectable() || (v->side->semantics->selectable == kSelectableNotGiven && selects_in_scope(*v))) {
      return system_cursor(w::IDC_IBEAM);
    }
  }
  return system_cursor(w::IDC_ARROW);
}

void show_cursor(const CursorShape& shape) {
  switch (shape.kind) {
    case CursorShape::Kind::Hidden: (void)w::set_cursor(os::Hcursor{}); return;
    case CursorShape::Kind::Own: (void)w::set_cursor(shape.own); return;
    case CursorShape::Kind::System: {
      const os::Hcursor cursor = w::load_system_cursor(shape.idc);
      // A null or all-ones handle leaves the cursor as it is.
      if (!cursor || cursor.value == ~std::uint64_t{0}) return;
      (void)w::set_cursor(cursor);
      return;
    }
  }
}

void update_cursor(surface::Surface& surface, os::window::Hwnd window, float dpi_scale) {
  const view::ViewRef root = root_of_window(surface, window);
  if (!root) return;
  const w::Point client = w::screen_to_client(window, w::get_cursor_pos());
  const float scale = dpi_scale > 0 ? dpi_scale : 1.0f;
  show_cursor(cursor_at(*root, static_cast<float>(client.x) / scale, static_cast<float>(client.y) / scale));
}

void refresh_cursor(surface::Surface& surface) {
  if (!std::exchange(surface.window_tables.borrow_mut()->cursor_changed, false)) return;
  const w::Point at = w::get_cursor_pos();
  const w::Hwnd under = w::window_from_point(at);
  if (!under || !root_of_window(surface, under)) return;
  if (w::send_message(under, w::WM_NCHITTEST, 0, w::make_lparam(at.x, at.y)) != w::HTCLIENT) return;
  (void)w::send_message(under, w::WM_SETCURSOR, static_cast<w::WParam>(under.value), w::HTCLIENT);
}

}  // namespace qel_platform_windows::input
