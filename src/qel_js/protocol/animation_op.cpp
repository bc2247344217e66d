/*
 * Decodes one animation operation from a script call's arguments into a native AnimationOp.
 * decode_animation_op copies the arguments into a script array and puts an OpArrayReader over it;
 * the opcode and an id come first, then the decoder for that opcode pulls its operands. The
 * reader's index moves with each element read, so the order of the read calls is the argument
 * format and must not change. Composite starts go on into read_animation_spec, which recurses
 * through loops and groups with a depth limit. All array reads that are charged share the reader's
 * one budget, and an error result means an exception is already pending.
 */
#include "qel_js/protocol/animation_op.h"

#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "qel_core/animation/motion.h"
#include "qel_js/protocol/keyframes.h"
#include "qel_js/protocol/style.h"
#include "qel_js/protocol/values.h"

namespace qel_js::protocol {

namespace {

namespace animation = qel_core::animation;
namespace messages = qel_core::messages;
using animation::AnimationDescription;
using animation::DescriptionKind;
using handles::Value;

// The index advances even when the read throws. Reading past the end gives undefined, so a missing
// argument shows up as a type error in the typed readers, while read_value hands it on.
Value next(OpArrayReader& r) { return Value(r.ctx, JS_GetPropertyUint32(r.ctx, r.array, r.index++)); }

dom::JsResult<Value> property(JSContext* ctx, JSValueConst object, const char* key) {
  Value v(ctx, JS_GetPropertyStr(ctx, object, key));
  if (v.is_exception()) return std::unexpected(dom::Pending{});
  return v;
}

// A description's `node` (or a motion's node entry): a number, as a u32.
dom::JsResult<uint32_t> node_of(JSContext* ctx, JSValueConst value) {
  const std::optional<double> n = number_of(value);
  if (!n) return std::unexpected(throw_conversion(ctx, value, "f64"));
  // The type is strict but the range is not: a string throws, while -1 becomes node 0.
  return node_id_of_number(*n);
}

dom::JsResult<AnimationDescription> read_loop(OpArrayReader& r, JSValueConst d, uint32_t depth) {
  auto child_value = property(r.ctx, d, "child");
  if (!child_value) return std::unexpected(child_value.error());
  // The depth grows by one per nesting level, here and in read_children; the limit itself is
  // checked on entry to read_animation_spec.
  auto child = read_animation_spec(r, child_value->get(), depth + 1);
  if (!child) return std::unexpected(child.error());
  AnimationDescription loop;
  loop.kind = DescriptionKind::Loop;
  loop.children.push_back(std::move(*child));
  auto iterations = property(r.ctx, d, "iterations");
  if (!iterations) return std::unexpected(iterations.error());
  if (!JS_IsUndefined(iterations->get()) && !JS_IsNull(iterations->get())) {
    const std::optional<double> n = number_of(iterations->get());
    if (!n) return std::unexpected(throw_conversion(r.ctx, iterations->get(), "f64"));
    // A negative count or NaN loops forever.
    if (*n >= 0) loop.loop_count = static_cast<uint32_t>(std::fmin(*n, 4294967295.0));
  }
  auto reset = optional_bool(r.ctx, d, "reset");
  if (!reset) return std::unexpected(reset.error());
  // A loop resets unless the script says `reset: false`.
  loop.reset = reset->value_or(true);
  return loop;
}

dom::JsResult<AnimationDescription> read_motion_description(OpArrayReader& r, JSValueConst d) {
  auto nodes = property(r.ctx, d, "nodes");
  if (!nodes) return std::unexpected(nodes.error());
  if (!is_array(r.ctx, nodes->get())) return std::unexpected(throw_conversion(r.ctx, nodes->get(), "array"));
  auto length = charge_array_length(r.ctx, nodes->get(), r.budget);
  if (!length) return std::unexpected(length.error());
  // Zero-filled, so properties beyond the end of a short `nodes` list keep target 0.
  std::array<uint32_t, animation::kMotionProperties> targets{};
  // Bounded by both lengths: surplus nodes are ignored, though the charge above already counted
  // them.
  for (uint32_t i = 0; i < *length && i < animation::kMotionProperties; ++i) {
    Value item(r.ctx, JS_GetPropertyUint32(r.ctx, nodes->get(), i));
    if (item.is_exception()) return std::unexpected(dom::Pending{});
    auto id = node_of(r.ctx, item.get());
    if (!id) return std::unexpected(id.error());
    targets[i] = *id;
  }
  auto motion_value = property(r.ctx, d, "motion");
  if (!motion_value) return std::unexpected(motion_value.error());
  auto motion = read_motion(r.ctx, motion_value->get(), r.budget);
  if (!motion) return std::unexpected(motion.error());
  // Two layers to tell apart: the outer error means that an exception is pending, while an empty
  // inner value means the motion was not recognised and nothing has been thrown yet.
  if (!*motion) return std::unexpected(throw_type_error(r.ctx, kUnknownMotion));
  auto reduced = optional_bool(r.ctx, d, "reduced");
  if (!reduced) return std::unexpected(reduced.error());
  return animation::build_composite(**motion, targets, reduced->value_or(false));
}

dom::JsResult<uint32_t> described_node(OpArrayReader& r, JSValueConst d) {
  auto node = property(r.ctx, d, "node");
  if (!node) return std::unexpected(node.error());
  return node_of(r.ctx, node->get());
}

// Takes its operands in the order input node, input range, output range, left and right
// extrapolation, easing. An unknown extrapolation name becomes clamp, but a value that is not a
// string throws.
dom::JsResult<messages::AnimationOp> decode_interpolation(OpArrayReader& r, uint32_t id) {
  messages::InterpolateOperands o;
  auto input = read_int(r);
  if (!input) return std::unexpected(input.error());
  // The cast wraps negative numbers: an input of -1 becomes 4294967295.
  o.input = static_cast<uint32_t>(*input);
  auto inputs = read_number_array(r);
  if (!inputs) return std::unexpected(inputs.error());
  o.input_range = std::move(*inputs);
  auto outputs_value = read_value(r);
  if (!outputs_value) return std::unexpected(outputs_value.error());
  auto outputs = read_interpolation_output(r.ctx, outputs_value->get(), r.budget);
  if (!outputs) return std::unexpected(outputs.error());
  o.output = std::move(*outputs);
  auto left = read_string(r);
  if (!left) return std::unexpected(left.error());
  auto right = read_string(r);
  if (!right) return std::unexpected(right.error());
  o.left = parse_extrapolate(*left);
  o.right = parse_extrapolate(*right);
  auto easing_value = read_value(r);
  if (!easing_value) return std::unexpected(easing_value.error());
  auto easing = read_easing_guarded(r.ctx, easing_value->get(), r.budget);
  if (!easing) return std::unexpected(easing.error());
  // The default is linear here, unlike the ease-in-out of a timing drive.
  o.easing = easing->value_or(animation::Easing::linear());
  // The operation kind follows from what the output range turned out to hold; the script does not
  // state it. It is worked out before the operands are moved away in the return.
  const uint64_t kind = std::holds_alternative<messages::InterpolateOperands::Colours>(o.output)
                            ? messages::AnimationOp::kInterpolateColours
                            : messages::AnimationOp::kInterpolateNumbers;
  return messages::AnimationOp(kind, id, std::move(o));
}

// The operator name comes before both operands. It must be a string, but an unknown one does not
// fail: parse_operator turns it into a division.
dom::JsResult<messages::AnimationOp> decode_arithmetic(OpArrayReader& r, uint32_t id) {
  auto name = read_string(r);
  if (!name) return std::unexpected(name.error());
  auto a = read_operand(r);
  if (!a) return std::unexpected(a.error());
  auto b = read_operand(r);
  if (!b) return std::unexpected(b.error());
  return messages::AnimationOp(messages::AnimationOp::kArithmetic, id,
                               messages::ArithmeticOperands{*a, *b, parse_operator(*name)});
}

dom::JsResult<messages::AnimationOp> decode_diff_clamp(OpArrayReader& r, uint32_t id) {
  auto input = read_int(r);
  if (!input) return std::unexpected(input.error());
  auto min = read_operand(r);
  if (!min) return std::unexpected(min.error());
  auto max = read_operand(r);
  if (!max) return std::unexpected(max.error());
  auto snap = read_value(r);
  if (!snap) return std::unexpected(snap.error());
  // The operands arrive as input, min, max, snap, but the record lists input third. They are
  // therefore read into locals first, since reading them inside the initialiser would follow the
  // record's order instead.
  return messages::AnimationOp(
      messages::AnimationOp::kDiffClamp, id,
      messages::DiffClampOperands{*min, *max, static_cast<uint32_t>(*input), is_true_value(snap->get())});
}

// The id slot means something else for this opcode: the second argument is the run id, kept in
// `request`, and the composite's own id follows as the third argument.
dom::JsResult<messages::AnimationOp> decode_composite_start(OpArrayReader& r, uint32_t run_id) {
  auto composite = read_int(r);
  if (!composite) return std::unexpected(composite.error());
  auto description = read_value(r);
  if (!description) return std::unexpected(description.error());
  // The outermost description has depth 0.
  auto spec = read_animation_spec(r, description->get(), 0);
  if (!spec) return std::unexpected(spec.error());
  messages::AnimationOp op(messages::AnimationOp::kCompositeStart, static_cast<uint32_t>(*composite),
                           std::move(*spec));
  op.request = run_id;
  return op;
}

}  // namespace

// --- Element reads -------------------------------------------------------------------

dom::JsResult<int32_t> read_int(OpArrayReader& r) {
  Value v = next(r);
  if (v.is_exception()) return std::unexpected(dom::Pending{});
  // QuickJS stores numbers either as tagged integers or as doubles, so both forms have to be
  // handled. The float test goes through the macro because in NaN-boxed builds a double has no
  // single tag value.
  if (JS_VALUE_GET_TAG(v.get()) == JS_TAG_INT) return JS_VALUE_GET_INT(v.get());
  if (!JS_TAG_IS_FLOAT64(JS_VALUE_GET_TAG(v.get()))) return std::unexpected(throw_type_error(r.ctx, kExpectedInteger));
  const double d = JS_VALUE_GET_FLOAT64(v.get());
  // NaN must be dealt with before the cast, since clamp would let it through.
  if (std::isnan(d)) return 0;
  // Cut toward zero and then clamped: 3.9 gives 3, -3.9 gives -3, and 1e10 gives 2147483647.
  return static_cast<int32_t>(std::clamp(std::trunc(d), -2147483648.0, 2147483647.0));
}

dom::JsResult<std::string> read_string(OpArrayReader& r) {
  Value v = next(r);
  if (v.is_exception()) return std::unexpected(dom::Pending{});
  // No conversion to string takes place, so a number in this position throws.
  if (!JS_IsString(v.get())) return std::unexpected(throw_type_error(r.ctx, kExpectedString));
  handles::CString text(r.ctx, v.get());
  if (!text.ok()) return std::unexpected(dom::Pending{});
  return text.str();
}

dom::JsResult<std::vector<float>> read_number_array(OpArrayReader& r) {
  Value v = next(r);
  if (v.is_exception()) return std::unexpected(dom::Pending{});
  if (!is_array(r.ctx, v.get())) return std::unexpected(throw_type_error(r.ctx, kExpectedArray));
  // Charged before any element is read.
  auto length = charge_array_length(r.ctx, v.get(), r.budget);
  if (!length) return std::unexpected(length.error());
  std::vector<float> out;
  out.reserve(*length);
  for (uint32_t i = 0; i < *length; ++i) {
    // Held as a raw JSValue, because the expected case is a number, which needs no release. This
    // holds only as long as every path that meets another type hands the item to an owner.
    JSValue item = JS_GetPropertyUint32(r.ctx, v.get(), i);
    if (JS_IsException(item)) return std::unexpected(dom::Pending{});
    const std::optional<double> n = number_of(item);
    if (!n) {
      // Anything but a number may be a counted heap value. The wrapper releases it, but only after
      // throw_conversion has looked at its kind.
      Value held(r.ctx, item);
      return std::unexpected(throw_conversion(r.ctx, held.get(), "f64"));
    }
    // Numbers hold no reference: nothing to free.
    out.push_back(static_cast<float>(*n));
  }
  return out;
}

// Makes no type check, for operands whose decoder does its own checking or accepts a missing
// value, such as an easing.
dom::JsResult<Value> read_value(OpArrayReader& r) {
  Value v = next(r);
  if (v.is_exception()) return std::unexpected(dom::Pending{});
  return v;
}

dom::JsResult<animation::Operand> read_operand(OpArrayReader& r) {
  Value v = next(r);
  if (v.is_exception()) return std::unexpected(dom::Pending{});
  // Numbers become literal operands. Other values must be animated nodes, which become references
  // by id.
  if (const std::optional<double> n = number_of(v.get())) return animation::Operand::of(static_cast<float>(*n));
  if (const std::optional<uint32_t> id = animated_node_id(r.ctx, v.get())) return animation::Operand::ref(*id);
  // Also reached when reading `__av` throws: animated_node_id drops that error, so the script sees
  // this one instead.
  return std::unexpected(throw_type_error(r.ctx, kExpectedOperand));
}

// Division has no test of its own, so "div" and any unknown name both end in Divide.
animation::Operator parse_operator(std::string_view name) {
  if (name == "mod") return animation::Operator::Modulo;
  if (name == "add") return animation::Operator::Add;
  if (name == "sub") return animation::Operator::Subtract;
  if (name == "mul") return animation::Operator::Multiply;
  return animation::Operator::Divide;
}

// --- Descriptions --------------------------------------------------------------------

dom::JsResult<AnimationDescription> read_animation_spec(OpArrayReader& r, JSValueConst d, uint32_t depth) {
  // The depth check also ends descriptions that contain themselves: with `d.child = d` the
  // recursion would otherwise never finish. Depth counts from 0, so a description at exactly
  // kMaxCompositeDepth is still accepted. Both refusals use the same message.
  if (depth > kMaxCompositeDepth || !is_object_like(d)) return std::unexpected(throw_type_error(r.ctx, kInvalidComposite));
  auto type = required_string(r.ctx, d, "type");
  if (!type) return std::unexpected(type.error());
  if (*type == "loop") return read_loop(r, d, depth);
  if (*type == "delay") {
    auto ms = optional_number(r.ctx, d, "ms");
    if (!ms) return std::unexpected(ms.error());
    // A delay without `ms` is valid and lasts 0.
    return AnimationDescription{.kind = DescriptionKind::Delay, .duration_ms = ms->value_or(0.0f)};
  }
  if (*type == "sequence" || *type == "parallel") {
    auto children = read_children(r, d, depth);
    if (!children) return std::unexpected(children.error());
    AnimationDescription group;
    group.kind = *type == "sequence" ? DescriptionKind::Sequence : DescriptionKind::Parallel;
    group.children = std::move(*children);
    // `stopTogether` is read for parallel groups alone, so a wrong type there goes unnoticed in a
    // sequence. Left out, it is true.
    if (group.kind == DescriptionKind::Parallel) {
      auto together = optional_bool(r.ctx, d, "stopTogether");
      if (!together) return std::unexpected(together.error());
      group.stop_together = together->value_or(true);
    }
    return group;
  }
  // Must come before the node read below, because a motion carries a `nodes` list instead of a
  // single `node`.
  if (*type == "motion") return read_motion_description(r, d);
  // The remaining types all need a target. An unknown type without a numeric `node` therefore
  // fails on the node first, before its type is reported.
  auto node = described_node(r, d);
  if (!node) return std::unexpected(node.error());
  if (*type == "keyframes") return read_keyframes_spec(r.ctx, d, *node, r.budget);
  // Reads `type` a second time, and is also where unknown types are refused.
  auto config = read_drive_config(r.ctx, d, r.budget);
  if (!config) return std::unexpected(config.error());
  return animation::drive_step(*config, *node);
}

dom::JsResult<std::vector<AnimationDescription>> read_children(OpArrayReader& r, JSValueConst d, uint32_t depth) {
  auto children = property(r.ctx, d, "children");
  if (!children) return std::unexpected(children.error());
  // `children` is required: leaving it out throws, while an empty array gives a group with no
  // children.
  if (!is_array(r.ctx, children->get())) return std::unexpected(throw_conversion(r.ctx, children->get(), "array"));
  // Charged at each level against the same budget, so a wide and nested tree is limited by its
  // total number of items, not by the size of one list.
  auto length = charge_array_length(r.ctx, children->get(), r.budget);
  if (!length) return std::unexpected(length.error());
  std::vector<AnimationDescription> out;
  out.reserve(*length);
  for (uint32_t i = 0; i < *length; ++i) {
    Value child(r.ctx, JS_GetPropertyUint32(r.ctx, children->get(), i));
    if (child.is_exception()) return std::unexpected(dom::Pending{});
    auto spec = read_animation_spec(r, child.get(), depth + 1);
    if (!spec) return std::unexpected(spec.error());
    out.push_back(std::move(*spec));
  }
  return out;
}

// --- The decode ----------------------------------------------------------------------

dom::JsResult<messages::AnimationOp> decode_animation_op(JSContext* ctx, std::span<const JSValueConst> values) {
  // The arguments are gathered in a script array so that the element readers can work by index.
  // The local Value must outlive the reader, which keeps just a borrowed handle.
  Value array(ctx, JS_NewArray(ctx));
  if (array.is_exception()) return std::unexpected(dom::Pending{});
  for (size_t i = 0; i < values.size(); ++i) {
    // JS_SetPropertyUint32 takes ownership of the value it is given, even on failure, while
    // `values` is only borrowed, hence the duplicate.
    if (JS_SetPropertyUint32(ctx, array.get(), static_cast<uint32_t>(i), JS_DupValue(ctx, values[i])) < 0) {
      return std::unexpected(dom::Pending{});
    }
  }
  OpArrayReader reader{ctx, array.get()};
  // Read like any other integer, so an opcode of 1.9 counts as 1 and a string throws before the id
  // is looked at.
  auto opcode = read_int(reader);
  if (!opcode) return std::unexpected(opcode.error());
  auto id = read_int(reader);
  if (!id) return std::unexpected(id.error());
  const uint32_t given = static_cast<uint32_t>(*id);
  // The opcode numbers are part of the format shared with the script side, so renumbering a case
  // breaks its callers. Arguments beyond those a decoder reads are ignored.
  switch (*opcode) {
    case 1: return decode_interpolation(reader, given);
    case 2: return decode_arithmetic(reader, given);
    case 7: return decode_diff_clamp(reader, given);
    case 8: return decode_composite_start(reader, given);
    default: return std::unexpected(throw_type_error(ctx, cut_message(fmt::format(kUnknownOperation, *opcode))));
  }
}

}  // namespace qel_js::protocol
