/*
 * Looks up the accessor function that the context state keeps for an environment slot, and throws
 * an internal error when the state, slot or accessor is absent.
 */
#include "qel_js/device.h"

#include "qel_js/handles.h"
#include "qel_js/state.h"

namespace qel_js::device {
namespace {
constexpr const char* kNoSlot = "no environment slot";
}  // namespace

JSValue slot_accessor(JSContext* ctx, size_t slot) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || slot >= state::kEnvironmentSlots) return JS_ThrowInternalError(ctx, "%s", kNoSlot);
  // The context set-up made the accessor with the slot.
  const handles::HeldValue& accessor = st->environment_accessors[slot];
  if (!accessor) return JS_ThrowInternalError(ctx, "%s", kNoSlot);
  // The state keeps its own reference; the caller owns this duplicate and must free it.
  return JS_DupValue(ctx, accessor.get());
}

}  // namespace qel_js::device
