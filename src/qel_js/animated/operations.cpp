/*
 * Hands out ids, queues animation changes and files the promises that later answers settle. An id
 * is taken from a counter in the context's animation state, skipping ids still in use; a request's
 * id then keys its entry in the pending table. `settle` finds the entry by that id and gets the
 * value for its promise from `resolution`.
 */
#include "qel_js/animated/operations.h"

#include <utility>

#include "qel_js/context/globals.h"
#include "qel_js/context/state.h"

namespace qel_js::animated {

uint32_t take_id(uint32_t& counter) {
  // The check comes before the id is read, so 0x7FFFFFFE is still given out; the counter then
  // stands at the limit and the next call starts again at 2.
  if (counter < 2 || counter >= kIdLimit) counter = 2;
  const uint32_t id = counter;
  counter += 2;
  return id;
}

namespace {
AnimationHostState* host_state(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  return st ? &st->animation : nullptr;
}
}  // namespace

uint32_t take_node_id(JSContext* ctx) {
  AnimationHostState* s = host_state(ctx);
  if (s == nullptr) return 0;
  return take_free_id(s->next_node_id, [s](uint32_t id) { return s->live_nodes.contains(id); });
}
uint32_t take_request_id(JSContext* ctx) {
  AnimationHostState* s = host_state(ctx);
  if (s == nullptr) return 0;
  // The guard lasts for the whole search, which only looks ids up and runs no script.
  auto pending = s->pending.borrow();
  return take_free_id(s->next_request_id, [&pending](uint32_t id) { return pending->contains(id); });
}
uint32_t take_composite_id(JSContext* ctx) {
  AnimationHostState* s = host_state(ctx);
  if (s == nullptr) return 0;
  auto composites = s->composites.borrow();
  return take_free_id(s->next_composite_id, [&composites](uint32_t id) { return composites->contains(id); });
}

dom::JsResult<> queue(JSContext* ctx, qel_core::messages::AnimationOp op) {
  return dom::push_op(ctx, qel_core::messages::OpRecord{qel_core::messages::Animate{std::move(op)}});
}

JSValue register_pending(JSContext* ctx, uint32_t request, JSValueConst callback, uint32_t composite_id,
                         CompletionKind kind) {
  AnimationHostState* s = host_state(ctx);
  if (s == nullptr) return JS_ThrowInternalError(ctx, "qel/animated: no script context");
  JSValue functions[2] = {JS_UNDEFINED, JS_UNDEFINED};
  JSValue promise = JS_NewPromiseCapability(ctx, functions);
  if (JS_IsException(promise)) return JS_EXCEPTION;
  JS_FreeValue(ctx, functions[1]);
  // The entry takes over the resolve function's reference, so it isn't freed here; the callback is
  // only lent by the caller and gets a reference of its own.
  PendingCompletion entry{handles::HeldValue(ctx, functions[0]), handles::HeldValue::dup(ctx, callback), composite_id,
                          kind};
  s->pending.borrow_mut()->insert_or_assign(request, std::move(entry));
  return promise;
}

JSValue finished_object(JSContext* ctx, bool finished) {
  const std::pair<const char*, JSValue> properties[] = {{"finished", JS_NewBool(ctx, finished)}};
  return globals::plain_object(ctx, properties);
}

JSValue resolution(JSContext* ctx, CompletionKind kind, const qel_core::messages::AnimationResult& result) {
  const double value = result.has_value ? static_cast<double>(result.value) : 0.0;
  // For a value of 5, `Stopped` gives {value: 5} and `Value` the bare 5; `Finished` ignores the
  // number.
  switch (kind) {
    case CompletionKind::Finished: return finished_object(ctx, result.finished);
    case CompletionKind::Stopped: {
      const std::pair<const char*, JSValue> properties[] = {{"value", globals::integer_or_float(ctx, value)}};
      return globals::plain_object(ctx, properties);
    }
    case CompletionKind::Value: break;
  }
  return globals::integer_or_float(ctx, value);
}

}  // namespace qel_js::animated
