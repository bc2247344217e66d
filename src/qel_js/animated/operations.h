// The animation operations of a script context: the ids its animated nodes,
// requests and composite animations take, the queueing of each change of
// the UI thread's animation graph as a command, and the table of promises
// that the graph's answers settle.
//
// Ids: three separate counters, each starting at 2 and advanced by 2, so
// every id is even and 0 always means none (the core's own animations use
// odd ids). A composite run's id is a request id, so its answer is matched
// like any other. Animated node ids are not element node ids.
//
// A change goes out as an `Animate` command (tag 91) through the context's
// pending command list, in order with the element commands of the turn;
// only the finalizers' releases go through the deferred list. An operation
// that expects an answer files a pending entry after it was queued: the
// promise's resolve function, the `start` callback (or undefined), the
// composite it belongs to (0: none) and what the promise settles with.
//
// Engine thread only; the tables are behind borrow guards, never held while
// script code runs.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "qel_core/messages/engine_event.h"
#include "qel_core/messages/op_record.h"
#include "qel_js/context/borrow.h"
#include "qel_js/context/handles.h"
#include "qel_js/dom/dom.h"
#include "quickjs.h"

namespace qel_js::animated {

// What a completion settles the promise with: {finished}, {value} or the
// number itself.
enum class CompletionKind : uint8_t { Finished = 0, Stopped = 1, Value = 2 };

struct PendingCompletion {
  handles::HeldValue resolve;
  handles::HeldValue callback;  // undefined unless `start` was given one
  uint32_t composite_id = 0;
  CompletionKind kind = CompletionKind::Finished;
};

// A composite animation object's native record: its current run (0: not
// running).
struct CompositeRecord {
  uint32_t run_id = 0;
};

// One derived node of the cache: its creating operation with the new-node id
// left at 0, its id, and its object (not counted: the object's finalizer
// removes the entry).
struct DerivedEntry {
  qel_core::messages::AnimationOp op;
  uint32_t node_id = 0;
  JSValue object = JS_UNDEFINED;
};

struct AnimationHostState {
  uint32_t next_node_id = 2;
  uint32_t next_request_id = 2;
  uint32_t next_composite_id = 2;
  borrow::BorrowCell<std::unordered_map<uint32_t, PendingCompletion>> pending;
  borrow::BorrowCell<std::unordered_map<uint32_t, CompositeRecord>> composites;
  // The classes of animated nodes and composites (classes.h), made once.
  bool classes_ready = false;
  JSClassID node_class = 0;
  JSClassID composite_class = 0;
  handles::HeldValue node_prototype;
  handles::HeldValue value_prototype;
  handles::HeldValue composite_prototype;
  handles::HeldValue node_constructor;
  handles::HeldValue value_constructor;
  // Derived nodes by the hash of their operation.
  borrow::BorrowCell<std::unordered_map<uint64_t, std::vector<DerivedEntry>>> derived;
  // The ids of the node objects alive now, which a wrapped counter skips.
  std::unordered_set<uint32_t> live_nodes;
  // The pan responders' gesture state ids: the last one taken.
  uint32_t gesture_counter = 0;
};

// Ids stay below 2^31, the range the op arrays carry as integers.
inline constexpr uint32_t kIdLimit = 0x8000'0000u;

// The counter's id, the counter advanced by 2; past the limit it starts
// again at 2.
uint32_t take_id(uint32_t& counter);
// The same, skipping every id `live` answers true for (at most one lap).
template <class Live>
uint32_t take_free_id(uint32_t& counter, Live&& live) {
  for (uint32_t tries = 0; tries < kIdLimit / 2; ++tries) {
    const uint32_t id = take_id(counter);
    if (!live(id)) return id;
  }
  return 0;
}
// The context's next id of each kind (0 outside a script context).
uint32_t take_node_id(JSContext* ctx);
uint32_t take_request_id(JSContext* ctx);
uint32_t take_composite_id(JSContext* ctx);

// Queues the change as an `Animate` command; fails (with the exception
// pending) when the turn's command cap is reached.
dom::JsResult<> queue(JSContext* ctx, qel_core::messages::AnimationOp op);

// Files the pending entry of `request` and answers the promise it settles
// (the reject function is released at once), or the exception marker.
JSValue register_pending(JSContext* ctx, uint32_t request, JSValueConst callback, uint32_t composite_id,
                         CompletionKind kind);

// Settles the entries of one frame's answers, in order, inside a script
// entry: each entry is removed (an unknown or repeated id does nothing); a
// composite whose current run is this one stops running; the callback, a
// function, is called with {finished}; resolve gets the kind's value (a
// result without a value counts 0). A throwing callback is reported through
// `report` after resolve ran, and delivery goes on.
template <class Report>
void settle(JSContext* ctx, AnimationHostState& state, std::span<const qel_core::messages::AnimationResult> results,
            Report&& report);

// The resolution value of an entry's kind for one answer (a new reference).
JSValue resolution(JSContext* ctx, CompletionKind kind, const qel_core::messages::AnimationResult& result);
JSValue finished_object(JSContext* ctx, bool finished);

template <class Report>
void settle(JSContext* ctx, AnimationHostState& state, std::span<const qel_core::messages::AnimationResult> results,
            Report&& report) {
  for (const qel_core::messages::AnimationResult& result : results) {
    PendingCompletion entry;
    {
      auto pending = state.pending.borrow_mut();
      auto it = pending->find(result.animation_id);
      if (it == pending->end()) continue;
      entry = std::move(it->second);
      pending->erase(it);
    }
    if (entry.composite_id != 0) {
      auto composites = state.composites.borrow_mut();
      auto it = composites->find(entry.composite_id);
      if (it != composites->end() && it->second.run_id == result.animation_id) it->second.run_id = 0;
    }
    bool threw = false;
    if (JS_IsFunction(ctx, entry.callback.get())) {
      JSValue argument = finished_object(ctx, result.finished);
      JSValue returned = JS_IsException(argument) ? JS_EXCEPTION
                                                  : JS_Call(ctx, entry.callback.get(), JS_UNDEFINED, 1, &argument);
      JS_FreeValue(ctx, argument);
      threw = JS_IsException(returned);
      if (threw) {
        // Kept aside while resolve runs, then reported.
        handles::Value exception = handles::take_exception(ctx);
        JSValue value = resolution(ctx, entry.kind, result);
        if (!JS_IsException(value)) JS_FreeValue(ctx, JS_Call(ctx, entry.resolve.get(), JS_UNDEFINED, 1, &value));
        JS_FreeValue(ctx, value);
        JS_Throw(ctx, exception.release());
        report(ctx);
        continue;
      }
      JS_FreeValue(ctx, returned);
    }
    JSValue value = resolution(ctx, entry.kind, result);
    JSValue resolved = JS_IsException(value) ? JS_EXCEPTION : JS_Call(ctx, entry.resolve.get(), JS_UNDEFINED, 1, &value);
    JS_FreeValue(ctx, value);
    if (JS_IsException(resolved)) {
      report(ctx);
    } else {
      JS_FreeValue(ctx, resolved);
    }
  }
}

}  // namespace qel_js::animated
