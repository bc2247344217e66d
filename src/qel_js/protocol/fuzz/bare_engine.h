// The engine context the protocol fuzz targets run their inputs in: a bare
// runtime and context (no host, no script state), with a small stack limit
// so deep inputs fail instead of overflowing.
#pragma once

#include "quickjs.h"

namespace qel_js::protocol::fuzz {

struct BareEngine {
  JSRuntime* runtime = JS_NewRuntime();
  JSContext* context = JS_NewContext(runtime);
  BareEngine() { JS_SetMaxStackSize(runtime, 256 * 1024); }
  ~BareEngine() {
    JS_FreeContext(context);
    JS_FreeRuntime(runtime);
  }
};

}  // namespace qel_js::protocol::fuzz
