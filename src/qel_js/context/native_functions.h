// Native functions and script classes: how native code offers the script
// plain functions, asynchronous functions that answer with promises, and
// classes whose instances are native objects.
//
// Every native function is an object of the generic native-function class
// ("WebFunction"): its opaque record holds a C++ body, so one trampoline
// serves module exports, class members, one-shot functions and closures
// made by the value host. A native function body gets the call's
// `ScriptValueHost` and answers a value or a `BindingError`; asynchronous
// bodies answer a `NativeFuture` whose outcome later settles the promise.
// The future travels to the core as a `CoreCall` node command, so it starts
// only after the node commands the script queued before the call.
//
// A native class is registered once per context (constructor, prototype
// methods, accessors, static methods, `dispose`, the string tag). Its
// instances are wrapped in objects of the generic native-object class
// ("WebObject"), one wrapper per native object and context (the identity
// cache), traced by the collector through the object's callbacks.
//
// Engine thread only. No C++ exception leaves a trampoline: a native body
// that throws becomes a script `Error` with the exception's text.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_core/executor/task.h"
#include "qel_js/context/binding_error.h"
#include "qel_js/context/borrow.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/ui/components.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/value_host.h"
#include "quickjs.h"

namespace qel_js::inline context::native_functions {

inline constexpr const char* kIllegalConstructor = "Illegal constructor: {} is made by its members";
inline constexpr const char* kIllegalDispose = "{}.dispose: Illegal invocation: not a {}";
inline constexpr const char* kTooManyMembers = "{}: a class has at most {} members";
inline constexpr const char* kTooManyClasses = "{}: a context makes at most {} classes";
inline constexpr const char* kPanicText = "a panic";
inline constexpr uint32_t kMaxMembers = 65'535;
inline constexpr size_t kMaxClasses = 32'768;

using binding_error::BindingError;
using value_host::ScriptValueHost;
using TypeId = qel_core::reactive::TypeId;

// --- Function bodies -------------------------------------------------------

using SyncResult = std::expected<handles::Value, BindingError>;
using SyncBody = std::function<SyncResult(ScriptValueHost&)>;

// Native work that finishes later on the engine executor. Once `poll` is
// Ready, `take_outcome` is called once and settles the call's promise.
class NativeFuture : public qel_core::executor::Future {
 public:
  virtual components::CallOutcome take_outcome() = 0;
};
using PendingFuture = std::unique_ptr<NativeFuture>;
using AsyncResult = std::expected<PendingFuture, BindingError>;
using AsyncBody = std::function<AsyncResult(ScriptValueHost&)>;

// A future that runs `work` once, at its first poll, and answers undefined:
// for work that must start in command order and answers nothing.
PendingFuture run_once(std::move_only_function<void()> work);

// Queues the core-call command that spawns `future` on the engine executor
// when the core applies it, so the work starts in command order; once the
// future completes, its outcome settles call `id` (0: no promise, the
// outcome is dropped). False with an exception pending when the command
// could not be queued.
bool queue_spawn(JSContext* ctx, PendingFuture future, uint32_t id);

enum class CallKind : uint8_t { Sync = 0, OptionalPromise = 1, Promise = 2 };

// How the script calls a member of a service object: `Plain` answers at
// once; `Command` checks its arguments, queues one core request and answers
// undefined; `Promise` and `ServicePromise` check their arguments and answer
// a promise that deferred work settles (`ServicePromise` work comes from the
// service future adapter of services/results.h). The style is what the
// script sees; `kind` is how the trampoline runs the body.
enum class CallStyle : uint8_t { Plain = 0, Command = 1, Promise = 2, ServicePromise = 3 };

// One function entry of a function set.
struct FunctionEntry {
  std::string name;
  CallKind kind = CallKind::Sync;
  SyncBody sync;    // kind 0
  AsyncBody async;  // kinds 1 and 2
  int32_t arity = 0;
  bool getter = false;  // defined as a getter rather than a function value
  // Kind 1: 0 never makes a promise, 2 always, any other value only when
  // `has_result_part` is set.
  uint8_t promise_mode = 2;
  bool has_result_part = false;
  // Kind 2: an error the body answers at once is thrown from the call
  // (no promise is made) instead of rejecting the call's promise.
  bool throws_refusals = false;
  CallStyle style = CallStyle::Plain;
};

// One constant of a function set.
struct ValueEntry {
  enum class Kind : uint8_t { Undefined = 0, String = 1, Number = 2, Boolean = 3 };
  std::string name;
  Kind kind = Kind::Undefined;
  std::string text;
  double number = 0;
  bool boolean = false;
};

// A named record of function and value entries (a library's set).
struct FunctionSet {
  std::string name;
  std::vector<FunctionEntry> functions;
  std::vector<ValueEntry> values;
  // Exported member by member rather than as one object.
  bool spread = false;
  // Its object is also the module's "default" export.
  bool is_default = false;
};

// --- Classes ----------------------------------------------------------------

enum class MemberKind : uint8_t { Constructor = 0, Method = 1, Getter = 2, Setter = 3, Static = 4 };

struct ClassMember {
  std::string name;
  MemberKind kind = MemberKind::Method;
  int32_t arity = 0;
  SyncBody sync;    // synchronous members
  AsyncBody async;  // set for asynchronous members
  bool is_async() const { return static_cast<bool>(async); }
};

// A class descriptor; it must outlive every context that registers it (a
// static record of the code that owns the class).
struct NativeClass {
  std::string name;
  TypeId identity;
  std::vector<ClassMember> members;
  // Synchronous getters are copied onto each new wrapper as data properties.
  bool snapshot_getters = false;
  // The full name of the type behind the class, which registration clashes
  // name; `identity` is its hash.
  std::string type_name;
};

// The dynamic interface of a native class instance.
class NativeObject {
 public:
  virtual ~NativeObject() = default;
  virtual const NativeClass& native_class() const = 0;
  // Nothing, or an error text thrown as a TypeError.
  virtual std::optional<std::string> dispose() { return std::nullopt; }
  // Reports every call target the object holds.
  virtual void visit_callbacks(callbacks::CallbackVisitor&) {}
};
using NativeObjectRef = std::shared_ptr<NativeObject>;

// --- Web records ----------------------------------------------------------------

// The native record behind an object of a web class (web/classes.h). Its
// type is a small number that the brand checks compare; the three views
// give the record's event-target, Blob and Body parts to the checks that
// accept several record types. `trace` reports every script value the
// record holds; the destructor releases them.
class WebRecord {
 public:
  virtual ~WebRecord() = default;
  virtual uint32_t record_type() const = 0;
  virtual void trace(JSRuntime*, JS_MarkFunc*) const {}
  virtual void* event_target_part() { return nullptr; }
  virtual void* blob_part() { return nullptr; }
  virtual void* body_part() { return nullptr; }
};

// The opaque slot of every "WebObject" instance: a web record with its
// borrow state (0 free, -1 borrowed exclusively, n > 0 borrowed shared n
// times), or a service wrapper's native object with the identity cache it
// is listed in.
struct WebObjectCell {
  intptr_t borrow = 0;
  std::unique_ptr<WebRecord> record;
  NativeObjectRef object;
  std::shared_ptr<borrow::BorrowCell<std::unordered_map<const NativeObject*, JSValue>>> cache;
};

// The cell of a "WebObject" instance, or null for any other value.
WebObjectCell* web_object_cell(JSContext* ctx, JSValueConst value);
// A new "WebObject" instance with `proto` owning `record`, or the
// exception marker (the record is dropped).
JSValue new_web_object(JSContext* ctx, JSValueConst proto, std::unique_ptr<WebRecord> record);

// --- Per-context tables ------------------------------------------------------

struct ClassEntry {
  handles::Value constructor;
  handles::Value prototype;
};

struct TypeIdHash {
  size_t operator()(const TypeId& id) const { return static_cast<size_t>(id.hi ^ (id.lo * 0x9E3779B97F4A7C15ull)); }
};

// Native object address -> its wrapper (not counted: the wrapper's
// finalizer removes the entry).
using IdentityCache = borrow::BorrowCell<std::unordered_map<const NativeObject*, JSValue>>;

struct NativeTables {
  JSClassID function_class = 0;
  JSClassID object_class = 0;
  borrow::BorrowCell<std::unordered_map<TypeId, ClassEntry, TypeIdHash>> classes;
  borrow::BorrowCell<std::vector<const NativeClass*>> class_list;
  std::shared_ptr<IdentityCache> identity_cache = std::make_shared<IdentityCache>();
  uint32_t call_id_counter = 0;
  // Raised while a native function called from the script runs.
  uint32_t sync_depth = 0;
  // The first uncatchable exception a callback met while native code ran.
  borrow::BorrowCell<std::optional<handles::Value>> stored_uncatchable;
};

// Registers the generic classes on the context's runtime and records their
// ids. False with an exception pending on failure.
bool register_generic_classes(JSContext* ctx, NativeTables& tables);
// Releases the class table's values (context teardown).
void release_tables(NativeTables& tables);

// The per-thread finalizer depth: non-zero while the collector runs native
// drop code.
uint32_t finalizer_depth();

// --- Making functions ----------------------------------------------------------

// The body of a native function object: receives the call as QuickJS gives
// it (for a constructor call `this_or_target` is new.target) and the
// function's bound values, and answers a value or the exception marker. A
// C++ exception escaping it becomes a thrown `Error`.
using RawBody = std::function<JSValue(JSContext* ctx, JSValueConst this_or_target, int argc, JSValueConst* argv,
                                      bool constructing, std::span<const JSValue> bound)>;

struct FunctionOptions {
  std::string_view name;
  int32_t length = 0;
  bool constructor = false;
};

// A new native function (or the exception marker). It owns `bound` and
// shows them to the collector.
JSValue new_native_function(JSContext* ctx, const FunctionOptions& options, RawBody body,
                            std::vector<JSValue> bound = {});

// Runs a synchronous body as a native function call from the script would
// (the call's host, the synchronous-call depth, the outcome's conversion).
JSValue call_sync(JSContext* ctx, const SyncBody& body, JSValueConst this_val, int argc, JSValueConst* argv);

// The next promise call id of the context (never 0).
uint32_t next_call_id(NativeTables& tables);

// The native function of `set`'s first entry named `name` (undefined when
// there is none), or the exception marker.
JSValue make_entry_function(JSContext* ctx, const FunctionSet& set, std::string_view name);
// Defines every function entry and value entry of `set` on `target`.
bool install_exports(JSContext* ctx, JSValueConst target, const FunctionSet& set);

// A new promise rejected with `reason`, or the exception marker.
JSValue promise_rejected_with(JSContext* ctx, JSValueConst reason);

// Converts a native outcome: the value, or a thrown error (the exception
// marker). Used by every trampoline.
JSValue convert_outcome(JSContext* ctx, value_host::JsHostFrame& frame, SyncResult result);

// The text of a C++ exception escaping native code: its what(), a string
// payload, else "a panic".
std::string panic_message(std::exception_ptr error);

// --- Classes -------------------------------------------------------------------

// The class's constructor and prototype (new references), or a pending
// exception.
std::expected<ClassEntry, std::monostate> register_class(JSContext* ctx, const NativeClass& cls);

// The wrapper of `object` (ValueHost operation 43), one per object and
// context.
value_host::HostResult<handles::Value> wrap(ScriptValueHost& host, NativeObjectRef object);
// The same for a constructor body: honours new.target's prototype
// (operation 46).
value_host::HostResult<handles::Value> wrap_for_constructor(ScriptValueHost& host, NativeObjectRef object);
// The native object of a wrapper (operation 24).
NativeObjectRef native_object_of(JSContext* ctx, JSValueConst value);
// The class name of a wrapper, for describing values; empty otherwise.
std::string wrapper_class_name(JSContext* ctx, JSValueConst value);

}  // namespace qel_js::context::native_functions
