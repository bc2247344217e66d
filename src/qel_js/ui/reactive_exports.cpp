/*
 * Implements the reactive functions scripts call: signals, memos, effects, batches, contexts,
 * error boundaries, prop splitting and element components. Functions that need the reactive
 * runtime fetch it through `state_or_throw` and leave node creation to `signals`. Work that runs
 * later is a C function with values bound through `JS_NewCFunctionData`, so the order of the bound
 * values must match the `data` indexes its body reads. Providers and error boundaries both pass
 * their children through `memoize_children`. QuickJS ownership holds throughout: a `JSValueConst`
 * is borrowed, a returned `JSValue` belongs to the caller, and `JS_EXCEPTION` means an exception
 * is pending.
 */
#include "qel_js/ui/reactive_exports.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "qel_core/reactive/reactive_slots.h"
#include "qel_js/context/context_objects.h"
#include "qel_js/context/handles.h"
#include "qel_js/dom/children.h"
#include "qel_js/services/runtime.h"
#include "qel_js/dom/dom.h"
#include "qel_js/protocol/style.h"
#include "qel_js/ui/signals.h"
#include "qel_js/context/state.h"

namespace qel_js::inline ui::reactive_exports {
namespace {

namespace reactive = qel_core::reactive;

constexpr const char* kNoState = "the reactive runtime is not set up";

// The answer is borrowed from `argv`, so it must be duplicated to outlive the call. A missing
// argument reads as `undefined`.
JSValueConst arg(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

// On null an InternalError is already pending, so a caller only has to return `JS_EXCEPTION`.
state::JsContextState* state_or_throw(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->reactive == nullptr) JS_ThrowInternalError(ctx, "%s", kNoState);
  return st != nullptr && st->reactive != nullptr ? st : nullptr;
}

// A function for which `dom::node_of` finds a node is a finished child. Without the second test it
// would be called like a render function.
bool is_plain_function(JSContext* ctx, JSValueConst value) {
  return JS_IsFunction(ctx, value) && dom::node_of(ctx, value) == nullptr;
}

// A script context link: the Context object and the value provided for it.
struct ContextLink {
  signals::ScriptValue key;
  signals::ScriptValue value;
};
// All script contexts share this one native key; `lookup_script_context` tells them apart by the
// Context object in `ContextLink::key`.
constexpr reactive::TypeId kScriptContextKey = reactive::detail::fnv1a_128("qel_js::reactive_exports::Context");

// The body of a function child's memo: calls the child with no arguments
// and, while the answer is a plain function, that one too.
JSValue call_function_child(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  handles::Value value(ctx, JS_Call(ctx, data[0], JS_UNDEFINED, 0, nullptr));
  // For a child `() => () => 'x'` the first call answers a function and the pass at depth 0
  // answers `'x'`, which ends the loop. After 64 further calls a value that is still a function is
  // returned as it is, so a function that keeps answering functions cannot loop forever.
  for (int depth = 0; !value.is_exception() && is_plain_function(ctx, value.get()) && depth < 64; ++depth)
    value = handles::Value(ctx, JS_Call(ctx, value.get(), JS_UNDEFINED, 0, nullptr));
  return value.release();
}

// The children memo of a `Provider`: the children value normalised into an
// array of nodes and strings.
JSValue normalized_children(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  std::vector<dom::ChildItem> items;
  uint32_t budget = dom::kChildrenBudget;
  // A failed normalisation may already have filled some items, so they are freed on this path as
  // well.
  if (!dom::normalize_children(ctx, data[0], items, 0, budget)) {
    dom::free_child_items(ctx, items);
    return JS_EXCEPTION;
  }
  handles::Value array(ctx, JS_NewArray(ctx));
  for (uint32_t i = 0; !array.is_exception() && i < items.size(); ++i) {
    // An item with an undefined `node` is text. Otherwise the node's reference moves into the
    // array, and `undefined` is left behind so that `free_child_items` does not release it a
    // second time.
    JSValue v = JS_IsUndefined(items[i].node) ? JS_NewStringLen(ctx, items[i].text.data(), items[i].text.size())
                                              : std::exchange(items[i].node, JS_UNDEFINED);
    if (JS_SetPropertyUint32(ctx, array.get(), i, v) < 0) array = handles::Value(ctx, JS_EXCEPTION);
  }
  dom::free_child_items(ctx, items);
  return array.release();
}

// Data of a Provider function: the Context object.
JSValue provider(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  // The effect's closure holds its own references to the Context object and the props, so they do
  // not depend on the caller's arguments. `result` is shared because the closure stores the memo
  // there and this function reads it afterwards.
  auto key = std::make_shared<signals::ScriptValue>(ctx, JS_DupValue(ctx, data[0]));
  auto props = std::make_shared<signals::ScriptValue>(ctx, JS_DupValue(ctx, arg(argc, argv, 0)));
  auto result = std::make_shared<std::optional<signals::ScriptValue>>();
  auto made = dom::create_render_effect(ctx, [key, props, result](JSContext* c) -> dom::JsResult<> {
    // With the observer suspended, signals read by a `value` or `children` getter do not become
    // dependencies of this effect. `Restore` puts the observer back on every return below, the
    // failing ones included.
    const reactive::ObserverGuard untracked = reactive::suspend_observer();
    struct Restore {
      const reactive::ObserverGuard& guard;
      ~Restore() { reactive::restore_observer(guard); }
    } restore{untracked};
    handles::Value value(c, JS_GetPropertyStr(c, props->get(), "value"));
    if (value.is_exception()) return std::unexpected(dom::Pending{});
    // The value must be provided before `children` is read: that property may be a getter which
    // builds content that looks the context up.
    provide_script_context(c, key->get(), value.get());
    handles::Value children(c, JS_GetPropertyStr(c, props->get(), "children"));
    if (children.is_exception()) return std::unexpected(dom::Pending{});
    handles::Value prepared(c, memoize_children(c, children.get()));
    if (prepared.is_exception()) return std::unexpected(dom::Pending{});
    JSValue bound = prepared.get();
    handles::Value compute(c, JS_NewCFunctionData(c, normalized_children, 1, 0, 1, &bound));
    if (compute.is_exception()) return std::unexpected(dom::Pending{});
    state::JsContextState& s = *state::context_state(c);
    handles::Value memo(c, signals::new_memo_object(c, s, compute.get()));
    if (memo.is_exception()) return std::unexpected(dom::Pending{});
    if (!*result) result->emplace(c, memo.release());
    return {};
  });
  if (!made) return signals::finish_call(ctx, *st, JS_EXCEPTION);
  // The closure may still hold `result`, so the caller gets a reference of its own.
  JSValue first = *result ? JS_DupValue(ctx, (*result)->get()) : JS_UNDEFINED;
  return signals::finish_call(ctx, *st, first);
}

// The reset function of a boundary: clears its error signal.
JSValue reset_boundary(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  // Writing `undefined` lets `boundary_body` run again and build the children anew. When the
  // signal is no longer live, nothing is written.
  if (auto h = signals::live_signal(ctx, *st, data[0])) signals::write_signal(ctx, *st, *h, JS_UNDEFINED);
  return signals::finish_call(ctx, *st, JS_UNDEFINED);
}

// The children of a boundary without an error: provides the boundary's
// signal on itself and prepares props.children under it.
JSValue boundary_children(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  signals::provide_error_boundary(ctx, *st, data[1]);
  // Signals read by a `children` getter do not become dependencies of this memo. The signal is
  // provided before this point, so that content made while the children are read already has its
  // boundary.
  const reactive::ObserverGuard untracked = reactive::suspend_observer();
  handles::Value children(ctx, JS_GetPropertyStr(ctx, data[0], "children"));
  JSValue result;
  if (children.is_exception()) {
    // Reported to this boundary, which then shows its fallback.
    signals::keep_exception(ctx, *st, handles::take_exception(ctx), st->reactive->current, true);
    result = JS_UNDEFINED;
  } else {
    result = memoize_children(ctx, children.get());
  }
  reactive::restore_observer(untracked);
  return result;
}

// The body of a boundary: the fallback while its signal holds an error,
// else a memo of the children.
JSValue boundary_body(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  // Calling the signal while the memo's body runs, with the observer still active, is what makes a
  // later error or reset run the body again.
  handles::Value errors(ctx, JS_Call(ctx, data[1], JS_UNDEFINED, 0, nullptr));
  if (errors.is_exception()) return JS_EXCEPTION;
  // An error is held as element 0 of an array and no error as `undefined`, so even a thrown
  // `undefined` can be told from the state without an error.
  if (JS_IsArray(errors.get())) {
    handles::Value error(ctx, JS_GetPropertyUint32(ctx, errors.get(), 0));
    if (error.is_exception()) return JS_EXCEPTION;
    // The fallback is read and called without tracking, so signals it reads directly do not run
    // the boundary again; only the error signal does.
    const reactive::ObserverGuard untracked = reactive::suspend_observer();
    handles::Value fallback(ctx, JS_GetPropertyStr(ctx, data[0], "fallback"));
    JSValue result;
    // A fallback that is a node, a string or another plain value is the answer itself. If reading
    // it threw, `release` passes the exception on.
    if (fallback.is_exception() || !is_plain_function(ctx, fallback.get())) {
      result = fallback.release();
    } else {
      JSValue signal = data[1];
      handles::Value reset(ctx, JS_NewCFunctionData(ctx, reset_boundary, 0, 0, 1, &signal));
      if (reset.is_exception()) {
        result = JS_EXCEPTION;
      } else {
        // The fallback is called as `fallback(error, reset)`. `JS_Call` borrows its arguments, so
        // both handles still free their values.
        JSValue args[2] = {error.get(), reset.get()};
        result = JS_Call(ctx, fallback.get(), JS_UNDEFINED, 2, args);
      }
    }
    reactive::restore_observer(untracked);
    return result;
  }
  // Same order as in `error_boundary`: the props first, then the error signal. The children get an
  // inner memo which provides the signal on itself, so the fallback, made by the outer memo, does
  // not run under its own boundary.
  JSValue bound[2] = {data[0], data[1]};
  handles::Value compute(ctx, JS_NewCFunctionData(ctx, boundary_children, 1, 0, 2, bound));
  if (compute.is_exception()) return JS_EXCEPTION;
  return signals::new_memo_object(ctx, *st, compute.get());
}

// Own enumerable properties copied into `target` from `source` under
// `key`: accessors keep their getter and setter, data properties their value.
bool copy_property(JSContext* ctx, JSValueConst target, JSValueConst source, JSAtom key) {
  JSPropertyDescriptor desc;
  const int found = JS_GetOwnProperty(ctx, &desc, source, key);
  if (found < 0) return false;
  // A key that is gone by now, for example deleted by a script, is skipped and is not a failure.
  if (found == 0) return true;
  int r;
  if ((desc.flags & JS_PROP_GETSET) != 0) {
    // The getter is copied without being called, so a reactive prop is still read lazily through
    // the new object, by whichever computation reads it there.
    r = JS_DefineProperty(ctx, target, key, JS_UNDEFINED, desc.getter, desc.setter,
                          JS_PROP_HAS_GET | JS_PROP_HAS_SET | JS_PROP_HAS_ENUMERABLE | JS_PROP_ENUMERABLE |
                              JS_PROP_HAS_CONFIGURABLE | JS_PROP_CONFIGURABLE);
  } else {
    r = JS_DefineProperty(ctx, target, key, desc.value, JS_UNDEFINED, JS_UNDEFINED,
                          JS_PROP_HAS_VALUE | JS_PROP_HAS_WRITABLE | JS_PROP_WRITABLE | JS_PROP_HAS_ENUMERABLE |
                              JS_PROP_ENUMERABLE | JS_PROP_HAS_CONFIGURABLE | JS_PROP_CONFIGURABLE);
  }
  // `JS_GetOwnProperty` hands over references to all three fields, and `JS_DefineProperty` takes
  // its own, so these are released whether the definition worked or not. The fields not in use are
  // `undefined`, for which freeing does nothing.
  JS_FreeValue(ctx, desc.value);
  JS_FreeValue(ctx, desc.getter);
  JS_FreeValue(ctx, desc.setter);
  return r >= 0;
}

// The keys of `split`, sorted by atom so that a binary search finds them.
struct AtomList {
  // Freeing an atom needs the context. The destructor covers each exit from `split`, including one
  // in the middle of converting the keys.
  JSContext* ctx;
  std::vector<JSAtom> atoms;
  ~AtomList() {
    for (JSAtom a : atoms) JS_FreeAtom(ctx, a);
  }
};

}  // namespace

// Does nothing when the reactive runtime is missing, and throws no exception, unlike the built-ins
// that use `state_or_throw`.
void provide_script_context(JSContext* ctx, JSValueConst key, JSValueConst value) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->reactive == nullptr) return;
  reactive::RuntimeScope scope(*st->reactive);
  reactive::provide_context(kScriptContextKey,
                            reactive::make_value<ContextLink>(signals::ScriptValue(ctx, JS_DupValue(ctx, key)),
                                                              signals::ScriptValue(ctx, JS_DupValue(ctx, value))));
}

// The first link in the current owner's context chain whose key is this very Context object
// decides. An empty answer means nothing was provided, which differs from a provided `undefined`;
// a value found is a new reference the caller must free.
std::optional<JSValue> lookup_script_context(JSContext* ctx, JSValueConst key) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->reactive == nullptr) return std::nullopt;
  const reactive::ReactiveRuntime& rt = *st->reactive;
  const uint32_t owner = rt.owner;
  // An owner index outside the node table, or one whose slot is free, has no chain to walk. The
  // range test must come first because `slot_kind` looks the index up.
  if (owner >= rt.nodes.size() || reactive::slot_kind(rt, owner) == reactive::NodeKind::Free) return std::nullopt;
  for (const reactive::ContextCell* c = reactive::slot_context(rt, owner).get(); c != nullptr; c = c->next.get()) {
    if (c->key != kScriptContextKey) continue;
    const ContextLink* link = reactive::value_as<ContextLink>(c->value);
    if (link != nullptr && JS_IsStrictEqual(ctx, link->key.get(), key)) return JS_DupValue(ctx, link->value.get());
  }
  return std::nullopt;
}

JSValue call_context(JSContext* ctx, JSValueConst func, JSValueConst, int, JSValueConst*, int) noexcept {
  // A provided value wins even when it is `undefined`; the default is used only when no provider
  // is found. The reference from the lookup passes straight to the caller.
  if (std::optional<JSValue> provided = lookup_script_context(ctx, func)) return *provided;
  const context_objects::ContextRecord* record = context_objects::record_of(ctx, func);
  return record != nullptr ? JS_DupValue(ctx, record->default_value) : JS_UNDEFINED;
}

JSValue memo_of_function_child(JSContext* ctx, JSValueConst function) {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  // `JS_NewCFunctionData` duplicates the bound values, so the memo's body keeps the child alive
  // and the caller's reference stays its own.
  JSValue bound = function;
  handles::Value compute(ctx, JS_NewCFunctionData(ctx, call_function_child, 1, 0, 1, &bound));
  if (compute.is_exception()) return JS_EXCEPTION;
  return signals::new_memo_object(ctx, *st, compute.get());
}

JSValue memoize_children(JSContext* ctx, JSValueConst children) {
  if (is_plain_function(ctx, children)) return memo_of_function_child(ctx, children);
  if (!JS_IsArray(children)) return JS_DupValue(ctx, children);
  uint32_t budget = dom::kChildrenBudget;
  auto length = protocol::charge_array_length(ctx, children, budget);
  if (!length) return JS_EXCEPTION;
  if (*length < 2) return JS_DupValue(ctx, children);
  // Each element is read once and held, since a read may run script and a second one could answer
  // something else.
  std::vector<handles::Value> items;
  items.reserve(*length);
  bool any_function = false;
  for (uint32_t i = 0; i < *length; ++i) {
    items.emplace_back(ctx, JS_GetPropertyUint32(ctx, children, i));
    if (items.back().is_exception()) return JS_EXCEPTION;
    any_function = any_function || is_plain_function(ctx, items.back().get());
  }
  // Without a function among the elements the same array is returned. `['a', f]` gives a new array
  // of `'a'` and a memo of `f`, and the caller's array is not changed.
  if (!any_function) return JS_DupValue(ctx, children);
  handles::Value array(ctx, JS_NewArray(ctx));
  if (array.is_exception()) return JS_EXCEPTION;
  for (uint32_t i = 0; i < items.size(); ++i) {
    JSValue v = is_plain_function(ctx, items[i].get()) ? memo_of_function_child(ctx, items[i].get())
                                                       : items[i].release();
    // `JS_SetPropertyUint32` takes `v` over even when it fails, so it is not freed here. Elements
    // not yet moved are freed by their handles.
    if (JS_IsException(v) || JS_SetPropertyUint32(ctx, array.get(), i, v) < 0) return JS_EXCEPTION;
  }
  return array.release();
}

JSValue signal(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  std::optional<signals::Equality> equality = signals::equality_of_options(ctx, arg(argc, argv, 1));
  // An empty answer means reading the options threw; the exception is still pending and is passed
  // on before a signal is made.
  if (!equality) return JS_EXCEPTION;
  return signals::new_signal_object(ctx, *st, arg(argc, argv, 0), *equality);
}

JSValue computed(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  std::optional<signals::Equality> equality = signals::equality_of_options(ctx, arg(argc, argv, 1));
  if (!equality) return JS_EXCEPTION;
  return signals::new_memo_object(ctx, *st, arg(argc, argv, 0), *equality);
}

JSValue effect(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  signals::create_script_effect(ctx, *st, arg(argc, argv, 0));
  return signals::finish_call(ctx, *st, JS_UNDEFINED);
}

JSValue batch(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  reactive::RuntimeScope scope(*st->reactive);
  // Opened before the script function runs, so that the writes it makes fall inside the batch. It
  // must be closed on the failing path too.
  const reactive::BatchToken token = reactive::open_batch(false);
  JSValue result = JS_Call(ctx, arg(argc, argv, 0), JS_UNDEFINED, 0, nullptr);
  // The exception is taken off the context instead of being returned at once, so `end_batch` still
  // runs for the writes made before the throw and does so with no exception pending. `finish_call`
  // comes last, after the batch has ended.
  if (JS_IsException(result)) {
    signals::keep_exception(ctx, *st, handles::take_exception(ctx), reactive::kNone, false);
    result = JS_UNDEFINED;
  }
  reactive::end_batch(token);
  return signals::finish_call(ctx, *st, result);
}

JSValue untracked(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  reactive::RuntimeScope scope(*st->reactive);
  // The observer is restored before the result is returned, also when the function threw; in that
  // case the pending exception goes to the caller as it is.
  const reactive::ObserverGuard guard = reactive::suspend_observer();
  JSValue result = JS_Call(ctx, arg(argc, argv, 0), JS_UNDEFINED, 0, nullptr);
  reactive::restore_observer(guard);
  return result;
}

JSValue cleanup(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  JSValueConst function = arg(argc, argv, 0);
  signals::add_script_cleanup(ctx, *st, function);
  // Answers the function passed in, as a new reference, so a script can register it and keep it in
  // one expression.
  return JS_DupValue(ctx, function);
}

JSValue context(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  handles::Value object(ctx, context_objects::make(ctx, arg(argc, argv, 0)));
  if (object.is_exception()) return JS_EXCEPTION;
  // The Provider holds its Context object as bound data and the object holds the Provider as a
  // property. This is a reference cycle, which reference counts alone do not free; QuickJS's cycle
  // collector does.
  JSValue bound = object.get();
  handles::Value function(ctx, JS_NewCFunctionData(ctx, provider, 1, 0, 1, &bound));
  if (function.is_exception() ||
      JS_DefinePropertyValueStr(ctx, object.get(), "Provider", function.release(), JS_PROP_C_W_E) < 0)
    return JS_EXCEPTION;
  return object.release();
}

JSValue split(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst props = arg(argc, argv, 0);
  JSValueConst keys = arg(argc, argv, 1);
  // Keys that are not an array pick nothing, so all of the props go to the rest. For props `{a: 1,
  // b: 2}` and keys `['b', 'z']` the answer is `[{b: 2}, {a: 1}]`: a key the props lack adds no
  // property.
  AtomList picked_keys{ctx, {}};
  if (JS_IsArray(keys)) {
    uint32_t budget = dom::kChildrenBudget;
    auto length = protocol::charge_array_length(ctx, keys, budget);
    if (!length) return JS_EXCEPTION;
    picked_keys.atoms.reserve(*length);
    for (uint32_t i = 0; i < *length; ++i) {
      handles::Value key(ctx, JS_GetPropertyUint32(ctx, keys, i));
      if (key.is_exception()) return JS_EXCEPTION;
      // Converting a key to an atom may run script and throw. Atoms are interned, so equal names
      // give equal numbers and the search below compares numbers instead of strings.
      const JSAtom atom = JS_ValueToAtom(ctx, key.get());
      if (atom == JS_ATOM_NULL) return JS_EXCEPTION;
      picked_keys.atoms.push_back(atom);
    }
    // The order is by atom number, not by name, and only has to match the one `binary_search`
    // uses. Duplicate keys do no harm.
    std::sort(picked_keys.atoms.begin(), picked_keys.atoms.end());
  }
  handles::Value picked(ctx, JS_NewObject(ctx));
  handles::Value rest(ctx, JS_NewObject(ctx));
  if (picked.is_exception() || rest.is_exception()) return JS_EXCEPTION;
  if (JS_IsObject(props)) {
    handles::PropertyList list{ctx};
    if (JS_GetOwnPropertyNames(ctx, &list.tab, &list.len, props,
                               JS_GPN_STRING_MASK | JS_GPN_SYMBOL_MASK | JS_GPN_ENUM_ONLY) < 0)
      return JS_EXCEPTION;
    for (uint32_t i = 0; i < list.len; ++i) {
      const JSAtom key = list.tab[i].atom;
      const bool is_picked = std::binary_search(picked_keys.atoms.begin(), picked_keys.atoms.end(), key);
      if (!copy_property(ctx, is_picked ? picked.get() : rest.get(), props, key)) return JS_EXCEPTION;
    }
  }
  handles::Value pair(ctx, JS_NewArray(ctx));
  // Each `release` hands its object to the array, which takes it even on failure. If the first
  // store fails, `rest` has not been released and its handle frees it.
  if (pair.is_exception() || JS_SetPropertyUint32(ctx, pair.get(), 0, picked.release()) < 0 ||
      JS_SetPropertyUint32(ctx, pair.get(), 1, rest.release()) < 0)
    return JS_EXCEPTION;
  return pair.release();
}

JSValue error_boundary(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  // Starts as `undefined`, the state without an error. The signal is made outside the memo, so it
  // keeps its value when the boundary's body runs again.
  handles::Value errors(ctx, signals::new_signal_object(ctx, *st, JS_UNDEFINED));
  if (errors.is_exception()) return JS_EXCEPTION;
  JSValue bound[2] = {arg(argc, argv, 0), errors.get()};
  handles::Value compute(ctx, JS_NewCFunctionData(ctx, boundary_body, 1, 0, 2, bound));
  if (compute.is_exception()) return JS_EXCEPTION;
  return signals::new_memo_object(ctx, *st, compute.get());
}

// The string is the element's tag, and the last argument says whether the component takes
// children.
JSValue view_constructor(JSContext* ctx) { return dom::make_element_component(ctx, "view", true); }
JSValue text_constructor(JSContext* ctx) { return dom::make_element_component(ctx, "text", true); }
JSValue scroll_constructor(JSContext* ctx) { return dom::make_element_component(ctx, "scroll", true); }
JSValue overlay_constructor(JSContext* ctx) { return dom::make_element_component(ctx, "overlay", true); }
JSValue shader_constructor(JSContext* ctx) { return dom::make_element_component(ctx, "shader", true); }
JSValue shader_effect_constructor(JSContext* ctx) { return dom::make_element_component(ctx, "shadereffect", true); }
JSValue shader_transition_constructor(JSContext* ctx) {
  return dom::make_element_component(ctx, "shadertransition", true);
}
JSValue screen_effect_constructor(JSContext* ctx) { return dom::make_element_component(ctx, "screeneffect", true); }
JSValue screen_transition_constructor(JSContext* ctx) {
  return dom::make_element_component(ctx, "screentransition", true);
}
// Video and WebView take no children.
JSValue video_constructor(JSContext* ctx) { return dom::make_element_component(ctx, "video", false); }
// The component carries the members of the `WebView` service object of
// `qel` (`available`, `inputAvailable`, `evaluateAvailable`) as statics.
JSValue web_view_constructor(JSContext* ctx) {
  // The handle owns the component until the statics are installed, so a failure there frees it and
  // leaves the exception to the caller.
  handles::Value component(ctx, dom::make_element_component(ctx, "webview", false));
  if (component.is_exception()) return JS_EXCEPTION;
  if (!services::runtime::install_service_object(ctx, component.get(), "qel", "WebView")) return JS_EXCEPTION;
  return component.release();
}

}  // namespace qel_js::ui::reactive_exports
