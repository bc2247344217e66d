/*
 * Computes bounds on the values that nodes in a table can take, where nodes refer to each other by
 * id. value_range recurses from a node into its inputs on each call and caches nothing, so a
 * widened value shows in the next query of whatever depends on it. An empty result means that no
 * bound is known, and it spreads to the nodes computed from it. The widen functions feed
 * animations into value nodes, whose ranges grow and do not shrink; interpolation_reach does its
 * share once, when the node is made.
 */
#include "qel_core/animation/reach.h"

#include <algorithm>
#include <cmath>

namespace qel_core::animation {

namespace {

using animation::Easing;

// The smaller and larger of the values, a NaN ignored where the other is a
// number.
Range span_of(std::initializer_list<float> values) {
  // NaN stands for an empty range: fmin and fmax return the other argument when one is NaN, so the
  // first number replaces both ends.
  Range r{NAN, NAN};
  for (float v : values) {
    r.low = std::fmin(r.low, v);
    r.high = std::fmax(r.high, v);
  }
  return r;
}

// An absent a means that nothing has been gathered yet, unlike the absent ranges elsewhere here,
// which mean that no bound is known.
Range join(const std::optional<Range>& a, Range b) {
  if (!a) return b;
  return {std::fmin(a->low, b.low), std::fmax(a->high, b.high)};
}

std::optional<Range> operand_range(const ReachTable& table, const Operand& o, uint32_t depth) {
  if (!o.is_node) return Range{o.constant, o.constant};
  return value_range(table, o.node, depth + 1);
}

// The line through (x0, y0) and (x1, y1) at x; y0 when the inputs are equal.
float line_at(float x0, float y0, float x1, float y1, float x) {
  // Also covers an interpolation with a single point, whose two line points are the same one.
  if (x1 == x0) return y0;
  return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// Joins up to three parts: the input range's share inside the interpolation's domain, left of it
// and right of it.
std::optional<Range> interpolation_range(const ReachTable& table, const InterpolationNode& n, uint32_t depth) {
  std::optional<Range> input = value_range(table, n.input_node, depth + 1);
  if (!input) return std::nullopt;
  float w = input->low, v = input->high;
  float a = n.first_in, c = n.last_in, b = n.first_out, u = n.last_out;
  std::optional<Range> result;
  // Any overlap with the domain counts the full precomputed reach, even if the input touches one
  // segment. This can be wider than needed.
  if (v >= a && w <= c) {
    if (!n.finite) return std::nullopt;
    result = Range{n.reach_low, n.reach_high};
  }
  if (w < a) {
    switch (n.extrapolate_left) {
      case Extrapolate::Identity:
        result = join(result, {w, std::fmin(v, a)});
        break;
      case Extrapolate::Clamp:
        result = join(result, {b, b});
        break;
      case Extrapolate::Extend: {
        // A line has its extremes at its ends, so the farthest input and the edge are enough. With
        // points (0, 0) and (1, 10) and a lowest input of -2, the line gives -20 and the part is
        // {-20, 0}.
        float g = line_at(a, b, n.second_in, n.second_out, w);
        result = join(result, span_of({g, b}));
        break;
      }
    }
  }
  if (v > c) {
    switch (n.extrapolate_right) {
      case Extrapolate::Identity:
        result = join(result, {std::fmax(w, c), v});
        break;
      case Extrapolate::Clamp:
        result = join(result, {u, u});
        break;
      case Extrapolate::Extend: {
        float h = line_at(n.penultimate_in, n.penultimate_out, c, u, v);
        result = join(result, span_of({h, u}));
        break;
      }
    }
  }
  return result;  // none also when the input range holds a NaN
}

std::optional<Range> arithmetic_range(const ReachTable& table, const ArithmeticNode& n, uint32_t depth) {
  std::optional<Range> x = operand_range(table, n.a, depth);
  if (!x) return std::nullopt;
  std::optional<Range> y = operand_range(table, n.b, depth);
  if (!y) return std::nullopt;
  float a1 = x->low, b1 = x->high, a2 = y->low, b2 = y->high;
  switch (n.op) {
    case Operator::Add: return Range{a1 + a2, b1 + b2};
    // The lowest difference takes the largest subtrahend: {0, 1} minus {2, 5} is {-5, -1}.
    case Operator::Subtract: return Range{a1 - b2, b1 - a2};
    // Signs decide which corner is extreme, so all four are tried: {-2, 3} times {4, 5} gives -8,
    // -10, 12 and 15, hence {-10, 15}.
    case Operator::Multiply: return span_of({a1 * a2, a1 * b2, b1 * a2, b1 * b2});
    case Operator::Divide:
      // A divisor range that contains 0 lets the quotient grow without limit, so there is no
      // bound.
      if (a2 <= 0.0f && 0.0f <= b2) return std::nullopt;
      return span_of({a1 / a2, a1 / b2, b1 / a2, b1 / b2});
    case Operator::Modulo:
      // Written as a negation so that a NaN lower bound is turned away along with a negative one.
      if (!(a2 >= 0.0f)) return std::nullopt;
      return Range{0.0f, std::fmax(b2, 0.0f)};
  }
  return std::nullopt;
}

// Where a timing step to `target` can take a value that starts in (lo, hi).
Range timing_reach(Range r, float target, const Easing& e) {
  animation::Overshoot o = animation::overshoot(e);
  // The value is linear in both the start and the eased progress, so the four corners bound it.
  // From {0, 10} to 20 with progress between 0 and 1.1, they are 0, 22, 10 and 21, giving {0, 22}.
  return span_of({r.low + (target - r.low) * o.low, r.low + (target - r.low) * o.high,
                  r.high + (target - r.high) * o.low, r.high + (target - r.high) * o.high});
}

}  // namespace

// Starts as a single point; widen_for_animation stretches the value range later.
ValueNode value_node(float value, float offset) {
  ValueNode n;
  n.value = {value, value};
  n.offset = {offset, offset};
  n.undetermined = !std::isfinite(value);
  return n;
}

InterpolationNode interpolation_reach(uint32_t input_node, std::span<const float> input_range,
                                      std::optional<std::span<const float>> outputs, Extrapolate left,
                                      Extrapolate right, const Easing& easing) {
  InterpolationNode n;
  n.input_range.assign(input_range.begin(), input_range.end());
  n.input_node = input_node;
  n.easing = easing;
  n.extrapolate_left = left;
  n.extrapolate_right = right;
  // Points pair up as far as the shorter list goes. Without outputs the count is 0 and the
  // remaining fields keep their defaults.
  size_t count = outputs ? std::min(input_range.size(), outputs->size()) : 0;
  if (count == 0) return n;
  std::span<const float> in = input_range.first(count);
  std::span<const float> out = outputs->first(count);
  size_t second = count > 1 ? 1 : 0;
  size_t penultimate = count > 1 ? count - 2 : 0;
  n.first_in = in[0];
  n.first_out = out[0];
  n.second_in = in[second];
  n.second_out = out[second];
  n.penultimate_in = in[penultimate];
  n.penultimate_out = out[penultimate];
  n.last_in = in[count - 1];
  n.last_out = out[count - 1];

  animation::Overshoot o = animation::overshoot(easing);
  float low = NAN, high = NAN, step = 0.0f;
  n.finite = true;
  for (size_t i = 0; i < count; ++i) {
    low = std::fmin(low, out[i]);
    high = std::fmax(high, out[i]);
    if (!std::isfinite(out[i])) n.finite = false;
    if (i > 0) step = std::fmax(step, std::fabs(out[i] - out[i - 1]));
  }
  // An easing that overshoots leaves a segment by a fraction of its height, so the largest step
  // bounds the excess. Outputs 0, 10, 40 have a step of 30; progress from -0.1 to 1.2 gives a
  // reach of -3 to 46.
  n.reach_low = low - std::max(-o.low, 0.0f) * step;
  n.reach_high = high + std::max(o.high - 1.0f, 0.0f) * step;
  return n;
}

std::optional<Range> value_range(const ReachTable& table, uint32_t id, uint32_t depth) {
  // Ends the recursion when nodes refer to each other in a cycle, with no bound as the answer.
  if (depth > kMaxDepth) return std::nullopt;
  auto it = table.find(id);
  if (it == table.end()) return std::nullopt;
  const ReachNode& node = it->second;
  if (const auto* v = std::get_if<ValueNode>(&node)) {
    if (v->undetermined) return std::nullopt;
    return Range{v->value.low + v->offset.low, v->value.high + v->offset.high};
  }
  if (const auto* i = std::get_if<InterpolationNode>(&node)) return interpolation_range(table, *i, depth);
  if (const auto* c = std::get_if<ClampNode>(&node)) {
    std::optional<Range> a = operand_range(table, c->a, depth);
    if (!a) return std::nullopt;
    std::optional<Range> b = operand_range(table, c->b, depth);
    if (!b) return std::nullopt;
    // The two operands may come in either order, so their ranges are joined instead of taken as
    // low and high.
    return join(a, *b);
  }
  return arithmetic_range(table, std::get<ArithmeticNode>(node), depth);
}

void mark_bound(ReachTable& table, uint32_t id) {
  auto it = table.find(id);
  if (it == table.end()) return;
  // From then on value_range gives no bound for the node and widen_for_animation leaves it alone.
  if (auto* v = std::get_if<ValueNode>(&it->second)) v->undetermined = true;
}

std::optional<ReachNode> replace_node(ReachTable& table, uint32_t id, ReachNode node) {
  // try_emplace does not move from its argument when the id is already present, so node is still
  // intact for the assignment below.
  auto [it, inserted] = table.try_emplace(id, std::move(node));
  if (inserted) return std::nullopt;
  ReachNode previous = std::move(it->second);
  it->second = std::move(node);
  return previous;
}

// Returns whether a value node changed, either by a wider range or by becoming undetermined.
bool widen_for_description(ReachTable& table, const AnimationDescription& d) {
  const AnimationDescription* node = &d;
  while (node->kind == DescriptionKind::Loop) {
    if (node->children.empty()) return false;
    node = &node->children.front();
  }
  switch (node->kind) {
    case DescriptionKind::Sequence:
    case DescriptionKind::Parallel: {
      bool any = false;
      // The call stands before any in the condition, because short-circuiting would otherwise skip
      // the remaining children after the first change. Later children start from the range that
      // earlier ones widened.
      for (const AnimationDescription& child : node->children) any = widen_for_description(table, child) || any;
      return any;
    }
    case DescriptionKind::Timing:
    case DescriptionKind::TimedTiming:
    case DescriptionKind::Spring:
    case DescriptionKind::Decay:
      return widen_for_animation(table, node->value_id, *node);
    case DescriptionKind::Delay:
    case DescriptionKind::Loop:
      break;
  }
  return false;
}

bool widen_for_animation(ReachTable& table, uint32_t id, const AnimationDescription& step) {
  auto it = table.find(id);
  if (it == table.end()) return false;
  auto* v = std::get_if<ValueNode>(&it->second);
  if (v == nullptr || v->undetermined) return false;
  Range old = v->value;
  // Read before the flag is set, since the spring case needs to know about animations before this
  // one.
  bool was_animated = v->animated;
  v->animated = true;

  std::optional<Range> reach;
  switch (step.kind) {
    case DescriptionKind::Timing:
    case DescriptionKind::TimedTiming:
      reach = timing_reach(old, step.target, step.easing);
      break;
    case DescriptionKind::Spring: {
      float t = step.target;
      float amplitude = std::fmax(std::fabs(old.low - t), std::fabs(old.high - t));
      if (step.velocity_given) {
        if (step.stiffness > 0.0f && step.mass > 0.0f) {
          // The energy of an undamped spring bounds its swing by the start distance plus sqrt(mass
          // / stiffness) times the speed. From 0 to 100 with stiffness 100, mass 1 and velocity
          // 50, that is 100 + 5, so the reach is {-5, 205}.
          amplitude += std::sqrt(step.mass / step.stiffness) * std::fabs(step.velocity);
        } else {
          amplitude = INFINITY;
        }
      } else if (was_animated) {
        // With no velocity given, a value animated earlier gets twice the distance as a margin:
        // from 0 to 10 the reach is {-10, 30}, against {0, 20} for a first animation.
        amplitude *= 2.0f;
      }
      reach = Range{t - amplitude, t + amplitude};
      break;
    }
    case DescriptionKind::Decay:
      // A decay without a clamp leaves reach empty, which makes the value undetermined below.
      if (step.clamp) reach = span_of({step.clamp_low, step.clamp_high});
      break;
    default:
      return false;
  }
  if (!reach || !std::isfinite(reach->low) || !std::isfinite(reach->high)) {
    v->undetermined = true;
    return true;
  }
  // The old range is kept inside the new one, so bounds from earlier animations still hold.
  v->value = {std::fmin(old.low, reach->low), std::fmax(old.high, reach->high)};
  return !(v->value == old);
}

}  // namespace qel_core::animation
