/*
 * Looks up the fakes for a native module and puts them into its exports. provider_for fetches the
 * list, warn_unknown_exports logs keys that match no export, and apply_to_export replaces a whole
 * export first and then members of whatever now stands in its place. fake_value builds each
 * replacement: script data, or a native function that answers data or forwards its arguments to
 * the host. Failures travel as pending QuickJS exceptions, while a fake that fits nothing is
 * logged or passed over.
 */
#include "qel_js/modules/fakes.h"

#include <algorithm>
#include <span>
#include <string>

#include <fmt/format.h>

#include "qel_js/context/handles.h"
#include "qel_js/context/host_channel.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/protocol/json.h"
#include "qel_js/context/state.h"
#include "qel_util/log.h"

namespace qel_js::modules::fakes {
namespace {

// Without a "." find gives npos and substr keeps the whole key, so "Window" and "Window.open" both
// yield "Window".
std::string_view export_part(std::string_view key) { return key.substr(0, key.find('.')); }

// `call` of `qel/host` for `function`, with the array of the arguments (an
// undefined one as null): its promise. It converts the array itself, so an
// argument it cannot convert rejects the promise with that exception.
JSValue call_host(JSContext* ctx, const std::string& function, int argc, JSValueConst* argv) {
  handles::Value host(ctx, host_channel::host_value(ctx));
  if (host.is_exception()) return JS_EXCEPTION;
  handles::Value call(ctx, JS_GetPropertyStr(ctx, host.get(), "call"));
  if (call.is_exception()) return JS_EXCEPTION;
  handles::Value arguments(ctx, JS_NewArray(ctx));
  if (arguments.is_exception()) return JS_EXCEPTION;
  for (int i = 0; i < argc; ++i) {
    JSValue item = JS_IsUndefined(argv[i]) ? JS_NULL : JS_DupValue(ctx, argv[i]);
    // The call takes over the reference in `item` even when it fails, so the borrowed argument is
    // duplicated above and not freed here.
    if (JS_SetPropertyUint32(ctx, arguments.get(), static_cast<uint32_t>(i), item) < 0) return JS_EXCEPTION;
  }
  handles::Value name(ctx, JS_NewStringLen(ctx, function.data(), function.size()));
  if (name.is_exception()) return JS_EXCEPTION;
  JSValue call_arguments[2] = {name.get(), arguments.get()};
  return JS_Call(ctx, call.get(), host.get(), 2, call_arguments);
}

}  // namespace

std::vector<Fake> provider_for(JSContext* ctx, std::string_view module_name) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return {};
  std::shared_ptr<const FakeProvider> provider;
  {
    auto slot = st->modules.fake_provider.borrow();
    // Copying the shared pointer keeps the provider alive and lets the borrow end before the
    // virtual fakes_for runs.
    provider = *slot;
  }
  return provider ? provider->fakes_for(module_name) : std::vector<Fake>{};
}

void warn_unknown_exports(std::string_view module_name, const std::vector<std::string>& export_names,
                          const std::vector<Fake>& fakes) {
  for (const Fake& fake : fakes) {
    std::string_view name = export_part(fake.key);
    if (std::find(export_names.begin(), export_names.end(), name) == export_names.end())
      QEL_WARN(kLogTarget, kNoSuchExport, module_name, name);
  }
}

JSValue fake_value(JSContext* ctx, JSValueConst replaced, const FakeValue& fake) {
  if (const auto* call = std::get_if<HostCallFake>(&fake)) {
    return native_functions::new_native_function(
        ctx, {"", 0},
        [function = call->function](JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, bool,
                                    std::span<const JSValue>) { return call_host(ctx, function, argc, argv); });
  }
  const qel_util::JsonValue& value = std::get<qel_util::JsonValue>(fake);
  if (!JS_IsFunction(ctx, replaced)) return protocol::json_to_js(ctx, value);
  // A faked function stays a function: each call answers a fresh copy.
  return native_functions::new_native_function(
      ctx, {"", 0}, [value](JSContext* ctx, JSValueConst, int, JSValueConst*, bool, std::span<const JSValue>) {
        return protocol::json_to_js(ctx, value);
      });
}

bool apply_members(JSContext* ctx, JSValueConst target, std::string_view module_name, std::string_view prefix,
                   const std::vector<Fake>& fakes) {
  for (const Fake& fake : fakes) {
    std::string_view key = fake.key;
    if (!key.starts_with(prefix)) continue;
    std::string_view rest = key.substr(prefix.size());
    // With an empty prefix the keys name the target's own properties, and dotted keys are passed
    // over silently. With the prefix "Window." exactly one name must follow, so "Window." and
    // "Window.a.b" are warned about.
    if (prefix.empty()) {
      if (rest.find('.') != std::string_view::npos || !JS_IsObject(target)) continue;
    } else if (rest.empty() || rest.find('.') != std::string_view::npos) {
      QEL_WARN(kLogTarget, kTooDeep, module_name, key);
      continue;
    }
    const std::string member(rest);
    handles::Value current(ctx, JS_IsObject(target) ? JS_GetPropertyStr(ctx, target, member.c_str()) : JS_UNDEFINED);
    if (current.is_exception()) return false;
    // An undefined member, or any member of a target that is no object, is left alone, so a fake
    // replaces but does not add.
    if (current.is_undefined()) {
      if (!prefix.empty()) QEL_WARN(kLogTarget, kNoSuchMember, module_name, key);
      continue;
    }
    JSValue value = fake_value(ctx, current.get(), fake.value);
    if (JS_IsException(value) || JS_DefinePropertyValueStr(ctx, target, member.c_str(), value, JS_PROP_C_W_E) < 0)
      return false;
  }
  return true;
}

JSValue apply_to_export(JSContext* ctx, std::string_view module_name, std::string_view export_name, JSValue value,
                        const std::vector<Fake>& fakes) {
  if (fakes.empty() || JS_IsException(value)) return value;
  // `current` owns the reference passed in: the error returns release it, and release() hands it
  // to the caller.
  handles::Value current(ctx, value);
  for (const Fake& fake : fakes) {
    if (fake.key != export_name) continue;
    JSValue replaced = fake_value(ctx, current.get(), fake.value);
    if (JS_IsException(replaced)) return JS_EXCEPTION;
    current = handles::Value(ctx, replaced);
    break;  // the first one wins
  }
  // The dot keeps the export "Window" from matching keys of "WindowFrame". Members go onto the
  // replaced export, so fakes for "Window" and "Window.open" combine.
  const std::string prefix = fmt::format("{}.", export_name);
  if (!apply_members(ctx, current.get(), module_name, prefix, fakes)) return JS_EXCEPTION;
  return current.release();
}

}  // namespace qel_js::modules::fakes
