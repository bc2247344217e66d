/*
 * Turns key bindings made by script into one list of numbered commands on the root node, and turns
 * a command number that comes back into a call of the right script handler. Direct bindings hold
 * their handler and are found by id; action bindings live in a keymap that maps chords to action
 * names, with handlers registered separately by name. A completed change to either ends in
 * sync_key_commands, which rebuilds and sends the whole list. The root's event handler is
 * installed when the first binding or action handler arrives. Borrows of the shared lists end
 * before script is called, because a handler may bind or unbind.
 */
#include "qel_js/keymap/bindings.h"

#include <algorithm>
#include <cmath>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/input/action_name.h"
#include "qel_core/input/keymap.h"
#include "qel_core/input/predicate.h"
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
#include "qel_util/json.h"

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

// The message goes in as an argument, not as the format, so a percent sign in script text is
// printed as it is. The explicit length is needed because a string_view need not end in a zero
// byte.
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

// The defaults here are what a bind call without options gets. `over_focused` is 0 for false, 1
// for true and 2 for "pointer".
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
  // Each read may run a script getter, so the order is visible to script and a throw must stop the
  // reading at once.
  for (auto [name, flag] : {std::pair{"repeat", &Options::repeat}, std::pair{"passThrough", &Options::pass_through},
                            std::pair{"forFocus", &Options::for_focus}}) {
    handles::Value v(ctx, JS_GetPropertyStr(ctx, value, name));
    if (v.is_exception()) return false;
    out.*flag = JS_ToBool(ctx, v.get()) > 0;
  }
  handles::Value over(ctx, JS_GetPropertyStr(ctx, value, "overFocused"));
  if (over.is_exception()) return false;
  // Strings are handled before truthiness, or a misspelt "pointr" would count as true. The empty
  // string is refused here too, instead of counting as false.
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
  // Only undefined means not given. A null is converted to the text "null" and refused by the
  // check below.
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
    // When the option is not given, `when` stays at kWhenAuto and the chord itself decides later,
    // in default_while_editing.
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
  // An owner index that is out of range or names a free slot means that no component is being set
  // up, so there is no context to search.
  if (rt.owner >= rt.nodes.size() || qel_core::reactive::slot_kind(rt, rt.owner) == qel_core::reactive::NodeKind::Free)
    return std::nullopt;
  handles::Value key(ctx, window::context_key(ctx));
  if (key.is_exception()) {
    // A failure here only means that no window was found; the exception is dropped so that it does
    // not surface from a later, unrelated call.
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
  // The script object carries the window's id as text, while commands need its node number, so the
  // open windows are searched for the id. An id that matches none gives no window.
  for (const window::WindowEntry& e : *st.windows.windows.borrow())
    if (e.id == *text) return e.node;
  return std::nullopt;
}

// The root node's record (none before the root exists).
dom::NodeRecord* root_record(JSContext* ctx) {
  handles::Value root(ctx, dom::root_node(ctx));
  return dom::node_of(ctx, root.get());
}

// The command number of the event: clamped to 0 ... 4294967295 and
// truncated. False with the exception pending when the conversion throws.
bool number_of(JSContext* ctx, JSValueConst value, uint32_t& out) {
  double n = 0;
  if (JS_ToFloat64(ctx, &n, value) < 0) return false;
  // The test is written as !(n > 0) so that NaN gives 0 as well. The limits come before the cast
  // because converting an out-of-range double is undefined: -3 gives 0, 7.9 gives 7 and 5e9 gives
  // 4294967295.
  out = !(n > 0) ? 0 : n >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(n);
  return true;
}

// The action keymap, made from the platform's default keymap on first use.
void ensure_action_keymap(JSContext* ctx, state::JsContextState& st) {
  // Callers that add bindings come through here first, so theirs land after the platform defaults
  // and win in deciding_binding.
  if (st.key_actions.keymap.borrow()->has_value()) return;
  const bool apple = key_flags(ctx).mod_is_meta;
  st.key_actions.keymap.replace(input::default_keymap(static_cast<input::PlatformKind>(st.platform), apple));
}

// The binding that decides a chord: the last one with that chord and no
// context predicate.
const input::KeymapBinding* deciding_binding(const input::Keymap& keymap, const input::Keystroke& chord) {
  // The search runs from the end so that later bindings override earlier ones. A binding without
  // an action can also decide: if a default maps a chord to an action and bind(chord, null) is
  // called later, the null entry is found first and the chord does nothing. An entry with a
  // context is passed over even when it is the newest.
  for (auto it = keymap.bindings.rbegin(); it != keymap.bindings.rend(); ++it)
    if (!it->context && it->keystroke == chord) return &*it;
  return nullptr;
}

JSValue call_with(JSContext* ctx, const handles::Value& handler, handles::Value& argument) {
  JSValueConst arg = argument.get();
  return JS_Call(ctx, handler.get(), JS_UNDEFINED, 1, &arg);
}

bool set_text(JSContext* ctx, JSValueConst object, const char* name, std::string_view text) {
  return JS_SetPropertyStr(ctx, object, name, JS_NewStringLen(ctx, text.data(), text.size())) >= 0;
}

// An action command: the most recently registered handler of the action
// that decides the chord, called with {action, args, keystroke}.
JSValue dispatch_action(JSContext* ctx, state::JsContextState& st, uint32_t position) {
  std::optional<input::Keystroke> chord;
  {
    auto chords = st.key_actions.chords.borrow();
    // The position counts into the chords stored by the last sync. One past the end, such as
    // position 4 after the list shrank to 3, leaves `chord` empty and nothing is called.
    if (position < chords->size()) chord = (*chords)[position];
  }
  if (!chord) return JS_UNDEFINED;
  ensure_action_keymap(ctx, st);
  std::optional<input::Action> action;
  {
    auto keymap = st.key_actions.keymap.borrow();
    const input::KeymapBinding* deciding = deciding_binding(**keymap, *chord);
    if (deciding == nullptr || !deciding->action) return JS_UNDEFINED;
    action = *deciding->action;
  }
  std::optional<handles::Value> handler;
  {
    auto handlers = st.key_actions.handlers.borrow();
    // Walking backwards finds the newest handler. The duplicate reference keeps the function alive
    // if it unsubscribes itself while running, and the borrow closes before the call so that it
    // can.
    for (auto it = handlers->rbegin(); it != handlers->rend() && !handler; ++it)
      if (it->action == action->name) handler.emplace(handles::Value::dup(ctx, it->handler.get()));
  }
  if (!handler) return JS_UNDEFINED;
  handles::Value argument(ctx, JS_NewObject(ctx));
  if (argument.is_exception() || !set_text(ctx, argument.get(), "action", action->name)) return JS_EXCEPTION;
  JSValue args = JS_UNDEFINED;
  // The stored argument becomes a script value by way of JSON text. An action without one gets
  // `args` set to undefined, so the property is there in both cases.
  if (action->argument) {
    const std::string text = qel_util::json::to_string(*action->argument);
    args = JS_ParseJSON(ctx, text.c_str(), text.size(), "<keymap>");
    if (JS_IsException(args)) return JS_EXCEPTION;
  }
  // Setting the property takes over the reference in `args`, whether or not it succeeds.
  if (JS_SetPropertyStr(ctx, argument.get(), "args", args) < 0 ||
      !set_text(ctx, argument.get(), "keystroke", canonical_keystroke(*chord)))
    return JS_EXCEPTION;
  return call_with(ctx, *handler, argument);
}

// "onKeyCommand": the platform's key command on the root, {action,
// window}; the action is the command number.
JSValue on_key_command(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst event = argc > 0 ? argv[0] : JS_UNDEFINED;
  // The event is either an object with an `action` property or the bare number. Both paths give an
  // owned value, so one wrapper releases either.
  handles::Value action(ctx, JS_IsObject(event) ? JS_GetPropertyStr(ctx, event, "action") : JS_DupValue(ctx, event));
  if (action.is_exception()) return JS_EXCEPTION;
  // A conversion that throws (a symbol) is the handler's exception.
  uint32_t n = 0;
  if (!number_of(ctx, action.get(), n)) return JS_EXCEPTION;
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  // One number space serves both kinds. Numbers below kFirstActionCommand are binding ids;
  // kFirstActionCommand + 2 means the third chord of the last sync.
  if (n >= kFirstActionCommand) return dispatch_action(ctx, *st, n - kFirstActionCommand);
  std::optional<handles::Value> handler;
  std::string keystroke;
  {
    // Handler and keystroke are copied out inside this block, so the list is no longer borrowed
    // when the handler runs and possibly changes it.
    auto list = st->key_bindings.borrow();
    for (const state::KeyBinding& b : *list) {
      if (b.id != n) continue;
      handler.emplace(handles::Value::dup(ctx, b.handler.get()));
      keystroke = b.keystroke;
      break;
    }
  }
  if (!handler) return JS_UNDEFINED;
  handles::Value argument(ctx, JS_NewObject(ctx));
  if (argument.is_exception() || !set_text(ctx, argument.get(), "keystroke", keystroke)) return JS_EXCEPTION;
  return call_with(ctx, *handler, argument);
}

bool set_root_handler(JSContext* ctx, bool on) {
  dom::NodeRecord* root = root_record(ctx);
  // Without a root there is nothing to install on, and that counts as success.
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
  // Removed bindings are moved here and released after the mutable borrow has ended, since freeing
  // a handler can run finalizers that reach the same list.
  std::vector<state::KeyBinding> removed;
  bool now_empty = false;
  {
    auto list = st->key_bindings.borrow_mut();
    for (auto it = list->begin(); it != list->end();) {
      // The first test must come first, since an id below `first` would wrap around in the
      // subtraction. For first 5 and count 3, ids 5, 6 and 7 match, while 8 gives a difference of
      // 3 and stays.
      if (it->id >= first && it->id - first < count) {
        removed.push_back(std::move(*it));
        it = list->erase(it);
      } else {
        ++it;
      }
    }
    now_empty = list->empty();
  }
  // A second call of the same unbind function finds nothing and stops here, without another sync.
  if (removed.empty()) return JS_UNDEFINED;
  // Direct bindings and action handlers share the one root handler, so it may be taken off only
  // when both lists are empty.
  now_empty = now_empty && st->key_actions.handlers.borrow()->empty();
  removed.clear();
  if (now_empty && !set_root_handler(ctx, false)) return JS_EXCEPTION;
  return sync_key_commands(ctx) ? JS_UNDEFINED : JS_EXCEPTION;
}

}  // namespace

// Decides whether a chord still fires while text is being edited. Function keys do; a character
// key needs ctrl or meta, and the letters of the usual select, copy, paste, cut, redo and undo
// shortcuts are left to the text field. So F5 and ctrl+k give true, while plain k, alt+k and
// ctrl+c give false. Shift is not looked at, so ctrl+shift+z also gives false.
bool default_while_editing(const input::Keystroke& chord) {
  if (chord.key.kind == input::KeyKind::Function) return true;
  if (chord.key.kind != input::KeyKind::Char || !(chord.ctrl || chord.meta)) return false;
  const char32_t c = chord.key.ch;
  return !(c == U'a' || c == U'c' || c == U'v' || c == U'x' || c == U'y' || c == U'z');
}

// An explicit `when` option wins; only a binding without one falls back to the default for its
// chord.
bool while_editing(const state::KeyBinding& b) {
  if (b.when == kWhenAlways) return true;
  if (b.when == kWhenNotEditing) return false;
  return default_while_editing(b.chord);
}

// The number is the binding's own id, which is how on_key_command finds the binding again.
KeyCommand command_of(const state::KeyBinding& b) {
  return KeyCommand{.window = b.window,
                    .chord = b.chord,
                    .number = b.id,
                    .while_editing = while_editing(b),
                    .repeat = b.repeat,
                    .pass_through = b.pass_through,
                    .for_focus = b.for_focus,
                    .over_focused = b.over_focused};
}

std::optional<qel_core::tree::RootKeyBinding> root_binding(const KeyCommand& c) {
  const std::optional<uint32_t> key = input::virtual_key_of(c.chord.key);
  // A key without a virtual key code cannot be announced. Its binding stays stored, but the list
  // sent to the root leaves it out.
  if (!key) return std::nullopt;
  qel_core::tree::RootKeyBinding out;
  out.kind = kPlatformBinding;
  // The bits add up, so ctrl+shift is 1 | 4 = 5 and alt+meta is 2 | 8 = 10.
  out.modifiers = static_cast<uint8_t>((c.chord.ctrl ? kControlBit : 0) | (c.chord.alt ? kAltBit : 0) |
                                       (c.chord.shift ? kShiftBit : 0) | (c.chord.meta ? kMetaBit : 0));
  out.key = *key;
  out.action = c.number;
  // Zero stands for no particular window.
  out.window = c.window.value_or(0);
  out.focus = c.for_focus ? 1 : 0;
  out.priority = c.over_focused;
  out.repeats = c.repeat ? 1 : 0;
  out.pass_through = c.pass_through ? 1 : 0;
  out.while_editing = c.while_editing ? 1 : 0;
  return out;
}

namespace {

// The chords of the action keymap to announce, in order of first
// appearance: those whose deciding binding names an action some handler
// is registered for. None while no handler is.
std::vector<input::Keystroke> announced_chords(JSContext* ctx, state::JsContextState& st) {
  std::vector<input::Keystroke> kept;
  // Returning early also avoids building the default keymap while no handler could use it.
  if (st.key_actions.handlers.borrow()->empty()) return kept;
  ensure_action_keymap(ctx, st);
  auto keymap = st.key_actions.keymap.borrow();
  auto handlers = st.key_actions.handlers.borrow();
  std::vector<input::Keystroke> seen;
  for (const input::KeymapBinding& b : (*keymap)->bindings) {
    if (std::find(seen.begin(), seen.end(), b.keystroke) != seen.end()) continue;
    // A chord is recorded even if it is then not kept, so repeated entries for it are decided
    // once.
    seen.push_back(b.keystroke);
    // The deciding binding need not be `b`: the first appearance sets the chord's place in the
    // result, but the last entry without a context sets its action. With ctrl+k bound to A and
    // later to B, only a handler for B gets the chord announced.
    const input::KeymapBinding* deciding = deciding_binding(**keymap, b.keystroke);
    if (deciding == nullptr || !deciding->action) continue;
    const std::string& name = deciding->action->name;
    if (std::any_of(handlers->begin(), handlers->end(), [&](const state::ActionHandler& h) { return h.action == name; }))
      kept.push_back(b.keystroke);
  }
  return kept;
}

}  // namespace

// Sends the complete list each time instead of a difference, so it can be called after any change.
// Without a context state it reports success; false means that the op could not be pushed.
bool sync_key_commands(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return true;
  auto bindings = std::make_shared<qel_core::tree::RootKeyBindings>();
  std::vector<input::Keystroke> chords = announced_chords(ctx, *st);
  // The number follows the index in `chords`, not the count of entries sent, so skipped chords
  // leave gaps. If the second of three has no virtual key, the numbers sent are
  // kFirstActionCommand + 0 and + 2, and dispatch_action still finds the right chord at position
  // 2.
  for (size_t i = 0; i < chords.size(); ++i) {
    const KeyCommand command{.chord = chords[i],
                             .number = kFirstActionCommand + static_cast<uint32_t>(i),
                             .while_editing = default_while_editing(chords[i])};
    if (std::optional<qel_core::tree::RootKeyBinding> made = root_binding(command)) bindings->push_back(*made);
  }
  // This must be the very list that was numbered above, because dispatch_action looks positions up
  // in it. It is replaced as a whole at each sync, so an action chord's number holds only until
  // the next one.
  st->key_actions.chords.replace(std::move(chords));
  for (const state::KeyBinding& b : *st->key_bindings.borrow())
    if (std::optional<qel_core::tree::RootKeyBinding> made = root_binding(command_of(b))) bindings->push_back(*made);
  messages::PropValue value;
  value.kind = messages::to_byte(messages::PropKind::Keymap);
  // The payload carries no type of its own, so its reader depends on `kind` being Keymap to know
  // what it points to. It is shared as const and not changed after this point.
  value.payload = std::shared_ptr<const void>(std::shared_ptr<const qel_core::tree::RootKeyBindings>(std::move(bindings)));
  return static_cast<bool>(
      dom::push_op(ctx, messages::OpRecord{messages::SetNativeProp(qel_core::records::kRootNode, std::move(value))}));
}

namespace {

JSValue throw_prefixed(JSContext* ctx, std::string_view prefix, std::string_view message) {
  return throw_type_error(ctx, fmt::format("{}{}", prefix, message));
}

// `bind(keystroke, action, options)`: a binding of the action keymap; a
// null action unbinds the keystroke there.
JSValue bind_action(JSContext* ctx, state::JsContextState& st, JSValueConst keystroke, JSValueConst action,
                    JSValueConst options) {
  // The script values are converted to text before the keymap is borrowed, because a conversion
  // can run script that calls back into these functions.
  std::optional<std::string> text = to_text(ctx, keystroke);
  if (!text) return JS_EXCEPTION;
  std::optional<input::Action> named;
  // The caller lets only a string or null through. For null, `named` stays empty, and the stored
  // binding then blocks earlier ones for the same chord.
  if (JS_IsString(action)) {
    std::optional<std::string> name = to_text(ctx, action);
    if (!name) return JS_EXCEPTION;
    std::expected<std::string, std::string> checked = input::parse_action_name(*name);
    if (!checked) return throw_prefixed(ctx, "keymap.bind: ", checked.error());
    named = input::Action{std::move(*checked), std::nullopt};
  }
  std::optional<std::string> context_text;
  if (!absent(options)) {
    handles::Value context(ctx, JS_GetPropertyStr(ctx, options, "context"));
    if (context.is_exception()) return JS_EXCEPTION;
    if (!absent(context.get())) {
      context_text = to_text(ctx, context.get());
      if (!context_text) return JS_EXCEPTION;
    }
  }
  ensure_action_keymap(ctx, st);
  const bool mod_is_meta = (*st.key_actions.keymap.borrow())->mod_is_meta;
  std::expected<input::Keystroke, std::string> chord = input::parse_keystroke(*text, mod_is_meta);
  if (!chord) return throw_prefixed(ctx, "keymap.bind: ", chord.error());
  std::optional<input::ContextPredicate> predicate;
  // A bad predicate returns before anything is stored, as a bad keystroke does, so a failed call
  // adds no binding.
  if (context_text) {
    std::expected<input::ContextPredicate, std::string> parsed = input::parse_predicate(*context_text);
    if (!parsed) return throw_prefixed(ctx, "keymap.bind: ", parsed.error());
    predicate = std::move(*parsed);
  }
  (*st.key_actions.keymap.borrow_mut())
      ->bindings.push_back(input::KeymapBinding{std::move(predicate), std::move(named), *chord});
  return sync_key_commands(ctx) ? JS_UNDEFINED : JS_EXCEPTION;
}

// The unsubscribe function of one `onAction` call (data: its id).
JSValue unsubscribe_action(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  uint32_t id = 0;
  JS_ToUint32(ctx, &id, data[0]);
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  std::vector<state::ActionHandler> removed;
  {
    auto list = st->key_actions.handlers.borrow_mut();
    for (auto it = list->begin(); it != list->end();) {
      if (it->id == id) {
        removed.push_back(std::move(*it));
        it = list->erase(it);
      } else {
        ++it;
      }
    }
  }
  // The handler is released outside the borrow, for the same reason as in `unbind`. A repeated
  // call removes nothing but still syncs.
  removed.clear();
  return sync_key_commands(ctx) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue too_many(JSContext* ctx) {
  return JS_ThrowRangeError(ctx, "%.*s", static_cast<int>(kTooManyBindings.size()), kTooManyBindings.data());
}

}  // namespace

JSValue load(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst value = argc > 0 ? argv[0] : JS_UNDEFINED;
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  std::optional<std::string> text;
  // A string is taken as keymap text as it stands; any other value is turned into JSON text first,
  // so script may pass an object directly.
  if (JS_IsString(value)) {
    text = to_text(ctx, value);
  } else {
    // `undefined` stringifies to nothing, which is then the text "undefined".
    handles::Value json(ctx, JS_JSONStringify(ctx, value, JS_UNDEFINED, JS_UNDEFINED));
    if (json.is_exception()) return JS_EXCEPTION;
    text = to_text(ctx, json.get());
  }
  if (!text) return JS_EXCEPTION;
  ensure_action_keymap(ctx, *st);
  // The lambda ends the mutable borrow before sync_key_commands borrows the same keymap again. A
  // parse error returns below without a sync.
  std::expected<void, input::ActionError> loaded = [&] {
    auto keymap = st->key_actions.keymap.borrow_mut();
    return input::parse_keymap(**keymap, *text);
  }();
  if (!loaded) return throw_prefixed(ctx, "keymap.load: ", loaded.error().message);
  return sync_key_commands(ctx) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue on_action(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  std::optional<std::string> name = to_text(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!name) return JS_EXCEPTION;
  std::expected<std::string, std::string> checked = input::parse_action_name(*name);
  if (!checked) return throw_prefixed(ctx, "keymap.onAction: ", checked.error());
  JSValueConst handler = argc > 1 ? argv[1] : JS_UNDEFINED;
  if (!JS_IsFunction(ctx, handler)) return throw_type_error(ctx, kNoActionHandler);
  // Ids come from the counter that `bind` also uses and must stay below kFirstActionCommand, where
  // the numbers of action chords begin.
  if (st->key_binding_counter + 1 >= kFirstActionCommand) return too_many(ctx);
  const uint32_t id = ++st->key_binding_counter;
  bool were_empty = st->key_bindings.borrow()->empty();
  {
    auto list = st->key_actions.handlers.borrow_mut();
    // Emptiness is tested before the push; afterwards the list could not be empty and the root
    // handler would never be installed from here.
    were_empty = were_empty && list->empty();
    list->push_back(state::ActionHandler{std::move(*checked), handles::HeldValue::dup(ctx, handler), id});
  }
  if (were_empty && !set_root_handler(ctx, true)) return JS_EXCEPTION;
  if (!sync_key_commands(ctx)) return JS_EXCEPTION;
  // The new function takes its own copies of the data values, and an integer needs no release, so
  // the array is simply left behind.
  JSValue data[1] = {JS_NewUint32(ctx, id)};
  JSValue off = JS_NewCFunctionData(ctx, unsubscribe_action, 0, 0, 1, data);
  if (JS_IsException(off)) return off;
  register_cleanup(ctx, off);
  return off;
}

JSValue bind(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst first = argc > 0 ? argv[0] : JS_UNDEFINED;
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  // The pairs of keystroke text and handler, and the options.
  std::vector<std::pair<std::string, handles::Value>> pairs;
  JSValueConst options = JS_UNDEFINED;
  // A function is an object as well, so it is excluded here; otherwise its properties would be
  // read as keystrokes.
  const bool map = JS_IsObject(first) && !JS_IsFunction(ctx, first);
  // With a keystroke first, the second argument picks the kind of binding: a string names an
  // action, null unbinds in the action keymap, and anything else goes on as a direct handler.
  if (!map && argc > 1 && (JS_IsString(argv[1]) || JS_IsNull(argv[1])))
    return bind_action(ctx, *st, first, argv[1], argc > 2 ? argv[2] : JS_UNDEFINED);
  if (absent(first)) return throw_type_error(ctx, kNoKeystroke);
  if (map) {
    options = argc > 1 ? argv[1] : JS_UNDEFINED;
    JSPropertyEnum* props = nullptr;
    uint32_t count = 0;
    // Only own, enumerable, string-named properties count. Script property order applies, so
    // integer-like names such as "1" come first, and the ids handed out below follow that order.
    if (JS_GetOwnPropertyNames(ctx, &props, &count, first, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0)
      return JS_EXCEPTION;
    bool failed = false;
    // A failure sets a flag instead of returning, so that the current name and the property list
    // are still freed.
    for (uint32_t i = 0; i < count && !failed; ++i) {
      const char* name = JS_AtomToCString(ctx, props[i].atom);
      handles::Value handler(ctx, JS_GetProperty(ctx, first, props[i].atom));
      if (name == nullptr || handler.is_exception()) {
        failed = true;
      } else {
        // The name is copied into a std::string here, which is why its C string can be freed right
        // after.
        pairs.emplace_back(name, std::move(handler));
      }
      if (name != nullptr) JS_FreeCString(ctx, name);
    }
    JS_FreePropertyEnum(ctx, props, count);
    if (failed) return JS_EXCEPTION;
  } else {
    std::optional<std::string> text = to_text(ctx, first);
    if (!text) return JS_EXCEPTION;
    // A missing handler is kept as undefined and refused by the function check further down.
    pairs.emplace_back(std::move(*text), handles::Value::dup(ctx, argc > 1 ? argv[1] : JS_UNDEFINED));
    options = argc > 2 ? argv[2] : JS_UNDEFINED;
  }
  Options read;
  if (!read_options(ctx, options, read)) return JS_EXCEPTION;

  std::optional<uint32_t> window = binding_window(ctx, *st);
  // With no scope given, the binding belongs to the current window if there is one and otherwise
  // to the whole app. "window" insists on a window, and "app" drops the one that was found.
  if (read.scope == 1 && !window) return throw_type_error(ctx, kNoWindow);
  if (read.scope == 0) window.reset();

  // Every pair is checked before any is stored.
  const KeyFlags flags = key_flags(ctx);
  const bool meta = primary_is_meta(st->platform, flags.mod_is_meta);
  std::vector<input::Keystroke> chords;
  for (const auto& [text, handler] : pairs) {
    auto chord = input::parse_keystroke(text, meta);
    if (!chord) return throw_type_error(ctx, "keymap.bind: " + chord.error());
    // A chord that already has a fixed role on this platform is refused, with the role's
    // description in the message.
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
  if (last >= kFirstActionCommand) return too_many(ctx);
  const uint32_t group = st->key_binding_counter + 1;
  st->key_binding_counter = static_cast<uint32_t>(last + 1);

  bool was_empty = st->key_actions.handlers.borrow()->empty();
  {
    auto list = st->key_bindings.borrow_mut();
    // As in on_action, both lists are tested before anything is pushed.
    was_empty = was_empty && list->empty();
    for (size_t i = 0; i < pairs.size(); ++i) {
      state::KeyBinding b;
      b.keystroke = pairs[i].first;
      b.window = window;
      b.chord = chords[i];
      // The stored binding takes its own reference; the one in `pairs` is released when this call
      // returns.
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
  // An empty map stores nothing, so it must not install the root handler. The call still returns
  // an unbind function, which then matches no id.
  if (was_empty && !pairs.empty() && !set_root_handler(ctx, true)) return JS_EXCEPTION;
  if (!sync_key_commands(ctx)) return JS_EXCEPTION;
  // The first id and the count are enough for `unbind` because one call's ids are consecutive.
  JSValue data[2] = {JS_NewUint32(ctx, group), JS_NewUint32(ctx, static_cast<uint32_t>(pairs.size()))};
  JSValue off = JS_NewCFunctionData(ctx, unbind, 0, 0, 2, data);
  if (JS_IsException(off)) return off;
  register_cleanup(ctx, off);
  return off;
}

}  // namespace qel_js::keymap
