// Feeds the load source decoder (a media element's `load({src, headers})`)
// objects parsed from the input as JSON in a bare engine context. Every
// outcome is fine but a crash: a refusal leaves a TypeError pending, which
// is cleared.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qel_js/protocol/command.h"
#include "qel_js/protocol/fuzz/bare_engine.h"
#include "quickjs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qel_js::protocol::fuzz::BareEngine engine;
  JSContext* ctx = engine.context;
  const std::string text(reinterpret_cast<const char*>(data), size);
  JSValue value = JS_ParseJSON(ctx, text.c_str(), text.size(), "input.json");
  if (JS_IsException(value)) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return 0;
  }
  (void)qel_js::protocol::decode_load_source(ctx, value);
  if (JS_HasException(ctx)) JS_FreeValue(ctx, JS_GetException(ctx));
  JS_FreeValue(ctx, value);
  return 0;
}
