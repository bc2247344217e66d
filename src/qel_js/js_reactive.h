// The script side's store of reactive values: signal nodes that hold script
// values, addressed by a generation-checked handle.
//
// This is the least the runtime host needs of the reactive runtime for
// script values: nodes are created, read, written with strict equality,
// disposed, and their handles checked for liveness. Subscribers, memos and
// effects belong to the reactive runtime proper; `write_signal` and
// `apply_queued_writes` are the seams where it will notify and flush.
#pragma once

#include <cstdint>
#include <vector>

#include "quickjs.h"

namespace qel_js::js_reactive {

struct ReactiveHandle {
  uint32_t index = 0;
  uint32_t generation = 0;
  friend bool operator==(const ReactiveHandle&, const ReactiveHandle&) = default;
};

enum class NodeKind : uint8_t { Signal = 0, Memo = 1, Disposed = 5 };

// A script value owned at runtime level, so that finalizers (which only see
// the runtime) can release it.
class RtValue {
 public:
  RtValue() = default;
  RtValue(JSRuntime* rt, JSValue value) : rt_(rt), value_(value) {}
  RtValue(const RtValue&) = delete;
  RtValue& operator=(const RtValue&) = delete;
  RtValue(RtValue&& o) noexcept : rt_(o.rt_), value_(o.value_) { o.value_ = JS_UNDEFINED; }
  RtValue& operator=(RtValue&& o) noexcept {
    if (this != &o) {
      reset();
      rt_ = o.rt_;
      value_ = o.value_;
      o.value_ = JS_UNDEFINED;
    }
    return *this;
  }
  ~RtValue() { reset(); }
  JSValueConst get() const { return value_; }
  void reset() {
    if (rt_ != nullptr) JS_FreeValueRT(rt_, value_);
    value_ = JS_UNDEFINED;
  }

 private:
  JSRuntime* rt_ = nullptr;
  JSValue value_ = JS_UNDEFINED;
};

struct Node {
  uint32_t generation = 0;
  NodeKind kind = NodeKind::Disposed;
  RtValue value;
  // A memo's computation (a script function called with no arguments).
  RtValue compute;
};

struct Runtime {
  std::vector<Node> nodes;
  std::vector<uint32_t> free_list;
  uint32_t batch_depth = 0;
};

bool is_live(const Runtime& rt, ReactiveHandle handle);
// A signal node holding a new reference to `value`.
ReactiveHandle create_signal_node(JSContext* ctx, Runtime& rt, JSValueConst value);
// A memo node computed by `compute` (a new reference is taken). Without
// dependency tracking a memo is brought up to date at every read.
ReactiveHandle create_memo_node(JSContext* ctx, Runtime& rt, JSValueConst compute);
// Runs a memo's computation and stores its result; the exception marker
// when it threw (the stored value is kept), else undefined.
JSValue run_node(JSContext* ctx, Runtime& rt, uint32_t index);
// A new reference to the node's value (undefined for a dead node).
JSValue current_value(JSContext* ctx, const Runtime& rt, uint32_t index);
// Stores `value` into a live signal node unless it is strictly equal to the
// stored one; true when it changed.
bool write_signal(JSContext* ctx, Runtime& rt, uint32_t index, JSValueConst value);
// The post-call step of a native call: with no computation running, applies
// the writes queued during the call and returns `result`.
JSValue apply_queued_writes(JSContext* ctx, Runtime& rt, JSValue result);
void dispose_node(Runtime& rt, uint32_t index);
// Opens a batch; true when this call opened the outermost one.
bool begin_batch(Runtime& rt);
void end_batch(Runtime& rt);
// Marks every stored value for the garbage collector.
void mark_node(JSRuntime* jsrt, const Runtime& rt, uint32_t index, JS_MarkFunc* mark);
// Disposes every node (teardown).
void dispose_all(Runtime& rt);

}  // namespace qel_js::js_reactive
