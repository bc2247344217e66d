/*
 * Registers, replaces and withdraws system-wide shortcuts for scripts by pairing a registry entry
 * in the context state with requests queued for the platform. A registration files its callback
 * and the promise's resolve function under a fresh id, and the platform's later answers and
 * presses find the entry by that id. Withdrawal goes through one helper that takes matching
 * entries out, queues their release and then answers their promises, so register, unregister and
 * unregisterAll differ in the predicate they hand it.
 */
#include "qel_js/ui/desktop_shortcut.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/input/keymap.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/records/node_id.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/dom.h"
#include "qel_js/dom/props.h"
#include "qel_js/ui/desktop_events.h"

namespace qel_js::inline ui::desktop_shortcut {

namespace messages = qel_core::messages;
using qel_core::input::Keystroke;
using desktop_events::ShortcutEntry;

namespace {

// The platform bytes of macOS, Windows and Linux.
constexpr uint8_t kMacos = 2;
// Inclusive bounds: bytes 2 to 4 count as desktop, so platform 1 or 5 gets a promise answered
// false instead of a request.
constexpr uint8_t kFirstDesktop = 2;
constexpr uint8_t kLastDesktop = 4;

bool is_absent(JSValueConst value) { return JS_IsUndefined(value) || JS_IsNull(value); }

// The text goes through "%s" rather than as the format itself, because it can quote the script's
// own keystroke, in which a percent sign would be read as a conversion.
JSValue throw_type_error(JSContext* ctx, const std::string& text) { return JS_ThrowTypeError(ctx, "%s", text.c_str()); }

// The keystroke argument of `operation`; none with a TypeError thrown.
std::optional<Keystroke> read_keystroke(JSContext* ctx, const state::JsContextState& st, JSValueConst value,
                                        const char* operation) {
  // Stays unset for an absent argument and for a conversion that throws, so both end in the same
  // message; the number 42 becomes "42" and is left to the parser to judge.
  std::optional<std::string> text;
  if (!is_absent(value)) {
    size_t length = 0;
    if (const char* chars = JS_ToCStringLen(ctx, &length, value)) {
      text.emplace(chars, length);
      JS_FreeCString(ctx, chars);
    } else {
      // A conversion that throws counts as no keystroke.
      JS_FreeValue(ctx, JS_GetException(ctx));
    }
  }
  if (!text) {
    throw_type_error(ctx, fmt::format(fmt::runtime(kNeedsKeystroke), operation));
    return std::nullopt;
  }
  // The flag decides what "mod" stands for: off macOS "mod+shift+k" becomes ctrl+shift+k, so it
  // matches a registration written that way.
  auto parsed = qel_core::input::parse_keystroke_text(*text, st.platform == kMacos);
  if (!parsed) {
    throw_type_error(ctx, fmt::format(fmt::runtime(kBadKeystroke), operation, parsed.error().message));
    return std::nullopt;
  }
  return *parsed;
}

// The command names the root node, which is also where the platform's answers and presses arrive.
dom::JsResult<> queue(JSContext* ctx, messages::WindowCommand command) {
  return dom::push_op(ctx, messages::OpRecord{messages::ViewCommand{messages::ViewCommandKind::Desktop,
                                                                    qel_core::records::kRootNode, std::move(command)}});
}

dom::JsResult<> queue_unregister(JSContext* ctx, uint32_t id) {
  return queue(ctx, messages::WindowCommand{.form = messages::kUnregisterGlobalShortcutForm, .shortcut = {id, {}}});
}

// Resolves a registration's promise, when it still waits, with false.
void settle_false(JSContext* ctx, const handles::HeldValue& answer) {
  if (!answer || is_absent(answer.get())) return;
  JSValue arg = JS_FALSE;
  JS_FreeValue(ctx, JS_Call(ctx, answer.get(), JS_UNDEFINED, 1, &arg));
}

// Takes the entries `withdrawn` names out of the registry (the others keep
// their order), asks the platform to let go of each and settles their
// promises with false. The first failed request's exception is held back
// until all are handled, and answered.
template <class Withdrawn>
std::optional<handles::Value> withdraw(JSContext* ctx, state::JsContextState& st, Withdrawn withdrawn) {
  std::vector<ShortcutEntry> taken;
  {
    // The borrow ends with this block, before a request is queued or a promise function called, so
    // code reached from those calls can borrow the registry again.
    auto entries = st.desktop_registries.shortcuts.borrow_mut();
    std::vector<ShortcutEntry> kept;
    for (ShortcutEntry& entry : *entries) (withdrawn(entry) ? taken : kept).push_back(std::move(entry));
    *entries = std::move(kept);
  }
  std::optional<handles::Value> error;
  // The entries have already left the registry, so a failed request must not stop the loop, or the
  // ids after it would stay registered with the platform.
  for (ShortcutEntry& entry : taken) {
    if (!queue_unregister(ctx, entry.id) && !error) error.emplace(ctx, JS_GetException(ctx));
  }
  for (ShortcutEntry& entry : taken) settle_false(ctx, entry.answer);
  return error;
}

// Undefined is the normal result; otherwise release hands the exception to JS_Throw, which takes
// ownership of it.
JSValue rethrow(JSContext* ctx, std::optional<handles::Value> error) {
  if (!error) return JS_UNDEFINED;
  return JS_Throw(ctx, error->release());
}

JSValue register_shortcut(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  const std::optional<Keystroke> key = read_keystroke(ctx, *st, argc > 0 ? argv[0] : JS_UNDEFINED, "register");
  if (!key) return JS_EXCEPTION;
  const JSValueConst callback = argc > 1 ? argv[1] : JS_UNDEFINED;
  if (!JS_IsFunction(ctx, callback)) return throw_type_error(ctx, kNeedsFunction);

  // The first function resolves and the second rejects. The reject function is freed at once: a
  // refusal resolves the promise with false, and a failure to queue is thrown from the call
  // itself.
  JSValue functions[2];
  handles::Value promise(ctx, JS_NewPromiseCapability(ctx, functions));
  if (promise.is_exception()) return JS_EXCEPTION;
  handles::HeldValue resolve(ctx, functions[0]);
  JS_FreeValue(ctx, functions[1]);
  if (st->platform < kFirstDesktop || st->platform > kLastDesktop) {
    settle_false(ctx, resolve);
    return promise.release();
  }
  // A keystroke registered again replaces the registration before it.
  if (auto error = withdraw(ctx, *st, [&](const ShortcutEntry& e) { return e.key == *key; })) {
    settle_false(ctx, resolve);
    return rethrow(ctx, std::move(error));
  }
  // Drawn from the item callbacks' counter, so a shortcut's id differs from the ids that counter
  // has already given out.
  const uint32_t id = ++st->item_callbacks.counter;
  // Filed before the request is queued, so an id the platform hears about has an entry. From here
  // the entry owns the resolve function, and the failure path below answers the promise through
  // withdraw.
  st->desktop_registries.shortcuts.borrow_mut()->push_back(
      ShortcutEntry{handles::HeldValue::dup(ctx, callback), std::move(resolve), id, *key});
  if (!dom::ensure_menu_handler(ctx) ||
      !queue(ctx, messages::WindowCommand{.form = messages::kRegisterGlobalShortcutForm, .shortcut = {id, *key}})) {
    // Taken out first, because withdraw queues a request and calls a promise function, which may
    // raise exceptions of their own. The script gets this error; one from the cleanup is dropped.
    handles::Value error(ctx, JS_GetException(ctx));
    (void)withdraw(ctx, *st, [id](const ShortcutEntry& e) { return e.id == id; });
    return JS_Throw(ctx, error.release());
  }
  return promise.release();
}

JSValue unregister_shortcut(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  const std::optional<Keystroke> key = read_keystroke(ctx, *st, argc > 0 ? argv[0] : JS_UNDEFINED, "unregister");
  if (!key) return JS_EXCEPTION;
  // A keystroke that parses but has no registration matches no entry, so nothing is queued and the
  // call answers undefined.
  return rethrow(ctx, withdraw(ctx, *st, [&](const ShortcutEntry& e) { return e.key == *key; }));
}

JSValue unregister_all(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  return rethrow(ctx, withdraw(ctx, *st, [](const ShortcutEntry&) { return true; }));
}

}  // namespace

JSValue global_shortcut_value(JSContext* ctx) {
  handles::Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception()) return JS_EXCEPTION;
  struct Method {
    const char* name;
    JSCFunction* function;
    int length;
  };
  constexpr Method kMethods[] = {
      {"register", register_shortcut, 2}, {"unregister", unregister_shortcut, 1}, {"unregisterAll", unregister_all, 0}};
  for (const Method& m : kMethods) {
    // JS_DefinePropertyValueStr consumes the function reference even when it fails, so the early
    // return has nothing to free by hand; the handle releases the half-built object.
    JSValue function = JS_NewCFunction(ctx, m.function, m.name, m.length);
    if (JS_IsException(function) || JS_DefinePropertyValueStr(ctx, object.get(), m.name, function, JS_PROP_C_W_E) < 0) {
      return JS_EXCEPTION;
    }
  }
  return object.release();
}

}  // namespace qel_js::ui::desktop_shortcut
