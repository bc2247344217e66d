// A host fixture whose context has the element bindings: the Node class
// hooks installed before set-up, the root node as the global `root`, the
// qel:rt shims as globals (element, text, insert, remove, handler, prop,
// child), `signal(v)` and `memo(f)` for reactive values, and
// `component(tag, withChildren)` for built-in element components.
#pragma once

#include <iterator>
#include <string>
#include <vector>

#include "qel_js/dom/dom.h"
#include "qel_js/dom/children.h"
#include "qel_js/dom/props.h"
#include "qel_js/ui/signals.h"
#include "qel_core/reactive/reactive_slots.h"
#include "qel_js/test_support.h"

namespace qel_js::testing {

// The root element's handler of event `kind` (a new reference), or
// undefined when it has none.
inline JSValue root_handler_of(JSContext* ctx, JSValueConst kind_value) {
  uint32_t kind = 0;
  if (JS_ToUint32(ctx, &kind, kind_value) < 0) return JS_EXCEPTION;
  handles::Value root(ctx, dom::root_node(ctx));
  if (const dom::NodeRecord* node = dom::node_of(ctx, root.get())) {
    for (const auto& [k, fn] : node->handlers)
      if (k == kind) return JS_DupValue(ctx, fn);
  }
  return JS_UNDEFINED;
}

// Globals that reach the root element's event handlers as the platform's
// events would: rootHandler(kind) gives the handler's name, or "" when the
// root has none; fireRoot(kind, ...args) calls the handler (a TypeError
// "no handler" when there is none) and gives what it returned.
inline void install_root_event_calls(JSContext* ctx) {
  JSCFunction* name = [](JSContext* c, JSValueConst, int argc, JSValueConst* argv) -> JSValue {
    handles::Value fn(c, root_handler_of(c, argc > 0 ? argv[0] : JS_UNDEFINED));
    if (fn.is_exception()) return JS_EXCEPTION;
    if (!JS_IsFunction(c, fn.get())) return JS_NewString(c, "");
    return JS_GetPropertyStr(c, fn.get(), "name");
  };
  JSCFunction* fire = [](JSContext* c, JSValueConst, int argc, JSValueConst* argv) -> JSValue {
    handles::Value fn(c, root_handler_of(c, argc > 0 ? argv[0] : JS_UNDEFINED));
    if (fn.is_exception()) return JS_EXCEPTION;
    if (!JS_IsFunction(c, fn.get())) return JS_ThrowTypeError(c, "no handler");
    return JS_Call(c, fn.get(), JS_UNDEFINED, argc > 0 ? argc - 1 : 0, argv + 1);
  };
  handles::Value global = handles::global_object(ctx);
  JS_SetPropertyStr(ctx, global.get(), "rootHandler", JS_NewCFunction(ctx, name, "rootHandler", 1));
  JS_SetPropertyStr(ctx, global.get(), "fireRoot", JS_NewCFunction(ctx, fire, "fireRoot", 2));
}

class DomFixture : public HostFixture {
 protected:
  static JSValue js_child(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto r = dom::insert_child_value(ctx, argv[0], argc > 1 ? argv[1] : JS_UNDEFINED,
                                     argc > 2 ? argv[2] : JS_UNDEFINED);
    return r ? JS_UNDEFINED : JS_EXCEPTION;
  }
  static JSValue js_signal(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    return signals::new_signal_object(ctx, *state::context_state(ctx), argc > 0 ? argv[0] : JS_UNDEFINED);
  }
  static JSValue js_memo(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
    return signals::new_memo_object(ctx, *state::context_state(ctx), argv[0]);
  }
  static JSValue js_component(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
    handles::CString tag(ctx, argv[0]);
    if (!tag.ok()) return JS_EXCEPTION;
    return dom::make_element_component(ctx, tag.view(), JS_ToBool(ctx, argv[1]) > 0);
  }

  void SetUp() override {
    dom::install_class_hooks();
    start();
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      JS_SetPropertyStr(ctx, global.get(), "root", dom::root_node(ctx));
      struct Shim {
        const char* name;
        JSCFunction* fn;
        int length;
      };
      for (const Shim& s : {Shim{"element", dom::js_element, 1}, Shim{"text", dom::js_text, 1},
                            Shim{"insert", dom::js_insert, 3}, Shim{"remove", dom::js_remove, 2},
                            Shim{"handler", dom::js_handler, 3}, Shim{"prop", dom::js_prop, 4},
                            Shim{"child", js_child, 3}, Shim{"signal", js_signal, 1}, Shim{"memo", js_memo, 1},
                            Shim{"component", js_component, 2}}) {
        JS_SetPropertyStr(ctx, global.get(), s.name, JS_NewCFunction(ctx, s.fn, s.name, s.length));
      }
    });
  }

  // Runs `source` under a new owner whose error boundary is a new signal,
  // the global `failure`: nodes it makes hand their handlers' exceptions
  // to that boundary.
  void run_under_boundary(const std::string& source) {
    host::enter_js(host(), [&](JSContext* ctx) {
      state::JsContextState& st = *state::context_state(ctx);
      handles::Value boundary(ctx, signals::new_signal_object(ctx, st, JS_UNDEFINED));
      JS_SetPropertyStr(ctx, handles::global_object(ctx).get(), "failure", boundary.clone().release());
      qel_core::reactive::RuntimeScope scope(*st.reactive);
      const uint32_t owner = qel_core::reactive::create_owner();
      // Disposed with the context, as the owners the runtime makes are, so
      // that the boundary it provides is released before the engine goes.
      signals::list_for_teardown(st, {owner, qel_core::reactive::slot_generation(*st.reactive, owner)});
      const qel_core::reactive::OwnerGuard guard = qel_core::reactive::push_owner(owner);
      signals::provide_error_boundary(ctx, st, boundary.get());
      auto made = host::evaluate(ctx, source, "t.js", 0);
      EXPECT_TRUE(made && !made->is_exception());
      qel_core::reactive::pop_owner(guard);
    });
  }

  // Takes the pending commands.
  std::vector<qel_core::messages::OpRecord> take_ops() {
    qel_core::messages::OpList ops = host().shared->pending_ops.take();
    return {std::make_move_iterator(ops.begin()), std::make_move_iterator(ops.end())};
  }

  // Makes the context's warning sink collect; returns what it collected.
  void collect_warnings() { context_state().warnings = protocol::WarningSink::collecting(); }
  std::vector<std::string> warnings() { return context_state().warnings.collected.value_or(std::vector<std::string>{}); }
};

}  // namespace qel_js::testing
