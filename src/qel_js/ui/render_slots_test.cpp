/*
 * Each test sends component requests through handle_component_request and checks what they leave
 * behind: script globals such as `calls`, `reads` and `events`, the slot table and child nodes in
 * the context state, and the fixture's `errors`. Two stub boxes stand in for native data, so that
 * a conversion can succeed, fail or throw on demand. The helpers build requests with the same
 * host, prop and key by default, so repeated calls address one slot. Script state persists within
 * a test, which makes the order of its sends and runs significant.
 */
#include "qel_js/ui/render_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "qel_js/dom/test_support.h"
#include "testing/capturing_logger.h"

namespace qel_js::inline ui::render_slots {
namespace {

namespace cr = qel_core::component_requests;

// A box that counts its conversions and fails or throws when told to.
class SlotTestEventBox final : public cr::NativeEventBox {
 public:
  // `mode` picks the outcome of take(): 0 yields the number 7, 1 an error result, 2 a thrown
  // exception. `taken` is borrowed and must outlive the box.
  SlotTestEventBox(std::string name, int* taken, int mode) : name_(std::move(name)), taken_(taken), mode_(mode) {}
  std::string_view name() const override { return name_; }
  // The count goes up before the outcome is chosen, so failed conversions are counted too.
  std::expected<qel_util::JsonValue, std::string> take() override {
    ++*taken_;
    if (mode_ == 1) return std::unexpected(std::string("no data"));
    if (mode_ == 2) throw std::runtime_error("broken box");
    return qel_util::JsonValue(7);
  }

 private:
  std::string name_;
  int* taken_;
  int mode_;
};

// A slot value that never converts: it throws when `panic` is set and otherwise returns an error,
// covering both log messages for values.
class SlotTestFailingValue final : public cr::NativeValue {
 public:
  explicit SlotTestFailingValue(bool panic) : panic_(panic) {}
  bool spread() const override { return false; }
  std::expected<qel_util::JsonValue, std::string> convert() const override {
    if (panic_) throw std::runtime_error("value exploded");
    return std::unexpected(std::string("not a value"));
  }

 private:
  bool panic_;
};

// A component element `host` (node 2) under the root whose onNativeEvent
// handler records each event as JSON in `events`; `renderFn` is the slots'
// render function.
class RenderSlotTest : public testing::DomFixture {
 protected:
  void SetUp() override {
    DomFixture::SetUp();
    // `calls` counts runs of the render function itself, while `reads` grows in the function it
    // returns. Keeping them apart lets a test tell a full render from a rerun of the reads.
    run("globalThis.host = element('view'); insert(root, host); globalThis.events = [];"
        "prop(host, 'onNativeEvent', (e) => events.push(JSON.stringify(e)));"
        "globalThis.calls = 0; globalThis.reads = [];"
        "globalThis.renderFn = (p) => { calls++; globalThis.props = p;"
        "  return () => { reads.push(p.label); return text(String(p.label)); }; };");
    ASSERT_TRUE(errors.empty()) << errors[0].text;
  }

  // Evaluates `expression` at the time of the call, so a test that reassigns `renderFn` affects
  // the renders sent afterwards. The expression need not give a function: "42" makes a reference
  // whose function() answers undefined.
  std::shared_ptr<const cr::RenderReference> reference(const std::string& expression) {
    std::shared_ptr<const cr::RenderReference> made;
    with(expression, [&](JSContext* ctx, JSValueConst fn) { made = std::make_shared<ScriptRenderReference>(ctx, fn); });
    return made;
  }
  void send(cr::Request request) { handle_component_request(host(), std::move(request)); }
  // `json` must be valid JSON, since the parse result is dereferenced directly. Without
  // `with_render` the request carries a null reference, which is the case that turns into a
  // "$render" event.
  void render(const char* json, std::string_view prop = "item", const char* key = "k", uint32_t node = 2,
              bool with_render = true, bool spread = false) {
    send(cr::Render{node, prop, std::make_shared<const std::string>(key),
                    std::make_shared<cr::JsonValueBox>(*qel_util::json::parse(json), spread),
                    with_render ? reference("renderFn") : nullptr});
  }
  void unrender(std::string_view prop = "item", const char* key = "k", uint32_t node = 2) {
    send(cr::Unrender{node, prop, std::make_shared<const std::string>(key)});
  }
  // Counts slots over all hosts, not just node 2.
  size_t slots() { return context_state().render_slots.borrow()->size(); }
  // The children of node `id`, by id.
  std::string children_of(uint32_t id) {
    // An unknown id gives the same empty text as a node without children; two children with ids 5
    // and 7 give "5,7".
    const dom::NodeRecord* record = context_state().nodes.borrow()->get(id);
    std::string out;
    for (const dom::NodeRecord* c = record ? record->first_child : nullptr; c != nullptr; c = c->next)
      out += (out.empty() ? "" : ",") + std::to_string(c->id);
    return out;
  }
};

TEST_F(RenderSlotTest, ASecondRenderOfOneSlotRerunsOnlyTheReads) {
  render(R"({"label": "a"})");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  const std::string wrapper = children_of(2);
  ASSERT_FALSE(wrapper.empty());
  EXPECT_EQ(eval_string("calls + ' ' + reads.join(',')"), "1 a");
  render(R"({"label": "b"})");
  // The second value adds "b" to `reads` while `calls` stays 1: the props signal was written and
  // the render function was not called again.
  EXPECT_EQ(eval_string("calls + ' ' + reads.join(',')"), "1 a,b");
  // Equal ids show that the wrapper was kept, not replaced by a new one.
  EXPECT_EQ(children_of(2), wrapper);
  EXPECT_EQ(slots(), 1u);
  // The wrapper is named by the prop and the key.
  dom::NodeRecord* record = context_state().nodes.borrow()->get(std::stoul(wrapper));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, 0);
  EXPECT_EQ(slot_key_text("item", "k"), std::string("item\x1Fk"));
}

// Each request differs from the first in one part of the name or in where prop and key divide, so
// any part left out of the name would merge two slots and lower the count below 4.
TEST_F(RenderSlotTest, SlotsAreNamedByHostPropAndKey) {
  run("globalThis.other = element('view'); insert(root, other);");
  render(R"({"label": "a"})", "item", "k");
  render(R"({"label": "b"})", "footer", "k");
  render(R"({"label": "c"})", "item", "k", 4);
  // "ite" + "m\x1Fk" and "item" + "\x1Fk" must not meet: keys join with U+001F.
  render(R"({"label": "d"})", "ite", "m");
  EXPECT_EQ(slots(), 4u);
  EXPECT_EQ(eval_string("calls"), "4");
  // Ids are joined by commas, so "5,7,9" has two commas and counts as 3; empty text has to be
  // handled apart or it would count as 1.
  auto count = [](const std::string& ids) { return ids.empty() ? 0 : 1 + std::count(ids.begin(), ids.end(), ','); };
  EXPECT_EQ(count(children_of(2)), 3);
  EXPECT_EQ(count(children_of(4)), 1);
}

TEST_F(RenderSlotTest, ThePropsObjectReadsTheCurrentValueAndEnumeratesNothing) {
  // The render function stores its props object in the global `props`, and the cases below query
  // that one object from outside the render.
  render(R"({"label": "a", "n": 2})");
  struct Case {
    const char* expression;
    const char* result;
  };
  const Case held[] = {
      {"Object.keys(props).length + ' ' + JSON.stringify({...props})", "0 {}"},
      {"'label' in props", "true"},
      {"'missing' in props", "false"},
      {"props.n", "2"},
      {"Object.getPrototypeOf(props) === Object.prototype", "true"},
      // Assignments land on the hidden target: reads never see them.
      {"(props.n = 5, props.n)", "2"},
  };
  for (const Case& c : held) EXPECT_EQ(eval_string(c.expression), c.result) << c.expression;
  // This goes to the slot already rendered, so the same `props` object now answers for null: no
  // keys, undefined reads and a null prototype.
  render("null");
  const Case cleared[] = {
      {"'label' in props", "false"},
      {"String(props.label)", "undefined"},
      {"Object.getPrototypeOf(props)", "null"},
  };
  for (const Case& c : cleared) EXPECT_EQ(eval_string(c.expression), c.result) << c.expression;
  // A primitive is boxed: its methods come bound to it.
  render(R"("abc")");
  EXPECT_EQ(eval_string("props.toUpperCase() + ' ' + ('length' in props)"), "ABC true");
}

TEST_F(RenderSlotTest, WithoutARenderFunctionTheElementHearsEvents) {
  // The last two arguments drop the render function and set `spread`, which must show up in the
  // event's data.
  render(R"({"label": "a"})", "item", "k", 2, false, true);
  unrender();
  send(cr::ChildrenNotice{2, true});
  send(cr::ChildrenNotice{2, false});
  EXPECT_EQ(eval_string("events.join('|')"),
            R"({"name":"$render","data":{"prop":"item","key":"k","value":{"label":"a"},"spread":true}}|)"
            R"({"name":"$unrender","data":{"prop":"item","key":"k"}}|)"
            R"({"name":"$children","data":true}|{"name":"$children","data":false})");
  // Requests answered by events leave no entry behind, so the unrender that follows also finds no
  // slot and becomes an event.
  EXPECT_EQ(slots(), 0u);
  EXPECT_EQ(eval_string("calls"), "0");
  // A reference to no function renders nothing, silently.
  send(cr::Render{2, "item", std::make_shared<const std::string>("k"),
                  std::make_shared<cr::JsonValueBox>(qel_util::JsonValue(1)), reference("42")});
  EXPECT_EQ(slots(), 0u);
  EXPECT_TRUE(errors.empty());
  // An element without the handler drops the notices.
  run("globalThis.bare = element('view'); insert(root, bare);");
  send(cr::ChildrenNotice{4, true});
  EXPECT_TRUE(errors.empty());
}

TEST_F(RenderSlotTest, UnrenderRemovesTheWrapperAndEndsTheRender) {
  // The returned function reads the signal `s`, so `runs` shows whether the render's effect is
  // still alive. `renderFn` must be replaced before render() picks it up.
  run("globalThis.s = signal(0); globalThis.runs = 0;"
      "globalThis.renderFn = (p) => () => { runs++; return text(String(s())); };");
  render("1");
  EXPECT_EQ(eval_string("runs"), "1");
  run("s.set(1);");
  EXPECT_EQ(eval_string("runs"), "2");
  unrender();
  EXPECT_EQ(children_of(2), "");
  EXPECT_EQ(slots(), 0u);
  run("s.set(2);");
  // Still 2 after the signal changed: unrender ended the effect as well as removing the wrapper.
  EXPECT_EQ(eval_string("runs"), "2");
  EXPECT_TRUE(errors.empty()) << errors[0].text;
  // The slot is gone: the next unrender is an event.
  unrender();
  EXPECT_EQ(eval_string("events.length"), "1");
}

TEST_F(RenderSlotTest, AFailedRenderKeepsNoSlotAndTriesAgain) {
  run("globalThis.fail = true; globalThis.renderFn = (p) => { if (fail) throw new Error('no render'); "
      "return text('ok'); };");
  render("1");
  // The exception is reported once and does not escape handle_component_request.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("no render"), std::string::npos);
  EXPECT_EQ(slots(), 0u);
  EXPECT_EQ(children_of(2), "");
  run("fail = false;");
  render("1");
  // The same prop and key render afresh, which works because the failure left no slot that would
  // merely have taken the new value.
  EXPECT_EQ(slots(), 1u);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(RenderSlotTest, ARenderThatCannotJoinItsHostEndsAtOnce) {
  run("globalThis.s = signal(0); globalThis.runs = 0;"
      "globalThis.renderFn = (p) => () => { runs++; return text(String(s())); };");
  // Node 98 does not exist: the wrapper cannot be appended.
  render("1", "item", "k", 98);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(slots(), 0u);
  // The content was rendered once before the append failed, so there is a live effect to end.
  EXPECT_EQ(eval_string("runs"), "1");
  run("s.set(1);");
  // The signal changed without a rerun, so the failed request did not leave its effect behind.
  EXPECT_EQ(eval_string("runs"), "1");
}

TEST_F(RenderSlotTest, FailedConversionsAreLoggedAndSwallowed) {
  qel_testing::CapturingLogger logger;
  // The throwing value goes first, which fixes the order of the first two expected log lines.
  for (bool panic : {true, false}) {
    send(cr::Render{2, "item", std::make_shared<const std::string>("k"),
                    std::make_shared<SlotTestFailingValue>(panic), reference("renderFn")});
  }
  run("globalThis.listened = true;");
  int taken = 0;
  // Without this entry the boxes would not be asked for their data, and no event message would be
  // logged.
  context_state().listened_events.borrow_mut()->insert({2, {"onPick"}});
  for (int mode : {1, 2}) send(cr::NativeEvent{2, std::make_unique<SlotTestEventBox>("onPick", &taken, mode)});
  std::vector<std::string> logged;
  for (const std::string& line : logger.lines)
    if (line.starts_with("ERROR js: ")) logged.push_back(line.substr(10));
  EXPECT_EQ(logged, (std::vector<std::string>{"the value `item` renders panicked as it converted: value exploded",
                                               "the value `item` renders did not convert: not a value",
                                               "the data of event `onPick` did not convert: no data",
                                               "the data of event `onPick` panicked as it converted: broken box"}));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(slots(), 0u);
  // Neither the render function nor the handler was reached, because conversion comes before both.
  EXPECT_EQ(eval_string("calls + ' ' + events.length"), "0 0");
}

TEST_F(RenderSlotTest, NativeEventsReachTheHandlerOnlyWhenListened) {
  int taken = 0;
  send(cr::NativeEvent{2, std::make_unique<SlotTestEventBox>("onPick", &taken, 0)});
  // The box was not even converted: an event nobody listens to costs no conversion.
  EXPECT_EQ(taken, 0);
  EXPECT_EQ(eval_string("events.length"), "0");
  // The event's name is the second of the two listed, so a match on just the first would fail
  // here.
  context_state().listened_events.borrow_mut()->insert({2, {"onOther", "onPick"}});
  send(cr::NativeEvent{2, std::make_unique<SlotTestEventBox>("onPick", &taken, 0)});
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(eval_string("events.join('|')"), R"({"name":"onPick","data":7})");
  // A throwing handler's exception is reported.
  run("prop(host, 'onNativeEvent', () => { throw new Error('handler broke'); });");
  send(cr::NativeEvent{2, std::make_unique<SlotTestEventBox>("onPick", &taken, 0)});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("handler broke"), std::string::npos);
}

}  // namespace
}  // namespace qel_js::ui::render_slots
