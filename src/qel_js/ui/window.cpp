#include "qel_js/ui/window.h"

#include <array>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "qel_core/ambient/ambient.h"
#include "qel_core/element/script_values.h"
#include "qel_core/records/element_event.h"
#include "qel_js/context/globals.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/script_host.h"
#include "qel_js/context/value_host.h"
#include "qel_js/ui/signals.h"
#include "qel_js/host/host.h"
#include "qel_js/context/state.h"

namespace qel_js::inline ui::window {
namespace {

// Sets a property; false (with the exception pending) when it failed.
bool set(JSContext* ctx, JSValueConst object, const char* name, JSValue value) {
  if (JS_IsException(value)) return false;
  return JS_SetPropertyStr(ctx, object, name, value) >= 0;
}

JSValue undefined_after_failure(JSContext* ctx, JSValue partial) {
  JS_FreeValue(ctx, partial);
  JS_FreeValue(ctx, JS_GetException(ctx));
  return JS_UNDEFINED;
}

// An integer when the value is integral and fits in 32 bits, else a float.
JSValue scale_number(JSContext* ctx, double value) {
  if (std::trunc(value) == value && value >= INT32_MIN && value <= INT32_MAX)
    return JS_NewInt32(ctx, static_cast<int32_t>(value));
  return JS_NewFloat64(ctx, value);
}

JSValue placement_value(JSContext* ctx, const Placement& placement) {
  JSValue object = JS_NewObject(ctx);
  if (JS_IsException(object)) return undefined_after_failure(ctx, JS_UNDEFINED);
  if (!set(ctx, object, "mode", JS_NewString(ctx, mode_name(placement.mode))) ||
      !set(ctx, object, "restoredBounds", rect_to_value(ctx, placement.restored_bounds)))
    return undefined_after_failure(ctx, object);
  return object;
}

qel_core::element::ScriptRect script_rect(const Rect& r) {
  return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width), static_cast<float>(r.height)};
}

// A value built through the script host; undefined when building failed,
// the pending exception taken and dropped.
template <class Build>
JSValue through_host(JSContext* ctx, Build build) {
  value_host::JsHostFrame frame{.ctx = ctx};
  value_host::ScriptValueHost inner(frame);
  script_host::ScriptHost host(inner);
  const qel_core::element::HostResult<qel_core::element::HostValue> made = build(host);
  if (!made) return undefined_after_failure(ctx, JS_UNDEFINED);
  return script_host::ScriptHost::value_of(*made);
}

void write_slot(JSContext* ctx, state::JsContextState& st, size_t slot, JSValue value) {
  signals::write_signal(ctx, st, st.environment_slots[slot], value);
  JS_FreeValue(ctx, value);
}

}  // namespace

const char* mode_name(WindowMode mode) {
  switch (mode) {
    case WindowMode::Maximized:
      return "maximized";
    case WindowMode::FullScreen:
      return "fullScreen";
    default:
      return "normal";
  }
}

JSValue rect_to_value(JSContext* ctx, const Rect& rect) {
  return through_host(ctx, [&](qel_core::element::ValueHost& host) {
    return qel_core::element::rect_to_value(host, script_rect(rect));
  });
}

JSValue display_value(JSContext* ctx, const DisplayRecord& display) {
  qel_core::element::DisplayInfo info;
  info.name = display.name;
  info.id = display.id;
  info.bounds = script_rect(display.bounds);
  info.visible_bounds = script_rect(display.visible_bounds);
  info.scale_factor = static_cast<float>(display.scale_factor);
  info.primary = display.primary;
  if (display.refresh_rate) info.refresh_rate = static_cast<float>(*display.refresh_rate);
  for (const Rect& cutout : display.cutouts) info.cutouts.push_back(script_rect(cutout));
  return through_host(ctx,
                      [&](qel_core::element::ValueHost& host) { return qel_core::element::display_object(host, info); });
}

// The display object of the window's display, or null.
JSValue window_display(JSContext* ctx, const std::vector<DisplayRecord>& displays, const WindowStateRecord& record) {
  if (!record.has_display) return JS_NULL;
  for (const DisplayRecord& d : displays)
    if (d.id == record.display_id) return display_value(ctx, d);
  return JS_NULL;
}

JSValue window_state_value(JSContext* ctx, const std::vector<DisplayRecord>& displays,
                           const WindowStateRecord* record) {
  if (record == nullptr) return JS_NULL;
  JSValue object = JS_NewObject(ctx);
  if (JS_IsException(object)) return undefined_after_failure(ctx, JS_UNDEFINED);
  if (!set(ctx, object, "mode", JS_NewString(ctx, mode_name(record->mode))) ||
      !set(ctx, object, "minimized", JS_NewBool(ctx, record->minimized)) ||
      !set(ctx, object, "visible", JS_NewBool(ctx, record->visible)) ||
      !set(ctx, object, "focused", JS_NewBool(ctx, record->focused)) ||
      !set(ctx, object, "bounds", rect_to_value(ctx, record->bounds)) ||
      !set(ctx, object, "contentBounds", rect_to_value(ctx, record->content_bounds)) ||
      !set(ctx, object, "placement", placement_value(ctx, record->placement)) ||
      !set(ctx, object, "display", window_display(ctx, displays, *record)) ||
      !set(ctx, object, "scaleFactor", scale_number(ctx, record->scale_factor)))
    return undefined_after_failure(ctx, object);
  return object;
}

void refresh_window_states(JSContext* ctx, JSValueConst displays_array, const WindowStateRecord* current) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  signals::write_signal(ctx, *st, st->environment_slots[13], displays_array);
  std::vector<DisplayRecord> displays = *st->windows.displays.borrow();
  write_slot(ctx, *st, 12, window_state_value(ctx, displays, current));
  std::vector<RegisteredWindow> windows;
  {
    auto list = st->windows.windows.borrow();
    for (const auto& entry : *list)
      if (entry) windows.push_back(*entry);
  }
  for (const RegisteredWindow& w : windows) {
    JSValue value = window_state_value(ctx, displays, w.state ? &*w.state : nullptr);
    signals::write_signal(ctx, *st, w.state_signal, value);
    JS_FreeValue(ctx, value);
  }
}

WindowStateRecord record_of(const qel_core::ambient::WindowState& w) {
  const auto mode = [](uint8_t m) { return m <= 2 ? static_cast<WindowMode>(m) : WindowMode::Normal; };
  const auto rect = [](const qel_core::ambient::Rect& r) { return Rect{r.x, r.y, r.width, r.height}; };
  WindowStateRecord r;
  r.has_display = w.display.has_value();
  r.display_id = w.display.value_or(0);
  r.bounds = rect(w.bounds);
  r.content_bounds = rect(w.content_bounds);
  r.placement = {mode(w.mode), {w.placement[0], w.placement[1], w.placement[2], w.placement[3]}};
  r.scale_factor = w.scale_factor;
  r.minimized = w.minimized;
  r.visible = w.visible;
  r.focused = w.focused;
  r.mode = mode(w.mode);
  return r;
}

namespace {

namespace ev = qel_core::records;

// {height, left, right}: the title bar's height, the width the window's
// own buttons take on the left and the caption buttons on the right.
JSValue title_bar_value(JSContext* ctx, const std::array<float, 4>& metrics) {
  JSValue object = JS_NewObject(ctx);
  if (JS_IsException(object)) return undefined_after_failure(ctx, JS_UNDEFINED);
  if (!set(ctx, object, "height", globals::integer_or_float(ctx, metrics[0])) ||
      !set(ctx, object, "left", globals::integer_or_float(ctx, metrics[3])) ||
      !set(ctx, object, "right", globals::integer_or_float(ctx, metrics[1])))
    return undefined_after_failure(ctx, object);
  return object;
}

// An object of one property (undefined when it could not be made).
JSValue one_property(JSContext* ctx, const char* name, JSValue value) {
  JSValue object = JS_NewObject(ctx);
  if (JS_IsException(object)) {
    JS_FreeValue(ctx, value);
    return undefined_after_failure(ctx, JS_UNDEFINED);
  }
  if (!set(ctx, object, name, value)) return undefined_after_failure(ctx, object);
  return object;
}

bool bounds_changed(const Rect& a, const Rect& b) {
  return !(a.x == b.x) || !(a.y == b.y) || !(a.width == b.width) || !(a.height == b.height);
}

// The state's changes since `old`, told to the window's listeners in their
// fixed order.
void tell_changes(JSContext* ctx, uint32_t node, const WindowStateRecord& old, const WindowStateRecord& now,
                  const std::vector<DisplayRecord>& displays) {
  if (old.focused != now.focused) {
    emit_window_event(ctx, node, WindowEventNumber::FocusChange,
                      one_property(ctx, "focused", JS_NewBool(ctx, now.focused)));
  }
  if (old.mode != now.mode || old.minimized != now.minimized) {
    JSValue data = one_property(ctx, "mode", JS_NewString(ctx, mode_name(now.mode)));
    if (JS_IsObject(data) && !set(ctx, data, "minimized", JS_NewBool(ctx, now.minimized))) {
      data = undefined_after_failure(ctx, data);
    }
    emit_window_event(ctx, node, WindowEventNumber::ModeChange, data);
  }
  if (bounds_changed(old.bounds, now.bounds)) {
    emit_window_event(ctx, node, WindowEventNumber::BoundsChange,
                      one_property(ctx, "bounds", rect_to_value(ctx, now.bounds)));
  }
  // A move to another display, or to one from none; leaving every display
  // tells nothing.
  if (now.has_display && (!old.has_display || old.display_id != now.display_id)) {
    for (const DisplayRecord& d : displays) {
      if (d.id != now.display_id) continue;
      emit_window_event(ctx, node, WindowEventNumber::DisplayChange,
                        one_property(ctx, "display", display_value(ctx, d)));
      break;
    }
  }
}

const char* close_reason(uint8_t reason) {
  static constexpr const char* kReasons[] = {"closeButton", "shortcut", "menu", "taskbar", "system"};
  return reason < std::size(kReasons) ? kReasons[reason] : nullptr;
}

void queue_rethrow(JSContext* ctx) {
  JSValue error = JS_GetException(ctx);
  if (JS_EnqueueJob(ctx, host::rethrow_job, 1, &error) < 0) JS_FreeValue(ctx, JS_GetException(ctx));
  JS_FreeValue(ctx, error);
}

}  // namespace

void register_window(JSContext* ctx, uint32_t node) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  RegisteredWindow entry;
  entry.node = node;
  entry.state_signal = signals::create_signal_node(ctx, *st, JS_NULL);
  JSValue title_bar = title_bar_value(ctx, {});
  entry.title_bar_signal = signals::create_signal_node(ctx, *st, title_bar);
  JS_FreeValue(ctx, title_bar);
  st->windows.windows.borrow_mut()->push_back(std::move(entry));
}

void forget_window(JSContext* ctx, uint32_t node) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  auto list = st->windows.windows.borrow_mut();
  for (std::optional<RegisteredWindow>& entry : *list) {
    if (entry && entry->node == node) entry.reset();
  }
}

void add_window_listener(JSContext* ctx, uint32_t node, WindowEventNumber event, JSValueConst function) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  st->windows.listeners.borrow_mut()->push_back({handles::HeldValue::dup(ctx, function), node, event});
}

void emit_window_event(JSContext* ctx, uint32_t node, WindowEventNumber event, JSValue data) {
  handles::Value held(ctx, data);
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  std::vector<handles::Value> functions;
  {
    auto listeners = st->windows.listeners.borrow();
    for (const WindowListener& l : *listeners) {
      if (l.node == node && l.event == event) functions.push_back(handles::Value::dup(ctx, l.function.get()));
    }
  }
  for (const handles::Value& function : functions) {
    const qel_core::reactive::ObserverGuard untracked = qel_core::reactive::suspend_observer();
    JSValueConst arg = held.get();
    handles::Value result(ctx, JS_Call(ctx, function.get(), JS_UNDEFINED, 1, &arg));
    qel_core::reactive::restore_observer(untracked);
    if (result.is_exception()) queue_rethrow(ctx);
  }
}

void dispatch_window_event(JSContext* ctx, uint32_t node, const ev::WindowEvent& event) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  qel_core::reactive::RuntimeScope scope(*st->reactive);
  if (event.code == ev::WindowEvent::kState && event.state != nullptr) {
    const WindowStateRecord now = record_of(*event.state);
    std::optional<WindowStateRecord> old;
    std::optional<signals::ReactiveHandle> signal;
    {
      auto list = st->windows.windows.borrow_mut();
      for (std::optional<RegisteredWindow>& entry : *list) {
        if (!entry || entry->node != node) continue;
        old = std::exchange(entry->state, now);
        signal = entry->state_signal;
        break;
      }
    }
    if (signal) {
      const std::vector<DisplayRecord> displays = *st->windows.displays.borrow();
      JSValue value = window_state_value(ctx, displays, &now);
      signals::write_signal(ctx, *st, *signal, value);
      JS_FreeValue(ctx, value);
      // The first state only sets the window's state.
      if (old) tell_changes(ctx, node, *old, now, displays);
    }
  } else if (event.code == ev::WindowEvent::kTitleBar) {
    std::optional<signals::ReactiveHandle> signal;
    {
      auto list = st->windows.windows.borrow();
      for (const std::optional<RegisteredWindow>& entry : *list) {
        if (entry && entry->node == node) signal = entry->title_bar_signal;
      }
    }
    if (signal) {
      JSValue value = title_bar_value(ctx, event.metrics);
      signals::write_signal(ctx, *st, *signal, value);
      JS_FreeValue(ctx, value);
    }
  } else if (event.code == ev::WindowEvent::kCloseRequested) {
    const char* reason = close_reason(event.argument);
    emit_window_event(ctx, node, WindowEventNumber::ClosePress,
                      one_property(ctx, "reason", reason != nullptr ? JS_NewString(ctx, reason) : JS_UNDEFINED));
  }
  JSValue written = signals::finish_call(ctx, *st, JS_UNDEFINED);
  if (JS_IsException(written)) queue_rethrow(ctx);
}

}  // namespace qel_js::ui::window

namespace qel_js::host {

void update_displays(JsHost& host, const std::vector<window::DisplayRecord>& records) {
  enter_js(host, [&](JSContext* ctx) {
    state::JsContextState* st = state::context_state(ctx);
    if (st == nullptr) return;
    st->windows.displays.replace(records);
    JSValue array = JS_NewArray(ctx);
    bool made = !JS_IsException(array);
    for (uint32_t i = 0; made && i < records.size(); ++i) {
      JSValue display = window::display_value(ctx, records[i]);
      if (JS_IsUndefined(display) || JS_SetPropertyUint32(ctx, array, i, display) < 0) made = false;
    }
    if (!made) {
      JS_FreeValue(ctx, array);
      JS_FreeValue(ctx, JS_GetException(ctx));
      array = JS_UNDEFINED;
    }
    std::optional<window::WindowStateRecord> current = *st->windows.current.borrow();
    // One batch: what reads several of the slots runs once.
    {
      namespace reactive = qel_core::reactive;
      reactive::RuntimeScope scope(*st->reactive);
      const reactive::BatchToken token = reactive::begin_batch();
      window::refresh_window_states(ctx, array, current ? &*current : nullptr);
      reactive::end_batch(token);
    }
    JS_FreeValue(ctx, array);
  });
}

}  // namespace qel_js::host
