#include "qel_js/context/engine_context.h"

#include "qel_js/dom/dom.h"

#include <memory>
#include <string>

#include "qel_js/context/engine_additions.h"
#include "qel_js/context/globals.h"
#include "qel_js/context/handles.h"
#include "qel_js/modules/chunks.h"
#include "qel_js/modules/library_record.h"
#include "qel_js/context/script_globals.h"
#include "qel_js/context/prelude_source.h"
#include "qel_js/host/compiled_scripts.h"
#include "qel_js/ui/events.h"
#include "qel_js/ui/signals.h"
#include "qel_js/services/runtime.h"
#include "qel_js/standard/node_modules.h"
#include "qel_js/context/timers.h"
#include "qel_js/web/format/locale_methods.h"
#include "qel_js/web/globals.h"
#include "qel_js/web/operations.h"
#include "qel_util/log.h"

namespace qel_js::inline context::engine_context {

const std::array<const char*, 5> kElementClassNames = {"Node", "EachRows", "Each", "Shown", "Context"};

const std::array<std::pair<const char*, int>, 28> kNodeMethods = {{
    {"focus", 0},         {"blur", 0},
    {"clearSelection", 0}, {"selectAll", 0},
    {"setSelection", 2},  {"insertText", 1},
    {"commitComposition", 0}, {"command", 2},
    {"scrollTo", 1},      {"zoomTo", 1},
    {"scrollToOffset", 1}, {"scrollToIndex", 1},
    {"scrollToEnd", 1},   {"measure", 0},
    {"measureScrollPosition", 0}, {"animateLayout", 1},
    {"reveal", 1},        {"reload", 0},
    {"goBack", 0},        {"goForward", 0},
    {"stopLoading", 0},   {"evaluate", 2},
    {"injectJavaScript", 1}, {"postMessage", 1},
    {"sendInput", 1},     {"load", 1},
    {"seek", 1},          {"decideDownload", 2},
}};

namespace {

// The form factor of a desktop in the platform description.
constexpr uint8_t kDesktopFormFactor = 4;

thread_local bool t_engine_thread_marker = false;
thread_local state::ElementClassHooks t_element_hooks;

// The body of every node method; the method's index is the magic.
JSValue node_method(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, int magic) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->element_hooks.node_method == nullptr) return JS_ThrowTypeError(ctx, "%s", kNotANode);
  const char* name = kNodeMethods[static_cast<size_t>(magic)].first;
  // `evaluate` and `decideDownload` answer a `this` that is no Node with a
  // rejected promise, which the method itself makes; the others throw here.
  const std::string_view method(name);
  if (JS_GetClassID(this_val) != st->element_classes[0] && method != "evaluate" && method != "decideDownload")
    return JS_ThrowTypeError(ctx, "%s", kNotANode);
  return st->element_hooks.node_method(ctx, this_val, name, argc, argv);
}

// The element classes and the Node prototype.
bool register_element_classes(JSContext* ctx, state::JsContextState& st) {
  JSRuntime* rt = JS_GetRuntime(ctx);
  st.element_hooks = t_element_hooks;
  // Node records are freed by the element bindings' finalizer, whatever
  // else the installed hooks hold.
  dom::complete_class_hooks(st.element_hooks);
  for (size_t i = 0; i < kElementClassNames.size(); ++i) {
    JSClassDef def{kElementClassNames[i], st.element_hooks.finalizer[i], st.element_hooks.mark[i],
                   st.element_hooks.call[i], nullptr};
    JS_NewClassID(rt, &st.element_classes[i]);
    if (JS_NewClass(rt, st.element_classes[i], &def) < 0) {
      JS_ThrowInternalError(ctx, "could not register the class %s", kElementClassNames[i]);
      return false;
    }
  }
  // Each and Context instances are callable: their prototype is
  // Function.prototype.
  JS_SetClassProto(ctx, st.element_classes[2], JS_GetFunctionProto(ctx));
  JS_SetClassProto(ctx, st.element_classes[4], JS_GetFunctionProto(ctx));
  handles::Value methods(ctx, JS_NewObject(ctx));
  if (methods.is_exception()) return false;
  for (size_t i = 0; i < kNodeMethods.size(); ++i) {
    const auto& [name, length] = kNodeMethods[i];
    JSValue fn = JS_NewCFunctionMagic(ctx, node_method, name, length, JS_CFUNC_generic_magic, static_cast<int>(i));
    if (JS_IsException(fn) || JS_SetPropertyStr(ctx, methods.get(), name, fn) < 0) return false;
  }
  JS_SetClassProto(ctx, st.element_classes[0], methods.release());
  return true;
}

// The error of a failed step: the pending exception's report text.
qel_util::Error pending_error(JSContext* ctx) {
  handles::Value exception = handles::take_exception(ctx);
  return qel_util::Error{host::script_error_from_exception(ctx, exception.get()).text};
}

bool assign_global(JSContext* ctx, JSValueConst global, const char* name, JSValue value) {
  if (JS_IsException(value)) return false;
  return JS_SetPropertyStr(ctx, global, name, value) >= 0;
}

// --- console --------------------------------------------------------------

JSValue console_write(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic) noexcept {
  const auto level = static_cast<qel_util::log::Level>(magic);
  if (!qel_util::log::would_log(level, host::kLogTarget)) return JS_UNDEFINED;
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    line += host::describe_value(ctx, argv[i]);
  }
  qel_util::log::write(level, host::kLogTarget, std::source_location::current(), "{}", line);
  return JS_UNDEFINED;
}

bool install_console(JSContext* ctx, JSValueConst global) {
  using qel_util::log::Level;
  handles::Value console(ctx, JS_NewObject(ctx));
  if (console.is_exception()) return false;
  const std::pair<const char*, Level> methods[] = {
      {"log", Level::Info}, {"info", Level::Info}, {"debug", Level::Debug}, {"warn", Level::Warn}, {"error", Level::Error}};
  for (const auto& [name, level] : methods) {
    JSValue fn = JS_NewCFunctionMagic(ctx, console_write, name, 0, JS_CFUNC_generic_magic,
                                  static_cast<int>(level));
    if (!assign_global(ctx, console.get(), name, fn)) return false;
  }
  return assign_global(ctx, global, "console", console.release());
}

// --- timers -----------------------------------------------------------------

using SharedRef = qel_util::Rc<host::JsHostShared>;

void release_shared(void* opaque) noexcept { std::unique_ptr<SharedRef> owned(static_cast<SharedRef*>(opaque)); }

host::JsHostShared& shared_of(void* opaque) { return **static_cast<SharedRef*>(opaque); }

JSValue timer_set(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic, void* opaque) noexcept {
  host::JsHostShared& shared = shared_of(opaque);
  return timers::set(ctx, shared.timers, shared.clock(), magic != 0, argc, argv);
}
JSValue timer_clear(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, void* opaque) noexcept {
  timers::clear(shared_of(opaque).timers, argc > 0 ? timers::id_argument(ctx, argv[0]) : std::nullopt);
  return JS_UNDEFINED;
}
JSValue frame_request(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, void* opaque) noexcept {
  return timers::request_frame(ctx, shared_of(opaque).timers, argc, argv);
}
JSValue frame_cancel(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, void* opaque) noexcept {
  timers::cancel_frame(shared_of(opaque).timers, argc > 0 ? timers::id_argument(ctx, argv[0]) : std::nullopt);
  return JS_UNDEFINED;
}

// A native function bound to a counted reference of the shared record.
JSValue bound_to_shared(JSContext* ctx, JSCClosure* body, const char* name, int length, int magic,
                        const SharedRef& shared) {
  auto ref = std::make_unique<SharedRef>(shared);
  JSValue fn = JS_NewCClosure(ctx, body, name, release_shared, length, magic, ref.get());
  // On success the function owns the reference and releases it when it is
  // finalized.
  if (!JS_IsException(fn)) (void)ref.release();
  return fn;
}

bool install_timers(JSContext* ctx, JSValueConst global, const SharedRef& shared) {
  return assign_global(ctx, global, "setTimeout", bound_to_shared(ctx, timer_set, "setTimeout", 1, 0, shared)) &&
         assign_global(ctx, global, "setInterval", bound_to_shared(ctx, timer_set, "setInterval", 1, 1, shared)) &&
         assign_global(ctx, global, "requestAnimationFrame",
                       bound_to_shared(ctx, frame_request, "requestAnimationFrame", 1, 0, shared)) &&
         assign_global(ctx, global, "cancelAnimationFrame",
                       bound_to_shared(ctx, frame_cancel, "cancelAnimationFrame", 1, 0, shared)) &&
         assign_global(ctx, global, "clearTimeout", bound_to_shared(ctx, timer_clear, "clearTimeout", 1, 0, shared)) &&
         assign_global(ctx, global, "clearInterval",
                       bound_to_shared(ctx, timer_clear, "clearInterval", 1, 0, shared));
}

// --- environment slots ------------------------------------------------------

JSValue slot_initial_value(JSContext* ctx, size_t slot) {
  switch (slot) {
    case 13:
    case 21:
      return JS_NewArray(ctx);
    case 14:
      return JS_FALSE;
    case 15:
    case 22:
      return JS_NULL;
    default:
      return JS_UNDEFINED;
  }
}

// Calls the signal bound as its datum with no arguments.
JSValue slot_getter(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  return JS_Call(ctx, data[0], JS_UNDEFINED, 0, nullptr);
}

bool make_environment_slots(JSContext* ctx, state::JsContextState& st) {
  for (size_t slot = 0; slot < state::kEnvironmentSlots; ++slot) {
    handles::Value initial(ctx, slot_initial_value(ctx, slot));
    if (initial.is_exception()) return false;
    handles::Value signal(ctx, signals::new_signal_object(ctx, st, initial.get()));
    if (signal.is_exception()) return false;
    st.environment_slots[slot] = *signals::live_signal(ctx, st, signal.get());
    JSValue bound = signal.get();
    handles::Value getter(ctx, JS_NewCFunctionData(ctx, slot_getter, 0, 0, 1, &bound));
    if (getter.is_exception()) return false;
    handles::Value memo(ctx, signals::new_memo_object(ctx, st, getter.get()));
    if (memo.is_exception()) return false;
    st.environment_signals[slot] = handles::HeldValue(std::move(signal));
    st.environment_memos[slot] = handles::HeldValue(std::move(memo));
    st.environment_accessors[slot] = handles::HeldValue(std::move(getter));
  }
  handles::Value zero(ctx, signals::new_signal_object(ctx, st, JS_NewInt32(ctx, 0)));
  if (zero.is_exception()) return false;
  st.zero_signal = *signals::live_signal(ctx, st, zero.get());
  st.zero_signal_object = handles::HeldValue(std::move(zero));
  // The theme revision, which `token` reads.
  handles::Value theme(ctx, signals::new_signal_object(ctx, st, JS_NewInt32(ctx, 0)));
  if (theme.is_exception()) return false;
  st.app.theme_revision_signal = *signals::live_signal(ctx, st, theme.get());
  st.app.theme_revision_object = handles::HeldValue(std::move(theme));
  return true;
}


// Freezes each prototype the hardening prelude lists (its completion
// value, an array of them) as a shared intrinsic of the engine's.
bool freeze_intrinsics(JSContext* ctx, JSValueConst listed) {
  int64_t count = 0;
  if (!JS_IsArray(listed) || JS_GetLength(ctx, listed, &count) < 0) {
    JS_ThrowInternalError(ctx, "the hardening prelude did not list the prototypes to freeze");
    return false;
  }
  for (int64_t i = 0; i < count; ++i) {
    handles::Value proto(ctx, JS_GetPropertyInt64(ctx, listed, i));
    if (proto.is_exception() || JS_FreezeIntrinsic(ctx, proto.get()) < 0) return false;
  }
  return true;
}
}  // namespace

void mark_engine_thread(bool present) { t_engine_thread_marker = present; }

void set_element_class_hooks(const state::ElementClassHooks& hooks) { t_element_hooks = hooks; }

void add_libraries(modules::loader::ModuleTable& table,
                   std::span<const qel_core::components::library::ComponentLibrary> component_libraries) {
  table.libraries = services::runtime::runtime_libraries();
  for (modules::loader::LibraryRecord& library : modules::loader::process_libraries())
    table.libraries.push_back(std::move(library));
  table.first_application_library = table.libraries.size();
  modules::loader::append_component_libraries(table.libraries, component_libraries);
}

qel_util::Result<void> set_up(JSContext* ctx, const SetUpOptions& options) {
  // The per-context state and the reactive classes.
  auto owned = std::make_unique<state::JsContextState>();
  owned->shared = options.shared;
  owned->no_code_from_strings = options.no_code_from_strings != 0;
  owned->engine_thread_marker = t_engine_thread_marker;
  owned->url = options.url;
  // The runner is a Windows desktop; the platform snapshot writes the same.
  owned->platform = kWindowsPlatform;
  owned->desktop = true;
  // Until an environment says more, `platform` tells the platform byte and,
  // on a desktop, the desktop form factor.
  owned->platform_description.index = owned->platform;
  owned->platform_description.form_factor = owned->desktop ? kDesktopFormFactor : 0;
  owned->reactive = qel_core::reactive::try_current_runtime();
  if (owned->reactive == nullptr) return qel_util::fail("{}", qel_core::reactive::kNoRuntimeMessage);
  state::JsContextState& st = state::attach(ctx, std::move(owned));
  if (!signals::register_classes(ctx, st)) return std::unexpected(pending_error(ctx));
  if (!register_element_classes(ctx, st)) return std::unexpected(pending_error(ctx));
  // The root node, id 1.
  auto root = dom::make_root_node(ctx);
  if (!root) return std::unexpected(pending_error(ctx));
  st.root_node = handles::HeldValue(ctx, *root);

  if (!native_functions::register_generic_classes(ctx, st.natives)) return std::unexpected(pending_error(ctx));
  // The libraries visible to the context: the runtime modules, the other
  // process-wide ones, then the application's.
  add_libraries(st.modules, options.component_libraries);
  modules::loader::append_libraries(st.modules.libraries, options.extra_libraries);

  // The environment slots.
  if (!make_environment_slots(ctx, st)) return std::unexpected(pending_error(ctx));

  handles::Value global = handles::global_object(ctx);
  // console, the lazy globals, the timers.
  if (!install_console(ctx, global.get())) return std::unexpected(pending_error(ctx));
  if (!web::globals::define_lazy_globals(ctx, global.get())) return std::unexpected(pending_error(ctx));
  if (!modules::chunks::install_import(ctx, global.get())) return std::unexpected(pending_error(ctx));
  if (!script_globals::install_control_flow(ctx, global.get())) return std::unexpected(pending_error(ctx));
  if (!install_timers(ctx, global.get(), options.shared)) return std::unexpected(pending_error(ctx));
  // The engine's operations the web classes use, before any script can
  // replace them.
  if (!web::operations::take(ctx, global.get())) return std::unexpected(pending_error(ctx));
  // The node-compatible global `Buffer`, whose allocators get the size
  // guard.
  if (!standard::node_modules::install_buffer_global(ctx, global.get())) return std::unexpected(pending_error(ctx));
  if (!script_globals::guard_buffer_allocators(ctx, global.get())) return std::unexpected(pending_error(ctx));
  // Element events enter through the host's element-event entry.
  if (!st.touch_dispatcher) st.touch_dispatcher = events::dispatch_from_entry;
  if (!script_globals::install_process_accessor(ctx, global.get())) return std::unexpected(pending_error(ctx));

  // The locale methods of Date, Number and BigInt, before the prelude
  // freezes their prototypes.
  if (!web::format::locale_methods::install(ctx, global.get())) return std::unexpected(pending_error(ctx));

  // The clock-bound globals, only with a clock override.
  if (!globals::install_clock_globals(ctx, global.get())) return std::unexpected(pending_error(ctx));

  // Last, the hardening prelude. Its value is the prototypes to freeze,
  // which the engine freezes as its shared intrinsics.
  if (options.no_code_from_strings != 0) {
    auto result = host::evaluate_compiled(ctx, host::compiled_scripts::kPrelude);
    if (!result) return std::unexpected(result.error());
    if (result->is_exception()) return std::unexpected(pending_error(ctx));
    if (!freeze_intrinsics(ctx, result->get())) return std::unexpected(pending_error(ctx));
  }
  return {};
}

}  // namespace qel_js::context::engine_context
