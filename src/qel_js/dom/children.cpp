#include "qel_js/dom/children.h"

#include <memory>
#include <optional>
#include <utility>

#include "qel_js/dom/props.h"
#include "qel_js/context/handles.h"
#include "qel_js/host/host.h"
#include "qel_js/protocol/style.h"
#include "qel_js/ui/signals.h"
#include "qel_js/context/state.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_js::dom {

namespace {

namespace reactive = qel_core::reactive;
namespace op = qel_core::messages;
using signals::ScriptValue;

// The compute closure of a render effect made here: runs the body inside
// the script entry in progress (or a new one). The first run's exception is
// handed to the creator through `first_run`; later ones are thrown again
// from a job.
class ScriptEffect final : public reactive::Compute {
 public:
  ScriptEffect(JSContext* ctx, EffectBody body) : ctx_(ctx), body_(std::move(body)) {}

  reactive::Computed run(reactive::ValueRef previous) override {
    state::JsContextState* st = state::context_state(ctx_);
    host::JsHost* host = st != nullptr && st->shared ? st->shared->host : nullptr;
    if (host == nullptr) return std::unexpected(reactive::Failure{{}, true});
    host::enter_or_continue(*host, [&](JSContext* c) {
      if (body_(c)) return;
      handles::Value exception = handles::take_exception(c);
      if (first_run != nullptr) {
        *first_run = std::move(exception);
        return;
      }
      JSValue arg = exception.get();
      if (JS_EnqueueJob(c, host::rethrow_job, 1, &arg) < 0) JS_FreeValue(c, JS_GetException(c));
    });
    first_run = nullptr;
    return previous ? std::move(previous) : reactive::make_value<bool>(true);
  }

  std::optional<handles::Value>* first_run = nullptr;

 private:
  JSContext* ctx_;
  EffectBody body_;
};

bool is_plain_function(JSContext* ctx, JSValueConst value) {
  return JS_IsFunction(ctx, value) && node_of(ctx, value) == nullptr;
}

// What a dynamic child keeps between the runs of its effect: where it
// inserts and the nodes it inserted last time.
struct Holder {
  ScriptValue parent;
  ScriptValue value;  // the function, or the dynamic array
  // The node the child's nodes go before: the one the caller named, else,
  // from the first run that leaves the child without nodes, its own place
  // marker; undefined while neither is needed (the nodes hold the place).
  ScriptValue anchor;
  std::vector<ScriptValue> nodes;
  bool single_text = false;
  // The holder of the effect that the last run made for a function result.
  std::shared_ptr<Holder> nested;
};

JsResult<> render_dynamic(JSContext* ctx, Holder& holder);

JsResult<std::shared_ptr<Holder>> make_dynamic_effect(JSContext* ctx, JSValueConst parent, JSValueConst value,
                                                      JSValueConst anchor) {
  auto holder = std::make_shared<Holder>();
  holder->parent = ScriptValue(ctx, JS_DupValue(ctx, parent));
  holder->value = ScriptValue(ctx, JS_DupValue(ctx, value));
  holder->anchor = ScriptValue(ctx, JS_DupValue(ctx, anchor));
  auto made = create_render_effect(ctx, [holder](JSContext* c) { return render_dynamic(c, *holder); });
  if (!made) return std::unexpected(made.error());
  return holder;
}

// Replaces the holder's nodes by `next`, with as few moves as reconciling
// allows.
JsResult<> reconcile_holder(JSContext* ctx, Holder& holder, std::vector<ScriptValue> next) {
  if (next.empty() && JS_IsUndefined(holder.anchor.get())) {
    // Without nodes the child would lose its place among its siblings (its
    // next nodes would go to the end): a place marker takes it, where the
    // last of its nodes was, or at the end on a first run.
    auto marker = create_place_marker(ctx);
    if (!marker) return std::unexpected(marker.error());
    holder.anchor = ScriptValue(ctx, *marker);
    NodeRecord* last = holder.nodes.empty() ? nullptr : node_of(ctx, holder.nodes.back().get());
    JSValueConst after = last != nullptr && last->next != nullptr ? last->next->object() : JS_UNDEFINED;
    if (auto r = insert_node(ctx, holder.parent.get(), holder.anchor.get(), after); !r) return r;
  }
  std::vector<JSValue> a, b;
  a.reserve(holder.nodes.size());
  b.reserve(next.size());
  for (const ScriptValue& v : holder.nodes) a.push_back(v.get());
  for (const ScriptValue& v : next) b.push_back(v.get());
  JsResult<> r = reconcile(ctx, holder.parent.get(), a, b, holder.anchor.get());
  holder.nodes = std::move(next);
  return r;
}

// One run of a dynamic child: compute the value, then insert what it gives.
JsResult<> render_dynamic(JSContext* ctx, Holder& holder) {
  // The effect made by the previous run is gone with that run; so are the
  // nodes it inserted.
  if (std::shared_ptr<Holder> nested = std::move(holder.nested)) {
    if (auto r = reconcile_holder(ctx, *nested, {}); !r) return r;
  }
  handles::Value v;
  if (is_plain_function(ctx, holder.value.get())) {
    v = handles::Value(ctx, JS_Call(ctx, holder.value.get(), JS_UNDEFINED, 0, nullptr));
    if (v.is_exception()) return std::unexpected(Pending{});
  } else {
    v = handles::Value::dup(ctx, holder.value.get());
  }
  if (is_plain_function(ctx, v.get())) {
    // A function returning a function: the inner one gets its own effect,
    // owned by this one, and this run keeps no nodes of its own.
    holder.single_text = false;
    if (auto r = reconcile_holder(ctx, holder, {}); !r) return r;
    auto nested = make_dynamic_effect(ctx, holder.parent.get(), v.get(), holder.anchor.get());
    if (!nested) return std::unexpected(nested.error());
    holder.nested = std::move(*nested);
    return {};
  }
  std::vector<ChildItem> items;
  uint32_t budget = kChildrenBudget;
  JsResult<> result = normalize_children(ctx, v.get(), items, 0, budget);
  if (result && holder.single_text && items.size() == 1 && JS_IsUndefined(items[0].node)) {
    // One text in place of one text: the node keeps its place.
    NodeRecord* text = node_of(ctx, holder.nodes[0].get());
    result = push_op(ctx, OpRecord{op::SetText{std::move(items[0].text), text != nullptr ? text->id : 0}});
    free_child_items(ctx, items);
    return result;
  }
  std::vector<ScriptValue> next;
  next.reserve(items.size());
  bool single_text = items.size() == 1 && JS_IsUndefined(items[0].node);
  for (size_t i = 0; result && i < items.size(); ++i) {
    if (JS_IsUndefined(items[i].node)) {
      auto made = create_text(ctx, std::move(items[i].text));
      if (!made) {
        result = std::unexpected(made.error());
        break;
      }
      next.emplace_back(ctx, *made);
    } else {
      next.emplace_back(ctx, std::exchange(items[i].node, JS_UNDEFINED));
    }
  }
  free_child_items(ctx, items);
  if (!result) return result;
  holder.single_text = single_text;
  return reconcile_holder(ctx, holder, std::move(next));
}

// The props spread's memory: each prop's value at the last run.
struct SpreadState {
  ScriptValue node;
  ScriptValue props;
  std::vector<std::string> excluded;
  std::vector<std::pair<std::string, ScriptValue>> previous;
};

JsResult<> run_spread(JSContext* ctx, SpreadState& s) {
  if (!JS_IsObject(s.props.get())) return {};
  handles::PropertyList list{ctx};
  if (JS_GetOwnPropertyNames(ctx, &list.tab, &list.len, s.props.get(), JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
    return std::unexpected(Pending{});
  }
  std::vector<std::pair<std::string, ScriptValue>> now;
  now.reserve(list.len);
  for (uint32_t i = 0; i < list.len; ++i) {
    handles::AtomText key_text(ctx, list.tab[i].atom);
    if (!key_text.ok()) return std::unexpected(Pending{});
    std::string key = key_text.str();
    if (std::find(s.excluded.begin(), s.excluded.end(), key) != s.excluded.end()) continue;
    // A tracked read: a getter's signals make the effect run again.
    handles::Value value(ctx, JS_GetProperty(ctx, s.props.get(), list.tab[i].atom));
    if (value.is_exception()) return std::unexpected(Pending{});
    JSValueConst before = JS_UNDEFINED;
    for (const auto& [k, v] : s.previous) {
      if (k == key) before = v.get();
    }
    const bool changed = !JS_IsStrictEqual(ctx, value.get(), before);
    if (changed || (key == "tooltip" && is_plain_function(ctx, value.get()))) {
      if (auto r = set_prop(ctx, s.node.get(), key, value.get(), before); !r) return r;
    }
    now.emplace_back(std::move(key), ScriptValue(ctx, value.release()));
  }
  s.previous = std::move(now);
  return {};
}

JSValue children_getter(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  if (!JS_IsObject(data[0])) return JS_UNDEFINED;
  return JS_GetPropertyStr(ctx, data[0], "children");
}

JSValue element_component(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  handles::CString tag(ctx, data[0]);
  if (!tag.ok()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_UNDEFINED;
  }
  const uint8_t kind = parse_element_kind(tag.view());
  if (kind == kUnknownKind) return JS_UNDEFINED;
  const bool with_children = JS_ToBool(ctx, data[1]) > 0;
  JSValueConst props = argc > 0 ? argv[0] : JS_UNDEFINED;
  auto made = create_element(ctx, kind);
  if (!made) return JS_EXCEPTION;
  handles::Value node(ctx, *made);
  std::vector<std::string> excluded;
  if (with_children) excluded.emplace_back("children");
  if (!run_effect_closure(ctx, node.get(), props, std::move(excluded))) return JS_EXCEPTION;
  // Props without children have none to show, now or later: no bound child
  // (and no place marker) is made for them.
  int has_children = 0;
  if (with_children && JS_IsObject(props)) {
    const JSAtom name = JS_NewAtom(ctx, "children");
    has_children = JS_HasProperty(ctx, props, name);
    JS_FreeAtom(ctx, name);
    if (has_children < 0) return JS_EXCEPTION;
  }
  if (has_children > 0) {
    JSValue data_props = props;
    handles::Value getter(ctx, JS_NewCFunctionData(ctx, children_getter, 0, 0, 1, &data_props));
    if (getter.is_exception()) return JS_EXCEPTION;
    if (!insert_child_value(ctx, node.get(), getter.get(), JS_UNDEFINED)) return JS_EXCEPTION;
  }
  return node.release();
}

}  // namespace

JsResult<reactive::ReactiveHandle> create_render_effect(JSContext* ctx, EffectBody body) {
  state::JsContextState& st = context_state_or_stop(ctx);
  reactive::RuntimeScope scope(*st.reactive);
  reactive::ReactiveRuntime& rt = *st.reactive;
  auto* effect = new ScriptEffect(ctx, std::move(body));
  reactive::ComputeRef compute(effect);
  const uint32_t owner = rt.owner;
  const uint32_t index = reactive::create_computation(reactive::NodeKind::RenderEffect, std::move(compute));
  const reactive::ReactiveHandle handle{index, reactive::slot_generation(rt, index)};
  // Listed for teardown; dead entries go whenever the list would grow.
  auto& listed = st.script_nodes;
  if (!listed.empty() && listed.size() == listed.capacity()) {
    std::erase_if(listed, [&](reactive::ReactiveHandle n) { return !rt.alive(n); });
  }
  listed.push_back(handle);
  if (owner == reactive::kDetached) {
    reactive::dispose_node(index);
    return handle;
  }
  std::optional<handles::Value> thrown;
  effect->first_run = &thrown;
  reactive::run_node(index);
  effect->first_run = nullptr;
  if (thrown) {
    JS_Throw(ctx, thrown->release());
    return std::unexpected(Pending{});
  }
  return handle;
}

JsResult<bool> is_dynamic_child(JSContext* ctx, JSValueConst value, uint32_t depth, uint32_t& budget) {
  if (is_plain_function(ctx, value)) return true;
  if (!JS_IsArray(value) || depth > 64) return false;
  auto length = protocol::charge_array_length(ctx, value, budget);
  if (!length) return std::unexpected(length.error());
  for (uint32_t i = 0; i < *length; ++i) {
    handles::Value item(ctx, JS_GetPropertyUint32(ctx, value, i));
    if (item.is_exception()) return std::unexpected(Pending{});
    auto dynamic = is_dynamic_child(ctx, item.get(), depth + 1, budget);
    if (!dynamic || *dynamic) return dynamic;
  }
  return false;
}

namespace {

// A children value that is not one node: static values at once, dynamic
// ones through a render effect.
JsResult<> insert_children_value(JSContext* ctx, JSValueConst parent, JSValueConst value, JSValueConst anchor) {
  uint32_t budget = kChildrenBudget;
  auto dynamic = is_dynamic_child(ctx, value, 0, budget);
  if (!dynamic) return std::unexpected(dynamic.error());
  if (!*dynamic) return insert_static_children(ctx, parent, value, anchor);
  if (node_of(ctx, parent) == nullptr) {
    JS_ThrowTypeError(ctx, "%s", kNotANode);
    return std::unexpected(Pending{});
  }
  auto holder = make_dynamic_effect(ctx, parent, value, anchor);
  if (!holder) return std::unexpected(holder.error());
  return {};
}

}  // namespace

JsResult<> insert_child_value(JSContext* ctx, JSValueConst parent, JSValueConst value, JSValueConst anchor) {
  state::JsContextState* st = state::context_state(ctx);
  // Without the context's state no value is a node.
  if (st == nullptr) return insert_children_value(ctx, parent, value, anchor);
  return insert_child_value(ctx, *st, parent, value, anchor);
}

JsResult<> insert_child_value(JSContext* ctx, state::JsContextState& st, JSValueConst parent, JSValueConst value,
                              JSValueConst anchor) {
  // A node the core freed is no child to insert, nor content to show.
  NodeRecord* node = node_or_freed_of(st, value);
  if (node != nullptr && node->freed) {
    JS_ThrowTypeError(ctx, "%s", kNotANode);
    return std::unexpected(Pending{});
  }
  // One node, the common case, goes in as it is.
  if (node != nullptr) return insert_node(ctx, st, parent, node, anchor);
  return insert_children_value(ctx, parent, value, anchor);
}

JsResult<> run_effect_closure(JSContext* ctx, JSValueConst node, JSValueConst props,
                              std::vector<std::string> excluded) {
  auto s = std::make_shared<SpreadState>();
  s->node = ScriptValue(ctx, JS_DupValue(ctx, node));
  s->props = ScriptValue(ctx, JS_DupValue(ctx, props));
  s->excluded = std::move(excluded);
  auto made = create_render_effect(ctx, [s](JSContext* c) { return run_spread(c, *s); });
  if (!made) return std::unexpected(made.error());
  return {};
}

JsResult<> bind_prop(JSContext* ctx, JSValueConst node, std::string_view name, std::function<JSValue(JSContext*)> read) {
  auto held_node = std::make_shared<ScriptValue>(ctx, JS_DupValue(ctx, node));
  auto previous = std::make_shared<ScriptValue>(ctx, JS_UNDEFINED);
  auto made = create_render_effect(ctx, [held_node, previous, prop = std::string(name), read = std::move(read)](
                                            JSContext* c) -> JsResult<> {
    handles::Value v(c, read(c));
    if (v.is_exception()) return std::unexpected(Pending{});
    // The same value is not set again; the same tooltip function is (each
    // setting runs it afresh), unless it is a Node.
    if (JS_IsStrictEqual(c, v.get(), previous->get()) &&
        (prop != "tooltip" || !JS_IsFunction(c, v.get()) || node_of(c, v.get()) != nullptr)) {
      return {};
    }
    JsResult<> r = set_prop(c, held_node->get(), prop, v.get(), previous->get());
    *previous = ScriptValue(c, v.release());
    return r;
  });
  if (!made) return std::unexpected(made.error());
  return {};
}

JsResult<> run_tooltip_effect(JSContext* ctx, JSValueConst node, JSValueConst function) {
  auto node_held = std::make_shared<ScriptValue>(ctx, JS_DupValue(ctx, node));
  auto fn_held = std::make_shared<ScriptValue>(ctx, JS_DupValue(ctx, function));
  auto made = create_render_effect(ctx, [node_held, fn_held](JSContext* c) -> JsResult<> {
    handles::Value result(c, JS_Call(c, fn_held->get(), JS_UNDEFINED, 0, nullptr));
    if (result.is_exception()) return std::unexpected(Pending{});
    // A function result would start another effect: it is set as a value.
    if (is_plain_function(c, result.get())) return {};
    return set_prop(c, node_held->get(), "tooltip", result.get(), JS_UNDEFINED);
  });
  if (!made) return std::unexpected(made.error());
  return {};
}

JSValue make_element_component(JSContext* ctx, std::string_view tag, bool with_children) {
  JSValue data[2] = {JS_NewStringLen(ctx, tag.data(), tag.size()), JS_NewBool(ctx, with_children)};
  if (JS_IsException(data[0])) return JS_EXCEPTION;
  JSValue fn = JS_NewCFunctionData(ctx, element_component, 1, 0, 2, data);
  JS_FreeValue(ctx, data[0]);
  return fn;
}

// --- The qel:rt insertion exports -----------------------------------------------

namespace {
JSValueConst argument(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }
}  // namespace

JSValue js_append(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst parent = argument(argc, argv, 0);
  JSValueConst child = argument(argc, argv, 1);
  const JsResult<> r = node_of(ctx, child) != nullptr ? insert_node(ctx, parent, child, JS_UNDEFINED)
                                                      : insert_child_value(ctx, parent, child, JS_UNDEFINED);
  return r ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue js_insert_child(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  // The context's state is found once, for the anchor, the child and the
  // insertion; without it no value is a node.
  state::JsContextState* st = state::context_state(ctx);
  const JSValueConst parent = argument(argc, argv, 0);
  const JSValueConst child = argument(argc, argv, 1);
  if (st == nullptr) return insert_child_value(ctx, parent, child, JS_UNDEFINED) ? JS_UNDEFINED : JS_EXCEPTION;
  JSValueConst anchor = argument(argc, argv, 2);
  if (node_of(*st, anchor) == nullptr) anchor = JS_UNDEFINED;
  // One live node, the common case, goes in as it is (what
  // insert_child_value does with it); any other child is read there.
  NodeRecord* node = node_or_freed_of(*st, child);
  const JsResult<> r = node != nullptr && !node->freed ? insert_node(ctx, *st, parent, node, anchor)
                                                       : insert_child_value(ctx, *st, parent, child, anchor);
  return r ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue js_bind_prop(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst node = argument(argc, argv, 0);
  if (node_of(ctx, node) == nullptr) return JS_ThrowTypeError(ctx, "%s", kNotANode);
  handles::CString name(ctx, argument(argc, argv, 1));
  if (!name.ok()) return JS_EXCEPTION;
  auto getter = std::make_shared<ScriptValue>(ctx, JS_DupValue(ctx, argument(argc, argv, 2)));
  const JsResult<> r = bind_prop(ctx, node, name.view(), [getter](JSContext* c) {
    return JS_Call(c, getter->get(), JS_UNDEFINED, 0, nullptr);
  });
  // Writes queued while the first run set the prop are applied now.
  return signals::finish_call(ctx, context_state_or_stop(ctx), r ? JS_UNDEFINED : JS_EXCEPTION);
}

JSValue js_spread(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  const JsResult<> r = run_effect_closure(ctx, argument(argc, argv, 0), argument(argc, argv, 1), {});
  return r ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue js_component(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst props = argument(argc, argv, 1);
  const qel_core::reactive::ObserverGuard untracked = qel_core::reactive::suspend_observer();
  JSValue result = JS_Call(ctx, argument(argc, argv, 0), JS_UNDEFINED, 1, &props);
  qel_core::reactive::restore_observer(untracked);
  return result;
}

}  // namespace qel_js::dom
