/*
 * Builds the script object whose functions describe, combine and sample animations. Apart from
 * arithmetic, clamping and sampling, each function produces a composite: a plain description
 * object plus the animated values it involves, held as parents. Combining functions take the
 * descriptions and parents out of their members and put them into a new composite, so nesting
 * works to any depth without special cases. Nothing is started here, and sampling runs the driver
 * directly without an animated value. Failures travel as a pending engine exception, with the C++
 * result only signalling that there is one.
 */
#include "qel_js/animated/namespace.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qel_core/animation/driver.h"
#include "qel_js/animated/classes.h"
#include "qel_js/context/handles.h"
#include "qel_js/protocol/animation_config.h"
#include "qel_js/protocol/style.h"

namespace qel_js::animated {
namespace {

using handles::Value;
namespace driver = qel_core::animation::driver;

JSValue made_or_exception(dom::JsResult<Value> made) { return made ? made->release() : JS_EXCEPTION; }

// The value is consumed whether or not the store succeeds, so a caller that wants to keep it has
// to duplicate it first.
bool put(JSContext* ctx, JSValueConst object, const char* key, JSValue value) {
  return JS_SetPropertyStr(ctx, object, key, value) >= 0;
}

// The configuration's member when the configuration is an object and the
// member is not undefined; else undefined.
dom::JsResult<Value> given_member(JSContext* ctx, JSValueConst config, const char* key) {
  // A missing member and one set to undefined look the same to callers, which then apply their
  // default. A null counts as given.
  if (!JS_IsObject(config)) return Value(ctx, JS_UNDEFINED);
  Value v(ctx, JS_GetPropertyStr(ctx, config, key));
  if (v.is_exception()) return std::unexpected(dom::Pending{});
  return v;
}

// --- Drives ---------------------------------------------------------------------------

// A drive's description: the configuration copied, `type`, `to` from
// `toValue` when given; `drop_to_value` deletes `toValue` afterwards.
dom::JsResult<Value> namespace_description(JSContext* ctx, JSValueConst config, const char* type, bool drop_to_value) {
  // `type` and `to` are written after the copy, so they win over members of the same name in the
  // configuration. For `timing`, `{type: 'x', toValue: 5}` ends up as `{type: 'timing', to: 5}`.
  const JSValueConst sources[] = {config};
  auto copy = copy_config(ctx, sources);
  if (!copy) return copy;
  if (!put(ctx, copy->get(), "type", JS_NewString(ctx, type))) return std::unexpected(dom::Pending{});
  auto to = given_member(ctx, config, "toValue");
  if (!to) return std::unexpected(to.error());
  if (!to->is_undefined() && !put(ctx, copy->get(), "to", to->release())) return std::unexpected(dom::Pending{});
  if (drop_to_value) {
    // The atom is a held reference and is freed before the result is checked, so the failure path
    // does not leak it. Deleting a `toValue` that is absent is not an error.
    JSAtom atom = JS_NewAtom(ctx, "toValue");
    const int deleted = JS_DeleteProperty(ctx, copy->get(), atom, 0);
    JS_FreeAtom(ctx, atom);
    if (deleted < 0) return std::unexpected(dom::Pending{});
  }
  return copy;
}

// Indexed by the magic number in the function table, so both have to change together.
constexpr const char* kDriveTypes[] = {"timing", "spring", "decay"};

// magic 0 `timing`, 1 `spring`, 2 `decay`.
JSValue drive_composite(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int which) noexcept {
  JSValueConst node = arg(argc, argv, 0);
  AnimatedNodeData* data = setup_classes(ctx) ? node_data(ctx, node) : nullptr;
  if (data == nullptr) {
    // Missing data has two causes. If setup or the lookup threw, that exception is kept; otherwise
    // the argument is simply not an animated value and gets its own TypeError.
    if (JS_HasException(ctx)) return JS_EXCEPTION;
    return JS_ThrowTypeError(ctx, "%s", kNotAnimatedValue);
  }
  // The id is copied out now because building the description can run the configuration's getters,
  // and `data` is not touched after that.
  const uint32_t id = data->node_id;
  auto description = namespace_description(ctx, arg(argc, argv, 1), kDriveTypes[which], true);
  if (!description) return JS_EXCEPTION;
  // Stored last, so a `node` member in the configuration cannot redirect the drive.
  if (!put(ctx, description->get(), "node", JS_NewFloat64(ctx, static_cast<double>(id)))) return JS_EXCEPTION;
  return made_or_exception(new_composite(ctx, description->get(), {JS_DupValue(ctx, node)}));
}

// --- Groups -----------------------------------------------------------------------------

struct Group {
  // Descriptions keep their order and repeats, while parents are kept once each. Two timings on
  // the same animated value give two descriptions and one parent.
  std::vector<JSValue> descriptions;  // held
  std::vector<JSValue> parents;       // held
  JSContext* ctx;
  explicit Group(JSContext* c) : ctx(c) {}
  // Copying would make two groups free the same references.
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  // Frees whatever is still held, which lets the functions using a group return early on any
  // error. Parents already taken are no longer in the list.
  ~Group() {
    for (JSValue v : descriptions) JS_FreeValue(ctx, v);
    for (JSValue v : parents) JS_FreeValue(ctx, v);
  }
  // A composite's description and its parents not yet present (by identity);
  // anything else is skipped.
  void add(JSValueConst element) {
    CompositeAnimationData* data = composite_data(ctx, element);
    if (data == nullptr) return;
    // The description object is shared with the member's composite, not copied.
    descriptions.push_back(JS_DupValue(ctx, data->description));
    for (JSValue parent : data->parents) {
      const bool present = std::any_of(parents.begin(), parents.end(), [&](JSValue p) {
        return JS_VALUE_GET_PTR(p) == JS_VALUE_GET_PTR(parent);
      });
      if (!present) parents.push_back(JS_DupValue(ctx, parent));
    }
  }
  // Ownership moves to the caller, and the emptied list leaves the destructor nothing to free
  // twice.
  std::vector<JSValue> take_parents() { return std::exchange(parents, {}); }
};

// The array's length charged against a fresh item budget; 0 for a non-array.
dom::JsResult<uint32_t> charged_length(JSContext* ctx, JSValueConst animations) {
  // A non-array is treated as an empty list, so grouping one gives a composite without children
  // rather than an error.
  if (!JS_IsArray(animations)) return 0u;
  uint32_t budget = protocol::kAnimationItemBudget;
  return protocol::charge_array_length(ctx, animations, budget);
}

// A group composite: {type, children[, stopTogether]}.
dom::JsResult<Value> group_composite(JSContext* ctx, Group& group, const char* type, JSValueConst stop_together) {
  // The group's descriptions are duplicated into the children array, but its parents are moved
  // out, so a group can be turned into a composite only once.
  Value description(ctx, JS_NewObject(ctx));
  Value children(ctx, JS_NewArray(ctx));
  if (description.is_exception() || children.is_exception()) return std::unexpected(dom::Pending{});
  for (uint32_t i = 0; i < group.descriptions.size(); ++i) {
    if (JS_SetPropertyUint32(ctx, children.get(), i, JS_DupValue(ctx, group.descriptions[i])) < 0) {
      return std::unexpected(dom::Pending{});
    }
  }
  if (!put(ctx, description.get(), "type", JS_NewString(ctx, type)) ||
      !put(ctx, description.get(), "children", children.release())) {
    return std::unexpected(dom::Pending{});
  }
  // Only a parallel group carries `stopTogether`. Undefined becomes true, and any other value,
  // null included, is stored as given.
  if (std::string_view(type) == "parallel") {
    JSValue stop = JS_IsUndefined(stop_together) ? JS_TRUE : JS_DupValue(ctx, stop_together);
    if (!put(ctx, description.get(), "stopTogether", stop)) return std::unexpected(dom::Pending{});
  }
  return new_composite(ctx, description.get(), group.take_parents());
}

// Success is signalled by an empty value whose content means nothing. The length is read once,
// before element getters can run; an element that has gone by then reads as undefined and is
// skipped by `add`.
dom::JsResult<Value> collect(JSContext* ctx, JSValueConst animations, Group& group) {
  auto count = charged_length(ctx, animations);
  if (!count) return std::unexpected(count.error());
  for (uint32_t i = 0; i < *count; ++i) {
    Value element(ctx, JS_GetPropertyUint32(ctx, animations, i));
    if (element.is_exception()) return std::unexpected(dom::Pending{});
    group.add(element.get());
  }
  return Value();
}

// magic 0 `sequence`, 1 `parallel`.
JSValue group(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int which) noexcept {
  if (!setup_classes(ctx)) return JS_EXCEPTION;
  Group members(ctx);
  if (!collect(ctx, arg(argc, argv, 0), members)) return JS_EXCEPTION;
  // A sequence ignores the second argument, so its options are not even read.
  if (which == 0) return made_or_exception(group_composite(ctx, members, "sequence", JS_UNDEFINED));
  auto stop = given_member(ctx, arg(argc, argv, 1), "stopTogether");
  if (!stop) return JS_EXCEPTION;
  return made_or_exception(group_composite(ctx, members, "parallel", stop->get()));
}

// `ms` is stored as it is, without conversion to a number. There are no parents, because a delay
// touches no animated value.
dom::JsResult<Value> delay_composite(JSContext* ctx, JSValue ms) {
  Value description(ctx, JS_NewObject(ctx));
  if (description.is_exception()) {
    JS_FreeValue(ctx, ms);
    return std::unexpected(dom::Pending{});
  }
  if (!put(ctx, description.get(), "type", JS_NewString(ctx, "delay")) ||
      !put(ctx, description.get(), "ms", ms)) {
    return std::unexpected(dom::Pending{});
  }
  return new_composite(ctx, description.get(), {});
}

JSValue delay(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  return made_or_exception(delay_composite(ctx, JS_DupValue(ctx, arg(argc, argv, 0))));
}

// Turns each element into a sequence of a delay and that element, then runs the sequences in
// parallel. With a time of 50, three elements and `from: 'last'`, the distances are 2, 1, 0 and
// the delays 100, 50, 0.
JSValue stagger(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  if (!setup_classes(ctx)) return JS_EXCEPTION;
  double time = 0;
  if (JS_ToFloat64(ctx, &time, arg(argc, argv, 0)) < 0) return JS_EXCEPTION;
  JSValueConst animations = arg(argc, argv, 1);
  auto count = charged_length(ctx, animations);
  if (!count) return JS_EXCEPTION;
  StaggerFrom mode = StaggerFrom::First;
  uint32_t index = 0;
  auto from = given_member(ctx, arg(argc, argv, 2), "from");
  if (!from) return JS_EXCEPTION;
  if (JS_IsNumber(from->get())) {
    double at = 0;
    if (JS_ToFloat64(ctx, &at, from->get()) < 0) return JS_EXCEPTION;
    mode = StaggerFrom::Index;
    // The zero case is handled apart because subtracting 1 from an unsigned 0 would wrap around.
    const double top = *count == 0 ? 0.0 : static_cast<double>(*count - 1);
    // Brings the number into the valid index range before the cast, since converting NaN or an
    // out-of-range double to an integer is undefined. For five elements, 7.9 becomes 4, while -3
    // and NaN become 0.
    at = std::isnan(at) ? 0.0 : std::min(std::trunc(std::max(at, 0.0)), top);
    index = static_cast<uint32_t>(at);
  } else {
    // A missing `from` is converted to the text "undefined" and so falls through to First, as does
    // any unknown name.
    handles::CString text(ctx, from->get());
    if (!text.ok()) return JS_EXCEPTION;
    const std::string_view name = text.view();
    mode = name == "center" ? StaggerFrom::Center : name == "last" ? StaggerFrom::Last : StaggerFrom::First;
  }
  Group sequences(ctx);
  for (uint32_t i = 0; i < *count; ++i) {
    Value element(ctx, JS_GetPropertyUint32(ctx, animations, i));
    if (element.is_exception()) return JS_EXCEPTION;
    const uint32_t d = stagger_distance(i, *count, mode, index);
    auto wait = delay_composite(ctx, JS_NewFloat64(ctx, static_cast<double>(d) * time));
    if (!wait) return JS_EXCEPTION;
    Group pair(ctx);
    // The delay goes in first, because a sequence keeps the order of its members. If the element
    // is not a composite, `add` skips it and the pair consists of the delay alone.
    pair.add(wait->get());
    pair.add(element.get());
    auto sequence = group_composite(ctx, pair, "sequence", JS_UNDEFINED);
    if (!sequence) return JS_EXCEPTION;
    // `add` takes its own references, so the sequence composite itself can be dropped at the end
    // of each round while its description and parents live on in the group.
    sequences.add(sequence->get());
  }
  return made_or_exception(group_composite(ctx, sequences, "parallel", JS_TRUE));
}

JSValue loop(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  if (!setup_classes(ctx)) return JS_EXCEPTION;
  // Only a composite can be looped; an animated value or a plain configuration gets the TypeError.
  CompositeAnimationData* data = composite_data(ctx, arg(argc, argv, 0));
  if (data == nullptr) return JS_ThrowTypeError(ctx, "%s", kLoopNeedsAnimation);
  JSValueConst config = arg(argc, argv, 1);
  auto iterations = given_member(ctx, config, "iterations");
  if (!iterations) return JS_EXCEPTION;
  auto reset = given_member(ctx, config, "resetBeforeIteration");
  if (!reset) return JS_EXCEPTION;
  // A getter above may have dropped the last other reference: read again.
  data = composite_data(ctx, arg(argc, argv, 0));
  Value description(ctx, JS_NewObject(ctx));
  if (description.is_exception()) return JS_EXCEPTION;
  // Undefined `iterations` is stored as -1 and undefined `resetBeforeIteration` as true. Given
  // values go in without conversion or range check.
  if (!put(ctx, description.get(), "type", JS_NewString(ctx, "loop")) ||
      !put(ctx, description.get(), "child", JS_DupValue(ctx, data->description)) ||
      !put(ctx, description.get(), "iterations",
               iterations->is_undefined() ? JS_NewInt32(ctx, -1) : iterations->release()) ||
      !put(ctx, description.get(), "reset", reset->is_undefined() ? JS_TRUE : reset->release())) {
    return JS_EXCEPTION;
  }
  std::vector<JSValue> parents;
  // The looped composite keeps its own parent references, so the new one needs duplicates.
  for (JSValue parent : data->parents) parents.push_back(JS_DupValue(ctx, parent));
  return made_or_exception(new_composite(ctx, description.get(), std::move(parents)));
}

JSValue keyframes(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  return made_or_exception(keyframes_composite(ctx, arg(argc, argv, 0), arg(argc, argv, 1)));
}

// magic 0 add ... 4 modulo.
JSValue arithmetic_function(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int which) noexcept {
  if (!setup_classes(ctx)) return JS_EXCEPTION;
  return namespace_arithmetic(ctx, which, arg(argc, argv, 0), arg(argc, argv, 1));
}

JSValue diff_clamp_function(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  if (!setup_classes(ctx)) return JS_EXCEPTION;
  return namespace_diff_clamp(ctx, arg(argc, argv, 0), arg(argc, argv, 1), arg(argc, argv, 2), arg(argc, argv, 3));
}

// magic 0 `sampleSpring`, 1 `sampleDecay`.
JSValue sample(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int which) noexcept {
  // Computes the values a spring or decay would take, without an animated value. Here the
  // description keeps `toValue` next to `to`, unlike the one made for a drive.
  JSValueConst config = arg(argc, argv, 0);
  auto description = namespace_description(ctx, config, which == 0 ? "spring" : "decay", false);
  if (!description) return JS_EXCEPTION;
  double from = 0;
  auto given_from = given_member(ctx, config, "from");
  if (!given_from) return JS_EXCEPTION;
  // Only undefined selects the default of 0; anything else goes through the engine's number
  // conversion, which can throw.
  if (!given_from->is_undefined() && JS_ToFloat64(ctx, &from, given_from->get()) < 0) return JS_EXCEPTION;
  // Without a second argument the rate is 60, a step of about 0.0167.
  double rate = 60;
  JSValueConst rate_arg = arg(argc, argv, 1);
  if (!JS_IsUndefined(rate_arg) && JS_ToFloat64(ctx, &rate, rate_arg) < 0) return JS_EXCEPTION;
  uint32_t budget = protocol::kAnimationItemBudget;
  auto drive = protocol::read_drive_config(ctx, description->get(), budget);
  if (!drive) return JS_EXCEPTION;
  driver::DriverState state = driver::prepare(*drive, 0, static_cast<float>(from), 0);
  const double dt = sample_step(rate);
  Value values(ctx, JS_NewArray(ctx));
  if (values.is_exception()) return JS_EXCEPTION;
  // The loop bound ends a drive that does not finish. Multiplying the index by the step, rather
  // than adding the step up, keeps rounding errors from accumulating.
  for (int i = 0; i < kMaxSamples; ++i) {
    const driver::Sample s = driver::sample(state, static_cast<double>(i) * dt);
    if (JS_SetPropertyUint32(ctx, values.get(), static_cast<uint32_t>(i), JS_NewFloat64(ctx, s.value)) < 0) {
      return JS_EXCEPTION;
    }
    // Checked after the store, so the finishing sample is the last element of the array.
    if (s.finished) break;
  }
  return values.release();
}

// Each entry sets exactly one of `plain` and `magic`. `which` matters only to the magic kind,
// where it selects the variant of a shared function.
struct Entry {
  const char* name;
  int length;
  JSCFunction* plain = nullptr;
  JSCFunctionMagic* magic = nullptr;
  int which = 0;
};

// The last number has to match what the shared function expects, such as an index into
// `kDriveTypes`. The second is only the `length` that script sees, not a limit: `diffClamp` shows
// 3 but reads a fourth argument.
const Entry kNamespace[] = {
    {"timing", 2, nullptr, drive_composite, 0},
    {"spring", 2, nullptr, drive_composite, 1},
    {"decay", 2, nullptr, drive_composite, 2},
    {"sequence", 1, nullptr, group, 0},
    {"parallel", 2, nullptr, group, 1},
    {"stagger", 3, stagger},
    {"delay", 1, delay},
    {"loop", 2, loop},
    {"keyframes", 2, keyframes},
    {"add", 2, nullptr, arithmetic_function, 0},
    {"subtract", 2, nullptr, arithmetic_function, 1},
    {"multiply", 2, nullptr, arithmetic_function, 2},
    {"divide", 2, nullptr, arithmetic_function, 3},
    {"modulo", 2, nullptr, arithmetic_function, 4},
    {"diffClamp", 3, diff_clamp_function},
    {"sampleSpring", 2, nullptr, sample, 0},
    {"sampleDecay", 2, nullptr, sample, 1},
};

}  // namespace

// Gives how many delay steps element `i` waits. `i` has to be below `count`, otherwise the
// unsigned subtraction for Last wraps around; `stagger` keeps to this by looping up to the count.
uint32_t stagger_distance(uint32_t i, uint32_t count, StaggerFrom mode, uint32_t index) {
  switch (mode) {
    case StaggerFrom::First: return i;
    case StaggerFrom::Last: return count - 1 - i;
    case StaggerFrom::Center: {
      // An even count has its middle between two elements, and rounding down lets both start at
      // once: four elements give 1, 0, 0, 1 and five give 2, 1, 0, 1, 2.
      const float middle = static_cast<float>(count - 1) * 0.5f;
      return static_cast<uint32_t>(std::floor(std::fabs(static_cast<float>(i) - middle)));
    }
    // The comparison keeps the unsigned difference from wrapping. Index 1 among four elements
    // gives 1, 0, 1, 2.
    case StaggerFrom::Index: return i > index ? i - index : index - i;
  }
  return i;
}

// The rate is limited to 1 through 1000 before the division, so zero and negative rates give a
// step of 1 and a rate of 5000 gives 0.001. NaN is answered first, as it has no place in that
// range.
double sample_step(double frame_rate) {
  if (std::isnan(frame_rate)) return 0.0001;
  return std::max(1.0 / std::min(1000.0, std::max(1.0, frame_rate)), 0.0001);
}

JSValue animated_namespace(JSContext* ctx) {
  Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception()) return JS_EXCEPTION;
  for (const Entry& e : kNamespace) {
    // A non-null `plain` decides which constructor is used, so a magic entry has to leave it null.
    JSValue fn = e.plain != nullptr
                     ? JS_NewCFunction(ctx, e.plain, e.name, e.length)
                     : JS_NewCFunctionMagic(ctx, e.magic, e.name, e.length, JS_CFUNC_generic_magic, e.which);
    // The store consumes the function even on failure, and the handle frees the half-filled object
    // on return.
    if (JS_IsException(fn) || JS_SetPropertyStr(ctx, object.get(), e.name, fn) < 0) return JS_EXCEPTION;
  }
  return object.release();
}

}  // namespace qel_js::animated
