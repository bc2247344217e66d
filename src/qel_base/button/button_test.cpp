/*
 * Builds a control's view once, keeps its root builder, and then changes props or fires events on
 * it to see what comes out. Prop tests apply the root's bindings to get element props and look up
 * single entries by kind and sub-kind. Because the root is never rebuilt after a prop changes, a
 * new value can only show up through the signals the bindings read. The event test fires element
 * events at the same root and takes the queued component events as text, and content_view, a free
 * function, is tested without a control.
 */
#include "qel_base/button/button.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_base/button/pressable.h"
#include "qel_base/testing/control_fixture.h"
#include "qel_core/components/flow/keyed_flow.h"

namespace qel_base::button {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
using qel_core::records::EventKind;

// The static helpers find one entry and unpack its payload. They use EXPECT rather than ASSERT
// because googletest's ASSERT macros need a function that returns void, and these return the
// unpacked value.
class ButtonTest : public testing::ControlFixture {
 protected:
  registry::TableComponent& make() { return ControlFixture::make(kTypeName); }
  static int64_t role_of(const c::ElementProps& props) {
    const m::PropValue* v = entry(props, m::PropKind::AccessibilityGroup, pressable::kRoleSubKind);
    EXPECT_NE(v, nullptr);
    return std::get<int64_t>(v->payload);
  }
  // The state travels as a shared_ptr to const void, so nothing checks its type at run time. The
  // cast must name the type that bind_accessibility_state stored.
  static m::AccessibilityState state_of(const c::ElementProps& props) {
    const m::PropValue* v = entry(props, m::PropKind::AccessibilityGroup, pressable::kStateSubKind);
    EXPECT_NE(v, nullptr);
    return *std::static_pointer_cast<const m::AccessibilityState>(std::get<std::shared_ptr<const void>>(v->payload));
  }
  static std::vector<uint8_t> hit_slop_of(const c::ElementProps& props) {
    const m::PropValue* v = entry(props, m::PropKind::HitSlop);
    EXPECT_NE(v, nullptr);
    return std::get<std::vector<uint8_t>>(v->payload);
  }
};

TEST_F(ButtonTest, WithNoPropsIsAPlainButton) {
  registry::TableComponent& button = make();
  std::optional<c::ElementBuilder> root = button.view();
  ASSERT_TRUE(root);
  const c::ElementProps props = applied(*root);
  // No role was given, so this is the fallback that bind_role puts in place of the unset code 255.
  EXPECT_EQ(role_of(props), pressable::kRoleButton);
  EXPECT_EQ(state_of(props), m::AccessibilityState{}) << "only false or unset fields";
  EXPECT_EQ(hit_slop_of(props), pressable::hit_slop_bytes({}));
  EXPECT_FALSE(props.first_text.present()) << "no label";
  // An unset text prop still produces an entry, so the entry must exist while its SharedText is
  // null.
  const m::PropValue* hint = entry(props, m::PropKind::AccessibilityGroup, pressable::kHintSubKind);
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(std::get<m::SharedText>(hint->payload), nullptr);
  const m::PropValue* disabled = entry(props, m::PropKind::WebViewVideoGroup, pressable::kDisabledSubKind);
  ASSERT_NE(disabled, nullptr);
  EXPECT_FALSE(std::get<bool>(disabled->payload));
  // The children go through the one child, the content callback.
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<c::ChildrenRenderPayload>(root->children[0].payload));
}

// The last row pairs the outlet with the text node kind on purpose: the kind alone must not cause
// a wrap, the reference must also be a single node.
TEST(ButtonContent, OnlyASingleTextNodeIsWrappedInATextElement) {
  struct Case {
    std::string_view what;
    c::PackedChildRef child;
    uint8_t kind;
    bool wrapped;
    bool outlet;
  } cases[] = {
      {"an element", c::PackedChildRef::node(7), c::kChildElement, false, false},
      {"a text element", c::PackedChildRef::node(7), c::kChildTextElement, false, false},
      {"a text node", c::PackedChildRef::node(7), c::kChildTextNode, true, false},
      {"the outlet, whatever the kind", c::PackedChildRef{(uint64_t{7} << 32) | 1}, c::kChildTextNode, false, true},
  };
  for (const Case& k : cases) {
    const c::ElementBuilder view = content_view(k.child, k.kind);
    // Points at the element that holds the child reference: the view itself, or the wrapper's only
    // child once a wrap is found. The checks after the branch then serve both shapes.
    const c::ElementBuilder* reference = &view;
    if (k.wrapped) {
      EXPECT_EQ(view.kind(), c::BuilderKind::Plain) << k.what;
      EXPECT_EQ(view.element_kind, c::element_kind::kText) << k.what;
      // Presence and content are checked apart, since the wrapper must carry a text that is set
      // but empty.
      EXPECT_TRUE(view.text.present()) << k.what;
      EXPECT_EQ(view.text.view(), "") << k.what;
      ASSERT_EQ(view.children.size(), 1u) << k.what;
      reference = &view.children[0];
    }
    EXPECT_TRUE(reference->children.empty()) << k.what;
    if (k.outlet) {
      EXPECT_TRUE(std::holds_alternative<c::ChildrenOutletPayload>(reference->payload)) << k.what;
    } else {
      const auto* single = std::get_if<c::SingleChildPayload>(&reference->payload);
      ASSERT_NE(single, nullptr) << k.what;
      EXPECT_EQ(single->node, 7u) << k.what;
    }
  }
}

// The rows share one control, so a value set by one row stays for the next. That is why role,
// expanded, selected and busy each have a second row that puts the default back. The order of the
// rows matters: disabled comes last and is left true for the check after the loop. `expanded`
// tells false (0) from unset, while false for selected and busy must equal the default state.
TEST_F(ButtonTest, PropsReachTheRootThroughTheirSignals) {
  registry::TableComponent& button = make();
  std::optional<c::ElementBuilder> root = button.view();
  ASSERT_TRUE(root);
  struct Case {
    std::string_view prop;
    std::string_view json;
    int64_t role;
    m::AccessibilityState state;
  } cases[] = {
      {"role", "\"none\"", 0, {}},
      {"role", "null", pressable::kRoleButton, {}},
      {"expanded", "false", pressable::kRoleButton, {.expanded = 0}},
      {"expanded", "null", pressable::kRoleButton, {}},
      {"selected", "true", pressable::kRoleButton, {.selected = 1}},
      {"selected", "false", pressable::kRoleButton, {}},
      {"busy", "true", pressable::kRoleButton, {.busy = 1}},
      {"busy", "false", pressable::kRoleButton, {}},
      {"disabled", "true", pressable::kRoleButton, {.disabled = 1}},
  };
  for (const Case& c : cases) {
    set(button, c.prop, c.json);
    // The loop variable `c` does not get in the way of the namespace alias `c`: a name before `::`
    // is looked up among namespaces and types only.
    const c::ElementProps props = applied(*root);
    EXPECT_EQ(role_of(props), c.role) << c.prop << " " << c.json;
    EXPECT_EQ(state_of(props), c.state) << c.prop << " " << c.json;
  }
  const c::ElementProps after = applied(*root);
  // A disabled control shows it in two places, the accessibility state compared in the loop and
  // the element's own flag read here. They come from separate bindings, so both are checked.
  const m::PropValue* disabled = entry(after, m::PropKind::WebViewVideoGroup, pressable::kDisabledSubKind);
  ASSERT_NE(disabled, nullptr);
  EXPECT_TRUE(std::get<bool>(disabled->payload));

  set(button, "hitSlop", "8");
  // A single number stands for all four sides.
  EXPECT_EQ(hit_slop_of(applied(*root)), pressable::hit_slop_bytes({8, 8, 8, 8}));
  set(button, "hitSlop", "{\"top\": 4}");
  // An object sets only the sides it names: the others become 0 and do not keep the 8 from the
  // step before.
  EXPECT_EQ(hit_slop_of(applied(*root)), pressable::hit_slop_bytes({4, 0, 0, 0}));
  set(button, "accessibilityLabel", "\"Save\"");
  set(button, "accessibilityHint", "\"Saves the file\"");
  const c::ElementProps props = applied(*root);
  EXPECT_EQ(props.first_text.view(), "Save");
  const m::PropValue* hint = entry(props, m::PropKind::AccessibilityGroup, pressable::kHintSubKind);
  EXPECT_EQ(*std::get<m::SharedText>(hint->payload), "Saves the file");
}

// Every row must fail with an error that holds the given part; the rest of the message is left
// free. Both hitSlop rows expect the same words, whether the whole value or only one side has the
// wrong type.
TEST_F(ButtonTest, RefusesBadValuesAndUnknownNames) {
  registry::TableComponent& button = make();
  struct Case {
    std::string_view prop;
    std::string_view json;
    std::string_view error_part;
  } cases[] = {
      {"disabled", "\"yes\"", "a boolean"},
      {"role", "\"knob\"", "one of \"none\" | \"button\""},
      {"hitSlop", "\"wide\"", "a number or `{ top?, right?, bottom?, left? }`"},
      {"hitSlop", "{\"top\": \"x\"}", "a number or `{ top?, right?, bottom?, left? }`"},
      {"children", "1", "unknown prop `children`"},
      {"onPress", "1", "unknown prop `onPress`"},
  };
  for (const Case& c : cases) {
    // The parse result is dereferenced unchecked, so each row's JSON must be well formed even
    // where its value is refused.
    const qel_util::JsonValue value = *qel_util::json::parse(c.json);
    auto done = button.set_named_prop(c.prop, &value);
    ASSERT_FALSE(done) << c.prop << " " << c.json;
    EXPECT_NE(done.error().find(c.error_part), std::string::npos) << done.error();
  }
}

TEST_F(ButtonTest, PressesQueueOneEventEachInOrder) {
  registry::TableComponent& button = make();
  std::optional<c::ElementBuilder> root = button.view();
  ASSERT_TRUE(root);
  // The handlers look at neither `disabled` nor `busy`.
  set(button, "busy", "true");
  fire(*root, EventKind::PressDown);
  fire(*root, EventKind::PressUp);
  fire(*root, EventKind::Press);
  // The queue keeps the order of firing, which is not the order of the name indices, where press
  // comes first. The null after each name is the missing payload.
  EXPECT_EQ(take_events(), (std::vector<std::string>{"pressDown null", "pressUp null", "press null"}));
  EXPECT_EQ(event_name(0), "press");
  EXPECT_EQ(event_name(2), "pressUp");
  // An index past the last event gives an empty name, not a failure.
  EXPECT_EQ(event_name(3), "");
}

}  // namespace
}  // namespace qel_base::button
