/*
 * Keeps a native component's values and its list of changed names in step. Stores and removals go
 * through `set_native_value`, which answers whether there is something to send;
 * `sync_accent_color` turns that answer into a dirty mark, while `announce_native_component`
 * relists the names of all values and returns dirty bits instead of marking the node.
 */
#include "qel_core/tree/native_values.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "qel_core/messages/value_copy.h"
#include "qel_core/records/view_update.h"
#include "qel_core/style/computed_style.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/element_tree.h"

namespace qel_core::tree {

bool set_native_value(NativeComponentRecord& record, const messages::SharedText& name,
                      std::shared_ptr<const qel_util::JsonValue> value, bool skip_equal) {
  auto named = [&](const messages::SharedText& n) { return messages::shared_texts_equal(n, name); };
  auto it = std::find_if(record.values.begin(), record.values.end(), [&](const auto& e) { return named(e.first); });
  if (it != record.values.end()) {
    if (value) {
      // The pointers are compared first, so the same object on both sides needs no look at the
      // contents. Returning here leaves `changed` untouched.
      if (skip_equal && (it->second == value || (it->second && *it->second == *value))) return false;
      it->second = std::move(value);
    } else {
      *it = std::move(record.values.back());
      record.values.pop_back();
    }
  } else if (value) {
    record.values.emplace_back(name, std::move(value));
  } else {
    return false;
  }
  if (std::none_of(record.changed.begin(), record.changed.end(), named)) record.changed.push_back(name);
  return true;
}

std::uint32_t announce_native_component(NativeComponentRecord& record, records::NodeId node,
                                        std::vector<records::ViewUpdate>& updates) {
  if (!record.name) return 0;
  updates.emplace_back(records::SetNativeComponent{node, record.name});
  // Starting from an empty list keeps names from appearing twice and drops those whose value has
  // been removed.
  record.changed.clear();
  for (const auto& [name, value] : record.values) record.changed.push_back(name);
  std::uint32_t bits = dirty::kNativeProps;
  if (!record.names.empty()) {
    record.names_changed = true;
    bits |= dirty::kAnimationBindings;
  }
  return bits;
}

void sync_accent_color(ElementTree& tree, std::uint32_t key) {
  ElementNode& n = tree.element_mut(key);
  if (!n.extra || !n.extra->native_component) return;
  // Left null without an accent colour, which `set_native_value` takes as a removal.
  std::shared_ptr<const qel_util::JsonValue> desired;
  if (n.computed_style && n.computed_style->accent_color.present) {
    desired = std::make_shared<const qel_util::JsonValue>(fmt::format("0x{:08X}", n.computed_style->accent_color.color));
  }
  // One shared name for every element; a record holds its own reference.
  static const messages::SharedText kName = std::make_shared<const std::string>(kAccentColorName);
  // False for an equal colour or a removal with nothing stored; the node is not marked then.
  if (!set_native_value(*n.extra->native_component, kName, std::move(desired), true)) return;
  tree.invalidate_node(key, dirty::kNativeProps);
}

}  // namespace qel_core::tree
