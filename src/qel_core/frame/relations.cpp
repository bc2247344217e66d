#include "qel_core/frame/relations.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "qel_core/tree/overlay_stack.h"
#include "qel_core/text/text_runs.h"

namespace qel_core::frame {

namespace {

using layout::kNoNode;
using tree::ElementNode;
using tree::NodeKind;

namespace rel = tree;

// The live element a reference names, if any.
std::optional<std::uint32_t> resolve(const tree::ElementTree& tree, const rel::ViewRef& ref) {
  const records::NodeId id = reference_id(ref);
  if (id == 0) return std::nullopt;
  return tree.find(id);
}

// Whether the parent chain from the element reaches the root; a vacant
// entry on the way stops the thread.
bool reaches_root(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  for (std::uint32_t k = key; k != kNoNode; k = tree.element(k).parent) {
    if (k == core.root_key) return true;
  }
  return false;
}

// Whether a controlled element can be reached by the accessibility tree:
// mounted, and on the way to the root no hidden element (display none, a
// list row the list hid or parked), no unmounted element, no overlay or
// overlay layer that is not shown, no detached modal.
bool controlled_shown(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  if (!tree.element(key).mounted) return false;
  const auto& overlays = tree.overlays().records;
  for (std::uint32_t k = key; k != kNoNode; k = tree.element(k).parent) {
    const ElementNode& n = tree.element(k);
    if (n.list_hidden || n.list_parked || tree::displays_none(tree, n) || !n.mounted) return false;
    if (tree::is_layer(n)) {
      const auto r = overlays.find(k);
      if (r == overlays.end() || !r->second.shown) return false;
    }
    if (n.node_kind == NodeKind::Modal && tree::node_extra_or_default(n).modal_detached.value_or(false)) return false;
    if (k == core.root_key) return true;
  }
  return false;
}

bool hidden_from_accessibility(const ElementNode& n) { return n.accessibility() && n.accessibility()->byte_b != 0; }

}  // namespace

void subtree_text(const state::CoreState& core, std::uint32_t key, bool inside_text, bool include_hidden,
                  std::string& out) {
  const tree::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(key);
  if (n.node_kind == NodeKind::TextNode) {
    out += *n.text;
    return;
  }
  if (tree::is_layer(n)) return;
  if (n.accessibility()) {
    if (!include_hidden && hidden_from_accessibility(n)) return;
    if (n.accessibility()->label) {
      if (!inside_text) text::push_separator(out);
      out += *n.accessibility()->label;
      return;
    }
  }
  const bool is_text = n.node_kind == NodeKind::Text;
  if (!inside_text && is_text) text::push_separator(out);
  if (std::optional<records::NodeId> pending = core.dispatcher.deferred_child(key)) {
    const auto it = core.dispatcher.pending_text().find(*pending);
    if (it != core.dispatcher.pending_text().end()) out += it->second.text;
  }
  for (std::uint32_t c : n.children) {
    if (tree.contains(c) && tree.element(c).parent != key) continue;  // a stale entry
    subtree_text(core, c, inside_text || is_text, include_hidden, out);
  }
}

records::NodeId reference_id(const rel::ViewRef& ref) {
  switch (ref.kind) {
    case rel::kById: return ref.id;
    case rel::kByCell: {
      const records::NodeId* held = reactive::value_as<records::NodeId>(ref.cell);
      return held ? *held : 0;
    }
    default: return 0;
  }
}

void refresh_relations(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  const rel::NodeRelations& table = core.dispatcher.relations();
  std::string text;
  for (const rel::RelationEntry& entry : table.entries()) {
    rel::ResolvedRelations resolved;
    for (const rel::ViewRef& ref : entry.controls) {
      const std::optional<std::uint32_t> key = resolve(tree, ref);
      if (!key || !controlled_shown(core, *key)) continue;
      if (std::find(resolved.controls.begin(), resolved.controls.end(), *key) == resolved.controls.end()) {
        resolved.controls.push_back(*key);
      }
    }
    if (std::optional<std::uint32_t> key = resolve(tree, entry.described_by); key && reaches_root(core, *key)) {
      resolved.described_by = key;
    }
    if (std::optional<std::uint32_t> key = resolve(tree, entry.scroll_edge)) {
      const ElementNode& n = tree.element(*key);
      resolved.scroll_edge = *key;
      const bool scrolls = n.node_kind == NodeKind::Scroll || n.node_kind == NodeKind::List;
      if (scrolls && n.mounted && reaches_root(core, *key)) {
        resolved.scroll_edge_mode = static_cast<std::uint8_t>(entry.scroll_edge_word);
      }
    }
    resolved.active_descendant = resolve(tree, entry.active_descendant);
    // The description: the describing subtree's text, else the element's
    // own; none without a described-by reference.
    rel::SharedText description;
    if (resolved.described_by) {
      text.clear();
      // Elements hidden from accessibility count only when the describing
      // element says so, which no record of it does yet.
      subtree_text(core, *resolved.described_by, false, false, text);
      text::trim_end_whitespace(text);
      description = text.empty() ? entry.description : std::make_shared<const std::string>(text);
    } else if (!entry.described_by.empty()) {
      description = entry.description;
    }
    rel::write_resolved(tree, entry.key, resolved, description);
  }
}

}  // namespace qel_core::frame
