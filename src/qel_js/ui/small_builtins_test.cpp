/*
 * Runs small modules that import the built-ins and store a result in globalThis.out, which
 * run_module returns after an "ok: " prefix. Exceptions are caught inside the module, so their
 * messages are compared the same way.
 */
#include "qel_js/ui/small_builtins.h"

#include <string>

#include <gtest/gtest.h>

#include "qel_js/test_support.h"

namespace qel_js::inline ui::small_builtins {
namespace {

class SmallBuiltinsTest : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    // Makes the library modules importable, so it has to come before a test runs its module.
    add_base_library();
  }
};

TEST_F(SmallBuiltinsTest, NextTickCallsTheCallbackWithItsArgumentsAfterTheCall) {
  // The tick is queued before `await null` queues the continuation, and jobs run in order, so the
  // log is complete when the module resumes.
  EXPECT_EQ(run_module("import { nextTick } from 'qel/base';"
                       "const log = []; nextTick((a, b) => log.push('tick ' + a + b), 1, 2); log.push('after call');"
                       "await null; globalThis.out = [log.join(', '), nextTick.length].join('|');"),
            "ok: after call, tick 12|1");
}

TEST_F(SmallBuiltinsTest, NextTickWantsAFunctionFirst) {
  // The second call does pass a function, but not in first place, so it must be refused too.
  for (const char* call : {"nextTick()", "nextTick(5, () => 1)"}) {
    EXPECT_EQ(run_module(std::string("import { nextTick } from 'qel/base'; let caught;"
                                     "try { ") + call + "; } catch (e) { caught = e.constructor.name + ': ' + e.message; }"
                                     "globalThis.out = caught;"),
              "ok: TypeError: process.nextTick: callback must be a function")
        << call;
  }
}

TEST_F(SmallBuiltinsTest, MergeCopiesOwnEnumerablePropertiesLaterOnesWinning) {
  // Writing copy.x leaves a.x at 1, which shows a separate object, and the non-enumerable `hidden`
  // is not copied. In `both`, null and 7 are skipped, y becomes 5, and z has a descriptor value
  // because its getter was read during the merge.
  EXPECT_EQ(run_module(R"(import { merge } from 'qel:rt';
    const a = { x: 1, y: 2 };
    Object.defineProperty(a, 'hidden', { value: 3, enumerable: false });
    const copy = merge(a);
    copy.x = 9;
    const both = merge(a, null, { y: 5, get z() { return 6; } }, 7);
    globalThis.out = [JSON.stringify(copy), a.x, JSON.stringify(both), copy === a,
                      Object.getOwnPropertyDescriptor(both, 'z').value].join(' ');)"),
            "ok: {\"x\":9,\"y\":2} 1 {\"x\":1,\"y\":5,\"z\":6} false 6");
  EXPECT_EQ(run_module("import { merge } from 'qel:rt'; let caught;"
                       "try { merge({ get a() { throw new Error('getter'); } }); } catch (e) { caught = e.message; }"
                       "globalThis.out = caught;"),
            "ok: getter");
}

TEST_F(SmallBuiltinsTest, IconKeepsOnlyStringSvgAndSymbol) {
  // The numeric `symbol` and the unknown `other` are dropped, and a string argument gives an empty
  // object because it has no properties to copy from.
  EXPECT_EQ(run_module("import { Icon, isAvailable } from 'qel/mobile';"
                       "globalThis.out = [JSON.stringify(Icon({ svg: '<svg/>', symbol: 3, other: 'x' })),"
                       "  JSON.stringify(Icon({ symbol: 'star' })), JSON.stringify(Icon('svg')), Icon.name, Icon.length,"
                       "  isAvailable].join(' ');"),
            "ok: {\"svg\":\"<svg/>\"} {\"symbol\":\"star\"} {} Icon 1 false");
  // A throwing getter reaches the caller instead of being treated as a missing property.
  EXPECT_EQ(run_module("import { Icon } from 'qel/mobile'; let caught;"
                       "try { Icon({ get svg() { throw new Error('getter'); } }); } catch (e) { caught = e.message; }"
                       "globalThis.out = caught;"),
            "ok: getter");
}

}  // namespace
}  // namespace qel_js::ui::small_builtins
