/*
 * Puts the web classes, `fetch` and `Intl` on the global object as accessors and builds the real
 * values only when a script first reads one of them. One position numbers them all: the exposed
 * class rows, then the functions, then `Intl`. define_lazy_globals stores it as the magic of each
 * getter and setter, and web_global_name and value_of turn it back into a name and a value. The
 * first read replaces every accessor still in place with a plain property, while an assignment
 * replaces just its own.
 */
#include "qel_js/web/globals.h"

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_js/context/handles.h"
#include "qel_js/web/classes.h"
#include "qel_js/web/fetch.h"
#include "qel_js/web/format/intl.h"

namespace qel_js::web::globals {
namespace {

// Without the enumerable flag these properties stay out of for-in loops and Object.keys.
constexpr int kInstalled = JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE;

// The global functions, after the classes in the list.
struct GlobalFunction {
  const char* name;
  int32_t length;
};
// value_of builds each entry here with fetch::fetch_entry, so a further function needs a choice of
// its own there.
constexpr std::array<GlobalFunction, 1> kGlobalFunctions = {{{"fetch", 1}}};
constexpr std::string_view kIntl = "Intl";

// The exposed rows in table order.
const std::vector<const WebClassDescriptor*>& exposed_rows() {
  // Built once and then shared. The pointers lead into class_table(), whose rows have to stay
  // where they are.
  static const auto rows = [] {
    std::vector<const WebClassDescriptor*> out;
    for (const WebClassDescriptor& row : class_table())
      if (row.exposed) out.push_back(&row);
    return out;
  }();
  return rows;
}

JSValue make_intl(JSContext* ctx, const WebCache& cache) {
  handles::Value intl(ctx, JS_NewObject(ctx));
  if (intl.is_exception()) return JS_EXCEPTION;
  for (uint32_t index : {kNumberFormatClass, kDateTimeFormatClass, kListFormatClass, kRelativeTimeFormatClass}) {
    const std::string name(class_row(index)->name);
    // Defining a property consumes the value even when it fails, so the cache's constructor is
    // duplicated first and keeps its own reference.
    if (JS_DefinePropertyValueStr(ctx, intl.get(), name.c_str(), JS_DupValue(ctx, cache.constructors[index].get()),
                                  kInstalled) < 0)
      return JS_EXCEPTION;
  }
  const std::pair<const char*, JSCFunction*> functions[] = {
      {"getCanonicalLocales", format::intl::get_canonical_locales},
      {"supportedValuesOf", format::intl::supported_values_of},
  };
  for (const auto& [name, function] : functions) {
    JSValue fn = JS_NewCFunction(ctx, function, name, 1);
    if (JS_IsException(fn) || JS_DefinePropertyValueStr(ctx, intl.get(), name, fn, kInstalled) < 0)
      return JS_EXCEPTION;
  }
  handles::Value global = handles::global_object(ctx);
  handles::Value symbol = handles::property(ctx, global.get(), "Symbol");
  handles::Value tag = handles::property(ctx, symbol.get(), "toStringTag");
  if (tag.is_exception()) return JS_EXCEPTION;
  JSAtom atom = JS_ValueToAtom(ctx, tag.get());
  // The tag is configurable but not writable, as for other built-in objects.
  const int defined =
      JS_DefinePropertyValue(ctx, intl.get(), atom, handles::new_string(ctx, kIntl).release(), JS_PROP_CONFIGURABLE);
  JS_FreeAtom(ctx, atom);
  if (defined < 0) return JS_EXCEPTION;
  return intl.release();
}

// The value installed under the name at `position`.
JSValue value_of(JSContext* ctx, size_t position, const WebCache& cache) {
  // The arithmetic has to match web_global_name: with 10 exposed rows, position 10 is `fetch` and
  // 11 is `Intl`. The constructors are indexed by the row's table index, which differs from the
  // position once a row is not exposed.
  const auto& rows = exposed_rows();
  if (position < rows.size()) return JS_DupValue(ctx, cache.constructors[rows[position]->index].get());
  position -= rows.size();
  if (position < kGlobalFunctions.size()) {
    const GlobalFunction& f = kGlobalFunctions[position];
    return JS_NewCFunction(ctx, fetch::fetch_entry, f.name, f.length);
  }
  if (position == kGlobalFunctions.size()) return make_intl(ctx, cache);
  return JS_ThrowTypeError(ctx, "%s", kUnknownGlobal);
}

JSAtom name_atom(JSContext* ctx, std::string_view name) { return JS_NewAtomLen(ctx, name.data(), name.size()); }

JSValue lazy_get(JSContext* ctx, JSValueConst, int, JSValueConst*, int magic) noexcept {
  const auto wanted = web_global_name(static_cast<size_t>(magic));
  if (!wanted) return JS_UNDEFINED;
  handles::Value global = handles::global_object(ctx);
  for (size_t position = 0; position < kWebGlobalCount; ++position) {
    const std::string_view name = *web_global_name(position);
    JSAtom atom = name_atom(ctx, name);
    JSPropertyDescriptor desc;
    const int found = JS_GetOwnProperty(ctx, &desc, global.get(), atom);
    if (found < 0) {
      JS_FreeAtom(ctx, atom);
      return JS_EXCEPTION;
    }
    bool lazy = false;
    if (found > 0) {
      // A global that was assigned to is a data property by now, and a deleted one is not found;
      // both are passed over and so not brought back.
      lazy = (desc.flags & JS_PROP_GETSET) != 0;
      // JS_GetOwnProperty hands out new references, which have to be freed here.
      JS_FreeValue(ctx, desc.value);
      JS_FreeValue(ctx, desc.getter);
      JS_FreeValue(ctx, desc.setter);
    }
    if (!lazy) {
      JS_FreeAtom(ctx, atom);
      continue;
    }
    WebCache* cache = ensure_intrinsics(ctx);
    JSValue value = cache == nullptr ? JS_EXCEPTION : value_of(ctx, position, *cache);
    // Globals already replaced stay so after a failure, and the next read goes on with those that
    // are still lazy.
    if (JS_IsException(value)) {
      JS_FreeAtom(ctx, atom);
      return JS_EXCEPTION;
    }
    const int defined = JS_DefinePropertyValue(ctx, global.get(), atom, value, kInstalled);
    JS_FreeAtom(ctx, atom);
    if (defined < 0) return JS_EXCEPTION;
  }
  JSAtom atom = name_atom(ctx, *wanted);
  // The loop has left no accessor of its own under this name, so the read does not come back into
  // this function.
  JSValue value = JS_GetProperty(ctx, global.get(), atom);
  JS_FreeAtom(ctx, atom);
  return value;
}

JSValue lazy_set(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic) noexcept {
  const auto name = web_global_name(static_cast<size_t>(magic));
  if (!name) return JS_UNDEFINED;
  handles::Value global = handles::global_object(ctx);
  JSAtom atom = name_atom(ctx, *name);
  // The argument is only borrowed, so it is duplicated for the property. No intrinsics are built
  // for an assignment.
  const int defined = JS_DefinePropertyValue(ctx, global.get(), atom, JS_DupValue(ctx, argc > 0 ? argv[0] : JS_UNDEFINED),
                                             kInstalled);
  JS_FreeAtom(ctx, atom);
  return defined < 0 ? JS_EXCEPTION : JS_UNDEFINED;
}

}  // namespace

// The loops up to kWebGlobalCount use the result unchecked, so that count has to equal the exposed
// rows plus the functions plus one.
std::optional<std::string_view> web_global_name(size_t position) {
  const auto& rows = exposed_rows();
  if (position < rows.size()) return rows[position]->name;
  position -= rows.size();
  if (position < kGlobalFunctions.size()) return kGlobalFunctions[position].name;
  if (position == kGlobalFunctions.size()) return kIntl;
  return std::nullopt;
}

bool define_lazy_globals(JSContext* ctx, JSValueConst global) {
  for (size_t position = 0; position < kWebGlobalCount; ++position) {
    const std::string name(*web_global_name(position));
    const int magic = static_cast<int>(position);
    JSValue getter = JS_NewCFunctionMagic(ctx, lazy_get, name.c_str(), 0, JS_CFUNC_generic_magic, magic);
    if (JS_IsException(getter)) return false;
    JSValue setter = JS_NewCFunctionMagic(ctx, lazy_set, name.c_str(), 1, JS_CFUNC_generic_magic, magic);
    if (JS_IsException(setter)) {
      // Until JS_DefinePropertyGetSet takes over both functions, the getter has to be freed by
      // hand.
      JS_FreeValue(ctx, getter);
      return false;
    }
    JSAtom atom = JS_NewAtom(ctx, name.c_str());
    // The accessor must be configurable, or lazy_get and lazy_set could not turn it into a plain
    // property.
    const int defined = JS_DefinePropertyGetSet(ctx, global, atom, getter, setter, JS_PROP_CONFIGURABLE);
    JS_FreeAtom(ctx, atom);
    if (defined < 0) return false;
  }
  return true;
}

}  // namespace qel_js::web::globals
