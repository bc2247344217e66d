/*
 * Stores script values in a vector of nodes whose slots are reused after disposal. A slot's
 * generation rises when it is disposed, so a handle kept from before no longer matches. Functions
 * that take a bare index cannot tell a reused slot from the old one, so callers holding a handle
 * test it with is_live first. Replaced and disposed values are released last, when the node is
 * already consistent, because a release can run finalizers.
 */
#include "qel_js/js_reactive.h"

namespace qel_js::js_reactive {

// With slot 3 at generation 0, disposal raises it to 1 and the next node there gets {3, 1}; {3, 0}
// then fails here even though the slot is live again.
bool is_live(const Runtime& rt, ReactiveHandle handle) {
  if (handle.index >= rt.nodes.size()) return false;
  const Node& node = rt.nodes[handle.index];
  return node.generation == handle.generation && node.kind != NodeKind::Disposed;
}

namespace {

uint32_t allocate(Runtime& rt) {
  uint32_t index;
  if (!rt.free_list.empty()) {
    index = rt.free_list.back();
    rt.free_list.pop_back();
  } else {
    index = static_cast<uint32_t>(rt.nodes.size());
    // Growing the vector may move the nodes, so a Node reference must be taken after this call,
    // not before.
    rt.nodes.emplace_back();
  }
  return index;
}

}  // namespace

ReactiveHandle create_signal_node(JSContext* ctx, Runtime& rt, JSValueConst value) {
  const uint32_t index = allocate(rt);
  Node& node = rt.nodes[index];
  node.kind = NodeKind::Signal;
  node.value = RtValue(JS_GetRuntime(ctx), JS_DupValue(ctx, value));
  return {index, node.generation};
}

ReactiveHandle create_memo_node(JSContext* ctx, Runtime& rt, JSValueConst compute) {
  const uint32_t index = allocate(rt);
  Node& node = rt.nodes[index];
  node.kind = NodeKind::Memo;
  node.compute = RtValue(JS_GetRuntime(ctx), JS_DupValue(ctx, compute));
  return {index, node.generation};
}

JSValue run_node(JSContext* ctx, Runtime& rt, uint32_t index) {
  if (index >= rt.nodes.size() || rt.nodes[index].kind != NodeKind::Memo) return JS_UNDEFINED;
  const uint32_t generation = rt.nodes[index].generation;
  // The computation may create or dispose nodes: hold the function, and
  // look the node up again afterwards.
  JSValue compute = JS_DupValue(ctx, rt.nodes[index].compute.get());
  JSValue result = JS_Call(ctx, compute, JS_UNDEFINED, 0, nullptr);
  JS_FreeValue(ctx, compute);
  if (JS_IsException(result)) return result;
  if (index < rt.nodes.size() && rt.nodes[index].kind == NodeKind::Memo && rt.nodes[index].generation == generation) {
    Node& node = rt.nodes[index];
    // NaN is not strictly equal to itself, so a NaN result is stored anew on each run.
    if (!JS_IsStrictEqual(ctx, node.value.get(), result)) {
      RtValue old = std::move(node.value);
      node.value = RtValue(JS_GetRuntime(ctx), JS_DupValue(ctx, result));
    }
  }
  JS_FreeValue(ctx, result);
  return JS_UNDEFINED;
}

JSValue current_value(JSContext* ctx, const Runtime& rt, uint32_t index) {
  if (index >= rt.nodes.size() || rt.nodes[index].kind == NodeKind::Disposed) return JS_UNDEFINED;
  return JS_DupValue(ctx, rt.nodes[index].value.get());
}

bool write_signal(JSContext* ctx, Runtime& rt, uint32_t index, JSValueConst value) {
  if (index >= rt.nodes.size()) return false;
  Node& node = rt.nodes[index];
  if (node.kind != NodeKind::Signal) return false;
  if (JS_IsStrictEqual(ctx, node.value.get(), value)) return false;
  // The old value is released after the new one is stored: releasing it may
  // run a finalizer.
  RtValue old = std::move(node.value);
  node.value = RtValue(JS_GetRuntime(ctx), JS_DupValue(ctx, value));
  return true;
}

JSValue apply_queued_writes(JSContext*, Runtime&, JSValue result) { return result; }

void dispose_node(Runtime& rt, uint32_t index) {
  if (index >= rt.nodes.size()) return;
  Node& node = rt.nodes[index];
  if (node.kind == NodeKind::Disposed) return;
  // The node is marked dead and its values moved out before the slot becomes free; the two locals
  // release them when the function returns, after the last use of `node`.
  node.kind = NodeKind::Disposed;
  ++node.generation;
  RtValue old = std::move(node.value);
  RtValue old_compute = std::move(node.compute);
  rt.free_list.push_back(index);
}

// Two nested calls return true, then false, and leave the depth at 2; two end_batch calls bring it
// back to 0.
bool begin_batch(Runtime& rt) { return rt.batch_depth++ == 0; }
void end_batch(Runtime& rt) {
  if (rt.batch_depth > 0) --rt.batch_depth;
}

void mark_node(JSRuntime* jsrt, const Runtime& rt, uint32_t index, JS_MarkFunc* mark) {
  if (index >= rt.nodes.size() || rt.nodes[index].kind == NodeKind::Disposed) return;
  JS_MarkValue(jsrt, rt.nodes[index].value.get(), mark);
  JS_MarkValue(jsrt, rt.nodes[index].compute.get(), mark);
}

void dispose_all(Runtime& rt) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) dispose_node(rt, i);
}

}  // namespace qel_js::js_reactive
