// The script's animation objects: animated nodes (`AnimatedNode`, plain and
// derived nodes with the node prototype, values with the value prototype)
// and composite animations (`CompositeAnimation`). Each object is a handle:
// the node or the composite lives in the UI thread's animation graph, the
// object holds its id (a node also in its `__av` property, which the op
// decoder and the prop protocol read) and keeps alive the objects it
// depends on. A method either makes a handle and queues the operation that
// makes its counterpart, or queues an operation against an existing one.
//
// Derived nodes (interpolations, diffClamp, arithmetic) are shared: the
// same description from the same inputs gives the same object while that
// object lives, found by a hash of the decoded operation and a field
// compare (floats numerically, so 0 and -0 match and NaN matches nothing).
//
// Finalizers run without a context: they find the context's state through
// the runtime and queue the releases on the deferred list.
//
// Engine thread only, inside script calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "qel_core/messages/op_record.h"
#include "qel_js/context/handles.h"
#include "qel_js/dom/dom.h"
#include "quickjs.h"

namespace qel_js::animated {

inline constexpr const char* kNotAnimatedNode = "not an animated node";
inline constexpr const char* kNotAnimatedValue = "not an animated value";
inline constexpr const char* kExpectedNumber = "qel/animated: expected a number";
inline constexpr const char* kLoopNeedsAnimation = "loop: an animation";

inline constexpr uint8_t kPlainNode = 0;
inline constexpr uint8_t kValueNode = 1;

// The native data of an `AnimatedNode` object.
struct AnimatedNodeData {
  bool cached = false;
  uint64_t hash = 0;
  std::vector<JSValue> parents;  // held, released at runtime level
  std::shared_ptr<void> owner;   // values made for a node native code owns
  uint32_t node_id = 0;
  uint8_t kind = kPlainNode;
};

// The native data of a `CompositeAnimation` object; its current run lives
// in the composite table (operations.h), which the graph's answers clear.
struct CompositeAnimationData {
  std::vector<JSValue> parents;
  JSValue description = JS_UNDEFINED;
  uint32_t composite_id = 0;
};

// Registers both classes and builds the prototypes and the two
// constructors, once per context; false with an exception pending when the
// engine could not.
bool setup_classes(JSContext* ctx);

// The node data of an `AnimatedNode` object (any kind), or null.
AnimatedNodeData* node_data(JSContext* ctx, JSValueConst value);
// The composite data of a `CompositeAnimation` object, or null.
CompositeAnimationData* composite_data(JSContext* ctx, JSValueConst value);

// A new node object of `kind` holding `parents` (taken over, released on
// failure too); queues nothing.
dom::JsResult<handles::Value> new_node_object(JSContext* ctx, uint8_t kind, std::vector<JSValue> parents);

// The derived node of an op array [opcode, 0, elements...] (opcode 1, 2 or
// 7): the cached object when an equal live node exists, else a new node
// whose creating operation is queued.
dom::JsResult<handles::Value> derived_node(JSContext* ctx, int32_t opcode, std::span<const JSValueConst> elements,
                                           std::vector<JSValue> parents);

// A new composite of `description` (held) and `parents` (taken over).
dom::JsResult<handles::Value> new_composite(JSContext* ctx, JSValueConst description, std::vector<JSValue> parents);

// The keyframes composite of `node` (an `AnimatedNode`) and a copy of
// `config` with `type` "keyframes" and `node` the node id.
dom::JsResult<handles::Value> keyframes_composite(JSContext* ctx, JSValueConst node, JSValueConst config);

// A new plain object with the own enumerable properties of each source that
// is an object, data properties as values and accessors as accessors
// (getters are not called); a later source overrides an earlier one.
dom::JsResult<handles::Value> copy_config(JSContext* ctx, std::span<const JSValueConst> sources);

// A promise method's result: the value itself, or for a thrown catchable
// error a promise rejected with it (the engine's interrupt is thrown again).
JSValue as_promise_result(JSContext* ctx, JSValue result);

// Starts a new run of the composite (stopping the one under way): the
// promise of its answer, undefined for anything but a composite, or the
// exception marker (not turned into a rejection).
JSValue start_composite(JSContext* ctx, JSValueConst composite, JSValueConst callback);

// `new AnimatedValue(x)`: a value node at `x` as a number, with its `Value`
// operation queued.
JSValue create_animated_value(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept;

// The node id of an `AnimatedNode` of kind value.
std::optional<uint32_t> animated_value_id(JSContext* ctx, JSValueConst value);
// A value object for `node_id`, whose node native code made: no operation
// is queued; the finalizer releases the node unless `owner` is given.
dom::JsResult<handles::Value> wrap_native_animated_value(JSContext* ctx, uint32_t node_id,
                                                         std::shared_ptr<void> owner);

// The constructors the module exports (getters).
JSValue animated_node_constructor(JSContext* ctx);
JSValue animated_value_constructor(JSContext* ctx);

// The arithmetic derived node of `a` (an `AnimatedNode`) and `b`: `which`
// 0 add, 1 sub, 2 mul, 3 div, 4 mod.
JSValue namespace_arithmetic(JSContext* ctx, int which, JSValueConst a, JSValueConst b);
// The diffClamp derived node of `node`.
JSValue namespace_diff_clamp(JSContext* ctx, JSValueConst node, JSValueConst min, JSValueConst max,
                             JSValueConst config);

// The argument at `i`, undefined past the end.
inline JSValueConst arg(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

}  // namespace qel_js::animated
