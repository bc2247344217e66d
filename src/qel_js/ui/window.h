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
#include <string_view>
#include <vector>

#include "qel_js/context/borrow.h"
#include "qel_js/context/handles.h"
#include "qel_core/reactive/owner.h"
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

// One open window of the application, in the window table: the last state
// the platform reported (none before the first), its id (unique among the
// entries), whether a `<Window>` element made it, the owner its content was
// rendered under (disposed when it goes), its node (`Window.open`, `mount`)
// or the element's close dispatcher, its `WindowRef`, the signals holding
// its state object (null until a report) and its title bar {height, left,
// right}, and its window number (the node id of its window element).
struct WindowEntry {
  std::optional<WindowStateRecord> state;
  std::string id;
  bool element = false;
  qel_core::reactive::OptionalHandle content_owner;
  handles::HeldValue node_or_dispatcher;
  handles::HeldValue ref;
  qel_core::reactive::ReactiveHandle state_signal;
  qel_core::reactive::ReactiveHandle title_bar_signal;
  uint32_t node = 0;
  // The main window's state signal is environment slot 12, which the
  // ambient environment writes; removal leaves it alone.
  bool borrowed_state_signal = false;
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
inline constexpr size_t kWindowEventCount = 6;

// A function that hears one window event of one window, under its id.
struct WindowListener {
  handles::HeldValue function;
  uint32_t id = 0;
  uint32_t node = 0;
  WindowEventNumber event = WindowEventNumber::ClosePress;
};

// Why a window closed, by index: 0 "closePress", 1 "escape", 2 "blur", 3
// "parentClose", 4 "close" (255 also reads as "close").
inline constexpr uint8_t kClosePressReason = 0;
inline constexpr uint8_t kCloseReason = 4;
const char* close_flow_reason(uint8_t reason);

struct WindowState {
  borrow::BorrowCell<std::vector<DisplayRecord>> displays;
  borrow::BorrowCell<std::optional<WindowStateRecord>> current;
  // In the order the windows were added.
  borrow::BorrowCell<std::vector<WindowEntry>> windows;
  // In registration order.
  borrow::BorrowCell<std::vector<WindowListener>> listeners;
  // The last listener id handed out (the first is 1).
  uint32_t listener_counter = 0;
  // A number bumped whenever an entry comes or goes; what asks about the
  // windows reads it. Made on first use.
  std::optional<qel_core::reactive::ReactiveHandle> version;
  // The key under which a window's content finds its `WindowRef` on the
  // context chain, and the kept "main" `WindowRef`: made on first use.
  handles::HeldValue context_key;
  handles::HeldValue main_ref;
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

// Appends an entry to the window table (state null, title bar all zero)
// and bumps the windows version. `state_signal` other than none is used
// as the entry's state signal instead of a new one.
void add_window(JSContext* ctx, std::string id, uint32_t node, bool element, JSValueConst node_or_dispatcher,
                JSValueConst ref, std::optional<qel_core::reactive::ReactiveHandle> state_signal = std::nullopt);
// Whether the table has an entry for the window number.
bool has_window(JSContext* ctx, uint32_t node);
// The `WindowRef` (a new reference) of the entry with this id, or none.
std::optional<JSValue> ref_of_id(JSContext* ctx, std::string_view id);
// Sets the owner the entry's content was rendered under.
void set_content_owner(JSContext* ctx, uint32_t node, qel_core::reactive::OptionalHandle owner);
// Takes the entry out of the table (none: nothing happens): its signals
// read null and zeros, the windows version is bumped, its "close"
// listeners run, all its listeners are dropped, and its content owner is
// disposed.
void remove_window(JSContext* ctx, uint32_t node);
// The close flow for a reason index: an element's window calls its close
// dispatcher with the reason's name; another window is removed and its
// node taken from under the root (the core then closes it). Undefined or
// the exception.
JSValue close_window(JSContext* ctx, uint32_t node, uint8_t reason);

// The windows version, read tracked (made holding 0 when absent), and its
// bump by one.
void read_windows_version(JSContext* ctx);
void bump_windows_version(JSContext* ctx);

// Appends a listener of one event of the window `node`; its id.
uint32_t add_window_listener(JSContext* ctx, uint32_t node, WindowEventNumber event, JSValueConst function);
// Takes the listener with this id out (no match: nothing).
void remove_window_listener(JSContext* ctx, uint32_t id);
// Calls every listener of (node, event), in registration order, with
// `data` (taken); listeners added or removed meanwhile count from the next
// event on. A listener's exception is thrown again by a queued job, and the
// next listener still runs.
void emit_window_event(JSContext* ctx, uint32_t node, WindowEventNumber event, JSValue data);

// The key under which a window's content finds its `WindowRef` on the
// context chain (a new reference; made on first use).
JSValue context_key(JSContext* ctx);

// A tracked read of a signal node: a new reference to its value.
JSValue read_tracked(JSContext* ctx, qel_core::reactive::ReactiveHandle handle);
// {height: 0, left: 0, right: 0}.
JSValue zero_title_bar(JSContext* ctx);

// A window's event for the window element `node`. A state (code 0)
// replaces the window's stored one and is written into its state signal;
// from the second state on, what changed is told to the listeners: focus
// (FocusChange {focused}), then mode or minimised (ModeChange {mode,
// minimized}), then bounds (BoundsChange {bounds}), then a display that
// the window moved to and the displays list (DisplayChange {display}). The
// title-bar metrics (code 1) go into the title-bar signal; a close request
// (2) is ClosePress {reason}; a window the platform closed (3) runs the
// close flow with the platform's reason, except the main window. A window
// the table does not hold hears nothing. The queued signal writes are applied afterwards; their
// exception is thrown again by a queued job.
void dispatch_window_event(JSContext* ctx, uint32_t node, const qel_core::records::WindowEvent& event);

}  // namespace qel_js::ui::window

namespace qel_js::host {
// The platform entry: stores the displays and refreshes the window states.
void update_displays(JsHost& host, const std::vector<window::DisplayRecord>& displays);
}  // namespace qel_js::host
