/*
 * Turns the export entries of native modules into script values. `evaluate_module` fills an ES
 * module's exports and `native_module` fills a plain object, and both follow the same path:
 * collect the entries, find the default set, ask for fakes, then send each entry through
 * `export_value` and the fakes before publishing it. `export_value` picks the maker by the entry's
 * kind, and makers whose results need one identity go through the caches in `ModuleTable`.
 * Returned values are new references owned by the caller, and `release_values` empties the table
 * at the end.
 */
#include "qel_js/modules/exports.h"

#include "qel_js/ui/component_element.h"
#include "qel_js/ui/navigation.h"
#include "qel_js/ui/small_builtins.h"

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>

#include "qel_js/modules/fakes.h"
#include "qel_js/context/state.h"
#include "qel_util/panic.h"

namespace qel_js::modules::exports {
namespace {

using Cache = borrow::BorrowCell<std::unordered_map<std::string, JSValue>>;

// The NUL between the parts keeps pairs apart that plain joining would merge: ("a", "bc") and
// ("ab", "c") would both give "abc".
std::string key_of(std::string_view a, std::string_view b) {
  std::string key(a);
  key.push_back('\0');
  key.append(b);
  return key;
}

// The engine calls here take C strings, which end at the first NUL, so "a\0b" would silently act
// as "a". Such a name becomes the empty string instead. The result is a temporary, so its
// `c_str()` may be used only within the same full expression.
std::string safe(std::string_view name) {
  return name.find('\0') == std::string_view::npos ? std::string(name) : std::string();
}

// JS_UNINITIALIZED means a miss, which keeps a cached `undefined` distinct from no entry. A hit is
// a new reference that the caller must free.
JSValue cached(JSContext* ctx, const Cache& cache, const std::string& key) {
  auto map = cache.borrow();
  auto it = map->find(key);
  return it == map->end() ? JS_UNINITIALIZED : JS_DupValue(ctx, it->second);
}

// Stores a reference to `value` under `key`, releasing an entry that
// appeared meanwhile (after the borrow ends).
void store(JSContext* ctx, Cache& cache, const std::string& key, JSValueConst value) {
  // Freeing this marker does nothing, so the call at the end needs no test for the case where no
  // entry was replaced. A real old value is freed outside the block because dropping a last
  // reference can run finalizers.
  JSValue replaced = JS_UNINITIALIZED;
  {
    auto map = cache.borrow_mut();
    auto [it, inserted] = map->try_emplace(key, JS_UNDEFINED);
    if (!inserted) replaced = it->second;
    it->second = JS_DupValue(ctx, value);
  }
  JS_FreeValue(ctx, replaced);
}

// Gives null when the context has no state, which callers must check before use.
ModuleTable* table_of(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  return st ? &st->modules : nullptr;
}

// A body registered on one thread is not found from another. The transparent comparator lets
// `find` take a `string_view` without building a string.
std::map<std::string, native_functions::SyncBody, std::less<>>& builtin_bodies() {
  thread_local std::map<std::string, native_functions::SyncBody, std::less<>> bodies;
  return bodies;
}

// The body of an export that is listed but not built: throws with the
// export's name (its one datum).
JSValue throw_unbuilt(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  handles::CString name(ctx, data[0]);
  std::string message = fmt::format(fmt::runtime(kNoBuiltin), name.view());
  // The message goes in as an argument of "%s", so a percent sign in the export's name is not read
  // as a format.
  return JS_ThrowReferenceError(ctx, "%s", message.c_str());
}

}  // namespace

JSValue unbuilt_function(JSContext* ctx, std::string_view name, int arity) {
  handles::Value text = handles::new_string(ctx, name);
  if (text.is_exception()) return JS_EXCEPTION;
  JSValue data = text.get();
  // The new function holds its own reference to the name in `data`, so `text` can still be
  // released into the "name" property below. JS_DefinePropertyValueStr consumes that value even
  // when it fails.
  handles::Value fn(ctx, JS_NewCFunctionData(ctx, throw_unbuilt, arity, 0, 1, &data));
  if (fn.is_exception() ||
      JS_DefinePropertyValueStr(ctx, fn.get(), "name", text.release(), JS_PROP_CONFIGURABLE) < 0)
    return JS_EXCEPTION;
  return fn.release();
}

namespace {

// A function wins over a getter, and an entry with neither gets the throwing function. The getter
// runs now and its result becomes the export, so later changes behind it do not show.
// `entry.native` must be set.
JSValue registry_value(JSContext* ctx, const ModuleExport& entry) {
  const modules::loader::NativeExport& ex = *entry.native;
  if (ex.function != nullptr) return JS_NewCFunction(ctx, ex.function, safe(entry.name).c_str(), ex.arity);
  if (ex.getter != nullptr) return ex.getter(ctx);
  return unbuilt_function(ctx, entry.name, ex.arity);
}

// A failure is returned without being stored, so the next request tries again. `store` takes a
// reference of its own, which leaves `value` to the caller.
JSValue shared_value(JSContext* ctx, ModuleTable& table, const ModuleExport& entry) {
  const std::string key = key_of(entry.name_space, entry.name);
  if (JSValue hit = cached(ctx, table.shared_values, key); !JS_IsUninitialized(hit)) return hit;
  JSValue value = registry_value(ctx, entry);
  if (JS_IsException(value)) return value;
  store(ctx, table.shared_values, key, value);
  return value;
}

// Appends the descriptor to the context's list and binds its index to the new function, so the
// function finds its descriptor through the table when called. Making the same component twice
// appends twice, for instance at 0 and 1, and both functions work. Indexes stay valid because
// entries are only appended until `release_values` empties the list.
JSValue component_factory(JSContext* ctx, ModuleTable& table, const ModuleExport& entry) {
  size_t index = 0;
  {
    auto list = table.components.borrow_mut();
    index = list->size();
    list->push_back(entry.component);
  }
  JSValue bound = index <= INT32_MAX ? JS_NewInt32(ctx, static_cast<int32_t>(index))
                                     : JS_NewFloat64(ctx, static_cast<double>(index));
  auto body = [](JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, bool,
                 std::span<const JSValue> bound) -> JSValue {
    // The table is looked up again from the calling context, so the function keeps no pointer to
    // it.
    ModuleTable* table = table_of(ctx);
    double at = 0;
    if (table == nullptr || bound.empty() || JS_ToFloat64(ctx, &at, bound[0]) < 0)
      return JS_ThrowInternalError(ctx, "no component table");
    const modules::loader::ComponentDescriptor* descriptor = nullptr;
    {
      auto list = table->components.borrow();
      // Only the pointer is copied out. The borrow ends before the component's body runs, because
      // that body may make further components, which borrows the list for writing.
      if (at < static_cast<double>(list->size())) descriptor = (*list)[static_cast<size_t>(at)];
    }
    if (descriptor == nullptr) qel_util::invariant_stop(kComponentOutsideList);
    // A library's own body makes the value; a schema makes the element.
    if (descriptor->create) return native_functions::call_sync(ctx, descriptor->create, this_val, argc, argv);
    return component_element::call_component(ctx, this_val, argc, argv, static_cast<size_t>(at));
  };
  JSValue fn = native_functions::new_native_function(ctx, {entry.name, 1}, std::move(body), {bound});
  // Without a set the function is finished. With one, the set's entries become members of the
  // function, as in `Button.variants()`.
  if (JS_IsException(fn) || entry.set == nullptr) return fn;
  if (!native_functions::install_exports(ctx, fn, *entry.set)) {
    JS_FreeValue(ctx, fn);
    return JS_EXCEPTION;
  }
  return fn;
}

// The libraries of the context named `module_name`.
template <class F>
void for_each_library(const ModuleTable& table, std::string_view module_name, F f) {
  for (const auto& library : table.libraries)
    if (library.name() == module_name) f(library);
}

}  // namespace

// Replaces an earlier body of the same name. An empty body counts as none in `runtime_builtin`.
void set_runtime_builtin_body(std::string_view name, native_functions::SyncBody body) {
  builtin_bodies()[std::string(name)] = std::move(body);
}

const FunctionSet* default_set_of(const std::vector<ModuleExport>& list) {
  for (const ModuleExport& e : list)
    if (e.kind == ModuleExport::Kind::Default && e.set != nullptr && e.set->spread) return e.set;
  return nullptr;
}

namespace {
// The built-ins whose bodies the script host has itself: a function, or the
// getter of a value. A body registered with `set_runtime_builtin_body` comes
// first.
struct OwnBuiltin {
  // A row fills either `function` or `value` and leaves the other null. `runtime_builtin` tests
  // `value` first and otherwise uses `function` unchecked.
  const char* name;
  JSCFunction* function;
  JSValue (*value)(JSContext*);
};
// A row here takes effect only if `kRuntimeBuiltins` lists the same name, since that table
// supplies the function's name and length.
const OwnBuiltin kOwnBuiltins[] = {
    {"nextTick", small_builtins::next_tick, nullptr},
    {"safeArea", nullptr, navigation::safe_area},
    {"keyboardFrame", nullptr, navigation::keyboard_frame},
    {"safeAreaInsets", navigation::safe_area_insets, nullptr},
    {"Input", nullptr, navigation::input_component},
    {"createNavStack", navigation::create_nav_stack, nullptr},
    {"NavStack", navigation::nav_stack, nullptr},
    {"NavPage", navigation::nav_page, nullptr},
    {"Dialog", navigation::dialog, nullptr},
};
}  // namespace

std::vector<std::string> own_builtin_names() {
  std::vector<std::string> names;
  for (const OwnBuiltin& own : kOwnBuiltins) names.emplace_back(own.name);
  return names;
}

// Chooses in this order: a registered body, the host's own row, then a function that throws. With
// a body registered for "Dialog", `navigation::dialog` is not used. A name missing from
// `kRuntimeBuiltins` gets the throwing function with length 0, even if a body was registered for
// it.
JSValue runtime_builtin(JSContext* ctx, std::string_view name) {
  const RuntimeBuiltin* builtin = nullptr;
  for (const RuntimeBuiltin& b : kRuntimeBuiltins)
    if (name == b.name) builtin = &b;
  auto& bodies = builtin_bodies();
  auto body = bodies.find(name);
  if (builtin != nullptr && (body == bodies.end() || !body->second)) {
    for (const OwnBuiltin& own : kOwnBuiltins) {
      if (name != own.name) continue;
      if (own.value != nullptr) return own.value(ctx);
      return JS_NewCFunction(ctx, own.function, builtin->name, builtin->length);
    }
  }
  // A name listed without a body is a function that throws when called:
  // the module (and its other exports) still load.
  if (builtin == nullptr || body == bodies.end() || !body->second)
    return unbuilt_function(ctx, name, builtin != nullptr ? builtin->length : 0);
  // A value built-in runs its body now, and the result itself is the export.
  if (!builtin->function) return native_functions::call_sync(ctx, body->second, JS_UNDEFINED, 0, nullptr);
  // The copy keeps the function working with this body even if another is registered under the
  // name later.
  native_functions::SyncBody run = body->second;
  return native_functions::new_native_function(
      ctx, {builtin->name, builtin->length},
      [run](JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, bool, std::span<const JSValue>) {
        return native_functions::call_sync(ctx, run, this_val, argc, argv);
      });
}

// Builds the object in steps: the set's own entries, then members of its methods if the set is
// spread, then the built-ins if it is the default set. It is stored only when complete, so a
// failure midway leaves no partial object in the cache and the next call starts afresh.
JSValue set_object(JSContext* ctx, ModuleTable& table, std::string_view module_name, const FunctionSet& set) {
  const std::string key = key_of(module_name, set.name);
  if (JSValue hit = cached(ctx, table.set_objects, key); !JS_IsUninitialized(hit)) return hit;
  handles::Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception() || !native_functions::install_exports(ctx, object.get(), set)) return JS_EXCEPTION;
  if (set.spread) {
    // A method can carry members of its own: the nested set it designates.
    for (const auto& entry : set.functions) {
      // Reading a getter entry from the object would run it, and it offers no function to carry
      // members.
      if (entry.getter) continue;
      const FunctionSet* members = nullptr;
      // Several libraries may share the module's name. They are searched in table order and the
      // first set found is used.
      for_each_library(table, module_name, [&](const modules::loader::LibraryRecord& library) {
        if (members == nullptr) members = modules::loader::member_class(library.sets, entry.name);
      });
      if (members == nullptr) continue;
      handles::Value method = handles::property(ctx, object.get(), safe(entry.name).c_str());
      if (method.is_exception()) return JS_EXCEPTION;
      // The members go onto the function object that `object` already holds, so the property need
      // not be written back.
      if (JS_IsObject(method.get()) && !native_functions::install_exports(ctx, method.get(), *members))
        return JS_EXCEPTION;
    }
  }
  if (set.is_default) {
    // Two libraries of the same name may list the same built-in. Collecting the names first makes
    // each one once, in order of first appearance.
    std::vector<std::string> names;
    for_each_library(table, module_name, [&](const modules::loader::LibraryRecord& library) {
      for (const std::string& n : library.builtins)
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    });
    for (const std::string& n : names) {
      JSValue value = runtime_builtin(ctx, n);
      // JS_SetPropertyStr consumes `value` on success and on failure, so nothing is left to free
      // here.
      if (JS_IsException(value) || JS_SetPropertyStr(ctx, object.get(), safe(n).c_str(), value) < 0)
        return JS_EXCEPTION;
    }
  }
  store(ctx, table.set_objects, key, object.get());
  return object.release();
}

// Reading from the cached object gives a function export the same identity as the default object's
// member: `lib.open === lib.default.open`.
JSValue set_member(JSContext* ctx, ModuleTable& table, std::string_view module_name, const FunctionSet& set,
                   std::string_view member) {
  handles::Value object(ctx, set_object(ctx, table, module_name, set));
  if (object.is_exception()) return JS_EXCEPTION;
  return JS_GetPropertyStr(ctx, object.get(), safe(member).c_str());
}

JSValue export_value(JSContext* ctx, ModuleTable& table, std::string_view module_name, const FunctionSet* default_set,
                     const ModuleExport& entry) {
  using Kind = ModuleExport::Kind;
  switch (entry.kind) {
    case Kind::Native:
      return registry_value(ctx, entry);
    case Kind::SharedNative:
      return shared_value(ctx, table, entry);
    case Kind::Component:
      return component_factory(ctx, table, entry);
    case Kind::SetObject:
    case Kind::Default:
      return set_object(ctx, table, module_name, *entry.set);
    case Kind::SetMethod: {
      // Members of the default set come from the shared object. For another set a separate
      // function is made on each call, and `second_set`, if present, supplies members to put on
      // it.
      if (entry.set->is_default) return set_member(ctx, table, module_name, *entry.set, entry.member);
      JSValue fn = native_functions::make_entry_function(ctx, *entry.set, entry.member);
      if (JS_IsException(fn) || entry.second_set == nullptr || !JS_IsObject(fn)) return fn;
      if (!native_functions::install_exports(ctx, fn, *entry.second_set)) {
        JS_FreeValue(ctx, fn);
        return JS_EXCEPTION;
      }
      return fn;
    }
    case Kind::SetValue:
      return set_member(ctx, table, module_name, *entry.set, entry.member);
    case Kind::Class: {
      auto made = native_functions::register_class(ctx, *entry.native_class);
      if (!made) return JS_EXCEPTION;
      return made->constructor.release();
    }
    case Kind::RuntimeBuiltin:
      // This relies on `set_object` having put the built-ins on a set marked `is_default`, and it
      // makes `lib.Dialog` and `lib.default.Dialog` one function. Without a default set the
      // built-in is made directly and is not cached here.
      if (default_set != nullptr) return set_member(ctx, table, module_name, *default_set, entry.name);
      return runtime_builtin(ctx, entry.name);
  }
  return JS_UNDEFINED;
}

// Returns 0, or -1 with an exception pending, as the engine expects of a module initialiser. The
// name is copied out first because the atom and the C string are released when their block ends.
int evaluate_module(JSContext* ctx, JSModuleDef* m) noexcept {
  ModuleTable* table = table_of(ctx);
  std::string name;
  {
    JSAtom atom = JS_GetModuleName(ctx, m);
    handles::CString text(ctx, handles::Value(ctx, JS_AtomToString(ctx, atom)).get());
    JS_FreeAtom(ctx, atom);
    name = text.str();
  }
  if (table == nullptr) {
    JS_ThrowInternalError(ctx, "%s", modules::loader::kTableNotInstalled);
    return -1;
  }
  std::optional<std::vector<ModuleExport>> list = modules::loader::exports_of(*table, name);
  if (!list) {
    std::string message = fmt::format(fmt::runtime(modules::loader::kNotLoadable), name);
    JS_ThrowReferenceError(ctx, "%s", message.c_str());
    return -1;
  }
  const FunctionSet* default_set = default_set_of(*list);
  std::vector<modules::fakes::Fake> fakes = modules::fakes::provider_for(ctx, name);
  if (!fakes.empty()) {
    std::vector<std::string> names;
    for (const ModuleExport& e : *list) names.push_back(e.name);
    modules::fakes::warn_unknown_exports(name, names, fakes);
    // The default object is faked before the loop, since the loop reads exports from that same
    // cached object. A fake of `open` thus shows in both `lib.open` and `lib.default.open`.
    if (default_set != nullptr) {
      handles::Value object(ctx, set_object(ctx, *table, name, *default_set));
      if (object.is_exception() || !modules::fakes::apply_members(ctx, object.get(), name, "", fakes)) return -1;
    }
  }
  for (const ModuleExport& entry : *list) {
    JSValue value = export_value(ctx, *table, name, default_set, entry);
    // The value is handed over and replaced by the result. An exception marker passes through this
    // call too, so one check afterwards covers both steps.
    value = modules::fakes::apply_to_export(ctx, name, entry.name, value, fakes);
    if (JS_IsException(value)) return -1;
    if (JS_SetModuleExport(ctx, m, safe(entry.name).c_str(), value) < 0) return -1;
  }
  return 0;
}

// Answers from the cache first, then refuses names in the native registry, and only then searches
// the application's libraries. A repeated call therefore gives the same object, whatever has
// changed in the libraries since.
JSValue native_module(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  if (argc < 1 || !JS_IsString(argv[0])) return JS_ThrowTypeError(ctx, "%s", kSpecifierNotString);
  ModuleTable* table = table_of(ctx);
  if (table == nullptr) return JS_ThrowInternalError(ctx, "%s", modules::loader::kTableNotInstalled);
  handles::CString text(ctx, argv[0]);
  if (!text.ok()) return JS_EXCEPTION;
  const std::string specifier = text.str();
  {
    auto cache = table->native_module_objects.borrow();
    for (const auto& [name, object] : *cache)
      if (name == specifier) return JS_DupValue(ctx, object);
  }
  auto refuse = [&] {
    // The template names the specifier twice, hence the doubled argument. A specifier containing
    // NUL gives an empty message, because a C string would cut the text short.
    std::string message = specifier.find('\0') == std::string::npos
                              ? fmt::format(kNothingRegistered, specifier, specifier)
                              : std::string();
    return JS_ThrowReferenceError(ctx, "%s", message.c_str());
  };
  for (const auto& def : modules::loader::native_registry())
    if (specifier == def.name) return refuse();
  std::vector<ModuleExport> entries;
  // Libraries below `first_application_library` are skipped: with the value 1, the library at
  // index 0 is not served.
  for (size_t i = table->first_application_library; i < table->libraries.size(); ++i) {
    const auto& library = table->libraries[i];
    if (library.name() != specifier) continue;
    for (const ModuleExport& e : library.exports)
      if (std::none_of(entries.begin(), entries.end(), [&](const ModuleExport& x) { return x.name == e.name; }))
        entries.push_back(e);
  }
  if (entries.empty()) return refuse();
  const FunctionSet* default_set = default_set_of(entries);
  std::vector<modules::fakes::Fake> fakes = modules::fakes::provider_for(ctx, specifier);
  if (!fakes.empty()) {
    std::vector<std::string> names;
    for (const ModuleExport& e : entries) names.push_back(e.name);
    modules::fakes::warn_unknown_exports(specifier, names, fakes);
  }
  handles::Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception()) return JS_EXCEPTION;
  for (const ModuleExport& entry : entries) {
    JSValue value = export_value(ctx, *table, specifier, default_set, entry);
    value = modules::fakes::apply_to_export(ctx, specifier, entry.name, value, fakes);
    if (JS_IsException(value) || JS_SetPropertyStr(ctx, object.get(), safe(entry.name).c_str(), value) < 0)
      return JS_EXCEPTION;
  }
  {
    auto cache = table->native_module_objects.borrow_mut();
    // Cached only once all exports are set, so a failed call leaves no entry. The cache holds its
    // own reference beside the one returned.
    cache->emplace_back(specifier, JS_DupValue(ctx, object.get()));
  }
  return object.release();
}

// Each cache is emptied before its values are freed, so finalizers that run during the freeing
// find no entry that is about to die. A component function called after this stops the program,
// since its index no longer lies within the list.
void release_values(JSContext* ctx, ModuleTable& table) {
  for (Cache* cache : {&table.shared_values, &table.set_objects}) {
    std::unordered_map<std::string, JSValue> values = cache->take();
    for (auto& [key, value] : values) JS_FreeValue(ctx, value);
  }
  std::vector<std::pair<std::string, JSValue>> objects = table.native_module_objects.take();
  for (auto& [name, value] : objects) JS_FreeValue(ctx, value);
  table.components.take();
  table.fake_provider.take();
}

}  // namespace qel_js::modules::exports
