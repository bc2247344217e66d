#include "qel_core/tree/accessibility_record.h"

#include <variant>

#include "qel_core/tree/shared_elements.h"

namespace qel_core::core {

namespace {

using element::prop::SharedText;

// Byte-exact; both absent are equal.
bool texts_equal(const SharedText& a, const SharedText& b) { return shared::same_name(a, b); }

bool optional_texts_equal(const std::optional<std::shared_ptr<const std::string>>& a,
                          const std::optional<std::shared_ptr<const std::string>>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || texts_equal(*a, *b);
}

bool values_equal(const std::shared_ptr<const prop_value::AccessibilityValue>& a,
                  const std::shared_ptr<const prop_value::AccessibilityValue>& b) {
  if (!a || !b) return !a && !b;
  return a->min == b->min && a->max == b->max && a->now == b->now && optional_texts_equal(a->text, b->text);
}

bool actions_equal(const std::vector<prop_value::AccessibilityAction>& a,
                   const std::vector<prop_value::AccessibilityAction>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!texts_equal(a[i].name, b[i].name) || !optional_texts_equal(a[i].label, b[i].label)) return false;
  }
  return true;
}

bool icons_equal(const std::optional<element::ops::ImageSource>& a, const std::optional<element::ops::ImageSource>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->url == b->url && a->variants == b->variants && a->size == b->size &&
         a->first_part == b->first_part && a->second_part == b->second_part && a->bytes == b->bytes;
}

bool item_equal(const element::menus::MenuItem& a, const element::menus::MenuItem& b) {
  namespace menus = element::menus;
  if (a.item.index() != b.item.index()) return false;
  if (const auto* x = std::get_if<menus::MenuSubmenu>(&a.item)) {
    const auto& y = std::get<menus::MenuSubmenu>(b.item);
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

bool states_equal(const prop_value::AccessibilityState& a, const prop_value::AccessibilityState& b) { return a == b; }

bool records_equal(const AccessibilityRecord& a, const AccessibilityRecord& b) {
  return texts_equal(a.label, b.label) && texts_equal(a.hint, b.hint) && texts_equal(a.description, b.description) &&
         a.byte_a == b.byte_a && a.byte_b == b.byte_b && a.byte_c == b.byte_c && a.role == b.role &&
         a.live_region == b.live_region && states_equal(a.state, b.state) && a.level == b.level &&
         a.value_kind == b.value_kind && values_equal(a.value, b.value) && actions_equal(a.actions, b.actions);
}

bool menu_items_equal(const SelectionMenuItems& a, const SelectionMenuItems& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!item_equal(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace qel_core::core
