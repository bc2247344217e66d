/*
 * Resolves and loads the modules that script imports. The engine first calls `normalize` for a
 * full name, then `load`, which tries native modules, refuses node-compatible names that nothing
 * serves, and finally compiles a delivered chunk. A native module is only declared at load time;
 * the engine later calls `evaluate_module`, which looks the export list up again by name and fills
 * in the values. The context's `ModuleTable` is the shared state: libraries, extra export names,
 * cached export values and chunks. The loader is installed per runtime, but the table is found
 * through the calling context.
 */
#include "qel_js/module_loader.h"

#include <array>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "qel_js/module_glue.h"
#include "qel_js/state.h"
#include "qel_util/log.h"

namespace qel_js::module_loader {
namespace {

constexpr const char* kLogTarget = "qel_js::modules";

// The node-compatible names. Four of them are served by a web-platform
// library when no native module of the name is registered.
constexpr std::array<std::string_view, 11> kNodeNames = {
    "console", "crypto", "fs/promises", "net", "os", "process", "websocket", "zlib", "path", "buffer", "url"};
// Each of these is also in `kNodeNames`. The list decides only whether `load` writes a debug line;
// the error thrown is the same for all node-compatible names.
constexpr std::array<std::string_view, 4> kWebPlatformNames = {"url", "path", "buffer", "console"};

// The registry's export lists belong to the subsystems that implement them
// (reactive runtime, element bindings, devices ...); none is built yet, so
// every record exports nothing.
constexpr std::array<const char*, 12> kQelIncludes = {"qel/image", "qel/list",         "qel/canvas", "qel/webview",
                                                      "qel/video", "qel/device",       "qel/accessibility",
                                                      "qel/native", "qel/gesture",     "qel/animated", "qel/host",
                                                      "qel/keymap"};
constexpr std::array<const char*, 2> kMobileIncludes = {"qel/ios", "qel/android"};

// A record holds the module's name, the name space its values are cached under, its own exports
// and the modules it includes. "qel/ios" and "qel/android" share the name space "qel/mobile", so
// an export reached through either route is the same value.
const std::array<NativeModuleDef, 20> kRegistry = {{
    {"qel", "qel", {}, kQelIncludes},
    {"qel:rt", "", {}, {}},
    {"qel/device", "qel", {}, {}},
    {"qel/accessibility", "qel", {}, {}},
    {"qel/android", "qel/mobile", {}, {}},
    {"qel/ios", "qel/mobile", {}, {}},
    {"qel/desktop", "", {}, {}},
    {"qel/i18n", "", {}, {}},
    {"qel/mobile", "qel/mobile", {}, kMobileIncludes},
    {"qel/web", "", {}, {}},
    {"qel/webview", "qel", {}, {}},
    {"qel/video", "qel", {}, {}},
    {"qel/native", "qel", {}, {}},
    {"qel/gesture", "qel", {}, {}},
    {"qel/animated", "qel", {}, {}},
    {"qel/canvas", "qel", {}, {}},
    {"qel/list", "qel", {}, {}},
    {"qel/image", "qel", {}, {}},
    {"qel/host", "qel", {}, {}},
    {"qel/keymap", "qel", {}, {}},
}};

// Names the registry answers directly; the others are reached through the
// modules that include them. `qel:hot` is answered too (its `hot` export
// belongs to hot update, not built yet).
constexpr std::array<std::string_view, 7> kAnsweredByName = {"qel",      "qel:rt",     "qel:hot",    "qel/web",
                                                             "qel/i18n", "qel/mobile", "qel/desktop"};

const NativeModuleDef* registry_def(std::string_view name) {
  for (const auto& def : kRegistry)
    if (name == def.name) return &def;
  return nullptr;
}

// The first entry of a name wins, so the order in which sources are added decides which export a
// module gets.
void add_unique(std::vector<ModuleExport>& list, ModuleExport entry) {
  for (const auto& e : list)
    if (e.name == entry.name) return;
  list.push_back(std::move(entry));
}

// Adds the record's own exports first, then those of its includes, depth first. Nothing remembers
// the records already visited, so the includes must not form a cycle. Entries keep a pointer to
// the `NativeExport`, which has to outlive them.
void add_registry_exports(std::vector<ModuleExport>& list, const NativeModuleDef& def) {
  for (const auto& ex : def.exports) add_unique(list, {ex.name, ModuleExport::Kind::SharedNative, &ex, def.name_space});
  for (const char* sub : def.includes)
    if (const auto* inner = registry_def(sub)) add_registry_exports(list, *inner);
}

// The table of the context's state; none before the context set-up and
// after teardown.
ModuleTable* table_of(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  return st ? &st->modules : nullptr;
}

// The engine hands back an atom and a C string that the caller owns, so both are released here.
// The result is empty when the name cannot be converted.
std::string module_name(JSContext* ctx, JSModuleDef* m) {
  JSAtom atom = JS_GetModuleName(ctx, m);
  const char* text = JS_AtomToCString(ctx, atom);
  JS_FreeAtom(ctx, atom);
  if (text == nullptr) return {};
  std::string out(text);
  JS_FreeCString(ctx, text);
  return out;
}

// The finished message goes through "%s" because a module name may itself contain a percent sign,
// which the engine's printf-style throwers would read as a format. The null result lets a loader
// function throw and return in one statement.
JSModuleDef* throw_formatted(JSContext* ctx, JSValue (*thrower)(JSContext*, const char*, ...), const char* pattern,
                             std::string_view name) {
  std::string message = fmt::format(fmt::runtime(pattern), name);
  thrower(ctx, "%s", message.c_str());
  return nullptr;
}

// Kind 1: made once per context and (namespace, export name).
JSValue shared_native_value(JSContext* ctx, ModuleTable& table, const ModuleExport& entry) {
  std::string key = entry.name_space;
  // The NUL keeps the two parts apart: without it, name space "a" with export "bc" and name space
  // "ab" with export "c" would share the key "abc".
  key.push_back('\0');
  key.append(entry.name);
  {
    // This borrow ends with the block, before the getter below runs, since a getter may execute
    // code that needs the same cache.
    borrow::BorrowCell<std::unordered_map<std::string, JSValue>>::Ref cache(table.shared_values);
    if (auto it = cache->find(key); it != cache->end()) return JS_DupValue(ctx, it->second);
  }
  const NativeExport& ex = *entry.native;
  JSValue value = ex.function != nullptr ? JS_NewCFunction(ctx, ex.function, ex.name, ex.arity)
                  : ex.getter != nullptr ? ex.getter(ctx)
                                         : JS_UNDEFINED;
  if (JS_IsException(value)) return value;
  borrow::BorrowCell<std::unordered_map<std::string, JSValue>>::RefMut cache(table.shared_values);
  // The getter may have stored a value under this key in the meantime. That one is freed and
  // replaced, so its reference is not leaked.
  auto [it, inserted] = cache->try_emplace(key, JS_UNDEFINED);
  if (!inserted) JS_FreeValue(ctx, it->second);
  it->second = JS_DupValue(ctx, value);
  return value;
}

// The initialiser of every native module: gives each declared export its
// value, in order; a failing export fails the module there.
int evaluate_module(JSContext* ctx, JSModuleDef* m) noexcept {
  ModuleTable* table = table_of(ctx);
  std::string name = module_name(ctx, m);
  std::optional<std::vector<ModuleExport>> list;
  if (table == nullptr) {
    JS_ThrowInternalError(ctx, "%s", kTableNotInstalled);
    return -1;
  }
  // A module declared only through extra export names has no values to give.
  list = exports_of(*table, name);
  if (!list) {
    throw_formatted(ctx, JS_ThrowReferenceError, kNotLoadable, name);
    return -1;
  }
  for (const auto& entry : *list) {
    JSValue value = shared_native_value(ctx, *table, entry);
    if (JS_IsException(value)) return -1;
    // `JS_SetModuleExport` takes over the reference even when it fails, so `value` must not be
    // freed here.
    if (JS_SetModuleExport(ctx, m, entry.name.c_str(), value) < 0) return -1;
  }
  return 0;
}

// Declares the listed names, then the table's extra names for this module, each once. An extra
// name that is not in `list` can be imported, but `evaluate_module` gives it no value. Null
// without an exception means that neither source knows the module, and `load` then goes on to the
// chunks.
JSModuleDef* declare_native(JSContext* ctx, const ModuleTable& table, const char* name,
                            const std::optional<std::vector<ModuleExport>>& list) {
  std::vector<std::string> names;
  if (list)
    for (const auto& e : *list) names.push_back(e.name);
  bool extra = false;
  for (const auto& [module, exports] : table.extra_exports) {
    if (module != name) continue;
    extra = true;
    for (const auto& ex : exports)
      if (std::find(names.begin(), names.end(), ex) == names.end()) names.push_back(ex);
  }
  if (!list && !extra) return nullptr;
  JSModuleDef* m = JS_NewCModule(ctx, name, evaluate_module);
  if (m == nullptr) return nullptr;
  for (const auto& n : names)
    if (JS_AddModuleExport(ctx, m, n.c_str()) < 0) return nullptr;
  return m;
}

// The engine frees the returned name with its own allocator, so it has to be made with
// `js_strndup`. Being `noexcept`, this and the other engine callbacks never let a C++ exception
// unwind into C code.
char* normalize(JSContext* ctx, const char* referrer, const char* specifier, void*) noexcept {
  std::string name = module_glue::resolve_relative_name(referrer, specifier);
  return js_strndup(ctx, name.data(), name.size());
}

}  // namespace

std::span<const NativeModuleDef> native_registry() { return kRegistry; }

std::optional<std::string_view> node_module_name(std::string_view name) {
  for (std::string_view known : kNodeNames)
    if (known == name) return known;
  return std::nullopt;
}

// An empty list and no list mean different things. "qel:hot" has no registry record but is
// answered by name, so it gives an empty list and loads as a module without exports. "qel/keymap"
// is not answered by name, so it gives no list unless a library of that name is registered.
// Registry exports are added first and win over a library's export of the same name.
std::optional<std::vector<ModuleExport>> exports_of(const ModuleTable& table, std::string_view name) {
  std::vector<ModuleExport> list;
  bool known = false;
  if (std::find(kAnsweredByName.begin(), kAnsweredByName.end(), name) != kAnsweredByName.end()) {
    known = true;
    if (const auto* def = registry_def(name)) add_registry_exports(list, *def);
  }
  for (const auto& library : table.libraries) {
    if (library.name() != name) continue;
    known = true;
    for (const auto& e : library.exports) add_unique(list, e);
  }
  if (!known) return std::nullopt;
  return list;
}

void install(JSRuntime* runtime) { JS_SetModuleLoaderFunc(runtime, normalize, load, nullptr); }

void uninstall(JSRuntime* runtime) { JS_SetModuleLoaderFunc(runtime, nullptr, nullptr, nullptr); }

// Must run while the context is still alive, as the cache holds counted references to engine
// values. The map is emptied too, so a second call frees nothing twice.
void release_table_values(JSContext* ctx, ModuleTable& table) {
  borrow::BorrowCell<std::unordered_map<std::string, JSValue>>::RefMut cache(table.shared_values);
  for (auto& [key, value] : *cache) JS_FreeValue(ctx, value);
  cache->clear();
}

// Returns the module, or null with an exception pending. The order sets the precedence: a native
// module hides a chunk of the same name, and a node-compatible name without a native module fails
// before extra exports or chunks are looked at.
JSModuleDef* load(JSContext* ctx, const char* name, void*) noexcept {
  ModuleTable* table = table_of(ctx);
  std::string_view view(name);
  std::optional<std::vector<ModuleExport>> list;
  if (table != nullptr) list = exports_of(*table, view);
  if (!list) {
    if (auto node = node_module_name(view)) {
      // No web-platform library is linked into this runtime, so the four
      // names it would serve fail like the other node-compatible names.
      bool web = std::find(kWebPlatformNames.begin(), kWebPlatformNames.end(), *node) != kWebPlatformNames.end();
      if (web) QEL_DEBUG(kLogTarget, "no web-platform module '{}' is available", *node);
      return throw_formatted(ctx, JS_ThrowReferenceError, kLoadingError, view);
    }
  }
  if (table == nullptr) {
    JS_ThrowInternalError(ctx, "%s", kTableNotInstalled);
    return nullptr;
  }
  if (JSModuleDef* m = declare_native(ctx, *table, name, list)) return m;
  if (list) return nullptr;  // the engine refused the module; its exception is pending

  ChunkSource chunk;
  {
    borrow::BorrowCell<ChunkState>::RefMut chunks(table->chunks);
    auto it = chunks->table.find(std::string(view));
    if (it == chunks->table.end()) return throw_formatted(ctx, JS_ThrowReferenceError, kNotLoadable, view);
    // The chunk leaves the table before it is compiled, so its source is used once. If compiling
    // fails, the id is neither in the table nor in the loaded set and no longer counts as
    // available.
    chunk = std::move(it->second);
    chunks->table.erase(it);
  }
  JSValue compiled;
  if (chunk.kind == ChunkSource::Kind::Bytecode) {
    compiled = JS_ReadObject(ctx, reinterpret_cast<const uint8_t*>(chunk.bytes.data()), chunk.bytes.size(),
                             JS_READ_OBJ_BYTECODE);
  } else {
    // JS_Eval reads the text up to its length; std::string keeps the NUL.
    compiled = JS_Eval(ctx, chunk.bytes.c_str(), chunk.bytes.size(), name,
                       JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
  }
  chunk.bytes = {};
  if (JS_IsException(compiled)) return nullptr;
  if (!JS_IsModule(compiled)) {
    JS_FreeValue(ctx, compiled);
    return throw_formatted(ctx, JS_ThrowTypeError, kChunkNotModule, view);
  }
  auto* m = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(compiled));
  // The context's module list keeps the module alive, so this reference can be dropped and `m`
  // stays valid.
  JS_FreeValue(ctx, compiled);
  {
    borrow::BorrowCell<ChunkState>::RefMut chunks(table->chunks);
    // Recorded only after a successful compile; from here on the chunk counts as available
    // although its bytes are gone.
    chunks->loaded.insert(std::string(view));
  }
  return m;
}

}  // namespace qel_js::module_loader
