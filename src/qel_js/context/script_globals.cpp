/*
 * Puts the host's own entries on the global object and saves or restores single globals. If and
 * Each turn their props into arguments for bodies registered per thread, which must be set before
 * a script calls them. `process` starts as an accessor, and the first read or write of it runs
 * install_process, which swaps in the module's object. The Buffer allocators are wrapped as they
 * stand when guard_buffer_allocators runs, so Buffer has to be on the global by then.
 */
#include "qel_js/context/script_globals.h"

#include <fmt/format.h>

#include "qel_js/host/errors.h"
#include "qel_js/host/host.h"
#include "qel_js/modules/exports.h"
#include "qel_js/context/state.h"
#include "qel_util/panic.h"

namespace qel_js::inline context::script_globals {
namespace {

constexpr const char* kNulInName = "no NUL in a global's name";

struct ControlFlow {
  native_functions::SyncBody cond;
  native_functions::SyncBody each;
};
// One pair for each thread, shared by all contexts that run on it. Bodies registered on one thread
// are not seen from another, where the components would throw the ReferenceError of call_body.
ControlFlow& control_flow() {
  thread_local ControlFlow bodies;
  return bodies;
}

// Calls a registered body with `args` as its arguments.
JSValue call_body(JSContext* ctx, const native_functions::SyncBody& body, const char* name, int argc, JSValue* argv) {
  if (!body) {
    std::string message = fmt::format(kNoControlFlow, name);
    return JS_ThrowReferenceError(ctx, "%s", message.c_str());
  }
  return native_functions::call_sync(ctx, body, JS_UNDEFINED, argc, argv);
}

// Reads none of the props itself. The body gets three getter functions and decides which to call,
// so the branch not taken need not be evaluated, and a getter called again sees the property's
// present value. The handles free the getters after the call; the body only borrows them.
JSValue if_component(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst props = argc > 0 ? argv[0] : JS_UNDEFINED;
  handles::Value when(ctx, property_getter(ctx, props, "when"));
  if (when.is_exception()) return JS_EXCEPTION;
  handles::Value children(ctx, property_getter(ctx, props, "children"));
  if (children.is_exception()) return JS_EXCEPTION;
  handles::Value otherwise(ctx, property_getter(ctx, props, "else"));
  if (otherwise.is_exception()) return JS_EXCEPTION;
  JSValue args[3] = {when.get(), children.get(), otherwise.get()};
  return call_body(ctx, control_flow().cond, "cond", 3, args);
}

// Only `of` is passed as a getter. `children` and `key` are read once, here, so a getter on the
// props object that throws ends the call before the body runs. Props that are no object give
// undefined for both.
JSValue each_component(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst props = argc > 0 ? argv[0] : JS_UNDEFINED;
  handles::Value of(ctx, property_getter(ctx, props, "of"));
  if (of.is_exception()) return JS_EXCEPTION;
  handles::Value children(ctx, JS_IsObject(props) ? JS_GetPropertyStr(ctx, props, "children") : JS_UNDEFINED);
  if (children.is_exception()) return JS_EXCEPTION;
  handles::Value key(ctx, JS_IsObject(props) ? JS_GetPropertyStr(ctx, props, "key") : JS_UNDEFINED);
  if (key.is_exception()) return JS_EXCEPTION;
  JSValue args[3] = {of.get(), children.get(), key.get()};
  return call_body(ctx, control_flow().each, "each", 3, args);
}

JSValue process_get(JSContext* ctx, JSValueConst, int, JSValueConst*, bool, std::span<const JSValue>) {
  // The install deletes the accessor this function belongs to, so the read below finds a plain
  // property instead of calling this getter again.
  if (!install_process(ctx)) return JS_EXCEPTION;
  handles::Value global = handles::global_object(ctx);
  return JS_GetPropertyStr(ctx, global.get(), "process");
}

JSValue process_set(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, bool, std::span<const JSValue>) {
  if (argc < 1) return JS_ThrowTypeError(ctx, "process: expected 1 argument, got 0");
  // Installing first removes the accessor; otherwise the assignment below would call this setter
  // again. The value is duplicated because JS_SetPropertyStr consumes the reference it is given,
  // while argv is only borrowed.
  if (!install_process(ctx)) return JS_EXCEPTION;
  handles::Value global = handles::global_object(ctx);
  if (JS_SetPropertyStr(ctx, global.get(), "process", JS_DupValue(ctx, argv[0])) < 0) return JS_EXCEPTION;
  return JS_UNDEFINED;
}

// The body of the three Buffer wrappers: bound to the wrapped function, the
// display name and the flag (0 alloc, 1 the unsafe two).
JSValue buffer_guard(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, bool, std::span<const JSValue> bound) {
  JSValueConst wrapped = bound[0];
  handles::CString name(ctx, bound[1]);
  int32_t flag = 0;
  JS_ToInt32(ctx, &flag, bound[2]);
  state::JsContextState* st = state::context_state(ctx);
  // Without a context state or host the limit counts as 0, which buffer_limit turns into
  // kMaxBufferLimit.
  const uint64_t vm_limit = st && st->shared->host ? st->shared->host->heap_limit : 0;
  const uint64_t limit = buffer_limit(vm_limit);
  // Only a number above the limit is refused here. Other types go on to the wrapped function, and
  // so do NaN and negative numbers, for which the comparison is false.
  if (argc > 0 && JS_IsNumber(argv[0])) {
    double size = 0;
    JS_ToFloat64(ctx, &size, argv[0]);
    if (size > static_cast<double>(limit)) {
      std::string message =
          fmt::format(kBufferTooLarge, name.view(), host::describe_value(ctx, argv[0]), limit);
      if (message.size() > 255) {
        // `message[cut]` is the first byte to be dropped. While it is a UTF-8 continuation byte
        // the cut moves back, so no character is split: with a three-byte character at bytes 254
        // to 256, the cut goes from 255 to 254 and the whole character is left out.
        size_t cut = 255;
        while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
        message.resize(cut);
      }
      qel_core::system::ServiceError error =
          qel_core::system::plain_error(qel_core::system::ErrorKind::RangeError, std::move(message));
      qel_core::system::set_error_prop(error, "code", std::string(kOutOfRangeCode));
      return host::throw_service_error(ctx, std::move(error));
    }
  }
  // alloc passes on up to three arguments, the unsafe two the size alone. `alloc(8, 1)` gives a
  // count of 2; `alloc()` gives 0, raised to 1, so the wrapped function sees an explicit
  // undefined.
  JSValue args[3] = {argc > 0 ? argv[0] : JS_UNDEFINED, JS_UNDEFINED, JS_UNDEFINED};
  int count = 1;
  if (flag == 0) {
    count = std::min(argc, 3);
    for (int i = 1; i < count; ++i) args[i] = argv[i];
    if (count < 1) count = 1;
  }
  return JS_Call(ctx, wrapped, JS_UNDEFINED, count, args);
}

}  // namespace

void set_control_flow_bodies(native_functions::SyncBody cond, native_functions::SyncBody each) {
  control_flow() = ControlFlow{std::move(cond), std::move(each)};
}

// Makes a function that reads `key` from `object` anew at each call, or gives undefined when
// `object` is no object. The bound duplicate keeps the object alive as long as the function.
JSValue property_getter(JSContext* ctx, JSValueConst object, std::string_view key) {
  std::vector<JSValue> bound = {JS_DupValue(ctx, object), JS_NewStringLen(ctx, key.data(), key.size())};
  return native_functions::new_native_function(
      ctx, {"", 0},
      [](JSContext* ctx, JSValueConst, int, JSValueConst*, bool, std::span<const JSValue> bound) -> JSValue {
        if (!JS_IsObject(bound[0])) return JS_UNDEFINED;
        JSAtom atom = JS_ValueToAtom(ctx, bound[1]);
        JSValue value = JS_GetProperty(ctx, bound[0], atom);
        JS_FreeAtom(ctx, atom);
        return value;
      },
      std::move(bound));
}

bool install_control_flow(JSContext* ctx, JSValueConst global) {
  using Fn = JSValue (*)(JSContext*, JSValueConst, int, JSValueConst*) noexcept;
  const std::pair<const char*, Fn> components[] = {{"If", if_component}, {"Each", each_component}};
  for (const auto& [name, fn] : components) {
    JSValue made = JS_NewCFunction(ctx, fn, name, 1);
    // JS_SetPropertyStr frees `made` even when it fails, so there is nothing to release on the way
    // out.
    if (JS_IsException(made) || JS_SetPropertyStr(ctx, global, name, made) < 0) return false;
  }
  return true;
}

bool install_process_accessor(JSContext* ctx, JSValueConst global) {
  JSValue getter = native_functions::new_native_function(ctx, {"get process", 0}, process_get);
  if (JS_IsException(getter)) return false;
  JSValue setter = native_functions::new_native_function(ctx, {"set process", 1}, process_set);
  if (JS_IsException(setter)) {
    // JS_DefinePropertyGetSet takes over both functions, but it is not reached on this path, so
    // the getter is freed by hand.
    JS_FreeValue(ctx, getter);
    return false;
  }
  JSAtom atom = JS_NewAtom(ctx, "process");
  // Configurable is needed, not just customary: install_process has to delete this property later.
  int defined = JS_DefinePropertyGetSet(ctx, global, atom, getter, setter, JS_PROP_CONFIGURABLE | JS_PROP_ENUMERABLE);
  JS_FreeAtom(ctx, atom);
  return defined >= 0;
}

bool install_process(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) {
    JS_ThrowInternalError(ctx, "%s", kNoProcessModule);
    return false;
  }
  if (st->shared->process_installed) return true;
  st->shared->process_installed = true;
  handles::Value global = handles::global_object(ctx);
  JSAtom atom = JS_NewAtom(ctx, "process");
  // The accessor must go before the object is set, or JS_SetPropertyStr would call process_set
  // instead of creating a plain property. JS_PROP_THROW turns a refused deletion into a pending
  // exception, which the caller passes on.
  int deleted = JS_DeleteProperty(ctx, global.get(), atom, JS_PROP_THROW);
  JS_FreeAtom(ctx, atom);
  if (deleted < 0) return false;
  const native_functions::FunctionSet* set = nullptr;
  for (const auto& library : st->modules.libraries) {
    if (library.name() != "process") continue;
    // Takes the first set of the library that is both spread and default; later matches are
    // ignored.
    for (const auto* s : library.sets)
      if (set == nullptr && s->spread && s->is_default) set = s;
  }
  if (set == nullptr) {
    JS_ThrowInternalError(ctx, "%s", kNoProcessModule);
    return false;
  }
  JSValue object = modules::exports::set_object(ctx, st->modules, "process", *set);
  if (JS_IsException(object)) return false;
  return JS_SetPropertyStr(ctx, global.get(), "process", object) >= 0;
}

// A limit of 0 means the VM has none, so the result is kMaxBufferLimit, as it is for a VM limit
// above that. Any other VM limit is used as it is.
uint64_t buffer_limit(uint64_t vm_limit) {
  return vm_limit >= 1 && vm_limit <= kMaxBufferLimit ? vm_limit : kMaxBufferLimit;
}

bool guard_buffer_allocators(JSContext* ctx, JSValueConst global) {
  handles::Value buffer = handles::property(ctx, global, "Buffer");
  if (buffer.is_exception()) return false;
  // A context without Buffer has nothing to guard, which counts as success.
  if (!JS_IsObject(buffer.get())) return true;
  const std::tuple<const char*, const char*, int> wrappers[] = {
      {"alloc", "Buffer.alloc", 0}, {"allocUnsafe", "Buffer.allocUnsafe", 1}, {"allocUnsafeSlow", "Buffer.allocUnsafeSlow", 1}};
  for (const auto& [member, display, flag] : wrappers) {
    handles::Value original = handles::property(ctx, buffer.get(), member);
    if (original.is_exception()) return false;
    if (!JS_IsFunction(ctx, original.get())) continue;
    // The original's reference moves into the guard, which keeps it callable after the property is
    // overwritten. A second run on the same global would wrap the guards themselves.
    std::vector<JSValue> bound = {original.release(), JS_NewString(ctx, display), JS_NewInt32(ctx, flag)};
    JSValue guard = native_functions::new_native_function(ctx, {display, flag == 0 ? 3 : 1}, buffer_guard,
                                                          std::move(bound));
    if (JS_IsException(guard) || JS_SetPropertyStr(ctx, buffer.get(), member, guard) < 0) return false;
  }
  return true;
}

// Three outcomes: an error with the exception pending, a descriptor with `present` false, or a
// filled one. An accessor is reported by its functions and is not called.
std::expected<Descriptor, std::monostate> own_descriptor(JSContext* ctx, std::string_view name) {
  if (name.find('\0') != std::string_view::npos) qel_util::invariant_stop(kNulInName);
  handles::Value global = handles::global_object(ctx);
  JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
  JSPropertyDescriptor desc;
  int found = JS_GetOwnProperty(ctx, &desc, global.get(), atom);
  JS_FreeAtom(ctx, atom);
  if (found < 0) return std::unexpected(std::monostate{});
  Descriptor out;
  // QuickJS fills `desc` only when the property exists, so its fields must not be read before this
  // point.
  if (found == 0) return out;
  out.present = true;
  out.flags = desc.flags;
  // The handles take over the references JS_GetOwnProperty gave out. For an accessor the value is
  // undefined; for a plain property the getter and setter are.
  out.value = handles::Value(ctx, desc.value);
  out.getter = handles::Value(ctx, desc.getter);
  out.setter = handles::Value(ctx, desc.setter);
  return out;
}

// Puts a global back as own_descriptor found it, deleting it if it was absent. No JS_PROP_THROW is
// passed, so a change the engine refuses gives 0 and still returns true; false means an exception.
bool restore_descriptor(JSContext* ctx, std::string_view name, const Descriptor& d) {
  handles::Value global = handles::global_object(ctx);
  JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
  int result;
  if (!d.present) {
    result = JS_DeleteProperty(ctx, global.get(), atom, 0);
  } else {
    // Keeps the three attribute bits and drops the rest. The HAS_ flags below make the engine
    // apply an attribute even where its bit is clear: if the saved property was not enumerable and
    // the present one is, JS_PROP_HAS_ENUMERABLE without JS_PROP_ENUMERABLE turns it off, where
    // leaving out both would keep it on.
    const int bits = d.flags & (JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE | JS_PROP_ENUMERABLE);
    if (d.flags & JS_PROP_GETSET) {
      result = JS_DefineProperty(ctx, global.get(), atom, JS_UNDEFINED, d.getter.get(), d.setter.get(),
                                 JS_PROP_HAS_GET | JS_PROP_HAS_SET | JS_PROP_HAS_CONFIGURABLE |
                                     JS_PROP_HAS_ENUMERABLE | bits);
    } else {
      result = JS_DefineProperty(ctx, global.get(), atom, d.value.get(), JS_UNDEFINED, JS_UNDEFINED,
                                 JS_PROP_HAS_VALUE | JS_PROP_HAS_WRITABLE | JS_PROP_HAS_CONFIGURABLE |
                                     JS_PROP_HAS_ENUMERABLE | bits);
    }
  }
  JS_FreeAtom(ctx, atom);
  return result >= 0;
}

}  // namespace qel_js::context::script_globals
