#include "qel_js/modules/fakes.h"

#include <algorithm>

#include <fmt/format.h>

#include "qel_js/context/handles.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/protocol/json.h"
#include "qel_js/context/state.h"
#include "qel_util/log.h"

namespace qel_js::modules::fakes {
namespace {

std::string_view export_part(std::string_view key) { return key.substr(0, key.find('.')); }

}  // namespace

std::vector<Fake> provider_for(JSContext* ctx, std::string_view module_name) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return {};
  std::shared_ptr<const FakeProvider> provider;
  {
    auto slot = st->modules.fake_provider.borrow();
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

JSValue fake_value(JSContext* ctx, JSValueConst replaced, const qel_util::JsonValue& fake) {
  if (!JS_IsFunction(ctx, replaced)) return protocol::json_to_js(ctx, fake);
  // A faked function stays a function: each call answers a fresh copy.
  return native_functions::new_native_function(
      ctx, {"", 0}, [fake](JSContext* ctx, JSValueConst, int, JSValueConst*, bool, std::span<const JSValue>) {
        return protocol::json_to_js(ctx, fake);
      });
}

bool apply_members(JSContext* ctx, JSValueConst target, std::string_view module_name, std::string_view prefix,
                   const std::vector<Fake>& fakes) {
  for (const Fake& fake : fakes) {
    std::string_view key = fake.key;
    if (!key.starts_with(prefix)) continue;
    std::string_view rest = key.substr(prefix.size());
    if (prefix.empty()) {
      if (rest.find('.') != std::string_view::npos || !JS_IsObject(target)) continue;
    } else if (rest.empty() || rest.find('.') != std::string_view::npos) {
      QEL_WARN(kLogTarget, kTooDeep, module_name, key);
      continue;
    }
    const std::string member(rest);
    handles::Value current(ctx, JS_IsObject(target) ? JS_GetPropertyStr(ctx, target, member.c_str()) : JS_UNDEFINED);
    if (current.is_exception()) return false;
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
  handles::Value current(ctx, value);
  for (const Fake& fake : fakes) {
    if (fake.key != export_name) continue;
    JSValue replaced = fake_value(ctx, current.get(), fake.value);
    if (JS_IsException(replaced)) return JS_EXCEPTION;
    current = handles::Value(ctx, replaced);
    break;  // the first one wins
  }
  const std::string prefix = fmt::format("{}.", export_name);
  if (!apply_members(ctx, current.get(), module_name, prefix, fakes)) return JS_EXCEPTION;
  return current.release();
}

}  // namespace qel_js::modules::fakes
