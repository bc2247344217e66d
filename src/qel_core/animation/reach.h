// Reach of animated values: the engine thread's mirror of the script's
// animation graph, one small description per animated node, and a range
// query that answers between which two numbers a value can lie, by interval
// arithmetic over the graph. Animations run on the UI thread; culling and
// transform bounds on the engine thread use the answer to stay correct
// without seeing each frame.
//
// An unbounded answer (none) makes the caller give up its culling shortcut.
// Ranges of value nodes only grow while the node lives. Engine thread only;
// the query recurses without allocating, to a depth of 32.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "qel_core/animation/description.h"
#include "qel_core/animation/easing.h"

namespace qel_core::animation {

inline constexpr uint32_t kMaxDepth = 32;

struct Range {
  float low = 0;
  float high = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

enum class Extrapolate : uint8_t { Extend = 0, Clamp = 1, Identity = 2 };

struct ValueNode {
  Range value;
  Range offset;
  // The value may move in ways the table does not see (not a finite
  // number, bound to an element prop, or driven past any bound).
  bool undetermined = false;
  bool animated = false;  // driven by an animation at least once
};

struct InterpolationNode {
  // The first, second, second-to-last and last (input, output) points.
  float first_in = 0, first_out = 0;
  float second_in = 0, second_out = 0;
  float penultimate_in = 0, penultimate_out = 0;
  float last_in = 0, last_out = 0;
  std::vector<float> input_range;
  uint32_t input_node = 0;
  animation::Easing easing;
  bool finite = false;  // only then are the reach bounds valid
  float reach_low = 0, reach_high = 0;
  Extrapolate extrapolate_left = Extrapolate::Extend;
  Extrapolate extrapolate_right = Extrapolate::Extend;
};

// A constant, or the id of another animated node.
struct Operand {
  bool is_node = false;
  float constant = 0;
  uint32_t node = 0;
  static Operand of(float c) { return {false, c, 0}; }
  static Operand ref(uint32_t id) { return {true, 0, id}; }
  friend bool operator==(const Operand&, const Operand&) = default;
};

struct ClampNode {
  Operand a, b;
};

enum class Operator : uint8_t { Modulo = 0, Add = 1, Subtract = 2, Multiply = 3, Divide = 4 };

struct ArithmeticNode {
  Operand a, b;
  Operator op = Operator::Add;
};

using ReachNode = std::variant<ValueNode, InterpolationNode, ClampNode, ArithmeticNode>;
using ReachTable = std::unordered_map<uint32_t, ReachNode>;

// A value node set from a number: a NaN or an infinity is undetermined.
ValueNode value_node(float value, float offset = 0);

// The description of an interpolation node. `outputs` none: a non-numeric
// output list (colours, texts), which has no bounds.
InterpolationNode interpolation_reach(uint32_t input_node, std::span<const float> input_range,
                                      std::optional<std::span<const float>> outputs, Extrapolate left,
                                      Extrapolate right, const animation::Easing& easing);

// Between which numbers the node's value lies; none when unbounded.
std::optional<Range> value_range(const ReachTable& table, uint32_t id, uint32_t depth = 0);

// An element prop is now bound to the value node.
void mark_bound(ReachTable& table, uint32_t id);

// Inserts the node under the id, handing back the entry it replaces.
std::optional<ReachNode> replace_node(ReachTable& table, uint32_t id, ReachNode node);

// Widens every value node that the description drives so that its range
// covers what the animation can produce; true when a range grew or became
// unbounded.
bool widen_for_description(ReachTable& table, const AnimationDescription& description);
// The same for one step (kinds 0 to 3) driving the value `id`.
bool widen_for_animation(ReachTable& table, uint32_t id, const AnimationDescription& step);

}  // namespace qel_core::animation
