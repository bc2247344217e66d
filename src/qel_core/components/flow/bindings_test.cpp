#include "qel_core/components/flow/bindings.h"

#include <gtest/gtest.h>

#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/style/style_equality.h"
#include "qel_core/style/style_value.h"

namespace qel_core::components {
namespace {

namespace r = reactive;
namespace m = messages;

style::StyleValue bound_opacity(float v) {
  return style::DeclarationEntry{style::PropertyId::Opacity,
                                 style::DeclaredValue(style::ValueKind::PlainNumber, style::Number{v})};
}
std::shared_ptr<const style::StyleEntries> entry_list(style::StyleEntries entries) {
  return std::make_shared<const style::StyleEntries>(std::move(entries));
}

class BindingsTest : public ::testing::Test {
 protected:
  void SetUp() override { r::set_current_runtime(&rt_); }
  void TearDown() override { r::set_current_runtime(nullptr); }

  template <class T>
  m::PropSlot made_slot(T value) {
    r::ReactiveHandle h = r::create_signal(r::make_value<T>(std::move(value)), r::Equality::Custom, m::value_eq<T>);
    return {h.index, h.generation, m::PropSlot::Kind::Made};
  }
  // Runs each of the builder's bindings in an effect against `props`, as
  // the component runtime does against the made element's record; counts
  // the runs.
  void run_bindings(const ElementBuilder& builder, ElementProps& props, int& runs) {
    for (const auto& binding : builder.prop_bindings) {
      r::create_typed_effect(r::NodeKind::RenderEffect, [binding, &props, &runs]() -> r::Done {
        ++runs;
        return binding->apply(props);
      });
    }
  }

  r::ReactiveRuntime rt_;
};

TEST_F(BindingsTest, ATextPropFollowsIntoTheLabelAndTheClassNames) {
  m::PropSlot label = made_slot<m::PropText>(m::ItemText::from_static("Save"));
  m::PropSlot classes = made_slot<m::PropText>(std::nullopt);
  ElementBuilder builder = bind_class_names(bind_signal_effect(ElementBuilder{}, label), classes);
  ASSERT_EQ(builder.prop_bindings.size(), 2u);
  ElementProps props;
  int runs = 0;
  run_bindings(builder, props, runs);
  EXPECT_EQ(props.first_text.view(), "Save");
  EXPECT_FALSE(props.extras);  // no class names, no extras made

  ASSERT_TRUE(m::assign<m::PropText>(label, m::ItemText::from_static("Saved")));
  EXPECT_EQ(props.first_text.view(), "Saved");
  ASSERT_TRUE(m::assign<m::PropText>(classes, m::ItemText::from_static("p-2")));
  ASSERT_TRUE(props.extras);
  ASSERT_EQ(props.extras->classes.size(), 1u);
  EXPECT_EQ(*props.extras->classes[0], "p-2");
  EXPECT_EQ(runs, 4);
  // An equal value wakes no binding.
  EXPECT_FALSE(m::assign<m::PropText>(label, m::ItemText::from_static("Saved")).value());
  EXPECT_EQ(runs, 4);
}

TEST_F(BindingsTest, AStyleWithDeclarationsOnlyGetsNoStyleSource) {
  struct Case {
    const char* what;
    m::StyleProp value;
    bool source;
  };
  const std::vector<Case> cases = {
      {"declarations only", {.entries = entry_list({bound_opacity(0.5f)})}, false},
      {"empty rules", {.rules = entry_list({}), .entries = entry_list({bound_opacity(0.5f)})}, false},
      {"rules", {.rules = entry_list({bound_opacity(0.25f)})}, true},
      {"a shared part", {.shared_parts = {{std::make_shared<int>(1), 0}}}, true},
  };
  for (const Case& c : cases) {
    m::PropSlot slot = made_slot<m::StyleProp>(c.value);
    auto builder = bind_style_prop(ElementBuilder{}, slot);
    ASSERT_TRUE(builder) << c.what;
    EXPECT_EQ(builder->prop_bindings.size(), 1u) << c.what;
    EXPECT_EQ(static_cast<bool>(builder->style.binding), c.source) << c.what;
  }
}

TEST_F(BindingsTest, AStylePropsDeclarationsFollowIntoTheBaseDeclarations) {
  m::PropSlot slot = made_slot<m::StyleProp>({.entries = entry_list({bound_opacity(0.5f)})});
  auto builder = bind_style_prop(ElementBuilder{}, slot);
  ASSERT_TRUE(builder);
  ElementProps props;
  int runs = 0;
  run_bindings(*builder, props, runs);
  ASSERT_TRUE(props.attributes);
  EXPECT_EQ(props.attributes->size(), 1u);
  // Equal declarations in a new list: no change, no run.
  EXPECT_FALSE(m::assign<m::StyleProp>(slot, m::StyleProp{.entries = entry_list({bound_opacity(0.5f)})}).value());
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(m::assign<m::StyleProp>(slot, m::StyleProp{}).value());
  EXPECT_FALSE(props.attributes);
  EXPECT_EQ(runs, 2);
}

TEST_F(BindingsTest, TheChildrenSlotIsAChildrenOutletAndKeepsOneBit) {
  m::PropSlot children = made_slot<m::ChildrenMarker>({0});
  EXPECT_TRUE(m::assign<m::ChildrenMarker>(children, m::ChildrenMarker{3}).value());
  EXPECT_EQ(r::get<m::ChildrenMarker>(children.handle()).value().value, 1);
  EXPECT_FALSE(m::assign<m::ChildrenMarker>(children, m::ChildrenMarker{5}).value());
  auto outlet = children_slot(children.handle());
  ASSERT_TRUE(outlet);
  EXPECT_EQ(outlet->kind(), BuilderKind::ChildrenOutlet);
  EXPECT_TRUE(outlet->prop_bindings.empty());
  EXPECT_TRUE(outlet->children.empty());
}

TEST(BuilderOperations, ZeroInsetsFollowTheBuildersOwnDeclarations) {
  ElementBuilder builder;
  builder.style.entries.push_back(bound_opacity(1.0f));
  builder = zero_insets(std::move(builder));
  ASSERT_EQ(builder.style.entries.size(), 5u);
  const style::PropertyId sides[] = {style::PropertyId::Top, style::PropertyId::Right, style::PropertyId::Bottom,
                                     style::PropertyId::Left};
  for (int i = 0; i < 4; ++i) {
    const auto& d = std::get<style::DeclarationEntry>(builder.style.entries[i + 1]);
    EXPECT_EQ(d.property, sides[i]);
    EXPECT_TRUE(style::values_equal(
        builder.style.entries[i + 1],
        style::DeclarationEntry{sides[i], style::DeclaredValue(style::ValueKind::LengthPercentageAuto,
                                                               style::LengthPercentageAuto::length(0.0f))}));
  }
}

TEST(BuilderOperations, AnEventHandlerIsCalledWithoutThePayload) {
  ElementBuilder builder;
  int calls = 0;
  const auto owner = r::OptionalHandle::of({3, 1});
  on_event(builder, 51, [&] { ++calls; }, owner);
  ASSERT_EQ(builder.handlers.size(), 1u);
  EXPECT_EQ(builder.handlers[0].event_kind, 51);
  EXPECT_EQ(builder.handlers[0].owner, owner);
  builder.handlers[0].handler->call(records::EventPayload{});
  EXPECT_EQ(calls, 1);
}

TEST(StylePropTest, SharedPartsCompareByIdentity) {
  auto block = std::make_shared<int>(1);
  m::StyleProp a{.shared_parts = {{block, 0}}};
  m::StyleProp same_block{.shared_parts = {{block, 7}}};
  m::StyleProp equal_contents{.shared_parts = {{std::make_shared<int>(1), 0}}};
  EXPECT_EQ(a, same_block);
  EXPECT_NE(a, equal_contents);
  // Absent rules equal an empty list; absent declarations do not.
  EXPECT_EQ(m::StyleProp{}, m::StyleProp{.rules = entry_list({})});
  EXPECT_NE(m::StyleProp{}, m::StyleProp{.entries = entry_list({})});
}

using BindingsDeathTest = BindingsTest;
TEST_F(BindingsDeathTest, ABindingOfADisposedSlotStops) {
  m::PropSlot label = made_slot<m::PropText>(std::nullopt);
  ElementBuilder builder = bind_signal_effect(ElementBuilder{}, label);
  r::dispose_node(label.index);
  ElementProps props;
  EXPECT_DEATH((void)builder.prop_bindings[0]->apply(props), "a prop read or written after its owner was disposed");
  EXPECT_DEATH((void)children_slot(label.handle()), "a prop read or written after its owner was disposed");
}

}  // namespace
}  // namespace qel_core::components
