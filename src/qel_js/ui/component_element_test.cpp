#include "qel_js/ui/component_element.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <string_view>

#include "qel_core/messages/prop_value.h"
#include "qel_js/dom/dom.h"
#include "qel_js/modules/exports.h"
#include "qel_js/protocol/warnings.h"
#include "qel_js/test_support.h"
#include "testing/capturing_logger.h"

namespace qel_js::inline ui::component_element {
namespace {

namespace op = qel_core::messages;
using modules::loader::ComponentDescriptor;
using modules::loader::ComponentMethod;
using modules::loader::PropRole;
using native_functions::SyncResult;
using value_host::ScriptValueHost;

// Three components of the library `app/widgets`:
//   Card: a plain `title`, slots `header` and `footer`, children; event `onToggle`.
//   Picker: a list prop `items`; a method `focus` of length 2 that answers 7.
//   Gate: conditional children and a render prop `renderItem`; event `onOpen`.
//   Drawer: a plain `open`; events `open` and `close`.
struct ComponentParts {
  ComponentDescriptor card{"Card", {}, {{"title", PropRole::Plain}, {"header", PropRole::Slot},
                                        {"footer", PropRole::Slot}, {"children", PropRole::Children}},
                           {"onToggle"}, {}, false};
  ComponentDescriptor picker{"Picker", {}, {{"items", PropRole::List}}, {}, {}, false};
  ComponentDescriptor gate{"Gate", {}, {{"children", PropRole::Children}, {"renderItem", PropRole::Render}},
                           {"onOpen"}, {}, true};
  ComponentDescriptor drawer{"Drawer", {}, {{"open", PropRole::Plain}}, {"open", "close"}, {}, false};
  ComponentParts() {
    picker.methods.push_back(
        ComponentMethod{"focus", 2, [](ScriptValueHost& h) -> SyncResult { return h.make_number(7); }});
  }
};

class ComponentElementTest : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    auto& modules = context_state().modules;
    modules.libraries.push_back(
        modules::loader::make_library("app/widgets", std::nullopt, {&parts.card, &parts.picker, &parts.gate, &parts.drawer}, {}, {}, {}));
    modules.first_application_library = 0;
  }
  // How many of the pending commands set the native prop `name`; takes
  // the pending commands.
  size_t prop_sends(std::string_view name) {
    size_t n = 0;
    for (const op::OpRecord& r : host().shared->pending_ops.take()) {
      if (const auto* p = r.get_if<op::SetNativeProp>()) n += p->value.name && *p->value.name == name;
    }
    return n;
  }
  std::string run_widgets(const std::string& body) {
    labels_.clear();
    return run_module("import { Card, Picker, Gate, Drawer } from 'app/widgets';\n"
                      "import { signal, effect } from 'qel';\n" + body);
  }
  // The tree under node `id`: "label(children...)", where a node's label is
  // its "component" or "componentSlot" text, else its id.
  std::string tree(uint32_t id) {
    collect_labels();
    dom::NodeRecord* record = context_state().nodes.borrow()->get(id);
    if (record == nullptr) return "?";
    return describe(*record);
  }
  uint32_t id_of(const std::string& expression) {
    uint32_t id = 0;
    with(expression, [&](JSContext* ctx, JSValueConst value) { id = dom::node_id_of(ctx, value).value_or(0); });
    return id;
  }
  size_t listened() { return context_state().listened_events.borrow()->size(); }
  // Calls node `id`'s onNativeEvent handler with the event object of the
  // expression `event`, as the component's report would arrive.
  void fire_native_event(uint32_t id, const std::string& event) {
    run("globalThis.nativeEvent = " + event + ";");
    host::enter_js(host(), [&](JSContext* ctx) {
      dom::NodeRecord* record = context_state().nodes.borrow()->get(id);
      ASSERT_NE(record, nullptr);
      handles::Value value = handles::property(ctx, handles::global_object(ctx).get(), "nativeEvent");
      bool found = false;
      for (const auto& [kind, fn] : record->handlers) {
        if (kind != 47) continue;
        found = true;
        JSValue arg = value.get();
        handles::Value r(ctx, JS_Call(ctx, fn, JS_UNDEFINED, 1, &arg));
        EXPECT_FALSE(r.is_exception());
      }
      EXPECT_TRUE(found) << "no onNativeEvent handler on node " << id;
    });
  }

  ComponentParts parts;

 private:
  void collect_labels() {
    for (const op::OpRecord& r : host().shared->pending_ops.take()) {
      const auto* p = r.get_if<op::SetNativeProp>();
      if (p == nullptr) continue;
      const auto kind = p->value.kind;
      if (kind != op::to_byte(op::PropKind::Component) && kind != op::to_byte(op::PropKind::ComponentSlot)) continue;
      const auto* text = std::get_if<op::SharedText>(&p->value.payload);
      if (text != nullptr && *text) labels_[p->node] = **text;
    }
  }
  std::string describe(const dom::NodeRecord& r) {
    auto it = labels_.find(r.id);
    std::string out = it != labels_.end() ? it->second : std::to_string(r.id);
    // The tree as the core has it: place markers are the script's own.
    std::string children;
    for (const dom::NodeRecord* c = r.first_child; c != nullptr; c = c->next) {
      if (c->place_marker) continue;
      if (!children.empty()) children += " ";
      children += describe(*c);
    }
    return children.empty() ? out : out + "(" + children + ")";
  }
  std::map<uint32_t, std::string> labels_;
};

TEST_F(ComponentElementTest, WithoutPropsTheHostAndAnEmptyListOnly) {
  ASSERT_EQ(run_widgets("globalThis.card = Card(); globalThis.picker = Picker(5);"
                        "globalThis.out = [Card.length, Card.name].join(',');"),
            "ok: 1,Card");
  EXPECT_EQ(tree(id_of("card")), "Card");
  // The list prop's List comes whether or not the props give it.
  EXPECT_EQ(tree(id_of("picker")), "Picker(items)");
}

TEST_F(ComponentElementTest, SlotsInSchemaOrderAndTheChildrenBeforeThem) {
  ASSERT_EQ(run_widgets("globalThis.card = Card({ footer: 'f', header: 'h', children: ['a'] });"
                        "globalThis.out = 'made';"),
            "ok: made");
  // The children's text (node 12) first, then header and footer in schema
  // order, each holding its content's text.
  EXPECT_EQ(tree(id_of("card")), "Card(12 header(6) footer(10))");
  // A slot that the props do not give makes no view.
  ASSERT_EQ(run_widgets("globalThis.card = Card({ header: 'h' }); globalThis.out = 1;"), "ok: 1");
  const std::string one_slot = tree(id_of("card"));
  EXPECT_TRUE(std::regex_match(one_slot, std::regex(R"(Card\(header\(\d+\)\))"))) << one_slot;
}

TEST_F(ComponentElementTest, AGetterSlotFollowsItsValue) {
  ASSERT_EQ(run_widgets("globalThis.s = signal('one');"
                        "globalThis.card = Card({ get header() { return s(); } });"
                        "globalThis.out = 1;"),
            "ok: 1");
  const std::string before = tree(id_of("card"));
  host().shared->pending_ops.take();
  run("s.set('two');");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  bool replaced = false;
  for (const op::OpRecord& r : host().shared->pending_ops.take()) replaced = replaced || r.get_if<op::SetText>();
  EXPECT_TRUE(replaced) << before;
}

TEST_F(ComponentElementTest, PlainPropsReachTheElementAndFollowTheirGetters) {
  auto title_sends = [&] { return prop_sends("title"); };
  ASSERT_EQ(run_widgets("globalThis.t = signal('a');"
                        "globalThis.card = Card({ get title() { return t(); } }); globalThis.out = 1;"),
            "ok: 1");
  EXPECT_EQ(title_sends(), 1u);
  run("t.set('a');");
  EXPECT_EQ(title_sends(), 0u);
  run("t.set('b');");
  EXPECT_EQ(title_sends(), 1u);
  // An event prop is not a plain prop: nothing of it goes to the element.
  ASSERT_EQ(run_widgets("Card({ onToggle() {} }); globalThis.out = 1;"), "ok: 1");
  EXPECT_EQ(prop_sends("onToggle"), 0u);
}

TEST_F(ComponentElementTest, TheRefTakesTheNodeOrTheHandle) {
  ASSERT_EQ(run_widgets("let a, b;"
                        "const card = Card({ ref: (h) => { a = h; } });"
                        "const picker = Picker({ ref: (h) => { b = h; } });"
                        "globalThis.out = [a === card, b.node === picker, b.focus.length, b.focus(1, 2),"
                        "  Object.keys(b).join('+')].join(',');"),
            "ok: true,true,2,7,node+focus");
  // A signal ref takes the handle as its value.
  ASSERT_EQ(run_widgets("const r = signal(null); const card = Card({ ref: r });"
                        "globalThis.out = r() === card;"),
            "ok: true");
}

TEST_F(ComponentElementTest, ListenedEventsGoWithTheirInstance) {
  ASSERT_EQ(run_widgets("const toggles = [];"
                        "globalThis.on = signal(true);"
                        "effect(() => { if (!on()) return;"
                        "  globalThis.c1 = Card({ onToggle: (v) => toggles.push('one ' + v) });"
                        "  globalThis.c2 = Card({ onToggle: (v) => toggles.push('two ' + v) });"
                        "  Card({ title: 'no events' });"
                        "});"
                        "globalThis.toggles = toggles; globalThis.out = 1;"),
            "ok: 1");
  EXPECT_EQ(listened(), 2u);
  // The host's onNativeEvent handler calls a listened event prop.
  const uint32_t c2 = id_of("c2");
  fire_native_event(c2, "{ name: 'onToggle', data: 3 }");
  EXPECT_EQ(eval_string("toggles.join(',')"), "two 3");
  // Disposing the instance (the effect runs again) withdraws both entries.
  run("on.set(false);");
  EXPECT_EQ(listened(), 0u);
}

// An event is heard through the prop of its own name or, when that is no
// function, through its handler name: a Drawer whose `open` prop is a value
// hears its "open" event as `onOpen`.
TEST_F(ComponentElementTest, AnEventReachesItsOwnPropOrItsHandlerName) {
  struct Case {
    std::string props;
    std::string event;
    std::string heard;
  };
  const Case cases[] = {
      {"get open() { return true; }, onOpen: () => heard.push('onOpen')", "open", "onOpen"},
      {"open: () => heard.push('open'), onOpen: () => heard.push('onOpen')", "open", "open"},
      {"onClose: () => heard.push('onClose')", "close", "onClose"},
      {"get open() { return true; }, onClose: () => heard.push('onClose')", "open", ""},
      {"get open() { return true; }", "open", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.props);
    ASSERT_EQ(run_widgets("globalThis.heard = []; globalThis.drawer = Drawer({ " + c.props + " }); globalThis.out = 1;"),
              "ok: 1");
    const uint32_t drawer = id_of("drawer");
    fire_native_event(drawer, "{ name: '" + c.event + "', data: null }");
    EXPECT_EQ(eval_string("heard.join(',')"), c.heard);
  }
}

// A function under a prop that is also an event's name is that event's
// handler only: the element is not sent it as the prop's value (the
// component stays uncontrolled), and nothing is logged.
// A prop the component does not take is named with the component; the
// names of its schema, `children` where it has children, its
// list's props where it has a list, its events by name or handler name
// and `ref` pass without a word.
TEST_F(ComponentElementTest, PropsTheComponentDoesNotTakeAreNamed) {
  struct Row {
    const char* calls;
    std::vector<std::string> warnings;
  };
  const Row rows[] = {
      {"Card({ title: 't', header: 1, footer: 2, children: 'c', onToggle() {}, ref: null })", {}},
      {"Drawer({ open: true, close() {}, onOpen() {}, onClose() {} })", {}},
      {"Picker({ items: [], children: 'c', refreshing: false, empty: null })", {}},
      {"Card({ titel: 't', onClick() {} })",
       {"Card: unknown prop `titel`", "Card: unknown prop `onClick`"}},
      {"Gate({ renderItem() {}, onOpen() {}, open: 1 }); Drawer({ open: 1 })", {"Gate: unknown prop `open`"}},
      {"Card({ header: 1 }); Drawer({ header: 1 })", {"Drawer: unknown prop `header`"}},
  };
  for (const Row& row : rows) {
    context_state().warnings = protocol::WarningSink::collecting();
    ASSERT_EQ(run_widgets(std::string(row.calls) + "; globalThis.out = 1;"), "ok: 1") << row.calls;
    EXPECT_EQ(context_state().warnings.collected.value_or(std::vector<std::string>{}), row.warnings) << row.calls;
  }
}

TEST_F(ComponentElementTest, AFunctionForAPropThatIsAlsoAnEventIsOnlyItsHandler) {
  qel_testing::CapturingLogger log;
  const auto open_sends = [&] { return prop_sends("open"); };
  ASSERT_EQ(run_widgets("globalThis.state = signal(() => 1);"
                        "globalThis.drawer = Drawer({ get open() { return state(); } }); globalThis.out = 1;"),
            "ok: 1");
  EXPECT_EQ(open_sends(), 0u);
  run("state.set(() => 2);");
  EXPECT_EQ(open_sends(), 0u);
  run("state.set(true);");
  EXPECT_EQ(open_sends(), 1u);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ComponentElementTest, ConditionalChildrenWaitForTheComponent) {
  ASSERT_EQ(run_widgets("globalThis.gate = Gate({ children: ['inside'], onOpen() {} }); globalThis.out = 1;"),
            "ok: 1");
  const uint32_t gate = id_of("gate");
  EXPECT_EQ(tree(gate), "Gate");
  fire_native_event(gate, "{ name: '$children', data: true }");
  EXPECT_EQ(tree(gate), "Gate(4)");
}

}  // namespace
}  // namespace qel_js::ui::component_element
