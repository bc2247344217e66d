/*
 * Compares accessibility records and menu items by content, and turns an element's record into the
 * info block built for its node. The comparisons go field by field, with helpers for optional
 * texts, values, actions and icons; item_equal and menu_items_equal call each other to follow
 * submenus. Building the info resolves fallbacks, translates element keys into node ids through
 * the tree, and flattens the selection menu into plain entries.
 */
#include "qel_core/tree/accessibility_record.h"

#include <variant>

#include "qel_core/messages/value_copy.h"
#include "qel_core/tree/element_tree.h"
#include "qel_core/tree/shared_elements.h"

namespace qel_core::tree {

namespace {

using messages::SharedText;

// A text that is set but null differs from one that is not set, since presence is compared before
// content.
bool optional_texts_equal(const std::optional<std::shared_ptr<const std::string>>& a,
                          const std::optional<std::shared_ptr<const std::string>>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || messages::shared_texts_equal(*a, *b);
}

bool values_equal(const std::shared_ptr<const messages::AccessibilityValue>& a,
                  const std::shared_ptr<const messages::AccessibilityValue>& b) {
  // Two missing values are equal and one missing value is a difference; past this line both
  // pointers can be read.
  if (!a || !b) return !a && !b;
  return a->min == b->min && a->max == b->max && a->now == b->now && optional_texts_equal(a->text, b->text);
}

bool actions_equal(const std::vector<messages::AccessibilityAction>& a,
                   const std::vector<messages::AccessibilityAction>& b) {
  if (a.size() != b.size()) return false;
  // Compared by position, so the same actions in another order count as a change.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!messages::shared_texts_equal(a[i].name, b[i].name) || !optional_texts_equal(a[i].label, b[i].label))
      return false;
  }
  return true;
}

bool icons_equal(const std::optional<messages::ImageSource>& a, const std::optional<messages::ImageSource>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->url == b->url && a->variants == b->variants && a->size == b->size &&
         a->first_part == b->first_part && a->second_part == b->second_part && a->bytes == b->bytes;
}

bool item_equal(const messages::MenuItem& a, const messages::MenuItem& b) {
  namespace menus = messages;
  // With the alternatives known to match, the std::get calls on b below cannot throw.
  if (a.item.index() != b.item.index()) return false;
  if (const auto* x = std::get_if<menus::MenuSubmenu>(&a.item)) {
    const auto& y = std::get<menus::MenuSubmenu>(b.item);
    // Recurses into the nested items, as deep as the submenus go. They come last, so a cheaper
    // difference ends the comparison first.
    return x->label == y.label && icons_equal(x->icon, y.icon) && x->symbol == y.symbol && x->enabled == y.enabled &&
           x->inline_items == y.inline_items && menu_items_equal(x->items, y.items);
  }
  if (const auto* x = std::get_if<menus::MenuAction>(&a.item)) {
    const auto& y = std::get<menus::MenuAction>(b.item);
    return x->label == y.label && icons_equal(x->icon, y.icon) && x->symbol == y.symbol && x->enabled == y.enabled &&
           x->role == y.role && x->shortcut == y.shortcut && x->when == y.when &&
           x->select_callback == y.select_callback && x->checked == y.checked && x->destructive == y.destructive;
  }
  return true;  // separators
}

}  // namespace

bool states_equal(const messages::AccessibilityState& a, const messages::AccessibilityState& b) { return a == b; }

// The relations, native_id, resolved_description and selection_menu take no part, so records that
// differ just in those compare equal. A new field has to be added here for its changes to be
// noticed.
bool records_equal(const AccessibilityRecord& a, const AccessibilityRecord& b) {
  return messages::shared_texts_equal(a.label, b.label) && messages::shared_texts_equal(a.hint, b.hint) &&
         messages::shared_texts_equal(a.description, b.description) &&
         messages::shared_texts_equal(a.entry_text, b.entry_text) && a.byte_a == b.byte_a && a.byte_b == b.byte_b &&
         a.byte_c == b.byte_c && a.role == b.role && a.live_region == b.live_region && a.orientation == b.orientation && states_equal(a.state, b.state) &&
         a.level == b.level && a.value_kind == b.value_kind && values_equal(a.value, b.value) &&
         actions_equal(a.actions, b.actions);
}

bool menu_items_equal(const SelectionMenuItems& a, const SelectionMenuItems& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!item_equal(a[i], b[i])) return false;
  }
  return true;
}

std::shared_ptr<const records::SelectionMenuEntries> selection_menu_entries(const SelectionMenuItems& items) {
  auto entries = std::make_shared<records::SelectionMenuEntries>();
  // An upper bound: a submenu matches neither branch below and adds no entry, so an action, a
  // submenu and a separator give two entries. Positions in the result therefore need not match
  // those in `items`.
  entries->reserve(items.size());
  for (const messages::MenuItem& item : items) {
    if (std::holds_alternative<messages::MenuSeparator>(item.item)) {
      entries->push_back({.separator = true});
    } else if (const auto* action = std::get_if<messages::MenuAction>(&item.item)) {
      // An entry is tied to its action by the callback id, not by position; a missing label
      // becomes an empty string.
      entries->push_back({.label = action->label.value_or(std::string()),
                          .id = action->select_callback,
                          .enabled = action->enabled});
    }
  }
  return entries;
}

std::shared_ptr<const records::AccessibilityInfo> accessibility_info(const ElementTree& tree, const ElementNode& node) {
  const AccessibilityRecord* record = node.accessibility();
  // No record gives a null result, not an empty info block.
  if (record == nullptr) return nullptr;
  auto info = std::make_shared<records::AccessibilityInfo>();
  info->label = record->label;
  // The record's own label wins; the interaction text stands in when there is none.
  if (!info->label && node.interaction()) info->label = node.interaction()->interaction_text;
  info->hint = record->hint;
  info->description = record->resolved_description ? record->resolved_description : record->description;
  info->automation_id = record->native_id;
  if (record->value) {
    const messages::AccessibilityValue& v = *record->value;
    // A text that is not set becomes a null pointer, so here it can't be told from one set to
    // null, unlike in the comparisons above.
    info->value = records::AccessibilityValueInfo{v.min, v.max, v.now, v.text.value_or(nullptr)};
  }
  // The level packs two numbers: a nonzero upper half marks it as set and the lower half is the
  // value. 0x100000003 gives level 3, while a plain 3 leaves the level unset.
  if ((record->level >> 32) != 0) info->level = static_cast<std::uint32_t>(record->level);
  const messages::AccessibilityState& s = record->state;
  // Filled by position, so this order must follow the order of the target's fields.
  info->state = {s.disabled, s.selected, s.busy, s.has_popup, s.invalid, s.expanded, s.checked, s.pressed, s.current};
  info->actions.reserve(record->actions.size());
  for (const messages::AccessibilityAction& a : record->actions) {
    info->actions.push_back({a.name, a.label.value_or(nullptr)});
  }
  // Relations hold element keys, and a key may name an element that is not in the tree, so it is
  // looked up before being read.
  auto node_id = [&](std::uint32_t key) -> std::optional<records::NodeId> {
    if (!tree.contains(key)) return std::nullopt;
    return tree.element(key).id;
  };
  // Keys that don't resolve are dropped and the rest keep their order: three keys with one absent
  // give two ids.
  for (std::uint32_t key : record->relations.controls) {
    if (std::optional<records::NodeId> id = node_id(key)) info->controls.push_back(*id);
  }
  // A single target that doesn't resolve leaves the relation unset.
  if (record->relations.active_descendant) info->active_descendant = node_id(*record->relations.active_descendant);
  if (record->relations.described_by) info->described_by = node_id(*record->relations.described_by);
  info->accessible = record->byte_a;
  info->hidden = record->byte_b != 0;
  info->role = record->role;
  info->live_region = record->live_region;
  info->orientation = record->orientation;
  // Builds a new list on each call, so two infos from an unchanged menu hold different pointers
  // and must be compared by content.
  if (record->selection_menu) info->selection_menu = selection_menu_entries(*record->selection_menu);
  return info;
}

}  // namespace qel_core::tree
