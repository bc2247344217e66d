// Hot module replacement: the registry behind the global `__qel_hot`.
//
// A development bundle is not one opaque script: it hands every module to
// the runner as a named factory (`define`), starts the entry module
// (`start`), and registers its components, contexts and kept values while
// its modules run (`component`, `context`, `keep`). When a source file
// changes, the development host sends a script that calls `update` with the
// new factories; the changed modules and their importers, up to a component
// module (a boundary) or the entry, are evaluated again, each after the
// affected modules it imports.
//
// What survives an update: each module's exports object (importers hold it;
// its getters read the newest exports), each component wrapper (same
// function; its version signal is bumped so mounted instances render with
// the new implementation), each context object (it takes over the new
// context's default value) and each kept value whose signature is
// unchanged. What the old evaluation filed for disposal (kept disposers,
// mounts) is called when the module is evaluated again.
//
// The state lives in the context's `JsContextState::hot` and is dropped
// with it. It is borrowed for short sections only, never across a call into
// script (factories, disposers, getters, promise reactions), because those
// calls come back here; a nested borrow stops the thread.
//
// Engine thread only, inside one script context.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_js/context/handles.h"
#include "quickjs.h"

namespace qel_js::modules::hot {

inline constexpr const char* kGlobalName = "__qel_hot";
inline constexpr const char* kNoModule = "qel hot: no module {}";
inline constexpr const char* kNotIterable = "value is not iterable";
inline constexpr const char* kIteratorNotObject = "iterator is not an object";
inline constexpr const char* kResultNotObject = "iterator result is not an object";
inline constexpr const char* kNotAnObject = "not an object";

// The record of a loaded module.
struct HotModule {
  // The promise of the last evaluation when it was asynchronous (always one
  // for a module with declared dependencies); undefined when it finished
  // synchronously.
  handles::Value pending;
  // Made when the module is first loaded and kept for the context's life;
  // every importer receives this object.
  handles::Value exports;
  // Components registered while the factory ran last.
  uint32_t components = 0;
  // The last evaluation made it a component module: an update does not
  // propagate past it.
  bool boundary = false;
};

struct HotComponent {
  std::string signature;
  handles::Value implementation;
  // A Signal holding a number, read by every render of the wrapper.
  handles::Value version;
  // The function `component` returned; the same across updates.
  handles::Value wrapper;
};

// A mount made while a module's factory ran: what identifies it and the
// function that disposes it.
struct HotMount {
  handles::Value identity;
  handles::Value disposer;
  bool present = true;
};

struct KeptState {
  std::string signature;
  handles::Value value;
};

using NameList = std::vector<std::string>;

struct HotState {
  // Components whose version signal is bumped when the running update ends.
  std::vector<std::string> pending_bump_keys;
  // The module given to `start`: propagation stops there.
  std::optional<std::string> entry_module;
  // The module whose factory runs now (an asynchronous one until its
  // promise settles).
  std::optional<std::string> current_module;
  std::unordered_map<std::string, handles::Value> factories;
  // Loaded (and awaited when asynchronous) before the module's factory runs.
  std::unordered_map<std::string, std::shared_ptr<const NameList>> declared_dependencies;
  std::unordered_map<std::string, HotModule> modules;
  // Keyed "{module}:{name}", without escaping.
  std::unordered_map<std::string, HotComponent> components;
  std::unordered_map<std::string, handles::Value> contexts;
  std::unordered_map<std::string, KeptState> kept_states;
  // Per module: called, in filing order, before it is evaluated again.
  std::unordered_map<std::string, std::vector<handles::Value>> kept_disposers;
  std::unordered_map<std::string, std::vector<HotMount>> mounts;
  // Moved aside when the factory starts again, disposed when it ends.
  std::unordered_map<std::string, std::vector<HotMount>> mounts_set_aside;
  // Modules whose factory writes straight into its exports object.
  std::set<std::string> owning_modules;
  // For each module, the modules that loaded it through a relative
  // specifier; both iterate in byte order.
  std::map<std::string, std::set<std::string>> importers;
  // `start`'s second argument: its properties answer bare specifiers.
  handles::Value specifier_table;
  // 1 while an update evaluates a module that was not itself replaced.
  uint8_t rerun = 0;
};

// --- The registry -------------------------------------------------------------

// The module's exports object (a new reference), loading it on first use;
// a loaded module answers at once, even while it is still evaluating (a
// load cycle gets the partly filled object). The exception marker when the
// evaluation failed (the record stays).
JSValue load_module(JSContext* ctx, std::string_view name);
// Evaluates the module once, after its declared dependencies, and stores
// the outcome in its record: the pending promise (a new reference),
// undefined when it finished synchronously, or the exception marker.
JSValue evaluate_module(JSContext* ctx, std::string_view name);
// A new reference to the module's pending evaluation; undefined when it is
// not loaded or finished synchronously.
JSValue pending_evaluation(JSContext* ctx, std::string_view name);
// Files `value` (taken) to be called before the current module is evaluated
// again; with no module evaluating it is released at once, never called.
void keep_in_current_module(JSContext* ctx, JSValue value);
// While a module is evaluated again: when the first mount its previous
// evaluation made has the same identity (SameValue) and no options object is
// given, that mount is kept (filed again) and a new reference to its
// disposer answered; otherwise the previous evaluation's mounts are disposed
// now and nothing is answered.
std::optional<JSValue> reuse_mount(JSContext* ctx, JSValueConst identity, bool with_options);
// Files a mount (both values taken) with the current module; its disposer
// is called once that module's next evaluation has made its own mounts.
// Released at once when no module is evaluating.
void file_mount(JSContext* ctx, JSValue identity, JSValue disposer);

// Resets the re-run flag, takes the pending bump keys and answers, for each
// key that still names a component, a new reference to its version signal.
std::vector<handles::Value> take_version_signals(JSContext* ctx);

// Evaluates `order` from `index`, with the re-run flag set for the modules
// not in `replaced`, then bumps the version signals in one batch. Undefined
// when done, a promise when a module's evaluation is pending (the run goes
// on when it fulfils; `abandon_update` when it rejects), the exception
// marker when an evaluation failed (the bumps are dropped).
JSValue run_update(JSContext* ctx, std::shared_ptr<const NameList> order, size_t index,
                   std::shared_ptr<const std::set<std::string>> replaced);
// The rejection reaction of a pending update run: drops the version
// signals without writing them and throws the reason again.
JSValue abandon_update(JSContext* ctx, JSValueConst reason);

// --- The global -----------------------------------------------------------------

// The value of the `hot` export of `qel:hot`: a plain object with `define`,
// `start`, `update`, `component`, `context` and `keep`, also defined on the
// global object as `__qel_hot` (configurable only). The exception marker
// when it could not be made.
JSValue install_global(JSContext* ctx);

}  // namespace qel_js::modules::hot
