#include "qel_core/events/selection_ends.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qel_core/text/text_runs.h"

namespace qel_core::events {

namespace {

namespace ev = records;

constexpr double kMaxEnd = 4294967295.0;

struct End {
  records::NodeId node = 0;
  std::uint32_t offset = 0;
};

// The first `key` field holding a number not below 0 (NaN does not count),
// clamped to the u32 range.
std::optional<std::uint32_t> read_number(const ev::FieldList& list, std::string_view key) {
  for (const ev::Field& f : list.fields) {
    if (f.key != key) continue;
    const double* v = std::get_if<double>(&f.value);
    if (!v || !(*v >= 0)) continue;
    return static_cast<std::uint32_t>(std::min(*v, kMaxEnd));
  }
  return std::nullopt;
}

std::optional<End> read_end(const ev::FieldList& list, std::string_view node_key, std::string_view offset_key) {
  const std::optional<std::uint32_t> node = read_number(list, node_key);
  const std::optional<std::uint32_t> offset = read_number(list, offset_key);
  if (!node || !offset) return std::nullopt;
  return End{*node, *offset};
}

// The UTF-16 length of a text element's deferred text (none: 0).
std::uint32_t deferred_length(const state::CoreState& core, std::uint32_t key, std::optional<records::NodeId>& id) {
  id = core.dispatcher.deferred_child(key);
  if (!id) return 0;
  const auto found = core.dispatcher.pending_text().find(*id);
  return found == core.dispatcher.pending_text().end() ? 0 : text::utf16_len(found->second.text);
}

bool is_child_of(const tree::ElementTree& tree, std::uint32_t child, std::uint32_t parent) {
  return !tree.contains(child) || tree.element(child).parent == parent;
}

std::uint32_t subtree_text_length(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  const tree::ElementNode& n = tree.element(key);
  if (n.node_kind == tree::NodeKind::TextNode) return text::utf16_len(*n.text);
  std::optional<records::NodeId> deferred;
  std::uint32_t length = deferred_length(core, key, deferred);
  for (std::uint32_t child : n.children) {
    if (is_child_of(tree, child, key)) length += subtree_text_length(core, child);
  }
  return length;
}

// The element an end's node names: its own, or for a deferred text the
// text element that holds it.
std::optional<std::uint32_t> element_of_end(const state::CoreState& core, records::NodeId node) {
  if (std::optional<std::uint32_t> key = core.tree().find(node)) return key;
  const auto pending = core.dispatcher.pending_text().find(node);
  if (pending == core.dispatcher.pending_text().end() || pending->second.holder == layout::kNoNode) return std::nullopt;
  return pending->second.holder;
}

struct RowHit {
  std::uint32_t item = 0;
  std::uint32_t row = 0;
  records::NodeId list = 0;
};

enum class RowTest { NotARow, Unbound, Bound };

// Whether the element is a cell of the list that is its parent, and bound
// to an item.
RowTest row_test(const state::CoreState& core, const tree::ElementNode& node, RowHit& hit) {
  if (node.parent == layout::kNoNode) return RowTest::NotARow;
  const auto& lists = core.dispatcher.lists();
  const auto found = lists.find(node.parent);
  if (found == lists.end()) return RowTest::NotARow;
  for (const list::CellSlot& slot : found->second->slots) {
    if (slot.node != node.id) continue;
    if (!slot.bound_item) return RowTest::Unbound;
    hit = {*slot.bound_item, 0, core.tree().element(node.parent).id};
    return RowTest::Bound;
  }
  return RowTest::NotARow;
}

struct Resolved {
  std::string key;
  std::uint32_t offset = 0;
};

std::optional<Resolved> resolve(const state::CoreState& core, const End& end, state::ScriptDelivery* host) {
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> start = element_of_end(core, end.node);
  if (!start) return std::nullopt;
  std::optional<RowHit> remembered;
  for (std::uint32_t at = *start; at != layout::kNoNode;) {
    const tree::ElementNode& node = tree.element(at);
    RowHit hit;
    switch (row_test(core, node, hit)) {
      case RowTest::NotARow:
        break;
      case RowTest::Unbound:
        return std::nullopt;
      case RowTest::Bound: {
        hit.row = at;
        const state::ListItemKey answer = host ? host->list_item_key(hit.list, hit.item) : state::ListItemKey{};
        if (answer.registered) {
          if (!answer.key) return std::nullopt;
          const std::optional<std::uint32_t> offset = offset_in_row(core, at, end.node, end.offset);
          if (!offset) return std::nullopt;
          return Resolved{*answer.key, *offset};
        }
        if (!remembered) remembered = hit;
        break;
      }
    }
    at = node.parent;
  }
  if (!remembered) return std::nullopt;
  const std::optional<std::uint32_t> offset = offset_in_row(core, remembered->row, end.node, end.offset);
  if (!offset) return std::nullopt;
  return Resolved{std::to_string(remembered->item), *offset};
}

}  // namespace

std::optional<std::uint32_t> offset_in_row(const state::CoreState& core, std::uint32_t row_key, records::NodeId node,
                                           std::uint32_t offset) {
  const tree::ElementTree& tree = core.tree();
  std::uint32_t before = 0;
  std::vector<std::uint32_t> pending{row_key};
  while (!pending.empty()) {
    const std::uint32_t key = pending.back();
    pending.pop_back();
    const tree::ElementNode& n = tree.element(key);
    if (n.id == node) {
      if (n.node_kind != tree::NodeKind::TextNode && n.node_kind != tree::NodeKind::Text) return std::nullopt;
      return before + std::min(offset, subtree_text_length(core, key));
    }
    if (n.node_kind == tree::NodeKind::TextNode) {
      before += text::utf16_len(*n.text);
      continue;
    }
    // A text element's deferred text comes before its children.
    std::optional<records::NodeId> deferred;
    const std::uint32_t length = deferred_length(core, key, deferred);
    if (deferred == node) return before + std::min(offset, length);
    before += length;
    for (auto child = n.children.rbegin(); child != n.children.rend(); ++child) {
      if (is_child_of(tree, *child, key)) pending.push_back(*child);
    }
  }
  return std::nullopt;
}

void add_list_keys(state::CoreState& core, ev::EventPayload& data, state::ScriptDelivery* host) {
  ev::FieldList* list = std::get_if<ev::FieldList>(&data);
  if (!list) return;
  const std::optional<End> anchor = read_end(*list, kAnchorNode, kAnchorNodeOffset);
  const std::optional<End> focus = read_end(*list, kFocusNode, kFocusNodeOffset);
  std::erase_if(list->fields, [](const ev::Field& f) {
    return f.key == kAnchorNode || f.key == kAnchorNodeOffset || f.key == kFocusNode || f.key == kFocusNodeOffset;
  });
  const auto append = [&](const std::optional<End>& end, std::string_view key_field, std::string_view offset_field) {
    if (!end) return;
    std::optional<Resolved> resolved = resolve(core, *end, host);
    if (!resolved) return;
    list->fields.push_back({std::string(key_field), std::move(resolved->key)});
    list->fields.push_back({std::string(offset_field), static_cast<double>(resolved->offset)});
  };
  append(anchor, kAnchorKey, kAnchorOffset);
  append(focus, kFocusKey, kFocusOffset);
}

}  // namespace qel_core::events
