/*
 * Both exports end in one C function, `element_function`, which carries the component's name, its
 * options and the GPU flag as bound data. Each call of it reads the declared props and events from
 * the options again, makes the node, spreads the remaining props, and then binds the declared ones
 * and the message handler. The lists have to be read before the spread, since they decide what it
 * leaves out. Handlers are looked up in props when a message arrives, using the same name
 * conversion that excluded them.
 */
#include "qel_js/ui/native_elements.h"

#include <memory>
#include <vector>

#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/children.h"
#include "qel_js/dom/dom.h"
#include "qel_js/dom/props.h"
#include "qel_js/protocol/style.h"
#include "qel_js/ui/signals.h"

namespace qel_js::inline ui::native_elements {
namespace {

// The handler kind under which the node keeps `dispatch_message`.
constexpr uint8_t kNativeMessage = 47;

// A list of strings from an array (charged against the reading budget);
// elements that do not convert are skipped, anything else is empty. False
// (pending) over the budget.
bool string_list(JSContext* ctx, JSValueConst options, const char* name, std::vector<std::string>& out) {
  handles::Value list(ctx, JS_IsObject(options) ? JS_GetPropertyStr(ctx, options, name) : JS_UNDEFINED);
  if (list.is_exception()) return false;
  if (!JS_IsArray(list.get())) return true;
  // The budget starts afresh for each list, so `props` and `events` do not use up each other's
  // allowance.
  uint32_t budget = dom::kChildrenBudget;
  auto length = protocol::charge_array_length(ctx, list.get(), budget);
  if (!length) return false;
  for (uint32_t i = 0; i < *length; ++i) {
    handles::Value item(ctx, JS_GetPropertyUint32(ctx, list.get(), i));
    if (item.is_exception()) return false;
    handles::CString text(ctx, item.get());
    if (!text.ok()) {
      // A failed conversion, such as that of a symbol, leaves an exception pending. It has to be
      // cleared before going on, or a later call would seem to have thrown it. Numbers do convert:
      // 7 becomes "7".
      JS_FreeValue(ctx, JS_GetException(ctx));
      continue;
    }
    out.push_back(text.str());
  }
  return true;
}

// The message handler of kind 47: data[0] props.
JSValue dispatch_message(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  JSValueConst message = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (!JS_IsObject(message) || !JS_IsObject(data[0])) return JS_UNDEFINED;
  handles::Value name(ctx, JS_GetPropertyStr(ctx, message, "name"));
  if (name.is_exception()) return JS_EXCEPTION;
  handles::CString text(ctx, name.get());
  if (!text.ok()) return JS_EXCEPTION;
  // The name is converted to a string first, so a message named 7 looks for `on7` and one named
  // "press" for `onPress`. A name without a matching function prop answers undefined, and the
  // payload is then not read.
  const std::string prop = event_prop_name(text.view());
  handles::Value handler(ctx, JS_GetPropertyStr(ctx, data[0], prop.c_str()));
  if (handler.is_exception()) return JS_EXCEPTION;
  if (!JS_IsFunction(ctx, handler.get())) return JS_UNDEFINED;
  handles::Value payload(ctx, JS_GetPropertyStr(ctx, message, "data"));
  if (payload.is_exception()) return JS_EXCEPTION;
  JSValue arg = payload.get();
  return JS_Call(ctx, handler.get(), JS_UNDEFINED, 1, &arg);
}

JSValue children_of(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  // Reads `children` at the time of the call, so the insertion that calls it can follow a reactive
  // prop instead of keeping the value found when the element was made.
  return JS_IsObject(data[0]) ? JS_GetPropertyStr(ctx, data[0], "children") : JS_UNDEFINED;
}

// The element function: data[0] the name, data[1] the options, data[2] the
// GPU flag.
JSValue element_function(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  JSValueConst props = argc > 0 ? argv[0] : JS_UNDEFINED;
  const bool gpu = JS_ToBool(ctx, data[2]) > 0;
  std::vector<std::string> declared, events;
  // Done before any element exists, so options that cannot be read leave no node behind.
  if (!string_list(ctx, data[1], "props", declared) || !string_list(ctx, data[1], "events", events))
    return JS_EXCEPTION;
  auto made = dom::create_element(ctx, static_cast<uint8_t>(gpu ? dom::ElementKind::GpuView : dom::ElementKind::Native));
  if (!made) return JS_EXCEPTION;
  handles::Value node(ctx, *made);
  if (!dom::set_prop(ctx, node.get(), "component", data[0], JS_UNDEFINED)) return signals::finish_call(ctx, st, JS_EXCEPTION);
  // With props ['value'] and events ['press'] the spread leaves out `value`, `onPress` and
  // `children`. Each of them is dealt with separately below, or left out altogether for the
  // children of a native component.
  std::vector<std::string> excluded = declared;
  for (const std::string& e : events) excluded.push_back(event_prop_name(e));
  excluded.emplace_back("children");
  if (!dom::run_effect_closure(ctx, node.get(), props, std::move(excluded))) return signals::finish_call(ctx, st, JS_EXCEPTION);
  if (gpu) {
    JSValue bound = props;
    handles::Value getter(ctx, JS_NewCFunctionData(ctx, children_of, 0, 0, 1, &bound));
    if (getter.is_exception() || !dom::insert_child_value(ctx, node.get(), getter.get(), JS_UNDEFINED))
      return signals::finish_call(ctx, st, JS_EXCEPTION);
  }
  // The bindings run again after this call has returned, so they share a reference of their own to
  // props. `prop` is captured as a string copy for the same reason.
  auto held = std::make_shared<signals::ScriptValue>(ctx, JS_DupValue(ctx, props));
  for (const std::string& prop : declared) {
    auto r = dom::bind_prop(ctx, node.get(), "$" + prop, [held, prop](JSContext* c) -> JSValue {
      return JS_IsObject(held->get()) ? JS_GetPropertyStr(c, held->get(), prop.c_str()) : JS_UNDEFINED;
    });
    if (!r) return signals::finish_call(ctx, st, JS_EXCEPTION);
  }
  // Without declared events the node gets no message handler.
  if (!events.empty()) {
    JSValue bound = props;
    handles::Value handler(ctx, JS_NewCFunctionData(ctx, dispatch_message, 1, 0, 1, &bound));
    dom::NodeRecord* record = dom::node_of(ctx, node.get());
    if (handler.is_exception() || record == nullptr ||
        !dom::set_event_handler(ctx, *record, kNativeMessage, handler.get()))
      return signals::finish_call(ctx, st, JS_EXCEPTION);
  }
  return signals::finish_call(ctx, st, node.release());
}

JSValue make_element_function(JSContext* ctx, int argc, JSValueConst* argv, bool gpu) {
  // The array holds borrowed values. JS_NewCFunctionData takes its own references to them, so the
  // array may go when this function returns.
  JSValue bound[3] = {argc > 0 ? argv[0] : JS_UNDEFINED, argc > 1 ? argv[1] : JS_UNDEFINED, JS_NewBool(ctx, gpu)};
  return JS_NewCFunctionData(ctx, element_function, 1, 0, 3, bound);
}

}  // namespace

std::string event_prop_name(std::string_view event) {
  std::string name = "on";
  name += event;
  // The size test keeps an empty event from being indexed: "" gives "on". "press" gives "onPress",
  // while "_x" and "9a" keep their first character. The comparison covers ASCII letters only and
  // does not depend on a locale.
  if (name.size() > 2 && name[2] >= 'a' && name[2] <= 'z') name[2] = static_cast<char>(name[2] - 'a' + 'A');
  return name;
}

JSValue native_component(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  return make_element_function(ctx, argc, argv, false);
}

JSValue gpu_view(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  return make_element_function(ctx, argc, argv, true);
}

}  // namespace qel_js::ui::native_elements
