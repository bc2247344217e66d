/*
 * Edits the slot table on behalf of slots and their providers. Each provider call finds the slot
 * by scope and name, changes its provider list, updates the offer filed under the provider's id
 * alone, and queues a change last, once the table is up to date.
 */
#include "qel_core/state/slot_providers.h"

#include <algorithm>

namespace qel_core::core {

namespace {

void queue_change(SlotTable& table, std::uint32_t scope, std::string_view name) {
  table.changes.push_back({scope, std::make_shared<const std::string>(name)});
}

}  // namespace

void register_slot(SlotTable& table, std::uint32_t scope, std::string_view name, ProvidedSlot slot) {
  // A slot registered again loses its old provider list, and no change is queued here.
  table.slots.insert_or_assign(SlotKey{scope, std::string(name)}, std::move(slot));
}

bool add_provider(SlotTable& table, std::uint32_t scope, std::string_view name, node_id::NodeId provider,
                  ProviderRecord offer) {
  auto at = table.slots.find(SlotKey{scope, std::string(name)});
  if (at == table.slots.end()) return false;
  std::vector<node_id::NodeId>& providers = at->second.providers;
  // Erasing first keeps an id listed once: adding 7 to [4, 7, 9] gives [4, 9, 7].
  std::erase(providers, provider);
  providers.push_back(provider);
  table.binding_hosts.insert_or_assign(provider, std::move(offer));
  queue_change(table, scope, name);
  return true;
}

bool remove_provider(SlotTable& table, std::uint32_t scope, std::string_view name, node_id::NodeId provider) {
  auto at = table.slots.find(SlotKey{scope, std::string(name)});
  if (at == table.slots.end() || std::erase(at->second.providers, provider) == 0) return false;
  table.binding_hosts.erase(provider);
  queue_change(table, scope, name);
  return true;
}

}  // namespace qel_core::core
