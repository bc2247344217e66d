#include "qel_js/context/native_functions.h"

#include <algorithm>
#include <map>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "qel_core/executor/task.h"
#include "qel_js/dom/dom.h"
#include "qel_js/host/errors.h"
#include "qel_js/host/host.h"
#include "qel_js/context/state.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_js::inline context::native_functions {
namespace {

namespace task = qel_core::executor;
namespace op = qel_core::messages;

constexpr const char* kLogTarget = "qel_js::classes";
constexpr const char* kMemberPastEnd = "a class member index past the end of its class";

thread_local uint32_t t_finalizer_depth = 0;

struct DepthGuard {
  DepthGuard() { ++t_finalizer_depth; }
  ~DepthGuard() { --t_finalizer_depth; }
};

// The opaque record of a native function object. Bound values are owned
// here and traced by the class's mark hook.
struct FunctionRecord {
  RawBody body;
  std::vector<JSValue> bound;
};

using Instance = WebObjectCell;

NativeTables* tables_of(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  return st ? &st->natives : nullptr;
}

std::string_view safe_name(std::string_view name) {
  return name.find('\0') == std::string_view::npos ? name : std::string_view();
}

// Throws an `Error` whose message is `text` (configurable, writable).
JSValue throw_panic(JSContext* ctx, const std::string& text) {
  JSValue error = JS_NewError(ctx);
  if (JS_IsException(error)) return error;
  JSValue message = JS_NewStringLen(ctx, text.data(), text.size());
  if (JS_IsException(message) ||
      JS_DefinePropertyValueStr(ctx, error, "message", message, JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE) < 0) {
    JS_FreeValue(ctx, error);
    return JS_EXCEPTION;
  }
  return JS_Throw(ctx, error);
}

void function_finalizer(JSRuntime* rt, JSValueConst value) noexcept {
  JSClassID id = 0;
  auto* record = static_cast<FunctionRecord*>(JS_GetAnyOpaque(value, &id));
  if (record == nullptr) return;
  DepthGuard depth;
  for (JSValue v : record->bound) JS_FreeValueRT(rt, v);
  delete record;
}

void function_mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) noexcept {
  JSClassID id = 0;
  auto* record = static_cast<FunctionRecord*>(JS_GetAnyOpaque(value, &id));
  if (record == nullptr) return;
  for (JSValue v : record->bound) JS_MarkValue(rt, v, mark);
}

JSValue function_call(JSContext* ctx, JSValueConst func, JSValueConst this_val, int argc, JSValueConst* argv,
                      int flags) noexcept {
  JSClassID id = 0;
  auto* record = static_cast<FunctionRecord*>(JS_GetAnyOpaque(func, &id));
  if (record == nullptr || !record->body) return JS_ThrowTypeError(ctx, "not a function");
  try {
    return record->body(ctx, this_val, argc, argv, (flags & JS_CALL_FLAG_CONSTRUCTOR) != 0, record->bound);
  } catch (...) {
    return throw_panic(ctx, panic_message(std::current_exception()));
  }
}

// Reports each script handle's held value to the collector.
class MarkingVisitor final : public callbacks::CallbackVisitor {
 public:
  MarkingVisitor(JSRuntime* rt, JS_MarkFunc* mark) : rt_(rt), mark_(mark) {}
  void visit(const callbacks::CallTargetRef& target) override {
    if (target) callbacks::mark_target(rt_, *target, mark_);
  }

 private:
  JSRuntime* rt_;
  JS_MarkFunc* mark_;
};

// Takes each script handle's entry out of its registry at once.
class ReleasingVisitor final : public callbacks::CallbackVisitor {
 public:
  void visit(const callbacks::CallTargetRef& target) override {
    if (target) callbacks::forget_target(*target);
  }
};

void object_finalizer(JSRuntime*, JSValueConst value) noexcept {
  JSClassID id = 0;
  auto* instance = static_cast<Instance*>(JS_GetAnyOpaque(value, &id));
  if (instance == nullptr) return;
  DepthGuard depth;
  if (instance->record) {
    delete instance;
    return;
  }
  if (instance->cache && !instance->cache->is_borrowed()) {
    auto cache = instance->cache->borrow_mut();
    auto it = cache->find(instance->object.get());
    if (it != cache->end() && JS_VALUE_GET_PTR(it->second) == JS_VALUE_GET_PTR(value)) cache->erase(it);
  }
  if (instance->object && instance->object.use_count() == 1) {
    ReleasingVisitor visitor;
    try {
      instance->object->visit_callbacks(visitor);
    } catch (...) {
      QEL_ERROR(kLogTarget, "a native object's callbacks could not be released: {}",
                panic_message(std::current_exception()));
    }
  }
  delete instance;
}

void object_mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) noexcept {
  JSClassID id = 0;
  auto* instance = static_cast<Instance*>(JS_GetAnyOpaque(value, &id));
  if (instance == nullptr) return;
  if (instance->record) {
    // A record borrowed exclusively is being changed: it is not traced.
    if (instance->borrow < 0) return;
    ++instance->borrow;
    instance->record->trace(rt, mark);
    --instance->borrow;
    return;
  }
  if (!instance->object || instance->object.use_count() != 1) return;
  MarkingVisitor visitor(rt, mark);
  try {
    instance->object->visit_callbacks(visitor);
  } catch (...) {
  }
}

Instance* instance_of(JSContext* ctx, JSValueConst value) {
  NativeTables* tables = tables_of(ctx);
  if (tables == nullptr || tables->object_class == 0 || !JS_IsObject(value)) return nullptr;
  return static_cast<Instance*>(JS_GetOpaque(value, tables->object_class));
}

// --- Trampolines --------------------------------------------------------------

JSValue run_sync(JSContext* ctx, const SyncBody& body, JSValueConst this_val, JSValueConst new_target, int argc,
                 JSValueConst* argv) {
  value_host::JsHostFrame frame{ctx, argc, argc > 0 ? argv : nullptr, this_val, new_target};
  ScriptValueHost host(frame);
  NativeTables* tables = tables_of(ctx);
  if (tables) ++tables->sync_depth;
  std::optional<std::string> panic;
  SyncResult result = std::unexpected(BindingError{});
  try {
    result = body(host);
  } catch (...) {
    panic = panic_message(std::current_exception());
  }
  if (tables) --tables->sync_depth;
  if (panic) return throw_panic(ctx, *panic);
  return convert_outcome(ctx, frame, std::move(result));
}


// Spawns `future` on the engine executor; when it completes, its outcome
// settles call `id` (0: dropped).
void spawn_call(qel_util::Rc<host::JsHostShared> shared, PendingFuture future, uint32_t id) {
  auto* runtime = qel_core::reactive::try_current_runtime();
  if (runtime == nullptr || !runtime->executor) {
    QEL_WARN(kLogTarget, "an asynchronous native call was dropped: the core set no executor");
    return;
  }
  // Counts the call as running from here until its task ends or is dropped.
  struct RunningCall {
    explicit RunningCall(qel_util::Rc<host::JsHostShared> s) : shared(std::move(s)) { ++shared->running_native_calls; }
    RunningCall(RunningCall&& other) noexcept : shared(std::move(other.shared)) {}
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;
    RunningCall& operator=(RunningCall&&) = delete;
    ~RunningCall() { end(); }
    void end() {
      if (shared) --std::exchange(shared, nullptr)->running_native_calls;
    }
    qel_util::Rc<host::JsHostShared> shared;
  };
  RunningCall counted(shared);
  auto body = [running = std::move(counted), shared = std::move(shared), future = std::move(future),
               id](const task::Waker& waker) mutable {
    // A panic while the call runs answers an error with its text, or "a
    // panic" when it carries none.
    std::optional<components::CallOutcome> outcome;
    try {
      if (future->poll(waker) == task::Poll::Pending) return task::Poll::Pending;
      outcome = future->take_outcome();
    } catch (...) {
      outcome = BindingError{binding_error::ErrorClass::Error, task::failure_text(std::current_exception()), {}};
    }
    future.reset();
    running.end();
    if (id == 0 || shared->host == nullptr) return task::Poll::Ready;
    host::JsHost& js = *shared->host;
    host::enter_or_continue(js, [&](JSContext* ctx) {
      if (components::settle_call(ctx, id, std::move(*outcome))) {
        handles::Value exception = handles::take_exception(ctx);
        host::report_script_error(js, host::script_error_from_exception(ctx, exception.get()));
      }
    });
    return task::Poll::Ready;
  };
  task::spawn(*runtime->executor, task::kCoreOwnerTag,
              std::make_unique<task::FnFuture<decltype(body)>>(std::move(body)))
      .detach();
}

enum class AsyncForm : uint8_t {
  Promise,         // always a promise; an immediate error rejects it
  OptionalThrow,   // no promise; an immediate error is thrown
  PromiseOrThrow,  // a promise once the work is queued; an immediate error is thrown
};

JSValue run_async(JSContext* ctx, const AsyncBody& body, AsyncForm form, JSValueConst this_val, int argc,
                  JSValueConst* argv) {
  value_host::JsHostFrame frame{ctx, argc, argc > 0 ? argv : nullptr, this_val, JS_UNDEFINED};
  ScriptValueHost host(frame);
  std::optional<std::string> panic;
  AsyncResult result = std::unexpected(BindingError{});
  try {
    result = body(host);
  } catch (...) {
    panic = panic_message(std::current_exception());
  }
  if (!panic && result) {
    if (frame.exception) handles::take_exception(ctx);
    state::JsContextState* st = state::context_state(ctx);
    if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
    const uint32_t id = form != AsyncForm::OptionalThrow ? next_call_id(st->natives) : 0;
    if (!queue_spawn(ctx, std::move(*result), id)) return JS_EXCEPTION;
    if (id == 0) return JS_UNDEFINED;
    return components::new_call_promise(ctx, id);
  }
  // The immediate error is thrown first, then turned into a rejection.
  if (panic) {
    throw_panic(ctx, *panic);
  } else {
    JSValue thrown = convert_outcome(ctx, frame, std::unexpected(std::move(result.error())));
    if (!JS_IsException(thrown)) return thrown;  // a stored value cannot come back here
  }
  if (form != AsyncForm::Promise) return JS_EXCEPTION;
  handles::Value exception = handles::take_exception(ctx);
  if (JS_IsUncatchableError(exception.get())) return JS_Throw(ctx, exception.release());
  return promise_rejected_with(ctx, exception.get());
}

RawBody entry_body(const FunctionEntry& entry) {
  switch (entry.kind) {
    case CallKind::Sync:
      return [body = entry.sync](JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, bool,
                                 std::span<const JSValue>) { return run_sync(ctx, body, this_val, JS_UNDEFINED, argc, argv); };
    case CallKind::Promise: {
      const AsyncForm form = entry.throws_refusals ? AsyncForm::PromiseOrThrow : AsyncForm::Promise;
      return [body = entry.async, form](JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, bool,
                                        std::span<const JSValue>) {
        return run_async(ctx, body, form, this_val, argc, argv);
      };
    }
    case CallKind::OptionalPromise: {
      const bool wanted = entry.promise_mode == 2 || (entry.promise_mode != 0 && entry.has_result_part);
      const AsyncForm form = wanted ? AsyncForm::Promise : AsyncForm::OptionalThrow;
      return [body = entry.async, form](JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, bool,
                                        std::span<const JSValue>) {
        return run_async(ctx, body, form, this_val, argc, argv);
      };
    }
  }
  return nullptr;
}

bool define_constant(JSContext* ctx, JSValueConst target, const ValueEntry& entry) {
  JSValue value = JS_UNDEFINED;
  switch (entry.kind) {
    case ValueEntry::Kind::String: value = JS_NewStringLen(ctx, entry.text.data(), entry.text.size()); break;
    case ValueEntry::Kind::Number: value = JS_NewNumber(ctx, entry.number); break;
    case ValueEntry::Kind::Boolean: value = JS_NewBool(ctx, entry.boolean); break;
    case ValueEntry::Kind::Undefined: break;
  }
  if (JS_IsException(value)) return false;
  std::string name(safe_name(entry.name));
  return JS_SetPropertyStr(ctx, target, name.c_str(), value) >= 0;
}

JSAtom atom_of(JSContext* ctx, std::string_view name) {
  std::string_view safe = safe_name(name);
  return JS_NewAtomLen(ctx, safe.data(), safe.size());
}

// A well-known symbol (`Symbol.<name>`) as an atom, or JS_ATOM_NULL.
JSAtom well_known_symbol(JSContext* ctx, const char* name) {
  handles::Value global = handles::global_object(ctx);
  handles::Value symbol = handles::property(ctx, global.get(), "Symbol");
  if (symbol.is_exception()) return JS_ATOM_NULL;
  handles::Value value = handles::property(ctx, symbol.get(), name);
  if (value.is_exception() || !JS_IsSymbol(value.get())) return JS_ATOM_NULL;
  return JS_ValueToAtom(ctx, value.get());
}

const ClassMember* constructor_member(const NativeClass& cls) {
  for (const ClassMember& m : cls.members)
    if (m.kind == MemberKind::Constructor) return &m;
  return nullptr;
}

JSValue run_member(JSContext* ctx, const ClassMember& member, JSValueConst this_val, JSValueConst new_target,
                   int argc, JSValueConst* argv) {
  if (member.is_async()) return run_async(ctx, member.async, AsyncForm::Promise, this_val, argc, argv);
  return run_sync(ctx, member.sync, this_val, new_target, argc, argv);
}

// A member function of `cls` (index `index`, or the dispose function when
// `index` is none).
JSValue make_member_function(JSContext* ctx, const NativeClass& cls, std::optional<size_t> index,
                             std::string_view name, int32_t length) {
  if (index && *index > kMaxMembers) {
    std::string message = fmt::format(kTooManyMembers, cls.name, kMaxMembers);
    return JS_ThrowRangeError(ctx, "%s", message.c_str());
  }
  const NativeClass* c = &cls;
  RawBody body;
  if (index) {
    body = [c, i = *index](JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, bool,
                           std::span<const JSValue>) -> JSValue {
      if (i >= c->members.size()) qel_util::invariant_stop(kMemberPastEnd);
      return run_member(ctx, c->members[i], this_val, JS_UNDEFINED, argc, argv);
    };
  } else {
    body = [c](JSContext* ctx, JSValueConst this_val, int, JSValueConst*, bool, std::span<const JSValue>) -> JSValue {
      NativeObjectRef object = native_object_of(ctx, this_val);
      if (!object || !(object->native_class().identity == c->identity)) {
        std::string message = fmt::format(kIllegalDispose, c->name, c->name);
        return JS_ThrowTypeError(ctx, "%s", message.c_str());
      }
      std::optional<std::string> error;
      try {
        error = object->dispose();
      } catch (...) {
        return throw_panic(ctx, panic_message(std::current_exception()));
      }
      if (error) return JS_ThrowTypeError(ctx, "%s", std::string(safe_name(*error)).c_str());
      return JS_UNDEFINED;
    };
  }
  return new_native_function(ctx, {name, length, false}, std::move(body));
}

// A wrapper object with `proto` (step 14 of wrapping).
value_host::HostResult<handles::Value> make_wrapper(ScriptValueHost& host, NativeObjectRef object, JSValueConst proto) {
  JSContext* ctx = host.frame().ctx;
  NativeTables* tables = tables_of(ctx);
  if (tables == nullptr) return std::unexpected(std::string("no context state"));
  handles::Value wrapper(ctx, JS_NewObjectProtoClass(ctx, proto, tables->object_class));
  if (wrapper.is_exception()) {
    host.frame().exception = true;
    return std::unexpected(std::string(value_host::kJsExceptionThrown));
  }
  const NativeObject* address = object.get();
  const NativeClass& cls = object->native_class();
  JS_SetOpaque(wrapper.get(), new Instance{0, nullptr, object, tables->identity_cache});
  {
    auto cache = tables->identity_cache->borrow_mut();
    (*cache)[address] = wrapper.get();
  }
  if (cls.snapshot_getters) {
    for (const ClassMember& member : cls.members) {
      if (member.kind != MemberKind::Getter || member.is_async()) continue;
      value_host::JsHostFrame frame{ctx, 0, nullptr, wrapper.get(), JS_UNDEFINED};
      ScriptValueHost getter_host(frame);
      SyncResult value = member.sync(getter_host);
      if (!value) return std::unexpected(value.error().message);
      JSAtom atom = atom_of(ctx, member.name);
      int defined = JS_DefinePropertyValue(ctx, wrapper.get(), atom, value->release(), JS_PROP_C_W_E);
      JS_FreeAtom(ctx, atom);
      if (defined < 0) {
        host.frame().exception = true;
        return std::unexpected(std::string(value_host::kJsExceptionThrown));
      }
    }
  }
  return wrapper;
}

}  // namespace

JSValue promise_rejected_with(JSContext* ctx, JSValueConst reason) {
  JSValue functions[2];
  JSValue promise = JS_NewPromiseCapability(ctx, functions);
  if (JS_IsException(promise)) return promise;
  handles::Value resolve(ctx, functions[0]);
  handles::Value reject(ctx, functions[1]);
  JSValue arg = reason;
  handles::Value called(ctx, JS_Call(ctx, reject.get(), JS_UNDEFINED, 1, &arg));
  if (called.is_exception()) {
    JS_FreeValue(ctx, promise);
    return JS_EXCEPTION;
  }
  return promise;
}

PendingFuture run_once(std::move_only_function<void()> work) {
  class RunOnce final : public NativeFuture {
   public:
    explicit RunOnce(std::move_only_function<void()> work) : work_(std::move(work)) {}
    qel_core::executor::Poll poll(const qel_core::executor::Waker&) override {
      if (work_) std::exchange(work_, nullptr)();
      return qel_core::executor::Poll::Ready;
    }
    components::CallOutcome take_outcome() override {
      return components::ValueMaker([](JSContext*) -> qel_util::Result<JSValue> { return JS_UNDEFINED; });
    }

   private:
    std::move_only_function<void()> work_;
  };
  return std::make_unique<RunOnce>(std::move(work));
}

bool queue_spawn(JSContext* ctx, PendingFuture future, uint32_t id) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) {
    JS_ThrowInternalError(ctx, "no context state");
    return false;
  }
  auto run = std::make_shared<std::move_only_function<void()>>(
      [shared = st->shared, future = std::move(future), id]() mutable {
        spawn_call(std::move(shared), std::move(future), id);
      });
  return dom::push_op(ctx, op::OpRecord{op::CoreCall{op::CoreCallKind::SpawnTask, id, std::move(run)}}).has_value();
}

uint32_t finalizer_depth() { return t_finalizer_depth; }

bool register_generic_classes(JSContext* ctx, NativeTables& tables) {
  JSRuntime* rt = JS_GetRuntime(ctx);
  JSClassDef function_def{"WebFunction", function_finalizer, function_mark, function_call, nullptr};
  JSClassDef object_def{"WebObject", object_finalizer, object_mark, nullptr, nullptr};
  JS_NewClassID(rt, &tables.function_class);
  JS_NewClassID(rt, &tables.object_class);
  if (JS_NewClass(rt, tables.function_class, &function_def) < 0 || JS_NewClass(rt, tables.object_class, &object_def) < 0) {
    JS_ThrowInternalError(ctx, "could not register the native classes");
    return false;
  }
  JS_SetClassProto(ctx, tables.function_class, JS_GetFunctionProto(ctx));
  return true;
}

void release_tables(NativeTables& tables) {
  std::unordered_map<TypeId, ClassEntry, TypeIdHash> classes = tables.classes.take();
  classes.clear();
  tables.class_list.take();
  tables.stored_uncatchable.take();
}

JSValue new_native_function(JSContext* ctx, const FunctionOptions& options, RawBody body, std::vector<JSValue> bound) {
  NativeTables* tables = tables_of(ctx);
  if (tables == nullptr || tables->function_class == 0) {
    for (JSValue v : bound) JS_FreeValue(ctx, v);
    return JS_ThrowInternalError(ctx, "native functions are not set up");
  }
  handles::Value proto(ctx, JS_GetFunctionProto(ctx));
  JSValue fn = JS_NewObjectProtoClass(ctx, proto.get(), tables->function_class);
  if (JS_IsException(fn)) {
    for (JSValue v : bound) JS_FreeValue(ctx, v);
    return fn;
  }
  JS_SetOpaque(fn, new FunctionRecord{std::move(body), std::move(bound)});
  std::string_view name = safe_name(options.name);
  JSValue name_value = JS_NewStringLen(ctx, name.data(), name.size());
  if (JS_IsException(name_value) ||
      JS_DefinePropertyValueStr(ctx, fn, "length", JS_NewInt32(ctx, options.length), JS_PROP_CONFIGURABLE) < 0 ||
      JS_DefinePropertyValueStr(ctx, fn, "name", name_value, JS_PROP_CONFIGURABLE) < 0) {
    JS_FreeValue(ctx, fn);
    return JS_EXCEPTION;
  }
  if (options.constructor) JS_SetConstructorBit(ctx, fn, true);
  return fn;
}

JSValue call_sync(JSContext* ctx, const SyncBody& body, JSValueConst this_val, int argc, JSValueConst* argv) {
  return run_sync(ctx, body, this_val, JS_UNDEFINED, argc, argv);
}

uint32_t next_call_id(NativeTables& tables) {
  tables.call_id_counter = tables.call_id_counter == UINT32_MAX ? 1 : tables.call_id_counter + 1;
  return tables.call_id_counter;
}

JSValue make_entry_function(JSContext* ctx, const FunctionSet& set, std::string_view name) {
  for (const FunctionEntry& entry : set.functions) {
    if (entry.name != name) continue;
    return new_native_function(ctx, {entry.name, entry.arity, false}, entry_body(entry));
  }
  return JS_UNDEFINED;
}

bool install_exports(JSContext* ctx, JSValueConst target, const FunctionSet& set) {
  for (const FunctionEntry& entry : set.functions) {
    // Two entries of one name both get the first one's implementation.
    JSValue fn = make_entry_function(ctx, set, entry.name);
    if (JS_IsException(fn)) return false;
    std::string name(safe_name(entry.name));
    if (!entry.getter) {
      if (JS_SetPropertyStr(ctx, target, name.c_str(), fn) < 0) return false;
      continue;
    }
    JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
    int defined = JS_DefinePropertyGetSet(ctx, target, atom, fn, JS_UNDEFINED,
                                          JS_PROP_CONFIGURABLE | JS_PROP_ENUMERABLE);
    JS_FreeAtom(ctx, atom);
    if (defined < 0) return false;
  }
  for (const ValueEntry& entry : set.values)
    if (!define_constant(ctx, target, entry)) return false;
  return true;
}

JSValue convert_outcome(JSContext* ctx, value_host::JsHostFrame& frame, SyncResult result) {
  if (NativeTables* tables = tables_of(ctx)) {
    std::optional<handles::Value> stored;
    if (!tables->stored_uncatchable.is_borrowed()) stored = tables->stored_uncatchable.take();
    if (stored) {
      if (result) result->reset();
      if (frame.exception) handles::take_exception(ctx);
      return JS_Throw(ctx, stored->release());
    }
  }
  if (result) {
    if (frame.exception) handles::take_exception(ctx);
    return result->release();
  }
  // The script exception that the native code met stays pending.
  if (frame.exception && JS_HasException(ctx)) return JS_EXCEPTION;
  return JS_Throw(ctx, host::throw_binding_error(ctx, result.error()));
}

std::string panic_message(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? s : kPanicText;
  } catch (...) {
  }
  return kPanicText;
}

std::expected<ClassEntry, std::monostate> register_class(JSContext* ctx, const NativeClass& cls) {
  NativeTables* tables = tables_of(ctx);
  if (tables == nullptr) {
    JS_ThrowInternalError(ctx, "no context state");
    return std::unexpected(std::monostate{});
  }
  {
    auto classes = tables->classes.borrow();
    if (auto it = classes->find(cls.identity); it != classes->end())
      return ClassEntry{it->second.constructor.clone(), it->second.prototype.clone()};
  }
  handles::Value prototype(ctx, JS_NewObject(ctx));
  if (prototype.is_exception()) return std::unexpected(std::monostate{});
  const ClassMember* ctor = constructor_member(cls);
  {
    // The class list keeps the classes for the context's life; the
    // constructor's body holds its class directly.
    auto list = tables->class_list.borrow_mut();
    if (list->size() >= kMaxClasses) {
      std::string message = fmt::format(kTooManyClasses, cls.name, kMaxClasses);
      JS_ThrowRangeError(ctx, "%s", message.c_str());
      return std::unexpected(std::monostate{});
    }
    list->push_back(&cls);
  }
  const NativeClass* c = &cls;
  RawBody constructor_body = [c](JSContext* ctx, JSValueConst target, int argc, JSValueConst* argv, bool constructing,
                                 std::span<const JSValue>) -> JSValue {
    const ClassMember* member = constructor_member(*c);
    if (member == nullptr) {
      std::string message = fmt::format(kIllegalConstructor, c->name);
      return JS_ThrowTypeError(ctx, "%s", message.c_str());
    }
    return run_member(ctx, *member, JS_UNDEFINED, constructing ? target : JS_UNDEFINED, argc, argv);
  };
  handles::Value constructor(ctx, new_native_function(ctx, {cls.name, ctor ? ctor->arity : 0, true},
                                                       std::move(constructor_body)));
  if (constructor.is_exception()) return std::unexpected(std::monostate{});
  if (JS_SetConstructor(ctx, constructor.get(), prototype.get()) < 0) return std::unexpected(std::monostate{});

  // Accessor pairs by name, in the order their names first appear.
  std::vector<std::pair<std::string, std::pair<handles::Value, handles::Value>>> accessors;
  for (size_t i = 0; i < cls.members.size(); ++i) {
    const ClassMember& member = cls.members[i];
    if (member.kind == MemberKind::Constructor) continue;
    handles::Value fn(ctx, make_member_function(ctx, cls, i, member.name, member.arity));
    if (fn.is_exception()) return std::unexpected(std::monostate{});
    if (member.kind == MemberKind::Method || member.kind == MemberKind::Static) {
      JSValueConst target = member.kind == MemberKind::Method ? prototype.get() : constructor.get();
      JSAtom atom = atom_of(ctx, member.name);
      int defined = JS_DefinePropertyValue(ctx, target, atom, fn.release(), JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE);
      JS_FreeAtom(ctx, atom);
      if (defined < 0) return std::unexpected(std::monostate{});
      continue;
    }
    auto it = std::find_if(accessors.begin(), accessors.end(), [&](const auto& a) { return a.first == member.name; });
    if (it == accessors.end()) {
      accessors.emplace_back(member.name, std::pair<handles::Value, handles::Value>{});
      it = std::prev(accessors.end());
    }
    (member.kind == MemberKind::Getter ? it->second.first : it->second.second) = std::move(fn);
  }
  for (auto& [name, pair] : accessors) {
    JSAtom atom = atom_of(ctx, name);
    JSValue getter = pair.first.context() ? pair.first.release() : JS_UNDEFINED;
    JSValue setter = pair.second.context() ? pair.second.release() : JS_UNDEFINED;
    int defined =
        JS_DefinePropertyGetSet(ctx, prototype.get(), atom, getter, setter, JS_PROP_CONFIGURABLE | JS_PROP_ENUMERABLE);
    JS_FreeAtom(ctx, atom);
    if (defined < 0) return std::unexpected(std::monostate{});
  }
  // `dispose`, by name and as Symbol.dispose; the string tag.
  handles::Value dispose(ctx, make_member_function(ctx, cls, std::nullopt, "dispose", 0));
  if (dispose.is_exception()) return std::unexpected(std::monostate{});
  if (JSAtom symbol = well_known_symbol(ctx, "dispose"); symbol != JS_ATOM_NULL) {
    int defined = JS_DefinePropertyValue(ctx, prototype.get(), symbol, JS_DupValue(ctx, dispose.get()),
                                         JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE);
    JS_FreeAtom(ctx, symbol);
    if (defined < 0) return std::unexpected(std::monostate{});
  }
  if (JS_DefinePropertyValueStr(ctx, prototype.get(), "dispose", dispose.release(),
                                JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE) < 0)
    return std::unexpected(std::monostate{});
  if (JSAtom tag = well_known_symbol(ctx, "toStringTag"); tag != JS_ATOM_NULL) {
    std::string_view name = safe_name(cls.name);
    JSValue text = JS_NewStringLen(ctx, name.data(), name.size());
    int defined = JS_IsException(text) ? -1 : JS_DefinePropertyValue(ctx, prototype.get(), tag, text, JS_PROP_CONFIGURABLE);
    JS_FreeAtom(ctx, tag);
    if (defined < 0) return std::unexpected(std::monostate{});
  }
  ClassEntry out{constructor.clone(), prototype.clone()};
  std::optional<ClassEntry> replaced;
  {
    auto classes = tables->classes.borrow_mut();
    auto [it, inserted] = classes->try_emplace(cls.identity, ClassEntry{});
    if (!inserted) replaced = std::move(it->second);
    it->second = ClassEntry{std::move(constructor), std::move(prototype)};
  }
  return out;
}

value_host::HostResult<handles::Value> wrap(ScriptValueHost& host, NativeObjectRef object) {
  JSContext* ctx = host.frame().ctx;
  NativeTables* tables = tables_of(ctx);
  if (tables == nullptr || !object) return std::unexpected(std::string("no context state"));
  {
    auto cache = tables->identity_cache->borrow();
    if (auto it = cache->find(object.get()); it != cache->end()) return handles::Value::dup(ctx, it->second);
  }
  auto entry = register_class(ctx, object->native_class());
  if (!entry) {
    host.frame().exception = true;
    return std::unexpected(std::string(value_host::kJsExceptionThrown));
  }
  return make_wrapper(host, std::move(object), entry->prototype.get());
}

value_host::HostResult<handles::Value> wrap_for_constructor(ScriptValueHost& host, NativeObjectRef object) {
  JSContext* ctx = host.frame().ctx;
  if (!object) return std::unexpected(std::string("no native object"));
  auto entry = register_class(ctx, object->native_class());
  if (!entry) {
    host.frame().exception = true;
    return std::unexpected(std::string(value_host::kJsExceptionThrown));
  }
  handles::Value proto = entry->prototype.clone();
  if (JS_IsObject(host.frame().new_target)) {
    // A subclass constructed with `new`: its own prototype.
    handles::Value own = handles::property(ctx, host.frame().new_target, "prototype");
    if (own.is_exception()) {
      host.frame().exception = true;
      return std::unexpected(std::string(value_host::kJsExceptionThrown));
    }
    proto = std::move(own);
  }
  return make_wrapper(host, std::move(object), proto.get());
}

WebObjectCell* web_object_cell(JSContext* ctx, JSValueConst value) { return instance_of(ctx, value); }

JSValue new_web_object(JSContext* ctx, JSValueConst proto, std::unique_ptr<WebRecord> record) {
  NativeTables* tables = tables_of(ctx);
  if (tables == nullptr || tables->object_class == 0) return JS_ThrowInternalError(ctx, "native objects are not set up");
  JSValue object = JS_NewObjectProtoClass(ctx, proto, tables->object_class);
  if (JS_IsException(object)) return object;
  JS_SetOpaque(object, new Instance{0, std::move(record), nullptr, nullptr});
  return object;
}

NativeObjectRef native_object_of(JSContext* ctx, JSValueConst value) {
  Instance* instance = instance_of(ctx, value);
  return instance ? instance->object : nullptr;
}

std::string wrapper_class_name(JSContext* ctx, JSValueConst value) {
  Instance* instance = instance_of(ctx, value);
  return instance && instance->object ? instance->object->native_class().name : std::string();
}

}  // namespace qel_js::context::native_functions
