#include "qel_js/ui/events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "qel_js/dom/test_support.h"

namespace qel_js::inline ui::events {
namespace {

namespace ev = qel_core::records;

// A node `target` (id 2) under the root; `send` delivers an event to it
// through the host's element-event entry.
class ElementEventTest : public testing::DomFixture {
 protected:
  void SetUp() override {
    DomFixture::SetUp();
    run("globalThis.target = element('view'); insert(root, target); globalThis.seen = [];");
    ASSERT_TRUE(errors.empty()) << errors[0].text;
  }
  void send(uint8_t kind, ev::EventPayload payload, uint32_t node = 2) {
    host::dispatch_element_event(host(), node, kind, payload);
  }
  // JSON of what the handler of `prop` received for the payload.
  std::string received(const char* prop, uint8_t kind, ev::EventPayload payload) {
    run(std::string("seen = []; prop(target, '") + prop + "', (e) => seen.push(e));");
    send(kind, std::move(payload));
    return eval_string("seen.length === 1 ? JSON.stringify(seen[0]) : 'calls: ' + seen.length");
  }
};

TEST_F(ElementEventTest, HandlersReceiveTheirKindsShapes) {
  ev::FieldList selection{{{"text", std::string("ab")}, {"anchorKey", std::string("k")}, {"focusKey", std::string("k")},
                           {"focusOffset", 2.0}}};
  ev::FieldList media{{{"width", 4.0}, {"duration", 1.5}, {"height", 3.0}}};
  struct Case {
    const char* prop;
    uint8_t kind;
    ev::EventPayload payload;
    const char* json;
  };
  const Case cases[] = {
      // onChange with a text gets only its value; other kinds get {text}.
      {"onChange", 9, ev::TextChange{"hi", 3}, R"({"value":"hi"})"},
      {"onSubmit", 10, ev::TextChange{"hi", 3}, R"({"text":"hi"})"},
      // A press without a position is a press at zero.
      {"onPress", 0, ev::NoPayload{},
       R"({"position":{"x":0,"y":0},"pagePosition":{"x":0,"y":0},"modifiers":{"control":false,"alt":false,)"
       R"("shift":false,"platform":false,"altGraph":false},"clickCount":0})"},
      {"onFocus", 11, ev::NoPayload{}, "undefined"},
      {"onLoad", 7, media, R"({"duration":1.5,"size":{"width":4,"height":3}})"},
      {"onLoad", 7, ev::FieldList{}, "{}"},
      {"onContentSizeChange", 45, ev::FieldList{}, R"({"size":{}})"},
      // An anchor key without its offset gives no anchor.
      {"onSelectionChange", 40, selection, R"({"text":"ab","dragging":false,"focus":{"key":"k","offset":2}})"},
      {"onScroll", 33, ev::Offset{{1.5f, 2}}, R"({"offset":{"x":1.5,"y":2}})"},
      {"onError", 8, ev::TextPayload{"bad"}, R"({"message":"bad"})"},
      {"onMouseMove", 56, ev::Mouse{{1, 2}, {3, 4}, 0.5f, 0, 0, 255, 1, 1, {true, false, false, false, false}},
       R"({"position":{"x":1,"y":2},"pagePosition":{"x":3,"y":4},"modifiers":{"control":true,"alt":false,)"
       R"("shift":false,"platform":false,"altGraph":false},"pressedButton":null,"button":"right",)"
       R"("pointerType":"pen","pressure":0.5,"tiltX":0,"tiltY":0})"},
  };
  for (const Case& c : cases) EXPECT_EQ(received(c.prop, c.kind, c.payload), c.json) << c.prop << " " << c.json;
}

TEST_F(ElementEventTest, APansValueHasOnlyTheKnownCoordinates) {
  struct Case {
    std::optional<float> x, y;
    const char* value;
  };
  for (const Case& c : {Case{std::nullopt, std::nullopt, "undefined"}, Case{std::nullopt, 2.0f, R"({"y":2})"},
                        Case{1.0f, 2.0f, R"({"x":1,"y":2})"}}) {
    ev::PanRecord pan;
    pan.value_x = c.x;
    pan.value_y = c.y;
    run("seen = []; prop(target, 'onPanStart', (e) => seen.push(e));");
    send(2, ev::PanCancelledPayload{pan});
    EXPECT_EQ(eval_string("'value' in seen[0] ? JSON.stringify(seen[0].value) : 'undefined'"), c.value);
    EXPECT_EQ(eval_string("seen[0].cancelled"), "true");
  }
}

TEST_F(ElementEventTest, ARemovedModalsKeptHandlerRunsOnce) {
  run("globalThis.modal = element('modal'); insert(target, modal); globalThis.dismissed = 0;");
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value modal = handles::property(ctx, handles::global_object(ctx).get(), "modal");
    handles::Value fn(ctx, JS_Eval(ctx, "() => { dismissed++; }", std::strlen("() => { dismissed++; }"), "t.js", 0));
    ASSERT_TRUE(dom::set_event_handler(ctx, *dom::node_of(ctx, modal.get()), 21, fn.get()).has_value());
  });
  // Removed and let go: only the kept handler remains.
  run("remove(target, modal); modal = null;");
  host::enter_lock_only(host(), [&](JSContext* ctx) { JS_RunGC(JS_GetRuntime(ctx)); });
  send(21, ev::NoPayload{}, 4);
  send(21, ev::NoPayload{}, 4);
  EXPECT_EQ(eval_string("dismissed"), "1");
}

TEST_F(ElementEventTest, ALiveNodesOwnKind21HandlerReplacesAKeptOne) {
  run("globalThis.modal = element('modal'); insert(target, modal); globalThis.calls = [];");
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value modal = handles::property(ctx, handles::global_object(ctx).get(), "modal");
    handles::Value kept(ctx, JS_Eval(ctx, "() => calls.push('kept')", std::strlen("() => calls.push('kept')"), "t.js", 0));
    ASSERT_TRUE(dom::set_event_handler(ctx, *dom::node_of(ctx, modal.get()), 21, kept.get()).has_value());
  });
  run("remove(target, modal);");
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value modal = handles::property(ctx, handles::global_object(ctx).get(), "modal");
    handles::Value own(ctx, JS_Eval(ctx, "() => calls.push('own')", std::strlen("() => calls.push('own')"), "t.js", 0));
    ASSERT_TRUE(dom::set_event_handler(ctx, *dom::node_of(ctx, modal.get()), 21, own.get()).has_value());
  });
  send(21, ev::NoPayload{}, 4);
  EXPECT_EQ(eval_string("calls.join()"), "own");
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    EXPECT_TRUE(handles::Value(ctx, dom::kept_dismiss_handler(ctx, 4)).is_undefined());
  });
}

TEST_F(ElementEventTest, HandlerExceptionsAreReportedUnlessABoundaryTakesThem) {
  run("prop(target, 'onPress', () => { throw new Error('pressed badly'); });");
  send(0, ev::NoPayload{});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("pressed badly"), std::string::npos);

  errors.clear();
  run_under_boundary("globalThis.guarded = element('view'); insert(root, guarded);");
  run("prop(guarded, 'onPress', () => { throw new Error('caught'); });");
  send(0, ev::NoPayload{}, 4);
  EXPECT_TRUE(errors.empty()) << errors[0].text;
  EXPECT_EQ(eval_string("failure()[0].message"), "caught");
}

TEST_F(ElementEventTest, AnEventForAMissingNodeOrHandlerIsDropped) {
  send(0, ev::NoPayload{}, 98);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace qel_js::ui::events
