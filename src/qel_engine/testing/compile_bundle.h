// Compiles JavaScript module source to the engine's bytecode, as qelc does,
// for tests that run a compiled bundle. An empty result when the source
// does not compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quickjs.h"

namespace qel_engine::testing {

inline std::vector<uint8_t> compile_bundle(const std::string& source, const char* name = "bundle.js") {
  JSRuntime* rt = JS_NewRuntime();
  JSContext* ctx = JS_NewContext(rt);
  JSValue module =
      JS_Eval(ctx, source.c_str(), source.size(), name, JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
  std::vector<uint8_t> out;
  if (!JS_IsException(module)) {
    size_t size = 0;
    uint8_t* bytes = JS_WriteObject(ctx, &size, module, JS_WRITE_OBJ_BYTECODE);
    out.assign(bytes, bytes + size);
    js_free(ctx, bytes);
  }
  JS_FreeValue(ctx, module);
  JS_FreeContext(ctx);
  JS_FreeRuntime(rt);
  return out;
}

}  // namespace qel_engine::testing
