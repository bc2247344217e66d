// A slot's fields by index, for code outside the reactive runtime
// (reactive.h): modules and tests read a node's kind, state, generation,
// value, edges, owner link, cleanups and context through these, so that the
// storage of a node can change behind them. Each index names a slot of the
// runtime's arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "qel_core/reactive/reactive.h"

namespace qel_core::element::reactive {

inline size_t slot_count(const ReactiveRuntime& rt) { return rt.nodes.size(); }
inline NodeKind slot_kind(const ReactiveRuntime& rt, uint32_t i) { return rt.nodes[i].kind; }
inline NodeState slot_state(const ReactiveRuntime& rt, uint32_t i) { return rt.nodes[i].state; }
inline uint8_t slot_stale(const ReactiveRuntime& rt, uint32_t i) { return rt.nodes[i].stale; }
inline uint8_t slot_invalid(const ReactiveRuntime& rt, uint32_t i) { return rt.nodes[i].invalid; }
inline bool slot_disposed(const ReactiveRuntime& rt, uint32_t i) { return rt.nodes[i].disposed != 0; }
inline uint32_t slot_generation(const ReactiveRuntime& rt, uint32_t i) { return rt.nodes[i].generation; }
inline const ValueRef& slot_value(const ReactiveRuntime& rt, uint32_t i) { return rt.nodes[i].value; }
// The owner's slot index (`kNone` without one), and that with the owner's
// generation when the link was made.
inline uint32_t slot_owner(const ReactiveRuntime& rt, uint32_t i) { return rt.cold(i).owner; }
inline ReactiveHandle slot_owner_link(const ReactiveRuntime& rt, uint32_t i) {
  return {rt.cold(i).owner, rt.cold(i).owner_generation};
}
inline const EdgeList& slot_sources(const ReactiveRuntime& rt, uint32_t i) { return rt.nodes[i].sources; }
inline const EdgeList& slot_subscribers(const ReactiveRuntime& rt, uint32_t i) { return rt.cold(i).subscribers; }
inline const std::vector<CleanupBox>& slot_cleanups(const ReactiveRuntime& rt, uint32_t i) {
  return rt.cleanups[i];
}
inline const ContextRef& slot_context(const ReactiveRuntime& rt, uint32_t i) { return rt.cold(i).context; }

// Overwrites, for tests that put a slot into a state no operation reaches.
inline void set_slot_generation_for_test(ReactiveRuntime& rt, uint32_t i, uint32_t generation) {
  rt.nodes[i].generation = generation;
}
inline void set_slot_value_for_test(ReactiveRuntime& rt, uint32_t i, ValueRef value) {
  rt.nodes[i].value = std::move(value);
}

// Ends an outermost flush's count of updates: when the runaway guard stopped
// it, every computation it left pending is marked stale, so that the next
// write that reaches one queues it again. The flush ends with it, and so
// does the script side's own drain of its deliveries.
void end_flush_count(ReactiveRuntime& rt);

}  // namespace qel_core::element::reactive
