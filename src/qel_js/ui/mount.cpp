#include "qel_js/ui/mount.h"

#include <vector>

#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive.h"
#include "qel_js/dom/dom.h"
#include "qel_js/dom/children.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/modules/hot.h"
#include "qel_js/ui/app_setup.h"
#include "qel_js/ui/signals.h"
#include "qel_js/ui/reactive_exports.h"
#include "qel_js/ui/window.h"
#include "qel_js/ui/window_ref.h"
#include "qel_core/records/node_id.h"

namespace qel_js::inline ui::mount {
namespace {

namespace reactive = qel_core::reactive;

// The environment slot of the main window's state.
constexpr size_t kWindowStateSlot = 12;

// Slots of the dispose function's data.
enum DisposeData { kOwnerTag, kOwnerIndex, kOwnerGeneration, kChildrenBefore, kDisposeDataCount };

// The root node's children, in order, as new references.
std::vector<JSValue> root_children(JSContext* ctx) {
  std::vector<JSValue> children;
  handles::Value root(ctx, dom::root_node(ctx));
  if (const dom::NodeRecord* record = dom::node_of(ctx, root.get())) {
    for (const dom::NodeRecord* c = record->first_child; c != nullptr; c = c->next)
      children.push_back(JS_DupValue(ctx, c->object()));
  }
  return children;
}

void free_values(JSContext* ctx, std::vector<JSValue>& values) {
  for (JSValue v : values) JS_FreeValue(ctx, v);
  values.clear();
}

// Disposes the mount's owner (once), then removes every child of the root
// that was not there before the mount, stopping at the first removal that
// fails.
JSValue dispose(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  uint32_t tag = 0, index = 0, generation = 0;
  JS_ToUint32(ctx, &tag, data[kOwnerTag]);
  JS_ToUint32(ctx, &index, data[kOwnerIndex]);
  JS_ToUint32(ctx, &generation, data[kOwnerGeneration]);
  const reactive::OptionalHandle owner{tag, index, generation};
  {
    const reactive::ObserverGuard guard = reactive::suspend_observer();
    if (qel_core::reactive::is_live_handle(owner)) qel_core::reactive::dispose_owner_handle(owner);
    reactive::restore_observer(guard);
  }
  std::vector<JSValue> now = root_children(ctx);
  handles::Value root(ctx, dom::root_node(ctx));
  JSValue result = JS_UNDEFINED;
  for (JSValue child : now) {
    bool was_there = false;
    for (uint32_t i = 0;; ++i) {
      handles::Value before(ctx, JS_GetPropertyUint32(ctx, data[kChildrenBefore], i));
      if (JS_IsUndefined(before.get())) break;
      if (JS_IsStrictEqual(ctx, before.get(), child)) {
        was_there = true;
        break;
      }
    }
    if (was_there) continue;
    // A window the mount's content opened goes from the window table with
    // its node.
    if (std::optional<dom::NodeId> id = dom::node_id_of(ctx, child)) window::remove_window(ctx, *id);
    if (!dom::remove_child(ctx, root.get(), child)) {
      result = JS_EXCEPTION;
      break;
    }
  }
  free_values(ctx, now);
  return result;
}

// The first mount on the desktop makes the main window's entry: the root
// node is its element, its state is the environment's window state, and its
// `WindowRef` (id "main", `implicit`) is what the content finds as its
// window. Later mounts render into the same window. A new reference to the
// main `WindowRef`, or undefined off the desktop.
JSValue main_window(JSContext* ctx, state::JsContextState& st) {
  if (!window_ref::desktop_available(ctx)) return JS_UNDEFINED;
  if (std::optional<JSValue> kept = window::ref_of_id(ctx, "main")) return *kept;
  handles::Value ref(ctx, window_ref::make_ref(ctx, "main", qel_core::records::kRootNode, JS_NULL));
  if (ref.is_exception() ||
      JS_DefinePropertyValueStr(ctx, ref.get(), "implicit", JS_TRUE, JS_PROP_C_W_E) < 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_UNDEFINED;
  }
  handles::Value root(ctx, dom::root_node(ctx));
  window::add_window(ctx, "main", qel_core::records::kRootNode, false, root.get(), ref.get(),
                     st.environment_slots[kWindowStateSlot]);
  return ref.release();
}

}  // namespace

JSValue mount(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst component = argc > 0 ? argv[0] : JS_UNDEFINED;
  JSValueConst options = argc > 1 ? argv[1] : JS_UNDEFINED;

  // A hot re-evaluation that mounts the same component keeps its mount.
  if (std::optional<JSValue> kept = modules::hot::reuse_mount(ctx, component, JS_IsObject(options))) return *kept;

  // The first mount tells the root the layout direction.
  if (state::JsContextState* st = state::context_state(ctx); st != nullptr && st->app.layout_direction_sent == 2) {
    if (!app_setup::send_layout_direction(ctx)) return JS_EXCEPTION;
  }

  std::vector<JSValue> before = root_children(ctx);
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  handles::Value main_ref(ctx, main_window(ctx, st));

  // The body runs with a new owner current and an effect batch open, so the
  // component's effects run once, after its whole tree was built.
  reactive::NewOwnerGuard scope = reactive::enter_new_owner();
  // The owner outlives the body: the tree's effects keep running until the
  // dispose function (or a failure below) disposes it.
  scope.armed = false;
  const reactive::OptionalHandle owner = scope.new_owner;
  bool failed = false;
  {
    if (JS_IsObject(main_ref.get())) {
      handles::Value key(ctx, window::context_key(ctx));
      if (!key.is_exception()) reactive_exports::provide_script_context(ctx, key.get(), main_ref.get());
    }
    JSValue props = JS_IsObject(options) ? JS_DupValue(ctx, options) : JS_NewObject(ctx);
    const reactive::ObserverGuard untracked = reactive::suspend_observer();
    handles::Value result(ctx, JS_Call(ctx, component, JS_UNDEFINED, 1, &props));
    reactive::restore_observer(untracked);
    JS_FreeValue(ctx, props);
    if (JS_IsException(result.get())) {
      failed = true;
    } else {
      handles::Value root(ctx, dom::root_node(ctx));
      failed = !dom::insert_child_value(ctx, root.get(), result.get(), JS_UNDEFINED);
    }
  }
  reactive::leave_new_owner(scope);

  if (failed) {
    // Nothing the component made stays behind: its owner goes with every
    // computation and cleanup under it.
    free_values(ctx, before);
    const reactive::ObserverGuard guard = reactive::suspend_observer();
    qel_core::reactive::dispose_owner_handle(owner);
    reactive::restore_observer(guard);
    return JS_EXCEPTION;
  }

  JSValue recorded = JS_NewArray(ctx);
  for (uint32_t i = 0; i < before.size(); ++i) JS_SetPropertyUint32(ctx, recorded, i, JS_DupValue(ctx, before[i]));
  free_values(ctx, before);
  JSValue data[kDisposeDataCount] = {JS_NewUint32(ctx, owner.tag), JS_NewUint32(ctx, owner.index),
                                     JS_NewUint32(ctx, owner.generation), recorded};
  JSValue function = JS_NewCFunctionData(ctx, dispose, 0, 0, kDisposeDataCount, data);
  for (JSValue v : data) JS_FreeValue(ctx, v);
  if (JS_IsException(function)) return function;
  // Filed with the module being evaluated, if any, for its next evaluation.
  modules::hot::file_mount(ctx, JS_DupValue(ctx, component), JS_DupValue(ctx, function));
  if (st.reactive == nullptr) return function;
  // An application never calls its dispose function: the owner goes with
  // the context, so that the tree's cleanups run and release what they hold
  // before the engine ends.
  signals::list_for_teardown(st, {owner.index, owner.generation});
  return signals::finish_call(ctx, st, function);
}

}  // namespace qel_js::ui::mount
