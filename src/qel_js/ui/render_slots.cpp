#include "qel_js/ui/render_slots.h"

#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "qel_core/components/flow/script_render.h"
#include "qel_core/records/event_kind.h"
#include "qel_js/protocol/json.h"
#include "qel_js/context/host_channel.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/children.h"
#include "qel_js/dom/dom.h"
#include "qel_js/dom/each.h"
#include "qel_js/dom/props.h"
#include "qel_js/host/host.h"
#include "qel_js/ui/owners.h"
#include "qel_js/ui/signals.h"
#include "qel_util/log.h"

namespace qel_js::inline ui::render_slots {
namespace {

namespace cr = qel_core::component_requests;
namespace reactive = qel_core::reactive;

// The props object of a slot reads the slot's signal on every access, so
// each read is tracked; with no other trap, enumerating it gives nothing.
constexpr std::string_view kPropsFactorySource =
    "(read) => new Proxy({}, {\n"
    "get(_, key) { const value = read(); const field = value == null ? undefined : value[key]; return typeof "
    "field === \"function\" ? field.bind(value) : field; },\n"
    "has(_, key) { const value = read(); return value != null && key in Object(value); },\n"
    "getPrototypeOf() { const value = read(); return value == null ? null : "
    "Object.getPrototypeOf(Object(value)); },\n"
    "})";

constexpr uint8_t kNativeEventKind = qel_core::records::to_byte(qel_core::records::EventKind::NativeEvent);

// A conversion's outcome: the data, a failure message, or a panic's text.
struct Converted {
  std::optional<qel_util::JsonValue> data;
  std::string failure;
  bool panicked = false;
};

template <class Convert>
Converted convert_guarded(Convert&& convert) {
  Converted out;
  try {
    std::expected<qel_util::JsonValue, std::string> result = convert();
    if (result) {
      out.data = std::move(*result);
    } else {
      out.failure = std::move(result.error());
    }
  } catch (...) {
    out.panicked = true;
    out.failure = native_functions::panic_message(std::current_exception());
  }
  return out;
}

// A failed conversion is logged and swallowed; a pending exception goes.
void log_failed_conversion(JSContext* ctx, const Converted& converted, std::string_view name, bool event) {
  JS_FreeValue(ctx, JS_GetException(ctx));
  if (event) {
    if (converted.panicked) {
      QEL_ERROR(kLogTarget, kEventPanicked, name, converted.failure);
    } else {
      QEL_ERROR(kLogTarget, kEventNotConverted, name, converted.failure);
    }
  } else if (converted.panicked) {
    QEL_ERROR(kLogTarget, kValuePanicked, name, converted.failure);
  } else {
    QEL_ERROR(kLogTarget, kValueNotConverted, name, converted.failure);
  }
}

bool put(JSContext* ctx, JSValueConst object, const char* name, JSValue value) {
  return !JS_IsException(value) && JS_SetPropertyStr(ctx, object, name, value) >= 0;
}

// The live owner the host element was made under, or none.
reactive::ReactiveHandle host_owner(JSContext* ctx, state::JsContextState& st, uint32_t host) {
  handles::Value object(ctx, dom::node_for_id(ctx, host));
  const dom::NodeRecord* record = dom::node_of(ctx, object.get());
  if (record == nullptr || record->id != host) return {reactive::kNone, 0};
  const reactive::ReactiveHandle owner{record->owner, record->owner_generation};
  return st.reactive->live(owner) ? owner : reactive::ReactiveHandle{reactive::kNone, 0};
}

// The cached props factory, compiled on first use; the exception marker
// when compiling failed (nothing is cached then).
JSValue props_factory(JSContext* ctx, state::JsContextState& st) {
  if (st.props_factory) return JS_DupValue(ctx, st.props_factory.get());
  const std::string file(kPropsFactoryFile);
  JSValue factory =
      JS_Eval(ctx, kPropsFactorySource.data(), kPropsFactorySource.size(), file.c_str(), JS_EVAL_TYPE_GLOBAL);
  if (JS_IsException(factory)) return factory;
  st.props_factory = handles::HeldValue::dup(ctx, factory);
  return factory;
}

// The wrapper element with the render's content (a new reference), or the
// exception marker.
JSValue render_into_wrapper(JSContext* ctx, JSValueConst factory, JSValueConst props_signal,
                            const std::string& key_text, JSValueConst render) {
  JSValueConst signal_arg = props_signal;
  handles::Value props(ctx, JS_Call(ctx, factory, JS_UNDEFINED, 1, &signal_arg));
  if (props.is_exception()) return JS_EXCEPTION;
  auto made = dom::create_element(ctx, static_cast<uint8_t>(dom::ElementKind::View));
  if (!made) return JS_EXCEPTION;
  handles::Value wrapper(ctx, *made);
  handles::Value key(ctx, JS_NewStringLen(ctx, key_text.data(), key_text.size()));
  if (key.is_exception() || !dom::set_prop(ctx, wrapper.get(), "componentRender", key.get(), JS_UNDEFINED))
    return JS_EXCEPTION;
  JSValueConst props_arg = props.get();
  handles::Value content(ctx, JS_Call(ctx, render, JS_UNDEFINED, 1, &props_arg));
  if (content.is_exception()) return JS_EXCEPTION;
  if (!dom::insert_child_value(ctx, wrapper.get(), content.get(), JS_UNDEFINED)) return JS_EXCEPTION;
  return wrapper.release();
}

// A slot the script already renders only takes the new value: answers
// whether there was one.
bool update_existing(JSContext* ctx, state::JsContextState& st, const SlotName& name, JSValueConst value) {
  handles::Value existing;
  {
    auto table = st.render_slots.borrow();
    if (auto found = table->find(name); found != table->end()) existing = handles::Value::dup(ctx, found->second.props.get());
  }
  if (existing.context() == nullptr) return false;
  // The slot's reads follow its signal: nothing renders again.
  if (std::optional<reactive::ReactiveHandle> signal = signals::live_signal(ctx, st, existing.get())) {
    reactive::RuntimeScope scope(*st.reactive);
    signals::write_signal(ctx, st, *signal, value);
  }
  return true;
}

JSValue render_new_slot(JSContext* ctx, state::JsContextState& st, uint32_t host_id, SlotName name, JSValueConst value,
                        JSValueConst render) {
  handles::Value render_function = handles::Value::dup(ctx, render);
  handles::Value factory(ctx, props_factory(ctx, st));
  if (factory.is_exception()) return JS_EXCEPTION;
  handles::Value props_signal(ctx, signals::new_signal_object(ctx, st, value));
  if (props_signal.is_exception()) return JS_EXCEPTION;
  const reactive::ReactiveHandle parent = host_owner(ctx, st, host_id);

  std::pair<reactive::ReactiveHandle, JSValue> rendered;
  {
    reactive::RuntimeScope scope(*st.reactive);
    const reactive::ObserverGuard untracked = reactive::suspend_observer();
    rendered = owners::under_new_owner(st, parent, [&] {
      return render_into_wrapper(ctx, factory.get(), props_signal.get(), name.key, render_function.get());
    });
    reactive::restore_observer(untracked);
  }
  const reactive::ReactiveHandle owner = rendered.first;
  handles::Value wrapper(ctx, rendered.second);
  if (wrapper.is_exception()) {
    handles::Value exception = handles::take_exception(ctx);
    owners::dispose_untracked(st, owner);
    if (auto signal = signals::live_signal(ctx, st, props_signal.get())) signals::dispose_node(st, *signal);
    JS_Throw(ctx, exception.release());
    return JS_EXCEPTION;
  }
  handles::Value host(ctx, dom::node_for_id(ctx, host_id));
  if (!dom::insert_node(ctx, host.is_exception() ? JS_NULL : host.get(), wrapper.get(), JS_UNDEFINED)) {
    // The slot is not kept: its render ends now rather than with the
    // host's owner.
    handles::Value exception = handles::take_exception(ctx);
    owners::dispose_untracked(st, owner);
    if (auto signal = signals::live_signal(ctx, st, props_signal.get())) signals::dispose_node(st, *signal);
    JS_Throw(ctx, exception.release());
    return JS_EXCEPTION;
  }
  {
    auto table = st.render_slots.borrow_mut();
    (*table)[std::move(name)] =
        RenderSlot{handles::HeldValue(std::move(wrapper)), handles::HeldValue(std::move(props_signal)), owner};
  }
  return signals::finish_call(ctx, st, JS_UNDEFINED);
}

JSValue handle_render(JSContext* ctx, state::JsContextState& st, cr::Render& request) {
  const bool spread = request.value && request.value->spread();
  Converted converted = convert_guarded([&]() -> std::expected<qel_util::JsonValue, std::string> {
    if (!request.value) return qel_util::JsonValue();
    return request.value->convert();
  });
  if (!converted.data) {
    log_failed_conversion(ctx, converted, request.prop, false);
    return JS_UNDEFINED;
  }
  handles::Value value(ctx, protocol::json_to_js(ctx, *converted.data));
  const std::string_view key = request.key ? std::string_view(*request.key) : std::string_view();
  if (!request.render) {
    handles::Value data(ctx, JS_NewObject(ctx));
    if (data.is_exception() ||
        !put(ctx, data.get(), "prop", JS_NewStringLen(ctx, request.prop.data(), request.prop.size())) ||
        !put(ctx, data.get(), "key", JS_NewStringLen(ctx, key.data(), key.size())) ||
        !put(ctx, data.get(), "value", JS_DupValue(ctx, value.get())) ||
        !put(ctx, data.get(), "spread", JS_NewBool(ctx, spread))) {
      return JS_EXCEPTION;
    }
    return dispatch_native_event(ctx, request.host, "$render", data.release());
  }
  SlotName name{request.host, slot_key_text(request.prop, key)};
  if (update_existing(ctx, st, name, value.get())) return signals::finish_call(ctx, st, JS_UNDEFINED);
  const auto* reference = dynamic_cast<const ScriptRenderReference*>(request.render.get());
  const JSValueConst render = reference != nullptr ? reference->function(ctx) : JS_UNDEFINED;
  if (JS_IsUndefined(render)) return JS_UNDEFINED;
  return render_new_slot(ctx, st, request.host, std::move(name), value.get(), render);
}

JSValue handle_unrender(JSContext* ctx, state::JsContextState& st, const cr::Unrender& request) {
  const std::string_view key = request.key ? std::string_view(*request.key) : std::string_view();
  std::optional<RenderSlot> slot;
  {
    auto table = st.render_slots.borrow_mut();
    if (auto found = table->find(SlotName{request.host, slot_key_text(request.prop, key)}); found != table->end()) {
      slot = std::move(found->second);
      table->erase(found);
    }
  }
  if (!slot) {
    handles::Value data(ctx, JS_NewObject(ctx));
    if (data.is_exception() ||
        !put(ctx, data.get(), "prop", JS_NewStringLen(ctx, request.prop.data(), request.prop.size())) ||
        !put(ctx, data.get(), "key", JS_NewStringLen(ctx, key.data(), key.size()))) {
      return JS_EXCEPTION;
    }
    return dispatch_native_event(ctx, request.host, "$unrender", data.release());
  }
  if (auto signal = signals::live_signal(ctx, st, slot->props.get())) signals::dispose_node(st, *signal);
  slot->props.reset();
  owners::dispose_untracked(st, slot->owner);
  handles::Value host(ctx, dom::node_for_id(ctx, request.host));
  const bool removed = static_cast<bool>(dom::remove_child(ctx, host.get(), slot->wrapper.get()));
  return removed ? signals::finish_call(ctx, st, JS_UNDEFINED) : JS_EXCEPTION;
}

// Whether the script asked for events named `name` from element `host`.
bool event_listened(state::JsContextState& st, uint32_t host, std::string_view name) {
  auto map = st.listened_events.borrow();
  auto found = map->find(host);
  if (found == map->end()) return false;
  for (const std::string& listened : found->second) {
    if (listened == name) return true;
  }
  return false;
}

JSValue handle_native_event(JSContext* ctx, state::JsContextState& st, cr::NativeEvent& request) {
  if (!request.event) return JS_UNDEFINED;
  const std::string name(request.event->name());
  if (!event_listened(st, request.host, name)) return JS_UNDEFINED;
  Converted converted = convert_guarded([&] { return request.event->take(); });
  request.event.reset();
  if (!converted.data) {
    log_failed_conversion(ctx, converted, name, true);
    return JS_UNDEFINED;
  }
  return dispatch_native_event(ctx, request.host, name, protocol::json_to_js(ctx, *converted.data));
}

}  // namespace

std::string slot_key_text(std::string_view prop, std::string_view key) {
  return qel_core::components::render_slot_name(prop, key);
}

JSValue render_slot(JSContext* ctx, uint32_t host, std::string_view prop, std::string_view key, JSValueConst value,
                    JSValueConst render) {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  SlotName name{host, slot_key_text(prop, key)};
  if (update_existing(ctx, st, name, value)) return signals::finish_call(ctx, st, JS_UNDEFINED);
  if (!JS_IsFunction(ctx, render)) return JS_UNDEFINED;
  return render_new_slot(ctx, st, host, std::move(name), value, render);
}

JSValue dispatch_native_event(JSContext* ctx, uint32_t node, std::string_view name, JSValue data) {
  handles::Value owned_data(ctx, data);
  handles::Value handler;
  {
    handles::Value object(ctx, dom::node_for_id(ctx, node));
    if (const dom::NodeRecord* record = dom::node_of(ctx, object.get())) {
      for (const auto& [kind, fn] : record->handlers) {
        if (kind == kNativeEventKind) {
          handler = handles::Value::dup(ctx, fn);
          break;
        }
      }
    }
  }
  if (handler.context() == nullptr || !JS_IsFunction(ctx, handler.get())) return JS_UNDEFINED;
  handles::Value event(ctx, JS_NewObject(ctx));
  if (event.is_exception() || !put(ctx, event.get(), "name", JS_NewStringLen(ctx, name.data(), name.size())) ||
      !put(ctx, event.get(), "data", owned_data.release())) {
    return JS_EXCEPTION;
  }
  JSValueConst argument = event.get();
  handles::Value result(ctx, JS_Call(ctx, handler.get(), JS_UNDEFINED, 1, &argument));
  return result.is_exception() ? JS_EXCEPTION : JS_UNDEFINED;
}

JSValue handle_request(JSContext* ctx, cr::Request& request) {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  return std::visit(
      [&](auto& r) -> JSValue {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, cr::Render>) {
          return handle_render(ctx, st, r);
        } else if constexpr (std::is_same_v<T, cr::Unrender>) {
          return handle_unrender(ctx, st, r);
        } else if constexpr (std::is_same_v<T, cr::NativeEvent>) {
          return handle_native_event(ctx, st, r);
        } else if constexpr (std::is_same_v<T, cr::ChildrenNotice>) {
          return dispatch_native_event(ctx, r.host, "$children", JS_NewBool(ctx, r.present));
        } else {
          static_assert(std::is_same_v<T, cr::RenderRows>);
          // The rows' errors go to their boundaries or are reported there.
          dom::render_rows(ctx, r.ids);
          return JS_UNDEFINED;
        }
      },
      request);
}

void handle_component_request(host::JsHost& host, cr::Request request) {
  host::enter_js(host, [&](JSContext* ctx) {
    handles::Value answer(ctx, handle_request(ctx, request));
    if (answer.is_exception()) host::report_pending_exception(host, ctx, JS_EXCEPTION);
  });
}

}  // namespace qel_js::ui::render_slots
