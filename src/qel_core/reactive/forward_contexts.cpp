/*
 * Walks the source's context links into a list, then provides them again on the current owner.
 */
#include "qel_core/reactive/forward_contexts.h"

#include <utility>
#include <vector>

namespace qel_core::reactive {

void forward_contexts(ReactiveHandle source, std::optional<ReactiveHandle> stop) {
  ReactiveRuntime& rt = current_runtime();
  if (!rt.live(source)) return;
  const bool stops = stop && rt.live(*stop);
  const ContextCell* stop_link = stops ? rt.cold(stop->index).context.get() : nullptr;
  // Collected before any is provided: providing may grow the arena.
  std::vector<std::pair<TypeId, ValueRef>> collected;
  for (const ContextCell* link = rt.cold(source.index).context.get(); link != nullptr; link = link->next.get()) {
    if (stops && link == stop_link) break;
    collected.emplace_back(link->key, link->value);
  }
  // Links run from newest to oldest, so reversing keeps shadowing: collected C, B is provided as
  // B, then C, and C is newest again.
  for (auto it = collected.rbegin(); it != collected.rend(); ++it) provide_context(it->first, std::move(it->second));
}

}  // namespace qel_core::reactive
