/*
 * Ties one state record to each script runtime: a per-thread table owns the record, and the
 * context's opaque pointer gives direct access to it. Attaching sets both. Releasing runs the
 * dispose callbacks while the state can still be found, then clears both links, and only then
 * empties the record, with the context still alive to free script values. The record itself goes
 * last.
 */
#include "qel_js/context/state.h"

#include "qel_js/ui/signals.h"

#include <unordered_map>

namespace qel_js::inline context::state {
namespace {

// Runtime -> its context state. Owns the states.
std::unordered_map<JSRuntime*, std::unique_ptr<JsContextState>>& registry() {
  // Each thread has its own table, so no lock is needed, but a runtime attached on one thread is
  // not found from another.
  thread_local std::unordered_map<JSRuntime*, std::unique_ptr<JsContextState>> map;
  return map;
}

}  // namespace

JsContextState* context_state(JSContext* ctx) { return static_cast<JsContextState*>(JS_GetContextOpaque(ctx)); }

// For code that has only the runtime, as class finalizers do; null once the state has been
// released.
JsContextState* context_state_lookup(JSRuntime* rt) {
  auto& map = registry();
  auto it = map.find(rt);
  return it == map.end() ? nullptr : it->second.get();
}

JsContextState& attach(JSContext* ctx, std::unique_ptr<JsContextState> state) {
  // Taken before the move. Moving the `unique_ptr` does not move the record, so this reference and
  // the opaque pointer stay valid.
  JsContextState& ref = *state;
  JS_SetContextOpaque(ctx, &ref);
  registry()[JS_GetRuntime(ctx)] = std::move(state);
  return ref;
}

void release_context_data(JSContext* ctx) {
  JsContextState* st = context_state(ctx);
  // A second call finds the cleared pointer and does nothing.
  if (st == nullptr) return;
  // The system services' dispose callbacks, in list order.
  {
    // The callbacks are taken into a local first, so the loop does not walk the shared list while
    // they run.
    std::vector<host::DisposeCallback> callbacks = st->shared->dispose_callbacks.take();
    for (host::DisposeCallback& cb : callbacks)
      if (cb.callback && *cb.callback) (*cb.callback)();
  }
  // Unregister and detach: finalizers that run from here on find no state.
  std::unique_ptr<JsContextState> owned;
  {
    auto& map = registry();
    auto it = map.find(JS_GetRuntime(ctx));
    if (it != map.end()) {
      // Must come before the erase: otherwise the record would be destroyed there, while `st` is
      // used down to the end.
      owned = std::move(it->second);
      map.erase(it);
    }
  }
  JS_SetContextOpaque(ctx, nullptr);
  // The per-context tables, releasing the script values they hold.
  { auto calls = st->pending_host_calls.take(); }
  { auto pending = st->animation.pending.take(); }
  { auto composites = st->animation.composites.take(); }
  { auto derived = st->animation.derived.take(); }
  st->animation.node_prototype.reset();
  st->animation.value_prototype.reset();
  st->animation.composite_prototype.reset();
  st->animation.node_constructor.reset();
  st->animation.value_constructor.reset();
  { auto promises = st->promise_table.take(); }
  // The fetch records hold promises, signals and stream controllers.
  st->fetch.reset();
  st->touch_dispatcher = nullptr;
  st->responder.event_prototype.reset();
  { auto windows = st->windows.windows.take(); }
  { auto listeners = st->windows.listeners.take(); }
  { auto bindings = st->key_bindings.take(); }
  { auto handlers = st->key_actions.handlers.take(); }
  st->windows.context_key.reset();
  st->windows.main_ref.reset();
  { auto lists = st->lists.take(); }
  st->style_objects.release(JS_GetRuntime(ctx));
  st->element_tag.reset();
  st->style_name.reset();
  if (st->list_names.made) {
    // Atoms are counted by hand and need the context to be freed. The flag is cleared afterwards
    // so they are not freed twice.
    for (JSAtom atom : st->list_names.own) JS_FreeAtom(ctx, atom);
    for (JSAtom atom : st->list_names.forwarded) JS_FreeAtom(ctx, atom);
    st->list_names.made = false;
  }
  for (handles::HeldValue& value : st->environment_memos) value.reset();
  for (handles::HeldValue& value : st->environment_signals) value.reset();
  st->zero_signal_object.reset();
  st->app.theme_revision_object.reset();
  for (handles::HeldValue& value : st->environment_accessors) value.reset();
  st->pending_exception.reset();
  st->error_deliveries.clear();
  st->url_scheme.reset();
  // The hot-update registry's factories, exports, wrappers and kept values.
  { auto hot = st->hot.take(); }
  signals::dispose_all(*st);
  // Assigning an empty cache destroys the old contents now, rather than later with the record.
  st->web = web::WebCache{};
  st->buffer_class.reset();
  st->url_classes.reset();
  st->builtin_date.reset();
  // Module values and imports, callback handles' values and the class table.
  { auto imports = st->modules.imports.take(); }
  modules::loader::release_table_values(ctx, st->modules);
  callbacks::release_state(ctx, st->callbacks);
  { auto menu_callbacks = st->item_callbacks.map.take(); }
  desktop_events::release_registries(st->desktop_registries);
  st->application.reset();
  { auto listened = st->listened_events.take(); }
  native_functions::release_tables(st->natives);
  // `owned` frees the record.
}

}  // namespace qel_js::context::state
