/*
 * Runs small scripts that call `prop(...)` on real elements and compares the node commands they
 * leave in the pending list, the warnings, and the state kept on the node. `ops_of` runs a snippet
 * on a fresh element `v`, and `native_props` narrows its commands to native prop values. Node ids
 * are part of the expectations: in these tests the root is 1 and the first element is 2. Payloads
 * are untyped shared pointers, so each test has to name the type that belongs to the prop's kind.
 */
#include "qel_js/dom/props.h"

#include <list>

#include <gtest/gtest.h>

#include "qel_core/messages/prop_value.h"
#include "qel_js/dom/test_support.h"
#include "qel_js/protocol/native_prop.h"
#include "qel_js/web/blob.h"

namespace qel_js::dom {
namespace {

namespace op = qel_core::messages;
namespace pv = qel_core::messages;
using qel_core::messages::OpRecord;
using qel_core::messages::PropValue;

// Adds to the DOM fixture the steps that most tests share: run a snippet, take its commands, read
// their payloads and play a menu choice.
class SetPropTest : public testing::DomFixture {
 protected:
  // Runs `source` after `const v = element(tag)` and returns the commands it
  // queued (the CreateElement left out).
  std::vector<OpRecord> ops_of(const std::string& source, const std::string& tag = "view") {
    // Drops commands left from earlier script, so that the result holds those of this snippet
    // only.
    take_ops();
    // The braces give `v` a block of its own, so one test can call this repeatedly without
    // redeclaring the constant. A snippet that needs the element afterwards stores it on
    // `globalThis`.
    run("{ const v = element('" + tag + "'); " + source + " }");
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0].text);
    std::vector<OpRecord> ops = take_ops();
    // Only a leading CreateElement, the one for `v`, is removed. Elements that the snippet makes
    // itself stay in the result, which shifts the indexes that tests use.
    if (!ops.empty() && ops.front().get_if<op::CreateElement>()) ops.erase(ops.begin());
    return ops;
  }
  // The props of the SetNativeProp commands among `ops`, which the fixture
  // keeps for the test's length.
  std::vector<const PropValue*> native_props(std::vector<OpRecord> ops) {
    // The returned pointers lead into this stored vector, so it is moved into the fixture first
    // and the pointers are taken from its final place.
    const std::vector<OpRecord>& kept = kept_ops_.emplace_back(std::move(ops));
    std::vector<const PropValue*> out;
    for (const OpRecord& r : kept) {
      if (const auto* p = r.get_if<op::SetNativeProp>()) out.push_back(&p->value);
    }
    return out;
  }
  // A list, because adding an entry does not move the earlier ones: pointers from a first
  // `native_props` call stay valid after a second.
  std::list<std::vector<OpRecord>> kept_ops_;
  // The root node's "onMenu" handler called as a menu choice of `id`.
  void choose_menu_item(uint32_t id) {
    host::enter_js(host(), [&](JSContext* ctx) {
      NodeRecord* root = node_of(ctx, context_state().root_node.get());
      ASSERT_NE(root, nullptr);
      for (const auto& [kind, fn] : root->handlers) {
        // 50 is the menu event's kind, the same number that the SetEventListening command for the
        // root carries in the tests below.
        if (kind != 50) continue;
        handles::Value event(ctx, JS_NewObject(ctx));
        JS_SetPropertyStr(ctx, event.get(), "id", JS_NewUint32(ctx, id));
        JSValue arg = event.get();
        // A throw inside an item's function, or for an id that is not registered, would fail the
        // test here.
        handles::Value r(ctx, JS_Call(ctx, fn, JS_UNDEFINED, 1, &arg));
        EXPECT_FALSE(r.is_exception());
      }
    });
  }
  // The cast is unchecked, so T must be the type that the prop's kind stores. A payload that is
  // not a shared untyped pointer makes `std::get` throw.
  template <class T>
  static const T& record_of(const PropValue& p) {
    return *std::static_pointer_cast<const T>(std::get<std::shared_ptr<const void>>(p.payload));
  }
};

TEST_F(SetPropTest, TheStylePropQueuesItsDeclarationsAndStyleRecord) {
  // The nested array is flattened into one command. `width` becomes its single declaration, and
  // the two animated values go to the separate `animated` list.
  auto ops = ops_of("prop(v, 'style', [{width: 10}, {opacity: {__av: 7}, left: {__av: 8}}]);");
  ASSERT_EQ(ops.size(), 1u);
  const auto* set = ops[0].get_if<op::SetStyle>();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(ops[0].tag(), 84u);
  EXPECT_EQ(set->declarations.size(), 1u);
  // Each pair is a property number and an animated value's id: `opacity` is property 0 with id 7,
  // `left` is property 7 with id 8.
  EXPECT_EQ(set->animated, (std::vector<op::AnimatedStyleProperty>{{0, 7}, {7, 8}}));
  ASSERT_NE(set->precomputed, nullptr);
  // The animated values stay alive on the node under "style".
  run("globalThis.n = element('view'); prop(n, 'style', {opacity: globalThis.av = {__av: 3}});"
      "prop(n, 'style', {opacity: av, color: av});");
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value n = handles::property(ctx, handles::global_object(ctx).get(), "n");
    NodeRecord* r = node_of(ctx, n.get());
    ASSERT_NE(r, nullptr);
    // The second style binds the same object to two properties, yet one entry is kept: the entries
    // of the first style are replaced, and one object is stored once.
    ASSERT_EQ(r->rare().named_values.size(), 1u);
    EXPECT_EQ(r->rare().named_values[0].first, "style");
  });
}

// The precomputed record must combine all parts of the style array: `opacity` comes from the first
// object and `flexGrow` from the second.
TEST_F(SetPropTest, TheStyleRecordIsTheDeclarationsApplied) {
  auto ops = ops_of("prop(v, 'style', [{opacity: 0.25}, {flexGrow: 2}]);");
  ASSERT_EQ(ops.size(), 1u);
  const auto& style = ops[0].get_if<op::SetStyle>()->precomputed;
  ASSERT_NE(style, nullptr);
  // 0.25 and 2 are exact in a float, so plain equality is enough.
  EXPECT_EQ(style->opacity, 0.25f);
  EXPECT_EQ(style->flex_grow, 2.0f);
}

// A style value's getter may set another element's style while the first
// is read: the two decodings nest, and each queues what it would alone.
TEST_F(SetPropTest, AStyleSetWhileAnotherIsReadDecodesOnItsOwn) {
  auto ops = ops_of(
      "const w = element('view');"
      "prop(v, 'style', {opacity: 0.25,"
      "  get flexGrow() { prop(w, 'style', {opacity: 0.5, flexGrow: 4}); return 2; }, flexShrink: 3});");
  // Three commands remain: the creation of `w`, its style, then the style of `v`. The inner style
  // comes first because it is queued while the getter runs, before the outer style has been read
  // to its end.
  ASSERT_EQ(ops.size(), 3u);
  const auto* inner = ops[1].get_if<op::SetStyle>();
  const auto* outer = ops[2].get_if<op::SetStyle>();
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(inner->precomputed, nullptr);
  ASSERT_NE(outer->precomputed, nullptr);
  // The counts show that nothing leaks between the two readings: two properties for the inner
  // style, three for the outer, although the outer was interrupted after its first.
  EXPECT_EQ(inner->declarations.size(), 2u);
  EXPECT_EQ(inner->precomputed->opacity, 0.5f);
  EXPECT_EQ(inner->precomputed->flex_grow, 4.0f);
  // `flexShrink` is read after the nested call returned, so its presence shows that the outer
  // reading went on where it had stopped.
  EXPECT_EQ(outer->declarations.size(), 3u);
  EXPECT_EQ(outer->precomputed->opacity, 0.25f);
  EXPECT_EQ(outer->precomputed->flex_grow, 2.0f);
  EXPECT_EQ(outer->precomputed->flex_shrink, 3.0f);
}

// A list with only false and null has no declarations, but the style command is still sent, with
// no precomputed record.
TEST_F(SetPropTest, AnEmptyStyleQueuesNoStyleRecord) {
  auto ops = ops_of("prop(v, 'style', [false, null]);");
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].get_if<op::SetStyle>()->precomputed, nullptr);
}

TEST_F(SetPropTest, StyleValuedPropsQueueSharedDeclarations) {
  auto ops = ops_of("prop(v, 'hoverStyle', {opacity: 0.5}); prop(v, 'pressedStyle', {});");
  auto props = native_props(ops);
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0]->kind, pv::to_byte(pv::PropKind::HoverStyle));
  // The filled style carries its one declaration in a shared payload, while `{}` below gives no
  // payload at all.
  EXPECT_EQ(record_of<op::StyleDeclarations>(*props[0]).declarations.size(), 1u);
  EXPECT_EQ(props[1]->kind, pv::to_byte(pv::PropKind::PressedStyle));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(props[1]->payload));
}

// Seven calls give four commands. Replacing one `onPress` function by another changes nothing for
// the native side, so only the first set and the removal are sent.
TEST_F(SetPropTest, HandlersQueueListeningOnlyWhenPresenceChanges) {
  auto ops = ops_of(
      "prop(v, 'onPress', () => 1); prop(v, 'onPress', () => 2); prop(v, 'onPress', null);"
      "prop(v, 'onTouchStart', () => 1); prop(v, 'onTouchMove', () => 1);"
      "prop(v, 'onTouchStart', undefined); prop(v, 'onTouchMove', undefined);");
  // The fields are node, event kind and on or off. `onTouchStart` and `onTouchMove` share kind 39:
  // the first handler turns it on, and it goes off only when the last of the two is removed.
  const std::vector<OpRecord> expected = {
      OpRecord{op::SetEventListening{2, 0, 1}}, OpRecord{op::SetEventListening{2, 0, 0}},
      OpRecord{op::SetEventListening{2, 39, 1}}, OpRecord{op::SetEventListening{2, 39, 0}}};
  EXPECT_EQ(ops, expected);
}

// Matching is by case, so `onpress` and `Style` are unknown names. `children` is dropped without a
// warning.
TEST_F(SetPropTest, UnknownNamesWarnOnceAndQueueNothing) {
  collect_warnings();
  auto ops = ops_of("prop(v, 'onpress', 1); prop(v, 'fooBar', 1); prop(v, 'Style', {}); prop(v, 'children', 'x');");
  EXPECT_TRUE(ops.empty());
  EXPECT_EQ(warnings(), (std::vector<std::string>{"unsupported prop `onpress`", "unsupported prop `fooBar`",
                                                  "unsupported prop `Style`"}));
}

// Ten props are set and nine commands come out: the range without a `start` is the one that queues
// nothing.
TEST_F(SetPropTest, NativePropValuesDecodeByName) {
  collect_warnings();
  auto ops = ops_of(
      "prop(v, 'keyboardType', 'numeric'); prop(v, 'keyboardType', 'Numeric');"
      "prop(v, 'autoComplete', 'cc-exp-year'); prop(v, 'autoComplete', 'middle-name');"
      "prop(v, 'selectedRange', {end: 4});"          // nothing
      "prop(v, 'selectedRange', {start: -2, end: 1e12});"
      "prop(v, 'value', 'typed'); prop(v, 'nativeID', '');"
      "prop(v, 'hitSlop', 5); prop(v, 'tooltip', 3);",
      "input");
  // Only the unsupported autoComplete word warns. The unknown keyboard type 'Numeric' falls back
  // without a message.
  EXPECT_EQ(warnings(), std::vector<std::string>{"\"middle-name\" is not a supported autoComplete / textContentType value"});
  auto props = native_props(ops);
  ASSERT_EQ(props.size(), 9u);
  // 'numeric' decodes to 3, and the misspelt 'Numeric' to 0.
  EXPECT_EQ(std::get<int64_t>(props[0]->payload), 3);
  EXPECT_EQ(std::get<int64_t>(props[1]->payload), 0);
  EXPECT_EQ(props[2]->kind, pv::to_byte(pv::PropKind::TextContentType));
  EXPECT_EQ(std::get<int64_t>(props[2]->payload), 22);
  // The refused 'middle-name' still queues a command, with the value 0, so the earlier content
  // type does not stay in force.
  EXPECT_EQ(std::get<int64_t>(props[3]->payload), 0);
  // Both ends are limited to the range of an unsigned 32-bit number: -2 becomes 0 and 1e12 becomes
  // 4294967295.
  EXPECT_EQ(record_of<pv::SelectedRange>(*props[4]), (pv::SelectedRange{0, 4294967295u}));
  EXPECT_EQ(props[5]->kind, pv::to_byte(pv::PropKind::InputValue));
  EXPECT_EQ(*std::get<qel_core::messages::SharedText>(props[5]->payload), "typed");
  // An empty `nativeID` is sent as no value, unlike a filled text such as "typed" above.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(props[6]->payload));
  EXPECT_EQ(std::get<double>(props[7]->payload), 5.0);  // one number for all four sides
  // A tooltip that is neither a node nor a function becomes an empty node reference.
  EXPECT_EQ(record_of<pv::NodeRef>(*props[8]), (pv::NodeRef{false, 0}));
}

// The same name can mean different things by element: `value` is refused on a view, and
// `placeholder` is a text here but an image source on an image element (see the blob test below).
TEST_F(SetPropTest, SharedNamesFollowTheElementKind) {
  collect_warnings();
  EXPECT_TRUE(native_props(ops_of("prop(v, 'value', 'x');", "view")).empty());
  EXPECT_EQ(warnings(), std::vector<std::string>{"unsupported prop `value`"});
  auto on_input = native_props(ops_of("prop(v, 'placeholder', 'p');", "input"));
  ASSERT_EQ(on_input.size(), 1u);
  EXPECT_EQ(on_input[0]->kind, pv::to_byte(pv::PropKind::Placeholder));
}

// Several script props share one kind and are told apart by their sub-kind, so the sub-kind is
// what these checks look at.
TEST_F(SetPropTest, GroupedPropsCarryTheirSubKinds) {
  auto props = native_props(ops_of(
      "prop(v, 'accessibilityState', {checked: 'mixed', expanded: 'x'}); prop(v, 'accessibilityValue', {min: 1});"
      "prop(v, 'accessibilityValue', 5); prop(v, 'accessibilityLevel', 2.5); prop(v, 'contentInset', {top: 3});"));
  ASSERT_EQ(props.size(), 5u);
  EXPECT_EQ(props[0]->sub_kind, 8);
  const auto& state = record_of<pv::AccessibilityState>(*props[0]);
  // The word 'mixed' gives 2 for `checked`, and the string 'x', which is not a boolean, also gives
  // 2 for `expanded`.
  EXPECT_EQ(state.checked, 2);
  EXPECT_EQ(state.expanded, 2);
  // An object of limits has sub-kind 1, while the value 5, which is no object, goes as sub-kind 2.
  EXPECT_EQ(props[1]->sub_kind, 1);
  EXPECT_EQ(props[2]->sub_kind, 2);
  EXPECT_EQ(props[3]->sub_kind, 14);
  // The level 2.5 is cut to 2.
  EXPECT_EQ(record_of<pv::AccessibilityLevel>(*props[3]), (pv::AccessibilityLevel{false, 2}));
  EXPECT_EQ(props[4]->kind, pv::to_byte(pv::PropKind::ScrollGroup));
  EXPECT_EQ(props[4]->sub_kind, 9);
  EXPECT_EQ(record_of<pv::EdgeInsets>(*props[4]).top, 3);
}

TEST_F(SetPropTest, NativeComponentPropsCarryJsonOrAnimatedValues) {
  // Four calls give five commands, because the last call first removes the animated binding.
  auto props = native_props(ops_of(
      "prop(v, '$', undefined); prop(v, '$size', null); prop(v, '$size', {__av: 4}); prop(v, '$size', {b: 1});"));
  ASSERT_EQ(props.size(), 5u);
  EXPECT_EQ(props[0]->kind, 3);
  // A lone `$` is accepted and names the prop with empty text: the `$` itself is not part of the
  // name.
  EXPECT_EQ(*props[0]->name, "");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(props[0]->payload));
  // null is a JSON null in the payload, whereas undefined, in the first command, leaves the
  // payload empty.
  EXPECT_EQ(record_of<qel_util::JsonValue>(*props[1]), qel_util::JsonValue());
  EXPECT_EQ(props[2]->kind, 4);
  EXPECT_EQ(std::get<int64_t>(props[2]->payload), 4);
  // The animated binding is dropped before the plain value replaces it.
  EXPECT_EQ(props[3]->kind, 4);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(props[3]->payload));
  EXPECT_EQ(props[4]->kind, 3);
  EXPECT_EQ(*props[4]->name, "size");
}

// A native component value past the nesting limit is the setter's error,
// named by its prop; a getter's own exception reaches the script unchanged.
TEST_F(SetPropTest, NativeComponentValuesPastTheLimitsNameTheProp) {
  // Seventy nested arrays exceed the limit of 64.
  EXPECT_EQ(eval_string("let deep = 1; for (let i = 0; i < 70; i++) deep = [deep];"
                        "try { prop(element('view'), '$size', deep); 'no' } catch (e) { e.constructor.name + ': ' + e.message }"),
            "TypeError: qel: prop `$size`: a native component value is nested deeper than 64 or has more than 1048576 "
            "entries");
  // Reading the value runs the getter, and its RangeError keeps its own type and message without
  // the prop's name in front.
  EXPECT_EQ(eval_string("try { prop(element('view'), '$size', {get a() { throw new RangeError('own'); }}); 'no' }"
                        " catch (e) { e.constructor.name + ': ' + e.message }"),
            "RangeError: own");
}

TEST_F(SetPropTest, ListAndTransitionPropsDecodeOrQueueNothing) {
  // Nine props are set on a list, and some of the values are deliberately of the wrong type.
  auto ops = ops_of(
      "prop(v, 'stickyHeaderOffset', 4); prop(v, 'stickyHeaderOffset', {__av: 9}); prop(v, 'stickyHeaderOffset', 'x');"
      "prop(v, 'scrollValue', 5); prop(v, 'sharedTransition', null); prop(v, 'sharedTransition', 5);"
      "prop(v, 'scrollbar', false); prop(v, 'maintainVisibleContentPosition', {animated: true, "
      "autoscrollToBottomThreshold: -3}); prop(v, 'alignment', 'middle');",
      "list");
  auto props = native_props(ops);
  ASSERT_EQ(props.size(), 8u);  // the string offset queues nothing
  EXPECT_EQ(props[0]->kind, pv::to_byte(pv::PropKind::StickyHeaderOffset));
  EXPECT_EQ(std::get<double>(props[0]->payload), 4.0);
  EXPECT_EQ(props[1]->kind, pv::to_byte(pv::PropKind::StickyHeaderOffsetAnimated));
  // The animated offset packs two things in one integer: bit 32 marks the id as valid and the low
  // 32 bits hold it, here 9.
  EXPECT_EQ(std::get<int64_t>(props[1]->payload), (int64_t{1} << 32) | 9);  // valid, id 9
  EXPECT_EQ(props[2]->kind, pv::to_byte(pv::PropKind::ScrollValue));
  // A scroll value that is not animated (5) is sent as an empty payload, the same as null for
  // `sharedTransition` below.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(props[2]->payload));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(props[3]->payload));
  // The number 5 is no transition object, so the spec holds only defaults, 300 among them.
  EXPECT_EQ(record_of<pv::TransitionSpec>(*props[4]), (pv::TransitionSpec{{}, 300, 0, 0}));
  EXPECT_TRUE(std::holds_alternative<pv::ScrollbarHidden>(record_of<pv::ScrollbarSetting>(*props[5])));
  // The negative threshold of -3 is raised to 0.
  EXPECT_EQ(record_of<pv::VisibleContentPosition>(*props[6]), (pv::VisibleContentPosition{true, 0.0f}));
  // The unknown word 'middle' decodes to 0.
  EXPECT_EQ(std::get<int64_t>(props[7]->payload), 0);
}

TEST_F(SetPropTest, TransformAnimatedValuesAreKeptOnlyWhenTheirGroupIsAccepted) {
  run("globalThis.n = element('view'); globalThis.a = {__av: 1};"
      "prop(n, 'style', {rotate: a, transform: [{translateX: a}]});");
  // Counts the values that the node keeps under "style". It reads the record again on each call,
  // so it can be used before and after a change.
  auto styles = [&] {
    size_t count = 0;
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value n = handles::property(ctx, handles::global_object(ctx).get(), "n");
      for (const auto& [name, v] : node_of(ctx, n.get())->rare().named_values) count += name == "style";
    });
    return count;
  };
  EXPECT_EQ(styles(), 1u);  // one object, bound twice
  // Seventeen items: the transform group is refused and binds nothing.
  run("prop(n, 'style', {transform: Array.from({length: 17}, () => ({translateX: {__av: 2}}))});");
  // The refused group also releases what the earlier style kept, since a new style replaces the
  // whole set and binds nothing here.
  EXPECT_EQ(styles(), 0u);
}

// Calls the decoder directly with node 2 and kind 0, without `set_prop`, so no handler is stored
// and nothing is queued.
TEST_F(SetPropTest, TheDecodingEntryTakesStyleAndEventNames) {
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    protocol::WarningSink sink = protocol::WarningSink::collecting();
    auto yes = protocol::decode_prop(ctx, 2, 0, "onPress", JS_TRUE, sink);
    auto no = protocol::decode_prop(ctx, 2, 0, "onPress", JS_NewInt32(ctx, 1), sink);
    ASSERT_TRUE(yes && *yes && no && *no);
    EXPECT_EQ(**yes, (OpRecord{op::SetEventListening{2, 0, 1}}));
    // The value true counts as listening, but the number 1 does not, even though it is truthy in
    // script.
    EXPECT_EQ(**no, (OpRecord{op::SetEventListening{2, 0, 0}}));
    EXPECT_TRUE(sink.collected->empty());
    // "style" is the style command; "Style" is not.
    auto style = protocol::decode_prop(ctx, 2, 0, "style", JS_NULL, sink);
    ASSERT_TRUE(style && *style);
    EXPECT_EQ((*style)->tag(), 84u);
    auto other = protocol::decode_prop(ctx, 2, 0, "Style", JS_NULL, sink);
    ASSERT_TRUE(other);
    // An unknown name is no error: the result succeeds, holds no command, and a warning is
    // collected.
    EXPECT_FALSE(*other);
    EXPECT_EQ(*sink.collected, std::vector<std::string>{"unsupported prop `Style`"});
  });
}

TEST_F(SetPropTest, PlatformScopedPropsApplyOnlyOnTheirPlatform) {
  // The byte is an index into `kPlatformNames`, where 2 is "macos" and 3, used further down, is
  // "windows".
  context_state().platform = 2;  // macos
  auto props = native_props(ops_of(
      "prop(v, 'windows', {nativeID: 'w'});"
      "prop(v, 'macos', {nativeID: 'm', testValue: undefined}, undefined);"
      "prop(v, 'macos', {}, {nativeID: 'm'});"));
  // Two commands from three calls: the "windows" object is skipped whole, and `testValue:
  // undefined` queues nothing.
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(*std::get<qel_core::messages::SharedText>(props[0]->payload), "m");
  // The key that disappeared is set to undefined.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(props[1]->payload));
  // Inside "windows" the prop names carry the scope; the key that
  // disappears is set to undefined under its scoped name too.
  context_state().platform = 3;
  collect_warnings();
  auto scoped = native_props(ops_of("prop(v, 'windows', {backdrop: 'mica'}); prop(v, 'macos', {nativeID: 'm'});"
                                    "prop(v, 'windows', {}, {backdrop: 'mica'});"));
  // No warning means that the name "windows.backdrop" was recognised, both when set and when
  // removed, and that the skipped "macos" object was not decoded.
  EXPECT_TRUE(warnings().empty());
  ASSERT_EQ(scoped.size(), 2u);
  EXPECT_EQ(scoped[0]->kind, pv::to_byte(pv::PropKind::WindowsBackdrop));
  EXPECT_EQ(std::get<bool>(scoped[0]->payload), false);  // only "blur" turns it on
  EXPECT_EQ(scoped[1]->kind, pv::to_byte(pv::PropKind::WindowsBackdrop));
}

TEST_F(SetPropTest, ContentStyleMakesOneContentElementThatTakesTheChildren) {
  // The child is inserted before any content prop is set, so the content element has an existing
  // child to take over.
  run("globalThis.s = element('scroll'); const a = element('view'); insert(s, a);");
  take_ops();
  // The second `contentStyle` must find the element made by the first, so only one CreateElement
  // for it is expected.
  run("prop(s, 'contentStyle', {padding: 4}); prop(s, 'contentStyle', {padding: 5});"
      "insert(s, element('view'));");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  const std::vector<OpRecord> ops = take_ops();
  // s is 2, a is 4: the content element 6 goes before a, a moves into it,
  // then both styles go to 6, and a later child goes into 6 as well.
  ASSERT_GE(ops.size(), 6u);
  EXPECT_EQ(ops[0], (OpRecord{op::CreateElement{6, 0}}));
  // The last three fields are the sibling to insert before, the parent and the child: element 6
  // goes into 2 before 4. In the next command there is no sibling, so 4 is appended to 6.
  EXPECT_EQ(ops[1], (OpRecord{op::InsertChild{1, 4, 2, 6}}));
  EXPECT_EQ(ops[2], (OpRecord{op::InsertChild{0, qel_core::records::kNoNode, 6, 4}}));
  EXPECT_EQ(ops[3].get_if<op::SetStyle>()->node, 6u);
  EXPECT_EQ(ops[4].get_if<op::SetStyle>()->node, 6u);
  EXPECT_EQ(ops[6], (OpRecord{op::InsertChild{0, qel_core::records::kNoNode, 6, 8}}));
}

TEST_F(SetPropTest, SelectionMenusInstallTheRootMenuHandlerOnce) {
  auto ops = ops_of(
      "prop(v, 'selectionMenu', [{label: 'Copy'}, 5]); prop(v, 'selectionMenu', null);"
      "prop(v, 'selectionMenu', 'x'); prop(v, 'headerRightItems', []);");
  // Four calls give one listening command and three props. The listening command is for node 1,
  // the root, and is not repeated for the later menus or the header items.
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0], (OpRecord{op::SetEventListening{1, 50, 1}}));
  auto props = native_props(std::vector<OpRecord>(ops.begin() + 1, ops.end()));
  ASSERT_EQ(props.size(), 3u);  // the string queues nothing
  EXPECT_EQ(props[0]->kind, pv::to_byte(pv::PropKind::SelectionMenu));
  // The number 5 among the items is dropped, which leaves only 'Copy'.
  EXPECT_EQ(record_of<std::vector<qel_core::messages::MenuItem>>(*props[0]).size(), 1u);
  // Clearing with null sends an empty list, not an absent payload.
  EXPECT_TRUE(record_of<std::vector<qel_core::messages::MenuItem>>(*props[1]).empty());
  EXPECT_EQ(props[2]->sub_kind, 14);
  // Seventy levels of submenu are refused with an exception, unlike the string 'x', which is
  // ignored.
  EXPECT_EQ(eval_string("let m = [{label: 'x'}]; for (let i = 0; i < 70; i++) m = [{label: 's', submenu: m}];"
                        "try { prop(element('view'), 'selectionMenu', m); 'no' } catch (e) { e.message }"),
            "qel: selectionMenu: submenus nested too deeply");
}

// Follows the callback ids from the queued items back to the script functions they stand for.
TEST_F(SetPropTest, TheRootMenuHandlerCallsTheItemsFunctions) {
  auto ops = ops_of(
      "globalThis.calls = []; globalThis.keep = v;"
      "prop(v, 'headerLeftItems', [{label: 'A', onPress() { calls.push('press'); },"
      " menu: [{label: 'x', onSelect() { calls.push('select'); }}]}, {symbol: 'gear', onPress: () => calls.push('gear')}]);",
      "screen");
  auto props = native_props(ops);
  ASSERT_EQ(props.size(), 1u);
  const auto& items = record_of<std::vector<pv::HeaderItem>>(*props[0]);
  ASSERT_EQ(items.size(), 2u);
  // An item with a menu has no press callback; the menu's item has one.
  EXPECT_EQ(items[0].press_callback, 0u);
  const auto& action = std::get<qel_core::messages::MenuAction>(items[0].menu->at(0).item);
  ASSERT_NE(action.select_callback, 0u);
  ASSERT_NE(items[1].press_callback, 0u);
  EXPECT_NE(items[1].press_callback, action.select_callback);
  // The choices are made in a different order from the items, and the final check expects that
  // order, so a mix-up of the ids would show.
  choose_menu_item(items[1].press_callback);
  choose_menu_item(action.select_callback);
  // An id that was never given out must call nothing and must not throw.
  choose_menu_item(9999);
  EXPECT_EQ(eval_string("calls.join()"), "gear,select");
}

// A selection menu's items keep their `onSelect` functions under the node:
// the root menu handler calls the chosen one, and a new menu replaces them.
TEST_F(SetPropTest, SelectionMenuItemsRunTheirOnSelectWhenChosen) {
  auto props = native_props(ops_of(
      "globalThis.calls = []; globalThis.keep = v;"
      "prop(v, 'selectionMenu', [{label: 'Copy', onSelect() { calls.push('copy'); }}, {label: 'Plain'},"
      " {label: 'More', submenu: [{label: 'Deep', onSelect: () => calls.push('deep')}]}]);",
      "text"));
  ASSERT_EQ(props.size(), 1u);
  const auto& items = record_of<std::vector<pv::MenuItem>>(*props[0]);
  ASSERT_EQ(items.size(), 3u);
  // The ids are read out of the queued payload, one from the top level and one from inside the
  // submenu, because that is all the native side has to name a choice by.
  const uint32_t copy = std::get<pv::MenuAction>(items[0].item).select_callback;
  const uint32_t deep = std::get<pv::MenuAction>(std::get<pv::MenuSubmenu>(items[2].item).items.at(0).item).select_callback;
  EXPECT_NE(copy, 0u);
  EXPECT_NE(deep, 0u);
  EXPECT_NE(copy, deep);
  EXPECT_EQ(std::get<pv::MenuAction>(items[1].item).select_callback, 0u) << "no function, no id";
  choose_menu_item(deep);
  choose_menu_item(copy);
  EXPECT_EQ(eval_string("calls.join()"), "deep,copy");
  // A cleared menu drops the functions.
  run("prop(keep, 'selectionMenu', null);");
  // The old id is played again after the clearing; the unchanged text below shows that no function
  // ran.
  choose_menu_item(copy);
  EXPECT_EQ(eval_string("calls.join()"), "deep,copy");
}

// Each row holds an item with competing fields and the content that wins: `systemItem` beats
// `label`, and a symbol counts as titled only when `title` is given.
TEST_F(SetPropTest, HeaderItemContentIsDecidedInOrder) {
  using Content = pv::HeaderItem::Content;
  // The expected texts are compared after a missing text has been read as "".
  struct Case {
    const char* item;
    Content content;
    const char* first;   // the symbol or label text
    const char* second;  // the title, or the extra label
  };
  const Case cases[] = {
      {"{systemItem: 'done', label: 'Finish'}", Content::SystemItem, "", "Finish"},
      {"{symbol: 'gear', title: 'Settings'}", Content::SymbolWithTitle, "gear", "Settings"},
      {"{symbol: 'gear', label: 'Gear'}", Content::Symbol, "gear", "Gear"},
      {"{label: 7}", Content::Label, "7", ""},  // converted to a string
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    auto props = native_props(ops_of(std::string("prop(v, 'headerRightItems', [") + c.item + "]);", "screen"));
    ASSERT_EQ(props.size(), 1u);
    const auto& items = record_of<std::vector<pv::HeaderItem>>(*props[0]);
    ASSERT_EQ(items.size(), 1u);
    const pv::HeaderItem& item = items[0];
    EXPECT_EQ(item.content, c.content);
    auto text = [](const std::shared_ptr<const std::string>& t) { return t ? *t : std::string(); };
    EXPECT_EQ(text(item.symbol), c.first);
    // Only the titled symbol keeps its second text in `title`; for the others it is in `label`.
    EXPECT_EQ(c.content == Content::SymbolWithTitle ? text(item.title) : text(item.label), c.second);
  }
  auto flags = native_props(ops_of(
      "prop(v, 'headerLeftItems', [{label: 'a', disabled: 1, sharesBackground: 0}, {label: 'b', sharesBackground: null}]);",
      "screen"));
  // `disabled` follows truthiness, so 1 is true. `sharesBackground` is false for 0, but null
  // counts as not given and leaves the default of true, just as a missing `disabled` is false.
  const auto& items = record_of<std::vector<pv::HeaderItem>>(*flags.at(0));
  EXPECT_TRUE(items.at(0).disabled);
  EXPECT_FALSE(items.at(0).shares_background);
  EXPECT_FALSE(items.at(1).disabled);
  EXPECT_TRUE(items.at(1).shares_background);
}

TEST_F(SetPropTest, HeaderItemsKeepTheirPreviousCallbacksWhenTheyFail) {
  run("globalThis.s = element('screen'); globalThis.hits = 0;"
      "prop(s, 'headerRightItems', [{label: 'ok', onPress() { hits++; }}]);");
  // This borrow of the map ends with the statement, before the next script runs and may need to
  // change the map.
  const size_t registered = context_state().item_callbacks.map.borrow()->begin()->second.size();
  EXPECT_EQ(registered, 1u);
  // The first item is valid and has a function, and the failure comes at the second, so callbacks
  // registered item by item would already have replaced the old ones.
  EXPECT_EQ(eval_string("try { prop(s, 'headerRightItems', [{label: 'a', onPress() {}}, {title: 't'}]); 'no' }"
                        "catch (e) { e.message }"),
            "qel: ios.headerRightItems: a header item's title needs a symbol");
  auto map = context_state().item_callbacks.map.borrow();
  ASSERT_EQ(map->size(), 1u);
  // Still one node with one function, as before the failed call.
  EXPECT_EQ(map->begin()->second.size(), 1u);
}

// Callbacks are stored per node, so two elements with one item each give two map entries. After
// the first element is collected, only the other's entry may remain.
TEST_F(SetPropTest, AFinalizedNodeTakesItsItemCallbacksAlong) {
  run("globalThis.gone = element('screen'); prop(gone, 'headerRightItems', [{label: 'a', onPress() {}}]);"
      "globalThis.kept = element('screen'); prop(kept, 'headerLeftItems', [{label: 'b', onPress() {}}]);");
  take_ops();
  EXPECT_EQ(context_state().item_callbacks.map.borrow()->size(), 2u);
  // Removing the global drops the script's last named reference, and the explicit collection makes
  // the node's end happen now and not at some later time.
  run("delete globalThis.gone;");
  host::enter_lock_only(host(), [&](JSContext* ctx) { JS_RunGC(JS_GetRuntime(ctx)); });
  auto map = context_state().item_callbacks.map.borrow();
  ASSERT_EQ(map->size(), 1u);
  EXPECT_EQ(map->begin()->second.size(), 1u);  // the kept node's item
}

TEST_F(SetPropTest, ImageSourcesOfBlobUrlsCarryTheBytes) {
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    // Registers three bytes under a URL so that the lookups below have something to find.
    web::blob::register_object_url(ctx, "blob:app/1", web::blob::new_blob_data({1, 2, 3}, "image/png"));
  });
  auto props = native_props(ops_of(
      "prop(v, 'src', 'blob:app/1#frag'); prop(v, 'src', 'blob:app/2'); prop(v, 'placeholder', {url: 'blob:app/1',"
      " size: {width: 2, height: 3}});",
      "image"));
  // Three sources are tested: a known URL with a fragment, which the lookup ignores, an unknown
  // one, and an object with a size.
  ASSERT_EQ(props.size(), 3u);
  const auto& found = record_of<image_sources::ImageSource>(*props[0]);
  // Named by the blob's type and the digest of its bytes.
  EXPECT_EQ(found.url, "data:image/png;qel-key=039058c6f2c0cb492c533b0a4d14ef77");
  ASSERT_NE(found.bytes, nullptr);
  EXPECT_EQ(*found.bytes, (std::vector<uint8_t>{1, 2, 3}));
  // An unknown blob URL stays a URL.
  EXPECT_EQ(record_of<image_sources::ImageSource>(*props[1]).url, "blob:app/2");
  EXPECT_EQ(props[2]->kind, pv::to_byte(pv::PropKind::ImageGroup));
  // The object form goes through the ImageGroup branch of `replace_blob_source`, which covers
  // sub-kind 1.
  EXPECT_EQ(props[2]->sub_kind, 1);  // with its natural size
  EXPECT_NE(record_of<image_sources::ImageSource>(*props[2]).bytes, nullptr);
}

TEST_F(SetPropTest, RefsTakeTheNode) {
  // A signal ref holds the node as soon as `prop` returns, and the identity check shows that it is
  // the same object and not a wrapper.
  EXPECT_EQ(eval_string("const r = signal(null); const v = element('view'); prop(v, 'ref', r); r() === v"), "true");
  EXPECT_EQ(eval_string("let got; const w = element('view'); prop(w, 'ref', (n) => { got = n; }); got === w"),
            "true");
  // A ref that cannot be assigned is ignored without an exception, while a memo in the next check
  // throws.
  EXPECT_EQ(eval_string("prop(element('view'), 'ref', 5); 'ignored'"), "ignored");
  EXPECT_EQ(eval_string("try { prop(element('view'), 'ref', memo(() => 1)); 'no' } catch (e) { e.message }"),
            kRefIsMemo);
  // The node is checked before the value is read, so a plain object fails even with an empty
  // style.
  EXPECT_EQ(eval_string("try { prop({}, 'style', {}); 'no' } catch (e) { e.message }"), kNotANode);
}

}  // namespace
}  // namespace qel_js::dom
