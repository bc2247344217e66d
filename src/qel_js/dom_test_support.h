// A host fixture whose context has the element bindings: the Node class
// hooks installed before set-up, the root node as the global `root`, and
// the qel:rt shims as globals (element, text, insert, remove, handler).
#pragma once

#include <vector>

#include "qel_js/dom.h"
#include "qel_js/test_support.h"

namespace qel_js::testing {

class DomFixture : public HostFixture {
 protected:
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
                            Shim{"handler", dom::js_handler, 3}}) {
        JS_SetPropertyStr(ctx, global.get(), s.name, JS_NewCFunction(ctx, s.fn, s.name, s.length));
      }
    });
  }

  // Takes the pending commands.
  std::vector<qel_core::op_record::OpRecord> take_ops() { return host().shared->pending_ops.take(); }
};

}  // namespace qel_js::testing
