/*
 * Answers script queries about windows: which one the caller is in, which exist, which has the
 * focus, and the state and title bar of the current one. The current window is the `WindowRef`
 * provided along the reactive owner chain, or the main window when none is provided. Values are
 * read through tracked signals, so a reactive caller follows them, and most results leave through
 * `signals::finish_call`. The window list is borrowed only while entries are compared or copied;
 * property reads and signal reads happen outside the borrow.
 */
#include "qel_js/ui/desktop_queries.h"

#include <optional>
#include <string>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_core/reactive/reactive_slots.h"
#include "qel_core/records/node_id.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/ui/device.h"
#include "qel_js/ui/reactive_exports.h"
#include "qel_js/ui/signals.h"
#include "qel_js/ui/window.h"
#include "qel_js/ui/window_ref.h"

namespace qel_js::inline ui::desktop_queries {
namespace {

namespace reactive = qel_core::reactive;

constexpr size_t kDisplaysSlot = 13;

// A reactive owner is current and not disposed (as while a component
// renders).
bool owner_current(const state::JsContextState& st) {
  if (st.reactive == nullptr) return false;
  const reactive::ReactiveRuntime& rt = *st.reactive;
  // The range check has to come first: an owner index past the nodes means no owner and must not
  // be looked up.
  return rt.owner < rt.nodes.size() && reactive::slot_kind(rt, rt.owner) != reactive::NodeKind::Free;
}

// The `WindowRef` the owner chain provides, if any (a new reference).
std::optional<JSValue> provided_ref(JSContext* ctx, const state::JsContextState& st) {
  if (!owner_current(st)) return std::nullopt;
  handles::Value key(ctx, window::context_key(ctx));
  // The failure is taken off the context and dropped, so no exception stays pending while the
  // caller goes on as if no ref were provided.
  if (key.is_exception()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  return reactive_exports::lookup_script_context(ctx, key.get());
}

// Gives nothing when the id cannot be read as text, and clears the pending exception in that case.
std::optional<std::string> id_of(JSContext* ctx, JSValueConst ref) {
  handles::Value id(ctx, JS_GetPropertyStr(ctx, ref, "id"));
  handles::CString text(ctx, id.get());
  if (!text.ok()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  return text.str();
}

// The current window's entry signals: the provided `WindowRef`'s entry,
// else the "main" entry; none when there is no such entry.
struct EntrySignals {
  signals::ReactiveHandle state;
  signals::ReactiveHandle title_bar;
};
// "main" is used only when no ref is provided. A provided ref with an unreadable id, or one that
// matches no entry, yields no entry and does not fall back to the main window.
std::optional<EntrySignals> current_entry(JSContext* ctx, state::JsContextState& st) {
  std::string id = "main";
  if (std::optional<JSValue> ref = provided_ref(ctx, st)) {
    handles::Value held(ctx, *ref);
    std::optional<std::string> provided = id_of(ctx, held.get());
    if (!provided) return std::nullopt;
    id = std::move(*provided);
  }
  auto list = st.windows.windows.borrow();
  // The two signal handles are copied out, so they can be read after the borrow has ended.
  for (const window::WindowEntry& e : *list)
    if (e.id == id) return EntrySignals{e.state_signal, e.title_bar_signal};
  return std::nullopt;
}

}  // namespace

// Returns a new reference the caller must free. A listed "main" entry wins; otherwise one ref is
// made and kept in the state, so repeated calls give the same object. A failed creation is
// returned and not kept, so the next call tries again.
JSValue main_window_ref(JSContext* ctx) {
  if (std::optional<JSValue> entry = window::ref_of_id(ctx, "main")) return *entry;
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_NULL;
  if (!st->windows.main_ref) {
    JSValue ref = window_ref::make_ref(ctx, "main", qel_core::records::kRootNode, JS_NULL);
    if (JS_IsException(ref)) return ref;
    st->windows.main_ref = handles::HeldValue(ctx, ref);
  }
  return JS_DupValue(ctx, st->windows.main_ref.get());
}

JSValue is_available(JSContext* ctx) { return JS_NewBool(ctx, window_ref::desktop_available(ctx)); }

JSValue displays(JSContext* ctx) { return device::slot_accessor(ctx, kDisplaysSlot); }

JSValue current_window(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  // The provided ref is found through the owner chain, so a call without a live owner throws and
  // does not quietly answer with the main window.
  if (st == nullptr || !owner_current(*st)) return JS_ThrowTypeError(ctx, "%s", kNoOwner);
  if (std::optional<JSValue> ref = provided_ref(ctx, *st)) return *ref;
  return main_window_ref(ctx);
}

JSValue windows(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_NewArray(ctx);
  window::read_windows_version(ctx);
  std::vector<handles::Value> refs;
  // Without desktop windows the main ref is put first, so the array is not empty on those
  // platforms.
  if (!window_ref::desktop_available(ctx)) {
    handles::Value main(ctx, main_window_ref(ctx));
    if (main.is_exception()) return JS_EXCEPTION;
    refs.push_back(std::move(main));
  }
  {
    auto list = st->windows.windows.borrow();
    for (const window::WindowEntry& e : *list) refs.push_back(handles::Value::dup(ctx, e.ref.get()));
  }
  handles::Value array(ctx, JS_NewArray(ctx));
  if (array.is_exception()) return JS_EXCEPTION;
  // `JS_SetPropertyUint32` takes over the released reference even when it fails; the refs not yet
  // reached are freed with the vector.
  for (uint32_t i = 0; i < refs.size(); ++i)
    if (JS_SetPropertyUint32(ctx, array.get(), i, refs[i].release()) < 0) return JS_EXCEPTION;
  return signals::finish_call(ctx, *st, array.release());
}

JSValue focused_window(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_NULL;
  window::read_windows_version(ctx);
  // Nodes and signals are copied first, so the list is not borrowed while the tracked reads run.
  std::vector<std::pair<uint32_t, signals::ReactiveHandle>> windows;
  {
    auto list = st->windows.windows.borrow();
    for (const window::WindowEntry& e : *list) windows.emplace_back(e.node, e.state_signal);
  }
  // Every window's state is read, so the caller follows all of them.
  std::optional<uint32_t> focused;
  for (const auto& [number, signal] : windows) {
    handles::Value state(ctx, window::read_tracked(ctx, signal));
    // The first focused window in list order wins. Later ones skip the property read, but their
    // signal has already been read above.
    if (focused || !JS_IsObject(state.get())) continue;
    handles::Value flag(ctx, JS_GetPropertyStr(ctx, state.get(), "focused"));
    if (JS_ToBool(ctx, flag.get()) > 0) focused = number;
  }
  JSValue result = JS_NULL;
  if (focused) {
    // The copy holds no refs, so the list is searched again by node; a window no longer listed by
    // then gives null.
    auto list = st->windows.windows.borrow();
    for (const window::WindowEntry& e : *list)
      if (e.node == *focused) result = JS_DupValue(ctx, e.ref.get());
  }
  return signals::finish_call(ctx, *st, result);
}

JSValue window_state(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || !window_ref::desktop_available(ctx)) return JS_NULL;
  const std::optional<EntrySignals> entry = current_entry(ctx, *st);
  if (!entry) {
    // With no entry there is no state signal to follow, so the list's version is read instead and
    // the caller can notice when the window appears.
    window::read_windows_version(ctx);
    return signals::finish_call(ctx, *st, JS_NULL);
  }
  return signals::finish_call(ctx, *st, window::read_tracked(ctx, entry->state));
}

// Works like `window_state`, but falls back to the zero title bar where that one gives null.
JSValue title_bar(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || !window_ref::desktop_available(ctx)) return window::zero_title_bar(ctx);
  const std::optional<EntrySignals> entry = current_entry(ctx, *st);
  if (!entry) {
    window::read_windows_version(ctx);
    return signals::finish_call(ctx, *st, window::zero_title_bar(ctx));
  }
  return signals::finish_call(ctx, *st, window::read_tracked(ctx, entry->title_bar));
}

}  // namespace qel_js::ui::desktop_queries
