/*
 * Checks how native functions, values and classes appear to script, by filling entry tables in
 * C++, putting them on the global object and comparing what evaluated script returns. Asynchronous
 * calls are driven by hand: a script call queues a core command, apply_core_calls runs the queued
 * commands and then the executor, and a promise settles after that. The class tests reuse the same
 * fixture to register class descriptors and wrap shared native objects, covering identity,
 * disposal, the class limit and garbage collection. Script globals last from one evaluation to the
 * next within a test, so later checks depend on earlier ones.
 */
#include "qel_js/context/native_functions.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "qel_core/executor/task.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/context/state.h"
#include "qel_js/test_support.h"
#include "qel_js/context/value_host_calls.h"

namespace qel_js::inline context::native_functions {
namespace {

namespace task = qel_core::executor;
namespace op = qel_core::messages;
using binding_error::ErrorClass;

SyncBody constant(double x) {
  return [x](ScriptValueHost& host) -> SyncResult { return host.make_number(x); };
}

// `arity` is what script reads as the function's `length`: `twice` below is made with 1 and
// reports 1.
FunctionEntry sync_entry(std::string name, SyncBody body, int32_t arity = 0) {
  FunctionEntry e;
  e.name = std::move(name);
  e.sync = std::move(body);
  e.arity = arity;
  return e;
}

// A future that is ready at once with a number, or with a failure.
class ReadyFuture final : public NativeFuture {
 public:
  explicit ReadyFuture(components::CallOutcome outcome) : outcome_(std::move(outcome)) {}
  // The waker can be ignored because the first poll already answers Ready, so nobody has to wake
  // the task later.
  task::Poll poll(const task::Waker&) override { return task::Poll::Ready; }
  // Moves the outcome out, so it can be taken once per future.
  components::CallOutcome take_outcome() override { return std::move(outcome_); }

 private:
  components::CallOutcome outcome_;
};

// With `fail_now` the body refuses before any future exists, so no command reaches the core. How
// script sees the refusal depends on the entry: `refused` below gets a rejected promise, while
// `quiet_refused` throws from the call itself.
FunctionEntry async_entry(std::string name, CallKind kind, bool fail_now, uint8_t promise_mode = 2) {
  FunctionEntry e;
  e.name = std::move(name);
  e.kind = kind;
  e.promise_mode = promise_mode;
  e.async = [fail_now](ScriptValueHost&) -> AsyncResult {
    if (fail_now) return std::unexpected(BindingError{ErrorClass::TypeError, "refused at once", {}});
    // The outcome carries a function that makes the value, not the value itself, so the number is
    // created when the maker is handed a context and not while the call is being started.
    components::ValueMaker maker = [](JSContext* ctx) -> qel_util::Result<JSValue> { return JS_NewInt32(ctx, 42); };
    return std::make_unique<ReadyFuture>(std::move(maker));
  };
  return e;
}

class NativeFunctionsTest : public testing::HostFixture {
 protected:
  void SetUp() override {
    // Set before the base set-up runs, so the executor is already in place for whatever that
    // set-up builds.
    reactive_runtime.executor = std::make_shared<task::TaskExecutor>();
    HostFixture::SetUp();
  }
  void install(const FunctionSet& set) {
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      ASSERT_TRUE(install_exports(ctx, global.get(), set));
    });
  }
  // Applies the queued node commands' core calls, then runs the executor.
  size_t apply_core_calls() {
    // The loop walks this local list, so a command queued while the others run waits for the next
    // call of this helper.
    op::OpList ops = context_state().shared->pending_ops.take();
    size_t n = 0;
    for (op::OpRecord& record : ops) {
      // Other kinds of record, and core calls with nothing to run, are passed over and not
      // counted; the result is the number of calls that really ran.
      if (auto* call = record.get_if<op::CoreCall>(); call && call->run) {
        (*call->run)();
        ++n;
      }
    }
    // Runs after the whole list, so the tasks those commands started are polled here. Without this
    // step a ready future would still leave its promise pending.
    reactive_runtime.executor->run_ready();
    return n;
  }
};

TEST_F(NativeFunctionsTest, SynchronousExportsGettersConstantsAndSameNameEntries) {
  FunctionSet set;
  set.functions.push_back(sync_entry("twice", [](ScriptValueHost& h) -> SyncResult {
    return h.make_number(*h.as_number(h.argument(0).get()) * 2);
  }, 1));
  // Two entries share one name on purpose. The call is expected to give 1, the value of the entry
  // pushed first, so the order within the set matters.
  set.functions.push_back(sync_entry("same", constant(1)));
  set.functions.push_back(sync_entry("same", constant(2)));
  FunctionEntry getter = sync_entry("answer", constant(42));
  // The same body now runs on a plain read: script writes `answer`, not `answer()`, and the
  // property's descriptor carries a `get` function.
  getter.getter = true;
  set.functions.push_back(std::move(getter));
  set.values.push_back({"label", ValueEntry::Kind::String, "qel"});
  set.values.push_back({"ratio", ValueEntry::Kind::Number, {}, 1.5});
  set.values.push_back({"on", ValueEntry::Kind::Boolean, {}, 0, true});
  install(set);
  EXPECT_EQ(eval_string("[twice(21), twice.length, twice.name, typeof twice].join()"), "42,1,twice,function");
  EXPECT_EQ(eval_string("same()"), "1");
  EXPECT_EQ(eval_string("answer + ':' + typeof Object.getOwnPropertyDescriptor(globalThis, 'answer').get"),
            "42:function");
  EXPECT_EQ(eval_string("[label, ratio, on].join()"), "qel,1.5,true");
}

TEST_F(NativeFunctionsTest, NativeErrorsAndPanicsReachTheScript) {
  FunctionSet set;
  set.functions.push_back(sync_entry("typed", [](ScriptValueHost&) -> SyncResult {
    // The class picks the script error's constructor, and each pair in the list becomes a property
    // of the error, so `e.code` reads "ERR_X".
    return std::unexpected(BindingError{ErrorClass::RangeError, "too far", {{"code", "ERR_X"}}});
  }));
  set.functions.push_back(sync_entry("panics", [](ScriptValueHost&) -> SyncResult {
    throw std::runtime_error("native code broke");
  }));
  // A thrown int carries no text, so the script sees the fixed message "a panic" instead.
  set.functions.push_back(sync_entry("panics_oddly", [](ScriptValueHost&) -> SyncResult { throw 7; }));
  // A script exception met while reading stays the thrown value.
  set.functions.push_back(sync_entry("reads", [](ScriptValueHost& h) -> SyncResult {
    auto v = h.property(h.argument(0).get(), "boom");
    // The body answers with a plain Error here, yet the script below catches the string 'mine'
    // itself: the value the getter threw wins over the returned BindingError.
    if (!v) return std::unexpected(BindingError{ErrorClass::Error, v.error(), {}});
    return std::move(*v);
  }));
  install(set);
  EXPECT_EQ(eval_string("try { typed() } catch (e) { `${e instanceof RangeError} ${e.message} ${e.code}` }"),
            "true too far ERR_X");
  EXPECT_EQ(eval_string("try { panics() } catch (e) { `${e instanceof Error} ${e.message}` }"),
            "true native code broke");
  EXPECT_EQ(eval_string("try { panics_oddly() } catch (e) { e.message }"), "a panic");
  EXPECT_EQ(eval_string("try { reads({ get boom() { throw 'mine' } }) } catch (e) { e }"), "mine");
}

TEST_F(NativeFunctionsTest, AsynchronousCallsSettleAfterTheirCommandIsApplied) {
  FunctionSet set;
  set.functions.push_back(async_entry("later", CallKind::Promise, false));
  set.functions.push_back(async_entry("refused", CallKind::Promise, true));
  set.functions.push_back(async_entry("quiet", CallKind::OptionalPromise, false, 0));
  // The last argument is promise mode 0. With it `quiet` returns undefined to the script although
  // its future is still queued, and a refusal has no promise to reject, so it is thrown.
  set.functions.push_back(async_entry("quiet_refused", CallKind::OptionalPromise, true, 0));
  install(set);
  run("globalThis.out = []; later().then(v => out.push('later ' + v));"
      "refused().catch(e => out.push('refused ' + e.message));"
      "out.push('quiet ' + quiet());"
      "try { quiet_refused() } catch (e) { out.push('thrown ' + e.message) }");
  // The order shows when each call reports. The two direct pushes happen while the script runs,
  // the rejection's handler runs as a job afterwards, and `later` is absent because its future has
  // not been polled yet.
  EXPECT_EQ(eval_string("out.join('|')"), "quiet undefined|thrown refused at once|refused refused at once");
  // Two futures went to the core as commands; the promise settles when the
  // task ran.
  EXPECT_EQ(apply_core_calls(), 2u);
  EXPECT_EQ(eval_string("out.join('|')"), "quiet undefined|thrown refused at once|refused refused at once|later 42");
  // The rejection was handled and the throw was caught, so neither may show up as a reported
  // error.
  EXPECT_TRUE(errors.empty());
}

// A future that waits until the test opens its gate.
struct Gate {
  bool open = false;
  std::optional<task::Waker> waker;
};
class GateFuture final : public NativeFuture {
 public:
  explicit GateFuture(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  task::Poll poll(const task::Waker& waker) override {
    if (gate_->open) return task::Poll::Ready;
    // A pending future is polled again after its waker is used, so opening the gate alone would
    // not move the task on. Each pending poll stores the waker it was given, replacing the earlier
    // one.
    gate_->waker = waker;
    return task::Poll::Pending;
  }
  components::CallOutcome take_outcome() override {
    return components::ValueMaker([](JSContext* ctx) -> qel_util::Result<JSValue> { return JS_NewInt32(ctx, 7); });
  }

 private:
  std::shared_ptr<Gate> gate_;
};

// The host counts an asynchronous call as running from the moment its task
// starts until it ends, so the engine knows it is not idle meanwhile.
TEST_F(NativeFunctionsTest, AnAsynchronousCallCountsAsRunningUntilItsTaskEnds) {
  // Shared between the test, the entry's body and the future, so the test can still open the gate
  // after the future has been handed over.
  auto gate = std::make_shared<Gate>();
  FunctionSet set;
  FunctionEntry gated;
  gated.name = "gated";
  gated.kind = CallKind::Promise;
  gated.promise_mode = 2;
  gated.async = [gate](ScriptValueHost&) -> AsyncResult { return std::make_unique<GateFuture>(gate); };
  set.functions.push_back(std::move(gated));
  install(set);
  // A reference, not a copy: the checks below read the live counter as it goes from 0 to 1 and
  // back to 0.
  const std::uint64_t& running = context_state().shared->running_native_calls;
  run("globalThis.out = 'waiting'; gated().then(v => { out = 'got ' + v; });");
  EXPECT_EQ(running, 0u) << "its command was not applied yet";
  EXPECT_EQ(apply_core_calls(), 1u);
  EXPECT_EQ(running, 1u);
  // The gate must be open before the task is woken and run, or the next poll would answer Pending
  // again and the count would stay at 1.
  gate->open = true;
  // The waker is filled in by a pending poll, so this also proves that apply_core_calls polled the
  // task once.
  ASSERT_TRUE(gate->waker);
  gate->waker->wake();
  reactive_runtime.executor->run_ready();
  EXPECT_EQ(running, 0u);
  EXPECT_EQ(eval_string("out"), "got 7");
}

// --- Classes ------------------------------------------------------------------

struct Point final : NativeObject {
  static const NativeClass& klass();
  const NativeClass& native_class() const override { return klass(); }
  std::optional<std::string> dispose() override {
    ++disposed;
    if (refuse) return std::string("already gone");
    return std::nullopt;
  }
  double x = 0;
  int disposed = 0;
  bool refuse = false;
};

ClassMember member(std::string name, MemberKind kind, int32_t arity, SyncBody body) {
  ClassMember m;
  m.name = std::move(name);
  m.kind = kind;
  m.arity = arity;
  m.sync = std::move(body);
  return m;
}

// The Point behind `this`; none for other values and other classes' objects.
std::shared_ptr<Point> point_of(ScriptValueHost& h) {
  NativeObjectRef object = h.native_object_of(h.frame().this_value);
  // Classes are told apart by identity. The static cast below is valid only after this check,
  // since the wrapper yields no more than the NativeObject base.
  if (!object || !(object->native_class().identity == Point::klass().identity)) return nullptr;
  return std::static_pointer_cast<Point>(object);
}

const NativeClass& Point::klass() {
  // Built on first use and kept for the rest of the program, because a context's class table goes
  // on referring to the descriptors registered with it.
  static const NativeClass cls = [] {
    NativeClass c;
    c.name = "Point";
    c.identity = qel_core::reactive::detail::fnv1a_128("test Point");
    c.members.push_back(member("Point", MemberKind::Constructor, 1, [](ScriptValueHost& h) -> SyncResult {
                           auto p = std::make_shared<Point>();
                           p->x = h.as_number(h.argument(0).get()).value_or(0);
                           // wrap_constructed, unlike wrap_object, serves a `new` expression, so
                           // the wrapper takes the prototype of the class being constructed. `new
                           // Big(4)` below relies on this to get Big.prototype.
                           auto w = h.wrap_constructed(p);
                           if (!w) return std::unexpected(BindingError{ErrorClass::Error, w.error(), {}});
                           return std::move(*w);
                         }));
    c.members.push_back(member("x", MemberKind::Getter, 0, [](ScriptValueHost& h) -> SyncResult {
                           auto p = point_of(h);
                           // A foreign `this` gives -1 instead of an exception, which lets a test
                           // see that point_of turned the receiver down.
                           return h.make_number(p ? p->x : -1);
                         }));
    c.members.push_back(member("x", MemberKind::Setter, 1, [](ScriptValueHost& h) -> SyncResult {
                           if (auto p = point_of(h)) p->x = h.as_number(h.argument(0).get()).value_or(0);
                           return h.make_undefined();
                         }));
    c.members.push_back(member("norm", MemberKind::Method, 0, [](ScriptValueHost& h) -> SyncResult {
                           auto p = point_of(h);
                           return h.make_number(p ? (p->x < 0 ? -p->x : p->x) : 0);
                         }));
    c.members.push_back(member("origin", MemberKind::Static, 0, [](ScriptValueHost& h) -> SyncResult {
                           return h.make_number(0);
                         }));
    return c;
  }();
  return cls;
}

// Has no members, hence no constructor body: its instances can come from native code, and `new
// Token()` is refused with a TypeError.
struct Token final : NativeObject {
  static const NativeClass& klass() {
    static const NativeClass cls{"Token", qel_core::reactive::detail::fnv1a_128("test Token"), {}, false};
    return cls;
  }
  const NativeClass& native_class() const override { return klass(); }
};

class ClassesTest : public NativeFunctionsTest {
 protected:
  // Puts the constructor of `cls` on the global object as `name`.
  void expose(const NativeClass& cls, const char* name) {
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      auto entry = register_class(ctx, cls);
      ASSERT_TRUE(entry.has_value());
      handles::Value global = handles::global_object(ctx);
      // JS_SetPropertyStr takes over the reference it is given, even when it fails, so the handle
      // must let go of it or the value would be freed twice.
      ASSERT_GE(JS_SetPropertyStr(ctx, global.get(), name, entry->constructor.release()), 0);
    });
  }
  // Wraps `object` inside an entry and stores it in the global `name`.
  void wrap_into(const NativeObjectRef& object, const char* name) {
    host::enter_js(host(), [&](JSContext* ctx) {
      // The frame is declared before the host that refers to it, so it is destroyed after it.
      value_host::JsHostFrame frame{ctx};
      ScriptValueHost h(frame);
      auto w = h.wrap_object(object);
      ASSERT_TRUE(w.has_value()) << w.error();
      handles::Value global = handles::global_object(ctx);
      ASSERT_GE(JS_SetPropertyStr(ctx, global.get(), name, w->release()), 0);
    });
  }
};

TEST_F(ClassesTest, ClassShapeTagDisposeAndMembers) {
  expose(Point::klass(), "Point");
  // `new Point(-3)` traced: the tag comes from the class name, `length` 1 from the constructor's
  // arity, x stays -3, norm gives 3 and the static gives 0. The top-level `const p` remains
  // visible to the evaluations that follow.
  EXPECT_EQ(eval_string("const p = new Point(-3); [Object.prototype.toString.call(p), Point.length, p.x, p.norm(),"
                        " Point.origin(), p instanceof Point].join()"),
            "[object Point],1,-3,3,0,true");
  EXPECT_EQ(eval_string("p.x = 5; p.x"), "5");
  // Member bodies check their own receiver, so the borrowed getter runs on `{}` and answers -1.
  // Dispose differs: the binding supplies it without an entry in the members list and throws a
  // TypeError for a foreign receiver, as the last check shows.
  EXPECT_EQ(eval_string("Object.getOwnPropertyDescriptor(Point.prototype, 'x').get.call({})"), "-1");
  EXPECT_EQ(eval_string("p.dispose(); p[Symbol.dispose](); Point.prototype.dispose === Point.prototype[Symbol.dispose]"),
            "true");
  EXPECT_EQ(eval_string("try { Point.prototype.dispose.call({}) } catch (e) { `${e instanceof TypeError} ${e.message}` }"),
            "true Point.dispose: Illegal invocation: not a Point");
}

TEST_F(ClassesTest, WrappersDescribeThemselvesByClass) {
  auto p = std::make_shared<Point>();
  wrap_into(p, "p");
  host::enter_js(host(), [](JSContext* ctx) {
    value_host::JsHostFrame frame{ctx};
    ScriptValueHost h(frame);
    handles::Value global = handles::global_object(ctx);
    handles::Value wrapper = handles::property(ctx, global.get(), "p");
    EXPECT_EQ(h.describe(wrapper.get()), "a Point");
    EXPECT_EQ(h.describe(global.get()), "an object");
  });
}

TEST_F(ClassesTest, DisposeRunsTheNativeDisposeAndThrowsItsError) {
  auto p = std::make_shared<Point>();
  wrap_into(p, "p");
  EXPECT_EQ(eval_string("p.dispose(); p[Symbol.dispose](); 'ok'"), "ok");
  // Both spellings reach the native dispose, and the binding does not drop the second call, so a
  // native dispose has to cope with being run again.
  EXPECT_EQ(p->disposed, 2);
  p->refuse = true;
  EXPECT_EQ(eval_string("try { p.dispose() } catch (e) { e.message }"), "already gone");
}

TEST_F(ClassesTest, OneWrapperPerObjectUntilItIsCollected) {
  auto p = std::make_shared<Point>();
  wrap_into(p, "a");
  wrap_into(p, "b");
  EXPECT_EQ(eval_string("a === b"), "true");
  // The mark tells the old wrapper from a new one, as they can no longer be compared once the old
  // one is collected. The native object itself survives, because the test still holds `p`.
  run("a.mark = 1; delete globalThis.a; delete globalThis.b;");
  host::enter_lock_only(host(), [](JSContext* ctx) { JS_RunGC(JS_GetRuntime(ctx)); });
  wrap_into(p, "c");
  EXPECT_EQ(eval_string("String(c.mark)"), "undefined");
  EXPECT_EQ(p.use_count(), 2);  // the test and the new wrapper
}

TEST_F(ClassesTest, SubclassesKeepTheirPrototypeAndMemberlessClassesRefuseNew) {
  expose(Point::klass(), "Point");
  expose(Token::klass(), "Token");
  // Point's constructor body runs for the subclass and stores x = 4, so `twice` gives 8.
  EXPECT_EQ(eval_string("class Big extends Point { twice() { return this.x * 2 } }"
                        " const b = new Big(4); [Object.getPrototypeOf(b) === Big.prototype, b.twice()].join()"),
            "true,8");
  EXPECT_EQ(eval_string("try { new Token() } catch (e) { `${e instanceof TypeError} ${e.message}` }"),
            "true Illegal constructor: Token is made by its members");
}

TEST_F(ClassesTest, AContextMakesAtMost32768Classes) {
  // One descriptor more than the limit: indices 0 to 32767 fit, and C32768 is refused. The vector
  // is local to this test while the context belongs to the fixture, which is why the tables are
  // released by hand at the end.
  std::vector<NativeClass> classes(kMaxClasses + 1);
  for (size_t i = 0; i < classes.size(); ++i) {
    classes[i].name = "C" + std::to_string(i);
    // Distinct identities keep two descriptors from passing for the same class.
    classes[i].identity = {1, i};
  }
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    for (size_t i = 0; i < kMaxClasses; ++i) ASSERT_TRUE(register_class(ctx, classes[i]).has_value()) << i;
    EXPECT_FALSE(register_class(ctx, classes[kMaxClasses]).has_value());
    // The refusal leaves an exception pending in the context. Taking it reads the message and also
    // clears it before the next registration.
    handles::Value e = handles::take_exception(ctx);
    EXPECT_EQ(handles::CString(ctx, handles::property(ctx, e.get(), "message").get()).str(),
              "C32768: a context makes at most 32768 classes");
    // Known classes are still found.
    EXPECT_TRUE(register_class(ctx, classes[0]).has_value());
    // The classes' table must go before the descriptors do.
    native_functions::release_tables(state::context_state(ctx)->natives);
  });
}

// A native object that holds a script function, which holds the object's
// wrapper: a cycle that only the collector's marking through the object's
// callbacks can break.
struct Holder final : NativeObject {
  static const NativeClass& klass() {
    static const NativeClass cls{"Holder", {3, 3}, {}, false};
    return cls;
  }
  // Keeps a reference to the caller's flag, so the destructor can report after the object is gone;
  // the flag must outlive the holder.
  explicit Holder(bool& destroyed) : destroyed_(destroyed) {}
  ~Holder() override { destroyed_ = true; }
  const NativeClass& native_class() const override { return klass(); }
  void visit_callbacks(callbacks::CallbackVisitor& visitor) override {
    // `fn` is empty until the test fills it in. Once it is set it must be reported here, or the
    // collector would take the function as held from outside and keep the whole cycle alive.
    if (fn) visitor.visit(fn);
  }
  callbacks::CallTargetRef fn;

 private:
  bool& destroyed_;
};

TEST_F(ClassesTest, ACycleThroughANativeObjectsCallbackIsCollected) {
  bool destroyed = false;
  auto holder = std::make_shared<Holder>(destroyed);
  wrap_into(holder, "h");
  // The function captures the local `w`, not the global `h`, so deleting the global does not break
  // the ring: function, wrapper, Holder, `fn` and back to the function.
  run("globalThis.f = (() => { const w = h; return () => w; })();");
  host::enter_js(host(), [&](JSContext* ctx) {
    value_host::JsHostFrame frame{ctx};
    ScriptValueHost h(frame);
    handles::Value global = handles::global_object(ctx);
    holder->fn = h.callback_of(handles::property(ctx, global.get(), "f").get());
  });
  ASSERT_TRUE(holder->fn);
  // Counted once the callback is registered, so `held` includes it and collecting the Holder must
  // lower the size by exactly one.
  const size_t held = context_state().callbacks.registry->table.borrow()->size();
  holder.reset();  // the wrapper now holds the last reference
  run("delete globalThis.h; delete globalThis.f;");
  host::enter_lock_only(host(), [](JSContext* ctx) { JS_RunGC(JS_GetRuntime(ctx)); });
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(context_state().callbacks.registry->table.borrow()->size(), held - 1);
}

// An exception object gives its what() text, a thrown std::string gives itself, and a value with
// no text, such as 3, gives the fixed message.
TEST(PanicMessage, TextsOfEscapingExceptions) {
  EXPECT_EQ(panic_message(std::make_exception_ptr(std::runtime_error("x"))), "x");
  EXPECT_EQ(panic_message(std::make_exception_ptr(std::string("s"))), "s");
  EXPECT_EQ(panic_message(std::make_exception_ptr(3)), "a panic");
}

}  // namespace
}  // namespace qel_js::context::native_functions
