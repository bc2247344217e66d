/*
 * Turns one `onMenu` event into at most one script call. `on_menu` reads the event's `id`, then
 * `registered`, then `closed`, and the first of the last two that applies decides the path: the
 * answer to a shortcut registration, the close callback, or a search for the callback filed under
 * the id. The paths share the registries in the context state. A function is copied or moved out
 * of its registry before it is called, so no borrow is held while script runs, and an exception it
 * throws becomes the handler's own.
 */
#include "qel_js/ui/desktop_events.h"

#include <cmath>
#include <optional>
#include <utility>

#include "qel_js/context/state.h"
#include "qel_js/ui/menus.h"

namespace qel_js::inline ui::desktop_events {
namespace {

bool is_absent(JSValueConst value) { return JS_IsUndefined(value) || JS_IsNull(value); }

// The callback of the first entry filed under `id` in `list`.
std::optional<handles::Value> find_in(JSContext* ctx, const borrow::BorrowCell<MenuList>& cell, uint32_t id) {
  auto list = cell.borrow();
  for (const MenuEntry& entry : *list) {
    // The duplicate gives the caller its own reference, so the function stays alive after the
    // borrow ends, even if the callback empties the list it was filed in while it runs.
    if (entry.id == id) return handles::Value::dup(ctx, entry.callback.get());
  }
  return std::nullopt;
}

// The callback registered under `id`, searched in the registries' order.
std::optional<handles::Value> find_callback(JSContext* ctx, state::JsContextState& st, uint32_t id) {
  DesktopRegistries& r = st.desktop_registries;
  for (const auto& list : r.application_menus)
    if (auto found = find_in(ctx, list, id)) return found;
  if (auto found = find_in(ctx, r.popup_menu, id)) return found;
  for (const auto& list : r.tray)
    if (auto found = find_in(ctx, list, id)) return found;
  {
    // The inner scope ends the map's borrow before the shortcuts are borrowed. An event carries a
    // callback id but no map key, so every list in the map is walked until one holds the id.
    auto map = st.item_callbacks.map.borrow();
    for (const auto& [key, list] : *map) {
      for (const auto& [callback_id, callback] : list) {
        if (callback_id == id) return handles::Value::dup(ctx, callback.get());
      }
    }
  }
  auto shortcuts = r.shortcuts.borrow();
  for (const ShortcutEntry& entry : *shortcuts) {
    if (entry.id == id) return handles::Value::dup(ctx, entry.callback.get());
  }
  return std::nullopt;
}

// Calls `function` with `this` undefined, dropping its result; false when
// it threw (the exception stays pending).
bool call_and_drop(JSContext* ctx, JSValueConst function, int argc, JSValueConst* argv) {
  handles::Value result(ctx, JS_Call(ctx, function, JS_UNDEFINED, argc, argv));
  return !result.is_exception();
}

// A menu closed: the close callback runs once.
JSValue run_close_callback(JSContext* ctx, state::JsContextState& st) {
  // The slot is emptied before the call, so a callback that stores a new close callback keeps it,
  // and a second close event finds nothing to run.
  handles::HeldValue callback = std::exchange(st.desktop_registries.close_callback, handles::HeldValue());
  if (!callback || is_absent(callback.get())) return JS_UNDEFINED;
  return call_and_drop(ctx, callback.get(), 0, nullptr) ? JS_UNDEFINED : JS_EXCEPTION;
}

// The answer to a global-shortcut registration: the answer function learns
// the outcome; a refused shortcut is withdrawn with every entry of its id.
JSValue answer_registration(JSContext* ctx, state::JsContextState& st, uint32_t id, bool registered) {
  handles::HeldValue answer;
  std::vector<ShortcutEntry> withdrawn;
  {
    auto shortcuts = st.desktop_registries.shortcuts.borrow_mut();
    for (ShortcutEntry& entry : *shortcuts) {
      if (entry.id != id) continue;
      // Only the first entry of the id gives up its answer function. With ids 3, 4, 3 filed and 3
      // refused, the first entry's answer gets false, both entries of id 3 are withdrawn, and the
      // second one's answer is released uncalled. The entry of id 4 is kept.
      answer = std::exchange(entry.answer, handles::HeldValue());
      break;
    }
    if (!registered) {
      std::vector<ShortcutEntry> kept;
      for (ShortcutEntry& entry : *shortcuts) (entry.id == id ? withdrawn : kept).push_back(std::move(entry));
      *shortcuts = std::move(kept);
    }
  }
  // The withdrawn values are released here, outside the borrow.
  withdrawn.clear();
  if (!answer || is_absent(answer.get())) return JS_UNDEFINED;
  JSValue arg = JS_NewBool(ctx, registered);
  return call_and_drop(ctx, answer.get(), 1, &arg) ? JS_UNDEFINED : JS_EXCEPTION;
}

}  // namespace

// The range checks come first because casting a double that does not fit uint32_t is undefined
// behaviour in C++. What remains is truncated: 7.9 gives 7 and 0.5 gives 0.
uint32_t event_id(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return 0xFFFF'FFFFu;
  return static_cast<uint32_t>(value);
}

JSValue on_menu(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  JSValueConst event = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (!JS_IsObject(event)) return JS_UNDEFINED;

  handles::Value id_value(ctx, JS_GetPropertyStr(ctx, event, "id"));
  if (id_value.is_exception()) return JS_EXCEPTION;
  double id_number = NAN;
  // A missing `id` leaves NaN here, which `event_id` turns into 0. Id 0 is still searched like any
  // other, so an entry filed under 0 can run.
  if (!JS_IsUndefined(id_value.get()) && JS_ToFloat64(ctx, &id_number, id_value.get()) < 0) return JS_EXCEPTION;
  const uint32_t id = event_id(id_number);
  handles::Value registered(ctx, JS_GetPropertyStr(ctx, event, "registered"));
  if (registered.is_exception()) return JS_EXCEPTION;

  // Presence decides here, not truth: `registered: false` is an answer too, and such an event
  // never reaches the `closed` check or the search.
  if (!is_absent(registered.get())) {
    const int r = JS_ToBool(ctx, registered.get());
    if (r < 0) return JS_EXCEPTION;
    return answer_registration(ctx, *st, id, r > 0);
  }

  handles::Value closed(ctx, JS_GetPropertyStr(ctx, event, "closed"));
  if (closed.is_exception()) return JS_EXCEPTION;
  if (!is_absent(closed.get())) {
    const int c = JS_ToBool(ctx, closed.get());
    if (c < 0) return JS_EXCEPTION;
    // A true `closed` ends here even when no close callback waits, so the id of a close event
    // never chooses an item. A false one goes on to the search.
    if (c > 0) return run_close_callback(ctx, *st);
  }

  std::optional<handles::Value> callback = find_callback(ctx, *st, id);
  if (!callback) return JS_UNDEFINED;
  const auto& bounds_ids = st->desktop_registries.bounds_ids;
  // Without the zero check, bounds ids {0, 9} would make an event of id 0 match the empty first
  // slot and hand its callback an argument.
  if (id != 0 && (id == bounds_ids[0] || id == bounds_ids[1])) {
    handles::Value bounds(ctx, JS_GetPropertyStr(ctx, event, "bounds"));
    if (bounds.is_exception()) return JS_EXCEPTION;
    handles::Value arg(ctx, JS_NewObject(ctx));
    if (arg.is_exception()) return JS_EXCEPTION;
    // JS_SetPropertyStr takes over the value's reference, even when it fails, so `bounds` has to
    // give up its own here or the value would be freed twice.
    JSValue given = is_absent(bounds.get()) ? JS_NULL : bounds.release();
    if (JS_SetPropertyStr(ctx, arg.get(), "bounds", given) < 0) return JS_EXCEPTION;
    JSValue a = arg.get();
    return call_and_drop(ctx, callback->get(), 1, &a) ? JS_UNDEFINED : JS_EXCEPTION;
  }
  return call_and_drop(ctx, callback->get(), 0, nullptr) ? JS_UNDEFINED : JS_EXCEPTION;
}

void release_registries(DesktopRegistries& registries) {
  for (auto& list : registries.application_menus) list.take();
  registries.popup_menu.take();
  for (auto& list : registries.tray) list.take();
  registries.shortcuts.take();
  registries.close_callback.reset();
}

}  // namespace qel_js::ui::desktop_events
