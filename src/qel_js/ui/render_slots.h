// Native components' requests for script work (core/component_requests.h):
// render slots, native events, children notices and placeholder rows.
//
// A render slot shows a value of a native component through a script
// render function: the function runs once, under an owner below the
// component element's owner, with a props object that reads the slot's
// current value through a signal; later values only write the signal, so
// only the reads of the render run again. The rendered content sits in a
// wrapper view (prop `componentRender` = the slot's key text) appended to
// the component's element. Events, children notices ("$children") and
// requests without a render function ("$render", "$unrender") go to the
// element's `onNativeEvent` handler as {name, data}. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qel_core/reactive/reactive.h"
#include "qel_core/state/component_requests.h"
#include "qel_js/context/handles.h"
#include "quickjs.h"

namespace qel_js::host {
struct JsHost;  // host/host.h
}  // namespace qel_js::host

namespace qel_js::inline ui::render_slots {

inline constexpr const char* kLogTarget = "js";
inline constexpr const char* kValuePanicked = "the value `{}` renders panicked as it converted: {}";
inline constexpr const char* kValueNotConverted = "the value `{}` renders did not convert: {}";
inline constexpr const char* kEventPanicked = "the data of event `{}` panicked as it converted: {}";
inline constexpr const char* kEventNotConverted = "the data of event `{}` did not convert: {}";
inline constexpr std::string_view kPropsFactoryFile = "<qel:props>";

// A slot is named by its host's node id and the key text: the prop name,
// U+001F, then the slot key.
struct SlotName {
  uint32_t host = 0;
  std::string key;
  friend bool operator==(const SlotName&, const SlotName&) = default;
};
struct SlotNameHash {
  size_t operator()(const SlotName& name) const noexcept {
    return std::hash<std::string>{}(name.key) ^ (static_cast<size_t>(name.host) * 0x9E3779B97F4A7C15ull);
  }
};
// The wrapper element, the props signal and the owner the render ran under.
struct RenderSlot {
  handles::HeldValue wrapper;
  handles::HeldValue props;
  qel_core::reactive::ReactiveHandle owner{qel_core::reactive::kNone, 0};
};
using SlotTable = std::unordered_map<SlotName, RenderSlot, SlotNameHash>;

// The reference a script render function is handed to the core as.
class ScriptRenderReference final : public qel_core::component_requests::RenderReference {
 public:
  ScriptRenderReference(JSContext* ctx, JSValueConst function) : function_(handles::HeldValue::dup(ctx, function)) {}
  // The function, when it belongs to `ctx`'s runtime and is one.
  JSValueConst function(JSContext* ctx) const {
    if (function_.runtime() != JS_GetRuntime(ctx) || !JS_IsFunction(ctx, function_.get())) return JS_UNDEFINED;
    return function_.get();
  }

 private:
  handles::HeldValue function_;
};

// The key text of slot `key` of prop `prop`.
std::string slot_key_text(std::string_view prop, std::string_view key);

// Handles one request; answers undefined, or the exception marker with the
// exception pending. The caller holds the runtime lock.
JSValue handle_request(JSContext* ctx, qel_core::component_requests::Request& request);

// Renders slot (`prop`, `key`) of the component element `host` through the
// script function `render` (a request that came without one: the element's
// own prop); a slot already rendered only takes the new value. Undefined,
// or the exception marker with the exception pending.
JSValue render_slot(JSContext* ctx, uint32_t host, std::string_view prop, std::string_view key, JSValueConst value,
                    JSValueConst render);

// Calls the `onNativeEvent` handler of node `node` with {name, data};
// takes `data`. Undefined when there is no node or handler, or the
// handler's exception marker.
JSValue dispatch_native_event(JSContext* ctx, uint32_t node, std::string_view name, JSValue data);

// The script entry of one request: its exception is reported as a script
// error of a call into the script.
void handle_component_request(host::JsHost& host, qel_core::component_requests::Request request);

}  // namespace qel_js::ui::render_slots
