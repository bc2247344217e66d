// The script's view of the application's windows and displays.
//
// `host::update_displays` (an entry) stores the platform's display records
// and, in one reactive batch, writes the list of displays into environment
// slot 13, the current window's state into slot 12 and each registered
// window's state into its own signal, so that every window's `display`
// follows the displays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qel_js/context/borrow.h"
#include "qel_core/reactive/reactive.h"
#include "quickjs.h"

namespace qel_js::host {
struct JsHost;
}

namespace qel_js::inline ui::window {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// Rectangles in points; a display's conversion (display_value) is the
// core's (`element::display_object`), its id the 16-digit text.
struct DisplayRecord {
  std::string name;
  std::vector<Rect> cutouts;
  uint64_t id = 0;
  Rect bounds;
  Rect visible_bounds;
  double scale_factor = 1;
  bool primary = false;
  std::optional<double> refresh_rate;
};

enum class WindowMode : uint8_t { Normal = 0, Maximized = 1, FullScreen = 2 };

struct Placement {
  WindowMode mode = WindowMode::Normal;
  Rect restored_bounds;
};

struct WindowStateRecord {
  bool has_display = false;
  uint64_t display_id = 0;
  Rect bounds;
  Rect content_bounds;
  Placement placement;
  float scale_factor = 1;
  bool minimized = false;
  bool visible = false;
  bool focused = false;
  WindowMode mode = WindowMode::Normal;
};

struct RegisteredWindow {
  WindowStateRecord state;
  qel_core::reactive::ReactiveHandle state_signal;
};

struct WindowState {
  borrow::BorrowCell<std::vector<DisplayRecord>> displays;
  borrow::BorrowCell<std::optional<WindowStateRecord>> current;
  // An entry may be empty (a closed window's place).
  borrow::BorrowCell<std::vector<std::optional<RegisteredWindow>>> windows;
};

// "normal", "maximized", "fullScreen".
const char* mode_name(WindowMode mode);

// The script objects (new references; undefined when building failed, the
// pending exception taken and dropped).
JSValue rect_to_value(JSContext* ctx, const Rect& rect);
JSValue display_value(JSContext* ctx, const DisplayRecord& display);
// Null for none.
JSValue window_state_value(JSContext* ctx, const std::vector<DisplayRecord>& displays,
                           const WindowStateRecord* record);

// Writes slots 13 and 12 and every registered window's signal.
void refresh_window_states(JSContext* ctx, JSValueConst displays_array, const WindowStateRecord* current);

}  // namespace qel_js::ui::window

namespace qel_js::host {
// The platform entry: stores the displays and refreshes the window states.
void update_displays(JsHost& host, const std::vector<window::DisplayRecord>& displays);
}  // namespace qel_js::host
