/*
 * Turns import specifiers into QuickJS modules from what is already in memory. `normalize`
 * resolves a specifier against its importer; `load` then tries the native export lists, the
 * node-compatible names, the context's extra exports and last the delivered chunks, which it
 * compiles. A native module is only declared here, by its export names, with
 * `modules::exports::evaluate_module` registered to run at evaluation. `exports_of` merges the
 * static registry with the context's library records, which `make_library` builds from
 * descriptors. The `ModuleTable` in the context's state is what these steps share, while libraries
 * common to all contexts wait in a process-wide list behind a mutex.
 */
#include "qel_js/modules/loader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "qel_js/animated/classes.h"
#include "qel_js/animated/layout_animation.h"
#include "qel_js/animated/motion.h"
#include "qel_js/animated/pan_responder.h"
#include "qel_js/animated/namespace.h"
#include "qel_js/canvas/classes.h"
#include "qel_js/canvas/draw_cycle.h"
#include "qel_js/canvas/offscreen.h"
#include "qel_js/dom/dom.h"
#include "qel_js/dom/children.h"
#include "qel_js/dom/each.h"
#include "qel_js/dom/props.h"
#include "qel_js/context/host_channel.h"
#include "qel_js/modules/hot.h"
#include "qel_js/ui/app_setup.h"
#include "qel_js/ui/components.h"
#include "qel_js/ui/easing.h"
#include "qel_js/modules/exports.h"
#include "qel_js/modules/glue.h"
#include "qel_js/ui/mount.h"
#include "qel_js/ui/desktop_menu.h"
#include "qel_js/ui/desktop_shortcut.h"
#include "qel_js/ui/desktop_queries.h"
#include "qel_js/ui/desktop_window.h"
#include "qel_js/ui/device.h"
#include "qel_js/ui/fonts.h"
#include "qel_js/ui/i18n.h"
#include "qel_js/ui/image_service.h"
#include "qel_js/keymap/labels.h"
#include "qel_js/ui/list.h"
#include "qel_js/ui/reactive_exports.h"
#include "qel_js/ui/native_elements.h"
#include "qel_js/ui/resource.h"
#include "qel_js/ui/small_builtins.h"
#include "qel_js/modules/module_names.h"
#include "qel_js/standard/node_modules.h"
#include "qel_js/context/state.h"
#include "qel_util/log.h"

namespace qel_js::modules::loader {
namespace {

// The built-in module table. An export whose body belongs to a subsystem
// not built yet is listed with its kind and length and throws when called.
using names::kMobileSubModules;
using names::kQelSubModules;

// The array sizes in these tables are written out by hand. A row too many fails to compile, but a
// row too few leaves a zeroed entry with a null name, which `add_own_exports` would assign to a
// std::string. Change the number together with the rows.
const std::array<NativeExport, 24> kQelExports = {{
    function_export("token", 1, app_setup::token),
    function_export("setTheme", 1, app_setup::set_theme),
    function_export("setSnapToWindowMargin", 1, app_setup::set_snap_to_window_margin),
    function_export("appInfo", 0, app_setup::app_info),
    function_export("signal", 2, reactive_exports::signal),
    function_export("computed", 2, reactive_exports::computed),
    function_export("effect", 1, reactive_exports::effect),
    function_export("batch", 1, reactive_exports::batch),
    function_export("untracked", 1, reactive_exports::untracked),
    function_export("cleanup", 1, reactive_exports::cleanup),
    function_export("resource", 3, resource::resource),
    function_export("context", 1, reactive_exports::context),
    function_export("mount", 2, mount::mount),
    function_export("split", 2, reactive_exports::split),
    function_export("ErrorBoundary", 1, reactive_exports::error_boundary),
    value_export("View", reactive_exports::view_constructor),
    value_export("Text", reactive_exports::text_constructor),
    value_export("Scroll", reactive_exports::scroll_constructor),
    value_export("Overlay", reactive_exports::overlay_constructor),
    value_export("Shader", reactive_exports::shader_constructor),
    value_export("ShaderEffect", reactive_exports::shader_effect_constructor),
    value_export("ShaderTransition", reactive_exports::shader_transition_constructor),
    value_export("ScreenEffect", reactive_exports::screen_effect_constructor),
    value_export("ScreenTransition", reactive_exports::screen_transition_constructor),
}};

// The direct element operations of compiled application code.
const std::array<NativeExport, 18> kRtExports = {{
    function_export("element", 1, dom::js_element),
    function_export("text", 1, dom::js_text),
    function_export("append", 2, dom::js_append),
    function_export("insert", 3, dom::js_insert_child),
    function_export("prop", 3, dom::js_prop),
    function_export("bindProp", 3, dom::js_bind_prop),
    function_export("spread", 2, dom::js_spread),
    function_export("component", 2, dom::js_component),
    function_export("cond", 3, dom::js_cond),
    function_export("each", 3, dom::js_each),
    function_export("merge", 2, small_builtins::merge),
    function_export("list", 1, list::js_list),
    function_export("setup", 4, app_setup::setup),
    function_export("i18n", 1, i18n::install_bundle),
    function_export("font", 2, fonts::js_font),
    function_export("metaUrl", 1, app_setup::meta_url),
    function_export("ref", 3, app_setup::ref),
    function_export("target", 1, app_setup::target),
}};

const std::array<NativeExport, 18> kDeviceExports = {{
    value_export("horizontalSizeClass", device::horizontal_size_class),
    value_export("verticalSizeClass", device::vertical_size_class),
    value_export("reservedRegions", device::reserved_regions),
    value_export("windowSize", device::window_size),
    value_export("colorScheme", device::color_scheme),
    function_export("setColorScheme", 1, device::set_color_scheme),
    value_export("fpsEnabled", device::fps_enabled),
    value_export("perfStats", device::perf_stats),
    value_export("inputModality", device::input_modality),
    value_export("fontScale", device::font_scale),
    value_export("pixelRatio", device::pixel_ratio),
    value_export("locale", device::locale),
    value_export("localeSettings", device::locale_settings),
    value_export("lifecycle", device::lifecycle),
    value_export("wakeCount", device::wake_count),
    value_export("network", device::network),
    value_export("platform", device::platform),
    value_export("shadersAvailable", device::shaders_available),
}};
// The getters come from `device`, yet the values are cached under "qel/accessibility", because the
// cache goes by the record that lists an export and not by the function behind it.
const std::array<NativeExport, 2> kAccessibilityExports = {{
    value_export("reduceMotion", device::reduce_motion),
    value_export("screenReaderEnabled", device::screen_reader_enabled),
}};
const std::array<NativeExport, 1> kAndroidExports = {{value_export("BackHandler", small_builtins::back_handler_value)}};
const std::array<NativeExport, 1> kIosExports = {{value_export("InputAccessoryView", device::input_accessory_view)}};
const std::array<NativeExport, 11> kDesktopExports = {{
    value_export("isAvailable", desktop_queries::is_available),
    value_export("displays", desktop_queries::displays),
    value_export("Window", desktop_window::window_value),
    function_export("currentWindow", 0, desktop_queries::current_window),
    function_export("windows", 0, desktop_queries::windows),
    function_export("focusedWindow", 0, desktop_queries::focused_window),
    function_export("windowState", 0, desktop_queries::window_state),
    function_export("titleBar", 0, desktop_queries::title_bar),
    value_export("Menu", desktop_menu::menu_value),
    value_export("Tray", desktop_menu::tray_value),
    value_export("GlobalShortcut", desktop_shortcut::global_shortcut_value),
}};
const std::array<NativeExport, 4> kI18nExports = {{
    function_export("t", 2, i18n::t),
    function_export("setLocale", 1, i18n::set_locale),
    function_export("availableLocales", 0, i18n::available_locales),
    function_export("addTranslations", 1, i18n::add_translations),
}};
const std::array<NativeExport, 2> kMobileExports = {{value_export("isAvailable", small_builtins::mobile_is_available),
                                                     value_export("Icon", small_builtins::mobile_icon)}};
const std::array<NativeExport, 1> kWebExports = {{function_export("Head", 1, device::head)}};
const std::array<NativeExport, 1> kWebViewExports = {{value_export("WebView", reactive_exports::web_view_constructor)}};
const std::array<NativeExport, 1> kVideoExports = {{value_export("Video", reactive_exports::video_constructor)}};
const std::array<NativeExport, 3> kNativeExports = {{
    function_export("nativeComponent", 2, native_elements::native_component),
    function_export("gpuView", 2, native_elements::gpu_view),
    function_export("nativeModule", 1, modules::exports::native_module),
}};
const std::array<NativeExport, 1> kGestureExports = {{value_export("PanResponder", animated::pan_responder_object)}};
const std::array<NativeExport, 8> kAnimatedExports = {{
    value_export("AnimatedNode", animated::animated_node_constructor),
    value_export("AnimatedValue", animated::animated_value_constructor),
    function_export("createAnimatedValue", 1, animated::create_animated_value),
    function_export("createMotion", 1, animated::create_motion),
    value_export("motions", animated::motions_value),
    value_export("Animated", animated::animated_namespace),
    value_export("Easing", easing::easing_object),
    value_export("LayoutAnimation", animated::layout_animation_object),
}};
const std::array<NativeExport, 5> kCanvasExports = {{
    function_export("Canvas", 1, canvas::js_canvas),
    value_export("Path2D", canvas::path2d_value),
    value_export("OffscreenCanvas", canvas::offscreen_canvas_value),
    value_export("CanvasRenderingContext2D", canvas::context_value),
    value_export("CanvasGradient", canvas::gradient_value),
}};
// `List` runs the same C function as `list` of "qel:rt". The two stay separate exports, since they
// belong to different records.
const std::array<NativeExport, 1> kListExports = {{function_export("List", 1, list::js_list)}};
const std::array<NativeExport, 1> kImageExports = {{value_export("Image", image_service::image_value)}};
// The script's side of the embedding application's channel.
const std::array<NativeExport, 1> kHostExports = {{value_export("host", host_channel::host_value)}};
const std::array<NativeExport, 1> kKeymapExports = {{value_export("keymap", keymap::keymap_object)}};

// The spans in each record point at the arrays above and own nothing, so those arrays must keep
// static storage. The lookups below follow `names::kRegistryModules` and the `sub_modules` lists
// and do not read the parent field: a new sub-module needs its row here and also its name in the
// list of the module that offers it.
const std::array<NativeModuleDef, 20> kRegistry = {{
    {"qel", kQelExports, kQelSubModules},
    {"qel:rt", kRtExports, {}},
    {"qel/device", kDeviceExports, {}, "qel"},
    {"qel/accessibility", kAccessibilityExports, {}, "qel"},
    {"qel/android", kAndroidExports, {}, "qel/mobile"},
    {"qel/ios", kIosExports, {}, "qel/mobile"},
    {"qel/desktop", kDesktopExports, {}},
    {"qel/i18n", kI18nExports, {}},
    {"qel/mobile", kMobileExports, kMobileSubModules},
    {"qel/web", kWebExports, {}},
    {"qel/webview", kWebViewExports, {}, "qel"},
    {"qel/video", kVideoExports, {}, "qel"},
    {"qel/native", kNativeExports, {}, "qel"},
    {"qel/gesture", kGestureExports, {}, "qel"},
    {"qel/animated", kAnimatedExports, {}, "qel"},
    {"qel/canvas", kCanvasExports, {}, "qel"},
    {"qel/list", kListExports, {}, "qel"},
    {"qel/image", kImageExports, {}, "qel"},
    {"qel/host", kHostExports, {}, "qel"},
    {"qel/keymap", kKeymapExports, {}, "qel"},
}};

// The names the table answers by themselves (names::kRegistryModules); the
// other records are reached through the modules that list them as
// sub-modules. The node-compatible names are names::kNodeModules.

// `qel:hot` has one export, the hot-update object, and nothing else.
const NativeExport kHotExport = value_export("hot", modules::hot::install_global);
constexpr const char* kHotModule = "qel:hot";

// Finds sub-module records too, such as "qel/canvas", since it does not look at the parent.
// Whether a script may import the name directly is decided by `resolvable_by_name`, which has to
// be asked first for names that come from a script.
const NativeModuleDef* registry_def(std::string_view name) {
  for (const auto& def : kRegistry)
    if (name == def.name) return &def;
  return nullptr;
}

// The first entry of a name wins and later ones are dropped silently, so the order of the calls
// sets the precedence: a module's own exports, then those of its sub-modules, then those of
// libraries registered under the same name.
void add_unique(std::vector<ModuleExport>& list, ModuleExport entry) {
  for (const auto& e : list)
    if (e.name == entry.name) return;
  list.push_back(std::move(entry));
}

// A record's own exports; their values are kept per (record, export).
void add_own_exports(std::vector<ModuleExport>& list, const NativeModuleDef& def) {
  for (const auto& ex : def.exports) {
    ModuleExport e;
    e.name = ex.name;
    e.kind = ModuleExport::Kind::SharedNative;
    // Points into the static table, so it stays valid for the life of the process even though the
    // export list itself is a temporary.
    e.native = &ex;
    // Names the record that defines the export, not the module being imported. If "qel" offers
    // `Canvas` through its sub-module "qel/canvas", the entry carries "qel/canvas", and each
    // importing module that reaches the record gets the same cache key.
    e.name_space = def.name;
    add_unique(list, std::move(e));
  }
}

void add_registry_exports(std::vector<ModuleExport>& list, const NativeModuleDef& def) {
  add_own_exports(list, def);
  // A sub-module's own sub-modules are not followed.
  for (const char* sub : def.sub_modules)
    if (const auto* inner = registry_def(sub)) add_own_exports(list, *inner);
}

// The table of the context's state; none before the context set-up and
// after teardown.
ModuleTable* table_of(JSContext* ctx) {
  // The pointer aims into the context's state and must not be kept beyond it.
  state::JsContextState* st = state::context_state(ctx);
  return st ? &st->modules : nullptr;
}

// Returns null so that a caller can throw and leave in one statement. `pattern` is checked only at
// run time and may ask for no more than the one argument: otherwise fmt throws, and inside the
// noexcept `load` that ends the process.
JSModuleDef* throw_formatted(JSContext* ctx, JSValue (*thrower)(JSContext*, const char*, ...), const char* pattern,
                             std::string_view name) {
  std::string message = fmt::format(fmt::runtime(pattern), name);
  // The finished message goes through "%s" because it contains a name chosen by the script; a
  // percent sign in it would otherwise be read as a printf directive.
  thrower(ctx, "%s", message.c_str());
  return nullptr;
}

// Declares a C module with the names of `list` followed by the extra exports the table holds for
// `name`. QuickJS needs the names before it links the importer, while the values are set later,
// when the module is evaluated.
JSModuleDef* declare_native(JSContext* ctx, const ModuleTable& table, const char* name,
                            const std::optional<std::vector<ModuleExport>>& list) {
  std::vector<std::string> names;
  if (list)
    for (const auto& e : *list) names.push_back(e.name);
  bool extra = false;
  // Several entries may carry the same module name, so the loop runs on after a match and gathers
  // them all.
  for (const auto& [module, exports] : table.extra_exports) {
    if (module != name) continue;
    extra = true;
    // The check for names already present is needed because `JS_AddModuleExport` refuses a
    // duplicate with an exception. With a list of `a`, `b` and extras `b`, `c`, the module
    // declares `a`, `b`, `c`.
    for (const auto& ex : exports)
      if (std::find(names.begin(), names.end(), ex) == names.end()) names.push_back(ex);
  }
  // An empty list is still a native module, just one without exports. Only a name with neither a
  // list nor an extra entry leaves here, before the engine is touched, so that `load` can go on to
  // the chunks.
  if (!list && !extra) return nullptr;
  JSModuleDef* m = JS_NewCModule(ctx, name, modules::exports::evaluate_module);
  if (m == nullptr) return nullptr;
  for (const auto& n : names)
    if (JS_AddModuleExport(ctx, m, n.c_str()) < 0) return nullptr;
  return m;
}

// QuickJS takes ownership of the returned string and frees it with its own allocator, hence
// `js_strndup`; on a failed allocation that returns null with an exception pending. Being
// noexcept, the function never lets a C++ exception unwind through the engine's C frames.
char* normalize(JSContext* ctx, const char* referrer, const char* specifier, void*) noexcept {
  std::string name = modules::glue::resolve_relative_name(referrer, specifier);
  return js_strndup(ctx, name.data(), name.size());
}

}  // namespace

std::span<const NativeModuleDef> native_registry() { return kRegistry; }

bool resolvable_by_name(std::string_view specifier) {
  return std::find(names::kRegistryModules.begin(), names::kRegistryModules.end(), specifier) !=
         names::kRegistryModules.end();
}

// Returns the view from the table and not the argument, so the result does not depend on the
// lifetime of the name the engine passed in.
std::optional<std::string_view> node_module_name(std::string_view name) {
  for (std::string_view known : names::kNodeModules)
    if (known == name) return known;
  return std::nullopt;
}

// Nothing and an empty list mean different things to the callers: nothing lets `load` try other
// sources, while an empty list settles that the name is native.
std::optional<std::vector<ModuleExport>> exports_of(const ModuleTable& table, std::string_view name) {
  std::vector<ModuleExport> list;
  // Answered before the registry and the libraries, so a library registered under this name adds
  // nothing to the list.
  if (name == kHotModule) {
    ModuleExport e;
    e.name = kHotExport.name;
    e.kind = ModuleExport::Kind::SharedNative;
    e.native = &kHotExport;
    e.name_space = kHotModule;
    list.push_back(std::move(e));
    return list;
  }
  // Tracks that the name was recognised, apart from whether it gave any exports; a library with no
  // exports must still load as a module.
  bool known = false;
  if (resolvable_by_name(name)) {
    known = true;
    if (const auto* def = registry_def(name)) add_registry_exports(list, *def);
  }
  // No stop at the first match: libraries may share a name. If one exports `X`, `Y` and a later
  // one `Y`, `Z`, the list becomes `X`, `Y`, `Z` with `Y` from the first. The comparison uses
  // `name()`, so a library with an override name is not found under its module name.
  for (const auto& library : table.libraries) {
    if (library.name() != name) continue;
    known = true;
    for (const auto& e : library.exports) add_unique(list, e);
  }
  if (!known) return std::nullopt;
  return list;
}

// The hooks belong to the runtime and so serve all its contexts. No opaque pointer is passed,
// because `load` finds the right table through the context it is called with.
void install(JSRuntime* runtime) { JS_SetModuleLoaderFunc(runtime, normalize, load, nullptr); }

void uninstall(JSRuntime* runtime) { JS_SetModuleLoaderFunc(runtime, nullptr, nullptr, nullptr); }

namespace {
// The mutex and the list are function-local statics, created on first use, so a registration made
// from another translation unit's static initialiser finds them ready. Touch the list only while
// holding the mutex.
std::mutex& process_library_mutex() {
  static std::mutex m;
  return m;
}
std::vector<LibraryRecord>& process_library_list() {
  static std::vector<LibraryRecord> list;
  return list;
}
}  // namespace

// Nothing is deduplicated, and a copy taken earlier by `process_libraries` does not gain the new
// record.
void register_process_library(LibraryRecord library) {
  std::lock_guard lock(process_library_mutex());
  process_library_list().push_back(std::move(library));
}

// `out` must not be the vector passed as `libraries`, nor one nested in it: `push_back` may
// reallocate and would leave the loop and the flattened pointers dangling.
void append_libraries(std::vector<LibraryRecord>& out, const std::vector<LibraryRecord>& libraries) {
  for (const LibraryRecord& library : libraries) {
    for (const LibraryRecord* flat : components::flatten_libraries(library)) {
      // Tests `module_name` and not `name()`, so an override name alone does not bring a record
      // in.
      if (flat->module_name.empty()) continue;
      out.push_back(*flat);
      // The nested libraries get places of their own in `out`. Leaving them in the copy as well
      // would make a second flattening list them twice.
      out.back().nested.clear();
    }
  }
}

// Returns a copy, which is complete before the guard releases the mutex, so callers can walk it
// without locking.
std::vector<LibraryRecord> process_libraries() {
  std::lock_guard lock(process_library_mutex());
  return process_library_list();
}

// The table caches raw `JSValue`s, whose destruction releases no reference, so this has to run
// while `ctx` is still alive.
void release_table_values(JSContext* ctx, ModuleTable& table) { modules::exports::release_values(ctx, table); }

// Example: a spread set has a function `Dialog`, and an unspread set is named `Dialog`. Asked for
// "Dialog", this returns the second set. Were `Dialog` a getter, or were there no spread set
// listing it, the result would be null and the set would count as an ordinary one.
const native_functions::FunctionSet* member_class(std::span<const native_functions::FunctionSet* const> sets,
                                                  std::string_view name) {
  const auto lists = [name](const native_functions::FunctionSet* set) {
    return set->spread && std::ranges::any_of(set->functions, [name](const native_functions::FunctionEntry& f) {
             return !f.getter && f.name == name;
           });
  };
  if (std::ranges::none_of(sets, lists)) return nullptr;
  for (const native_functions::FunctionSet* set : sets)
    if (!set->spread && set->name == name) return set;
  return nullptr;
}

LibraryRecord make_library(std::string module_name, std::optional<std::string> override_name,
                           std::vector<const ComponentDescriptor*> components,
                           std::vector<const native_functions::FunctionSet*> sets,
                           std::vector<const native_functions::NativeClass*> classes,
                           std::vector<std::string> builtins) {
  using Kind = ModuleExport::Kind;
  LibraryRecord library;
  library.module_name = std::move(module_name);
  library.override_name = std::move(override_name);
  // Copied and not moved, like the built-in names below, because the loops further down still read
  // both parameters.
  library.sets = sets;
  library.builtins = builtins;
  // Every set and every spread method asks for a set by name: the names are
  // indexed once (the first set of each name, the first set of each name
  // that is not spread, the spread sets' methods that are no getters), and
  // so are the export names taken, so that a library of many classes loads
  // in time linear in its size.
  std::unordered_map<std::string_view, const native_functions::FunctionSet*> first_set, first_unspread;
  // The keys of these indexes are views into the names held by the sets and functions, so the
  // descriptors must not change while the record is built. `try_emplace` keeps the first set of a
  // name, which matches the table order `member_class` promises.
  std::unordered_set<std::string_view> spread_methods;
  for (const native_functions::FunctionSet* set : sets) {
    first_set.try_emplace(set->name, set);
    if (!set->spread) {
      first_unspread.try_emplace(set->name, set);
      continue;
    }
    for (const native_functions::FunctionEntry& f : set->functions) {
      if (!f.getter) spread_methods.insert(f.name);
    }
  }
  // Unlike `member_set`, this also finds spread sets and asks for no matching method; it serves
  // the components' statics.
  auto set_named = [&](std::string_view name) -> const native_functions::FunctionSet* {
    auto it = first_set.find(name);
    return it == first_set.end() ? nullptr : it->second;
  };
  // As member_class.
  auto member_set = [&](std::string_view name) -> const native_functions::FunctionSet* {
    if (!spread_methods.contains(name)) return nullptr;
    auto it = first_unspread.find(name);
    return it == first_unspread.end() ? nullptr : it->second;
  };
  // Holds its own strings, since the entry whose name was just recorded is moved into the library
  // right after.
  std::unordered_set<std::string> taken;
  auto add = [&](ModuleExport e) {
    if (taken.insert(e.name).second) library.exports.push_back(std::move(e));
  };
  auto entry = [](std::string name, Kind kind) {
    ModuleExport e;
    e.name = std::move(name);
    e.kind = kind;
    return e;
  };
  for (const ComponentDescriptor* c : components) {
    ModuleExport e = entry(c->script_name, Kind::Component);
    e.component = c;
    // When a component and a set are both called `Button`, the set travels with the component as
    // its statics, and the `Button` object the set would give below is dropped as a duplicate.
    // This relies on components being added before sets.
    e.set = set_named(c->script_name);
    add(std::move(e));
  }
  for (const auto* set : sets) {
    if (!set->spread) {
      // A nested set is reached through the member it is installed on.
      if (member_set(set->name) != nullptr) continue;
      ModuleExport e = entry(set->name, Kind::SetObject);
      e.set = set;
      add(std::move(e));
    } else {
      for (const auto& f : set->functions) {
        // Getters of a spread set give no export.
        if (f.getter) continue;
        ModuleExport e = entry(f.name, Kind::SetMethod);
        e.set = set;
        e.member = f.name;
        // Ties a nested set to the method that carries it. With the `Dialog` example of
        // `member_class`, the library exports one `Dialog` of kind `SetMethod`, with the unspread
        // set here, and no `SetObject` beside it.
        e.second_set = member_set(f.name);
        add(std::move(e));
      }
      for (const auto& v : set->values) {
        ModuleExport e = entry(v.name, Kind::SetValue);
        e.set = set;
        e.member = v.name;
        add(std::move(e));
      }
    }
    // Applies to spread and unspread sets alike, in addition to their other exports. A nested set
    // has already left the loop iteration and gives no "default"; among several default sets the
    // first one wins.
    if (set->is_default) {
      ModuleExport e = entry("default", Kind::Default);
      e.set = set;
      add(std::move(e));
    }
  }
  for (const auto* cls : classes) {
    ModuleExport e = entry(cls->name, Kind::Class);
    e.native_class = cls;
    add(std::move(e));
  }
  // Added last, so a component, set or class of the library takes precedence over a built-in of
  // the same name.
  for (const std::string& name : builtins) add(entry(name, Kind::RuntimeBuiltin));
  return library;
}

// `name` has already been through `normalize`. QuickJS keeps the modules of a context by name and
// calls this only for one it does not hold yet, so repeated imports do not come back here.
JSModuleDef* load(JSContext* ctx, const char* name, void*) noexcept {
  ModuleTable* table = table_of(ctx);
  std::string_view view(name);
  std::optional<std::vector<ModuleExport>> list;
  if (table != nullptr) list = exports_of(*table, view);
  // A library registered under a node-compatible name has given a list by now and so goes before
  // the runtime's own module. Without one, such a name is settled in this block: neither the extra
  // exports nor the chunks are asked.
  if (!list) {
    if (auto node = node_module_name(view)) {
      // Four names the runtime serves itself; the others load only from a
      // library registered under the name.
      if (standard::node_modules::serves(*node)) return standard::node_modules::load(ctx, *node);
      return throw_formatted(ctx, JS_ThrowReferenceError, kLoadingError, view);
    }
  }
  // Comes after the node-compatible names because those need no table and are answered even when
  // the context has none.
  if (table == nullptr) {
    JS_ThrowInternalError(ctx, "%s", kTableNotInstalled);
    return nullptr;
  }
  if (JSModuleDef* m = declare_native(ctx, *table, name, list)) return m;
  if (list) return nullptr;  // the engine refused the module; its exception is pending

  ChunkSource chunk;
  {
    // The borrow ends with this block, before anything is compiled. Compiling a module makes
    // QuickJS resolve its imports, which can enter `load` again for another chunk and borrow the
    // same cell.
    borrow::BorrowCell<ChunkState>::RefMut chunks(table->chunks);
    auto it = chunks->table.find(std::string(view));
    if (it == chunks->table.end()) return throw_formatted(ctx, JS_ThrowReferenceError, kNotLoadable, view);
    // A chunk is consumed by its first load. Even if compiling fails below, the entry is gone, and
    // a new attempt needs the chunk to be delivered again.
    chunk = std::move(it->second);
    chunks->table.erase(it);
  }
  JSValue compiled;
  if (chunk.kind == ChunkSource::Kind::Bytecode) {
    // Without `JS_READ_OBJ_BYTECODE` the reader rejects functions and modules in the data. The
    // result is an unevaluated module, as with the compile-only flag in the other branch.
    compiled = JS_ReadObject(ctx, reinterpret_cast<const uint8_t*>(chunk.bytes.data()), chunk.bytes.size(),
                             JS_READ_OBJ_BYTECODE);
  } else {
    // JS_Eval reads the text up to its length; std::string keeps the NUL.
    compiled = JS_Eval(ctx, chunk.bytes.c_str(), chunk.bytes.size(), name,
                       JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
  }
  // The compiled module does not point into these bytes. Passing `JS_READ_OBJ_ROM_DATA` above
  // would change that, and the bytes would then have to outlive the module.
  chunk.bytes = {};
  if (JS_IsException(compiled)) return nullptr;
  // Concerns bytecode, which may hold a plain script or another value; text compiled with
  // `JS_EVAL_TYPE_MODULE` yields a module or an exception. The value is owned here and must be
  // freed before throwing.
  if (!JS_IsModule(compiled)) {
    JS_FreeValue(ctx, compiled);
    return throw_formatted(ctx, JS_ThrowTypeError, kChunkNotModule, view);
  }
  auto* m = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(compiled));
  // Drops only the reference this function received. The context's own module list keeps the
  // module alive, so `m` stays valid after the call.
  JS_FreeValue(ctx, compiled);
  {
    borrow::BorrowCell<ChunkState>::RefMut chunks(table->chunks);
    // Reached only after a successful compile. The name is recorded before the module is
    // evaluated, so its presence does not mean that the chunk's code has run.
    chunks->loaded.insert(std::string(view));
  }
  return m;
}

}  // namespace qel_js::modules::loader
