/*
 * Runs small script modules against the device, mobile and web modules, then checks both what the
 * script saw and which operations were queued for the root node. Values that a later run needs
 * travel through globalThis, since a module's own constants end with it; the answer comes back as
 * "ok: " plus globalThis.out. Native effects are read from the host's shared pending queue, and
 * reading takes the records out, so a check covers just what was queued since the previous take.
 * Environment changes enter from the native side through apply.
 */
#include "qel_js/ui/device.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_core/ambient/ambient.h"
#include "qel_js/dom/test_support.h"
#include "qel_js/ui/environment.h"

namespace qel_js::inline ui::device {
namespace {

namespace op = qel_core::messages;

// The device modules in a context with a root element, whose handlers the
// script reaches with rootHandler(kind) and fireRoot(kind, ...).
class DeviceModulesTest : public testing::ModuleFixture {
 protected:
  // The class hooks go in before the base fixture's SetUp; the script calls rootHandler and
  // fireRoot go in after it, because installing them needs the host's context.
  void SetUp() override {
    dom::install_class_hooks();
    ModuleFixture::SetUp();
    host::enter_lock_only(host(), [](JSContext* ctx) { testing::install_root_event_calls(ctx); });
  }
  // The imports are put in front of the body, so a body can use these names but cannot declare a
  // top-level constant with one of them.
  std::string run(const std::string& body) {
    return run_module(
        "import { setColorScheme, colorScheme, platform, effect } from 'qel';\n"
        "import { BackHandler, InputAccessoryView } from 'qel/mobile';\n"
        "import { Head } from 'qel/web';\n" +
        body);
  }
  // Hands the host a Windows desktop environment whose appearance is dark or light. Tests pass a
  // higher generation with each further call, 1 to 4 in the longest one.
  void apply(bool dark, uint64_t generation) {
    qel_core::ambient::AmbientEnvironment env;
    env.color_scheme = dark;
    env.os = qel_core::ambient::PlatformOs::Windows;
    env.idiom = qel_core::ambient::Idiom::Desktop;
    host::environment_snapshot(host(), env, generation);
  }
  std::vector<op::OpRecord> take_ops() {
    // Taking empties the queue, and the records are then moved into a vector. A helper that
    // filters for one kind therefore also discards the others, so two filters over the same
    // operations must share one take.
    op::OpList ops = host().shared->pending_ops.take();
    return {std::make_move_iterator(ops.begin()), std::make_move_iterator(ops.end())};
  }
  // The appearance bytes sent to the root.
  std::vector<int64_t> appearance_sends() {
    std::vector<int64_t> out;
    for (const op::OpRecord& r : take_ops()) {
      const auto* set = r.get_if<op::SetNativeProp>();
      // Node 1 is the root. Other native properties may be queued in the same run, so both the
      // node and the property kind are compared.
      if (set == nullptr || set->node != 1 || set->value.kind != op::to_byte(op::PropKind::Appearance)) continue;
      if (const auto* b = std::get_if<int64_t>(&set->value.payload)) out.push_back(*b);
    }
    return out;
  }
  // How many root Back commands were queued.
  size_t back_commands() {
    size_t n = 0;
    for (const op::OpRecord& r : take_ops()) {
      const auto* c = r.get_if<op::ViewCommand>();
      // The comparison adds 1 for a match and 0 otherwise; the null test comes first because the
      // record may hold another operation.
      n += c != nullptr && c->kind == op::ViewCommandKind::Back && c->node == 1;
    }
    return n;
  }
  // The root's listening changes of `kind`: 1 on, 0 off.
  std::vector<uint8_t> listening(const std::vector<op::OpRecord>& ops, uint8_t kind) {
    // Queue order is kept, so {1, 0, 1} reads as on, off, on again.
    std::vector<uint8_t> out;
    for (const op::OpRecord& r : ops)
      if (const auto* l = r.get_if<op::SetEventListening>(); l && l->node == 1 && l->event == kind)
        out.push_back(l->listening);
    return out;
  }
};

// Follows one effect through the app's choice and the environment's. seen grows only when the
// effect reruns, so its length also shows which changes reached the script.
TEST_F(DeviceModulesTest, SetColorSchemeQueuesTheByteRerunsReadersAndOutlivesTheNextEnvironment) {
  apply(false, 1);
  EXPECT_EQ(run(R"(
    globalThis.seen = [];
    effect(() => { seen.push(colorScheme()); });
    setColorScheme('dark');
    globalThis.out = seen.join(',');
  )"),
            "ok: light,dark");
  EXPECT_EQ(appearance_sends(), std::vector<int64_t>{2});
  // A light environment does not undo the app's choice.
  apply(true, 2);
  // The environment goes dark and back to light while the app's choice is dark. The later list
  // "light,dark,light" has no extra entry for either change.
  apply(false, 3);
  EXPECT_EQ(run("globalThis.out = colorScheme();"), "ok: dark");
  // "system" follows the environment again.
  EXPECT_EQ(run("setColorScheme('system'); globalThis.out = seen.join(',');"), "ok: light,dark,light");
  // Just one byte, 0 for "system", has been queued since the last take: the two environment
  // changes sent no appearance to the root.
  EXPECT_EQ(appearance_sends(), std::vector<int64_t>{0});
  // With the app's byte back at 0, a dark environment reruns the effect and adds the fourth entry.
  apply(true, 4);
  EXPECT_EQ(run("globalThis.out = seen.join(',');"), "ok: light,dark,light,dark");
  EXPECT_EQ(run("setColorScheme('light'); globalThis.out = colorScheme();"), "ok: light");
  EXPECT_EQ(appearance_sends(), std::vector<int64_t>{1});
}

// The scheme must be one of three exact strings. 'Dark' fails on its case, 2 fails although it is
// the byte for dark, and the object's toString is not called, since its own error "no" would
// otherwise show up in place of the TypeError.
TEST_F(DeviceModulesTest, SetColorSchemeRefusesEverythingElse) {
  for (const char* argument : {"'Dark'", "undefined", "2", "{ toString() { throw new Error('no'); } }"}) {
    EXPECT_EQ(run(std::string("try { setColorScheme(") + argument +
                  "); globalThis.out = 'taken'; } catch (e) { globalThis.out = e.constructor.name + ': ' + e.message; }"),
              "ok: TypeError: setColorScheme: expected \"light\", \"dark\" or \"system\"")
        << argument;
  }
  EXPECT_TRUE(appearance_sends().empty());
  // A refused call leaves the byte at 0, so the app still follows the environment.
  EXPECT_EQ(context_state().app_color_scheme, 0);
}

// Press handlers run newest first until one takes the press by its return value. The new handler
// reads globalThis.take when it is called, which lets later runs change its answer without
// subscribing again.
TEST_F(DeviceModulesTest, TheNewerPressHandlerThatTakesThePressStopsTheOlder) {
  EXPECT_EQ(run(R"(
    globalThis.calls = [];
    globalThis.offOld = BackHandler.on('press', () => { calls.push('old'); return false; });
    globalThis.offNew = BackHandler.on('press', () => { calls.push('new'); return globalThis.take; });
    globalThis.take = true;
    fireRoot(32);
    globalThis.out = rootHandler(32) + ' ' + calls.join(',');
  )"),
            "ok: onBackPress new");
  // A taken press queues no Back. This count also empties the queue, so the next count starts from
  // zero.
  EXPECT_EQ(back_commands(), 0u);
  // Neither takes it: both run, newest first, and the root goes back once.
  EXPECT_EQ(run("take = 0; calls.length = 0; fireRoot(32); globalThis.out = calls.join(',');"), "ok: new,old");
  EXPECT_EQ(back_commands(), 1u);
  // A throwing handler stops the press: its error comes back, no Back.
  EXPECT_EQ(run(R"(
    const offThrow = BackHandler.on('press', () => { throw new Error('broken'); });
    calls.length = 0;
    try { fireRoot(32); } catch (e) { calls.push(e.message); }
    offThrow();
    globalThis.out = calls.join(',');
  )"),
            "ok: broken");
  // The throwing handler was the newest, so "old" and "new" are missing from the log, and the
  // error passed through fireRoot to the script's catch.
  EXPECT_EQ(back_commands(), 0u);
}

// The root has one handler per event kind, however many subscriptions share it. a() is called
// twice to show that a repeated unsubscribe changes nothing: kind 32 goes off once and can be set
// again.
TEST_F(DeviceModulesTest, TheLastUnsubscribeClearsTheRootsHandlerAndANewOneSetsItAgain) {
  EXPECT_EQ(run(R"(
    const a = BackHandler.on('press', () => true);
    const b = BackHandler.on('progress', () => {});
    const names = [rootHandler(32), rootHandler(95)];
    a(); a(); b();
    names.push(rootHandler(32), rootHandler(95));
    BackHandler.on('press', () => true);
    names.push(rootHandler(32));
    globalThis.out = names.join('|');
  )"),
            "ok: onBackPress|onBackProgress|||onBackPress");
  // The operations are taken once and filtered twice; a second take would find the queue empty.
  const std::vector<op::OpRecord> ops = take_ops();
  EXPECT_EQ(listening(ops, 32), (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(listening(ops, 95), (std::vector<uint8_t>{1, 0}));
}

// Unlike a press, progress goes on to the older handlers after an error. The order is c, b, a, so
// the first error raised is b's "second"; a's "first" comes later and is dropped.
TEST_F(DeviceModulesTest, ProgressReachesEveryHandlerAndTheFirstErrorComesBack) {
  EXPECT_EQ(run(R"(
    const heard = [];
    BackHandler.on('progress', e => { heard.push('a' + e.progress); throw new Error('first'); });
    BackHandler.on('progress', e => { heard.push('b' + e.progress); throw new Error('second'); });
    BackHandler.on('progress', e => heard.push('c' + e.progress));
    try { fireRoot(95, { progress: 0.5 }); } catch (e) { heard.push(e.message); }
    globalThis.out = heard.join(',');
  )"),
            "ok: c0.5,b0.5,a0.5,second");
}

// The event name and the handler are checked separately, each with its own message. A missing
// handler is refused like the number 5.
TEST_F(DeviceModulesTest, BackHandlerOnRefusesABadEventOrHandler) {
  const std::pair<const char*, const char*> cases[] = {
      {"'back', () => {}", "TypeError: BackHandler.on: the event is \"press\" or \"progress\""},
      {"undefined, () => {}", "TypeError: BackHandler.on: the event is \"press\" or \"progress\""},
      {"'press', 5", "TypeError: BackHandler.on: a function"},
      {"'progress'", "TypeError: BackHandler.on: a function"},
  };
  for (const auto& [arguments, message] : cases) {
    EXPECT_EQ(run(std::string("try { BackHandler.on(") + arguments +
                  "); globalThis.out = 'taken'; } catch (e) { globalThis.out = e.constructor.name + ': ' + e.message; }"),
              std::string("ok: ") + message)
        << arguments;
  }
  // rootHandler answers an empty string when nothing is set, so "ok: " alone shows that no refused
  // call left a handler on the root.
  EXPECT_EQ(run("globalThis.out = rootHandler(32) + rootHandler(95);"), "ok: ");
}

// platform is a snapshot, so the environment is applied before the script reads it.
TEST_F(DeviceModulesTest, OnThisDesktopTheMobileAndWebComponentsRenderNothing) {
  apply(false, 1);
  EXPECT_EQ(run(R"(
    globalThis.out = [platform.os, platform.idiom, platform.desktop, InputAccessoryView.name,
                      InputAccessoryView({ children: 'x' }), Head({ title: 't' })].join(',');
  )"),
            "ok: windows,desktop,true,InputAccessoryView,,");
  // join prints null and undefined alike as nothing; String tells them apart and shows that both
  // components answer null.
  EXPECT_EQ(run("globalThis.out = String(InputAccessoryView({})) + String(Head());"), "ok: nullnull");
}

}  // namespace
}  // namespace qel_js::ui::device
