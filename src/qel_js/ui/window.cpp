#include "qel_js/ui/window.h"

#include <cmath>

#include "qel_core/element/script_values.h"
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
    JSValue value = window_state_value(ctx, displays, &w.state);
    signals::write_signal(ctx, *st, w.state_signal, value);
    JS_FreeValue(ctx, value);
  }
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
