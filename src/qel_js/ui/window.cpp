/*
 * Turns the platform's window and display records into script objects, stores them in reactive
 * signals and tells the script's listeners what changed. The context's record holds the list of
 * windows, their listeners, the displays and a version signal that is bumped when a window is
 * added or removed. A platform event enters at dispatch_window_event, which updates the entry,
 * writes its signal and then emits events; a hidden window goes on to close_window. A display
 * change enters at update_displays, which rebuilds the values that depend on displays. Lists are
 * borrowed just long enough to copy or move out what is needed, and script functions are called
 * after the borrow has ended.
 */
#include "qel_js/ui/window.h"

#include <algorithm>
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
#include "qel_js/dom/dom.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/records/node_id.h"

namespace qel_js::inline ui::window {
namespace {

// Sets a property; false (with the exception pending) when it failed.
bool set(JSContext* ctx, JSValueConst object, const char* name, JSValue value) {
  // Takes over the value whether or not it succeeds, since JS_SetPropertyStr frees it on failure
  // too. An exception passed as value is reported as failure, so callers can nest the constructor
  // call in the argument without checking it first.
  if (JS_IsException(value)) return false;
  return JS_SetPropertyStr(ctx, object, name, value) >= 0;
}

// Frees the half-built object and takes the pending exception off the context. Without that, the
// caller would go on with undefined while an unrelated later call seemed to have thrown.
JSValue undefined_after_failure(JSContext* ctx, JSValue partial) {
  JS_FreeValue(ctx, partial);
  JS_FreeValue(ctx, JS_GetException(ctx));
  return JS_UNDEFINED;
}

// An integer when the value is integral and fits in 32 bits, else a float.
JSValue scale_number(JSContext* ctx, double value) {
  // 2.0 becomes the integer 2 and 1.5 stays a float. NaN fails the comparison with itself, and
  // infinity fails the range test, so neither reaches the cast to int32_t, which would be
  // undefined behaviour for them.
  if (std::trunc(value) == value && value >= INT32_MIN && value <= INT32_MAX)
    return JS_NewInt32(ctx, static_cast<int32_t>(value));
  return JS_NewFloat64(ctx, value);
}

JSValue placement_value(JSContext* ctx, const Placement& placement) {
  JSValue object = JS_NewObject(ctx);
  if (JS_IsException(object)) return undefined_after_failure(ctx, JS_UNDEFINED);
  if (!set(ctx, object, "mode", JS_NewString(ctx, mode_name(placement.mode))) ||
      !set(ctx, object, "bounds", rect_to_value(ctx, placement.restored_bounds)))
    return undefined_after_failure(ctx, object);
  return object;
}

// Casts the four fields to float, which holds whole numbers exactly up to 16,777,216 and may round
// larger ones.
qel_core::element::ScriptRect script_rect(const Rect& r) {
  return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width), static_cast<float>(r.height)};
}

// A value built through the script host; undefined when building failed,
// the pending exception taken and dropped.
template <class Build>
JSValue through_host(JSContext* ctx, Build build) {
  // The frame and both hosts live on this stack, so the build function must not keep a reference
  // to them after it returns.
  value_host::JsHostFrame frame{.ctx = ctx};
  value_host::ScriptValueHost inner(frame);
  script_host::ScriptHost host(inner);
  const qel_core::element::HostResult<qel_core::element::HostValue> made = build(host);
  if (!made) return undefined_after_failure(ctx, JS_UNDEFINED);
  return script_host::ScriptHost::value_of(*made);
}

// Takes over the value: the signal write leaves the caller's reference alone, so it is freed here.
// Do not free the value again after this call.
void write_slot(JSContext* ctx, state::JsContextState& st, size_t slot, JSValue value) {
  signals::write_signal(ctx, st, st.environment_slots[slot], value);
  JS_FreeValue(ctx, value);
}

}  // namespace

// Any mode other than the two named cases reads as "normal", so the result is never null.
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
  // A display without a known refresh rate leaves the field of info as it was constructed.
  if (display.refresh_rate) info.refresh_rate = static_cast<float>(*display.refresh_rate);
  for (const Rect& cutout : display.cutouts) info.cutouts.push_back(script_rect(cutout));
  return through_host(ctx,
                      [&](qel_core::element::ValueHost& host) { return qel_core::element::display_object(host, info); });
}

// The display object of the window's display, or null.
JSValue window_display(JSContext* ctx, const std::vector<DisplayRecord>& displays, const WindowStateRecord& record) {
  // The flag decides, not the id: record_of stores id 0 for a window without a display, which
  // would otherwise match a display whose id is 0. A window whose display is not in the list also
  // gets null.
  if (!record.has_display) return JS_NULL;
  for (const DisplayRecord& d : displays)
    if (d.id == record.display_id) return display_value(ctx, d);
  return JS_NULL;
}

// Null stands for "no state known", while undefined means the object could not be built. The
// caller owns the returned value and must free it.
JSValue window_state_value(JSContext* ctx, const std::vector<DisplayRecord>& displays,
                           const WindowStateRecord* record) {
  if (record == nullptr) return JS_NULL;
  JSValue object = JS_NewObject(ctx);
  if (JS_IsException(object)) return undefined_after_failure(ctx, JS_UNDEFINED);
  // The chain builds one value at a time, so after a failure the later ones are not made and there
  // is nothing more to free. A rectangle or placement that could not be built arrives as
  // undefined, not as an exception: that property is then undefined and the object still stands.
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

// Writes the display array to slot 13, the current window's state to slot 12, and then the state
// signals of the listed windows. The states look up their display in the context's stored display
// records, not in displays_array, so those records must be replaced before this call.
void refresh_window_states(JSContext* ctx, JSValueConst displays_array, const WindowStateRecord* current) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  signals::write_signal(ctx, *st, st->environment_slots[13], displays_array);
  std::vector<DisplayRecord> displays = *st->windows.displays.borrow();
  write_slot(ctx, *st, 12, window_state_value(ctx, displays, current));
  // The states and signal handles are copied out first, so the window list is not borrowed while
  // signals are written. Entries whose signal was handed in to add_window are left out.
  std::vector<std::pair<std::optional<WindowStateRecord>, signals::ReactiveHandle>> windows;
  {
    auto list = st->windows.windows.borrow();
    for (const WindowEntry& entry : *list)
      if (!entry.borrowed_state_signal) windows.emplace_back(entry.state, entry.state_signal);
  }
  for (const auto& [state, signal] : windows) {
    // A window that has had no state event yet has no stored state, and its signal is set to null.
    JSValue value = window_state_value(ctx, displays, state ? &*state : nullptr);
    signals::write_signal(ctx, *st, signal, value);
    JS_FreeValue(ctx, value);
  }
}

// Copies the platform's record into the form stored in a WindowEntry. Mode numbers above 2 become
// Normal, so 7 does not turn into an enum value that nothing handles. The placement carries the
// same mode as the window, next to the bounds to restore.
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
  // The order in metrics differs from the order of the properties: {32, 140, 0, 8} gives height
  // 32, left 8 and right 140. Index 2 is not read.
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
  // Takes over the value on every path, including the one where the object cannot be made, so
  // callers can build it in the argument list. If the value itself is an exception, the result is
  // undefined and nothing stays pending.
  JSValue object = JS_NewObject(ctx);
  if (JS_IsException(object)) {
    JS_FreeValue(ctx, value);
    return undefined_after_failure(ctx, JS_UNDEFINED);
  }
  if (!set(ctx, object, name, value)) return undefined_after_failure(ctx, object);
  return object;
}

// Compares exactly, with no tolerance: a difference in a single field is enough to count as a
// change.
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
  // Mode and minimized share one event. Minimizing a normal window leaves the mode as it was and
  // sends a single {mode: "normal", minimized: true}; going from minimized to maximized also sends
  // one event, not two.
  if (old.mode != now.mode || old.minimized != now.minimized) {
    JSValue data = one_property(ctx, "mode", JS_NewString(ctx, mode_name(now.mode)));
    // If the object could not be made, data is undefined and the second property is skipped. The
    // listeners are still called, with undefined as their argument.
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
    // The event needs the full display record. If the new id is not in the list, no event is sent;
    // the loop stops at the first match.
    for (const DisplayRecord& d : displays) {
      if (d.id != now.display_id) continue;
      emit_window_event(ctx, node, WindowEventNumber::DisplayChange,
                        one_property(ctx, "display", display_value(ctx, d)));
      break;
    }
  }
}

// Returns null for a number past the table, and the caller then sends an undefined reason. This
// numbering differs from the one in close_flow_reason: 1 is "shortcut" here and "escape" there, so
// the two must not be swapped.
const char* close_reason(uint8_t reason) {
  static constexpr const char* kReasons[] = {"closeButton", "shortcut", "menu", "taskbar", "system"};
  return reason < std::size(kReasons) ? kReasons[reason] : nullptr;
}

// Moves the pending exception into a job, which lets the current loop or event go on and raises
// the error later. JS_EnqueueJob takes its own reference to the argument, so the one held here is
// freed in either case. If the job cannot be queued, the exception from that attempt is dropped as
// well.
void queue_rethrow(JSContext* ctx) {
  JSValue error = JS_GetException(ctx);
  if (JS_EnqueueJob(ctx, host::rethrow_job, 1, &error) < 0) JS_FreeValue(ctx, JS_GetException(ctx));
  JS_FreeValue(ctx, error);
}

}  // namespace

// Unlike close_reason, a number past the table gives the name at kCloseReason, so the window's
// dispatcher gets a string for any number.
const char* close_flow_reason(uint8_t reason) {
  static constexpr const char* kReasons[] = {"closePress", "escape", "blur", "parentClose", "close"};
  return reason < std::size(kReasons) ? kReasons[reason] : kReasons[kCloseReason];
}

// The empty initializer sets all four metrics to zero, giving height, left and right of 0. It
// serves as the title bar value of a new window and of one being removed.
JSValue zero_title_bar(JSContext* ctx) { return title_bar_value(ctx, {}); }

// Returns the same object for the life of the context's record, made on the first call. The caller
// gets a reference of its own to free. A failed allocation is returned as an exception and stays
// pending, unlike in the value builders above.
JSValue context_key(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  if (!st->windows.context_key) {
    JSValue key = JS_NewObject(ctx);
    if (JS_IsException(key)) return key;
    st->windows.context_key = handles::HeldValue(ctx, key);
  }
  return JS_DupValue(ctx, st->windows.context_key.get());
}

// Reads a signal so that the running computation depends on it, and returns a reference the caller
// must free. A missing runtime, a disposed signal or a cell without a script value all give
// undefined.
JSValue read_tracked(JSContext* ctx, signals::ReactiveHandle handle) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->reactive == nullptr) return JS_UNDEFINED;
  qel_core::reactive::ValueRef cell;
  {
    qel_core::reactive::RuntimeScope scope(*st->reactive);
    // The read below goes by the index alone, so the whole handle must be checked first; an index
    // does not tell whether its node is still the one meant.
    if (!st->reactive->live(handle)) return JS_UNDEFINED;
    cell = qel_core::reactive::track_and_get(handle.index);
  }
  const signals::ScriptValue* held = qel_core::reactive::value_as<signals::ScriptValue>(cell);
  return held != nullptr ? JS_DupValue(ctx, held->get()) : JS_UNDEFINED;
}

namespace {

// A signal node that belongs to the context, not to the owner current now.
signals::ReactiveHandle context_signal(JSContext* ctx, state::JsContextState& st, JSValueConst value) {
  qel_core::reactive::RuntimeScope scope(*st.reactive);
  // With no owner on top, the new node is not disposed along with the computation that happens to
  // run, so remove_window has to dispose of such nodes itself. The pop below must match this push,
  // or nodes made later by that computation would lose their owner too.
  const qel_core::reactive::OwnerGuard guard = qel_core::reactive::push_owner(qel_core::reactive::kNone);
  const signals::ReactiveHandle made = signals::create_signal_node(ctx, st, value);
  qel_core::reactive::pop_owner(guard);
  return made;
}

signals::ReactiveHandle version_signal(JSContext* ctx, state::JsContextState& st) {
  if (!st.windows.version) {
    // Not owned by whatever computation runs now: it lives with the context.
    st.windows.version = context_signal(ctx, st, JS_NewInt32(ctx, 0));
  }
  return *st.windows.version;
}

}  // namespace

// The value read is thrown away; what counts is the dependency. A computation that calls this runs
// again after add_window or remove_window has bumped the version.
void read_windows_version(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->reactive == nullptr) return;
  JS_FreeValue(ctx, read_tracked(ctx, version_signal(ctx, *st)));
}

void bump_windows_version(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->reactive == nullptr) return;
  const signals::ReactiveHandle version = version_signal(ctx, *st);
  handles::Value now(ctx, signals::current_value(ctx, *st, version));
  // A value that is not a number counts as 0, so the next version is 1. The result is written as a
  // float, which lets the count go past the 32-bit range: 0 becomes 1 when a window is added and 2
  // when it is removed.
  double n = 0;
  if (JS_IsNumber(now.get())) JS_ToFloat64(ctx, &n, now.get());
  handles::Value next(ctx, JS_NewFloat64(ctx, n + 1));
  qel_core::reactive::RuntimeScope scope(*st->reactive);
  signals::write_signal(ctx, *st, version, next.get());
}

// Takes references of its own to the two script values, so the caller keeps and frees its own. It
// does not look for an entry with the same node; has_window answers that question.
void add_window(JSContext* ctx, std::string id, uint32_t node, bool element, JSValueConst node_or_dispatcher,
                JSValueConst ref, std::optional<signals::ReactiveHandle> state_signal) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->reactive == nullptr) return;
  WindowEntry entry;
  entry.id = std::move(id);
  entry.node = node;
  entry.element = element;
  entry.node_or_dispatcher = handles::HeldValue::dup(ctx, node_or_dispatcher);
  entry.ref = handles::HeldValue::dup(ctx, ref);
  // Records who owns the state signal. A borrowed one is neither reset nor disposed of in
  // remove_window, as it belongs to whoever passed it in. A window without one gets its own
  // signal, starting at null.
  entry.borrowed_state_signal = state_signal.has_value();
  entry.state_signal = state_signal ? *state_signal : context_signal(ctx, *st, JS_NULL);
  handles::Value title_bar(ctx, zero_title_bar(ctx));
  entry.title_bar_signal = context_signal(ctx, *st, title_bar.get());
  // The entry must be in the list before the version is bumped, since the computations woken by
  // the bump may look the window up.
  st->windows.windows.borrow_mut()->push_back(std::move(entry));
  bump_windows_version(ctx);
}

bool has_window(JSContext* ctx, uint32_t node) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return false;
  auto list = st->windows.windows.borrow();
  return std::any_of(list->begin(), list->end(), [&](const WindowEntry& e) { return e.node == node; });
}

// The reference returned is the caller's to free. No value means no window has the id, which stays
// distinct from a window whose ref is undefined.
std::optional<JSValue> ref_of_id(JSContext* ctx, std::string_view id) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return std::nullopt;
  auto list = st->windows.windows.borrow();
  for (const WindowEntry& e : *list)
    if (e.id == id) return JS_DupValue(ctx, e.ref.get());
  return std::nullopt;
}

// The owner stored here is disposed of as the last step of remove_window. A node that is not in
// the list is ignored.
void set_content_owner(JSContext* ctx, uint32_t node, qel_core::reactive::OptionalHandle owner) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  auto list = st->windows.windows.borrow_mut();
  for (WindowEntry& e : *list)
    if (e.node == node) e.content_owner = owner;
}

// Takes a window off the list and ends everything tied to it; the order of the steps matters.
// Signals get their closing values while their nodes still live, then the Close listeners run, and
// after that listeners, signals and the content's owner go.
void remove_window(JSContext* ctx, uint32_t node) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->reactive == nullptr) return;
  std::optional<WindowEntry> removed;
  {
    auto list = st->windows.windows.borrow_mut();
    const auto at = std::find_if(list->begin(), list->end(), [&](const WindowEntry& e) { return e.node == node; });
    if (at == list->end()) return;
    // The entry leaves the list before any script runs. If a Close listener closes the same window
    // again, the nested call finds no entry and returns, so the event is not told twice.
    removed = std::move(*at);
    list->erase(at);
  }
  {
    qel_core::reactive::RuntimeScope scope(*st->reactive);
    if (!removed->borrowed_state_signal) signals::write_signal(ctx, *st, removed->state_signal, JS_NULL);
    handles::Value zeros(ctx, zero_title_bar(ctx));
    signals::write_signal(ctx, *st, removed->title_bar_signal, zeros.get());
  }
  bump_windows_version(ctx);
  // This must come before the listeners are taken out below, or nobody would hear the event.
  emit_window_event(ctx, node, WindowEventNumber::Close, JS_UNDEFINED);
  std::vector<WindowListener> dropped;
  {
    auto listeners = st->windows.listeners.borrow_mut();
    for (auto it = listeners->begin(); it != listeners->end();) {
      if (it->node == node) {
        // The listeners are moved aside and freed by the clear() below, after the borrow of the
        // list has ended.
        dropped.push_back(std::move(*it));
        it = listeners->erase(it);
      } else {
        ++it;
      }
    }
  }
  dropped.clear();
  qel_core::reactive::RuntimeScope scope(*st->reactive);
  if (!removed->borrowed_state_signal) signals::dispose_node(*st, removed->state_signal);
  signals::dispose_node(*st, removed->title_bar_signal);
  // Copied out because the reset on the next line destroys the entry that holds it.
  const qel_core::reactive::OptionalHandle owner = removed->content_owner;
  removed.reset();
  // The Close listeners ran in between and may have disposed of the owner already, so its handle
  // is checked again. The observer is suspended so that signals read by cleanup code do not become
  // dependencies of the computation that closed the window.
  if (owner.present() && qel_core::reactive::is_live_handle(owner)) {
    const qel_core::reactive::ObserverGuard untracked = qel_core::reactive::suspend_observer();
    qel_core::reactive::dispose_owner_handle(owner);
    qel_core::reactive::restore_observer(untracked);
  }
}

// Closing depends on the kind of window. An element's window just has its dispatcher called with
// the reason, and its entry stays; the root node sends a close command to the platform; any other
// window is removed here and its node detached. An unknown node gives undefined. An exception
// result stays pending for the caller to handle.
JSValue close_window(JSContext* ctx, uint32_t node, uint8_t reason) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->reactive == nullptr) return JS_UNDEFINED;
  std::optional<handles::Value> target;
  bool element = false;
  {
    auto list = st->windows.windows.borrow();
    for (const WindowEntry& e : *list) {
      if (e.node != node) continue;
      // Holds a reference of its own: remove_window frees the entry's reference, and the node is
      // still needed afterwards to detach it from the root.
      target.emplace(handles::Value::dup(ctx, e.node_or_dispatcher.get()));
      element = e.element;
      break;
    }
  }
  if (!target) return JS_UNDEFINED;
  if (element) {
    JSValue name = JS_NewString(ctx, close_flow_reason(reason));
    handles::Value result(ctx, JS_Call(ctx, target->get(), JS_UNDEFINED, 1, &name));
    JS_FreeValue(ctx, name);
    if (result.is_exception()) return JS_EXCEPTION;
  } else if (node == qel_core::records::kRootNode) {
    // The main window is the root node itself: the platform closes it
    // (and with it the application) as its close button would.
    if (!dom::push_op(ctx, qel_core::messages::OpRecord{qel_core::messages::ViewCommand{
                               qel_core::messages::ViewCommandKind::Desktop, node,
                               qel_core::messages::WindowCommand{.form = qel_core::messages::kWindowRequestForm,
                                                                 .inner = qel_core::messages::kCloseWindow}}}))
      return JS_EXCEPTION;
    return JS_UNDEFINED;
  } else {
    remove_window(ctx, node);
    // The node's parent is looked up after remove_window, because the Close listeners run in there
    // can change the tree.
    handles::Value root(ctx, dom::root_node(ctx));
    // A node that is under the root no longer (the mount that made it
    // went) is closed already.
    const dom::NodeRecord* record = dom::node_of(ctx, target->get());
    if (record != nullptr && record->parent != nullptr && !dom::remove_child(ctx, root.get(), target->get()))
      return JS_EXCEPTION;
  }
  return signals::finish_call(ctx, *st, JS_UNDEFINED);
}

uint32_t add_window_listener(JSContext* ctx, uint32_t node, WindowEventNumber event, JSValueConst function) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return 0;
  // Incremented before use, so the first id is 1 and the 0 returned without a context does not
  // match that listener.
  const uint32_t id = ++st->windows.listener_counter;
  st->windows.listeners.borrow_mut()->push_back({handles::HeldValue::dup(ctx, function), id, node, event});
  return id;
}

void remove_window_listener(JSContext* ctx, uint32_t id) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  // Declared outside the block, so the function is released after the borrow has ended. An unknown
  // id, or one whose window was removed earlier, is ignored.
  std::optional<WindowListener> gone;
  {
    auto listeners = st->windows.listeners.borrow_mut();
    const auto at =
        std::find_if(listeners->begin(), listeners->end(), [&](const WindowListener& l) { return l.id == id; });
    if (at == listeners->end()) return;
    gone = std::move(*at);
    listeners->erase(at);
  }
}

// Takes over data on every path, even when there is no context or no listener, so callers must not
// free it. All listeners get the same value, so a change one makes to the object is seen by the
// next.
void emit_window_event(JSContext* ctx, uint32_t node, WindowEventNumber event, JSValue data) {
  handles::Value held(ctx, data);
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  std::vector<handles::Value> functions;
  {
    auto listeners = st->windows.listeners.borrow();
    for (const WindowListener& l : *listeners) {
      // Collects references first and calls them later, which lets a listener add or remove
      // listeners while the event runs. One removed by an earlier listener is still called for
      // this event, and one added during it is not.
      if (l.node == node && l.event == event) functions.push_back(handles::Value::dup(ctx, l.function.get()));
    }
  }
  for (const handles::Value& function : functions) {
    // Listeners run without an observer, so signals they read do not become dependencies of a
    // computation that caused the event, for instance by closing a window.
    const qel_core::reactive::ObserverGuard untracked = qel_core::reactive::suspend_observer();
    JSValueConst arg = held.get();
    handles::Value result(ctx, JS_Call(ctx, function.get(), JS_UNDEFINED, 1, &arg));
    qel_core::reactive::restore_observer(untracked);
    // An error in one listener is raised later from a job; the remaining listeners still get the
    // event.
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
      for (WindowEntry& entry : *list) {
        if (entry.node != node) continue;
        // Stores the new state and hands back the previous one, which is empty for a window's
        // first state event. The comparison below needs both.
        old = std::exchange(entry.state, now);
        signal = entry.state_signal;
        break;
      }
    }
    if (signal) {
      const std::vector<DisplayRecord> displays = *st->windows.displays.borrow();
      // The signal is written before the listeners are told, so a listener that reads the window's
      // state gets the new one. A node without an entry gets neither.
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
      for (const WindowEntry& entry : *list) {
        if (entry.node == node) signal = entry.title_bar_signal;
      }
    }
    if (signal) {
      JSValue value = title_bar_value(ctx, event.metrics);
      signals::write_signal(ctx, *st, *signal, value);
      JS_FreeValue(ctx, value);
    }
  } else if (event.code == ev::WindowEvent::kCloseRequested) {
    // This event reports the request and leaves the window in the list. With an unknown reason
    // number the listeners still get an object, with reason set to undefined.
    const char* reason = close_reason(event.argument);
    emit_window_event(ctx, node, WindowEventNumber::ClosePress,
                      one_property(ctx, "reason", reason != nullptr ? JS_NewString(ctx, reason) : JS_UNDEFINED));
  } else if (event.code == ev::WindowEvent::kHidden && node != qel_core::records::kRootNode) {
    // The platform closed the window (its close button with the window
    // closing on press, or its owner going): the close flow runs as if
    // the script had closed it, with the platform's reason.
    handles::Value closed(ctx, close_window(ctx, node, event.argument));
    // No script called this, so an exception has no caller to go to and is raised from a job
    // instead.
    if (closed.is_exception()) queue_rethrow(ctx);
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
    // Comes before the refresh, which resolves each window's display against these records; in the
    // other order the states would show displays from the old list.
    st->windows.displays.replace(records);
    JSValue array = JS_NewArray(ctx);
    bool made = !JS_IsException(array);
    for (uint32_t i = 0; made && i < records.size(); ++i) {
      JSValue display = window::display_value(ctx, records[i]);
      // A single display that cannot be built or stored gives up the whole array, and the script
      // then sees undefined instead of a list with gaps. The property call frees the display on
      // failure, so it needs no freeing here.
      if (JS_IsUndefined(display) || JS_SetPropertyUint32(ctx, array, i, display) < 0) made = false;
    }
    if (!made) {
      JS_FreeValue(ctx, array);
      JS_FreeValue(ctx, JS_GetException(ctx));
      array = JS_UNDEFINED;
    }
    // A copy, so the current state is not borrowed while the signal writes in the batch wake
    // computations.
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
