/*
 * Exercises the prop slot family against a real reactive runtime: assigning values and bindings,
 * turning slots into made signals, taking over a record's slots, and the typed updates. The
 * fixture installs a fresh runtime and a recording logger for each test, and its helpers build the
 * slot, the binding or the counting effect that a test starts from. Most checks then read the node
 * back through its handle, or count effect runs to show whether a write woke its readers. One
 * table-driven test covers the defaults and refusal names of many update members, another test
 * checks the equality rules of the value types, and a death test covers disposed slots.
 */
#include "qel_core/messages/prop_slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qel_core/reactive/reactive_slots.h"
#include "qel_util/log.h"

namespace qel_core::messages {
namespace {

namespace r = reactive;

// Keeps each record as "target|message", so a test can compare the whole log with one list and
// notice unexpected messages too. It accepts every level, leaving the filtering to the level given
// to `set_logger`.
class MessageLogger : public qel_util::log::Logger {
 public:
  bool enabled(qel_util::log::Level, std::string_view) const override { return true; }
  void log(const qel_util::log::Record& rec) override {
    messages.push_back(std::string(rec.target) + "|" + std::string(rec.message));
  }
  std::vector<std::string> messages;
};

// Puts the text in a shared heap string, in contrast to `from_static`, so tests can show that
// equality ignores how a text is stored.
SharedText shared_text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

// Slots hold only an index and a generation, so the helpers and tests work only while `rt_` is the
// current runtime.
class PropSlotTest : public ::testing::Test {
 protected:
  // Logging is reset first so that nothing left by an earlier test remains, and the runtime
  // becomes current before a test body creates its first node.
  void SetUp() override {
    qel_util::log::reset_for_testing();
    qel_util::log::set_logger(&logger_, qel_util::log::Level::Trace);
    r::set_current_runtime(&rt_);
  }
  // Both globals point at members of the fixture, so they are cleared here, before `rt_` and
  // `logger_` are destroyed.
  void TearDown() override {
    r::set_current_runtime(nullptr);
    qel_util::log::reset_for_testing();
  }
  template <class T>
  PropSlot own_slot(T value) {
    // Uses the same custom equality that `assign` gives a signal it creates, so these slots notify
    // by the same rule as those made by the family.
    r::ReactiveHandle h = r::create_signal(r::make_value<T>(std::move(value)), r::Equality::Custom, value_eq<T>);
    return {h.index, h.generation, PropSlot::Kind::OwnSignal};
  }
  // Counts the runs of an effect reading the node `h`.
  template <class T>
  void watch(r::ReactiveHandle h, int& runs) {
    // The first run happens on creation and counts, so a watcher starts at 1 and each notified
    // change adds one. The counter is captured by reference and has to live as long as the effect
    // may run.
    r::create_effect(r::NodeKind::Effect, r::make_compute([h, &runs](r::ValueRef) -> r::Computed {
                       (void)r::get<T>(h, kPropWord);
                       ++runs;
                       return r::ValueRef();
                     }));
  }
  template <class T>
  BindingRef<T> binding_over(r::ReactiveHandle source) {
    // The read happens inside the binding's own computation, so the memo built over it depends on
    // `source` and recomputes when that signal changes.
    return BindingRef<T>::make([source]() { return r::get<T>(source); });
  }

  r::ReactiveRuntime rt_;
  MessageLogger logger_;
};

// The return value of `assign` and the watcher's count are checked together: the first says a
// write took place, the second that it reached a reader.
TEST_F(PropSlotTest, AnEqualValueWritesOnceAndNaNNotifiesEveryTime) {
  PropSlot flag = own_slot<bool>(true);
  int flag_runs = 0;
  watch<bool>(flag.handle(), flag_runs);
  EXPECT_EQ(assign<bool>(flag, true), false);
  EXPECT_EQ(assign<bool>(flag, false), true);
  EXPECT_EQ(assign<bool>(flag, false), false);
  // One run at creation and one for the change from true to false; the two equal assignments add
  // nothing.
  EXPECT_EQ(flag_runs, 2);

  PropSlot number = own_slot<float>(1.0f);
  int number_runs = 0;
  watch<float>(number.handle(), number_runs);
  EXPECT_EQ(assign<float>(number, NAN), true);
  EXPECT_EQ(assign<float>(number, NAN), true);
  // One run at creation plus two NaN writes. NaN differs from itself, so the second write also
  // passes the check in `assign` and the signal's own equality.
  EXPECT_EQ(number_runs, 3);
  // +0 equals -0.
  EXPECT_EQ(assign<float>(number, 0.0f), true);
  // IEEE comparison treats the two zeros as equal, so the stored value keeps its positive sign.
  EXPECT_EQ(assign<float>(number, -0.0f), false);
}

// Follows one slot through its states: own signal, then following a binding, then made. The handle
// changes at both steps, because the binding brings a memo and the build then creates a separate
// signal.
TEST_F(PropSlotTest, ABindingBeforeTheBuildIsFollowedIntoTheMadeSignal) {
  r::ReactiveHandle source = r::create_typed_signal<uint32_t>(5);
  PropSlot slot = own_slot<uint32_t>(0);
  EXPECT_EQ(assign<uint32_t>(slot, binding_over<uint32_t>(source)), true);
  EXPECT_EQ(slot.kind, PropSlot::Kind::FollowsBinding);
  const r::ReactiveHandle memo = slot.handle();

  auto made = to_signal<uint32_t>(slot);
  ASSERT_TRUE(made);
  slot = *made;
  EXPECT_EQ(slot.kind, PropSlot::Kind::Made);
  // The made signal is a new node that starts with the memo's value, 5. An effect copies later
  // values across, so readers hold a handle that stays the same whatever feeds it.
  EXPECT_NE(slot.handle(), memo);
  EXPECT_EQ(r::get<uint32_t>(slot.handle()).value(), 5u);
  int runs = 0;
  watch<uint32_t>(slot.handle(), runs);

  // A change of the binding's input reaches the made signal.
  ASSERT_TRUE(r::write_typed<uint32_t>(source, 6));
  // The write travels from source to memo, from the memo to the follow effect, and from there into
  // the made signal, which brings the watcher from 1 run to 2.
  EXPECT_EQ(r::get<uint32_t>(slot.handle()).value(), 6u);
  EXPECT_EQ(runs, 2);
  // A plain value after the build goes into the same signal.
  EXPECT_EQ(assign<uint32_t>(slot, 9u), true);
  EXPECT_EQ(r::get<uint32_t>(slot.handle()).value(), 9u);
  EXPECT_EQ(runs, 3);

  // A later binding is refused, logged, released; the value stays.
  auto late = binding_over<uint32_t>(source);
  // `late` is passed by copy, which raises its count while the call runs. A count of 1 afterwards
  // shows that the refused binding was not kept.
  EXPECT_EQ(assign<uint32_t>(slot, late), false);
  EXPECT_EQ(late.use_count(), 1);
  // Comparing the full list also proves that none of the earlier steps logged anything.
  EXPECT_EQ(logger_.messages,
            (std::vector<std::string>{"js|a component's prop takes a binding only when its element is made"}));
  EXPECT_EQ(r::get<uint32_t>(slot.handle()).value(), 9u);
}

// An own signal needs no second node: only the kind changes, so handles taken before the build
// still reach the value. A second `to_signal` returns the slot as it is, which makes the call
// repeatable.
TEST_F(PropSlotTest, AnOwnSignalBecomesTheMadeSignalItself) {
  PropSlot slot = own_slot<bool>(true);
  auto made = to_signal<bool>(slot);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->handle(), slot.handle());
  EXPECT_EQ(made->kind, PropSlot::Kind::Made);
  auto again = to_signal<bool>(*made);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->handle(), slot.handle());
}

// The made signal does not depend on the memo staying alive. `follow` checks that its source is
// alive before reading, so a disposed memo gives neither a failure nor a write.
TEST_F(PropSlotTest, AFollowedMemoThatIsGoneLeavesTheLastValue) {
  r::ReactiveHandle source = r::create_typed_signal<uint32_t>(1);
  PropSlot slot = own_slot<uint32_t>(0);
  ASSERT_TRUE(assign<uint32_t>(slot, binding_over<uint32_t>(source)));
  const r::ReactiveHandle memo = slot.handle();
  slot = to_signal<uint32_t>(slot).value();
  // With the memo gone, nothing carries the 2 from the source any further, and the signal keeps
  // the 1 it was created with.
  r::dispose_node(memo.index);
  ASSERT_TRUE(r::write_typed<uint32_t>(source, 2));
  EXPECT_EQ(r::get<uint32_t>(slot.handle()).value(), 1u);
}

// Before the build, a plain value cannot be written into the binding's memo, so `assign` creates a
// fresh signal and points the slot there. It returns true without comparing 9 with the old value,
// because the slot has a new node.
TEST_F(PropSlotTest, APlainValueReplacesABindingByANewOwnSignal) {
  r::ReactiveHandle source = r::create_typed_signal<uint32_t>(5);
  PropSlot slot = own_slot<uint32_t>(0);
  ASSERT_TRUE(assign<uint32_t>(slot, binding_over<uint32_t>(source)));
  const r::ReactiveHandle memo = slot.handle();
  EXPECT_EQ(assign<uint32_t>(slot, 9u), true);
  EXPECT_EQ(slot.kind, PropSlot::Kind::OwnSignal);
  EXPECT_NE(slot.handle(), memo);
  EXPECT_EQ(r::get<uint32_t>(slot.handle()).value(), 9u);
  EXPECT_TRUE(rt_.alive(memo));  // stays with its owner
}

// The kind of the incoming slot decides the path: a made slot is adopted by handle, while an own
// signal only lends its value.
TEST_F(PropSlotTest, SetFromPropAdoptsMadeSlotsAndCopiesOwnValues) {
  PropSlot slot = own_slot<bool>(false);
  const PropSlot made{slot.index, slot.generation, PropSlot::Kind::Made};
  PropSlot same = made;
  // The handles are already equal, so the slot is left alone.
  ASSERT_TRUE(set_from_prop<bool>(same, made));
  EXPECT_EQ(same.handle(), made.handle());

  PropSlot other = own_slot<bool>(true);
  // Setting the kind by hand gives a made slot without going through `to_signal`, which would
  // change just the kind here as well.
  other.kind = PropSlot::Kind::Made;
  ASSERT_TRUE(set_from_prop<bool>(slot, other));
  // The whole slot is replaced, handle and kind; the node it pointed at before is neither written
  // nor disposed.
  EXPECT_EQ(slot.handle(), other.handle());
  EXPECT_EQ(slot.kind, PropSlot::Kind::Made);

  // An own slot of the new record: its value is written into this slot.
  PropSlot target = own_slot<bool>(false);
  const r::ReactiveHandle kept = target.handle();
  ASSERT_TRUE(set_from_prop<bool>(target, own_slot<bool>(true)));
  // Keeping the handle matters to anything already reading this slot: the value moves from false
  // to true in the same node, so those readers are notified.
  EXPECT_EQ(target.handle(), kept);
  EXPECT_EQ(r::get<bool>(kept).value(), true);
}

// Runs the comparison through `value_eq` on boxes, the way the signals use it, so the cast to the
// stored type is covered along with the text comparison.
TEST_F(PropSlotTest, TextsCompareByTheirBytes) {
  struct Case {
    PropText a;
    PropText b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, true},
      {ItemText::from_static("abc"), ItemText(shared_text("abc")), true},
      {ItemText::from_static("abc"), ItemText::from_static("abd"), false},
      {ItemText::from_static(""), std::nullopt, false},
  };
  for (const Case& c : cases) {
    auto a = r::make_value<PropText>(c.a);
    auto b = r::make_value<PropText>(c.b);
    EXPECT_EQ(value_eq<PropText>(*a, *b), c.equal);
  }
  auto count = r::make_value<uint32_t>(1);
  auto flag = r::make_value<bool>(true);
  // Only one of the boxes holds the requested type, which counts as a change even though 1 and
  // true would compare equal as plain values.
  EXPECT_FALSE(value_eq<uint32_t>(*count, *flag));
  EXPECT_TRUE(value_eq<PropText>(*count, *flag));  // neither is a text
}

// The typed updates over the members the components call: a box of another
// type is refused and changes nothing; no value sets the member's default.
TEST_F(PropSlotTest, UpdatesRefuseOtherTypesAndApplyDefaults) {
  // A count of 1 could convert to bool in C++, but boxes match by exact type, so it is refused and
  // the slot keeps true.
  PropSlot disabled = own_slot<bool>(true);
  auto wrong = update_bool_from_props(disabled, r::make_value<uint32_t>(1), "disabled", [] { return false; });
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "`disabled`: a value of another type");
  EXPECT_EQ(r::get<bool>(disabled.handle()).value(), true);
  // A null box is not a refusal: it writes the default false over true, hence the result true for
  // "changed".
  EXPECT_EQ(update_bool_from_props(disabled, nullptr, "disabled", [] { return false; }).value(), true);
  EXPECT_EQ(r::get<bool>(disabled.handle()).value(), false);

  PropSlot open = own_slot<OptionalBool>(OptionalBool::True);
  EXPECT_EQ(update_open_from_props(open, nullptr, "open").value(), true);
  EXPECT_EQ(r::get<OptionalBool>(open.handle()).value(), OptionalBool::None);

  PropSlot axis = own_slot<Axis>(Axis::Vertical);
  EXPECT_EQ(update_axis_from_props(axis, nullptr, Axis::Horizontal).value(), true);
  EXPECT_EQ(r::get<Axis>(axis.handle()).value(), Axis::Horizontal);
  auto f32_as_axis = update_axis_from_props(axis, r::make_value<float>(1.0f), Axis::Horizontal);
  ASSERT_FALSE(f32_as_axis);
  EXPECT_EQ(f32_as_axis.error().message, "`axis`: a value of another type");

  PropSlot total = own_slot<OptionalCount>(3u);
  EXPECT_EQ(update_total_from_props(total, nullptr).value(), true);
  EXPECT_EQ(r::get<OptionalCount>(total.handle()).value(), std::nullopt);

  PropSlot label = own_slot<PropText>(ItemText::from_static("a"));
  // The new box holds the same bytes in other storage, so the update succeeds but reports no
  // change.
  EXPECT_EQ(update_text_from_props(label, r::make_value<PropText>(ItemText(shared_text("a"))), "title").value(), false);
  EXPECT_EQ(update_text_from_props(label, nullptr, "title").value(), true);
  EXPECT_EQ(r::get<PropText>(label.handle()).value(), std::nullopt);

  // The Slider's value becomes none; its default value the single 0.
  PropSlot slider = own_slot<OptionalSliderValue>(SliderValue{.range = true, .first = 1, .second = 2});
  EXPECT_EQ(update_slider_value_from_props(slider, nullptr).value(), true);
  EXPECT_EQ(r::get<OptionalSliderValue>(slider.handle()).value(), std::nullopt);
  PropSlot slider_default = own_slot<SliderValue>(SliderValue{.first = 4});
  EXPECT_EQ(update_default_value_from_props(slider_default, nullptr).value(), true);
  EXPECT_EQ(r::get<SliderValue>(slider_default.handle()).value(), SliderValue{});
  // A slider value is refused where the optional one is expected.
  auto single = update_slider_value_from_props(slider, r::make_value<SliderValue>(SliderValue{}));
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().message, "`value`: a value of another type");
  EXPECT_EQ(r::get<OptionalSliderValue>(slider.handle()).value(), std::nullopt);

  PropSlot page = own_slot<uint32_t>(4);
  EXPECT_EQ(update_count_from_props(page, r::make_value<uint32_t>(4), "page", [] { return 0u; }).value(), false);
  // The same slot is updated under another name, which works because the name is used only in the
  // refusal text. The caller's default 5 replaces the 4.
  EXPECT_EQ(update_count_from_props(page, nullptr, "visiblePages", [] { return 5u; }).value(), true);
  EXPECT_EQ(r::get<uint32_t>(page.handle()).value(), 5u);
}

// Each member: given no value it sets its default (checked by reading the
// slot back); given a box of another type it refuses by the prop's name.
TEST_F(PropSlotTest, EveryMemberHasItsDefaultAndItsName) {
  // Slots are made by a function so that each one is created when its row runs. The updates are
  // wrapped in lambdas because the members differ in their extra arguments.
  struct Case {
    std::string name;
    std::function<PropSlot()> slot;  // a slot holding something else than the default
    std::function<UpdateResult(PropSlot&, r::ValueRef)> update;
    std::function<bool(const PropSlot&)> holds_default;
  };
  auto holds = [](auto expected) {
    return [expected](const PropSlot& slot) {
      // The type to read comes from `expected`, so a row must pass exactly the slot's type; that
      // is why the spring row wraps its value in `SpringConfig`. The read is untracked.
      return r::get<decltype(expected)>(slot.handle(), kPropWord, false).value() == expected;
    };
  };
  // Serves only as a non-null pointer that makes the callback differ from the empty one; its
  // content is not read.
  auto block = std::make_shared<int>(0);
  const std::vector<Case> cases = {
      {"itemStyle", [&] { return own_slot<ItemStyle>({StyleProp{.static_texts = {"x"}}}); },
       [](PropSlot& s, r::ValueRef v) { return update_item_style_from_props(s, std::move(v)); }, holds(ItemStyle{})},
      {"value", [&] { return own_slot<PlainText>(ItemText::from_static("a")); },
       [](PropSlot& s, r::ValueRef v) { return update_item_value_from_props(s, std::move(v)); },
       holds(ItemText::from_static(""))},
      {"detents", [&] { return own_slot<DetentList>({Detent{1, 0}}); },
       [](PropSlot& s, r::ValueRef v) { return update_detents_from_props(s, std::move(v)); }, holds(DetentList{})},
      {"defaultDetent", [&] { return own_slot<OptionalDetent>(Detent{2, 100}); },
       [](PropSlot& s, r::ValueRef v) { return update_detent_from_props(s, std::move(v), "defaultDetent"); },
       holds(OptionalDetent{})},
      {"renderItem", [&] { return own_slot<RenderItemCallback>({RenderItemCallback::Form::Script, 4, "renderItem"}); },
       [](PropSlot& s, r::ValueRef v) { return update_render_item_from_props(s, std::move(v)); },
       holds(RenderItemCallback{})},
      {"renderThumb", [&] { return own_slot<RenderThumbCallback>({RenderThumbCallback::Form::Renderer, 0, {}, block}); },
       [](PropSlot& s, r::ValueRef v) { return update_render_thumb_from_props(s, std::move(v)); },
       holds(RenderThumbCallback{})},
      {"anchor", [&] { return own_slot<PropNodeRef>({7u, nullptr}); },
       [](PropSlot& s, r::ValueRef v) { return update_described_by_from_props(s, std::move(v), "anchor"); },
       holds(PropNodeRef{})},
      {"src", [&] { return own_slot<AvatarSource>(AvatarImage{ItemText::from_static("a.png")}); },
       [](PropSlot& s, r::ValueRef v) { return update_avatar_source_from_props(s, std::move(v)); },
       holds(AvatarSource{})},
      {"revealSpring", [&] { return own_slot<SpringConfig>(std::nullopt); },
       [](PropSlot& s, r::ValueRef v) { return update_spring_from_props(s, std::move(v), Spring{.stiffness = 170}); },
       holds(SpringConfig{Spring{.stiffness = 170}})},
      {"role", [&] { return own_slot<AccessibilityRole>({3}); },
       [](PropSlot& s, r::ValueRef v) { return update_role_from_props(s, std::move(v), AccessibilityRole{}); },
       holds(AccessibilityRole{255})},
      {"orientation", [&] { return own_slot<OptionalAxis>(OptionalAxis::Vertical); },
       [](PropSlot& s, r::ValueRef v) { return update_optional_axis_from_props(s, std::move(v), "orientation"); },
       holds(OptionalAxis::None)},
      {"hitSlop", [&] { return own_slot<HitSlop>({1, 1, 1, 1}); },
       [](PropSlot& s, r::ValueRef v) { return update_hit_slop_from_props(s, std::move(v), HitSlop{}); },
       holds(HitSlop{})},
      {"align", [&] { return own_slot<Align>(Align::Start); },
       [](PropSlot& s, r::ValueRef v) { return update_align_from_props(s, std::move(v), Align::Center); },
       holds(Align::Center)},
      {"placement", [&] { return own_slot<Placement>(Placement::Bottom); },
       [](PropSlot& s, r::ValueRef v) { return update_placement_from_props(s, std::move(v), "placement", Placement::Top); },
       holds(Placement::Top)},
      {"side", [&] { return own_slot<Placement>(Placement::Left); },
       [](PropSlot& s, r::ValueRef v) { return update_placement_from_props(s, std::move(v), "side", Placement::Bottom); },
       holds(Placement::Bottom)},
      {"openWith", [&] { return own_slot<OpenWith>(OpenWith::App); },
       [](PropSlot& s, r::ValueRef v) { return update_open_with_from_props(s, std::move(v)); },
       holds(OpenWith::System)},
      {"scale", [&] { return own_slot<SliderScale>(SliderScale::Logarithmic); },
       [](PropSlot& s, r::ValueRef v) { return update_scale_from_props(s, std::move(v)); },
       holds(SliderScale::Linear)},
      {"mode", [&] { return own_slot<ScrollbarMode>(ScrollbarMode::Always); },
       [](PropSlot& s, r::ValueRef v) { return update_mode_from_props(s, std::move(v)); },
       holds(ScrollbarMode::Scrolling)},
      {"motion", [&] { return own_slot<ScrollbarMotion>({.idle = 10}); },
       [](PropSlot& s, r::ValueRef v) { return update_motion_from_props(s, std::move(v)); },
       holds(ScrollbarMotion{2000, 0, 0, 0, 0})},
      {"scroll", [&] { return own_slot<ScrollTarget>({ScrollTarget::Form::Node, 3}); },
       [](PropSlot& s, r::ValueRef v) { return update_scroll_from_props(s, std::move(v)); },
       holds(ScrollTarget{})},
      {"value", [&] { return own_slot<ProgressValue>({0.5f}); },
       [](PropSlot& s, r::ValueRef v) { return update_progress_value_from_props(s, std::move(v)); },
       holds(ProgressValue{0})},
  };
  for (const Case& c : cases) {
    PropSlot slot = c.slot();
    // Guards the row itself: a slot already at its default would make the null update report false
    // and prove nothing.
    ASSERT_FALSE(c.holds_default(slot)) << c.name;
    EXPECT_EQ(c.update(slot, nullptr).value(), true) << c.name;
    EXPECT_TRUE(c.holds_default(slot)) << c.name;
    // A plain f32 is of none of these types (a progress value included).
    auto refused = c.update(slot, r::make_value<float>(0.0f));
    ASSERT_FALSE(refused) << c.name;
    // The message must carry the row's name, which catches a member wired to the wrong prop name.
    EXPECT_EQ(refused.error().message, "`" + c.name + "`: a value of another type");
    EXPECT_TRUE(c.holds_default(slot)) << c.name;
  }
}

// Calls the operators directly, without slots, since these results decide whether an update
// writes.
TEST(PropValues, EqualityFollowsEachTypesRule) {
  auto renderer = std::make_shared<int>(0);
  // Callbacks: the same element and prop are equal, another element not.
  EXPECT_EQ((RenderItemCallback{RenderItemCallback::Form::Script, 4, "renderItem"}),
            (RenderItemCallback{RenderItemCallback::Form::Script, 4, "renderItem"}));
  EXPECT_NE((RenderItemCallback{RenderItemCallback::Form::Script, 4, "renderItem"}),
            (RenderItemCallback{RenderItemCallback::Form::Script, 5, "renderItem"}));
  // Renderers compare by pointer: both integers are 0, yet two separate allocations make the
  // callbacks unequal.
  EXPECT_NE((RenderItemCallback{RenderItemCallback::Form::Renderer, 0, {}, renderer}),
            (RenderItemCallback{RenderItemCallback::Form::Renderer, 0, {}, std::make_shared<int>(0)}));
  // Detents: the amount counts for heights and fractions only.
  EXPECT_EQ((Detent{1, 10}), (Detent{1, 20}));
  EXPECT_NE((Detent{2, 10}), (Detent{2, 20}));
  // Avatar sources: the image by identity; the second block is not compared.
  AvatarImage a{ItemText::from_static("a.png"), renderer, std::make_shared<int>(1)};
  // Differs from `a` in how the text is stored and in the last block, and neither makes them
  // unequal. The shared `renderer` pointer does count, as the replacement below shows.
  AvatarImage b{ItemText(shared_text("a.png")), renderer, nullptr};
  EXPECT_EQ(a, b);
  b.image = std::make_shared<int>(0);
  EXPECT_NE(a, b);
  // Slider values: the form counts.
  EXPECT_NE((SliderValue{.range = false, .first = 1}), (SliderValue{.range = true, .first = 1}));
  // Without a range, `second` has no meaning and is skipped, so 5 against the default still
  // compares equal.
  EXPECT_EQ((SliderValue{.range = false, .first = 1, .second = 5}), (SliderValue{.range = false, .first = 1}));
  // Scroll targets: a node by its id.
  EXPECT_EQ((ScrollTarget{ScrollTarget::Form::Node, 3, 9}), (ScrollTarget{ScrollTarget::Form::Node, 3, 0}));
  // For a pair both numbers count, so 9 against 0 is a change, whereas the node form above ignores
  // the same difference.
  EXPECT_NE((ScrollTarget{ScrollTarget::Form::Pair, 3, 9}), (ScrollTarget{ScrollTarget::Form::Pair, 3, 0}));
  // Springs: an optional field present on one side only is a change.
  EXPECT_NE((Spring{.velocity = 1.0f, .stiffness = 1}), (Spring{.stiffness = 1}));
}

// An update may move the value out of a box only when it is the sole holder. Here a second
// reference exists, so a move would empty a list that someone else still reads.
TEST_F(PropSlotTest, ABoxHeldElsewhereIsCopiedAndKeepsItsValue) {
  PropSlot slot = own_slot<PlainTextList>({});
  r::ValueRef box = r::make_value<PlainTextList>(PlainTextList{ItemText::from_static("a"), ItemText(shared_text("b"))});
  r::ValueRef also_held = box;
  EXPECT_EQ(update_text_list_from_props(slot, std::move(box)).value(), true);
  ASSERT_EQ(r::value_as<PlainTextList>(also_held)->size(), 2u);
  EXPECT_EQ((*r::value_as<PlainTextList>(also_held))[1].view(), "b");
  EXPECT_EQ(r::get<PlainTextList>(slot.handle()).value().size(), 2u);
  // The update has let go of its own reference, leaving just this one.
  EXPECT_EQ(also_held.use_count(), 1);
}

TEST_F(PropSlotTest, ATypedWriteOverwritesAnUnsharedCellInPlace) {
  PropSlot slot = own_slot<uint32_t>(1);
  // Takes the raw pointer on purpose: holding a `ValueRef` would make the cell shared and force
  // the first write into a new one.
  const r::ValueBox* cell = r::slot_value(rt_, slot.index).get();
  EXPECT_EQ(assign<uint32_t>(slot, 2u), true);
  EXPECT_EQ(r::slot_value(rt_, slot.index).get(), cell);
  r::ValueRef held = r::slot_value(rt_, slot.index);  // now shared: a new cell
  EXPECT_EQ(assign<uint32_t>(slot, 3u), true);
  EXPECT_NE(r::slot_value(rt_, slot.index).get(), cell);
  // The earlier holder still sees 2, because the write of 3 went into a separate cell.
  EXPECT_EQ(*r::value_as<uint32_t>(held), 2u);
}

using PropSlotDeathTest = PropSlotTest;
// Disposal leaves the slot's handle behind, and using it stops the process instead of returning an
// error. `EXPECT_DEATH` runs its statement in a child process, so the same stale slot can serve
// both checks.
TEST_F(PropSlotDeathTest, AStaleSlotStops) {
  PropSlot slot = own_slot<bool>(true);
  r::dispose_node(slot.index);
  EXPECT_DEATH((void)assign<bool>(slot, false), "a prop read or written after its owner was disposed");
  // The null box takes the default path, so this shows that the typed update reaches the same stop
  // through `assign`.
  EXPECT_DEATH((void)update_bool_from_props(slot, nullptr, "disabled", [] { return false; }),
               "a prop read or written after its owner was disposed");
}

}  // namespace
}  // namespace qel_core::messages
