// Testing a compiled rule's conditions against a node, the colour that
// currentcolor stands for among a node's rules, and the key under which
// class resolution shares one resolved style between nodes whose inputs
// differ only in what their classes ignore.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "qel_core/css/color.h"
#include "qel_core/style/utility/compiler.h"

namespace qel_core::style::utility {

// The ancestor lookups a rule's conditions need, answered by class
// resolution.
class ConditionQueries {
 public:
  // The state set of the nearest ancestor declaring the group; 0 for none.
  virtual uint16_t group_state(std::string_view group) const = 0;
  // Whether the node (no group) or the group's ancestor carries the flag.
  virtual bool has_data_flag(std::optional<std::string_view> group,
                             std::string_view flag) const = 0;
  // The content width of the nearest ancestor declaring the container (any
  // container for the empty name); nothing when there is none.
  virtual std::optional<float> container_width(std::string_view name) const = 0;

 protected:
  ~ConditionQueries() = default;
};

struct MatchContext {
  float viewport_width = 0.0f;
  float viewport_height = 0.0f;
  uint16_t states = 0;
  uint8_t positions = 0;
  uint8_t dark = 0;
  uint8_t reduced_motion = 0;
  uint8_t fine_pointer = 0;
  uint8_t terminal = 0;
  // 3: this runner, which no platform variant names.
  uint8_t platform = 3;
  uint8_t direction = 0;
};

bool rule_matches(const RuleConditions& c, const MatchContext& ctx, const ConditionQueries& q);

// Over the matching rules that style the node itself, in order: the last
// plain colour of a `color` declaration of an important rule, else the
// inline colour, else that of a normal rule, else the inherited colour,
// else opaque black. A `color` declaration of another form forgets the
// colour remembered for its layer.
css::PackedColor current_color_from_rules(std::span<const CompiledRule> rules,
                                          const MatchContext& ctx, const ConditionQueries& q,
                                          std::optional<css::PackedColor> inline_color,
                                          std::optional<css::PackedColor> inherited_color);

// The environment bytes of the core: dark, reduced motion, fine pointer,
// terminal layout mode, platform.
struct Environment {
  uint8_t dark = 0;
  uint8_t reduced_motion = 0;
  uint8_t fine_pointer = 0;
  uint8_t terminal = 0;
  uint8_t platform = 3;
};

struct ResolvedStyleKey {
  const CompiledClasses* classes = nullptr;
  float viewport_width = 0.0f;
  float viewport_height = 0.0f;
  uint32_t current_color = 0;
  uint16_t state = 0;
  uint8_t positions = 0;
  uint8_t environment = 0;

  // Floats bit for bit.
  friend bool operator==(const ResolvedStyleKey& a, const ResolvedStyleKey& b);
};

struct ResolvedStyleKeyHash {
  size_t operator()(const ResolvedStyleKey& k) const;
};

// Zero for every input that the classes' dependence flags do not name;
// the platform is never part of the key.
ResolvedStyleKey make_style_key(const CompiledClasses& classes, const Environment& env,
                                float viewport_width, float viewport_height, uint8_t direction,
                                uint16_t state, uint8_t positions,
                                std::optional<css::PackedColor> inherited_color);

}  // namespace qel_core::style::utility
