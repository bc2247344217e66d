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
    add_base_library();
  }
};

TEST_F(SmallBuiltinsTest, NextTickCallsTheCallbackWithItsArgumentsAfterTheCall) {
  EXPECT_EQ(run_module("import { nextTick } from 'qel/base';"
                       "const log = []; nextTick((a, b) => log.push('tick ' + a + b), 1, 2); log.push('after call');"
                       "await null; globalThis.out = [log.join(', '), nextTick.length].join('|');"),
            "ok: after call, tick 12|1");
}

TEST_F(SmallBuiltinsTest, NextTickWantsAFunctionFirst) {
  for (const char* call : {"nextTick()", "nextTick(5, () => 1)"}) {
    EXPECT_EQ(run_module(std::string("import { nextTick } from 'qel/base'; let caught;"
                                     "try { ") + call + "; } catch (e) { caught = e.constructor.name + ': ' + e.message; }"
                                     "globalThis.out = caught;"),
              "ok: TypeError: process.nextTick: callback must be a function")
        << call;
  }
}

TEST_F(SmallBuiltinsTest, IconKeepsOnlyStringSvgAndSymbol) {
  EXPECT_EQ(run_module("import { Icon, isAvailable } from 'qel/mobile';"
                       "globalThis.out = [JSON.stringify(Icon({ svg: '<svg/>', symbol: 3, other: 'x' })),"
                       "  JSON.stringify(Icon({ symbol: 'star' })), JSON.stringify(Icon('svg')), Icon.name, Icon.length,"
                       "  isAvailable].join(' ');"),
            "ok: {\"svg\":\"<svg/>\"} {\"symbol\":\"star\"} {} Icon 1 false");
  EXPECT_EQ(run_module("import { Icon } from 'qel/mobile'; let caught;"
                       "try { Icon({ get svg() { throw new Error('getter'); } }); } catch (e) { caught = e.message; }"
                       "globalThis.out = caught;"),
            "ok: getter");
}

}  // namespace
}  // namespace qel_js::ui::small_builtins
