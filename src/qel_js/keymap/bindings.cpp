#include "qel_js/keymap/bindings.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/input/keymap.h"
#include "qel_core/input/keys.h"
#include "qel_core/input/keystroke.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/reactive/reactive_slots.h"
#include "qel_core/records/node_id.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/dom.h"
#include "qel_js/keymap/cleanup.h"
#include "qel_js/keymap/labels.h"
#include "qel_js/ui/reactive_exports.h"
#include "qel_js/ui/window.h"

namespace qel_js::keymap {
namespace {

namespace input = qel_core::input;
namespace messages = qel_core::messages;

constexpr uint8_t kKeyCommandEvent = 49;
constexpr uint8_t kPlatformBinding = 2;
constexpr uint8_t kWhenAuto = 0;
constexpr uint8_t kWhenAlways = 1;
constexpr uint8_t kWhenNotEditing = 2;
// The modifier bits of a platform binding.
constexpr uint8_t kControlBit = 1;
constexpr uint8_t kAltBit = 2;
constexpr uint8_t kShiftBit = 4;
constexpr uint8_t kMetaBit = 8;

JSValue throw_type_error(JSContext* ctx, std::string_view message) {
  return JS_ThrowTypeError(ctx, "%.*s", static_cast<int>(message.size()), message.data());
}

bool absent(JSValueConst value) { return JS_IsUndefined(value) || JS_IsNull(value); }

// The script's string conversion; none with the exception pending.
std::optional<std::string> to_text(JSContext* ctx, JSValueConst value) {
  handles::CString text(ctx, value);
  if (!text.ok()) return std::nullopt;
  return text.str();
}

struct Options {
  bool repeat = false;
  bool pass_through = false;
  bool for_focus = false;
  uint8_t over_focused = 0;
  uint8_t when = kWhenAuto;
  // 0 "app", 1 "window", 2 not given.
  uint8_t scope = 2;
};

// Reads the options in their order; false with the exception pending.
bool read_options(JSContext* ctx, JSValueConst value, Options& out) {
  if (absent(value)) return true;
  if (!JS_IsObject(value)) {
    throw_type_error(ctx, kBadOptions);
    return false;
  }
  for (auto [name, flag] : {std::pair{"repeat", &Options::repeat}, std::pair{"passThrough", &Options::pass_through},
                            std::pair{"forFocus", &Options::for_focus}}) {
    handles::Value v(ctx, JS_GetPropertyStr(ctx, value, name));
    if (v.is_exception()) return false;
    out.*flag = JS_ToBool(ctx, v.get()) > 0;
  }
  handles::Value over(ctx, JS_GetPropertyStr(ctx, value, "overFocused"));
  if (over.is_exception()) return false;
  if (JS_IsString(over.get())) {
    std::optional<std::string> text = to_text(ctx, over.get());
    if (!text) return false;
    if (*text != "pointer") {
      throw_type_error(ctx, fmt::format(R"(keymap.bind: overFocused must be a boolean or "pointer", not {})", *text));
      return false;
    }
    out.over_focused = 2;
  } else {
    out.over_focused = JS_ToBool(ctx, over.get()) > 0 ? 1 : 0;
  }
  handles::Value scope(ctx, JS_GetPropertyStr(ctx, value, "scope"));
  if (scope.is_exception()) return false;
  if (!JS_IsUndefined(scope.get())) {
    std::optional<std::string> text = to_text(ctx, scope.get());
    if (!text) return false;
    if (*text != "app" && *text != "window") {
      throw_type_error(ctx, fmt::format(R"(keymap.bind: scope must be "app" or "window", not {})", *text));
      return false;
    }
    out.scope = *text == "app" ? 0 : 1;
  }
  handles::Value when(ctx, JS_GetPropertyStr(ctx, value, "when"));
  if (when.is_exception()) return false;
  if (!JS_IsUndefined(when.get())) {
    std::optional<std::string> text = to_text(ctx, when.get());
    if (!text) return false;
    if (*text != "always" && *text != "notEditing") {
      throw_type_error(ctx, fmt::format(R"(keymap.bind: when must be "always" or "notEditing", not {})", *text));
      return false;
    }
    out.when = *text == "always" ? kWhenAlways : kWhenNotEditing;
  }
  return true;
}

// The window of the component that binds: the `<Window>` or `Window.open`
// window whose content renders now; none in the main window (its
// `WindowRef` is implicit) and outside any component.
std::optional<uint32_t> binding_window(JSContext* ctx, const state::JsContextState& st) {
  if (st.reactive == nullptr) return std::nullopt;
  const qel_core::reactive::ReactiveRuntime& rt = *st.reactive;
  if (rt.owner >= rt.nodes.size() || qel_core::reactive::slot_kind(rt, rt.owner) == qel_core::reactive::NodeKind::Free)
    return std::nullopt;
  handles::Value key(ctx, window::context_key(ctx));
  if (key.is_exception()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  std::optional<JSValue> found = reactive_exports::lookup_script_context(ctx, key.get());
  if (!found) return std::nullopt;
  handles::Value ref(ctx, *found);
  if (!JS_IsObject(ref.get())) return std::nullopt;
  handles::Value implicit(ctx, JS_GetPropertyStr(ctx, ref.get(), "implicit"));
  if (JS_ToBool(ctx, implicit.get()) > 0) return std::nullopt;
  handles::Value id(ctx, JS_GetPropertyStr(ctx, ref.get(), "id"));
  std::optional<std::string> text = to_text(ctx, id.get());
  if (!text) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  for (const window::WindowEntry& e : *st.windows.windows.borrow())
    if (e.id == *text) return e.node;
  return std::nullopt;
}

// The root node's record (none before the root exists).
dom::NodeRecord* root_record(JSContext* ctx) {
  handles::Value root(ctx, dom::root_node(ctx));
  return dom::node_of(ctx, root.get());
}

uint32_t number_of(JSContext* ctx, JSValueConst value) {
  double n = 0;
  if (JS_ToFloat64(ctx, &n, value) < 0 || !(n > 0)) return 0;
  if (n >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(n);
}

// "onKeyCommand": the platform's key command on the root, {action,
// window}; the action is the binding's id.
JSValue on_key_command(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst event = argc > 0 ? argv[0] : JS_UNDEFINED;
  handles::Value action(ctx, JS_IsObject(event) ? JS_GetPropertyStr(ctx, event, "action") : JS_DupValue(ctx, event));
  if (action.is_exception()) return JS_EXCEPTION;
  double n = 0;
  // A conversion that throws (a symbol) is the handler's exception.
  if (JS_ToFloat64(ctx, &n, action.get()) < 0) return JS_EXCEPTION;
  const uint32_t id = number_of(ctx, action.get());
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || id >= kFirstActionCommand) return JS_UNDEFINED;
  std::optional<handles::Value> handler;
  std::string keystroke;
  {
    auto list = st->key_bindings.borrow();
    for (const state::KeyBinding& b : *list) {
      if (b.id != id) continue;
      handler.emplace(handles::Value::dup(ctx, b.handler.get()));
      keystroke = b.keystroke;
      break;
    }
  }
  if (!handler) return JS_UNDEFINED;
  handles::Value argument(ctx, JS_NewObject(ctx));
  if (argument.is_exception() ||
      JS_SetPropertyStr(ctx, argument.get(), "keystroke", JS_NewStringLen(ctx, keystroke.data(), keystroke.size())) < 0)
    return JS_EXCEPTION;
  JSValueConst arg = argument.get();
  return JS_Call(ctx, handler->get(), JS_UNDEFINED, 1, &arg);
}

bool set_root_handler(JSContext* ctx, bool on) {
  dom::NodeRecord* root = root_record(ctx);
  if (root == nullptr) return true;
  handles::Value handler(ctx, on ? JS_NewCFunction(ctx, on_key_command, "onKeyCommand", 1) : JS_UNDEFINED);
  if (handler.is_exception()) return false;
  return static_cast<bool>(dom::set_event_handler(ctx, *root, kKeyCommandEvent, handler.get()));
}

// The unbind function of one `bind` call (data: its first id and count).
JSValue unbind(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  uint32_t first = 0, count = 0;
  JS_ToUint32(ctx, &first, data[0]);
  JS_ToUint32(ctx, &count, data[1]);
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  std::vector<state::KeyBinding> removed;
  bool now_empty = false;
  {
    auto list = st->key_bindings.borrow_mut();
    for (auto it = list->begin(); it != list->end();) {
      if (it->id >= first && it->id - first < count) {
        removed.push_back(std::move(*it));
        it = list->erase(it);
      } else {
        ++it;
      }
    }
    now_empty = list->empty();
  }
  if (removed.empty()) return JS_UNDEFINED;
  removed.clear();
  if (now_empty && !set_root_handler(ctx, false)) return JS_EXCEPTION;
  return sync_key_commands(ctx) ? JS_UNDEFINED : JS_EXCEPTION;
}

}  // namespace

bool while_editing(const state::KeyBinding& b) {
  if (b.when == kWhenAlways) return true;
  if (b.when == kWhenNotEditing) return false;
  if (b.chord.key.kind == input::KeyKind::Function) return true;
  if (b.chord.key.kind != input::KeyKind::Char || !(b.chord.ctrl || b.chord.meta)) return false;
  const char32_t c = b.chord.key.ch;
  return !(c == U'a' || c == U'c' || c == U'v' || c == U'x' || c == U'y' || c == U'z');
}

std::optional<qel_core::tree::RootKeyBinding> root_binding(const state::KeyBinding& b) {
  const std::optional<uint32_t> key = input::virtual_key_of(b.chord.key);
  if (!key) return std::nullopt;
  qel_core::tree::RootKeyBinding out;
  out.kind = kPlatformBinding;
  out.modifiers = static_cast<uint8_t>((b.chord.ctrl ? kControlBit : 0) | (b.chord.alt ? kAltBit : 0) |
                                       (b.chord.shift ? kShiftBit : 0) | (b.chord.meta ? kMetaBit : 0));
  out.key = *key;
  out.action = b.id;
  out.window = b.window.value_or(0);
  out.focus = b.for_focus ? 1 : 0;
  out.priority = b.over_focused;
  out.repeats = b.repeat ? 1 : 0;
  out.pass_through = b.pass_through ? 1 : 0;
  return out;
}

bool sync_key_commands(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return true;
  auto bindings = std::make_shared<qel_core::tree::RootKeyBindings>();
  for (const state::KeyBinding& b : *st->key_bindings.borrow())
    if (std::optional<qel_core::tree::RootKeyBinding> made = root_binding(b)) bindings->push_back(*made);
  messages::PropValue value;
  value.kind = messages::to_byte(messages::PropKind::Keymap);
  value.payload = std::shared_ptr<const void>(std::shared_ptr<const qel_core::tree::RootKeyBindings>(std::move(bindings)));
  return static_cast<bool>(
      dom::push_op(ctx, messages::OpRecord{messages::SetNativeProp(qel_core::records::kRootNode, std::move(value))}));
}

JSValue bind(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst first = argc > 0 ? argv[0] : JS_UNDEFINED;
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  // The pairs of keystroke text and handler, and the options.
  std::vector<std::pair<std::string, handles::Value>> pairs;
  JSValueConst options = JS_UNDEFINED;
  if (absent(first)) return throw_type_error(ctx, kNoKeystroke);
  if (JS_IsObject(first) && !JS_IsFunction(ctx, first)) {
    options = argc > 1 ? argv[1] : JS_UNDEFINED;
    JSPropertyEnum* props = nullptr;
    uint32_t count = 0;
    if (JS_GetOwnPropertyNames(ctx, &props, &count, first, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0)
      return JS_EXCEPTION;
    bool failed = false;
    for (uint32_t i = 0; i < count && !failed; ++i) {
      const char* name = JS_AtomToCString(ctx, props[i].atom);
      handles::Value handler(ctx, JS_GetProperty(ctx, first, props[i].atom));
      if (name == nullptr || handler.is_exception()) {
        failed = true;
      } else {
        pairs.emplace_back(name, std::move(handler));
      }
      if (name != nullptr) JS_FreeCString(ctx, name);
    }
    JS_FreePropertyEnum(ctx, props, count);
    if (failed) return JS_EXCEPTION;
  } else {
    std::optional<std::string> text = to_text(ctx, first);
    if (!text) return JS_EXCEPTION;
    pairs.emplace_back(std::move(*text), handles::Value::dup(ctx, argc > 1 ? argv[1] : JS_UNDEFINED));
    options = argc > 2 ? argv[2] : JS_UNDEFINED;
  }
  Options read;
  if (!read_options(ctx, options, read)) return JS_EXCEPTION;

  std::optional<uint32_t> window = binding_window(ctx, *st);
  if (read.scope == 1 && !window) return throw_type_error(ctx, kNoWindow);
  if (read.scope == 0) window.reset();

  // Every pair is checked before any is stored.
  const KeyFlags flags = key_flags(ctx);
  const bool meta = primary_is_meta(st->platform, flags.mod_is_meta);
  std::vector<input::Keystroke> chords;
  for (const auto& [text, handler] : pairs) {
    auto chord = input::parse_keystroke(text, meta);
    if (!chord) return throw_type_error(ctx, "keymap.bind: " + chord.error());
    if (std::optional<std::string_view> role =
            input::role_description(*chord, static_cast<input::PlatformKind>(st->platform))) {
      return throw_type_error(ctx, fmt::format("keymap.bind: {} cannot be bound: {}", text, *role));
    }
    if (!JS_IsFunction(ctx, handler.get()))
      return throw_type_error(ctx, fmt::format("keymap.bind: the handler of {} is not a function", text));
    chords.push_back(*chord);
  }
  // The call's ids are counter + 1 to counter + count; the counter then
  // moves past them by one more.
  const uint64_t last = uint64_t{st->key_binding_counter} + pairs.size();
  if (last >= kFirstActionCommand) {
    return JS_ThrowRangeError(ctx, "%.*s", static_cast<int>(kTooManyBindings.size()), kTooManyBindings.data());
  }
  const uint32_t group = st->key_binding_counter + 1;
  st->key_binding_counter = static_cast<uint32_t>(last + 1);

  bool was_empty = false;
  {
    auto list = st->key_bindings.borrow_mut();
    was_empty = list->empty();
    for (size_t i = 0; i < pairs.size(); ++i) {
      state::KeyBinding b;
      b.keystroke = pairs[i].first;
      b.window = window;
      b.chord = chords[i];
      b.handler = handles::HeldValue::dup(ctx, pairs[i].second.get());
      b.id = group + static_cast<uint32_t>(i);
      b.repeat = read.repeat;
      b.pass_through = read.pass_through;
      b.for_focus = read.for_focus;
      b.when = read.when;
      b.over_focused = read.over_focused;
      list->push_back(std::move(b));
    }
  }
  if (was_empty && !pairs.empty() && !set_root_handler(ctx, true)) return JS_EXCEPTION;
  if (!sync_key_commands(ctx)) return JS_EXCEPTION;
  JSValue data[2] = {JS_NewUint32(ctx, group), JS_NewUint32(ctx, static_cast<uint32_t>(pairs.size()))};
  JSValue off = JS_NewCFunctionData(ctx, unbind, 0, 0, 2, data);
  if (JS_IsException(off)) return off;
  register_cleanup(ctx, off);
  return off;
}

}  // namespace qel_js::keymap
