/*
 * Checks what the bind and add functions leave on an element builder and what a binding later
 * writes into a made element's props. In the reactive cases a signal is made first, a bind
 * function takes its slot or handle, and the builder's bindings then run inside effects, so that
 * an assign to the signal reruns the effect that read it. The fixture owns the runtime that holds
 * those signals and effects, and a signal can be made only while that runtime is current. Cases
 * that need no signal use plain tests without the fixture.
 */
#include "qel_core/components/flow/bindings.h"

#include <gtest/gtest.h>

#include "qel_core/components/flow/builder.h"
#include "qel_core/executor/animated.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/style/style_equality.h"
#include "qel_core/style/style_value.h"

namespace qel_core::components {
namespace {

namespace r = reactive;
namespace m = messages;

// Two calls with the same number give separate but equal entries, which the tests of equal
// declarations and of values_equal rely on.
style::StyleValue bound_opacity(float v) {
  return style::DeclarationEntry{style::PropertyId::Opacity,
                                 style::DeclaredValue(style::ValueKind::PlainNumber, style::Number{v})};
}
std::shared_ptr<const style::StyleEntries> entry_list(style::StyleEntries entries) {
  return std::make_shared<const style::StyleEntries>(std::move(entries));
}

class BindingsTest : public ::testing::Test {
 protected:
  // Signals, assigns and effects find the runtime as the current one and are not passed it.
  // TearDown clears it before the fixture's member is destroyed, so no pointer to a dead runtime
  // stays behind.
  void SetUp() override { r::set_current_runtime(&rt_); }
  void TearDown() override { r::set_current_runtime(nullptr); }

  // Makes a signal around the value and packs its index and generation into a slot, the form in
  // which the bind functions take a prop.
  template <class T>
  m::PropSlot made_slot(T value) {
    // The custom comparison is what makes an assign of an equal value report no change and wake
    // nothing; the run counts below depend on it.
    r::ReactiveHandle h = r::create_signal(r::make_value<T>(std::move(value)), r::Equality::Custom, m::value_eq<T>);
    return {h.index, h.generation, m::PropSlot::Kind::Made};
  }
  // Runs each of the builder's bindings in an effect against `props`, as
  // the component runtime does against the made element's record; counts
  // the runs.
  void run_bindings(const ElementBuilder& builder, ElementProps& props, int& runs) {
    for (const auto& binding : builder.prop_bindings) {
      // The effect runs once on creation and again after a change to a signal it read. It keeps
      // its own copy of the binding but refers to `props` and `runs`, so both must stay alive for
      // as long as an assign can rerun it.
      r::create_typed_effect(r::NodeKind::RenderEffect, [binding, &props, &runs]() -> r::Done {
        // Counted before the binding is applied, so a run that fails is counted as well.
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
  // The inner call adds the label's binding and the outer one the class names' binding, which
  // makes two.
  ElementBuilder builder = bind_class_names(bind_signal_effect(ElementBuilder{}, label), classes);
  ASSERT_EQ(builder.prop_bindings.size(), 2u);
  ElementProps props;
  int runs = 0;
  run_bindings(builder, props, runs);
  EXPECT_EQ(props.first_text.view(), "Save");
  EXPECT_FALSE(props.extras);  // no class names, no extras made

  // This tests only that the assign succeeded. Whether the value changed is the bool inside the
  // result, read with value() further down.
  ASSERT_TRUE(m::assign<m::PropText>(label, m::ItemText::from_static("Saved")));
  EXPECT_EQ(props.first_text.view(), "Saved");
  ASSERT_TRUE(m::assign<m::PropText>(classes, m::ItemText::from_static("p-2")));
  ASSERT_TRUE(props.extras);
  ASSERT_EQ(props.extras->classes.size(), 1u);
  EXPECT_EQ(*props.extras->classes[0], "p-2");
  // Two first runs, one rerun for the label and one for the class names make 2 + 1 + 1 = 4, so
  // neither binding ran for the other's slot.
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
  // Each value adds one prop binding; a style source comes on top only for rules with at least one
  // entry or for a shared part. A rules list that is present but empty counts as no rules.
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
  // The new value has no declarations list, so the rerun takes the whole attributes record away
  // and the opacity of 0.5 from the first run does not linger.
  EXPECT_FALSE(props.attributes);
  EXPECT_EQ(runs, 2);
}

TEST_F(BindingsTest, TheChildrenSlotIsAChildrenOutletAndKeepsOneBit) {
  m::PropSlot children = made_slot<m::ChildrenMarker>({0});
  // Only bit 0 of an assigned marker is kept. 3 is binary 11 and is stored as 1, a change from 0;
  // 5 is binary 101 and also becomes 1, equal to the stored value, so the second assign reports no
  // change.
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
  // Entry 0 is the builder's own opacity, so side i sits at i + 1: top at 1, right at 2, bottom at
  // 3 and left at 4.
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
  // The owner is given explicitly, as an index and a generation, so this test needs no current
  // runtime; the handle is just stored and compared.
  const auto owner = r::OptionalHandle::of({3, 1});
  // The callback takes no argument although a handler is called with a payload, so the stored
  // handler has to drop the payload before it calls on.
  on_event(builder, 51, [&] { ++calls; }, owner);
  ASSERT_EQ(builder.handlers.size(), 1u);
  EXPECT_EQ(builder.handlers[0].event_kind, 51);
  EXPECT_EQ(builder.handlers[0].owner, owner);
  builder.handlers[0].handler->call(records::EventPayload{});
  EXPECT_EQ(calls, 1);
}

// A shared part pairs a pointer with a number, and equality looks at the pointer alone. The same
// block with 0 and with 7 is equal, while two blocks that both hold 1 are not.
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

// A text computed from a signal, read with tracking.
class SignalText final : public TextSource {
 public:
  explicit SignalText(r::ReactiveHandle h) : h_(h) {}
  std::expected<StrRef, r::Failure> text() override {
    // The tracked read ties the effect that asks for the text to this signal; without it an assign
    // would not rerun the binding.
    auto text = r::get_ref<m::PropText>(h_, m::kPropWord, true);
    if (!text) return std::unexpected(std::move(text.error()));
    // The text is copied because the view points into the signal's value, which a later assign
    // replaces. An absent text is a valid result, an empty reference, and not an error.
    return **text ? StrRef::copy_of((**text)->view()) : StrRef();
  }

 private:
  r::ReactiveHandle h_;
};

// Returns the first entry of the kind, or null. The pointer leads into the list, so it is good
// only until the list is changed or destroyed.
const PropEntry* entry_of(const PropEntryList& entries, m::PropKind kind) {
  for (const PropEntry& e : entries) {
    if (e.value.kind == m::to_byte(kind)) return &e;
  }
  return nullptr;
}
std::string_view entry_text(const PropEntry& e) {
  const auto* text = std::get_if<m::SharedText>(&e.value.payload);
  return text && *text ? std::string_view(**text) : std::string_view("<none>");
}

TEST_F(BindingsTest, ATextEntryIsSetOnceByKeyPlainOrBound) {
  // A plain text replaces the earlier entry in its place.
  ElementBuilder builder;
  // An unrelated entry comes first, so the text entry must be found by its key and not by its
  // position; setting it twice leaves two entries in all.
  builder.props.entries.push_back(PropEntry{{.kind = 30}, {.kind = 30, .payload = int64_t{1}}});
  builder = bind_text_entry(std::move(builder), StrRef::from_static("first"));
  builder = bind_text_entry(std::move(builder), StrRef::from_static("second"));
  ASSERT_EQ(builder.props.entries.size(), 2u);
  EXPECT_EQ(builder.props.entries[1].value.sub_kind, m::kTextEntrySubKind);
  EXPECT_EQ(entry_text(builder.props.entries[1]), "second");
  EXPECT_TRUE(builder.prop_bindings.empty());

  // A bound text follows its signal into the made element's entry.
  m::PropSlot slot = made_slot<m::PropText>(m::ItemText::from_static("a"));
  ElementBuilder bound = bind_text_entry(ElementBuilder{}, qel_util::Rc<TextSource>(new SignalText(slot.handle())));
  // A bound text leaves the builder's own entries alone. The entry is written only when the
  // binding is applied to the made element's props.
  EXPECT_TRUE(bound.props.entries.empty());
  ElementProps props;
  // The element starts with the plain "second" entry, so the binding's first run has to overwrite
  // that one in place, and the list still has two entries.
  props.entries = std::move(builder.props.entries);
  int runs = 0;
  run_bindings(bound, props, runs);
  ASSERT_EQ(props.entries.size(), 2u);
  EXPECT_EQ(entry_text(props.entries[1]), "a");
  // Taking the text away keeps the entry and its place in the list; only its text becomes absent.
  ASSERT_TRUE(m::assign<m::PropText>(slot, std::nullopt));
  ASSERT_EQ(props.entries.size(), 2u);
  EXPECT_EQ(entry_text(props.entries[1]), "<none>");
  EXPECT_EQ(runs, 2);
}

TEST(BuilderOperations, AHandlerRecordSetsItsActivationOnlyWhenItHasOne) {
  ElementBuilder builder;
  // Without an activation the record goes into the prop block alone and makes no prop entry.
  builder = add_handler_record(std::move(builder), HandlerRecord{.value = 4});
  EXPECT_TRUE(builder.props.entries.empty());
  m::PanActivation first{.direction = 1};
  m::PanActivation second{.active_offset_x = 8.0f};
  builder = add_handler_record(std::move(builder), HandlerRecord{.activation = first, .value = 5});
  builder = add_handler_record(std::move(builder), HandlerRecord{.activation = second, .value = 6});
  // One pan-activation entry, the last record's, carrying its value.
  ASSERT_EQ(builder.props.entries.size(), 1u);
  const PropEntry* entry = entry_of(builder.props.entries, m::PropKind::PanActivation);
  ASSERT_NE(entry, nullptr);
  // The payload is untyped, so the cast further down is valid only because the entry was looked up
  // by the pan-activation kind.
  const auto* record = std::get_if<std::shared_ptr<const void>>(&entry->value.payload);
  ASSERT_TRUE(record && *record);
  // The entry is the second activation with its handler set to that record's value, 6. Nothing of
  // the first one, such as its direction of 1, is merged in.
  m::PanActivation expected = second;
  expected.handler = 6;
  EXPECT_EQ(*static_cast<const m::PanActivation*>(record->get()), expected);
  const PropBlock* block = r::value_as<PropBlock>(builder.prop_block);
  ASSERT_NE(block, nullptr);
  // The records themselves are not replaced: 4, 5 and 6 stay in the order they were added, though
  // only the last activation is left as an entry.
  ASSERT_EQ(block->handler_records.size(), 3u);
  EXPECT_EQ(block->handler_records[0].value, 4u);
  EXPECT_EQ(block->handler_records[2].value, 6u);
}

TEST(BuilderOperations, APropBlockIsCopiedBeforeASharedOneIsWritten) {
  ElementBuilder a = add_handler_record(ElementBuilder{}, HandlerRecord{.value = 1});
  ElementBuilder b;
  // Now two builders hold one block, so the next write through `b` must copy it first: `a` keeps
  // its one record and `b` ends with two.
  b.prop_block = a.prop_block;
  b = add_handler_record(std::move(b), HandlerRecord{.value = 2});
  EXPECT_NE(a.prop_block, b.prop_block);
  EXPECT_EQ(r::value_as<PropBlock>(a.prop_block)->handler_records.size(), 1u);
  EXPECT_EQ(r::value_as<PropBlock>(b.prop_block)->handler_records.size(), 2u);
  // The only holder writes in place.
  const reactive::ValueBox* before = b.prop_block.get();
  // Only a raw address was kept for the comparison, because a second counted reference would
  // itself make the block shared and force a copy.
  b = add_handler_record(std::move(b), HandlerRecord{.value = 3});
  EXPECT_EQ(b.prop_block.get(), before);
  EXPECT_EQ(r::value_as<PropBlock>(b.prop_block)->handler_records.size(), 3u);
}

TEST_F(BindingsTest, AnAnimatedBindingNeedsALiveAnimatedValue) {
  auto record = executor::AnimatedValueRef::make();
  record->id = 7;
  r::ReactiveHandle animated =
      r::create_signal(r::make_value<executor::AnimatedValueRef>(record), r::Equality::Always, nullptr);
  r::ReactiveHandle other = r::create_signal(r::make_value<int>(1), r::Equality::Always, nullptr);
  r::ReactiveHandle stale = r::create_signal(r::make_value<executor::AnimatedValueRef>(record), r::Equality::Always,
                                             nullptr);
  // The slot is disposed before it is used, so this handle no longer names a live signal although
  // it once held an animated value.
  r::dispose_node(stale.index);

  // One handle leads to an int and the other to a disposed node. Both calls return the builder
  // unchanged, without making the extras record and without failing.
  ElementBuilder builder = bind_animated(ElementBuilder{}, 0, other);
  builder = bind_animated(std::move(builder), 0, stale);
  EXPECT_FALSE(builder.props.extras);

  builder = bind_animated(std::move(builder), 6, animated);
  ASSERT_TRUE(builder.props.extras);
  ASSERT_EQ(builder.props.extras->animated.size(), 1u);
  // This refers into the builder's extras, so it must not be used after the builder is reset
  // below.
  const AnimatedBinding& binding = builder.props.extras->animated[0];
  EXPECT_EQ(binding.variant, 2);
  EXPECT_EQ(binding.property, 6);
  EXPECT_EQ(binding.range, (std::array<float, 2>{0.0f, 1.0f}));
  EXPECT_EQ(binding.animated_id, 7u);
  // The binding keeps the animated value's record alive.
  const uint32_t held = record.use_count();
  // Replacing the builder destroys its binding and so gives up exactly one reference; the other
  // holders, `record` among them, keep theirs.
  builder = ElementBuilder{};
  EXPECT_EQ(record.use_count(), held - 1);
}

TEST_F(BindingsTest, LengthSourcesWriteOneSizeDeclaration) {
  using style::Dimension;
  struct Case {
    const char* what;
    Length length;
    Dimension expected;
  };
  // 1.5 relative units become 1.5 * 16 = 24 pixels, while 12 plain pixels pass unchanged. With the
  // automatic flag set the number 3 has no effect.
  const std::vector<Case> cases = {
      {"pixels", {12.0f}, Dimension::length(12.0f)},
      {"relative units are 16 pixels", {1.5f, true}, Dimension::length(24.0f)},
      {"automatic", {3.0f, false, true}, Dimension::automatic()},
  };
  for (const Case& c : cases) {
    auto entries = length_source(style::PropertyId::Width, c.length)->entries();
    ASSERT_TRUE(entries) << c.what;
    ASSERT_EQ(entries->size(), 1u) << c.what;
    EXPECT_TRUE(style::values_equal((*entries)[0], style::DeclarationEntry{style::PropertyId::Width,
                                                                            style::DeclaredValue(
                                                                                style::ValueKind::Dimension,
                                                                                c.expected)}))
        << c.what;
  }

  // A producer's length is read each time; a style prop's rules and the
  // length source both stay on the builder, in the order they were added.
  struct Producer final : LengthProducer {
    float next = 2.0f;
    std::expected<Length, r::Failure> length() override { return Length{next}; }
  };
  // The test keeps its own reference so that it can change the length after the source has been
  // built.
  auto producer = qel_util::Rc<Producer>(new Producer);
  m::PropSlot slot = made_slot<m::StyleProp>({.rules = entry_list({bound_opacity(0.25f)})});
  auto builder = bind_style_prop(ElementBuilder{}, slot);
  ASSERT_TRUE(builder);
  // The builder already has a source for the style prop's rules. Adding another must join the two,
  // so that one call to entries() yields the opacity first and the height second.
  ElementBuilder sized = add_style_source(std::move(*builder),
                                          length_source(style::PropertyId::Height,
                                                        qel_util::Rc<LengthProducer>(producer)));
  // Changed after the source was built but before its entries are asked for, so a height of 5 and
  // not 2 shows that the length was not stored early.
  producer->next = 5.0f;
  auto entries = sized.style.binding->entries();
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_TRUE(style::values_equal((*entries)[0], bound_opacity(0.25f)));
  EXPECT_TRUE(style::values_equal(
      (*entries)[1], style::DeclarationEntry{style::PropertyId::Height,
                                             style::DeclaredValue(style::ValueKind::Dimension, Dimension::length(5.0f))}));
}

using BindingsDeathTest = BindingsTest;
TEST_F(BindingsDeathTest, ABindingOfADisposedSlotStops) {
  m::PropSlot label = made_slot<m::PropText>(std::nullopt);
  ElementBuilder builder = bind_signal_effect(ElementBuilder{}, label);
  // The binding is made while the slot is alive, so making it succeeds; the check fails only when
  // the binding is applied.
  r::dispose_node(label.index);
  ElementProps props;
  // A death test runs its statement in a child process and matches the message against that
  // process's error output, so this process survives to make the second check.
  EXPECT_DEATH((void)builder.prop_bindings[0]->apply(props), "a prop read or written after its owner was disposed");
  EXPECT_DEATH((void)children_slot(label.handle()), "a prop read or written after its owner was disposed");
}

}  // namespace
}  // namespace qel_core::components
