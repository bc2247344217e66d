#include "qel_js/ui/component_element.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "qel_core/components/library/library.h"
#include "qel_core/components/props/component_props.h"
#include "qel_core/records/event_kind.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/children.h"
#include "qel_js/dom/dom.h"
#include "qel_js/dom/each.h"
#include "qel_js/dom/props.h"
#include "qel_js/modules/exports.h"
#include "qel_js/protocol/warnings.h"
#include "qel_js/ui/list.h"
#include "qel_js/ui/native_elements.h"
#include "qel_js/ui/render_slots.h"
#include "qel_js/ui/signals.h"
#include "qel_util/panic.h"

namespace qel_js::inline ui::component_element {
namespace {

using modules::loader::ComponentDescriptor;
using modules::loader::PropRole;
using signals::ScriptValue;

inline constexpr const char* kComponentProp = "component";
inline constexpr const char* kSlotProp = "componentSlot";
inline constexpr std::string_view kRenderRequest = "$render";

const ComponentDescriptor& descriptor_at(state::JsContextState& st, size_t index) {
  auto list = st.modules.components.borrow();
  if (index >= list->size() || (*list)[index] == nullptr) qel_util::invariant_stop(modules::exports::kComponentOutsideList);
  return *(*list)[index];
}

// Whether `props` (an object) has the property `name`; the exception marker
// as an error when asking threw.
dom::JsResult<bool> props_have(JSContext* ctx, JSValueConst props, std::string_view name) {
  if (!JS_IsObject(props)) return false;
  const JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
  if (atom == JS_ATOM_NULL) return std::unexpected(dom::Pending{});
  const int has = JS_HasProperty(ctx, props, atom);
  JS_FreeAtom(ctx, atom);
  if (has < 0) return std::unexpected(dom::Pending{});
  return has > 0;
}

handles::Value prop_getter(JSContext* ctx, JSValueConst props, std::string_view name) {
  return handles::Value(ctx, dom::prop_getter(ctx, props, name));
}

state::JsContextState& component_state(JSContext* ctx) { return dom::context_state_or_stop(ctx); }

// The cleanup of a component element's listened events: data[0] the host id.
JSValue forget_listened_events(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  uint32_t id = 0;
  if (JS_ToUint32(ctx, &id, data[0]) < 0) return JS_EXCEPTION;
  component_state(ctx).listened_events.borrow_mut()->erase(id);
  return JS_UNDEFINED;
}

// The cleanup of a render prop's state object (data[0]): disposes every
// signal and memo held in its own properties.
JSValue dispose_state_object(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  state::JsContextState& st = component_state(ctx);
  handles::PropertyList names{ctx};
  if (JS_GetOwnPropertyNames(ctx, &names.tab, &names.len, data[0], JS_GPN_STRING_MASK | JS_GPN_SYMBOL_MASK) < 0)
    return JS_EXCEPTION;
  for (uint32_t i = 0; i < names.len; ++i) {
    handles::Value value(ctx, JS_GetProperty(ctx, data[0], names.tab[i].atom));
    if (value.is_exception()) return JS_EXCEPTION;
    if (auto handle = signals::live_reactive(ctx, st, value.get())) signals::dispose_node(st, *handle);
  }
  return JS_UNDEFINED;
}

// A method of a component's handle: data[0] the host node, data[1] the
// descriptor index, data[2] the method's index.
JSValue call_component_method(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int,
                              JSValueConst* data) noexcept {
  uint32_t index = 0, method = 0;
  if (JS_ToUint32(ctx, &index, data[1]) < 0 || JS_ToUint32(ctx, &method, data[2]) < 0) return JS_EXCEPTION;
  const ComponentDescriptor& descriptor = descriptor_at(component_state(ctx), index);
  if (method >= descriptor.methods.size() || !descriptor.methods[method].call) return JS_UNDEFINED;
  return native_functions::call_sync(ctx, descriptor.methods[method].call, data[0], argc, argv);
}

// A render request of the component: {prop, key, value}, rendered through
// the function the element's prop of that name holds.
JSValue render_request(JSContext* ctx, JSValueConst props, uint32_t host, JSValueConst request) {
  if (!JS_IsObject(request) || !JS_IsObject(props)) return JS_UNDEFINED;
  handles::Value prop(ctx, JS_GetPropertyStr(ctx, request, "prop"));
  handles::Value key(ctx, JS_GetPropertyStr(ctx, request, "key"));
  handles::Value value(ctx, JS_GetPropertyStr(ctx, request, "value"));
  if (prop.is_exception() || key.is_exception() || value.is_exception()) return JS_EXCEPTION;
  if (!JS_IsString(prop.get()) || !JS_IsString(key.get())) return JS_UNDEFINED;
  handles::CString prop_text(ctx, prop.get());
  handles::CString key_text(ctx, key.get());
  if (!prop_text.ok() || !key_text.ok()) return JS_EXCEPTION;
  handles::Value render(ctx, JS_GetPropertyStr(ctx, props, prop_text.str().c_str()));
  if (render.is_exception()) return JS_EXCEPTION;
  return render_slots::render_slot(ctx, host, prop_text.view(), key_text.view(), value.get(), render.get());
}

// What a component element reports through `onNativeEvent`: an event
// object {name, data}. A "$children" notice switches the children state to
// the data's truthiness; an event prop the script listens to is called
// with the data. data: props, children state, state object, host id,
// instance.
JSValue component_event(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  JSValueConst event = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (!JS_IsObject(event)) return JS_UNDEFINED;
  handles::Value name_value(ctx, JS_GetPropertyStr(ctx, event, "name"));
  if (name_value.is_exception()) return JS_EXCEPTION;
  if (!JS_IsString(name_value.get())) return JS_UNDEFINED;
  handles::CString name(ctx, name_value.get());
  if (!name.ok()) return JS_EXCEPTION;
  handles::Value value(ctx, JS_GetPropertyStr(ctx, event, "data"));
  if (value.is_exception()) return JS_EXCEPTION;
  state::JsContextState& st = component_state(ctx);

  if (name.view() == "$children") {
    std::optional<qel_core::reactive::ReactiveHandle> children = signals::live_signal(ctx, st, data[1]);
    if (!children) return JS_UNDEFINED;
    const int on = JS_ToBool(ctx, value.get());
    if (on < 0) return JS_EXCEPTION;
    signals::write_signal(ctx, st, *children, JS_NewBool(ctx, on > 0));
    return signals::finish_call(ctx, st, JS_UNDEFINED);
  }
  uint32_t host = 0;
  if (JS_ToUint32(ctx, &host, data[3]) < 0) return JS_EXCEPTION;
  if (name.view() == kRenderRequest) return render_request(ctx, data[0], host, value.get());
  bool listened = false;
  {
    auto map = st.listened_events.borrow();
    if (auto it = map->find(host); it != map->end()) {
      for (const std::string& e : it->second) listened = listened || e == name.view();
    }
  }
  if (!listened) return JS_UNDEFINED;
  // The prop of the event's own name, else its handler name ("onOpen"):
  // an event named as a prop of the component ("open") is listened to
  // under the handler name.
  handles::Value handler(ctx, JS_GetPropertyStr(ctx, data[0], name.str().c_str()));
  if (handler.is_exception()) return JS_EXCEPTION;
  if (!JS_IsFunction(ctx, handler.get())) {
    handler = handles::Value(ctx, JS_GetPropertyStr(ctx, data[0], native_elements::event_prop_name(name.view()).c_str()));
    if (handler.is_exception()) return JS_EXCEPTION;
  }
  if (!JS_IsFunction(ctx, handler.get())) return JS_UNDEFINED;
  JSValue arg = value.get();
  handles::Value result(ctx, JS_Call(ctx, handler.get(), JS_UNDEFINED, 1, &arg));
  if (result.is_exception()) return JS_EXCEPTION;
  return JS_UNDEFINED;
}

// The plain props applied to the host element as component props ("$"
// names), each sent again only when its value is no longer strictly equal.
struct PlainProps {
  ScriptValue host;
  ScriptValue props;
  std::vector<std::string> names;
  std::vector<ScriptValue> previous;
  // Per name: a render prop, which reaches the element as true while it
  // holds a function (the function stays here and renders on request); any
  // other value goes as it is, for the element to refuse.
  std::vector<bool> render;
  // Per name: an event's name too, whose function is that event's handler.
  std::vector<bool> event;
};

dom::JsResult<> apply_plain_props(JSContext* ctx, PlainProps& s) {
  if (!JS_IsObject(s.props.get())) return {};
  for (size_t i = 0; i < s.names.size(); ++i) {
    handles::Value v(ctx, JS_GetPropertyStr(ctx, s.props.get(), s.names[i].c_str()));
    if (v.is_exception()) return std::unexpected(dom::Pending{});
    if (s.render[i] && JS_IsFunction(ctx, v.get())) v = handles::Value(ctx, JS_TRUE);
    // The event's handler, not the prop's value.
    if (s.event[i] && JS_IsFunction(ctx, v.get())) v = handles::Value(ctx, JS_UNDEFINED);
    if (JS_IsStrictEqual(ctx, v.get(), s.previous[i].get())) continue;
    dom::JsResult<> r = dom::set_prop(ctx, s.host.get(), "$" + s.names[i], v.get(), s.previous[i].get());
    s.previous[i] = ScriptValue(ctx, v.release());
    if (!r) return r;
  }
  return {};
}

// Whether the component takes a prop of this name: a name of its schema,
// the list's props when it has a list, its events by name or handler name,
// and `ref`.
bool takes_prop(const ComponentDescriptor& descriptor, std::string_view name) {
  if (name == "ref") return true;
  for (const auto& entry : descriptor.props) {
    if (entry.name == name || (entry.role == PropRole::Children && name == "children")) return true;
    if (entry.role == PropRole::List && std::ranges::find(kListProps, name) != std::end(kListProps)) return true;
  }
  // A handler name begins with "on": only such a name is compared with
  // the events' handler names, which are made as text.
  const bool may_be_handler = name.starts_with("on");
  return std::ranges::any_of(descriptor.events, [&](const std::string& event) {
    return event == name || (may_be_handler && native_elements::event_prop_name(event) == name);
  });
}

// Names the props the component does not take, each once per component
// and name: they would otherwise vanish without a word.
dom::JsResult<> warn_unknown_props(JSContext* ctx, state::JsContextState& st, const ComponentDescriptor& descriptor,
                                   JSValueConst props) {
  if (!JS_IsObject(props)) return {};
  handles::PropertyList list{ctx};
  if (JS_GetOwnPropertyNames(ctx, &list.tab, &list.len, props, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
    return std::unexpected(dom::Pending{});
  }
  for (uint32_t i = 0; i < list.len; ++i) {
    handles::AtomText name(ctx, list.tab[i].atom);
    if (!name.ok()) return std::unexpected(dom::Pending{});
    if (takes_prop(descriptor, name.view())) continue;
    protocol::warn_once(st.warnings, fmt::format(qel_core::components::kPropErrorFormat, descriptor.script_name,
                                                 fmt::format(fmt::runtime(qel_core::components::library::kUnknownProp),
                                                             name.view())));
  }
  return {};
}

// Files `function` as a cleanup of the current component instance (none:
// dropped).
void on_instance_cleanup(JSContext* ctx, state::JsContextState& st, JSValueConst function) {
  signals::add_script_cleanup(ctx, st, function);
}

}  // namespace

JSValue call_component(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, size_t index) {
  state::JsContextState& st = component_state(ctx);
  const ComponentDescriptor& descriptor = descriptor_at(st, index);
  JSValueConst props = argc > 0 && JS_IsObject(argv[0]) ? argv[0] : JS_UNDEFINED;
  auto has = [&](std::string_view name) { return props_have(ctx, props, name); };
  if (!warn_unknown_props(ctx, st, descriptor, props)) return JS_EXCEPTION;

  auto made = dom::create_element(ctx, static_cast<uint8_t>(dom::ElementKind::View));
  if (!made) return JS_EXCEPTION;
  handles::Value host(ctx, *made);
  handles::Value label =
      handles::new_string(ctx, descriptor.type_name.empty() ? descriptor.script_name : descriptor.type_name);
  if (label.is_exception() || !dom::set_prop(ctx, host.get(), kComponentProp, label.get(), JS_UNDEFINED))
    return JS_EXCEPTION;
  const uint32_t host_id = dom::node_id_of(ctx, host.get()).value_or(0);

  // Slot views in schema order; the first child view is where the children
  // go before.
  handles::Value anchor(ctx, JS_UNDEFINED);
  auto append_view = [&](JSValueConst view) -> bool {
    if (!dom::insert_node(ctx, host.get(), view, JS_UNDEFINED)) return false;
    if (JS_IsUndefined(anchor.get())) anchor = handles::Value::dup(ctx, view);
    return true;
  };
  for (const auto& entry : descriptor.props) {
    if (entry.role != PropRole::Slot) continue;
    auto given = has(entry.name);
    if (!given) return JS_EXCEPTION;
    if (!*given) continue;
    auto slot_made = dom::create_element(ctx, static_cast<uint8_t>(dom::ElementKind::View));
    if (!slot_made) return JS_EXCEPTION;
    handles::Value slot(ctx, *slot_made);
    handles::Value name = handles::new_string(ctx, entry.name);
    if (name.is_exception() || !dom::set_prop(ctx, slot.get(), kSlotProp, name.get(), JS_UNDEFINED)) return JS_EXCEPTION;
    handles::Value getter = prop_getter(ctx, props, entry.name);
    if (getter.is_exception() || !dom::insert_child_value(ctx, slot.get(), getter.get(), JS_UNDEFINED) ||
        !append_view(slot.get())) {
      return JS_EXCEPTION;
    }
  }

  // The list, fed by live getters of the list props that are given.
  for (const auto& entry : descriptor.props) {
    if (entry.role != PropRole::List) continue;
    handles::Value list_props(ctx, JS_NewObject(ctx));
    if (list_props.is_exception()) return JS_EXCEPTION;
    for (std::string_view name : kListProps) {
      auto given = has(name);
      if (!given) return JS_EXCEPTION;
      if (!*given) continue;
      handles::Value getter = prop_getter(ctx, props, name);
      if (getter.is_exception()) return JS_EXCEPTION;
      const JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
      if (atom == JS_ATOM_NULL) return JS_EXCEPTION;
      const int defined =
          JS_DefinePropertyGetSet(ctx, list_props.get(), atom, getter.release(), JS_UNDEFINED, JS_PROP_ENUMERABLE);
      JS_FreeAtom(ctx, atom);
      if (defined < 0) return JS_EXCEPTION;
    }
    JSValue list_arg = list_props.get();
    handles::Value list(ctx, list::js_list(ctx, JS_UNDEFINED, 1, &list_arg));
    if (list.is_exception()) return JS_EXCEPTION;
    handles::Value name = handles::new_string(ctx, entry.name);
    if (name.is_exception() || !dom::set_prop(ctx, list.get(), kSlotProp, name.get(), JS_UNDEFINED) ||
        !append_view(list.get())) {
      return JS_EXCEPTION;
    }
    break;
  }

  // The handle: the host node, or an object with the node and the methods.
  handles::Value handle = handles::Value::dup(ctx, host.get());
  if (!descriptor.methods.empty()) {
    handle = handles::Value(ctx, JS_NewObject(ctx));
    if (handle.is_exception() ||
        JS_SetPropertyStr(ctx, handle.get(), "node", JS_DupValue(ctx, host.get())) < 0) {
      return JS_EXCEPTION;
    }
    for (size_t i = 0; i < descriptor.methods.size(); ++i) {
      const auto& method = descriptor.methods[i];
      JSValue data[3] = {host.get(), JS_NewInt64(ctx, static_cast<int64_t>(index)),
                         JS_NewInt64(ctx, static_cast<int64_t>(i))};
      JSValue fn = JS_NewCFunctionData(ctx, call_component_method, static_cast<int>(method.arity), 0, 3, data);
      if (JS_IsException(fn) || JS_SetPropertyStr(ctx, handle.get(), method.name.c_str(), fn) < 0)
        return JS_EXCEPTION;
    }
  }

  // The event props the script listens to (by the event's name or its
  // handler name), withdrawn with the instance.
  std::vector<std::string> listened;
  for (const std::string& event : descriptor.events) {
    auto given = has(event);
    if (!given) return JS_EXCEPTION;
    if (!*given) given = has(native_elements::event_prop_name(event));
    if (!given) return JS_EXCEPTION;
    if (*given) listened.push_back(event);
  }
  const bool has_events = !listened.empty();
  if (has_events) {
    {
      auto map = st.listened_events.borrow_mut();
      (*map)[host_id] = std::move(listened);
    }
    JSValue id = JS_NewUint32(ctx, host_id);
    handles::Value cleanup(ctx, JS_NewCFunctionData(ctx, forget_listened_events, 0, 0, 1, &id));
    if (cleanup.is_exception()) return JS_EXCEPTION;
    on_instance_cleanup(ctx, st, cleanup.get());
  }

  bool children_role = false;
  for (const auto& entry : descriptor.props) children_role = children_role || entry.role == PropRole::Children;
  bool children_given = false;
  if (children_role) {
    auto given = has("children");
    if (!given) return JS_EXCEPTION;
    children_given = *given;
  }

  // The children state: shown only once the component switches them on.
  handles::Value children_state(ctx, JS_UNDEFINED);
  if (descriptor.conditional_children && children_given) {
    handles::Value off(ctx, JS_FALSE);
    children_state = handles::Value(ctx, signals::new_signal_object(ctx, st, off.get()));
    if (children_state.is_exception()) return JS_EXCEPTION;
  }

  // The state object of the first render prop given.
  handles::Value state_object(ctx, JS_UNDEFINED);
  for (const auto& entry : descriptor.props) {
    if (entry.role != PropRole::Render) continue;
    auto given = has(entry.name);
    if (!given) return JS_EXCEPTION;
    if (!*given) continue;
    state_object = handles::Value(ctx, JS_NewObject(ctx));
    if (state_object.is_exception()) return JS_EXCEPTION;
    JSValue held = state_object.get();
    handles::Value cleanup(ctx, JS_NewCFunctionData(ctx, dispose_state_object, 0, 0, 1, &held));
    if (cleanup.is_exception()) return JS_EXCEPTION;
    on_instance_cleanup(ctx, st, cleanup.get());
    break;
  }

  if (has_events || !JS_IsUndefined(children_state.get()) || !JS_IsUndefined(state_object.get())) {
    JSValue data[5] = {props, children_state.get(), state_object.get(), JS_NewUint32(ctx, host_id),
                       JS_NewUint32(ctx, st.reactive != nullptr ? st.reactive->owner : 0)};
    handles::Value handler(ctx, JS_NewCFunctionData(ctx, component_event, 1, 0, 5, data));
    if (handler.is_exception()) return JS_EXCEPTION;
    // The host is found again by its id; gone, the handler is dropped.
    if (dom::NodeRecord* record = dom::node_of(ctx, host.get())) {
      if (!dom::set_event_handler(ctx, *record, qel_core::records::to_byte(qel_core::records::EventKind::NativeEvent),
                                  handler.get())) {
        return JS_EXCEPTION;
      }
    }
  }

  // The plain props reach the element now and whenever they change.
  auto plain = std::make_shared<PlainProps>();
  plain->host = ScriptValue(ctx, JS_DupValue(ctx, host.get()));
  plain->props = ScriptValue(ctx, JS_DupValue(ctx, props));
  for (const auto& entry : descriptor.props) {
    if (entry.role != PropRole::Plain && entry.role != PropRole::Render) continue;
    plain->names.push_back(entry.name);
    plain->previous.emplace_back(ctx, JS_UNDEFINED);
    plain->render.push_back(entry.role == PropRole::Render);
    plain->event.push_back(std::ranges::find(descriptor.events, entry.name) != descriptor.events.end());
  }
  if (!plain->names.empty()) {
    auto effect = dom::create_render_effect(ctx, [plain](JSContext* c) { return apply_plain_props(c, *plain); });
    if (!effect) return JS_EXCEPTION;
  }

  // The ref takes the handle.
  if (JS_IsObject(props)) {
    handles::Value ref(ctx, JS_GetPropertyStr(ctx, props, "ref"));
    if (ref.is_exception()) return JS_EXCEPTION;
    if (JS_IsFunction(ctx, ref.get()) && !dom::set_ref(ctx, ref.get(), handle.get())) return JS_EXCEPTION;
  }

  // The children, before the first slot or list view.
  if (children_given) {
    handles::Value getter = prop_getter(ctx, props, "children");
    if (getter.is_exception()) return JS_EXCEPTION;
    handles::Value content(ctx, JS_UNDEFINED);
    if (!JS_IsUndefined(children_state.get())) {
      JSValue cond_args[3] = {children_state.get(), getter.get(), JS_UNDEFINED};
      content = handles::Value(ctx, dom::js_cond(ctx, JS_UNDEFINED, 3, cond_args));
    } else {
      content = handles::Value(ctx, signals::new_memo_object(ctx, st, getter.get()));
    }
    if (content.is_exception() || !dom::insert_child_value(ctx, host.get(), content.get(), anchor.get()))
      return JS_EXCEPTION;
  }
  return signals::finish_call(ctx, st, host.release());
}

}  // namespace qel_js::ui::component_element
