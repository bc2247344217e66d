/*
 * Builds the script object through which layout animations are configured, along with the preset
 * values the module exports. A configuration is decoded into a view command and queued; if a
 * callback was given, a timer for the configured duration is set after that. The shortcut
 * functions fetch a named preset and then take the same path. Preset data is held as JSON outside
 * the script engine and converted to script values on each request. Functions that return a
 * `JSValue` hand the caller a reference to free, or the exception marker.
 */
#include "qel_js/animated/layout_animation.h"

#include <utility>
#include <variant>

#include "qel_core/animation/presets.h"
#include "qel_js/animated/classes.h"
#include "qel_js/context/handles.h"
#include "qel_js/dom/dom.h"
#include "qel_js/protocol/command.h"
#include "qel_js/protocol/json.h"

namespace qel_js::animated {
namespace {

using handles::Value;
namespace messages = qel_core::messages;

// The script names no node when it configures an animation, so the command is addressed to this
// fixed id.
constexpr qel_core::records::NodeId kRootNode = 1;

JSValue configure_next_of(JSContext* ctx, JSValueConst config, JSValueConst on_end) {
  // `DecodeThrown` means an exception is already pending and is passed on. `DecodeFailed` carries
  // only a message, which becomes a TypeError here.
  protocol::CommandDecode decoded = protocol::decode_command(ctx, "layoutAnimation", config);
  if (std::holds_alternative<protocol::DecodeThrown>(decoded)) return JS_EXCEPTION;
  if (const auto* failed = std::get_if<protocol::DecodeFailed>(&decoded)) {
    // The message goes in as an argument, so a percent sign in it is not read as a format
    // directive.
    return JS_ThrowTypeError(ctx, "%s", failed->message.c_str());
  }
  if (auto* command = std::get_if<protocol::DecodedCommand>(&decoded)) {
    // Only `data` is moved out, so `code` can still be read from the command on the next line.
    messages::ViewCommand out{command->kind, kRootNode, std::move(command->data)};
    out.code = command->code;
    if (!dom::push_op(ctx, messages::OpRecord{std::move(out)})) return JS_EXCEPTION;
  }
  // The timer is set once the command is queued and does not follow the animation itself:
  // `{duration: 300}` with a callback amounts to `setTimeout(callback, 300)`. `setTimeout` is
  // looked up on the global object at each call, so a replacement installed by a script is used.
  if (JS_IsFunction(ctx, on_end)) {
    Value global(ctx, JS_GetGlobalObject(ctx));
    Value set_timeout(ctx, JS_GetPropertyStr(ctx, global.get(), "setTimeout"));
    if (set_timeout.is_exception()) return JS_EXCEPTION;
    // Reading a property of undefined or null would throw, so a configuration that is not an
    // object gives an undefined duration.
    Value duration(ctx, JS_IsObject(config) ? JS_GetPropertyStr(ctx, config, "duration") : JS_UNDEFINED);
    if (duration.is_exception()) return JS_EXCEPTION;
    JSValueConst arguments[2] = {on_end, duration.get()};
    Value timer(ctx, JS_Call(ctx, set_timeout.get(), JS_UNDEFINED, 2, arguments));
    if (timer.is_exception()) return JS_EXCEPTION;
  }
  return JS_UNDEFINED;
}

JSValue configure_next(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  return configure_next_of(ctx, arg(argc, argv, 0), arg(argc, argv, 1));
}

JSValue or_default(JSContext* ctx, JSValueConst given, const char* fallback) {
  // Only undefined takes the fallback; null is kept as given. Both branches return a reference of
  // their own, which the caller frees.
  return JS_IsUndefined(given) ? JS_NewString(ctx, fallback) : JS_DupValue(ctx, given);
}

// {duration, create {type, property}, update {type}, delete {type, property}}.
JSValue create(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  // `create(300)` gives duration 300, type "easeInEaseOut" in all three parts, and property
  // "opacity" in `create` and `delete`; `update` has no property.
  Value type(ctx, or_default(ctx, arg(argc, argv, 1), "easeInEaseOut"));
  Value property(ctx, or_default(ctx, arg(argc, argv, 2), "opacity"));
  Value out(ctx, JS_NewObject(ctx));
  Value made_create(ctx, JS_NewObject(ctx));
  Value made_update(ctx, JS_NewObject(ctx));
  Value made_delete(ctx, JS_NewObject(ctx));
  if (type.is_exception() || property.is_exception() || out.is_exception() || made_create.is_exception() ||
      made_update.is_exception() || made_delete.is_exception()) {
    return JS_EXCEPTION;
  }
  const auto set = [ctx](JSValueConst object, const char* key, JSValueConst value) {
    // Setting a property consumes the value passed, even on failure. The duplicate keeps the
    // handles valid, since `type` is stored three times, and leaves the borrowed arguments alone.
    return JS_SetPropertyStr(ctx, object, key, JS_DupValue(ctx, value)) >= 0;
  };
  if (!set(made_create.get(), "type", type.get()) || !set(made_create.get(), "property", property.get()) ||
      !set(made_update.get(), "type", type.get()) || !set(made_delete.get(), "type", type.get()) ||
      !set(made_delete.get(), "property", property.get()) || !set(out.get(), "duration", arg(argc, argv, 0)) ||
      !set(out.get(), "create", made_create.get()) || !set(out.get(), "update", made_update.get()) ||
      !set(out.get(), "delete", made_delete.get())) {
    return JS_EXCEPTION;
  }
  return out.release();
}

// Each name is both the function's name on the object and the key of its preset. The loop in
// `layout_animation_object` passes the index as magic and has to cover the same number of entries.
constexpr const char* kShortcuts[] = {"easeInEaseOut", "linear", "spring"};

// magic: the index in kShortcuts.
JSValue shortcut(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int which) noexcept {
  Value presets(ctx, presets_entry(ctx, "presets"));
  Value config(ctx, JS_IsObject(presets.get()) ? JS_GetPropertyStr(ctx, presets.get(), kShortcuts[which])
                                                : JS_UNDEFINED);
  if (config.is_exception()) return JS_EXCEPTION;
  // The configuration is fixed, so the script's first argument is the callback: `spring(done)`
  // acts like `configureNext` with the `spring` preset and `done`.
  return configure_next_of(ctx, config.get(), arg(argc, argv, 0));
}

// An object with one property per element of the entry's list, named by
// the element's string form.
JSValue names_object(JSContext* ctx, std::string_view key) {
  Value list(ctx, presets_entry(ctx, key));
  Value out(ctx, JS_NewObject(ctx));
  if (out.is_exception()) return JS_EXCEPTION;
  // An entry that does not exist comes back as null and gives an empty object.
  if (!JS_IsArray(list.get())) return out.release();
  int64_t length = 0;
  if (JS_GetLength(ctx, list.get(), &length) < 0) return JS_EXCEPTION;
  for (int64_t i = 0; i < length; ++i) {
    Value element(ctx, JS_GetPropertyInt64(ctx, list.get(), i));
    if (element.is_exception()) return JS_EXCEPTION;
    // The name is made first because setting the property takes over the element: the list ["a",
    // "b"] becomes {a: "a", b: "b"}. The atom is freed before the result is checked, so both
    // outcomes release it.
    JSAtom name = JS_ValueToAtom(ctx, element.get());
    if (name == JS_ATOM_NULL) return JS_EXCEPTION;
    const int set = JS_SetProperty(ctx, out.get(), name, element.release());
    JS_FreeAtom(ctx, name);
    if (set < 0) return JS_EXCEPTION;
  }
  return out.release();
}

}  // namespace

JSValue presets_entry(JSContext* ctx, std::string_view key) {
  const qel_util::JsonValue entry = qel_core::animation::presets_json_entry(key);
  // An entry that is missing gives null, while `motion_preset_entry` answers undefined for an
  // unknown name.
  return entry.is_null() ? JS_NULL : protocol::json_to_js(ctx, entry);
}

JSValue motion_preset_entry(JSContext* ctx, std::string_view name) {
  const qel_core::animation::MotionPreset* preset = qel_core::animation::find_motion_preset(name);
  return preset == nullptr ? JS_UNDEFINED : protocol::json_to_js(ctx, qel_core::animation::motion_preset_json(*preset));
}

JSValue layout_animation_object(JSContext* ctx) {
  Value out(ctx, JS_NewObject(ctx));
  if (out.is_exception()) return JS_EXCEPTION;
  const auto put = [&](const char* key, JSValue value) {
    // Takes over `value` in every case. An exception marker holds nothing to free, and the chained
    // conditions below stop at the first failure, so no further value is made while an exception
    // is pending.
    return !JS_IsException(value) && JS_SetPropertyStr(ctx, out.get(), key, value) >= 0;
  };
  if (!put("configureNext", JS_NewCFunction(ctx, configure_next, "configureNext", 2)) ||
      !put("create", JS_NewCFunction(ctx, create, "create", 3)) || !put("Types", names_object(ctx, "types")) ||
      !put("Properties", names_object(ctx, "properties")) || !put("Presets", presets_entry(ctx, "presets"))) {
    return JS_EXCEPTION;
  }
  for (int i = 0; i < 3; ++i) {
    if (!put(kShortcuts[i], JS_NewCFunctionMagic(ctx, shortcut, kShortcuts[i], 1, JS_CFUNC_generic_magic, i))) {
      return JS_EXCEPTION;
    }
  }
  return out.release();
}

JSValue motions_value(JSContext* ctx) { return presets_entry(ctx, "motions"); }

}  // namespace qel_js::animated
