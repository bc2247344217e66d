// Feeds the animation readers script values parsed from the input as JSON
// in a bare engine context: an array goes through the op-array decoder
// element by element, any value through the drive-configuration and motion
// readers. Every outcome is fine but a crash: a refusal leaves an exception
// pending, which is cleared.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qel_js/protocol/animation_config.h"
#include "qel_js/protocol/animation_op.h"
#include "qel_js/protocol/keyframes.h"
#include "qel_js/protocol/fuzz/bare_engine.h"
#include "quickjs.h"

namespace {

void clear(JSContext* ctx) {
  if (JS_HasException(ctx)) JS_FreeValue(ctx, JS_GetException(ctx));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qel_js::protocol::fuzz::BareEngine engine;
  JSContext* ctx = engine.context;
  const std::string text(reinterpret_cast<const char*>(data), size);
  JSValue value = JS_ParseJSON(ctx, text.c_str(), text.size(), "input.json");
  if (JS_IsException(value)) {
    clear(ctx);
    return 0;
  }
  if (JS_IsArray(value) > 0) {
    int64_t length = 0;
    if (JS_GetLength(ctx, value, &length) == 0 && length <= 64) {
      std::vector<JSValue> elements;
      for (int64_t i = 0; i < length; ++i) elements.push_back(JS_GetPropertyUint32(ctx, value, uint32_t(i)));
      const std::vector<JSValueConst> view(elements.begin(), elements.end());
      (void)qel_js::protocol::decode_animation_op(ctx, view);
      clear(ctx);
      for (JSValue e : elements) JS_FreeValue(ctx, e);
    }
  }
  uint32_t budget = qel_js::protocol::kAnimationItemBudget;
  (void)qel_js::protocol::read_drive_config(ctx, value, budget);
  clear(ctx);
  budget = qel_js::protocol::kAnimationItemBudget;
  (void)qel_js::protocol::read_motion(ctx, value, budget);
  clear(ctx);
  JS_FreeValue(ctx, value);
  return 0;
}
