/*
 * Drives the Dialog component from script and checks when it is shown, how close requests are
 * handled and which animation it queues. Dialog(props) answers a function; calling it gives the
 * modal's node, or null while hidden. Tests deliver native events through the global fire, which
 * looks up the node's stored handler and calls it directly, so errors thrown by a handler come
 * back to the script. The animation test reads the host's pending operations instead, and has to
 * empty that queue before it starts.
 */
#include <string>

#include <gtest/gtest.h>

#include "qel_js/dom/dom.h"
#include "qel_js/test_support.h"
#include "qel_js/ui/navigation.h"

namespace qel_js::inline ui::navigation {
namespace {

namespace op = qel_core::messages;

// fire(node, kind, event): calls the node's handler of that event kind.
JSValue fire(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  // argv[0] and argv[1] can be read even when the script passes fewer arguments: the function is
  // registered with length 3, and QuickJS fills the gap with undefined. argc still holds the real
  // count, hence the test on it for the event.
  const dom::NodeRecord* node = dom::node_of(ctx, argv[0]);
  uint32_t kind = 0;
  JS_ToUint32(ctx, &kind, argv[1]);
  if (node == nullptr) return JS_ThrowTypeError(ctx, "not a node");
  for (const auto& [k, handler] : node->handlers) {
    if (k != kind) continue;
    JSValue event = argc > 2 ? argv[2] : JS_UNDEFINED;
    // The handler's result or exception becomes fire's own. Returning here also ends the loop
    // before a handler that changed node->handlers could matter to it.
    return JS_Call(ctx, handler, JS_UNDEFINED, 1, &event);
  }
  return JS_ThrowTypeError(ctx, "no handler");
}

class DialogTest : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    // run imports from 'qel/base', so the library has to be added before the first script.
    add_base_library();
    host::enter_lock_only(host(), [](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      JS_SetPropertyStr(ctx, global.get(), "fire", JS_NewCFunction(ctx, fire, "fire", 3));
    });
  }
  std::string run(const std::string& body) {
    return run_module("import { Dialog } from 'qel/base'; import { signal } from 'qel';\n"
                      "const shown = (d) => d() === null ? 'hidden' : 'shown';\n" + body);
  }
};

// Hiding takes the boolean false itself: 0, null and a missing open all leave the dialog shown.
// The second script passes open as a getter over a signal, so Dialog can follow the signal after
// it was built.
TEST_F(DialogTest, OnlyABooleanFalseHidesTheDialog) {
  EXPECT_EQ(run("globalThis.out = [Dialog({ open: false }), Dialog({ open: 0 }), Dialog({ open: null }), Dialog({})]"
                ".map(shown).join();"),
            "ok: hidden,shown,shown,shown");
  // Closing and opening again shows a new modal.
  EXPECT_EQ(run("const open = signal(true); const d = Dialog({ get open() { return open(); } }); const first = d();"
                "open.set(false); const gone = d(); open.set(true);"
                "globalThis.out = [String(gone), d() !== first && d() !== null].join();"),
            "ok: null,true");
}

// onCancel is called for each request, before any gate. The gate that belongs to the reason then
// decides whether onOpenChange runs and the dialog closes.
TEST_F(DialogTest, CloseRequestsCarryTheirReasonAndOnlyAFalseGateBlocksThem) {
  struct Case {
    const char* props;
    const char* event;
    const char* expected;  // the log, then whether it is still shown
  };
  // props is spliced into the object literal ahead of onCancel, which is why each non-empty entry
  // ends with a comma. An unknown or absent reason is reported as "cancel" and falls under
  // closeOnEscape; 0 there does not block, as only false does.
  const Case cases[] = {
      {"", "{ reason: 'swipe' }", "cancel change:swipe|hidden"},
      {"", "{ reason: 'elsewhere' }", "cancel change:cancel|hidden"},
      {"", "undefined", "cancel change:cancel|hidden"},
      {"closeOnSwipe: false,", "{ reason: 'swipe' }", "cancel|shown"},
      {"closeOnEscape: false,", "{}", "cancel|shown"},
      {"closeOnEscape: 0,", "{}", "cancel change:cancel|hidden"},
      {"closeOnBackdropPress: false,", "{ reason: 'backdropPress' }", "cancel|shown"},
  };
  // For closeOnSwipe: false with reason 'swipe', onCancel logs "cancel", the gate stops the rest
  // and d() still gives a node, so the answer is "cancel|shown".
  for (const Case& c : cases) {
    EXPECT_EQ(run(std::string("const log = []; const d = Dialog({ ") + c.props +
                  " onCancel: () => log.push('cancel'), onOpenChange: (e) => log.push('change:' + e.reason) });"
                  "fire(d(), 22, " + c.event + "); globalThis.out = [log.join(' '), shown(d)].join('|');"),
              std::string("ok: ") + c.expected)
        << c.props << " " << c.event;
  }
  // Once closed, a second request only cancels.
  EXPECT_EQ(run("const log = []; const d = Dialog({ onCancel: () => log.push('cancel'), onOpenChange: () => log.push('change') });"
                "const modal = d(); fire(modal, 22, {}); fire(modal, 22, {}); globalThis.out = log.join(' ');"),
            "ok: cancel change cancel");
  // A throwing onOpenChange keeps it open.
  EXPECT_EQ(run("const d = Dialog({ onOpenChange: () => { throw new Error('no'); } }); let caught;"
                "try { fire(d(), 22, {}); } catch (e) { caught = e.message; } globalThis.out = [caught, shown(d)].join();"),
            "ok: no,shown");
}

// The slide is two operations: one creates an animated value, the other drives it to 0, where the
// content rests in its own place.
TEST_F(DialogTest, WithABackdropTheContentSlidesIn320Ms) {
  // Drops whatever the setup queued, so the count of two below covers this dialog alone.
  host().shared->pending_ops.take();
  EXPECT_EQ(run("Dialog({ backdropClass: 'bg-black/50', children: 'hi' })(); globalThis.out = 1;"), "ok: 1");
  std::vector<op::AnimationOp> animations;
  // The operations are copied out, because the list that take answers lasts only as long as this
  // loop.
  for (const auto& r : host().shared->pending_ops.take())
    if (const auto* a = r.get_if<op::Animate>()) animations.push_back(a->operation);
  // An assertion that ends the test, since the lines below index both entries.
  ASSERT_EQ(animations.size(), 2u);
  EXPECT_EQ(animations[0].sub_kind, op::AnimationOp::kValueNode);
  // The value starts away from 0, otherwise the drive would have no distance to cover.
  EXPECT_GE(animations[0].value, 1.0f);
  EXPECT_EQ(animations[1].sub_kind, op::AnimationOp::kDrive);
  EXPECT_EQ(animations[1].id, animations[0].id);
  // The operands nest two variants: a drive configuration, and inside it the timing kind. Each
  // pointer is checked before it is used.
  const auto* config = std::get_if<qel_core::animation::DriveConfig>(&animations[1].operands);
  ASSERT_NE(config, nullptr);
  const auto* timing = std::get_if<qel_core::animation::TimingDrive>(config);
  ASSERT_NE(timing, nullptr);
  EXPECT_EQ(timing->duration_ms, 320.0f);
  EXPECT_EQ(timing->to, 0.0f);
  EXPECT_EQ(timing->easing, qel_core::animation::Easing::cubic_bezier(0.2f, 0.8f, 0.2f, 1.0f));
  // Its id is an animated node id, even and of the animation counter.
  EXPECT_EQ(animations[0].id % 2, 0u);
  // No backdrop, a translate of its own, or another animation: no slide.
  for (const char* props : {"{ children: 'hi' }", "{ backdropStyle: {}, style: { translate: [0, 4] } }",
                            "{ backdropClass: 'x', animation: 'none' }"}) {
    // The three entries each break a different condition; the second does have a backdrop, through
    // backdropStyle. The take after each run also clears the queue for the next entry.
    EXPECT_EQ(run(std::string("Dialog(") + props + ")(); globalThis.out = 1;"), "ok: 1");
    for (const auto& r : host().shared->pending_ops.take()) EXPECT_EQ(r.get_if<op::Animate>(), nullptr) << props;
  }
}

}  // namespace
}  // namespace qel_js::ui::navigation
