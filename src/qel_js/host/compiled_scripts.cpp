#include "qel_js/host/compiled_scripts.h"

namespace qel_js::host {

qel_util::Result<handles::Value> evaluate_compiled(JSContext* ctx, std::span<const uint8_t> bytecode) {
  JSValue function = JS_ReadObject(ctx, bytecode.data(), bytecode.size(), JS_READ_OBJ_BYTECODE);
  if (JS_IsException(function)) return handles::Value(ctx, function);
  // Takes the function: it runs with the global object as `this`, as a
  // global script's text does.
  return handles::Value(ctx, JS_EvalFunction(ctx, function));
}

}  // namespace qel_js::host
