// Provided slots: content for an element that is offered from elsewhere in
// the tree. A slot is registered under a scope and a name; providers (the
// elements that host bound content) offer content for it, and the most
// recently added provider, the last of the list, wins. Adding or removing
// a provider only queues a change; the frame update's slot phase settles
// each changed slot: it shows the top provider's content (telling the
// script when it changed), moves the slot's placed element under the
// providing element, and removes a slot without providers, putting its
// placed element back under its home parent.
//
// Engine thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qel_core/records/node_id.h"

namespace qel_core::state {

// Content that a provider offers; compared through `same_as` so that equal
// content notifies nothing.
class SlotContent {
 public:
  virtual ~SlotContent() = default;
  virtual bool same_as(const SlotContent& other) const = 0;
};
using SlotContentRef = std::shared_ptr<const SlotContent>;

// What a slot's listener is told when the script events are delivered:
// the slot's new content with the provider's extra record, or the slot's
// removal (no content then); the slot's context words, its scope and the
// listener's companion word.
struct SlotNotice {
  bool removed = false;
  std::array<std::uint64_t, 2> context{};
  SlotContentRef content;
  std::shared_ptr<const void> extra;
  std::uint32_t scope = 0;
  std::uint64_t word = 0;
};
using SlotListenerFn = std::function<void(const SlotNotice&)>;

// The listener of a slot: a shared callable and a companion word, copied
// into every notification.
struct SlotListener {
  std::shared_ptr<const SlotListenerFn> pointer;
  std::uint64_t word = 0;
};

// What a providing element offers: its content and an optional extra
// record handed on with it.
struct ProviderRecord {
  SlotContentRef content;
  std::shared_ptr<const void> extra;
};

struct ProvidedSlot {
  std::optional<SlotListener> listener;
  // Providing elements, the last one on top.
  std::vector<records::NodeId> providers;
  // The element the slot places under its top provider, and the parent it
  // goes back under when the slot is removed (records::kNoNode: none).
  bool placed = false;
  records::NodeId placed_id = 0;
  records::NodeId home = records::kNoNode;
  // Handed to the script with every notification.
  std::array<std::uint64_t, 2> context{};
  // The content shown, none before the first.
  SlotContentRef content;
};

struct SlotKey {
  std::uint32_t scope = 0;
  std::string name;
  friend bool operator==(const SlotKey&, const SlotKey&) = default;
};
struct SlotKeyHash {
  std::size_t operator()(const SlotKey& k) const noexcept {
    return std::hash<std::string_view>{}(k.name) * 31u ^ k.scope;
  }
};

struct SlotChange {
  std::uint32_t scope = 0;
  std::shared_ptr<const std::string> name;
};

// Notifications for the script (records of `ScriptEvent`).
struct SlotContentChanged {
  std::optional<SlotListener> listener;
  std::array<std::uint64_t, 2> context{};
  SlotContentRef content;
  std::shared_ptr<const void> extra;
  std::uint32_t scope = 0;
  // Variant 1 when the slot has a listener, else 0.
  std::uint32_t variant() const { return listener ? 1 : 0; }
};
struct SlotRemoved {
  std::optional<SlotListener> listener;
  std::array<std::uint64_t, 2> context{};
  std::uint32_t scope = 0;
  static constexpr std::uint32_t kVariant = 7;
};

struct SlotTable {
  std::unordered_map<SlotKey, ProvidedSlot, SlotKeyHash> slots;
  std::vector<SlotChange> changes;
  // Providing element -> what it offers.
  std::unordered_map<records::NodeId, ProviderRecord> binding_hosts;
};

// Registers (or replaces) the slot under (scope, name).
void register_slot(SlotTable& table, std::uint32_t scope, std::string_view name, ProvidedSlot slot);
// Puts the provider on top of the slot's providers (moving it there when
// it already provides), stores what it offers and queues a change.
// Answers false when no such slot is registered.
bool add_provider(SlotTable& table, std::uint32_t scope, std::string_view name, records::NodeId provider,
                  ProviderRecord offer);
// Takes the provider off the slot's providers, forgets what it offered and
// queues a change; answers false when it did not provide for the slot.
bool remove_provider(SlotTable& table, std::uint32_t scope, std::string_view name, records::NodeId provider);

}  // namespace qel_core::state
