/*
 * Implements the script classes for animated nodes and composite animations on the QuickJS API. A
 * method checks its receiver, turns the arguments into an `AnimationOp` and queues it; where an
 * answer is expected, it also registers a promise under the request id that the op carries. Script
 * objects hold their C++ data as opaque pointers, and the finalizers queue the matching release
 * and drop the bookkeeping in `AnimationHostState`. Nodes derived from equal operations are shared
 * through a hash-keyed cache that holds no references. `setup_classes` must succeed before an
 * object can be made or recognised, so the creating functions call it first.
 */
#include "qel_js/animated/classes.h"

#include <bit>
#include <cmath>
#include <variant>

#include "qel_js/animated/operations.h"
#include "qel_js/context/state.h"
#include "qel_js/protocol/animation_config.h"
#include "qel_js/protocol/animation_op.h"

namespace qel_js::animated {
namespace {

namespace messages = qel_core::messages;
namespace animation = qel_core::animation;
using handles::Value;
using messages::AnimationOp;

// Null when the context has no script state. Code that runs after a successful `setup_classes` may
// dereference the result, since that call has already checked it.
AnimationHostState* host_of(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  return st ? &st->animation : nullptr;
}

// Ids above INT32_MAX would turn negative as a script int, so they go out as doubles: 2147483647
// is an int and 2147483648 a double. A double holds each 32-bit id exactly.
JSValue id_number(JSContext* ctx, uint32_t id) {
  return id <= static_cast<uint32_t>(INT32_MAX) ? JS_NewInt32(ctx, static_cast<int32_t>(id))
                                                : JS_NewFloat64(ctx, static_cast<double>(id));
}

// Returns the marker for a pending exception, so a caller can throw and build its
// `std::unexpected` in one expression.
dom::Pending throw_type(JSContext* ctx, const char* text) {
  JS_ThrowTypeError(ctx, "%s", text);
  return {};
}

// Releases references that the vector owns. The functions that take `parents` by value call this
// on the paths where no object takes those references over.
void free_all(JSContext* ctx, std::vector<JSValue>& values) {
  for (JSValue v : values) JS_FreeValue(ctx, v);
  values.clear();
}

// --- The derived-node hash ---------------------------------------------------------

struct Hasher {
  uint64_t h = 0xcbf29ce484222325ull;
  void add(uint64_t word) {
    h ^= word;
    h *= 0x100000001b3ull;
    // Multiplication carries bits upwards only, so without this shift the low bits of the hash
    // would never depend on the high bits of a word.
    h ^= h >> 29;
  }
  // 0 and -0 alike; every NaN alike (a NaN never compares equal anyway).
  void add_float(float f) {
    // -0 equals 0 but has the bits 0x80000000. Operations that compare equal must hash equal, or
    // the cache would miss them.
    if (f == 0.0f) f = 0.0f;
    add(std::isnan(f) ? 0x7fc00000u : std::bit_cast<uint32_t>(f));
  }
  void add_operand(const animation::Operand& o) {
    // The leading word keeps a node id apart from a constant whose bit pattern happens to be the
    // same number.
    add(o.is_node ? 1 : 0);
    if (o.is_node) {
      add(o.node);
    } else {
      add_float(o.constant);
    }
  }
};

// Picks the bucket in the derived-node cache; `derived_node` then compares whole operations, so a
// collision costs a comparison and never gives a wrong node. The op's id is left out because it is
// assigned after the lookup. A field may be left out of the hash, but one that equality ignores
// must not be added.
uint64_t hash_op(const AnimationOp& op) {
  Hasher hasher;
  hasher.add(op.sub_kind);
  hasher.add(op.operands.index());
  if (const auto* i = std::get_if<messages::InterpolateOperands>(&op.operands)) {
    hasher.add(i->input);
    // Keeps the two sides distinct: for values below 256, left 1 with right 2 gives 258, and the
    // swapped pair gives 513.
    hasher.add(static_cast<uint64_t>(i->left) << 8 | static_cast<uint64_t>(i->right));
    // The easing's parameters compare bitwise; its kind is enough here.
    hasher.add(static_cast<uint64_t>(i->easing.kind) << 8 | i->easing.mode);
    // The length goes in before the numbers, so that a number moving from the end of the input
    // range to the start of the output changes the hash.
    hasher.add(i->input_range.size());
    for (float f : i->input_range) hasher.add_float(f);
    hasher.add(i->output.index());
    if (const auto* numbers = std::get_if<messages::InterpolateOperands::Numbers>(&i->output)) {
      for (float f : *numbers) hasher.add_float(f);
    } else {
      for (uint32_t c : std::get<messages::InterpolateOperands::Colours>(i->output)) hasher.add(c);
    }
  } else if (const auto* d = std::get_if<messages::DiffClampOperands>(&op.operands)) {
    hasher.add(d->input);
    hasher.add(d->snap ? 1 : 0);
    hasher.add_operand(d->min);
    hasher.add_operand(d->max);
  } else if (const auto* a = std::get_if<messages::ArithmeticOperands>(&op.operands)) {
    hasher.add(static_cast<uint64_t>(a->op));
    hasher.add_operand(a->a);
    hasher.add_operand(a->b);
  }
  return hasher.h;
}

// --- Finalizers and marks ----------------------------------------------------------

void finalize_node(JSRuntime* rt, JSValueConst value) noexcept {
  // Takes the data over, so it is freed on each path out. The pointer is null when creation failed
  // before `JS_SetOpaque`.
  std::unique_ptr<AnimatedNodeData> data(static_cast<AnimatedNodeData*>(JS_GetOpaque(value, JS_GetClassID(value))));
  if (data == nullptr) return;
  // During teardown the state is gone: only the data is freed.
  if (state::JsContextState* st = state::context_state_lookup(rt)) {
    AnimationHostState& a = st->animation;
    // A wrapped native value has an `owner` and queues no release here; its reference to the owner
    // is dropped with the data. The deferred push is used because a finalizer has no context in
    // which to raise an exception.
    if (!data->owner && st->shared) {
      dom::push_deferred_animation(*st->shared, AnimationOp(AnimationOp::kReleaseValue, data->node_id));
    }
    a.live_nodes.erase(data->node_id);
    // The cache entry points at this object without holding a reference, so it must go now, or a
    // later lookup would duplicate a freed object. Matching by node id leaves other operations in
    // the same bucket alone.
    if (data->cached) {
      auto cache = a.derived.borrow_mut();
      auto it = cache->find(data->hash);
      if (it != cache->end()) {
        std::erase_if(it->second, [&](const DerivedEntry& e) { return e.node_id == data->node_id; });
        if (it->second.empty()) cache->erase(it);
      }
    }
  }
  // Releasing a parent can lead to its own finalizer, which borrows the cache as well. This is why
  // the borrow above is confined to its block.
  for (JSValue parent : data->parents) JS_FreeValueRT(rt, parent);
}

// Reports to the cycle collector the references that the data owns. A value freed in the finalizer
// but not marked here would keep a cycle through it from being collected; one marked without being
// owned would upset the collector's counts.
void mark_node(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) noexcept {
  auto* data = static_cast<AnimatedNodeData*>(JS_GetOpaque(value, JS_GetClassID(value)));
  if (data == nullptr) return;
  for (JSValue parent : data->parents) JS_MarkValue(rt, parent, mark);
}

void finalize_composite(JSRuntime* rt, JSValueConst value) noexcept {
  std::unique_ptr<CompositeAnimationData> data(
      static_cast<CompositeAnimationData*>(JS_GetOpaque(value, JS_GetClassID(value))));
  if (data == nullptr) return;
  if (state::JsContextState* st = state::context_state_lookup(rt)) {
    if (st->shared) {
      dom::push_deferred_animation(*st->shared, AnimationOp(AnimationOp::kCompositeRelease, data->composite_id));
    }
    // Dropping the record also drops the recorded run id, so `run_of` gives 0 for this composite
    // from here on.
    st->animation.composites.borrow_mut()->erase(data->composite_id);
  }
  JS_FreeValueRT(rt, data->description);
  for (JSValue parent : data->parents) JS_FreeValueRT(rt, parent);
}

void mark_composite(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) noexcept {
  auto* data = static_cast<CompositeAnimationData*>(JS_GetOpaque(value, JS_GetClassID(value)));
  if (data == nullptr) return;
  // The description is a script object that can refer back to the composite, so it is marked along
  // with the parents.
  JS_MarkValue(rt, data->description, mark);
  for (JSValue parent : data->parents) JS_MarkValue(rt, parent, mark);
}

// --- Method helpers ------------------------------------------------------------------

// The receiver's node data, or the TypeError pending.
AnimatedNodeData* receiver(JSContext* ctx, JSValueConst self) {
  AnimatedNodeData* data = node_data(ctx, self);
  if (data == nullptr) throw_type(ctx, kNotAnimatedNode);
  return data;
}

// On success the caller's reference passes to the engine. On failure the exception is already
// pending, so the bare marker is enough.
JSValue result_of(dom::JsResult<Value> made) { return made ? made->release() : JS_EXCEPTION; }

// Queues an op without operands. A `request` of 0 means that no request is attached, the same
// value that `run_of` uses for "no run".
dom::JsResult<> queue_simple(JSContext* ctx, uint64_t kind, uint32_t id, float value = 0, uint32_t request = 0) {
  AnimationOp op(kind, id);
  op.value = value;
  op.request = request;
  return queue(ctx, std::move(op));
}

// `JS_SetPropertyStr` consumes `value` even when it fails, so callers pass a new or duplicated
// reference and never free it afterwards.
bool set_str(JSContext* ctx, JSValueConst object, const char* key, JSValue value) {
  return JS_SetPropertyStr(ctx, object, key, value) >= 0;
}

// --- Node methods ----------------------------------------------------------------------

// A property read as it is; undefined counts as absent (`fallback`).
dom::JsResult<Value> member_or(JSContext* ctx, JSValueConst object, const char* key, JSValueConst fallback) {
  Value v(ctx, JS_GetPropertyStr(ctx, object, key));
  if (v.is_exception()) return std::unexpected(dom::Pending{});
  if (v.is_undefined()) return Value::dup(ctx, fallback);
  return v;
}

// Lays out the operands in the order that opcode 1 is decoded with: node, input range, output
// range, left, right, easing. `extrapolate` serves as the default for both sides, so {extrapolate:
// "extend", extrapolateLeft: "clamp"} gives "clamp" on the left and "extend" on the right. Without
// a config object the ranges go unset to `derived_node`, whose decoding step decides on them.
JSValue interpolate(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) noexcept {
  AnimatedNodeData* data = receiver(ctx, self);
  if (data == nullptr) return JS_EXCEPTION;
  const uint32_t id = data->node_id;
  JSValueConst config = arg(argc, argv, 0);
  Value clamp(ctx, JS_NewString(ctx, "clamp"));
  Value linear(ctx, JS_NewString(ctx, "linear"));
  Value input, output, left, right, easing;
  if (JS_IsObject(config)) {
    auto extrapolate = member_or(ctx, config, "extrapolate", clamp.get());
    if (!extrapolate) return JS_EXCEPTION;
    auto e = member_or(ctx, config, "easing", linear.get());
    // When reading the easing failed, its error moves into `in`, so the one check below covers
    // both reads.
    auto in = e ? member_or(ctx, config, "inputRange", JS_UNDEFINED) : std::move(e);
    if (!in) return JS_EXCEPTION;
    auto out = member_or(ctx, config, "outputRange", JS_UNDEFINED);
    if (!out) return JS_EXCEPTION;
    auto l = member_or(ctx, config, "extrapolateLeft", extrapolate->get());
    if (!l) return JS_EXCEPTION;
    auto r = member_or(ctx, config, "extrapolateRight", extrapolate->get());
    if (!r) return JS_EXCEPTION;
    easing = std::move(*e);
    input = std::move(*in);
    output = std::move(*out);
    left = std::move(*l);
    right = std::move(*r);
  } else {
    left = clamp.clone();
    right = clamp.clone();
    easing = linear.clone();
  }
  Value node(ctx, id_number(ctx, id));
  const JSValueConst elements[] = {node.get(), input.get(), output.get(), left.get(), right.get(), easing.get()};
  // The derived node holds a reference to its source, which keeps the source from being finalized,
  // and released, while the derived node lives.
  return result_of(derived_node(ctx, 1, elements, {JS_DupValue(ctx, self)}));
}

JSValue diff_clamp_of(JSContext* ctx, JSValueConst self, JSValueConst min, JSValueConst max, JSValueConst config) {
  AnimatedNodeData* data = receiver(ctx, self);
  if (data == nullptr) return JS_EXCEPTION;
  Value snap;
  // Reading `snap` can run a script getter and throw, so it happens before any parent is
  // duplicated and the early return has nothing to release.
  if (JS_IsObject(config)) {
    snap = Value(ctx, JS_GetPropertyStr(ctx, config, "snap"));
    if (snap.is_exception()) return JS_EXCEPTION;
  }
  std::vector<JSValue> parents = {JS_DupValue(ctx, self)};
  // The bounds may be nodes or plain values. A bound that is a node becomes a parent as well, so
  // it lives as long as the clamp.
  if (node_data(ctx, min) != nullptr) parents.push_back(JS_DupValue(ctx, min));
  if (node_data(ctx, max) != nullptr) parents.push_back(JS_DupValue(ctx, max));
  Value node(ctx, id_number(ctx, data->node_id));
  const JSValueConst elements[] = {node.get(), min, max, snap.get()};
  return result_of(derived_node(ctx, 7, elements, std::move(parents)));
}

JSValue diff_clamp(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) noexcept {
  return diff_clamp_of(ctx, self, arg(argc, argv, 0), arg(argc, argv, 1), arg(argc, argv, 2));
}

// Indexed by the `which` number of the arithmetic entries in `kNodeMethods`, so both orders must
// change together: 3 is "div" in each.
constexpr const char* kOperatorNames[] = {"add", "sub", "mul", "div", "mod"};

// The left side must be a node, while the right one may be a number. For `a.add(5)` the new node
// has one parent; for `a.add(b)` with a node b it has two.
JSValue arithmetic_of(JSContext* ctx, int which, JSValueConst a, JSValueConst b) {
  if (receiver(ctx, a) == nullptr) return JS_EXCEPTION;
  std::vector<JSValue> parents = {JS_DupValue(ctx, a)};
  if (node_data(ctx, b) != nullptr) parents.push_back(JS_DupValue(ctx, b));
  Value name(ctx, JS_NewString(ctx, kOperatorNames[which]));
  const JSValueConst elements[] = {name.get(), a, b};
  return result_of(derived_node(ctx, 2, elements, std::move(parents)));
}

JSValue arithmetic(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int which) noexcept {
  return arithmetic_of(ctx, which, self, arg(argc, argv, 0));
}

// --- Value methods ---------------------------------------------------------------------

// magic 0 `set`, 1 `setOffset`.
JSValue set_number(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int which) noexcept {
  AnimatedNodeData* data = receiver(ctx, self);
  if (data == nullptr) return JS_EXCEPTION;
  // Accepts numbers only: a numeric string such as "5" throws here, whereas
  // `create_animated_value` converts its argument.
  if (argc < 1 || !JS_IsNumber(argv[0])) return JS_ThrowTypeError(ctx, "%s", kExpectedNumber);
  double number = 0;
  if (JS_ToFloat64(ctx, &number, argv[0]) < 0) return JS_EXCEPTION;
  const uint64_t kind = which == 0 ? AnimationOp::kSetValue : AnimationOp::kSetOffset;
  if (!queue_simple(ctx, kind, data->node_id, static_cast<float>(number))) return JS_EXCEPTION;
  return JS_UNDEFINED;
}

// magic 0 `flattenOffset`, 1 `extractOffset`.
JSValue offset_step(JSContext* ctx, JSValueConst self, int, JSValueConst*, int which) noexcept {
  AnimatedNodeData* data = receiver(ctx, self);
  if (data == nullptr) return JS_EXCEPTION;
  const uint64_t kind = which == 0 ? AnimationOp::kFlattenOffset : AnimationOp::kExtractOffset;
  if (!queue_simple(ctx, kind, data->node_id)) return JS_EXCEPTION;
  return JS_UNDEFINED;
}

// The same request id goes into the op and the pending entry, which is how the answer is matched
// to its promise. Registration comes last, so a failed queue leaves no promise waiting.
JSValue read_back(JSContext* ctx, uint32_t id, CompletionKind kind) {
  const uint32_t request = take_request_id(ctx);
  if (!queue_simple(ctx, AnimationOp::kReadBack, id, 0, request)) return JS_EXCEPTION;
  return register_pending(ctx, request, JS_UNDEFINED, 0, kind);
}

JSValue get_value(JSContext* ctx, JSValueConst self, int, JSValueConst*) noexcept {
  AnimatedNodeData* data = receiver(ctx, self);
  if (data == nullptr) return as_promise_result(ctx, JS_EXCEPTION);
  return as_promise_result(ctx, read_back(ctx, data->node_id, CompletionKind::Value));
}

JSValue stop_value(JSContext* ctx, JSValueConst self, int, JSValueConst*) noexcept {
  AnimatedNodeData* data = receiver(ctx, self);
  if (data == nullptr) return as_promise_result(ctx, JS_EXCEPTION);
  // The stop goes into the queue ahead of the read-back, so the value asked for is read after the
  // stop and not before it.
  if (!queue_simple(ctx, AnimationOp::kStopNode, data->node_id)) return as_promise_result(ctx, JS_EXCEPTION);
  return as_promise_result(ctx, read_back(ctx, data->node_id, CompletionKind::Stopped));
}

// Reads the description into a native config and releases it before queueing. The request id is
// taken before the config is read, so a rejected config uses up an id and the ids in use may have
// gaps.
JSValue drive(JSContext* ctx, JSValueConst self, Value description) {
  AnimatedNodeData* data = receiver(ctx, self);
  if (data == nullptr) return JS_EXCEPTION;
  const uint32_t request = take_request_id(ctx);
  uint32_t budget = protocol::kAnimationItemBudget;
  auto config = protocol::read_drive_config(ctx, description.get(), budget);
  description.reset();
  if (!config) return JS_EXCEPTION;
  AnimationOp op(AnimationOp::kDrive, data->node_id, std::move(*config));
  op.request = request;
  if (!queue(ctx, std::move(op))) return JS_EXCEPTION;
  return register_pending(ctx, request, JS_UNDEFINED, 0, CompletionKind::Finished);
}

// A copy of `config` with `type` and, when given, `to`.
dom::JsResult<Value> drive_description(JSContext* ctx, JSValueConst config, const char* type, const JSValueConst* to) {
  const JSValueConst sources[] = {config};
  auto copy = copy_config(ctx, sources);
  if (!copy) return copy;
  if (!set_str(ctx, copy->get(), "type", JS_NewString(ctx, type))) return std::unexpected(dom::Pending{});
  if (to != nullptr && !set_str(ctx, copy->get(), "to", JS_DupValue(ctx, *to))) {
    return std::unexpected(dom::Pending{});
  }
  return copy;
}

// magic 0 `timing`, 1 `spring`.
JSValue timing_or_spring(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int which) noexcept {
  const JSValueConst to = arg(argc, argv, 0);
  auto description = drive_description(ctx, arg(argc, argv, 1), which == 0 ? "timing" : "spring", &to);
  if (!description) return as_promise_result(ctx, JS_EXCEPTION);
  return as_promise_result(ctx, drive(ctx, self, std::move(*description)));
}

JSValue decay(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) noexcept {
  auto description = drive_description(ctx, arg(argc, argv, 0), "decay", nullptr);
  if (!description) return as_promise_result(ctx, JS_EXCEPTION);
  return as_promise_result(ctx, drive(ctx, self, std::move(*description)));
}

JSValue start_run(JSContext* ctx, JSValueConst self, JSValueConst callback);

// The first argument replaces any `keyframes` property of the config. The composite is started at
// once and without a callback, so the caller learns of the end through the returned promise.
JSValue keyframes_method(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) noexcept {
  const JSValueConst sources[] = {arg(argc, argv, 1)};
  auto copy = copy_config(ctx, sources);
  if (!copy) return as_promise_result(ctx, JS_EXCEPTION);
  if (!set_str(ctx, copy->get(), "type", JS_NewString(ctx, "keyframes")) ||
      !set_str(ctx, copy->get(), "keyframes", JS_DupValue(ctx, arg(argc, argv, 0)))) {
    return as_promise_result(ctx, JS_EXCEPTION);
  }
  auto composite = keyframes_composite(ctx, self, copy->get());
  if (!composite) return as_promise_result(ctx, JS_EXCEPTION);
  return as_promise_result(ctx, start_run(ctx, composite->get(), JS_UNDEFINED));
}

// --- Composite methods -------------------------------------------------------------------

uint32_t run_of(AnimationHostState& a, uint32_t composite) {
  auto table = a.composites.borrow();
  auto it = table->find(composite);
  return it == table->end() ? 0 : it->second.run_id;
}

// Starts a composite, replacing a run that is still recorded. If composite 4 has run 9 and the
// next id is 12, a stop for request 9 is queued, 12 is recorded, and the values [8, 12, 4,
// description] are decoded into the start op. The promise is then registered under 12. A value
// that isn't a composite gives undefined without an exception.
JSValue start_run(JSContext* ctx, JSValueConst self, JSValueConst callback) {
  CompositeAnimationData* data = composite_data(ctx, self);
  AnimationHostState* a = host_of(ctx);
  if (data == nullptr || a == nullptr) return JS_UNDEFINED;
  const uint32_t composite = data->composite_id;
  if (const uint32_t running = run_of(*a, composite); running != 0) {
    // A stop names the run in `request` and leaves the id at 0, so it addresses that one run and
    // not the composite's later ones.
    if (!queue_simple(ctx, AnimationOp::kCompositeStop, 0, 0, running)) return JS_EXCEPTION;
  }
  const uint32_t run = take_request_id(ctx);
  (*a->composites.borrow_mut())[composite].run_id = run;
  Value opcode(ctx, JS_NewInt32(ctx, 8));
  Value run_value(ctx, id_number(ctx, run));
  Value composite_value(ctx, id_number(ctx, composite));
  const JSValueConst values[] = {opcode.get(), run_value.get(), composite_value.get(), data->description};
  auto op = protocol::decode_animation_op(ctx, values);
  if (!op) return JS_EXCEPTION;
  // The stop for the old run is already in the queue at this point, so the old run ends before the
  // new one begins.
  if (!queue(ctx, std::move(*op))) return JS_EXCEPTION;
  return register_pending(ctx, run, callback, composite, CompletionKind::Finished);
}

JSValue composite_start(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) noexcept {
  return as_promise_result(ctx, start_run(ctx, self, arg(argc, argv, 0)));
}

JSValue composite_stop(JSContext* ctx, JSValueConst self, int, JSValueConst*) noexcept {
  CompositeAnimationData* data = composite_data(ctx, self);
  AnimationHostState* a = host_of(ctx);
  if (data == nullptr || a == nullptr) return JS_UNDEFINED;
  // The run stays recorded until its answer arrives.
  if (const uint32_t running = run_of(*a, data->composite_id); running != 0) {
    if (!queue_simple(ctx, AnimationOp::kCompositeStop, 0, 0, running)) return JS_EXCEPTION;
  }
  return JS_UNDEFINED;
}

JSValue composite_reset(JSContext* ctx, JSValueConst self, int, JSValueConst*) noexcept {
  CompositeAnimationData* data = composite_data(ctx, self);
  if (data == nullptr) return JS_UNDEFINED;
  // A reset addresses the composite by its own id, so it needs no recorded run.
  if (!queue_simple(ctx, AnimationOp::kCompositeReset, data->composite_id)) return JS_EXCEPTION;
  return JS_UNDEFINED;
}

// --- Constructors ---------------------------------------------------------------------------

JSValue node_constructor(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  return result_of(new_node_object(ctx, kPlainNode, {}));
}

// --- Class set-up ---------------------------------------------------------------------------

struct Method {
  const char* name;
  int length;
  JSCFunction* plain = nullptr;
  JSCFunctionMagic* magic = nullptr;
  int which = 0;
};

bool add_methods(JSContext* ctx, JSValueConst proto, std::span<const Method> methods) {
  for (const Method& m : methods) {
    JSValue fn = m.plain != nullptr ? JS_NewCFunction(ctx, m.plain, m.name, m.length)
                                    : JS_NewCFunctionMagic(ctx, m.magic, m.name, m.length, JS_CFUNC_generic_magic,
                                                           m.which);
    if (JS_IsException(fn)) return false;
    // The define call consumes `fn`, so it isn't freed here. The flags leave out enumerability, so
    // the methods don't show up in a `for...in` loop over a node.
    if (JS_DefinePropertyValueStr(ctx, proto, m.name, fn, JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) < 0) return false;
  }
  return true;
}

const Method kNodeMethods[] = {
    {"interpolate", 1, interpolate},
    {"diffClamp", 2, diff_clamp},
    {"add", 1, nullptr, arithmetic, 0},
    {"sub", 1, nullptr, arithmetic, 1},
    {"mul", 1, nullptr, arithmetic, 2},
    {"div", 1, nullptr, arithmetic, 3},
    {"mod", 1, nullptr, arithmetic, 4},
};
// The last number of a magic row is the `which` its body tests: `set_number` reads 0 as `set` and
// anything else as `setOffset`, and the other pairs work in the same way.
const Method kValueMethods[] = {
    {"set", 1, nullptr, set_number, 0},
    {"stop", 0, stop_value},
    {"getValue", 0, get_value},
    {"setOffset", 1, nullptr, set_number, 1},
    {"flattenOffset", 0, nullptr, offset_step, 0},
    {"extractOffset", 0, nullptr, offset_step, 1},
    {"timing", 2, nullptr, timing_or_spring, 0},
    {"spring", 2, nullptr, timing_or_spring, 1},
    {"decay", 1, decay},
    {"keyframes", 2, keyframes_method},
};
const Method kCompositeMethods[] = {
    {"start", 1, composite_start},
    {"stop", 0, composite_stop},
    {"reset", 0, composite_reset},
};

// Class ids and registrations belong to the runtime, not the context. An id that is already set is
// kept, and a class that another context of the runtime registered counts as success.
bool register_class(JSRuntime* rt, JSClassID& id, const char* name, JSClassFinalizer* finalizer, JSClassGCMark* mark) {
  JS_NewClassID(rt, &id);
  if (JS_IsRegisteredClass(rt, id)) return true;
  JSClassDef def{name, finalizer, mark, nullptr, nullptr};
  return JS_NewClass(rt, id, &def) >= 0;
}

Value constructor(JSContext* ctx, JSCFunction* body, const char* name, JSValueConst proto) {
  // The function can be called with or without `new`. Both bodies ignore the receiver and take the
  // prototype from the host state, so the two forms give the same kind of object.
  Value fn(ctx, JS_NewCFunction2(ctx, body, name, 1, JS_CFUNC_constructor_or_func, 0));
  if (fn.is_exception()) return fn;
  if (JS_SetConstructor(ctx, fn.get(), proto) < 0) return Value(ctx, JS_EXCEPTION);
  return fn;
}

}  // namespace

// Builds the classes once per script state and returns at once on later calls. `classes_ready` is
// set last, so after a failure the next call starts over, and `node_data` and `composite_data`
// recognise nothing until the set-up is complete. On false an exception is pending.
bool setup_classes(JSContext* ctx) {
  AnimationHostState* a = host_of(ctx);
  if (a == nullptr) {
    JS_ThrowInternalError(ctx, "qel/animated: no script context");
    return false;
  }
  if (a->classes_ready) return true;
  JSRuntime* rt = JS_GetRuntime(ctx);
  if (!register_class(rt, a->node_class, "AnimatedNode", finalize_node, mark_node) ||
      !register_class(rt, a->composite_class, "CompositeAnimation", finalize_composite, mark_composite)) {
    JS_ThrowInternalError(ctx, "qel/animated: the classes could not be registered");
    return false;
  }
  Value node_proto(ctx, JS_NewObject(ctx));
  if (node_proto.is_exception() || !add_methods(ctx, node_proto.get(), kNodeMethods)) return false;
  // The value prototype inherits from the node prototype, so values also have `interpolate`,
  // `diffClamp` and the arithmetic methods.
  Value value_proto(ctx, JS_NewObjectProto(ctx, node_proto.get()));
  if (value_proto.is_exception() || !add_methods(ctx, value_proto.get(), kValueMethods)) return false;
  Value composite_proto(ctx, JS_NewObject(ctx));
  if (composite_proto.is_exception() || !add_methods(ctx, composite_proto.get(), kCompositeMethods)) return false;
  Value node_ctor = constructor(ctx, node_constructor, "AnimatedNode", node_proto.get());
  if (node_ctor.is_exception()) return false;
  Value value_ctor = constructor(ctx, create_animated_value, "AnimatedValue", value_proto.get());
  if (value_ctor.is_exception()) return false;
  // Only composites get a class prototype. Nodes and values share one class but have two
  // prototypes, so their creators pass the prototype explicitly. The call consumes its argument,
  // hence the duplicate.
  JS_SetClassProto(ctx, a->composite_class, JS_DupValue(ctx, composite_proto.get()));
  a->node_prototype = handles::HeldValue(std::move(node_proto));
  a->value_prototype = handles::HeldValue(std::move(value_proto));
  a->composite_prototype = handles::HeldValue(std::move(composite_proto));
  a->node_constructor = handles::HeldValue(std::move(node_ctor));
  a->value_constructor = handles::HeldValue(std::move(value_ctor));
  a->classes_ready = true;
  return true;
}

// Doubles as the type test for nodes: any other value gives null and no exception, so callers that
// need an error throw it themselves. The pointer is borrowed and is valid only while the script
// object lives.
AnimatedNodeData* node_data(JSContext* ctx, JSValueConst value) {
  AnimationHostState* a = host_of(ctx);
  if (a == nullptr || !a->classes_ready || !JS_IsObject(value) || JS_GetClassID(value) != a->node_class) return nullptr;
  return static_cast<AnimatedNodeData*>(JS_GetOpaque(value, a->node_class));
}

CompositeAnimationData* composite_data(JSContext* ctx, JSValueConst value) {
  AnimationHostState* a = host_of(ctx);
  if (a == nullptr || !a->classes_ready || !JS_IsObject(value) || JS_GetClassID(value) != a->composite_class) {
    return nullptr;
  }
  return static_cast<CompositeAnimationData*>(JS_GetOpaque(value, a->composite_class));
}

// Takes over the references in `parents`: they are freed if no object can be made, and otherwise
// belong to the data, whose finalizer frees them. No op is queued here, so a caller that needs the
// node on the native side must queue one itself.
dom::JsResult<Value> new_node_object(JSContext* ctx, uint8_t kind, std::vector<JSValue> parents) {
  if (!setup_classes(ctx)) {
    free_all(ctx, parents);
    return std::unexpected(dom::Pending{});
  }
  AnimationHostState& a = *host_of(ctx);
  const uint32_t id = take_node_id(ctx);
  JSValueConst proto = kind == kValueNode ? a.value_prototype.get() : a.node_prototype.get();
  Value object(ctx, JS_NewObjectProtoClass(ctx, proto, a.node_class));
  if (object.is_exception()) {
    free_all(ctx, parents);
    return std::unexpected(dom::Pending{});
  }
  auto data = std::make_unique<AnimatedNodeData>();
  data->parents = std::move(parents);
  data->node_id = id;
  data->kind = kind;
  // From here the finalizer owns the clean-up. If setting `__av` below fails, dropping `object`
  // frees the data and parents and removes the id from `live_nodes`.
  JS_SetOpaque(object.get(), data.release());
  a.live_nodes.insert(id);
  if (JS_SetPropertyStr(ctx, object.get(), "__av", id_number(ctx, id)) < 0) return std::unexpected(dom::Pending{});
  return object;
}

// Returns the existing node for an equal operation, or makes, caches and queues a new one. Two
// `interpolate` calls on one value with equal configs therefore give the same object while it
// lives. `parents` is taken over on each path.
dom::JsResult<Value> derived_node(JSContext* ctx, int32_t opcode, std::span<const JSValueConst> elements,
                                  std::vector<JSValue> parents) {
  AnimationHostState* a = host_of(ctx);
  if (a == nullptr || !setup_classes(ctx)) {
    free_all(ctx, parents);
    return std::unexpected(dom::Pending{});
  }
  std::vector<JSValueConst> values;
  values.reserve(elements.size() + 2);
  // The two leading ints need no freeing, and the elements are borrowed from the caller, so the
  // vector owns nothing. The 0 stands where `start_run` puts its run id.
  values.push_back(JS_NewInt32(ctx, opcode));
  values.push_back(JS_NewInt32(ctx, 0));
  values.insert(values.end(), elements.begin(), elements.end());
  // Decoding comes before any object is made, so operands that the decoder rejects use up no node
  // id and leave no cache entry.
  auto decoded = protocol::decode_animation_op(ctx, values);
  if (!decoded) {
    free_all(ctx, parents);
    return std::unexpected(decoded.error());
  }
  const uint64_t hash = hash_op(*decoded);
  JSValue found = JS_UNDEFINED;
  {
    // The borrow must end before the code below frees parents or makes an object, because a
    // finalizer run from there borrows the cache mutably.
    auto cache = a->derived.borrow();
    if (auto it = cache->find(hash); it != cache->end()) {
      for (const DerivedEntry& entry : it->second) {
        if (entry.op == *decoded) {
          // The entry holds a bare handle, and the duplicate turns it into a reference that the
          // caller owns.
          found = JS_DupValue(ctx, entry.object);
          break;
        }
      }
    }
  }
  if (!JS_IsUndefined(found)) {
    // The node that was found already holds its own parents, so the new references are surplus.
    free_all(ctx, parents);
    return Value(ctx, found);
  }
  auto made = new_node_object(ctx, kPlainNode, std::move(parents));
  if (!made) return made;
  AnimatedNodeData* data = node_data(ctx, made->get());
  // These two fields let the finalizer find the entry again. The entry stores the object without a
  // reference, since a counted one would keep each derived node alive for as long as the cache.
  data->cached = true;
  data->hash = hash;
  (*a->derived.borrow_mut())[hash].push_back(DerivedEntry{*decoded, data->node_id, made->get()});
  // The id is set after the entry has copied the op. With the id in the copy, a freshly decoded
  // op, which has none yet, could fail to compare equal.
  decoded->id = data->node_id;
  // On a failed push the object goes, and its finalizer drops the entry.
  if (!queue(ctx, std::move(*decoded))) return std::unexpected(dom::Pending{});
  return made;
}

// Makes the script object and its record but queues nothing; `start_run` decodes the description
// anew at each start. `parents` is taken over, while `description` is borrowed and duplicated.
dom::JsResult<Value> new_composite(JSContext* ctx, JSValueConst description, std::vector<JSValue> parents) {
  AnimationHostState* a = host_of(ctx);
  if (a == nullptr || !setup_classes(ctx)) {
    free_all(ctx, parents);
    return std::unexpected(dom::Pending{});
  }
  Value object(ctx, JS_NewObjectClass(ctx, static_cast<int>(a->composite_class)));
  if (object.is_exception()) {
    free_all(ctx, parents);
    return std::unexpected(dom::Pending{});
  }
  auto data = std::make_unique<CompositeAnimationData>();
  data->parents = std::move(parents);
  data->description = JS_DupValue(ctx, description);
  data->composite_id = take_composite_id(ctx);
  // The record goes in before the object can reach script, so `start_run` finds an entry to put
  // the run id in.
  a->composites.borrow_mut()->insert_or_assign(data->composite_id, CompositeRecord{});
  JS_SetOpaque(object.get(), data.release());
  return object;
}

// Works on a copy, so the id written to `node` doesn't appear in the caller's config. The config
// carries just that number, so the node itself is kept alive as a parent of the composite.
dom::JsResult<Value> keyframes_composite(JSContext* ctx, JSValueConst node, JSValueConst config) {
  if (!setup_classes(ctx)) return std::unexpected(dom::Pending{});
  AnimatedNodeData* data = node_data(ctx, node);
  if (data == nullptr) return std::unexpected(throw_type(ctx, kNotAnimatedValue));
  const JSValueConst sources[] = {config};
  auto copy = copy_config(ctx, sources);
  if (!copy) return copy;
  if (!set_str(ctx, copy->get(), "type", JS_NewString(ctx, "keyframes")) ||
      !set_str(ctx, copy->get(), "node", id_number(ctx, data->node_id))) {
    return std::unexpected(dom::Pending{});
  }
  return new_composite(ctx, copy->get(), {JS_DupValue(ctx, node)});
}

// Merges the own enumerable properties of the sources, symbols included, into a new object. Later
// sources win: {a: 1} and {a: 2} give a = 2. Sources that aren't objects are skipped, so an
// omitted config gives an empty copy. Accessors are copied as accessors, without being called.
dom::JsResult<Value> copy_config(JSContext* ctx, std::span<const JSValueConst> sources) {
  Value copy(ctx, JS_NewObject(ctx));
  if (copy.is_exception()) return std::unexpected(dom::Pending{});
  for (JSValueConst source : sources) {
    if (!JS_IsObject(source)) continue;
    JSPropertyEnum* names = nullptr;
    uint32_t count = 0;
    if (JS_GetOwnPropertyNames(ctx, &names, &count, source,
                               JS_GPN_STRING_MASK | JS_GPN_SYMBOL_MASK | JS_GPN_ENUM_ONLY) < 0) {
      return std::unexpected(dom::Pending{});
    }
    bool failed = false;
    for (uint32_t i = 0; i < count && !failed; ++i) {
      JSPropertyDescriptor desc;
      const int has = JS_GetOwnProperty(ctx, &desc, source, names[i].atom);
      if (has < 0) {
        failed = true;
        break;
      }
      // A property can disappear between the listing and this read, for instance when a proxy is
      // the source. The descriptor is not filled in then, so there is nothing to free.
      if (has == 0) continue;
      if ((desc.flags & JS_PROP_ENUMERABLE) != 0) {
        int done = 0;
        if ((desc.flags & JS_PROP_GETSET) != 0) {
          // `JS_DefineProperty` takes its own references to the getter and setter, so those in
          // `desc` are still ours to free below.
          done = JS_DefineProperty(ctx, copy.get(), names[i].atom, JS_UNDEFINED, desc.getter, desc.setter,
                                   JS_PROP_CONFIGURABLE | JS_PROP_ENUMERABLE | JS_PROP_HAS_CONFIGURABLE |
                                       JS_PROP_HAS_ENUMERABLE | JS_PROP_HAS_GET | JS_PROP_HAS_SET);
        } else {
          // Unlike the accessor call above, this one consumes the value, hence the duplicate.
          done = JS_DefinePropertyValue(ctx, copy.get(), names[i].atom, JS_DupValue(ctx, desc.value),
                                        JS_PROP_C_W_E);
        }
        failed = done < 0;
      }
      JS_FreeValue(ctx, desc.value);
      JS_FreeValue(ctx, desc.getter);
      JS_FreeValue(ctx, desc.setter);
    }
    // Freed before `failed` is looked at, so the error path doesn't leak the list either.
    JS_FreePropertyEnum(ctx, names, count);
    if (failed) return std::unexpected(dom::Pending{});
  }
  return copy;
}

// Turns a pending exception into a rejected promise, so the methods that return promises report
// errors in one way. Other results pass through unchanged, and `result` is consumed in both cases.
JSValue as_promise_result(JSContext* ctx, JSValue result) {
  if (!JS_IsException(result)) return result;
  Value error = handles::take_exception(ctx);
  // An uncatchable error, such as an interrupt, is thrown again, because as a rejection it could
  // be handled by script and execution would go on.
  if (JS_IsUncatchableError(error.get())) return JS_Throw(ctx, error.release());
  JSValue functions[2] = {JS_UNDEFINED, JS_UNDEFINED};
  Value promise(ctx, JS_NewPromiseCapability(ctx, functions));
  // If the promise can't be made, the exception from that attempt is the one left pending, and the
  // original error is released.
  if (promise.is_exception()) return JS_EXCEPTION;
  Value resolve(ctx, functions[0]);
  Value reject(ctx, functions[1]);
  JSValue argument = error.get();
  Value called(ctx, JS_Call(ctx, reject.get(), JS_UNDEFINED, 1, &argument));
  if (called.is_exception()) return JS_EXCEPTION;
  return promise.release();
}

// Unlike the script method `start`, this leaves a failure as a pending exception and doesn't wrap
// it in a promise.
JSValue start_composite(JSContext* ctx, JSValueConst composite, JSValueConst callback) {
  return start_run(ctx, composite, callback);
}

JSValue create_animated_value(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  double number = 0;
  // The conversion can run script and throw, so it comes before the node is made. Undefined
  // converts to NaN and isn't an error.
  if (JS_ToFloat64(ctx, &number, arg(argc, argv, 0)) < 0) return JS_EXCEPTION;
  auto made = new_node_object(ctx, kValueNode, {});
  if (!made) return JS_EXCEPTION;
  AnimatedNodeData* data = node_data(ctx, made->get());
  if (!queue_simple(ctx, AnimationOp::kValueNode, data->node_id, static_cast<float>(number))) return JS_EXCEPTION;
  return made->release();
}

// Plain and derived nodes give nullopt, as does any value that isn't a node. Wrapped native values
// count as values and give their native id.
std::optional<uint32_t> animated_value_id(JSContext* ctx, JSValueConst value) {
  AnimatedNodeData* data = node_data(ctx, value);
  if (data == nullptr || data->kind != kValueNode) return std::nullopt;
  return data->node_id;
}

// Gives script a handle on a node that already exists natively: the id comes from the caller and
// no creating op is queued. The data shares ownership through `owner`, and a non-null `owner` also
// stops the finalizer from queueing a release for the node.
dom::JsResult<Value> wrap_native_animated_value(JSContext* ctx, uint32_t node_id, std::shared_ptr<void> owner) {
  if (!setup_classes(ctx)) return std::unexpected(dom::Pending{});
  AnimationHostState& a = *host_of(ctx);
  Value object(ctx, JS_NewObjectProtoClass(ctx, a.value_prototype.get(), a.node_class));
  if (object.is_exception()) return std::unexpected(dom::Pending{});
  auto data = std::make_unique<AnimatedNodeData>();
  data->owner = std::move(owner);
  data->node_id = node_id;
  data->kind = kValueNode;
  JS_SetOpaque(object.get(), data.release());
  a.live_nodes.insert(node_id);
  if (JS_SetPropertyStr(ctx, object.get(), "__av", id_number(ctx, node_id)) < 0) {
    return std::unexpected(dom::Pending{});
  }
  return object;
}

JSValue animated_node_constructor(JSContext* ctx) {
  if (!setup_classes(ctx)) return JS_EXCEPTION;
  // The host state keeps its own reference, and the caller receives a new one that it must free.
  return JS_DupValue(ctx, host_of(ctx)->node_constructor.get());
}

JSValue animated_value_constructor(JSContext* ctx) {
  if (!setup_classes(ctx)) return JS_EXCEPTION;
  return JS_DupValue(ctx, host_of(ctx)->value_constructor.get());
}

// The namespace functions that share the methods' bodies.
JSValue namespace_arithmetic(JSContext* ctx, int which, JSValueConst a, JSValueConst b) {
  return arithmetic_of(ctx, which, a, b);
}
JSValue namespace_diff_clamp(JSContext* ctx, JSValueConst node, JSValueConst min, JSValueConst max,
                             JSValueConst config) {
  return diff_clamp_of(ctx, node, min, max, config);
}

}  // namespace qel_js::animated
