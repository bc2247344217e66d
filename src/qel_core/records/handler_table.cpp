/*
 * Edits the per-node lists by moving entries and whole vectors, so handler references pass along
 * without being copied.
 */
#include "qel_core/records/handler_table.h"

namespace qel_core::handlers {

void add(HandlerTable& table, uint32_t node, HandlerEntry entry) {
  table[node].push_back(std::move(entry));
}

void remove_node(HandlerTable& table, uint32_t node) { table.erase(node); }

void move_node(HandlerTable& table, uint32_t from, uint32_t to) {
  if (from == to) return;
  auto it = table.find(from);
  if (it == table.end()) return;
  // The list is taken out and its slot erased before table[to], because that insertion may rehash
  // and invalidate the iterator.
  std::vector<HandlerEntry> moved = std::move(it->second);
  table.erase(it);
  std::vector<HandlerEntry>& target = table[to];
  if (target.empty()) {
    target = std::move(moved);
    return;
  }
  target.reserve(target.size() + moved.size());
  for (HandlerEntry& e : moved) target.push_back(std::move(e));
}

}  // namespace qel_core::handlers
