#include "qel_js/ui/window_element.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "qel_core/decode/window_attributes.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/style/window_attributes.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/script_host.h"
#include "qel_js/context/state.h"
#include "qel_js/context/value_host.h"
#include "qel_js/dom/children.h"
#include "qel_js/dom/dom.h"
#include "qel_js/dom/props.h"
#include "qel_js/ui/desktop_window.h"
#include "qel_js/ui/reactive_exports.h"
#include "qel_js/ui/signals.h"
#include "qel_js/ui/window.h"
#include "qel_js/ui/window_ref.h"
#include "qel_util/log.h"

namespace qel_js::inline ui::window_element {
namespace {

namespace messages = qel_core::messages;
namespace reactive = qel_core::reactive;

constexpr const char* kPrefix = "<Window>";
// The closed flag lives in a plain object the dispatcher and the render
// memo share.
constexpr const char* kClosedKey = "closed";

// The event props and the window events they hear, in registration order.
constexpr std::array<std::pair<const char*, window::WindowEventNumber>, 5> kEventProps = {{
    {"onFocusChange", window::WindowEventNumber::FocusChange},
    {"onModeChange", window::WindowEventNumber::ModeChange},
    {"onBoundsChange", window::WindowEventNumber::BoundsChange},
    {"onDisplayChange", window::WindowEventNumber::DisplayChange},
    {"onClosePress", window::WindowEventNumber::ClosePress},
}};

bool absent(JSValueConst value) { return JS_IsUndefined(value) || JS_IsNull(value); }

handles::Value prop(JSContext* ctx, JSValueConst props, const char* name) {
  if (!JS_IsObject(props)) return handles::Value(ctx, JS_UNDEFINED);
  return handles::Value(ctx, JS_GetPropertyStr(ctx, props, name));
}

// The open memo's computation (data: props): `open` by truthiness, else a
// boolean `defaultOpen`, else true. Both reads are tracked.
JSValue open_state(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  if (!JS_IsObject(data[0])) return JS_TRUE;
  handles::Value open = prop(ctx, data[0], "open");
  if (open.is_exception()) return JS_EXCEPTION;
  if (!absent(open.get())) return JS_NewBool(ctx, JS_ToBool(ctx, open.get()) > 0);
  handles::Value initial = prop(ctx, data[0], "defaultOpen");
  if (initial.is_exception()) return JS_EXCEPTION;
  if (JS_IsBool(initial.get())) return JS_DupValue(ctx, initial.get());
  return JS_TRUE;
}

// A tracked read of a signal or memo object (calling it).
JSValue read(JSContext* ctx, JSValueConst reactive_value) {
  return JS_Call(ctx, reactive_value, JS_UNDEFINED, 0, nullptr);
}

// Off the desktop (data: props, open memo): the children while open.
JSValue render_inline(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  handles::Value open(ctx, read(ctx, data[1]));
  if (open.is_exception()) return JS_EXCEPTION;
  if (JS_ToBool(ctx, open.get()) <= 0) return JS_NULL;
  handles::Value children = prop(ctx, data[0], "children");
  return children.release();
}

// The close dispatcher (data: props, closed holder, render counter): the
// window closed itself. It stays closed (the flag), the render memo runs
// again (the counter) and `onOpenChange` hears why.
JSValue close_dispatcher(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  if (JS_SetPropertyStr(ctx, data[1], kClosedKey, JS_TRUE) < 0) return JS_EXCEPTION;
  if (std::optional<signals::ReactiveHandle> counter = signals::live_signal(ctx, *st, data[2])) {
    handles::Value now(ctx, signals::current_value(ctx, *st, *counter));
    double n = 0;
    if (JS_IsNumber(now.get())) JS_ToFloat64(ctx, &n, now.get());
    handles::Value next(ctx, JS_NewFloat64(ctx, n + 1));
    reactive::RuntimeScope scope(*st->reactive);
    signals::write_signal(ctx, *st, *counter, next.get());
  }
  handles::Value handler = prop(ctx, data[0], "onOpenChange");
  if (handler.is_exception()) return JS_EXCEPTION;
  if (!JS_IsFunction(ctx, handler.get())) return signals::finish_call(ctx, *st, JS_UNDEFINED);
  handles::Value change(ctx, JS_NewObject(ctx));
  if (change.is_exception() || JS_SetPropertyStr(ctx, change.get(), "open", JS_FALSE) < 0 ||
      JS_SetPropertyStr(ctx, change.get(), "reason", JS_DupValue(ctx, argc > 0 ? argv[0] : JS_UNDEFINED)) < 0)
    return JS_EXCEPTION;
  JSValueConst arg = change.get();
  return signals::finish_call(ctx, *st, JS_Call(ctx, handler.get(), JS_UNDEFINED, 1, &arg));
}

// Removes the window (data: its number) when the render memo runs again
// or goes.
JSValue element_cleanup(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  uint32_t number = 0;
  JS_ToUint32(ctx, &number, data[0]);
  window::remove_window(ctx, number);
  return JS_UNDEFINED;
}

// An event prop's listener (data: props, the prop's name): calls the prop
// as it is when the event comes.
JSValue event_prop_listener(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int,
                            JSValueConst* data) noexcept {
  handles::CString name(ctx, data[1]);
  if (!name.ok()) return JS_EXCEPTION;
  handles::Value handler = prop(ctx, data[0], name.str().c_str());
  if (handler.is_exception()) return JS_EXCEPTION;
  if (!JS_IsFunction(ctx, handler.get())) return JS_UNDEFINED;
  JSValueConst payload = argc > 0 ? argv[0] : JS_UNDEFINED;
  return JS_Call(ctx, handler.get(), JS_UNDEFINED, 1, &payload);
}

// One run of the attributes effect: the attribute props, decoded with the
// props it reads tracked; a patch that gives something is sent.
dom::JsResult<> send_attributes(JSContext* ctx, JSValueConst props, uint32_t number) {
  value_host::JsHostFrame frame{.ctx = ctx};
  value_host::ScriptValueHost inner(frame);
  script_host::ScriptHost host(inner);
  auto patch = qel_core::decode::window_attributes({host, script_host::ScriptHost::handle_of(props)});
  if (!patch) {
    if (frame.exception) JS_FreeValue(ctx, JS_GetException(ctx));
    QEL_WARN(kLogTarget, "{}: {}", kPrefix, patch.error());
    return {};
  }
  if (*patch == qel_core::style::WindowAttributes{}) return {};
  messages::WindowCommand command{.form = messages::kSetAttributesForm};
  command.attributes = std::make_shared<const qel_core::style::WindowAttributes>(std::move(*patch));
  if (!window_ref::queue_desktop_request(ctx, number, std::move(command))) return std::unexpected(dom::Pending{});
  return {};
}

// The window's content, built with the content owner current: its
// `WindowRef` on the context chain, the `ref` prop, the event props'
// listeners, the attributes effect and the children.
bool build_content(JSContext* ctx, JSValueConst props, JSValueConst ref, JSValueConst node, uint32_t number) {
  handles::Value key(ctx, window::context_key(ctx));
  if (key.is_exception()) return false;
  reactive_exports::provide_script_context(ctx, key.get(), ref);
  if (JS_IsObject(props)) {
    handles::Value target = prop(ctx, props, "ref");
    if (target.is_exception()) return false;
    if (!dom::set_ref(ctx, target.get(), ref)) return false;
  }
  for (const auto& [name, event] : kEventProps) {
    JSValue data[2] = {props, JS_NewString(ctx, name)};
    handles::Value listener(ctx, JS_NewCFunctionData(ctx, event_prop_listener, 1, 0, 2, data));
    JS_FreeValue(ctx, data[1]);
    if (listener.is_exception()) return false;
    window::add_window_listener(ctx, number, event, listener.get());
  }
  handles::Value held_props = handles::Value::dup(ctx, props);
  auto effect = dom::create_render_effect(ctx, [props = std::make_shared<handles::Value>(std::move(held_props)),
                                                number](JSContext* c) { return send_attributes(c, props->get(), number); });
  if (!effect) return false;
  handles::Value children = prop(ctx, props, "children");
  if (children.is_exception()) return false;
  return static_cast<bool>(dom::insert_child_value(ctx, node, children.get(), JS_UNDEFINED));
}

// One run of the render memo (data: props, closed holder, render counter,
// open memo): the window node while open, null while closed by the props
// or by the window, or when its id is taken.
JSValue render_window(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  JSValueConst props = data[0];
  JSValueConst holder = data[1];
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->reactive == nullptr) return JS_NULL;
  handles::Value counter(ctx, read(ctx, data[2]));
  handles::Value open(ctx, read(ctx, data[3]));
  if (counter.is_exception() || open.is_exception()) return JS_EXCEPTION;
  if (JS_ToBool(ctx, open.get()) <= 0) {
    if (JS_SetPropertyStr(ctx, holder, kClosedKey, JS_FALSE) < 0) return JS_EXCEPTION;
    return JS_NULL;
  }
  handles::Value closed(ctx, JS_GetPropertyStr(ctx, holder, kClosedKey));
  if (JS_ToBool(ctx, closed.get()) > 0) return JS_NULL;

  // From here on nothing is tracked: prop changes reach the window through
  // the attributes effect and the event props only.
  reactive::RuntimeScope scope(*st->reactive);
  const reactive::ObserverGuard untracked = reactive::suspend_observer();
  struct Restore {
    const reactive::ObserverGuard& guard;
    ~Restore() { reactive::restore_observer(guard); }
  } restore{untracked};

  std::optional<desktop_window::ParsedOptions> parsed = desktop_window::parse_window_options(ctx, kPrefix, props);
  if (!parsed) return JS_EXCEPTION;
  const std::string id = parsed->options.id;
  if (std::optional<JSValue> taken = window::ref_of_id(ctx, id)) {
    JS_FreeValue(ctx, *taken);
    QEL_WARN(kLogTarget, "{}: a window with id {} is open already; one window per id", kPrefix, id);
    return JS_NULL;
  }
  JSValue dispatcher_data[3] = {props, holder, data[2]};
  handles::Value dispatcher(ctx, JS_NewCFunctionData(ctx, close_dispatcher, 1, 0, 3, dispatcher_data));
  if (dispatcher.is_exception()) return JS_EXCEPTION;

  desktop_window::NewWindow made;
  if (!desktop_window::make_window(ctx, *parsed, made)) return JS_EXCEPTION;
  handles::Value node(ctx, made.node);
  handles::Value ref(ctx, made.ref);
  const uint32_t number = made.number;

  // The content owner is a child of the render memo: it goes when the memo
  // runs again or is disposed, and so does the window (the cleanup).
  window::add_window(ctx, id, number, true, dispatcher.get(), ref.get());
  JSValue number_value = JS_NewUint32(ctx, number);
  handles::Value cleanup(ctx, JS_NewCFunctionData(ctx, element_cleanup, 0, 0, 1, &number_value));
  if (cleanup.is_exception() || !signals::add_script_cleanup(ctx, *st, cleanup.get())) {
    // Without an owner to take the window away again, the window is not
    // kept.
    if (!cleanup.is_exception()) window::remove_window(ctx, number);
    if (!JS_HasException(ctx)) JS_ThrowTypeError(ctx, "%s: rendered outside a component", kPrefix);
    return JS_EXCEPTION;
  }

  reactive::NewOwnerGuard content = reactive::enter_new_owner();
  content.armed = false;
  window::set_content_owner(ctx, number, content.new_owner);
  // Disposed with the context at the latest, so that what it holds goes
  // before the engine ends.
  if (content.new_owner.present())
    signals::list_for_teardown(*st, {content.new_owner.index, content.new_owner.generation});
  // The window opens before its content's first requests (the attributes
  // effect's) reach it; the core binds it to the content owner.
  std::optional<std::array<uint32_t, 2>> open_scope;
  if (content.new_owner.present())
    open_scope = std::array<uint32_t, 2>{content.new_owner.index, content.new_owner.generation};
  bool built = desktop_window::queue_open(ctx, number, std::move(*parsed), open_scope);
  if (built) {
    const reactive::BatchToken batch = reactive::begin_batch();
    built = build_content(ctx, props, ref.get(), node.get(), number);
    reactive::end_batch(batch);
  }
  reactive::leave_new_owner(content);
  if (!built) {
    handles::Value error(ctx, JS_GetException(ctx));
    window::remove_window(ctx, number);
    return JS_Throw(ctx, error.release());
  }
  return node.release();
}

}  // namespace

JSValue window_component(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst props = argc > 0 ? argv[0] : JS_UNDEFINED;
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  JSValue open_data = props;
  handles::Value compute_open(ctx, JS_NewCFunctionData(ctx, open_state, 1, 0, 1, &open_data));
  if (compute_open.is_exception()) return JS_EXCEPTION;
  signals::Equality truthiness;
  truthiness.mode = signals::EqualityMode::Truthiness;
  handles::Value open_memo(ctx, signals::new_memo_object(ctx, st, compute_open.get(), truthiness));
  if (open_memo.is_exception()) return JS_EXCEPTION;

  handles::Value render;
  if (!window_ref::desktop_available(ctx)) {
    JSValue data[2] = {props, open_memo.get()};
    render = handles::Value(ctx, JS_NewCFunctionData(ctx, render_inline, 1, 0, 2, data));
  } else {
    handles::Value holder(ctx, JS_NewObject(ctx));
    if (holder.is_exception()) return JS_EXCEPTION;
    handles::Value zero(ctx, JS_NewInt32(ctx, 0));
    handles::Value counter(ctx, signals::new_signal_object(ctx, st, zero.get()));
    if (counter.is_exception()) return JS_EXCEPTION;
    JSValue data[4] = {props, holder.get(), counter.get(), open_memo.get()};
    render = handles::Value(ctx, JS_NewCFunctionData(ctx, render_window, 1, 0, 4, data));
  }
  if (render.is_exception()) return JS_EXCEPTION;
  JSValue memo = signals::new_memo_object(ctx, st, render.get());
  return signals::finish_call(ctx, st, memo);
}

}  // namespace qel_js::ui::window_element
