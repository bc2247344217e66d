/*
 * Runs small scripts in the fixture's runtime and compares the strings they evaluate to with the
 * expected text. The `process` tests edit the context's library list before the script first
 * mentions `process`, because that first use decides what the global becomes. Where a test needs
 * the engine API itself, it enters the host's lock, works on the context there, and then checks
 * the result from script.
 */
#include "qel_js/context/script_globals.h"

#include <gtest/gtest.h>

#include "qel_js/modules/exports.h"
#include "qel_js/context/state.h"
#include "qel_js/test_support.h"

namespace qel_js::inline context::script_globals {
namespace {

using native_functions::SyncResult;
using value_host::ScriptValueHost;

class ScriptGlobalsTest : public testing::HostFixture {
 protected:
  // The bodies are registered per thread, not per context, so they would carry over into the next
  // test. One of them captures a local counter by reference, which must not be called once its
  // test has returned.
  void TearDown() override { set_control_flow_bodies(nullptr, nullptr); }
};

// The body hands back argument 0, so `If(p)` evaluates to the `when` getter itself. `p.when` goes
// from 1 to 2 after `If` has returned, and the getter answers 2, so the property is read at the
// call and not captured. The outer values are the lengths: 1 for `If`, 0 for the getter.
TEST_F(ScriptGlobalsTest, IfPassesGettersThatReadAtCallTime) {
  // A `cond` that answers its first argument (the `when` getter).
  set_control_flow_bodies([](ScriptValueHost& h) -> SyncResult { return h.argument(0); }, nullptr);
  EXPECT_EQ(eval_string("const p = {when: 1}; const when = If(p); p.when = 2; [If.length, when(), when.length].join()"),
            "1,2,0");
}

TEST_F(ScriptGlobalsTest, EachReadsChildrenAndKeyOnceAndStopsOnAThrow) {
  int calls = 0;
  set_control_flow_bodies(nullptr, [&calls](ScriptValueHost& h) -> SyncResult {
    ++calls;
    // Index 2 follows the getter of `of` at 0 and the children at 1.
    return h.argument(2);  // the key value
  });
  EXPECT_EQ(eval_string("Each({of: [1], children: 'c', key: 'k'})"), "k");
  EXPECT_EQ(eval_string("try { Each({get children() { throw new Error('no children') }}) } catch (e) { e.message }"),
            "no children");
  // Covers both `Each` calls: the first ran the body, while the throwing `children` getter ended
  // the second before the body was reached.
  EXPECT_EQ(calls, 1);
  set_control_flow_bodies(nullptr, nullptr);
  EXPECT_EQ(eval_string("try { If({}) } catch (e) { e.message }"), "qel: the runtime has no native `cond`");
}

TEST_F(ScriptGlobalsTest, ProcessResolvesOnceFromItsLibrary) {
  // The library is given this set's address, so the set is a local that lives until the test ends.
  native_functions::FunctionSet set{"process", {}, {{"platform", native_functions::ValueEntry::Kind::String, "win32"}},
                                    true, true};
  // In place of the runtime's own `process` module.
  context_state().modules.libraries.clear();
  context_state().modules.libraries.push_back(modules::loader::make_library("process", std::nullopt, {}, {&set}, {}, {}));
  // The first mention runs the accessor and replaces it by the library's object; the second must
  // find that same object.
  EXPECT_EQ(eval_string("[process === process, process.platform].join()"), "true,win32");
  // By now the accessor is gone, so the assignment simply overwrites the global.
  EXPECT_EQ(eval_string("process = 5; process"), "5");
}

TEST_F(ScriptGlobalsTest, AssigningProcessFirstInstallsItThenReplacesIt) {
  native_functions::FunctionSet set{"process", {}, {}, true, true};
  context_state().modules.libraries.push_back(modules::loader::make_library("process", std::nullopt, {}, {&set}, {}, {}));
  // The assignment is the first use here, so it goes through the setter. Afterwards the global
  // must be a plain data property: its descriptor has no `get`, which gives "undefined", followed
  // by the assigned "mine".
  EXPECT_EQ(eval_string("process = 'mine'; typeof Object.getOwnPropertyDescriptor(globalThis, 'process').get + process"),
            "undefinedmine");
}

TEST_F(ScriptGlobalsTest, ProcessIsTheRuntimeModulesDefaultObject) {
  EXPECT_EQ(eval_string("[process === process, typeof process.nextTick, typeof process.run,"
                        " typeof Object.getOwnPropertyDescriptor(process, 'env').get].join()"),
            "true,function,function,function");
}

TEST_F(ScriptGlobalsTest, ProcessWithoutALibraryFails) {
  context_state().modules.libraries.clear();
  EXPECT_EQ(eval_string("try { process } catch (e) { e.name }"), "InternalError");
}

TEST_F(ScriptGlobalsTest, BufferAllocatorsAreSizeGuarded) {
  run("globalThis.Buffer = { alloc: (n, fill, enc) => ['alloc', n, fill, enc].join(':'),"
      " allocUnsafe: (...a) => 'unsafe ' + a.length, allocUnsafeSlow: (n) => 'slow ' + n };");
  host::enter_lock_only(host(), [](JSContext* ctx) {
    handles::Value global = handles::global_object(ctx);
    ASSERT_TRUE(guard_buffer_allocators(ctx, global.get()));
  });
  const std::string limit = std::to_string(buffer_limit(host().heap_limit));
  // A size equal to the limit is accepted. `alloc` forwards three arguments, so 'extra' is
  // dropped.
  EXPECT_EQ(eval_string("Buffer.alloc(" + limit + ", 1, 'hex', 'extra')"), "alloc:" + limit + ":1:hex");
  EXPECT_EQ(eval_string("Buffer.allocUnsafe(4, 5)"), "unsafe 1");
  // A size that is not a number goes through to the allocator unchanged; the missing fill and
  // encoding join as empty strings.
  EXPECT_EQ(eval_string("Buffer.alloc('big')"), "alloc:big::");
  // One byte over the limit is refused. The literal 268435457 is 268435456 + 1, so the test
  // depends on a host heap limit of 256 MiB.
  EXPECT_EQ(eval_string("try { Buffer.allocUnsafeSlow(" + limit + " + 1) } catch (e) { [e.name, e.code, e.message].join('|') }"),
            "RangeError|ERR_OUT_OF_RANGE|Buffer.allocUnsafeSlow: the size 268435457 is over the VM's " + limit +
                "-byte limit");
  EXPECT_EQ(buffer_limit(0), kMaxBufferLimit);
  EXPECT_EQ(buffer_limit(kMaxBufferLimit + 1), kMaxBufferLimit);
  EXPECT_EQ(buffer_limit(10), 10u);
}

TEST_F(ScriptGlobalsTest, DescriptorsRestoreExactly) {
  run("Object.defineProperty(globalThis, 'held', {value: 1, writable: false, enumerable: true, configurable: true});");
  host::enter_lock_only(host(), [](JSContext* ctx) {
    auto held = own_descriptor(ctx, "held");
    // A missing global is a successful lookup with `present` false, not an error.
    auto absent = own_descriptor(ctx, "nothingHere");
    ASSERT_TRUE(held && absent);
    EXPECT_TRUE(held->present);
    EXPECT_FALSE(absent->present);
    handles::Value global = handles::global_object(ctx);
    JS_SetPropertyStr(ctx, global.get(), "nothingHere", JS_NewInt32(ctx, 3));
    JSAtom atom = JS_NewAtom(ctx, "held");
    // The value is consumed by this call but the atom is not, hence the separate free. The global
    // now holds 9 and is writable, so both value and flags have to be put back.
    JS_DefinePropertyValue(ctx, global.get(), atom, JS_NewInt32(ctx, 9), JS_PROP_C_W_E);
    JS_FreeAtom(ctx, atom);
    ASSERT_TRUE(restore_descriptor(ctx, "held", *held));
    ASSERT_TRUE(restore_descriptor(ctx, "nothingHere", *absent));
  });
  EXPECT_EQ(eval_string("const d = Object.getOwnPropertyDescriptor(globalThis, 'held');"
                        "[d.value, d.writable, d.enumerable, d.configurable, 'nothingHere' in globalThis].join()"),
            "1,false,true,true,false");
}

}  // namespace
}  // namespace qel_js::context::script_globals
