/*
 * Exercises the element functions through the module's script interface and checks them by the
 * operations they queue or by the string a script leaves in `out`. The helper `message` stands in
 * for the native side by calling a node's stored handler directly. Taking the pending operations
 * empties the queue, so each count covers only what happened since the last take.
 */
#include "qel_js/ui/native_elements.h"

#include <string>

#include <gtest/gtest.h>

#include "qel_js/dom/dom.h"
#include "qel_js/test_support.h"

namespace qel_js::inline ui::native_elements {
namespace {

namespace op = qel_core::messages;

// message(node, value): calls the node's native message handler (kind 47).
JSValue message(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
  const dom::NodeRecord* node = dom::node_of(ctx, argv[0]);
  if (node == nullptr) return JS_ThrowTypeError(ctx, "not a node");
  // Looks for the handler in the node's own list, so a component without declared events ends in
  // the TypeError below.
  for (const auto& [kind, handler] : node->handlers)
    if (kind == 47) return JS_Call(ctx, handler, JS_UNDEFINED, 1, &argv[1]);
  return JS_ThrowTypeError(ctx, "no handler");
}

// Runs each script as a module with the needed imports put in front. The answer is "ok: " followed
// by what the script stored in `globalThis.out`.
class NativeElementsTest : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    host::enter_lock_only(host(), [](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      JS_SetPropertyStr(ctx, global.get(), "message", JS_NewCFunction(ctx, message, "message", 2));
    });
  }
  std::string run(const std::string& body) {
    return run_module("import { nativeComponent, gpuView, signal } from 'qel';\n" + body);
  }
  // The set-prop commands of the declared prop "value" since the last call.
  size_t value_sends() {
    size_t n = 0;
    // Takes the operations of the whole host, not of one node, so a test should have a single
    // component sending `value` at a time. The prop may come without a name, hence the test of the
    // optional before it is read.
    for (const auto& r : host().shared->pending_ops.take())
      if (const auto* p = r.get_if<op::SetNativeProp>()) n += p->value.name && *p->value.name == "value";
    return n;
  }
};

TEST_F(NativeElementsTest, ADeclaredPropIsSentOnlyWhenItIsNoLongerStrictlyEqual) {
  // `value` is a getter over a signal, so a write to `v` reaches the binding without another call
  // of Chart. `Chart.length` gives the 1 in the expected text.
  EXPECT_EQ(run("globalThis.v = signal(1);"
                "const Chart = nativeComponent('Chart', { props: ['value'], events: ['press'] });"
                "globalThis.node = Chart({ get value() { return v(); } }); globalThis.out = Chart.length;"),
            "ok: 1");
  EXPECT_EQ(value_sends(), 1u);
  EXPECT_EQ(run("v.set(1); globalThis.out = 0;"), "ok: 0");
  EXPECT_EQ(value_sends(), 0u) << "1 then 1";
  EXPECT_EQ(run("v.set('1'); globalThis.out = 0;"), "ok: 0");
  EXPECT_EQ(value_sends(), 1u) << "1 then \"1\"";
}

TEST_F(NativeElementsTest, MessagesCallTheHandlerOfTheirEvent) {
  // The event 7 is declared as a number and becomes "7", whose handler prop is `on7`. The first
  // answer is what the handler returned, the new length 1 from `push`. 'missing' finds no
  // `onMissing` and answers undefined without an error.
  EXPECT_EQ(run("let got = [];"
                "const Chart = nativeComponent('Chart', { events: ['press', 'Scroll', 7] });"
                "const node = Chart({ onPress: (d) => got.push('press ' + d), onScroll: (d) => got.push('scroll ' + d),"
                "                     on7: () => got.push('seven') });"
                "const answers = [message(node, { name: 'press', data: 5 }), message(node, { name: 'missing' })];"
                "message(node, { name: 'Scroll', data: 1 }); message(node, { name: 7 });"
                "globalThis.out = [got.join(', '), String(answers[0]), String(answers[1])].join('|');"),
            "ok: press 5, scroll 1, seven|1|undefined");
}

TEST_F(NativeElementsTest, AGpuViewRendersItsChildrenAndANativeComponentDoesNot) {
  // Empties the queue, so that text made during setup cannot be counted.
  host().shared->pending_ops.take();
  EXPECT_EQ(run("nativeComponent('N', {})({ children: 'text' }); globalThis.out = 0;"), "ok: 0");
  size_t texts = 0;
  for (const auto& r : host().shared->pending_ops.take()) texts += r.get_if<op::CreateText>() != nullptr;
  EXPECT_EQ(texts, 0u);
  EXPECT_EQ(run("gpuView('G', {})({ children: 'text' }); globalThis.out = 0;"), "ok: 0");
  std::vector<uint8_t> kinds;
  for (const auto& r : host().shared->pending_ops.take()) {
    if (const auto* c = r.get_if<op::CreateElement>()) kinds.push_back(c->kind);
    texts += r.get_if<op::CreateText>() != nullptr;
  }
  EXPECT_EQ(texts, 1u);
  // The list has one item because the GPU view is the only element made. Its string child becomes
  // a text node and so is counted in `texts`.
  EXPECT_EQ(kinds, (std::vector<uint8_t>{22}));
}

TEST_F(NativeElementsTest, EventPropNames) {
  // Besides the usual lower-case names, these cover a name that already starts with a capital, the
  // empty name, and first characters that have no upper case.
  const std::pair<const char*, const char*> cases[] = {
      {"press", "onPress"}, {"scroll", "onScroll"}, {"Scroll", "onScroll"}, {"", "on"}, {"_x", "on_x"}, {"9a", "on9a"}};
  for (const auto& [event, prop] : cases) EXPECT_EQ(event_prop_name(event), prop) << event;
}

}  // namespace
}  // namespace qel_js::ui::native_elements
