/*
 * Checks the host's native writers of device signals, the trimming of the reactive arena, the
 * memory figures and the script's `platform` object against a live context. Script stands on the
 * reading side: a native call such as `set_fps_enabled` writes a signal, the effects that read it
 * run before the call returns, and the test then looks at script globals or at `errors`. The
 * collection tests compare the sizes of `reactive_runtime` before and after `collect_garbage`. The
 * platform tests set a description or an environment first and read what script sees of it
 * afterwards.
 */
#include <gtest/gtest.h>

#include "qel_core/ambient/ambient.h"
#include "qel_js/ui/device.h"
#include "qel_js/ui/environment.h"
#include "qel_js/ui/signals.h"
#include "qel_js/test_support.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_js::host {
namespace {

using qel_core::ambient::FrameStatsFigures;

class DeviceValueTest : public qel_js::testing::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    // The two signals as globals, and a memo over perfStats that counts its
    // runs, so a test sees both the value and whether readers reran.
    enter_js(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      // `JS_SetPropertyStr` takes over the reference it is given, and `device_signal` returns a
      // new one, so nothing is freed here.
      JS_SetPropertyStr(ctx, global.get(), "fpsEnabled", device_signal(ctx, DeviceValue::FpsEnabled));
      JS_SetPropertyStr(ctx, global.get(), "perfStats", device_signal(ctx, DeviceValue::PerfStats));
      // The value of the evaluated text is its last expression, the arrow function, which becomes
      // the memo's body. `runs` is set to 0 by the same evaluation, before the memo can run.
      auto reader = evaluate(ctx, "globalThis.runs = 0; () => { runs++; return JSON.stringify(perfStats()); }",
                             "reader.js", JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(reader.has_value());
      JS_SetPropertyStr(ctx, global.get(), "stats", signals::new_memo_object(ctx, context_state(), reader->get()));
    });
  }
};

TEST_F(DeviceValueTest, StartFalseAndNull) {
  // `stats()` stands before `runs` in the array, so the memo's first run is already counted. The
  // memo gives the string "null"; a bare null would join as an empty field.
  EXPECT_EQ(eval_string("[fpsEnabled(), stats(), runs].join()"), "false,null,1");
}

TEST_F(DeviceValueTest, SnapshotIsWrittenInOrderWithNullForAbsentFigures) {
  // The figures are listed as memory, refresh rate, fps, dropped, while the JSON begins with fps.
  // In the first case 60.0f is the third figure and comes out as "fps":60. The fractions used are
  // exact in binary, so widening float to double does not change the printed text.
  const struct {
    FrameStatsFigures figures;
    const char* json;
  } cases[] = {
      {{123456, 59.5f, 60.0f, 0.25f}, R"({"fps":60,"refreshRate":59.5,"dropped":0.25,"memory":123456})"},
      {{std::nullopt, std::nullopt, 12.5f, 0.0f}, R"({"fps":12.5,"refreshRate":null,"dropped":0,"memory":null})"},
  };
  // The memo already ran once when `SetUp` made it, so the first snapshot must bring the count to
  // 2.
  int runs = 1;
  for (const auto& c : cases) {
    update_perf_overlay(host(), c.figures);
    EXPECT_EQ(eval_string("stats()"), c.json);
    EXPECT_EQ(eval_string("runs"), std::to_string(++runs)) << "readers rerun on each snapshot";
  }
  // Whole numbers are integers, fractions stay floats.
  update_perf_overlay(host(), FrameStatsFigures{std::nullopt, 60.0f, 30.0f, 0.5f});
  EXPECT_EQ(eval_string("[Number.isInteger(perfStats().fps), Number.isInteger(perfStats().dropped)].join()"),
            "true,false");
  // No snapshot writes null to the signal, the same value it had at the start, and not an object
  // with null figures.
  update_perf_overlay(host(), std::nullopt);
  EXPECT_EQ(eval_string("stats()"), "null");
  EXPECT_TRUE(errors.empty());
}

TEST_F(DeviceValueTest, FpsEnabledFollowsTheSwitch) {
  set_fps_enabled(host(), true);
  EXPECT_EQ(eval_string("fpsEnabled()"), "true");
  set_fps_enabled(host(), false);
  EXPECT_EQ(eval_string("fpsEnabled()"), "false");
}

}  // namespace
}  // namespace qel_js::host

namespace qel_js::host {
namespace {

class DeviceModuleTest : public qel_js::testing::ModuleFixture {};

TEST_F(DeviceModuleTest, GettersStartAtTheSlotsInitialValues) {
  EXPECT_EQ(run_module("import { reservedRegions, perfStats, inputModality, fpsEnabled, windowSize, locale,"
                       "  reduceMotion, screenReaderEnabled } from 'qel';"
                       "globalThis.out = JSON.stringify([reservedRegions(), perfStats(), inputModality(), fpsEnabled(),"
                       "  windowSize(), locale(), reduceMotion(), screenReaderEnabled()]);"),
            "ok: [[],null,null,false,null,null,null,null]");
}

TEST_F(DeviceModuleTest, EffectsFollowTheNativeWriters) {
  // An effect runs once when it is made, which gives the entry "false/null" before any native
  // write.
  EXPECT_EQ(run_module("import { fpsEnabled, inputModality, effect } from 'qel';"
                       "globalThis.seen = []; effect(() => seen.push(fpsEnabled() + '/' + inputModality()));"
                       "globalThis.out = seen.join();"),
            "ok: false/null");
  set_fps_enabled(host(), true);
  set_input_modality(host(), false);
  // Repeats the value just written. The four writes add only three entries to `seen`, so an equal
  // string must not rerun the effect, although each call builds a new JS string.
  set_input_modality(host(), false);
  set_input_modality(host(), true);
  EXPECT_EQ(eval_string("seen.join()"), "false/null,true/null,true/keyboard,true/pointer");
  EXPECT_TRUE(errors.empty());
}

TEST_F(DeviceModuleTest, TheSameAccessorComesFromEveryModuleAndAnEffectsThrowIsReported) {
  // The first run reads false and does not throw, so the module itself ends with "ok". The throw
  // comes in the rerun that the native write causes, and the writer hands it to the host's error
  // report.
  EXPECT_EQ(run_module("import * as q from 'qel'; import { fpsEnabled, effect } from 'qel';"
                       "effect(() => { if (fpsEnabled()) throw new Error('fps on'); });"
                       "globalThis.out = q.fpsEnabled === fpsEnabled;"),
            "ok: true");
  set_fps_enabled(host(), true);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text.rfind("Error: fps on", 0), 0u) << errors[0].text;
}

}  // namespace
}  // namespace qel_js::host

namespace qel_js::host {
namespace {

class CollectionTest : public qel_js::testing::ModuleFixture {};

TEST_F(CollectionTest, ACollectionTrimsTheTrailingFreeSlotsAndNewSlotsStartAbove) {
  namespace reactive = qel_core::reactive;
  // The baseline counts the nodes the fixture and the module set-up already use; the trim must
  // come back to exactly this size.
  const size_t before = reactive_runtime.nodes.size();
  EXPECT_EQ(run_module("import { signal } from 'qel'; globalThis.kept = [];"
                       "for (let i = 0; i < 100000; i++) kept.push(signal(i));"
                       "globalThis.out = 'made';"),
            "ok: made");
  ASSERT_GE(reactive_runtime.nodes.size(), before + 100000);
  // An index in the middle of the 100000 new slots. It is also below `before + 60000`, so the
  // second, smaller batch reaches it again.
  const uint32_t probe = static_cast<uint32_t>(before + 50000);
  // Read while the slot is still in the arena; after the trim the index lies past the end.
  const uint32_t old_generation = reactive::slot_generation(reactive_runtime, probe);
  // The signals go; their slots stay in the arena until a collection.
  run("globalThis.kept = null;");
  EXPECT_GE(reactive_runtime.nodes.size(), before + 100000);
  collect_garbage(host());
  EXPECT_EQ(reactive_runtime.nodes.size(), before);
  // The storage must shrink too, not just the size: at most a quarter of slack, or `kTrimFloor` if
  // that is larger. With `before` at 1000 the first bound is 1250.
  EXPECT_LE(reactive_runtime.nodes.capacity(), std::max<size_t>(before + before / 4, reactive::kTrimFloor));
  // Sorted when read from the back, so the list itself runs from the highest index down to the
  // lowest.
  EXPECT_TRUE(std::is_sorted(reactive_runtime.free_slots.rbegin(), reactive_runtime.free_slots.rend()));
  // Appended slots again reach the probe's index with a higher generation.
  EXPECT_EQ(run_module("import { signal } from 'qel'; globalThis.kept = [];"
                       "for (let i = 0; i < 60000; i++) kept.push(signal(i)); globalThis.out = kept[59999]();"),
            "ok: 59999");
  ASSERT_GT(reactive_runtime.nodes.size(), probe);
  // The generation has to rise across the trim, so that an id from before it can be told from the
  // slot's new use.
  EXPECT_GT(reactive::slot_generation(reactive_runtime, probe), old_generation);
}

TEST_F(CollectionTest, NoTrimWhileAComputationRuns) {
  namespace reactive = qel_core::reactive;
  // The owner functions below take no runtime argument; the scope makes this runtime the current
  // one for them.
  reactive::RuntimeScope scope(reactive_runtime);
  const uint32_t owner = reactive::create_owner();
  // Made after `owner` and disposed at once, this node leaves a free slot for the trim to give
  // back.
  reactive::dispose_node(reactive::create_owner());
  // While an owner is pushed the trim must refuse and return false. The same call succeeds once
  // the owner is popped, with nothing else changed.
  const reactive::OwnerGuard guard = reactive::push_owner(owner);
  EXPECT_FALSE(reactive::trim_arena(reactive_runtime));
  reactive::pop_owner(guard);
  EXPECT_TRUE(reactive::trim_arena(reactive_runtime));
  EXPECT_EQ(memory_usage(host()).objects > 0, true);
}

TEST(MemoryUsage, NoVmAnswersZero) {
  // There is no fixture here, so the test brings its own reactive runtime. It is declared before
  // the host and therefore destroyed after it.
  qel_core::reactive::ReactiveRuntime runtime;
  qel_core::reactive::RuntimeScope scope(runtime);
  auto made = create({});
  ASSERT_TRUE(made.has_value());
  shut_down_vm(**made);
  // With the context gone, `memory_usage` returns its zero figures before it tries to enter the
  // VM.
  const MemoryUsage usage = memory_usage(**made);
  EXPECT_EQ(usage.heap_bytes, 0u);
  EXPECT_EQ(usage.objects, 0u);
}

}  // namespace
}  // namespace qel_js::host

namespace qel_js::host {
namespace {

class PlatformTest : public qel_js::testing::ModuleFixture {
 protected:
  // A new snapshot of the description (the module's export is made once).
  std::string platform_json(state::PlatformDescription d) {
    // Must come before `device::platform`, which builds the snapshot from the description in the
    // context state.
    context_state().platform_description = std::move(d);
    std::string out;
    enter_js(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      JS_SetPropertyStr(ctx, global.get(), "snapshot", device::platform(ctx));
    });
    // `select` is taken off and the remaining properties are compared in order. The "ok: " prefix
    // gives the result the same form as that of `run_module`.
    return "ok: " + eval_string("(() => { const { select, ...rest } = snapshot; return JSON.stringify(rest); })()");
  }
};

TEST_F(PlatformTest, TheSnapshotFollowsTheDescription) {
  struct Case {
    state::PlatformDescription d;
    const char* json;
  };
  // The expected text shows how fields combine. Version 34 with minor 2 prints "34" for android,
  // but 1 and 2 print "1.2" for ios. Idiom 4 is "desktop" on windows and "phone" on android. A
  // given name replaces only `name`, so "visionos" keeps `os` as "ios".
  const Case cases[] = {
      {{std::nullopt, 3, 10, 0, 4},
       R"({"name":"windows","os":"windows","version":"10.0","idiom":"desktop","desktop":true,"catalyst":false})"},
      {{std::nullopt, 3, 10, 0, 5},
       R"({"name":"windows","os":"windows","version":"10.0","idiom":"terminal","desktop":true,"catalyst":false})"},
      {{std::nullopt, 1, 34, 2, 4},
       R"({"name":"android","os":"android","version":"34","idiom":"phone","desktop":false,"catalyst":false})"},
      {{std::string("visionos"), 0, 1, 2, 1},
       R"({"name":"visionos","os":"ios","version":"1.2","idiom":"pad","desktop":false,"catalyst":false})"},
      {{std::nullopt, 5, 0, 0, 3},
       R"({"name":"web","os":"web","version":"0.0","idiom":"tv","desktop":false,"catalyst":false})"},
      {{}, R"({"name":"ios","os":"ios","version":"0.0","idiom":"phone","desktop":false,"catalyst":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform_json(c.d), std::string("ok: ") + c.json) << c.json;
}

// Before any environment the runner is a Windows desktop; an applied
// environment then says what the platform is.
constexpr const char* kReadPlatform =
    "import { platform } from 'qel';"
    "globalThis.out = [platform.os, platform.name, platform.version, platform.idiom].join();";

TEST_F(PlatformTest, BeforeAnEnvironmentTheContextPlatformIsADesktop) {
  EXPECT_EQ(run_module(kReadPlatform), "ok: windows,windows,0.0,desktop");
}

TEST_F(PlatformTest, AnAppliedEnvironmentTellsThePlatform) {
  qel_core::ambient::AmbientEnvironment env;
  env.os = qel_core::ambient::PlatformOs::Linux;
  env.idiom = qel_core::ambient::Idiom::Terminal;
  env.platform_name = "debian";
  env.platform_version_major = 12;
  env.platform_version_minor = 4;
  // Applied before the module is run, because the `platform` export is made once.
  environment_snapshot(host(), env, 1);
  EXPECT_EQ(run_module(kReadPlatform), "ok: linux,debian,12.4,terminal");
}

TEST_F(PlatformTest, SelectTakesTheFirstDefinedKey) {
  // On this description `windows` and `desktop` both match and win over `default`. `mobile` does
  // not match and has no default, a key whose value is undefined is passed over in favour of
  // `native`, and an argument that is not an object gives undefined. `String` is mapped over the
  // results because `join` would print undefined as nothing.
  context_state().platform_description = {std::nullopt, 3, 10, 0, 4};
  EXPECT_EQ(run_module("import { platform } from 'qel';"
                       "globalThis.out = [platform.select({ windows: 'w', default: 'd' }),"
                       "  platform.select({ desktop: 'dt', default: 'd' }), platform.select({ mobile: 1 }),"
                       "  platform.select({ native: 'n', desktop: undefined }), platform.select(3)].map(String).join();"),
            "ok: w,dt,undefined,n,undefined");
  // With the web description `native` does not match either, and there is no default to fall back
  // on.
  context_state().platform_description = {std::nullopt, 5, 0, 0, 0};
  EXPECT_EQ(run_module("import * as q from 'qel'; globalThis.out = String(q.platform.select({ native: 1 }));"),
            "ok: undefined");
}

}  // namespace
}  // namespace qel_js::host
