// Queueing node commands where the caller holds the context's state: the
// record is made in place at the end of the host's pending list, so the
// paths that queue a command per element (CreateElement, SetStyle,
// InsertChild) neither build a record to move in nor look the state up
// again. `push_op` (dom.h) queues a record already made, the same way.
//
// Both keep the list's rule: at the batch cap nothing is appended and the
// script is stopped with kBatchCapMessage. The list (`messages::OpList`)
// grows by blocks, each after the first faulted in as it is taken, and
// never moves a record. Engine thread only.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "qel_js/context/state.h"
#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"

namespace qel_js::dom {

// Stops the script at the batch cap: the host's fatal message
// (kBatchCapMessage, thrown as a RangeError); answers Pending.
JsResult<> stop_at_batch_cap(JSContext* ctx, host::JsHostShared& shared);

// Appends to the pending list with `append(list)` unless the list is at
// the batch cap.
template <class Append>
JsResult<> append_op(JSContext* ctx, host::JsHostShared& shared, Append&& append) {
  {
    auto list = shared.pending_ops.borrow_mut();
    if (list->size() < shared.batch_cap) [[likely]] {
      append(*list);
      return {};
    }
  }
  return stop_at_batch_cap(ctx, shared);
}

// A record whose payload is made by `make` (which returns the payload) when
// the list constructs it: the list's slot is the record, so neither a
// default record (whose payload `emplace` would destroy through the
// variant's visit table) nor a record to move in is made. (GCC initializes
// the slot from the conversion's result; a compiler that made a temporary
// there would move the payload once.)
template <class Make>
struct MadeRecord {
  Make make;
  operator OpRecord() && { return OpRecord{make()}; }  // NOLINT(google-explicit-constructor)
};

// Queues the command T made from `args` in place at the end of the pending
// list. At the batch cap nothing is made: what `args` name stays the
// caller's.
template <class T, class... Args>
JsResult<> emplace_op(JSContext* ctx, state::JsContextState& st, Args&&... args) {
  // A record half made cannot be left in the list.
  static_assert(std::is_nothrow_constructible_v<T, Args&&...>);
  using Payload = decltype(OpRecord::payload);
  return append_op(ctx, *st.shared, [&](qel_core::messages::OpList& list) {
    auto make = [&]() noexcept { return Payload(std::in_place_type<T>, std::forward<Args>(args)...); };
    list.emplace_back(MadeRecord<decltype(make)>{make});
  });
}

}  // namespace qel_js::dom
