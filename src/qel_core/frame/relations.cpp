#include "qel_core/frame/relations.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "qel_core/overlay/stack.h"
#include "qel_core/text.h"

namespace qel_core::frame {

namespace {

using core::ElementNode;
using core::kNoNode;
using core::NodeKind;

// The live element a reference names, if any.
std::optional<std::uint32_t> resolve(const core::ElementTree& tree, const core::RelationRef& ref) {
  const node_id::NodeId id = ref.current();
  if (id == 0) return std::nullopt;
  return tree.find(id);
}

// Whether the parent chain from the element reaches the root; a vacant
// entry on the way stops the thread.
bool reaches_root(const core::CoreState& core, std::uint32_t key) {
  const core::ElementTree& tree = core.tree();
  for (std::uint32_t k = key; k != kNoNode; k = tree.element(k).parent) {
    if (k == core.root_key) return true;
  }
  return false;
}

bool hidden_by_display(const core::ElementTree& tree, const ElementNode& n) {
  if (!n.layout) return false;
  const core::SharedLayoutStyle& style = tree.layout_tree().node(*n.layout).style;
  return style && style->layout.display == qel_layout::Display::none;
}

// Whether a controlled element can be reached by the accessibility tree:
// mounted, and on the way to the root no hidden element (display none, a
// list row the list hid or parked), no unmounted element, no overlay or
// overlay layer that is not shown, no detached modal.
bool controlled_shown(const core::CoreState& core, std::uint32_t key) {
  const core::ElementTree& tree = core.tree();
  if (!tree.element(key).mounted) return false;
  const auto& overlays = tree.overlays().records;
  for (std::uint32_t k = key; k != kNoNode; k = tree.element(k).parent) {
    const ElementNode& n = tree.element(k);
    if (n.list_hidden || n.list_parked || hidden_by_display(tree, n) || !n.mounted) return false;
    if (overlay::is_layer(n)) {
      const auto r = overlays.find(k);
      if (r == overlays.end() || !r->second.shown) return false;
    }
    if (n.node_kind == NodeKind::Modal && n.modal_detached.value_or(false)) return false;
    if (k == core.root_key) return true;
  }
  return false;
}

bool hidden_from_accessibility(const ElementNode& n) { return n.accessibility && n.accessibility->byte_b != 0; }

}  // namespace

void subtree_text(const core::CoreState& core, std::uint32_t key, bool inside_text, bool include_hidden,
                  std::string& out) {
  const core::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(key);
  if (n.node_kind == NodeKind::TextNode) {
    out += n.text;
    return;
  }
  if (overlay::is_layer(n)) return;
  if (n.accessibility) {
    if (!include_hidden && hidden_from_accessibility(n)) return;
    if (n.accessibility->label) {
      if (!inside_text) text::push_separator(out);
      out += *n.accessibility->label;
      return;
    }
  }
  const bool is_text = n.node_kind == NodeKind::Text;
  if (!inside_text && is_text) text::push_separator(out);
  if (std::optional<node_id::NodeId> pending = core.dispatcher.deferred_child(key)) {
    const auto it = core.dispatcher.pending_text().find(*pending);
    if (it != core.dispatcher.pending_text().end()) out += it->second.text;
  }
  for (std::uint32_t c : n.children) {
    if (tree.contains(c) && tree.element(c).parent != key) continue;  // a stale entry
    subtree_text(core, c, inside_text || is_text, include_hidden, out);
  }
}

void apply_relations(core::CoreState& core, core::RelationRecord& record, core::RelationState state) {
  (void)core;
  if (record.applied && *record.applied == state) return;
  record.applied = std::move(state);
  record.send_pending = true;
}

void refresh_relations(core::CoreState& core) {
  const core::ElementTree& tree = core.tree();
  std::string text;
  for (core::RelationRecord& record : core.relation_records) {
    core::RelationState state;
    for (const core::RelationRef& ref : record.controls) {
      const std::optional<std::uint32_t> key = resolve(tree, ref);
      if (!key || !controlled_shown(core, *key)) continue;
      const node_id::NodeId id = tree.element(*key).id;
      if (std::find(state.controlled.begin(), state.controlled.end(), id) == state.controlled.end()) {
        state.controlled.push_back(id);
      }
    }
    std::optional<std::uint32_t> describing;
    if (record.described_by) {
      if (std::optional<std::uint32_t> key = resolve(tree, *record.described_by); key && reaches_root(core, *key)) {
        describing = key;
      }
    }
    if (record.second_ref) {
      if (std::optional<std::uint32_t> key = resolve(tree, *record.second_ref)) {
        const ElementNode& n = tree.element(*key);
        state.second_id = n.id;
        const bool scrolls = n.node_kind == NodeKind::Scroll || n.node_kind == NodeKind::List;
        if (scrolls && n.mounted && reaches_root(core, *key)) state.second_setting = record.second_ref_setting;
      }
    }
    if (record.first_ref) {
      if (std::optional<std::uint32_t> key = resolve(tree, *record.first_ref)) {
        state.first_present = true;
        state.first_id = tree.element(*key).id;
      }
    }
    if (describing) {
      text.clear();
      subtree_text(core, *describing, false, record.include_hidden, text);
      text::trim_end_whitespace(text);
      state.description_present = true;
      state.description_id = tree.element(*describing).id;
      state.has_description = true;
      state.description = text.empty() ? record.fallback_description : std::make_shared<const std::string>(text);
    } else if (record.described_by) {
      state.has_description = true;
      state.description = record.fallback_description;
    }
    apply_relations(core, record, std::move(state));
  }
}

}  // namespace qel_core::frame
