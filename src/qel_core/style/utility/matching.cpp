/*
 * Decides which compiled rules apply to a node and helps class resolution reuse its results. Rules
 * are tested against a snapshot of the node and its surroundings, with ancestor lookups going
 * through ConditionQueries. The current colour is found by running the same test over a rule list
 * and keeping the last plain colour of each importance layer. The style key is built from the
 * inputs that the classes depend on, and its equality and hash have to cover the same fields so
 * that it works in a hash table.
 */
#include "qel_core/style/utility/matching.h"

#include <bit>

namespace qel_core::style::utility {

// Every condition must hold, and the first that fails ends the test. The checks on ctx come first,
// so the virtual ancestor queries run only for rules that pass them.
bool rule_matches(const RuleConditions& c, const MatchContext& ctx, const ConditionQueries& q) {
  auto either = [](uint8_t rule, uint8_t value) { return rule == kEither || rule == value; };
  if (!either(c.dark, ctx.dark)) return false;
  if (c.platform != kAnyPlatform && c.platform != ctx.platform) return false;
  if (!either(c.pointer, ctx.fine_pointer) || !either(c.terminal, ctx.terminal) ||
      !either(c.direction, ctx.direction) || !either(c.motion, ctx.reduced_motion)) {
    return false;
  }
  // A NaN viewport width meets both bounds.
  if (c.min_width && ctx.viewport_width < *c.min_width) return false;
  // The lower bound is inclusive and the upper exclusive, so at a width of 768 a rule with minimum
  // 768 matches and one with maximum 768 does not; adjoining ranges never overlap.
  if (c.max_width && ctx.viewport_width >= *c.max_width) return false;
  if (c.orientation != kEither) {
    // A square viewport is not landscape, so 500 by 500 counts as portrait.
    bool landscape = ctx.viewport_width > ctx.viewport_height;
    if ((c.orientation == 1) != landscape) return false;
  }
  // All the required states must be present: with 0b0110 required and 0b0010 set, the masked
  // result is 0b0010 and the rule fails. The next line is the reverse, where a single shared bit
  // rejects the rule.
  if ((ctx.states & c.states) != c.states) return false;
  if (ctx.states & c.enabled_requirement) return false;
  // Here one shared bit is enough, unlike the states above, and a zero mask asks for nothing.
  if (c.structural && !(c.structural & ctx.positions)) return false;
  for (const std::string& flag : c.data_attributes) {
    if (!q.has_data_flag(std::nullopt, flag)) return false;
  }
  if (c.group) {
    uint16_t g = q.group_state(*c.group);
    if ((g & c.group_states) != c.group_states) return false;
    for (const std::string& flag : c.group_data_attributes) {
      if (!q.has_data_flag(std::string_view(*c.group), flag)) return false;
    }
  }
  if (c.container) {
    std::optional<float> w = q.container_width(*c.container);
    // A rule that names a container fails when there is none, even if it sets no width bounds.
    if (!w) return false;
    // Written as negated comparisons so that a NaN container width fails either bound, the
    // opposite of the viewport test above.
    if (c.container_min_width && !(*w >= *c.container_min_width)) return false;
    if (c.container_max_width && !(*w < *c.container_max_width)) return false;
  }
  return true;
}

css::PackedColor current_color_from_rules(std::span<const CompiledRule> rules,
                                          const MatchContext& ctx, const ConditionQueries& q,
                                          std::optional<css::PackedColor> inline_color,
                                          std::optional<css::PackedColor> inherited_color) {
  std::optional<css::PackedColor> normal, important;
  for (const CompiledRule& rule : rules) {
    // These rules style the placeholder or the selection, so their colour must not become the
    // node's own.
    if (rule.conditions.placeholder || rule.conditions.selection) continue;
    if (!rule_matches(rule.conditions, ctx, q)) continue;
    // Bound by reference, so each later declaration in the rule overwrites or clears the
    // remembered colour of its own layer only.
    std::optional<css::PackedColor>& slot = rule.important ? important : normal;
    for (const DeclarationItem& item : rule.items()) {
      // A colour can arrive as a property item or as an inline entry holding a declaration; both
      // are reduced to one pointer, which stays null for everything else.
      const DeclaredValue* value = nullptr;
      if (item.kind == ItemKind::Property) {
        const PropertyItem& p = std::get<PropertyItem>(item.payload);
        if (p.property == PropertyId::Color) value = &p.value;
      } else if (item.kind == ItemKind::InlineEntry) {
        const auto* d = std::get_if<DeclarationEntry>(&std::get<StyleValue>(item.payload));
        if (d && d->property == PropertyId::Color) value = &d->value;
      }
      if (!value) continue;
      const ColorValue* c = value->get_if<ColorValue>();
      if (value->kind == ValueKind::Color && c && c->present) {
        slot = c->color;
      } else {
        // An earlier plain colour must not survive a later declaration that overrides it with
        // another form. Once the slot is cleared, the choice below falls to the next source.
        slot.reset();
      }
    }
  }
  // The inline colour ranks between the two layers: it beats normal rules but loses to important
  // ones.
  if (important) return *important;
  if (inline_color) return *inline_color;
  if (normal) return *normal;
  if (inherited_color) return *inherited_color;
  return 0x000000FFu;
}

// Comparing bits lets a key with a NaN viewport equal itself, which a float comparison would deny,
// so its entry can be found again. It also keeps 0.0 and -0.0 apart, in step with the hash, which
// mixes the same bits.
bool operator==(const ResolvedStyleKey& a, const ResolvedStyleKey& b) {
  return a.classes == b.classes &&
         std::bit_cast<uint32_t>(a.viewport_width) == std::bit_cast<uint32_t>(b.viewport_width) &&
         std::bit_cast<uint32_t>(a.viewport_height) == std::bit_cast<uint32_t>(b.viewport_height) &&
         a.current_color == b.current_color && a.state == b.state && a.positions == b.positions &&
         a.environment == b.environment;
}

size_t ResolvedStyleKeyHash::operator()(const ResolvedStyleKey& k) const {
  uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(k.classes));
  auto mix = [&](uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  mix(std::bit_cast<uint32_t>(k.viewport_width));
  mix(std::bit_cast<uint32_t>(k.viewport_height));
  mix(k.current_color);
  // The three fields fill separate bits of one word: state 0x0102, positions 0x03 and environment
  // 0x04 pack to 0x01020304.
  mix((uint64_t(k.state) << 16) | (uint64_t(k.positions) << 8) | k.environment);
  return size_t(h);
}

ResolvedStyleKey make_style_key(const CompiledClasses& classes, const Environment& env,
                                float viewport_width, float viewport_height, uint8_t direction,
                                uint16_t state, uint8_t positions,
                                std::optional<css::PackedColor> inherited_color) {
  uint16_t d = classes.dependence;
  ResolvedStyleKey k;
  // Classes are identified by address, so the object must outlive every key made from it; another
  // object later placed at the same address would match the old keys.
  k.classes = &classes;
  if (d & kDependsWidth) k.viewport_width = viewport_width;
  if (d & kDependsHeight) k.viewport_height = viewport_height;
  if ((d & kDependsCurrentColor) && inherited_color) k.current_color = *inherited_color;
  if (d & kDependsState) k.state = state;
  if (d & kDependsStructure) k.positions = positions;
  // Direction goes into the key whatever the dependence flags say. With direction 1, a dark
  // environment and only kDependsDark set, the byte is 0x1 | 0x2 = 0x3.
  uint8_t e = direction == 1 ? 0x1 : 0;
  if ((d & kDependsDark) && env.dark) e |= 0x2;
  if ((d & kDependsMotion) && env.reduced_motion) e |= 0x4;
  if (d & kDependsTerminalOrPointer) {
    if (env.fine_pointer) e |= 0x8;
    if (env.terminal) e |= 0x10;
  }
  // This bit tells an inherited colour of value 0 from no inherited colour, as both leave
  // current_color at 0.
  if ((d & kDependsCurrentColor) && inherited_color) e |= 0x20;
  k.environment = e;
  return k;
}

}  // namespace qel_core::style::utility
