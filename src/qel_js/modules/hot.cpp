/*
 * Runs script modules from registered factories and replaces them while the application keeps
 * running. Script calls `define` for each factory and then `start`, which loads the entry;
 * load_module, evaluate_module and run_factory evaluate it and whatever it requires. `update`
 * stores new factories, follows the recorded importers up to boundaries, reruns the affected
 * modules in dependency order and finally bumps version signals so that components render again.
 * All of this shares the context's HotState, whose current module tells which module a component,
 * mount or disposer belongs to. Borrows of that state end before script is called, because script
 * can come back into these functions.
 */
#include "qel_js/modules/hot.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "qel_core/reactive/reactive.h"
#include "qel_js/context/context_objects.h"
#include "qel_js/host/host.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/ui/signals.h"
#include "qel_js/context/state.h"
#include "qel_util/panic.h"

namespace qel_js::modules::hot {
namespace {

namespace reactive = qel_core::reactive;
using handles::Value;
using Replaced = std::shared_ptr<const std::set<std::string>>;
using Order = std::shared_ptr<const NameList>;

constexpr const char* kNoState = "no script context state";

state::JsContextState& state_of(JSContext* ctx) {
  // Every path into the hot state passes here, so a context without state stops the program
  // instead of being reported to script.
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) qel_util::invariant_stop(kNoState);
  return *st;
}

borrow::BorrowCell<HotState>& cell(JSContext* ctx) { return state_of(ctx).hot; }

// The result is borrowed from the caller's arguments; whoever stores it must duplicate it. Missing
// arguments read as undefined.
JSValueConst arg(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

// String(value); none with the exception pending.
std::optional<std::string> to_text(JSContext* ctx, JSValueConst value) {
  handles::CString text(ctx, value);
  if (!text.ok()) return std::nullopt;
  return text.str();
}

JSValue throw_type_error(JSContext* ctx, const std::string& message) {
  // The message goes through "%s" because it can contain module names, and a percent sign in one
  // must not be read as a format.
  return JS_ThrowTypeError(ctx, "%s", message.c_str());
}

JSValue throw_no_module(JSContext* ctx, std::string_view name) {
  return throw_type_error(ctx, fmt::format(fmt::runtime(kNoModule), name));
}

// Throws `exception` again from a job, so the job pump reports it.
void rethrow_later(JSContext* ctx, Value exception) {
  JSValue value = exception.get();
  // The job holds its own reference to the value, so `exception` can release its one on return. If
  // queueing itself fails, that new exception is cleared, since callers go on as if nothing were
  // pending.
  if (JS_EnqueueJob(ctx, host::rethrow_job, 1, &value) < 0) JS_FreeValue(ctx, JS_GetException(ctx));
}

// Calls a disposer with no arguments; what it throws is thrown again from
// a job and the caller goes on.
void call_disposer(JSContext* ctx, JSValueConst disposer) {
  Value result(ctx, JS_Call(ctx, disposer, JS_UNDEFINED, 0, nullptr));
  if (result.is_exception()) rethrow_later(ctx, handles::take_exception(ctx));
}

template <class Body>
JSValue native(JSContext* ctx, std::string_view name, int32_t length, Body body, std::vector<JSValue> bound = {}) {
  // `bound` holds references handed over by the caller; they come back to the body as `values` on
  // each call. Script values a closure needs travel this way rather than in the C++ capture, which
  // carries only plain data.
  return native_functions::new_native_function(
      ctx, {name, length},
      [body = std::move(body)](JSContext* c, JSValueConst, int argc, JSValueConst* argv, bool,
                               std::span<const JSValue> values) { return body(c, argc, argv, values); },
      std::move(bound));
}

// The own string-keyed properties of `object`; false with the exception
// pending.
bool own_keys(JSContext* ctx, JSValueConst object, handles::PropertyList& list, int flags) {
  return JS_GetOwnPropertyNames(ctx, &list.tab, &list.len, object, JS_GPN_STRING_MASK | flags) >= 0;
}

bool has_key(const handles::PropertyList& list, JSAtom atom) {
  for (uint32_t i = 0; i < list.len; ++i)
    if (list.tab[i].atom == atom) return true;
  return false;
}

// --- Resolving specifiers -------------------------------------------------------

// A relative specifier against the importer's directory: "." pieces are
// skipped, ".." drops the last piece kept, every other piece (an empty one
// too) is appended.
std::string resolve_relative(std::string_view importer, std::string_view specifier) {
  // From "src/ui/app.js" the pieces start as "src" and "ui"; "../lib/x.js" drops "ui" and gives
  // "src/lib/x.js". A ".." with nothing left to drop is ignored, so "../x.js" from "app.js" is
  // "x.js". An importer starting with "/" keeps its slash, as its empty first piece is kept.
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    const size_t slash = importer.find('/', start);
    if (slash == std::string_view::npos) break;  // the last piece is the file
    pieces.push_back(importer.substr(start, slash - start));
    start = slash + 1;
  }
  for (size_t start = 0;;) {
    const size_t slash = specifier.find('/', start);
    const std::string_view piece = specifier.substr(start, slash == std::string_view::npos ? specifier.npos : slash - start);
    if (piece == "..") {
      if (!pieces.empty()) pieces.pop_back();
    } else if (piece != ".") {
      pieces.push_back(piece);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string name;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) name.push_back('/');
    name.append(pieces[i]);
  }
  return name;
}

// The loader function handed to each factory.
JSValue require(JSContext* ctx, const std::string& importer, JSValueConst specifier_value) {
  std::optional<std::string> specifier = to_text(ctx, specifier_value);
  if (!specifier) return JS_EXCEPTION;
  if (!specifier->empty() && specifier->front() == '.') {
    std::string resolved = resolve_relative(importer, *specifier);
    // The edge is recorded before the load and also when the module is already loaded, since
    // propagate and order_for_evaluation know imports only from this table. The set absorbs
    // repeated requires. In an import cycle the exports returned here may still be incomplete.
    cell(ctx).borrow_mut()->importers[resolved].insert(importer);
    return load_module(ctx, resolved);
  }
  Value table;
  {
    auto s = cell(ctx).borrow();
    // The table is cloned out of the borrow because reading a property from it can run a getter,
    // and that script may need the hot state itself.
    table = s->specifier_table.clone();
  }
  JSAtom atom = JS_NewAtomLen(ctx, specifier->data(), specifier->size());
  if (atom == JS_ATOM_NULL) return JS_EXCEPTION;
  JSValue value = JS_GetProperty(ctx, table.get(), atom);
  JS_FreeAtom(ctx, atom);
  if (JS_IsUndefined(value)) return throw_no_module(ctx, *specifier);
  return value;
}

// --- Evaluating -------------------------------------------------------------------

// The getter of one copied export: the exports argument's property of the
// same key (data: the exports argument, the key).
JSValue export_getter(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  JSAtom atom = JS_ValueToAtom(ctx, data[1]);
  if (atom == JS_ATOM_NULL) return JS_EXCEPTION;
  // The value is read at each access, so an export assigned after the factory ended, or by a late
  // callback, is still seen through the copied object.
  JSValue value = JS_GetProperty(ctx, data[0], atom);
  JS_FreeAtom(ctx, atom);
  return value;
}

// Makes the exports object show the exports argument: keys it lacks are
// deleted, every key of the argument becomes a getter reading it.
bool copy_exports(JSContext* ctx, JSValueConst exports, JSValueConst exports_arg) {
  // Importers already hold the exports object, so it is changed in place and not exchanged. Both
  // key lists are taken before the first change. For old keys a and b and new keys b and c, a is
  // deleted, while b and c become getters on the new argument.
  handles::PropertyList from{ctx};
  handles::PropertyList to{ctx};
  // JS_GPN_SET_ENUM makes QuickJS fill in is_enumerable, which the flags below copy to the getter.
  if (!own_keys(ctx, exports_arg, from, JS_GPN_SET_ENUM) || !own_keys(ctx, exports, to, 0)) return false;
  for (uint32_t i = 0; i < to.len; ++i) {
    if (!has_key(from, to.tab[i].atom)) JS_DeleteProperty(ctx, exports, to.tab[i].atom, 0);
  }
  for (uint32_t i = 0; i < from.len; ++i) {
    JSValue data[2] = {JS_DupValue(ctx, exports_arg), JS_AtomToValue(ctx, from.tab[i].atom)};
    JSValue getter = JS_NewCFunctionData(ctx, export_getter, 0, 0, 2, data);
    // The new function holds its own references to the data, so the local ones are released
    // whether or not it was created.
    for (JSValue v : data) JS_FreeValue(ctx, v);
    if (JS_IsException(getter)) return false;
    // Configurable lets the next evaluation delete or redefine the getter. JS_PROP_THROW turns a
    // refused definition into an exception, which the test for a negative result then catches.
    const int flags = JS_PROP_HAS_GET | JS_PROP_HAS_SET | JS_PROP_HAS_CONFIGURABLE | JS_PROP_CONFIGURABLE |
                      JS_PROP_HAS_ENUMERABLE | (from.tab[i].is_enumerable ? JS_PROP_ENUMERABLE : 0) | JS_PROP_THROW;
    const int defined = JS_DefineProperty(ctx, exports, from.tab[i].atom, JS_UNDEFINED, getter, JS_UNDEFINED, flags);
    JS_FreeValue(ctx, getter);
    if (defined < 0) return false;
  }
  return true;
}

// Whether every enumerable export is the wrapper of a registered component;
// none with the exception pending.
std::optional<bool> all_wrappers(JSContext* ctx, JSValueConst exports_arg) {
  handles::PropertyList keys{ctx};
  if (!own_keys(ctx, exports_arg, keys, JS_GPN_ENUM_ONLY)) return std::nullopt;
  // All exports are read before the state is borrowed, since a read can run a getter. The
  // comparison is by identity against the registered wrappers, so one exported constant or helper
  // function makes the answer false. With no enumerable exports the answer is true.
  std::vector<Value> values;
  values.reserve(keys.len);
  for (uint32_t i = 0; i < keys.len; ++i) {
    values.emplace_back(ctx, JS_GetProperty(ctx, exports_arg, keys.tab[i].atom));
    if (values.back().is_exception()) return std::nullopt;
  }
  auto s = cell(ctx).borrow();
  for (const Value& value : values) {
    bool found = false;
    for (const auto& [key, component] : s->components) {
      if (JS_IsSameValue(ctx, value.get(), component.wrapper.get())) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

// The end of a factory: the saved module is current again, the mounts set
// aside are disposed and, after a success, the exports are copied and the
// boundary decided. False with the exception pending when that failed.
bool finish_evaluation(JSContext* ctx, const std::string& name, const std::optional<std::string>& saved,
                       JSValueConst exports, JSValueConst exports_arg, bool succeeded) {
  // What is still set aside here are mounts the new evaluation did not take over through
  // reuse_mount. They are moved out first, so the disposers run without a borrow and find the
  // saved module current again.
  std::vector<HotMount> aside;
  {
    auto s = cell(ctx).borrow_mut();
    s->current_module = saved;
    if (auto it = s->mounts_set_aside.find(name); it != s->mounts_set_aside.end()) {
      aside = std::move(it->second);
      s->mounts_set_aside.erase(it);
    }
  }
  for (const HotMount& mount : aside) call_disposer(ctx, mount.disposer.get());
  aside.clear();
  if (!succeeded) return true;
  // An owning module filled the real exports object directly, so there is nothing to copy. For the
  // others the copy comes before the boundary is decided.
  if (!JS_IsSameValue(ctx, exports, exports_arg) && !copy_exports(ctx, exports, exports_arg)) return false;
  uint32_t components = 0;
  {
    auto s = cell(ctx).borrow();
    if (auto it = s->modules.find(name); it != s->modules.end()) components = it->second.components;
  }
  bool boundary = false;
  // A module that registered no component during this run is no boundary, whatever it exports, and
  // its exports are not even read.
  if (components != 0) {
    std::optional<bool> wrappers = all_wrappers(ctx, exports_arg);
    if (!wrappers) return false;
    boundary = *wrappers;
  }
  auto s = cell(ctx).borrow_mut();
  // The module is looked up again instead of keeping the iterator, because the steps between the
  // two borrows can run script that changes the table.
  if (auto it = s->modules.find(name); it != s->modules.end()) it->second.boundary = boundary;
  return true;
}

// Runs the module's factory: the pending promise of an asynchronous one,
// undefined, or the exception marker.
JSValue run_factory(JSContext* ctx, const std::string& name) {
  Value factory;
  Value exports;
  bool owning = false;
  // These collect what the borrow below displaces. Releasing the last reference to a script object
  // may run finalizers, so the references are dropped only after the borrow has ended.
  std::vector<HotMount> released;
  std::vector<Value> disposers;
  {
    auto s = cell(ctx).borrow_mut();
    auto f = s->factories.find(name);
    auto m = s->modules.find(name);
    if (f != s->factories.end() && m != s->modules.end()) {
      factory = f->second.clone();
      // The count starts over, so that the boundary decision rests on the components this run
      // registers and not on earlier ones.
      m->second.components = 0;
      std::vector<HotMount> mounts;
      if (auto it = s->mounts.find(name); it != s->mounts.end()) {
        mounts = std::move(it->second);
        s->mounts.erase(it);
      }
      // The mounts of the previous run are not disposed yet: the factory may mount the same
      // component again and take one over, which leaves what it shows in place. finish_evaluation
      // disposes the rest.
      released = std::exchange(s->mounts_set_aside[name], std::move(mounts));
      exports = m->second.exports.clone();
      owning = s->owning_modules.contains(name);
      if (auto it = s->kept_disposers.find(name); it != s->kept_disposers.end()) {
        disposers = std::move(it->second);
        s->kept_disposers.erase(it);
      }
    }
  }
  // `exports` has a context only if both the factory and the module record were found, so an empty
  // one marks an unknown module.
  if (!exports.context()) return throw_no_module(ctx, name);
  released.clear();
  // Unlike mounts, kept disposers are not carried over: the previous run's are called before the
  // factory can register new ones.
  for (const Value& disposer : disposers) call_disposer(ctx, disposer.get());
  disposers.clear();

  // An owning module writes straight into the object its importers hold. Another module fills a
  // fresh object, so importers keep seeing the old exports until the run succeeds. Afterwards this
  // argument is what gets copied; an object assigned to `module.exports` is not read back.
  Value exports_arg = owning ? exports.clone() : Value(ctx, JS_NewObject(ctx));
  if (exports_arg.is_exception()) return JS_EXCEPTION;
  Value module(ctx, JS_NewObject(ctx));
  if (module.is_exception() ||
      JS_DefinePropertyValueStr(ctx, module.get(), "exports", JS_DupValue(ctx, exports_arg.get()),
                                JS_PROP_C_W_E) < 0)
    return JS_EXCEPTION;
  // The module's name is captured, so a call made long after the evaluation still resolves against
  // this module.
  Value loader(ctx, native(ctx, "require", 1, [name](JSContext* c, int argc, JSValueConst* argv, auto) {
                 return require(c, name, arg(argc, argv, 0));
               }));
  if (loader.is_exception()) return JS_EXCEPTION;

  std::optional<std::string> saved;
  {
    auto s = cell(ctx).borrow_mut();
    // Evaluations nest: when a factory requires a module not yet loaded, that one becomes current
    // and finish_evaluation restores this one. The saved value lives in the frame or in the
    // promise handlers, which together act as a stack.
    saved = std::exchange(s->current_module, name);
  }
  JSValue args[3] = {module.get(), exports_arg.get(), loader.get()};
  Value result(ctx, JS_Call(ctx, factory.get(), JS_UNDEFINED, 3, args));
  if (JS_IsPromise(result.get())) {
    // The module stays current until the promise settles.
    auto finish = [name, saved](bool succeeded) {
      return [name, saved, succeeded](JSContext* c, int argc, JSValueConst* argv, std::span<const JSValue> bound) {
        if (!finish_evaluation(c, name, saved, bound[0], bound[1], succeeded)) return JS_EXCEPTION;
        if (succeeded) return JS_UNDEFINED;
        return JS_Throw(c, JS_DupValue(c, arg(argc, argv, 0)));
      };
    };
    // Both handlers carry the two exports objects as bound values, which keeps them alive until
    // the promise settles. The rejected one throws the reason again, so the promise returned below
    // rejects as well and callers see the failure.
    Value fulfilled(ctx, native(ctx, "", 1, finish(true),
                                {JS_DupValue(ctx, exports.get()), JS_DupValue(ctx, exports_arg.get())}));
    Value rejected(ctx, native(ctx, "", 1, finish(false),
                               {JS_DupValue(ctx, exports.get()), JS_DupValue(ctx, exports_arg.get())}));
    if (fulfilled.is_exception() || rejected.is_exception()) {
      // Without the handlers nothing would restore the current module later, so it is done here.
      cell(ctx).borrow_mut()->current_module = saved;
      return JS_EXCEPTION;
    }
    return JS_PromiseThen(ctx, result.get(), fulfilled.get(), rejected.get());
  }
  if (result.is_exception()) {
    // The finish runs without the exception pending (it calls disposers).
    Value exception = handles::take_exception(ctx);
    (void)finish_evaluation(ctx, name, saved, exports.get(), exports_arg.get(), false);
    return JS_Throw(ctx, exception.release());
  }
  if (!finish_evaluation(ctx, name, saved, exports.get(), exports_arg.get(), true)) return JS_EXCEPTION;
  return JS_UNDEFINED;
}

// Loads the declared dependencies from `index` on, waiting for each
// pending one, then runs the factory. A promise (always, once dependencies
// are declared) or the exception marker.
JSValue continue_dependencies(JSContext* ctx, const std::string& name, std::shared_ptr<const NameList> dependencies,
                              size_t index) {
  // Dependencies load one after another. With "a" and "b" declared and "a" pending, this returns a
  // promise whose handler comes back with index 1, loads "b" and then runs the factory. A
  // dependency whose evaluation left no promise is passed without waiting, as is one in a cycle
  // whose first evaluation has not stored its promise yet.
  for (size_t i = index; i < dependencies->size(); ++i) {
    const std::string& dependency = (*dependencies)[i];
    JSValue loaded = load_module(ctx, dependency);
    if (JS_IsException(loaded)) return loaded;
    JS_FreeValue(ctx, loaded);
    Value pending(ctx, pending_evaluation(ctx, dependency));
    if (pending.is_undefined()) continue;
    Value resume(ctx, native(ctx, "", 0, [name, dependencies, next = i + 1](JSContext* c, int, JSValueConst*, auto) {
                   return continue_dependencies(c, name, dependencies, next);
                 }));
    if (resume.is_exception()) return JS_EXCEPTION;
    // No rejection handler: a rejected dependency rejects this evaluation
    // and the factory never runs.
    return JS_PromiseThen(ctx, pending.get(), resume.get(), JS_UNDEFINED);
  }
  JSValue result = run_factory(ctx, name);
  // A synchronous factory's result is wrapped in a fulfilled promise, so a module with declared
  // dependencies gives the same kind of result whether or not it had to wait.
  if (JS_IsException(result) || JS_IsPromise(result)) return result;
  JS_FreeValue(ctx, result);
  return JS_NewSettledPromise(ctx, false, JS_UNDEFINED);
}

// --- Updates -------------------------------------------------------------------------

// Each version signal is set to its number plus 1 (else 1) inside one batch,
// so the effects run once, after all bumps.
void bump_versions(JSContext* ctx) {
  // Taking the signals also empties the queue and clears the rerun mark, so this must happen even
  // when nothing is left to write.
  std::vector<Value> versions = take_version_signals(ctx);
  if (versions.empty()) return;
  state::JsContextState& st = state_of(ctx);
  reactive::RuntimeScope scope(*st.reactive);
  const reactive::BatchToken token = reactive::begin_batch();
  for (const Value& version : versions) {
    std::optional<signals::ReactiveHandle> handle = signals::live_signal(ctx, st, version.get());
    if (!handle) continue;  // a dead signal is not written
    Value current(ctx, signals::current_value(ctx, st, *handle));
    double next = 1;
    if (double number = 0; JS_IsNumber(current.get()) && JS_ToFloat64(ctx, &number, current.get()) == 0)
      next = number + 1;
    // Whole numbers in the 32-bit range are written as integers, the rest as doubles: 4 becomes
    // the integer 5, while 2147483647 becomes the double 2147483648. NaN fails the first
    // comparison and stays a double.
    const bool whole = std::floor(next) == next && next >= std::numeric_limits<int32_t>::min() &&
                       next <= std::numeric_limits<int32_t>::max();
    Value written(ctx, whole ? JS_NewInt32(ctx, static_cast<int32_t>(next)) : JS_NewFloat64(ctx, next));
    signals::write_signal(ctx, st, *handle, written.get());
  }
  reactive::end_batch(token);
}

// The modules an update reaches from the changed ones, or none when it
// reaches one that is neither boundary nor entry and that nothing imports.
std::optional<std::set<std::string>> propagate(const HotState& s, std::vector<std::string> stack) {
  std::set<std::string> affected;
  while (!stack.empty()) {
    std::string name = std::move(stack.back());
    stack.pop_back();
    // The set both collects the result and stops cycles. If "b" changed and its only importer "a"
    // is a boundary, the result is "a" and "b", and the importers of "a" are not visited. With no
    // changed modules the result is an empty set, which is not the same as none.
    if (!affected.insert(name).second) continue;
    if (auto it = s.modules.find(name); it != s.modules.end() && it->second.boundary) continue;
    if (s.entry_module == name) continue;
    auto importers = s.importers.find(name);
    if (importers == s.importers.end() || importers->second.empty()) return std::nullopt;
    for (const std::string& importer : importers->second) stack.push_back(importer);
  }
  return affected;
}

// Each affected module after the affected modules it imports.
NameList order_for_evaluation(const HotState& s, const std::set<std::string>& affected) {
  NameList order;
  std::set<std::string> visited;
  // This is a depth-first walk that lists a module after its imports. The table maps an imported
  // module to its importers, so finding what `name` imports means scanning all of it. If "a"
  // imports "b" and "c", and "c" imports "b", the order is "b", "c", "a". Marking a module before
  // descending ends cycles.
  auto visit = [&](auto& self, const std::string& name) -> void {
    if (!visited.insert(name).second) return;
    for (const auto& [imported, importers] : s.importers) {
      if (affected.contains(imported) && importers.contains(name)) self(self, imported);
    }
    order.push_back(name);
  };
  for (const std::string& name : affected) visit(visit, name);
  return order;
}

// Collects an iterable of names with the iterator protocol; none with the
// exception pending.
std::optional<NameList> collect_names(JSContext* ctx, JSValueConst iterable) {
  Value symbol = handles::property(ctx, handles::global_object(ctx).get(), "Symbol");
  if (symbol.is_exception()) return std::nullopt;
  Value iterator_key = handles::property(ctx, symbol.get(), "iterator");
  if (iterator_key.is_exception()) return std::nullopt;
  JSAtom atom = JS_ValueToAtom(ctx, iterator_key.get());
  if (atom == JS_ATOM_NULL) return std::nullopt;
  Value method(ctx, JS_GetProperty(ctx, iterable, atom));
  JS_FreeAtom(ctx, atom);
  if (method.is_exception()) return std::nullopt;
  if (!JS_IsFunction(ctx, method.get())) {
    throw_type_error(ctx, kNotIterable);
    return std::nullopt;
  }
  Value iterator(ctx, JS_Call(ctx, method.get(), iterable, 0, nullptr));
  if (iterator.is_exception()) return std::nullopt;
  if (!JS_IsObject(iterator.get())) {
    throw_type_error(ctx, kIteratorNotObject);
    return std::nullopt;
  }
  // `next` is read once and reused for each step, as the iteration protocol has it. Failures of
  // the iterator itself return directly; only a value that cannot become a text closes the
  // iterator, because then it is this function that stops early.
  Value next = handles::property(ctx, iterator.get(), "next");
  if (next.is_exception()) return std::nullopt;
  NameList names;
  for (;;) {
    Value result(ctx, JS_Call(ctx, next.get(), iterator.get(), 0, nullptr));
    if (result.is_exception()) return std::nullopt;
    if (!JS_IsObject(result.get())) {
      throw_type_error(ctx, kResultNotObject);
      return std::nullopt;
    }
    Value done = handles::property(ctx, result.get(), "done");
    if (done.is_exception()) return std::nullopt;
    if (JS_ToBool(ctx, done.get()) > 0) return names;
    Value value = handles::property(ctx, result.get(), "value");
    if (value.is_exception()) return std::nullopt;
    std::optional<std::string> name = to_text(ctx, value.get());
    if (!name) {
      // The iterator is closed; its own failure is dropped.
      Value first = handles::take_exception(ctx);
      Value close = handles::property(ctx, iterator.get(), "return");
      if (close.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
      } else if (JS_IsFunction(ctx, close.get())) {
        Value closed(ctx, JS_Call(ctx, close.get(), iterator.get(), 0, nullptr));
        if (closed.is_exception()) JS_FreeValue(ctx, JS_GetException(ctx));
      }
      JS_Throw(ctx, first.release());
      return std::nullopt;
    }
    names.push_back(std::move(*name));
  }
}

// The key "{module}:{name}" of the first two arguments, the name, and the
// argument at `signature_at` (when given) as texts; none with the exception
// pending.
struct Key {
  std::string key;
  std::string name;
  std::string signature;
};
std::optional<Key> key_of(JSContext* ctx, int argc, JSValueConst* argv, std::optional<int> signature_at = {}) {
  std::optional<std::string> module = to_text(ctx, arg(argc, argv, 0));
  if (!module) return std::nullopt;
  std::optional<std::string> name = to_text(ctx, arg(argc, argv, 1));
  if (!name) return std::nullopt;
  // Braced initializers are evaluated from left to right, so the key is formatted from the name
  // before the name is moved. Module "app.js" and name "Button" give "app.js:Button", which keeps
  // equal names in different modules apart.
  Key out{fmt::format("{}:{}", *module, *name), std::move(*name), {}};
  if (signature_at) {
    std::optional<std::string> signature = to_text(ctx, arg(argc, argv, *signature_at));
    if (!signature) return std::nullopt;
    out.signature = std::move(*signature);
  }
  return out;
}

// --- The six functions -------------------------------------------------------------

JSValue define(JSContext* ctx, int argc, JSValueConst* argv) {
  std::optional<std::string> name = to_text(ctx, arg(argc, argv, 0));
  if (!name) return JS_EXCEPTION;
  const bool owns = JS_ToBool(ctx, arg(argc, argv, 2)) > 0;
  std::optional<NameList> dependencies;
  if (argc > 3 && JS_IsObject(argv[3])) {
    // Collecting runs script through the iterator, so it happens before the borrow and before
    // anything is stored: a failure leaves the earlier definition untouched.
    dependencies = collect_names(ctx, argv[3]);
    if (!dependencies) return JS_EXCEPTION;
  }
  Value replaced;
  {
    auto s = cell(ctx).borrow_mut();
    // Only the factory is stored; it runs when the module is first loaded. Defining a name again
    // replaces the factory, but earlier declared dependencies and the owning mark stay unless new
    // ones are given. The old factory is released after the borrow.
    replaced = std::exchange(s->factories[*name], Value::dup(ctx, arg(argc, argv, 1)));
    if (dependencies) s->declared_dependencies[*name] = std::make_shared<const NameList>(std::move(*dependencies));
    if (owns) s->owning_modules.insert(*name);
  }
  return JS_UNDEFINED;
}

JSValue start(JSContext* ctx, int argc, JSValueConst* argv) {
  std::optional<std::string> entry = to_text(ctx, arg(argc, argv, 0));
  if (!entry) return JS_EXCEPTION;
  Value previous;
  {
    auto s = cell(ctx).borrow_mut();
    s->entry_module = *entry;
    // The table must be in place before the load below, since `require` looks up every specifier
    // that does not start with "." in it.
    previous = std::exchange(s->specifier_table, Value::dup(ctx, arg(argc, argv, 1)));
  }
  previous.reset();
  JSValue exports = load_module(ctx, *entry);
  if (JS_IsException(exports)) return exports;
  JS_FreeValue(ctx, exports);
  // The caller gets the entry's promise when its evaluation was asynchronous, else undefined. The
  // exports themselves are not returned.
  return pending_evaluation(ctx, *entry);
}

JSValue update(JSContext* ctx, int argc, JSValueConst* argv) {
  JSValueConst table = arg(argc, argv, 0);
  if (!JS_IsObject(table)) return throw_type_error(ctx, kNotAnObject);
  handles::PropertyList keys{ctx};
  if (!own_keys(ctx, table, keys, JS_GPN_ENUM_ONLY)) return JS_EXCEPTION;
  // All factories are read before any is stored, so a getter that throws leaves the whole update
  // without effect.
  std::vector<std::pair<std::string, Value>> pairs;
  pairs.reserve(keys.len);
  for (uint32_t i = 0; i < keys.len; ++i) {
    handles::AtomText key(ctx, keys.tab[i].atom);
    if (!key.ok()) return JS_EXCEPTION;
    Value factory(ctx, JS_GetProperty(ctx, table, keys.tab[i].atom));
    if (factory.is_exception()) return JS_EXCEPTION;
    pairs.emplace_back(key.str(), std::move(factory));
  }

  auto replaced = std::make_shared<std::set<std::string>>();
  std::vector<Value> old_factories;
  std::optional<std::set<std::string>> affected;
  NameList order;
  {
    auto s = cell(ctx).borrow_mut();
    std::vector<std::string> changed;
    for (auto& [name, factory] : pairs) {
      // Only modules that were loaded count as changed. A factory for one not yet loaded is just
      // stored and used at its first load, so an update made of such factories reruns nothing and
      // still answers true.
      if (s->modules.contains(name)) changed.push_back(name);
      old_factories.push_back(std::exchange(s->factories[name], std::move(factory)));
      replaced->insert(name);
    }
    affected = propagate(*s, std::move(changed));
    if (affected) order = order_for_evaluation(*s, *affected);
  }
  old_factories.clear();
  // The whole application must be reloaded; the new factories stay.
  if (!affected) return JS_FALSE;

  state::JsContextState& st = state_of(ctx);
  Value result(ctx, run_update(ctx, std::make_shared<const NameList>(std::move(order)), 0, std::move(replaced)));
  if (result.is_exception()) return signals::finish_call(ctx, st, JS_EXCEPTION);
  if (JS_IsPromise(result.get())) {
    // True is returned while an asynchronous update is still running, so a later rejection cannot
    // reach the caller. `report` throws its reason again from a job instead, and the resulting
    // promise is marked as handled because nobody else holds it.
    Value ignore(ctx, native(ctx, "", 1, [](JSContext*, int, JSValueConst*, auto) { return JS_UNDEFINED; }));
    Value report(ctx, native(ctx, "", 1, [](JSContext* c, int n, JSValueConst* v, auto) {
                   rethrow_later(c, Value::dup(c, arg(n, v, 0)));
                   return JS_UNDEFINED;
                 }));
    if (ignore.is_exception() || report.is_exception()) return JS_EXCEPTION;
    Value reacted(ctx, JS_PromiseThen(ctx, result.get(), ignore.get(), report.get()));
    if (reacted.is_exception()) return JS_EXCEPTION;
    JS_PromiseMarkAsHandled(ctx, reacted.get());
  }
  return signals::finish_call(ctx, st, JS_TRUE);
}

// The memo's compute: reads the version (tracked), then renders the key's
// current implementation without tracking.
JSValue render_component(JSContext* ctx, const std::string& key, JSValueConst version, JSValueConst props) {
  // Calling the version's getter makes the memo depend on it, so a bump in bump_versions is what
  // renders the component again.
  Value read(ctx, JS_Call(ctx, version, JS_UNDEFINED, 0, nullptr));
  if (read.is_exception()) return JS_EXCEPTION;
  Value implementation;
  {
    auto s = cell(ctx).borrow();
    auto it = s->components.find(key);
    if (it == s->components.end()) return JS_UNDEFINED;
    // The implementation is looked up by key at each render rather than captured. That is how a
    // wrapper handed out long ago comes to run the newest code.
    implementation = it->second.implementation.clone();
  }
  state::JsContextState& st = state_of(ctx);
  reactive::RuntimeScope scope(*st.reactive);
  // Signals the implementation reads directly must not become dependencies of the memo, or a
  // change to one would rebuild the whole component. The observer is restored before the result is
  // examined, so both outcomes pass through it.
  const reactive::ObserverGuard guard = reactive::suspend_observer();
  JSValue result = JS_Call(ctx, implementation.get(), JS_UNDEFINED, 1, &props);
  reactive::restore_observer(guard);
  if (JS_IsException(result)) {
    // A component that throws renders as undefined and its error is reported from a job, so the
    // memo completes and the surroundings keep working.
    rethrow_later(ctx, handles::take_exception(ctx));
    return JS_UNDEFINED;
  }
  return result;
}

JSValue call_wrapper(JSContext* ctx, const std::string& key, JSValueConst version, JSValueConst props) {
  // Each use of the wrapper gets its own memo with its own props, while all uses of one component
  // share the version and so render again together.
  Value render(ctx, native(
                        ctx, "render", 1,
                        [key](JSContext* c, int, JSValueConst*, std::span<const JSValue> bound) {
                          return render_component(c, key, bound[0], bound[1]);
                        },
                        {JS_DupValue(ctx, version), JS_DupValue(ctx, props)}));
  if (render.is_exception()) return JS_EXCEPTION;
  return signals::new_memo_object(ctx, state_of(ctx), render.get());
}

JSValue component(JSContext* ctx, int argc, JSValueConst* argv) {
  std::optional<Key> names = key_of(ctx, argc, argv, 3);
  if (!names) return JS_EXCEPTION;
  const std::string* key = &names->key;
  std::string* signature = &names->signature;
  JSValueConst implementation = arg(argc, argv, 2);
  {
    // Declared before the borrow, so it is destroyed after it: the old implementation's last
    // reference may go here, and that must not happen while the state is borrowed.
    Value replaced;
    auto s = cell(ctx).borrow_mut();
    if (s->current_module) {
      // Known components are counted as well as new ones, because finish_evaluation asks whether
      // this run registered any.
      if (auto it = s->modules.find(*s->current_module); it != s->modules.end()) ++it->second.components;
    }
    if (auto it = s->components.find(*key); it != s->components.end()) {
      HotComponent& known = it->second;
      // A rerun mark of 1 means the module runs again only because something it imports changed.
      // Its signature is then the same, yet the component must render again to use the new import.
      // In a module with a new factory, only a component whose signature differs is bumped; the
      // others keep what they show.
      const bool changed = s->rerun == 1 || known.signature != *signature;
      replaced = std::exchange(known.implementation, Value::dup(ctx, implementation));
      known.signature = std::move(*signature);
      if (changed) s->pending_bump_keys.push_back(*key);
      // The first wrapper is returned for good, so importers, all_wrappers and reuse_mount, which
      // compare by identity, still recognise the component after an update.
      return JS_DupValue(ctx, known.wrapper.get());
    }
  }
  state::JsContextState& st = state_of(ctx);
  Value version;
  {
    // Owned by no reactive owner: the version lives as long as the context,
    // whatever owner registered the component first.
    reactive::RuntimeScope scope(*st.reactive);
    const reactive::EnterOwnerGuard none = reactive::enter_owner({});
    // The count starts at 0; only the fact that it changes matters to the memos reading it.
    version = Value(ctx, signals::new_signal_object(ctx, st, JS_NewInt32(ctx, 0)));
    reactive::restore_owner(none);
  }
  if (version.is_exception()) return JS_EXCEPTION;
  Value wrapper(ctx, native(
                         ctx, names->name, 1,
                         [key = *key](JSContext* c, int n, JSValueConst* v, std::span<const JSValue> bound) {
                           return call_wrapper(c, key, bound[0], arg(n, v, 0));
                         },
                         {JS_DupValue(ctx, version.get())}));
  if (wrapper.is_exception()) return JS_EXCEPTION;
  Value name_value = handles::new_string(ctx, names->name);
  // The property is defined again to be writable and configurable but not enumerable.
  if (name_value.is_exception() ||
      JS_DefinePropertyValueStr(ctx, wrapper.get(), "name", name_value.release(),
                                JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE) < 0)
    return JS_EXCEPTION;
  HotComponent record{std::move(*signature), Value::dup(ctx, implementation), std::move(version), wrapper.clone()};
  // The record is stored only when every part of it exists, so a failure above leaves the key
  // unregistered and the next call starts afresh.
  cell(ctx).borrow_mut()->components.try_emplace(*key, std::move(record));
  return wrapper.release();
}

JSValue context(JSContext* ctx, int argc, JSValueConst* argv) {
  std::optional<Key> names = key_of(ctx, argc, argv);
  if (!names) return JS_EXCEPTION;
  const std::string* key = &names->key;
  JSValueConst given = arg(argc, argv, 2);
  Value stored;
  {
    auto s = cell(ctx).borrow_mut();
    // The first value given for a key is stored and stays the answer for later evaluations, so
    // code that holds it and code that has just run share one object. A later, different value is
    // only passed to copy_default together with the stored one, and the result of that is ignored.
    auto [it, inserted] = s->contexts.try_emplace(*key);
    if (inserted) {
      it->second = Value::dup(ctx, given);
      return JS_DupValue(ctx, given);
    }
    stored = it->second.clone();
  }
  if (!JS_IsSameValue(ctx, stored.get(), given)) (void)context_objects::copy_default(ctx, stored.get(), given);
  return stored.release();
}

JSValue keep(JSContext* ctx, int argc, JSValueConst* argv) {
  std::optional<Key> names = key_of(ctx, argc, argv, 2);
  if (!names) return JS_EXCEPTION;
  const std::string* key = &names->key;
  std::string* signature = &names->signature;
  JSValueConst value = arg(argc, argv, 3);
  KeptState replaced;
  {
    auto s = cell(ctx).borrow_mut();
    auto [it, inserted] = s->kept_states.try_emplace(*key);
    // The same signature returns the value kept from the earlier run, and the new one is dropped.
    // A changed signature replaces both, so state survives an update only while its signature
    // stays equal.
    if (!inserted && it->second.signature == *signature) return JS_DupValue(ctx, it->second.value.get());
    replaced = std::exchange(it->second, KeptState{std::move(*signature), Value::dup(ctx, value)});
  }
  return JS_DupValue(ctx, value);
}

using Function = JSValue (*)(JSContext*, int, JSValueConst*);
// One row per function of the global object: `length` is what script sees as the function's
// length, and `body` gets the arguments unchecked, which is why the bodies read them through
// `arg`.
struct Entry {
  const char* name;
  int32_t length;
  Function body;
};
constexpr Entry kFunctions[] = {
    {"define", 3, define},   {"start", 2, start},     {"update", 1, update},
    {"component", 4, component}, {"context", 3, context}, {"keep", 4, keep},
};

}  // namespace

JSValue load_module(JSContext* ctx, std::string_view name) {
  {
    // A module is evaluated by its first load only; later loads return the same exports object.
    // Rerunning it is left to run_update, which calls evaluate_module directly.
    auto s = cell(ctx).borrow();
    if (auto it = s->modules.find(std::string(name)); it != s->modules.end())
      return JS_DupValue(ctx, it->second.exports.get());
  }
  Value exports(ctx, JS_NewObject(ctx));
  if (exports.is_exception()) return JS_EXCEPTION;
  // The record exists before the factory runs, so a load cycle gets this
  // object instead of recursing.
  cell(ctx).borrow_mut()->modules.try_emplace(std::string(name), HotModule{Value(), exports.clone()});
  JSValue evaluated = evaluate_module(ctx, name);
  if (JS_IsException(evaluated)) return evaluated;
  JS_FreeValue(ctx, evaluated);
  return exports.release();
}

JSValue evaluate_module(JSContext* ctx, std::string_view name_view) {
  const std::string name(name_view);
  std::shared_ptr<const NameList> dependencies;
  {
    auto s = cell(ctx).borrow();
    if (auto it = s->declared_dependencies.find(name); it != s->declared_dependencies.end()) dependencies = it->second;
  }
  // The list is held by a shared pointer because promise handlers may go on reading it after this
  // call has returned and after a new `define` has replaced it.
  JSValue result = dependencies ? continue_dependencies(ctx, name, std::move(dependencies), 0) : run_factory(ctx, name);
  if (JS_IsException(result)) return result;
  // A rejected evaluation is the caller's to report, never an unhandled
  // rejection.
  if (JS_IsPromise(result)) JS_PromiseMarkAsHandled(ctx, result);
  Value previous;
  {
    auto s = cell(ctx).borrow_mut();
    // The promise is stored so that start and dependent modules can wait for it; a synchronous run
    // clears the one left by an earlier evaluation. `previous` is released after the borrow.
    if (auto it = s->modules.find(name); it != s->modules.end())
      previous = std::exchange(it->second.pending, JS_IsPromise(result) ? Value::dup(ctx, result) : Value());
  }
  return result;
}

JSValue pending_evaluation(JSContext* ctx, std::string_view name) {
  auto s = cell(ctx).borrow();
  auto it = s->modules.find(std::string(name));
  if (it == s->modules.end()) return JS_UNDEFINED;
  return JS_DupValue(ctx, it->second.pending.get());
}

void keep_in_current_module(JSContext* ctx, JSValue value) {
  // Ownership is taken at once, so the value is released on every path. A stored disposer is
  // called by run_factory when the module next runs; outside an evaluation nothing is stored.
  Value held(ctx, value);
  auto s = cell(ctx).borrow_mut();
  if (s->current_module) s->kept_disposers[*s->current_module].push_back(std::move(held));
  // Otherwise `held` is released after the borrow ends.
}

std::optional<JSValue> reuse_mount(JSContext* ctx, JSValueConst identity, bool with_options) {
  std::vector<HotMount> previous;
  {
    auto s = cell(ctx).borrow_mut();
    if (!s->current_module) return std::nullopt;
    auto it = s->mounts_set_aside.find(*s->current_module);
    if (it == s->mounts_set_aside.end() || it->second.empty()) return std::nullopt;
    HotMount& first = it->second.front();
    // Mounts are matched in order, so only the first one set aside is compared. If the last run
    // mounted A and B and this one mounts A and then C, A is taken over with its disposer, and B
    // is disposed before C is mounted. After such a mismatch the list is gone and further mounts
    // start anew. A mount with options does not match.
    if (!with_options && JS_IsSameValue(ctx, first.identity.get(), identity)) {
      JSValue disposer = JS_DupValue(ctx, first.disposer.get());
      s->mounts[*s->current_module].push_back(std::move(first));
      it->second.erase(it->second.begin());
      return disposer;
    }
    previous = std::move(it->second);
    s->mounts_set_aside.erase(it);
  }
  // Mounting something else: the previous evaluation's mounts go first.
  for (const HotMount& mount : previous) call_disposer(ctx, mount.disposer.get());
  return std::nullopt;
}

void file_mount(JSContext* ctx, JSValue identity, JSValue disposer) {
  // Both references are taken over here. Without a current module they are dropped when `mount`
  // goes, which is after the borrow, as it was declared first.
  HotMount mount{Value(ctx, identity), Value(ctx, disposer), true};
  auto s = cell(ctx).borrow_mut();
  if (s->current_module) s->mounts[*s->current_module].push_back(std::move(mount));
}

std::vector<Value> take_version_signals(JSContext* ctx) {
  std::vector<Value> versions;
  std::vector<std::string> keys;
  auto s = cell(ctx).borrow_mut();
  // Resetting the mark and the queue belongs to the end of an update, failed or not. Failure paths
  // therefore call this and throw the signals away, so nothing leaks into the next update.
  s->rerun = 0;
  keys = std::exchange(s->pending_bump_keys, {});
  for (const std::string& key : keys) {
    if (auto it = s->components.find(key); it != s->components.end()) versions.push_back(it->second.version.clone());
  }
  return versions;
}

JSValue run_update(JSContext* ctx, Order order, size_t index, Replaced replaced) {
  for (size_t i = index; i < order->size(); ++i) {
    const std::string& name = (*order)[i];
    // Set anew before each module, because `component` reads it during the evaluation: 0 for a
    // module whose factory was replaced, 1 for one rerun on account of its imports.
    cell(ctx).borrow_mut()->rerun = replaced->contains(name) ? 0 : 1;
    JSValue evaluated = evaluate_module(ctx, name);
    if (JS_IsException(evaluated)) {
      (void)take_version_signals(ctx);
      return evaluated;
    }
    if (JS_IsPromise(evaluated)) {
      // The rest of the order must wait, since later modules may import this one. `resume`
      // continues at the next index, and the promise it may return extends the chain, so the
      // promise handed out settles only when the last module is done.
      Value pending(ctx, evaluated);
      Value resume(ctx, native(ctx, "", 1, [order, next = i + 1, replaced](JSContext* c, int, JSValueConst*, auto) {
                     return run_update(c, order, next, replaced);
                   }));
      Value abandon(ctx, native(ctx, "", 1, [](JSContext* c, int argc, JSValueConst* argv, auto) {
                      return abandon_update(c, arg(argc, argv, 0));
                    }));
      if (resume.is_exception() || abandon.is_exception()) return JS_EXCEPTION;
      return JS_PromiseThen(ctx, pending.get(), resume.get(), abandon.get());
    }
    JS_FreeValue(ctx, evaluated);
  }
  // Versions are bumped only after every module has run, so components do not render against a mix
  // of old and new modules.
  bump_versions(ctx);
  return JS_UNDEFINED;
}

JSValue abandon_update(JSContext* ctx, JSValueConst reason) {
  (void)take_version_signals(ctx);
  // Throwing the reason again keeps the chain rejected, which lets the handler set up in `update`
  // report it.
  return JS_Throw(ctx, JS_DupValue(ctx, reason));
}

JSValue install_global(JSContext* ctx) {
  Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception()) return JS_EXCEPTION;
  for (const Entry& entry : kFunctions) {
    JSValue fn = native(ctx, entry.name, entry.length, [body = entry.body](JSContext* c, int argc, JSValueConst* argv,
                                                                          auto) { return body(c, argc, argv); });
    // The definition takes over `fn` even on failure, so it is not freed here.
    if (JS_IsException(fn) || JS_DefinePropertyValueStr(ctx, object.get(), entry.name, fn, JS_PROP_C_W_E) < 0)
      return JS_EXCEPTION;
  }
  Value global = handles::global_object(ctx);
  // The global is defined last, so script does not see a half-filled object. It is neither
  // writable nor enumerable, but can be deleted or redefined as configurable.
  if (JS_DefinePropertyValueStr(ctx, global.get(), kGlobalName, JS_DupValue(ctx, object.get()),
                                JS_PROP_CONFIGURABLE) < 0)
    return JS_EXCEPTION;
  return object.release();
}

}  // namespace qel_js::modules::hot
