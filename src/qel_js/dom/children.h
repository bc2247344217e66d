// Reactive children, the props spread and the built-in element components.
//
// A children value that is dynamic (a function, or an array holding one at
// any depth) is rendered by a render effect of the engine thread's reactive
// runtime: each run computes the value again, and the nodes it gives are
// reconciled with the ones the previous run inserted, so a run that
// changes nothing queues nothing, and a single text child whose text
// changes is updated in place with SetText. The props spread applies a
// props object to a node under a render effect too: a prop read through a
// getter is tracked, and only the props whose value changed are set again.
//
// Each effect runs once at once; an exception of that first run is the
// creator's failure. An exception of a later run (a run that a signal write
// started) is thrown again from a job, so the job pump reports it. The
// effects are owned by the reactive owner current when they are made, and
// every one is disposed at the latest when the context is torn down.
//
// An `Each` child (each.h) is callable: its effect calls it, which reads
// the rows' version, and places the rows' values in row order, so the
// placement runs again only when the rows changed structurally.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_js/dom/dom.h"
#include "quickjs.h"

namespace qel_js::dom {

using EffectBody = std::function<JsResult<>(JSContext* ctx)>;

// Makes a render effect around `body` under the current owner and runs it;
// a new effect under an owner that is being disposed is disposed at once
// instead. The first run's exception is returned (pending).
JsResult<qel_core::reactive::ReactiveHandle> create_render_effect(JSContext* ctx, EffectBody body);

// Whether a children value is dynamic: a function that is not a Node, or an
// array holding one (to a depth of 64; the arrays read are charged against
// `budget`).
JsResult<bool> is_dynamic_child(JSContext* ctx, JSValueConst value, uint32_t depth, uint32_t& budget);

// Inserts a children value under `parent` before `anchor`: a static value
// at once, a dynamic one through a render effect that follows it.
JsResult<> insert_child_value(JSContext* ctx, JSValueConst parent, JSValueConst value, JSValueConst anchor);
// The same with the context's state found by the caller.
JsResult<> insert_child_value(JSContext* ctx, state::JsContextState& st, JSValueConst parent, JSValueConst value,
                              JSValueConst anchor);

// The props spread: a render effect that sets every own enumerable prop of
// `props` except the `excluded` names on `node`, again whenever a prop's
// value changes (by strict equality; a tooltip function is set on every run).
JsResult<> run_effect_closure(JSContext* ctx, JSValueConst node, JSValueConst props,
                              std::vector<std::string> excluded);

// Binds one prop of `node`: a render effect sets `name` to what `read`
// answers (a new reference, or the exception marker) now and whenever what
// it read changes; a value strictly equal to the last one set is not set
// again, except a "tooltip" function that is not a Node (each setting of a
// tooltip function runs it). One call of `read` and one strict-equality test
// come before any setting: this runs on every change of what `read` reads.
JsResult<> bind_prop(JSContext* ctx, JSValueConst node, std::string_view name, std::function<JSValue(JSContext*)> read);
// The qel:rt export `bindProp(node, name, getter)`: the prop follows the
// getter's answer (the getter is called with `this` undefined; a getter
// that is no function fails its first run with the call's TypeError).
JSValue js_bind_prop(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

// A tooltip given as a function: a render effect sets the function's result
// as the node's "tooltip" prop.
JsResult<> run_tooltip_effect(JSContext* ctx, JSValueConst node, JSValueConst function);

// A built-in element component for `tag`: called with props, it makes the
// element, spreads the props onto it and, when `with_children`, renders
// `props.children` under it reactively. An unknown tag gives undefined.
JSValue make_element_component(JSContext* ctx, std::string_view tag, bool with_children);

// The qel:rt exports `append(parent, child)` (a node is inserted at the
// end, any other value as a children value) and `insert(parent, child,
// anchor)` (always a children value; an anchor that is not a node means the
// end).
JSValue js_append(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue js_insert_child(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
// The qel:rt exports `spread(node, props)` (the props spread as a render
// effect under the current owner) and `component(fn, props)` (calls `fn`
// with the props and the observer suspended, so the caller's computation
// does not follow what the component reads; no owner of its own).
JSValue js_spread(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue js_component(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::dom
