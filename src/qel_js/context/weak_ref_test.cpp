// A WeakRef's target lives at least until the end of the job that made the
// WeakRef or dereferenced it, the job's promise reactions included: the
// engine keeps it, and the host's job pump releases what it kept once the
// job queue is drained (runtime::run_pending_job). Each `eval_string` is
// one entry, so one job; `gc()` is the engine's full collection.
#include <string>

#include <gtest/gtest.h>

#include "qel_js/test_support.h"

namespace qel_js {
namespace {

using qel_js::testing::HostFixture;

class WeakRefTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    host::enter_lock_only(host(), [](JSContext* ctx) {
      handles::Value global(ctx, JS_GetGlobalObject(ctx));
      JS_SetPropertyStr(ctx, global.get(), "gc",
                        JS_NewCFunction(
                            ctx,
                            [](JSContext* c, JSValueConst, int, JSValueConst*) {
                              JS_RunGC(JS_GetRuntime(c));
                              return JS_UNDEFINED;
                            },
                            "gc", 0));
    });
  }
};

// Each case: the jobs run one after another and what each gives.
TEST_F(WeakRefTest, TargetsLiveUntilTheirJobEndsAndGoAfter) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> jobs;
  };
  const Case cases[] = {
      {"a new WeakRef's target, dereferenced after a collection",
       {{"globalThis.ref = new WeakRef({ tag: 'kept' }); gc(); ref.deref()?.tag", "kept"},
        {"gc(); typeof ref.deref()", "undefined"}}},
      {"through the job's promise reactions",
       {{"globalThis.seen = []; globalThis.ref = new WeakRef({});"
         "Promise.resolve().then(() => { gc(); seen.push(typeof ref.deref()); })"
         ".then(() => { gc(); seen.push(typeof ref.deref()); }); seen.length",
         "0"},
        {"gc(); seen.concat(typeof ref.deref()).join()", "object,object,undefined"}}},
      {"a later job's deref keeps the target again",
       {{"globalThis.strong = {}; globalThis.ref = new WeakRef(strong); 'made'", "made"},
        {"ref.deref(); strong = null; gc(); typeof ref.deref()", "object"},
        {"gc(); typeof ref.deref()", "undefined"}}},
      {"a target held elsewhere stays",
       {{"globalThis.strong = {}; globalThis.ref = new WeakRef(strong); 'made'", "made"},
        {"gc(); ref.deref() === strong", "true"}}},
      {"a symbol target",
       {{"globalThis.ref = new WeakRef(Symbol('s')); gc(); String(ref.deref())", "Symbol(s)"},
        {"gc(); typeof ref.deref()", "undefined"}}},
      {"many derefs of one target in one job",
       {{"globalThis.ref = new WeakRef({ n: 1 }); let sum = 0;"
         "for (let i = 0; i < 100000; ++i) sum += ref.deref().n; gc(); sum",
         "100000"},
        {"gc(); typeof ref.deref()", "undefined"}}},
  };
  for (const Case& c : cases) {
    for (const auto& [source, expected] : c.jobs) EXPECT_EQ(eval_string(source), expected) << c.name << ": " << source;
  }
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace qel_js
