/*
 * Builds the script object for one window and turns its method calls into window commands. All
 * methods share one native function, `dispatch_method`; a magic value picks the case and the
 * window number travels as bound data. No pointer to a window is kept, so the number is looked up
 * again on each use and may belong to a window that has gone. Most commands check their arguments
 * first, then pass through `sent` and `send_command`, which drop them for a dead window, to
 * `queue_desktop_request`, which pushes the op. `state` and `titleBar` read signals from the
 * window table instead, and `close` and `on` work through the `window` module.
 */
#include "qel_js/ui/window_ref.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "qel_core/decode/decoders.h"
#include "qel_core/decode/window_attributes.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/style/window_attributes.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/script_host.h"
#include "qel_js/context/state.h"
#include "qel_js/context/value_host.h"
#include "qel_js/dom/dom.h"
#include "qel_js/keymap/cleanup.h"
#include "qel_js/ui/signals.h"
#include "qel_js/ui/window.h"

namespace qel_js::inline ui::window_ref {
namespace {

namespace messages = qel_core::messages;
namespace decode = qel_core::decode;

// Each value is both the index into `kMethods` and the magic that `dispatch_method` switches on.
// Some names, such as `kSetMode`, also exist in `messages`, where they are the inner byte of a
// request; using the wrong one would still compile.
enum Method : int {
  kState,
  kTitleBar,
  kSet,
  kShow,
  kHide,
  kFocus,
  kClose,
  kMinimize,
  kRestore,
  kSetMode,
  kSetBounds,
  kSetPlacement,
  kCenter,
  kRequestAttention,
  kOn,
  kMethodCount
};

// `length` is the arity script sees on the function. It does not force callers to pass that many
// arguments, so `dispatch_method` still looks at `argc`.
struct MethodSpec {
  const char* name;
  int length;
};
// The rows must stay in the order of `Method`. Swapping two rows compiles but makes a method name
// run the other method's case.
constexpr std::array<MethodSpec, kMethodCount> kMethods = {{{"state", 0},
                                                            {"titleBar", 0},
                                                            {"set", 1},
                                                            {"show", 0},
                                                            {"hide", 0},
                                                            {"focus", 0},
                                                            {"close", 0},
                                                            {"minimize", 0},
                                                            {"restore", 0},
                                                            {"setMode", 1},
                                                            {"setBounds", 1},
                                                            {"setPlacement", 1},
                                                            {"center", 1},
                                                            {"requestAttention", 1},
                                                            {"on", 2}}};

// The index of a name is its `WindowEventNumber`: `on` casts it directly, so "focusChange" at
// index 2 subscribes to event number 2. Reordering the names would attach listeners to the wrong
// events.
constexpr std::array<const char*, window::kWindowEventCount> kEventNames = {
    "closePress", "close", "focusChange", "modeChange", "boundsChange", "displayChange"};

bool absent(JSValueConst value) { return JS_IsUndefined(value) || JS_IsNull(value); }

// A number clamped to a u32 and truncated; anything else is 0.
uint32_t number_of_data(JSContext* ctx, JSValueConst value) {
  // No conversion is tried, so script code such as a `valueOf` cannot run here.
  if (!JS_IsNumber(value)) return 0;
  double n = 0;
  JS_ToFloat64(ctx, &n, value);
  // Written as a negation so that NaN, for which every comparison is false, also gives 0.
  if (!(n > 0)) return 0;
  // Must come before the cast, since converting a double outside the target's range is undefined.
  // For example 3.7 gives 3, and 5000000000 gives 4294967295.
  if (n >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(n);
}

JSValue throw_type_error(JSContext* ctx, std::string_view message) {
  // The message goes in as an argument, not as the format, because it can quote script text that
  // holds a percent sign. The explicit length is needed as a `string_view` need not end in a null
  // byte.
  return JS_ThrowTypeError(ctx, "%.*s", static_cast<int>(message.size()), message.data());
}

// Runs a decoder on `value` through the script host. An exception a
// getter raised meanwhile is dropped: the decoder's message stands for it.
template <class Decode>
auto decode_value(JSContext* ctx, JSValueConst value, Decode decoder) {
  // The hosts are built on this frame, so it is declared first and outlives both.
  value_host::JsHostFrame frame{.ctx = ctx};
  value_host::ScriptValueHost inner(frame);
  script_host::ScriptHost host(inner);
  auto result = decoder(decode::Input{host, script_host::ScriptHost::handle_of(value)});
  // The exception has to be taken off the context in either case: left pending, it would outlast a
  // call that goes on to succeed.
  if (frame.exception) JS_FreeValue(ctx, JS_GetException(ctx));
  return result;
}

// The operands keep their defaults; a caller that needs some fills them in on the returned
// command.
messages::WindowCommand request(uint8_t inner) {
  return messages::WindowCommand{.form = messages::kWindowRequestForm, .inner = inner};
}

// Gives undefined both when the command was queued and when the window is gone; script sees an
// exception only when queueing fails.
JSValue sent(JSContext* ctx, uint32_t number, messages::WindowCommand command) {
  return send_command(ctx, number, std::move(command)) ? JS_UNDEFINED : JS_EXCEPTION;
}

// A finite number of the object's property (numbers only: a numeric text
// does not count).
std::optional<float> finite_number(JSContext* ctx, JSValueConst object, const char* name) {
  // Reading the property can run a getter. If it throws, the exception is dropped and the field
  // counts as missing.
  handles::Value v(ctx, JS_GetPropertyStr(ctx, object, name));
  if (v.is_exception()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  if (!JS_IsNumber(v.get())) return std::nullopt;
  double n = 0;
  JS_ToFloat64(ctx, &n, v.get());
  // NaN and the infinities count as missing too, so they never reach a window frame.
  if (!std::isfinite(n)) return std::nullopt;
  return static_cast<float>(n);
}

handles::Value property(JSContext* ctx, JSValueConst object, const char* name) {
  handles::Value v(ctx, JS_GetPropertyStr(ctx, object, name));
  // A throwing getter reads as undefined, which the callers treat like a field that was not given.
  if (v.is_exception()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return handles::Value(ctx, JS_UNDEFINED);
  }
  return v;
}

// Decodes before it looks at the window, so a bad patch throws even when the window is gone.
JSValue set_attributes(JSContext* ctx, uint32_t number, JSValueConst patch) {
  auto decoded = decode_value(ctx, patch, [](decode::Input in) { return decode::window_attributes(in); });
  if (!decoded) return throw_type_error(ctx, "WindowRef.set: " + decoded.error());
  // A patch that sets nothing queues nothing; `set({})` costs no op.
  if (*decoded == qel_core::style::WindowAttributes{}) return JS_UNDEFINED;
  // Checked here because this path calls `queue_desktop_request` directly, and that function does
  // not ask whether the window lives.
  if (!is_live(ctx, number)) return JS_UNDEFINED;
  messages::WindowCommand command{.form = messages::kSetAttributesForm};
  command.attributes = std::make_shared<const qel_core::style::WindowAttributes>(std::move(*decoded));
  return queue_desktop_request(ctx, number, std::move(command)) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue set_bounds(JSContext* ctx, uint32_t number, JSValueConst arg) {
  // This is the only argument error of `setBounds`. Below it, fields of the wrong type are left
  // out without a word, and an empty object still sends a command with nothing set.
  if (!JS_IsObject(arg)) return throw_type_error(ctx, kBadBounds);
  messages::WindowCommand command = request(0);
  handles::Value origin = property(ctx, arg, "origin");
  handles::Value size = property(ctx, arg, "size");
  handles::Value animated = property(ctx, arg, "animated");
  // The coordinates are independent: `{origin: {x: 5}}` sets `x` and leaves `y` unset. Negative
  // values are kept, unlike those of the size.
  if (JS_IsObject(origin.get())) {
    command.frame.x = finite_number(ctx, origin.get(), "x");
    command.frame.y = finite_number(ctx, origin.get(), "y");
  }
  if (JS_IsObject(size.get())) {
    for (auto [name, field] : {std::pair{"width", &messages::WindowFrame::width},
                               std::pair{"height", &messages::WindowFrame::height}}) {
      const std::optional<float> n = finite_number(ctx, size.get(), name);
      // A width or height of zero or less is left unset instead of failing the call: width -5 with
      // height 200 sends the height alone.
      if (n && *n > 0) command.frame.*field = n;
    }
  }
  // Null or undefined leaves the flag unset, which differs from an explicit false. The comparison
  // is there because `JS_ToBool` can return -1.
  if (!absent(animated.get())) command.frame.animated = JS_ToBool(ctx, animated.get()) > 0;
  return sent(ctx, number, std::move(command));
}

JSValue set_placement(JSContext* ctx, uint32_t number, JSValueConst arg) {
  if (!JS_IsObject(arg)) {
    return throw_type_error(ctx, "WindowRef.setPlacement: expected an object, got " + host::describe_value(ctx, arg));
  }
  auto mode = decode_value(ctx, arg, [](decode::Input in) { return decode::field_window_mode(in); });
  if (!mode) return throw_type_error(ctx, "WindowRef.setPlacement: " + mode.error());
  auto bounds = decode_value(ctx, arg, [](decode::Input in) { return decode::field_bounds(in); });
  if (!bounds) return throw_type_error(ctx, "WindowRef.setPlacement: " + bounds.error());
  // There are two layers: the outer one is a decoding error, handled just above, the inner one
  // says whether `bounds` was there at all. Both must be passed before the double dereference
  // below.
  if (!*bounds) return throw_type_error(ctx, kNoPlacementBounds);
  messages::WindowCommand command = request(messages::kSetPlacement);
  const decode::Bounds& b = **bounds;
  // Filled by position: mode, x, y, width, height. A missing `mode` means normal.
  command.placement = {static_cast<uint8_t>(mode->value_or(decode::WindowMode::Normal)), b.origin.x, b.origin.y,
                       b.size.width, b.size.height};
  return sent(ctx, number, std::move(command));
}

JSValue center(JSContext* ctx, uint32_t number, JSValueConst arg) {
  messages::WindowCommand command = request(messages::kCenterWindow);
  // Any argument that is not an object is ignored, so `center()` and `center(5)` send the same
  // command with no display chosen. A display that is given but cannot be decoded throws.
  if (JS_IsObject(arg)) {
    handles::Value display = property(ctx, arg, "display");
    if (!absent(display.get())) {
      auto id = decode_value(ctx, display.get(), [](decode::Input in) { return decode::display_id(in); });
      if (!id) return throw_type_error(ctx, "WindowRef.center: " + id.error());
      command.display = *id;
    }
  }
  return sent(ctx, number, std::move(command));
}

JSValue unsubscribe(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  // The bound number is the listener's id, not the window's, so one subscription ends and others
  // on the same window stay.
  window::remove_window_listener(ctx, number_of_data(ctx, data[0]));
  return JS_UNDEFINED;
}

JSValue on(JSContext* ctx, uint32_t number, int argc, JSValueConst* argv) {
  JSValueConst event = argc > 0 ? argv[0] : JS_UNDEFINED;
  JSValueConst listener = argc > 1 ? argv[1] : JS_UNDEFINED;
  std::optional<size_t> code;
  {
    handles::CString name(ctx, event);
    // Converting the event can fail, for instance on a symbol. That exception is dropped so that
    // script gets `kBadEvent`, as for any unknown name.
    if (!name.ok()) {
      JS_FreeValue(ctx, JS_GetException(ctx));
    } else {
      for (size_t i = 0; i < kEventNames.size(); ++i)
        if (name.str() == kEventNames[i]) code = i;
    }
  }
  // The event is checked before the listener, so a call with both wrong reports the event.
  if (!code) return throw_type_error(ctx, kBadEvent);
  if (!JS_IsFunction(ctx, listener)) return throw_type_error(ctx, kBadListener);
  const uint32_t id =
      window::add_window_listener(ctx, number, static_cast<window::WindowEventNumber>(*code), listener);
  // A number value has no reference count, so `data` needs no free after the function has taken
  // its copy.
  JSValue data = JS_NewUint32(ctx, id);
  JSValue off = JS_NewCFunctionData(ctx, unsubscribe, 0, 0, 1, &data);
  if (JS_IsException(off)) return off;
  keymap::register_cleanup(ctx, off);
  return off;
}

JSValue state_of(JSContext* ctx, uint32_t number, bool title_bar) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_NULL;
  // The handle is copied out so that the borrow of the table ends with the block, before the
  // signal is read.
  std::optional<signals::ReactiveHandle> signal;
  {
    auto list = st->windows.windows.borrow();
    for (const window::WindowEntry& e : *list)
      if (e.node == number) signal = title_bar ? e.title_bar_signal : e.state_signal;
  }
  if (!signal) {
    // The result is not used; the read is there so that a reactive reader has something to depend
    // on even though the window has no entry.
    window::read_windows_version(ctx);
    return title_bar ? window::zero_title_bar(ctx) : JS_NULL;
  }
  return signals::finish_call(ctx, *st, window::read_tracked(ctx, *signal));
}

JSValue dispatch_method(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic,
                        JSValueConst* data) noexcept {
  const uint32_t number = number_of_data(ctx, data[0]);
  // A missing argument becomes undefined, so the cases can inspect `arg` without looking at
  // `argc`.
  JSValueConst arg = argc > 0 ? argv[0] : JS_UNDEFINED;
  switch (magic) {
    case kState:
      return state_of(ctx, number, false);
    case kTitleBar:
      return state_of(ctx, number, true);
    case kSet:
      return set_attributes(ctx, number, arg);
    case kShow:
      return sent(ctx, number, request(messages::kShowWindow));
    case kHide:
      return sent(ctx, number, request(messages::kHideWindow));
    case kFocus:
      return sent(ctx, number, request(messages::kFocusWindow));
    case kClose:
      // Unlike the other commands this is not just a request to the desktop: the close is handled
      // on this side, and `state()` reads null right after it.
      return window::close_window(ctx, number, window::kCloseReason);
    case kMinimize:
      return sent(ctx, number, request(messages::kMinimizeWindow));
    case kRestore:
      return sent(ctx, number, request(messages::kRestoreWindow));
    // Takes the mode itself, where `setPlacement` takes an object with a `mode` field; hence the
    // two different decoders.
    case kSetMode: {
      auto mode = decode_value(ctx, arg, [](decode::Input in) { return decode::window_mode(in); });
      if (!mode) return throw_type_error(ctx, "WindowRef.setMode: " + mode.error());
      messages::WindowCommand command = request(messages::kSetMode);
      command.mode = static_cast<uint8_t>(*mode);
      return sent(ctx, number, std::move(command));
    }
    case kSetBounds:
      return set_bounds(ctx, number, arg);
    case kSetPlacement:
      return set_placement(ctx, number, arg);
    case kCenter:
      return center(ctx, number, arg);
    case kRequestAttention: {
      messages::WindowCommand command = request(messages::kRequestAttention);
      // The temporary handle lives to the end of the whole expression, so the value is still held
      // while it is converted. A missing `critical` gives false.
      if (JS_IsObject(arg)) command.critical = JS_ToBool(ctx, property(ctx, arg, "critical").get()) > 0;
      return sent(ctx, number, std::move(command));
    }
    case kOn:
      return on(ctx, number, argc, argv);
    default:
      return JS_UNDEFINED;
  }
}

// Takes over `value`, which QuickJS frees whether or not the definition succeeds. Accepting an
// exception value lets callers pass the result of a creating call straight in. The properties are
// writable, but the methods never read them back.
bool define(JSContext* ctx, JSValueConst object, const char* name, JSValue value) {
  if (JS_IsException(value)) return false;
  return JS_DefinePropertyValueStr(ctx, object, name, value, JS_PROP_C_W_E) >= 0;
}

}  // namespace

bool desktop_available(JSContext* ctx) {
  const state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return false;
  const state::PlatformDescription& d = st->platform_description;
  constexpr uint8_t kTerminal = 5;
  // Both tests are needed: a desktop platform whose form factor is 5 still has no windows of its
  // own. Index 1 or 5 fails on the range alone.
  return d.index >= 2 && d.index <= 4 && d.form_factor != kTerminal;
}

bool is_live(JSContext* ctx, uint32_t number) {
  // Without desktop windows the root node has no table entry, yet commands for it must still pass.
  // On the desktop the root is looked up like any other number.
  if (number == qel_core::records::kRootNode && !desktop_available(ctx)) return true;
  return window::has_window(ctx, number);
}

// Does not ask whether the window lives; a caller has to have done so.
bool queue_desktop_request(JSContext* ctx, uint32_t number, messages::WindowCommand request) {
  return static_cast<bool>(dom::push_op(
      ctx, messages::OpRecord{messages::ViewCommand{messages::ViewCommandKind::Desktop, number, std::move(request)}}));
}

bool send_command(JSContext* ctx, uint32_t number, messages::WindowCommand command) {
  // True means "no error", not "sent": a command for a window that is gone is dropped quietly.
  if (!is_live(ctx, number)) return true;
  return queue_desktop_request(ctx, number, std::move(command));
}

JSValue make_ref(JSContext* ctx, std::string_view id, uint32_t number, JSValueConst parent) {
  // The handle owns the object, so each early return below frees a half-built one; `release()` at
  // the end passes it to the caller.
  handles::Value ref(ctx, JS_NewObject(ctx));
  if (ref.is_exception()) return JS_EXCEPTION;
  // `define` consumes its value while `parent` is only borrowed, hence the duplicate. The chain
  // stops at the first failure with its exception pending.
  if (!define(ctx, ref.get(), "id", JS_NewStringLen(ctx, id.data(), id.size())) ||
      !define(ctx, ref.get(), "main", JS_NewBool(ctx, id == "main")) ||
      !define(ctx, ref.get(), "parent", JS_IsObject(parent) ? JS_DupValue(ctx, parent) : JS_NULL))
    return JS_EXCEPTION;
  JSValue data = JS_NewUint32(ctx, number);
  for (int i = 0; i < kMethodCount; ++i) {
    // The loop index becomes the magic, which ties the name in `kMethods` to its case. Each
    // function keeps its own copy of the number.
    JSValue method = JS_NewCFunctionData(ctx, dispatch_method, kMethods[i].length, i, 1, &data);
    if (!define(ctx, ref.get(), kMethods[i].name, method)) return JS_EXCEPTION;
  }
  return ref.release();
}

}  // namespace qel_js::ui::window_ref
