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
#include "qel_js/context/handles.h"
#include "qel_core/reactive/reactive.h"
#include "quickjs.h"

namespace qel_js::host {
struct JsHost;
}
namespace qel_core::ambient {
struct WindowState;
}
namespace qel_core::records {
struct WindowEvent;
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

// A window the script opened: its element's node id, the last state the
// platform reported (none before the first), the signal that holds the
// state's script value (null until then) and the one that holds its title
// bar {height, left, right}.
struct RegisteredWindow {
  uint32_t node = 0;
  std::optional<WindowStateRecord> state;
  qel_core::reactive::ReactiveHandle state_signal;
  qel_core::reactive::ReactiveHandle title_bar_signal;
};

// The window events a listener hears, by number.
enum class WindowEventNumber : uint8_t {
  ClosePress = 0,
  Close = 1,
  FocusChange = 2,
  ModeChange = 3,
  BoundsChange = 4,
  DisplayChange = 5,
};

// A function that hears one window event of one window.
struct WindowListener {
  handles::HeldValue function;
  uint32_t node = 0;
  WindowEventNumber event = WindowEventNumber::ClosePress;
};

struct WindowState {
  borrow::BorrowCell<std::vector<DisplayRecord>> displays;
  borrow::BorrowCell<std::optional<WindowStateRecord>> current;
  // An entry may be empty (a closed window's place).
  borrow::BorrowCell<std::vector<std::optional<RegisteredWindow>>> windows;
  // In registration order.
  borrow::BorrowCell<std::vector<WindowListener>> listeners;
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

// The script's record of a state the platform reported.
WindowStateRecord record_of(const qel_core::ambient::WindowState& state);

// Lists a window the script opened, its state null and its title bar all
// zero; `forget_window` takes it out again.
void register_window(JSContext* ctx, uint32_t node);
void forget_window(JSContext* ctx, uint32_t node);
// Appends a listener of one event of the window `node`.
void add_window_listener(JSContext* ctx, uint32_t node, WindowEventNumber event, JSValueConst function);
// Calls every listener of (node, event), in registration order, with
// `data` (taken); listeners added or removed meanwhile count from the next
// event on. A listener's exception is thrown again by a queued job, and the
// next listener still runs.
void emit_window_event(JSContext* ctx, uint32_t node, WindowEventNumber event, JSValue data);

// A window's event for the window element `node`. A state (code 0)
// replaces the window's stored one and is written into its state signal;
// from the second state on, what changed is told to the listeners: focus
// (FocusChange {focused}), then mode or minimised (ModeChange {mode,
// minimized}), then bounds (BoundsChange {bounds}), then a display that
// the window moved to and the displays list (DisplayChange {display}). The
// title-bar metrics (code 1) go into the title-bar signal; a close request
// (2) is ClosePress {reason}. A window the script did not open hears
// nothing. The queued signal writes are applied afterwards; their
// exception is thrown again by a queued job.
void dispatch_window_event(JSContext* ctx, uint32_t node, const qel_core::records::WindowEvent& event);

}  // namespace qel_js::ui::window

namespace qel_js::host {
// The platform entry: stores the displays and refreshes the window states.
void update_displays(JsHost& host, const std::vector<window::DisplayRecord>& displays);
}  // namespace qel_js::host
