// The element props that feed class resolution directly: the state styles
// and the header part's inline style, and the stored state flags that
// `disabled` and the accessibility state mirror.
#include <algorithm>

#include "qel_core/messages/state_bits.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/element_tree.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_core/style/style_equality.h"
#include "qel_core/style/utility/declaration_items.h"

namespace qel_core::tree::classes {

using tree::ElementNode;
using namespace style::utility;

namespace {

// Per slot: the state the rule requires and the rank of the variant that
// the matching class would carry, so that a later rank wins.
struct SlotRule {
  std::uint16_t state;
  std::uint16_t rank;
};
constexpr std::array<SlotRule, kStateStyleSlots> kSlotRules = {{
    {kStateActive, 37},
    {kStateHover, 34},
    {kStateFocus, 35},
    {kStateDisabled, 39},
    {kStateSelected, 32},
    {kStateChecked, 30},
    {kStateIndeterminate, 31},
    {kStateExpanded, 42},
    {kStatePressed, 44},
    {kStateFocusWithin, 33},
    {kStateFocusVisible, 36},
}};
constexpr std::uint8_t kDisabledSlot = 3;

CompiledRule state_style_rule(std::uint8_t slot, const style::StyleEntries& entries) {
  CompiledRule rule;
  rule.conditions.states = kSlotRules[slot].state;
  rule.conditions.enabled_requirement = slot == kDisabledSlot ? 0 : kStateDisabled;
  rule.variant_keys.push_back(VariantKey{std::nullopt, 0, kSlotRules[slot].rank, 0});
  Declarations items;
  items.reserve(entries.size());
  for (const style::StyleValue& v : entries) {
    if (const auto* d = std::get_if<style::ImpliedDeclarationEntry>(&v)) {
      items.push_back(DeclarationItem::default_value(d->property, d->value));
    } else if (const auto* c = std::get_if<style::ColorDependencyEntry>(&v)) {
      items.push_back(DeclarationItem::current_color_default(c->property));
    } else {
      items.push_back(DeclarationItem::inline_entry(v));
    }
  }
  rule.declarations = DeclarationsRef::make(std::move(items));
  rule.important = true;
  return rule;
}

bool entries_equal(const SharedEntries& a, const SharedEntries& b) {
  if (!a || !b) return !a && !b;
  if (a == b) return true;
  return std::equal(a->begin(), a->end(), b->begin(), b->end(),
                    [](const style::StyleValue& x, const style::StyleValue& y) { return style::values_equal(x, y); });
}

NodeClasses& class_record(ElementNode& n) {
  if (!n.class_state.record) {
    n.class_state.record = std::make_unique<NodeClasses>();
    n.class_state.record->own = n.class_state.classes;
  }
  return *n.class_state.record;
}

}  // namespace

CompiledClassesRef state_style_classes(const std::array<SharedEntries, kStateStyleSlots>& slots) {
  std::vector<CompiledRule> rules;
  for (std::uint8_t slot = 0; slot < kStateStyleSlots; ++slot) {
    if (slots[slot]) rules.push_back(state_style_rule(slot, *slots[slot]));
  }
  if (rules.empty()) return {};
  return compiled_classes_from_rules(std::move(rules), {});
}

CompiledClassesRef MergedClassCache::merge(const CompiledClassesRef& own, const CompiledClassesRef& state) {
  if (!own) return state;
  if (!state) return own;
  const Key key{own.get(), state.get()};
  if (auto it = entries_.find(key); it != entries_.end()) return it->second.merged;
  if (entries_.size() >= kLimit) entries_.clear();
  // The own record with the state rules appended: its names, unknown tokens
  // and flags stay, the state rules add theirs, and the sort puts the
  // important state rules after the own ones of lower rank.
  CompiledClassesRef merged = CompiledClassesRef::make(*own);
  for (const CompiledRule& r : state->rules) append_compiled_rule(*merged, r);
  // The groups the second record defines (an element style's) join the own.
  for (const std::string& name : state->group_names) {
    if (std::find(merged->group_names.begin(), merged->group_names.end(), name) == merged->group_names.end()) {
      merged->group_names.push_back(name);
    }
  }
  if (!state->group_names.empty()) merged->tracked_states |= kGroupTrackedStates;
  sort_rules(merged->rules);
  entries_.emplace(key, Entry{own, state, merged});
  return merged;
}

void MergedClassCache::erase_dependent(std::uint16_t mask) {
  std::erase_if(entries_, [mask](const auto& e) {
    const Entry& x = e.second;
    return ((x.own->dependence | x.state->dependence | x.merged->dependence) & mask) != 0;
  });
}

void Resolver::set_state_style(std::uint32_t key, std::uint8_t slot, SharedEntries entries) {
  if (entries && entries->empty()) entries.reset();
  // Nothing set and nothing to clear: no record is made.
  if (!entries && !tree_.element(key).class_state.record) return;
  NodeClasses& r = class_record(tree_.element_mut(key));
  if (slot == kHeaderStyleSlot) {
    // No equality test: the same list given again applies the part again.
    auto it = std::find_if(r.part_styles.begin(), r.part_styles.end(),
                           [](const auto& e) { return e.first == kHeaderPart; });
    if (it != r.part_styles.end()) {
      if (entries) {
        it->second = std::move(entries);
      } else {
        r.part_styles.erase(it);
      }
    } else if (entries) {
      r.part_styles.emplace_back(kHeaderPart, std::move(entries));
    } else {
      return;
    }
    apply_part(key, kHeaderPart);
    return;
  }
  if (slot >= kStateStyleSlots) return;
  if (entries_equal(r.state_styles[slot], entries)) return;
  r.state_styles[slot] = std::move(entries);
  r.state_classes = state_style_classes(r.state_styles);
  set_node_classes(key, r.own);
}

void Resolver::mirror_accessibility_state(std::uint32_t key, std::uint16_t bits) {
  constexpr std::uint16_t kOwned = messages::kAccessibilityStateMask;
  const std::uint16_t old = tree_.element(key).class_state.state_flags;
  set_state_flags(key, std::uint16_t((bits & kOwned) | (old & ~kOwned)));
}

void Resolver::set_disabled(std::uint32_t key, bool disabled) {
  ElementNode& n = tree_.element_mut(key);
  NodeStyle& s = n.class_state;
  const std::uint16_t flags =
      disabled ? std::uint16_t(s.state_flags | kStateDisabled) : std::uint16_t(s.state_flags & ~kStateDisabled);
  if (flags == s.state_flags) return;
  s.state_flags = flags;
  n.state_bits = flags;
  std::uint32_t bits = tree::dirty::kPaint | tree::dirty::kSemantics;
  if (n.listeners().words[0] & kDisablesListeners) bits |= tree::dirty::kEventMask;
  tree_.invalidate_node(key, bits);
  refresh_node_classes(key);
}

}  // namespace qel_core::tree::classes
