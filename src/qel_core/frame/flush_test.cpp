// The dirty-node flush through the watch step: each prop change reaches the
// UI thread as the update that carries it, once per change, only for
// mounted elements; a view mounted later is sent what its side records
// hold.
#include "qel_core/frame/flush.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/watch.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/state/windows.h"
#include "qel_core/tree/paint_records.h"
#include "qel_core/tree/prop_records.h"
#include "qel_util/json.h"
#include "testing/capturing_logger.h"
#include "testing/recorded_json.h"

namespace qel_core::frame {
namespace {

namespace flush_kinds = messages::element_kind;
namespace flush_props = commands::testing;
using frame::testing::CoreFixture;
using frame::testing::StyleProperty;
using messages::PropKind;

constexpr std::uint8_t kFlushPagingSub = 0;
constexpr std::uint8_t kFlushSmoothWheelSub = 7;

struct FlushTest : ::testing::Test, CoreFixture {
  qel_testing::CapturingLogger logger;

  void prop(records::NodeId id, messages::PropValue value) { apply({messages::SetNativeProp{id, std::move(value)}}); }
  messages::PropValue named(PropKind kind, const char* name, messages::PropPayload payload = {}) {
    messages::PropValue v = flush_props::pv(kind, std::move(payload));
    v.name = flush_props::shared(name);
    return v;
  }
  tree::ElementNode& node(records::NodeId id) { return core.tree().element_mut(key(id)); }
  std::vector<std::string> step_only(std::string_view prefix) { return only(step(), prefix); }
  std::size_t logged(std::string_view text) const {
    std::size_t n = 0;
    for (const std::string& l : logger.lines) n += l.ends_with(text) ? 1 : 0;
    return n;
  }
};

TEST_F(FlushTest, ScrollUpdatesGoOncePerChangeAndNotForAListInItsParentsViewport) {
  create(2, flush_kinds::kScroll);
  insert(1, 2);
  // Mounted: the new view is sent its settings, details and flag.
  std::vector<std::string> first = step();
  EXPECT_EQ(only(first, "SetScrollSettings"),
            std::vector<std::string>{"SetScrollSettings 2 horizontal 0 indicator 1 bar 0 mirrored 0"});
  EXPECT_EQ(only(first, "SetScrollDetails"), std::vector<std::string>{"SetScrollDetails 2 paging 0 enabled 1 list 0 smooth 0"});
  EXPECT_EQ(only(first, "SetScrollFlag"), std::vector<std::string>{"SetScrollFlag 2 0"});

  prop(2, flush_props::pv(PropKind::Horizontal, true));
  EXPECT_EQ(step_only("SetScroll"),
            std::vector<std::string>{"SetScrollSettings 2 horizontal 1 indicator 1 bar 0 mirrored 0"});
  EXPECT_TRUE(step_only("SetScroll").empty()) << "nothing changed since";
  prop(2, flush_props::sub_pv(PropKind::ScrollGroup, kFlushPagingSub, true));
  EXPECT_EQ(step_only("SetScroll"), std::vector<std::string>{"SetScrollDetails 2 paging 1 enabled 1 list 0 smooth 0"});
  prop(2, flush_props::sub_pv(PropKind::ScrollGroup, kFlushSmoothWheelSub, true));
  EXPECT_EQ(step_only("SetScroll"), std::vector<std::string>{"SetScrollDetails 2 paging 1 enabled 1 list 0 smooth 1"});
  prop(2, flush_props::pv(PropKind::Refreshing, true));
  EXPECT_EQ(step_only("SetScroll"), std::vector<std::string>{"SetScrollFlag 2 1"});

  // A list of its own viewport is marked a list among the scroll views.
  create(3, flush_kinds::kList);
  insert(1, 3);
  EXPECT_EQ(only(step(), "SetScrollDetails"),
            std::vector<std::string>{"SetScrollDetails 3 paging 0 enabled 1 list 1 smooth 0"});

  // A list laid out in its scroll view's viewport scrolls nothing itself:
  // none of the three, while its other bits still go.
  create(4, flush_kinds::kList);
  prop(4, flush_props::pv(PropKind::Viewport, std::int64_t{1}));
  insert(2, 4);
  listen(4, records::to_byte(records::EventKind::Press));
  const std::vector<std::string> list = step();
  for (const std::string& line : list) EXPECT_FALSE(line.starts_with("SetScroll") && line.find(" 4 ") != std::string::npos) << line;
  EXPECT_EQ(only(list, "SetEventMask 4").size(), 1u);
  prop(4, flush_props::pv(PropKind::Refreshing, true));
  EXPECT_TRUE(step_only("SetScroll").empty());
}

TEST_F(FlushTest, AScrollViewsSettingsCarryTheValuesBoundToItsOffsetAndPull) {
  create(2, flush_kinds::kScroll);
  insert(1, 2);
  (void)step();
  prop(2, flush_props::pv(PropKind::ScrollValue, flush_props::record(messages::AnimatedRef{true, 9})));
  prop(2, flush_props::pv(PropKind::PullValue, flush_props::record(messages::AnimatedRef{true, 5})));
  EXPECT_EQ(step_only("SetScrollSettings"),
            std::vector<std::string>{"SetScrollSettings 2 horizontal 0 indicator 1 bar 0 mirrored 0 offset 9 pull 5"});
  // A value taken away leaves the settings without it.
  prop(2, flush_props::pv(PropKind::PullValue, std::monostate{}));
  EXPECT_EQ(step_only("SetScrollSettings"),
            std::vector<std::string>{"SetScrollSettings 2 horizontal 0 indicator 1 bar 0 mirrored 0 offset 9"});
}

TEST_F(FlushTest, AnInputsValueIsSentWithTheRevisionItWasMadeFrom) {
  create(2, flush_kinds::kInput);
  prop(2, flush_props::pv(PropKind::InputValue, flush_props::shared("abc")));
  // Not mounted yet: nothing goes, and the value waits for the view.
  EXPECT_TRUE(step_only("SetInput").empty());
  insert(1, 2);
  EXPECT_EQ(step_only("SetInput"), (std::vector<std::string>{"SetInputProps 2", "SetInputValue 2 \"abc\" 0"}));
  node(2).input()->reported_count = 3;
  prop(2, flush_props::pv(PropKind::InputValue, flush_props::shared("abcd")));
  EXPECT_EQ(step_only("SetInput"), std::vector<std::string>{"SetInputValue 2 \"abcd\" 3"});
  prop(2, flush_props::pv(PropKind::InputValue, flush_props::shared("abcd")));
  EXPECT_TRUE(step_only("SetInput").empty()) << "the same text again";
}

TEST_F(FlushTest, AnInputsPropsCarryItsScaledTextStyleAndItsAccessory) {
  create(2, flush_kinds::kInput);
  style(2, {{"fontSize", style::StyleInput::num(20)}});
  insert(1, 2);
  core.font_scale = 1.5f;
  node(2).input()->accessory_view_id = "bar";
  create(4, flush_kinds::kInputAccessory);
  prop(4, flush_props::pv(PropKind::NativeId, flush_props::shared("bar")));
  insert(1, 4);
  core.tree().invalidate_node(key(2), tree::dirty::kInputProps);
  std::optional<std::vector<records::ViewUpdate>> out = watch_step(core);
  ASSERT_TRUE(out);
  const records::SetInputProps* sent = nullptr;
  for (const records::ViewUpdate& u : *out) {
    if (const auto* p = u.get_if<records::SetInputProps>()) sent = p;
  }
  ASSERT_NE(sent, nullptr);
  EXPECT_FLOAT_EQ(sent->props->text_style.size, 30.0f) << "20 points at a font scale of 1.5";
  EXPECT_EQ(sent->props->native_bar, 1) << "no built-in bar";
  EXPECT_TRUE(sent->props->accessory_found);
  EXPECT_EQ(sent->props->accessory, 4u);
}

TEST_F(FlushTest, NativeComponentPropsAndTheirNames) {
  create(2, flush_kinds::kNative);
  insert(1, 2);
  (void)step();
  EXPECT_EQ(logged(kNativeWithoutComponent), 1u) << "its view was made";
  prop(2, named(PropKind::NativeComponentProp, "x", flush_props::record(qel_util::JsonValue(1))));
  prop(2, named(PropKind::NativeComponentProp, "y", flush_props::record(qel_util::JsonValue("on"))));
  EXPECT_EQ(step_only("SetNative"), std::vector<std::string>{"SetNativeProps 2 x=1 y=\"on\""});
  EXPECT_EQ(logged(kNativeWithoutComponent), 2u);
  // A removed prop goes as removed; an animated one travels with the
  // bindings, after the name table it refers to.
  prop(2, named(PropKind::NativeComponentProp, "x"));
  prop(2, named(PropKind::NativeAnimatedProp, "y", std::int64_t{7}));
  const std::vector<std::string> lines = step();
  EXPECT_EQ(only(lines, "SetNativeProps"), std::vector<std::string>{"SetNativeProps 2 x=removed"});
  EXPECT_EQ(only(lines, "SetNativePropNames"), std::vector<std::string>{"SetNativePropNames 2 y"});
  EXPECT_EQ(only(lines, "SetAnimationBindings"), std::vector<std::string>{"SetAnimationBindings 2 8:7"});
  EXPECT_EQ(logged(kNativeWithoutComponent), 3u) << "each flush of the element's props";
  // Named, it warns no more; the name sends every prop again, less the
  // animated one.
  prop(2, flush_props::pv(PropKind::Component, flush_props::shared("Map")));
  prop(2, named(PropKind::NativeComponentProp, "z", flush_props::record(qel_util::JsonValue(true))));
  EXPECT_EQ(step_only("SetNativeProps"), std::vector<std::string>{"SetNativeProps 2 z=true"});
  EXPECT_EQ(logged(kNativeWithoutComponent), 3u);
}

// The event mask as the view takes it: pans while the element has a pan
// handler, press kinds off while disabled, hover kinds kept for hover
// interest.
TEST_F(FlushTest, TheEventMaskFollowsPansDisablingAndHoverInterest) {
  using records::EventKind;
  auto bit = [](EventKind k) { return std::uint64_t{1} << records::to_byte(k); };
  create(2);
  insert(1, 2);
  for (EventKind k : {EventKind::Press, EventKind::PanStart, EventKind::PanEnd}) listen(2, records::to_byte(k));
  const std::uint64_t low = core.tree().element(key(2)).listeners().words[0];
  EXPECT_EQ(only(step(), "SetEventMask"), std::vector<std::string>{fmt::format("SetEventMask 2 {:x}", low)})
      << "the pan handlers are sent";
  node(2).state_bits |= tree::kStateDisabled;
  node(2).interaction_needs |= tree::kNeedHover;
  core.tree().invalidate_node(key(2), tree::dirty::kEventMask);
  const std::uint64_t expected = (low & ~bit(EventKind::Press)) | bit(EventKind::Touch) | bit(EventKind::MouseEnter) |
                                 bit(EventKind::MouseLeave);
  EXPECT_EQ(step_only("SetEventMask"), std::vector<std::string>{fmt::format("SetEventMask 2 {:x}", expected)});
}

// Pans are reported while the element has a pan handler or a pan
// activation: the flag follows both, and each change sends the event mask
// and the gesture bindings again.
TEST_F(FlushTest, ThePanFlagFollowsPanHandlersAndThePanActivation) {
  using records::EventKind;
  create(2);
  insert(1, 2);
  (void)step();
  const auto activation = [] { return flush_props::record(messages::PanActivation{.active_offset_x = 20.0f}); };
  struct Case {
    const char* what;
    std::function<void()> change;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"a PanEnd handler", [&] { listen(2, records::to_byte(EventKind::PanEnd)); }, true},
      {"the handler removed", [&] { unlisten(2, records::to_byte(EventKind::PanEnd)); }, false},
      {"a pan activation", [&] { prop(2, flush_props::pv(PropKind::PanActivation, activation())); }, true},
      {"a PanStart handler beside it", [&] { listen(2, records::to_byte(EventKind::PanStart)); }, true},
      {"the activation removed", [&] { prop(2, flush_props::pv(PropKind::PanActivation, std::monostate{})); }, true},
      {"the handler removed too", [&] { unlisten(2, records::to_byte(EventKind::PanStart)); }, false},
  };
  bool was = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    const std::vector<std::string> sent = step();
    EXPECT_EQ(node(2).pan_enabled, c.enabled);
    EXPECT_EQ(only(sent, "SetGesture").size(), was != c.enabled ? 1u : 0u) << "the bindings go when the flag turns";
    if (was != c.enabled) {
      EXPECT_EQ(only(sent, "SetEventMask").size(), 1u) << "the pan kinds come or go";
    }
    was = c.enabled;
  }
}

// The long-press delay and the pan activation reach the view as its press
// settings: at mount what was set before, then once per change; the
// activation becomes an offset pan with its direction and edge.
TEST_F(FlushTest, PressSettingsGoAtMountAndOncePerChange) {
  create(2);
  prop(2, flush_props::pv(PropKind::DelayLongPress, 200.0));
  insert(1, 2);
  EXPECT_EQ(only(step(), "SetPressSettings"), std::vector<std::string>{"SetPressSettings 2 delay 200 pan none"});
  EXPECT_TRUE(step_only("SetPressSettings").empty()) << "nothing changed";
  prop(2, flush_props::pv(PropKind::DelayLongPress, 200.0));
  EXPECT_TRUE(step_only("SetPressSettings").empty()) << "the same delay again";
  prop(2, flush_props::pv(PropKind::PanActivation,
                          flush_props::record(messages::PanActivation{.active_offset_x = 20.0f,
                                                                      .fail_offset_y = 5.0f,
                                                                      .direction = 1,
                                                                      .edge = 0})));
  EXPECT_EQ(step_only("SetPressSettings"),
            std::vector<std::string>{"SetPressSettings 2 delay 200 pan 0 active 20 - fail - 5 direction 1 edge 0"});
  prop(2, flush_props::pv(PropKind::DelayLongPress, std::monostate{}));
  prop(2, flush_props::pv(PropKind::PanActivation, std::monostate{}));
  EXPECT_EQ(step_only("SetPressSettings"), std::vector<std::string>{"SetPressSettings 2 delay none pan none"})
      << "both cleared in one update";
  create(3);
  insert(1, 3);
  EXPECT_TRUE(step_only("SetPressSettings").empty()) << "a plain element has none to send";
}

// A text right after another text in a row continues its paragraph: its
// view is told so at mount. The first text, a text after a plain view and
// texts stacked in a column do not continue one.
TEST_F(FlushTest, ATextAfterATextInARowContinuesItsParagraph) {
  struct Case {
    const char* what;
    const char* direction;
    bool text_before;
    bool continues;
  };
  const Case cases[] = {{"after a text in a row", "row", true, true},
                        {"after a text in a reversed row", "row-reverse", true, true},
                        {"after a text in a column", "column", true, false},
                        {"after a plain view in a row", "row", false, false}};
  records::NodeId next = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const records::NodeId row = next++, first = next++, first_text = next++, second = next++, second_text = next++;
    create(row);
    style(row, {{"flexDirection", style::StyleInput::str(c.direction)}});
    if (c.text_before) {
      paragraph(first, first_text, "Total: ");
    } else {
      create(first);
    }
    paragraph(second, second_text, "12");
    insert(row, first);
    insert(row, second);
    insert(1, row);
    const std::vector<std::string> sent = only(step(), "SetSemantics");
    const std::string continued = fmt::format("SetSemantics {} disabled false focusable 2 slop 0 0 0 0 selectable 2 continues", second);
    EXPECT_EQ(sent, c.continues ? std::vector<std::string>{continued} : std::vector<std::string>{});
  }
}

// Disabled, focusable, the hit slop and selectable reach the view: at mount what was set
// before, then once per change, and nothing for a plain element.
TEST_F(FlushTest, SemanticsGoAtMountAndOncePerChange) {
  create(2);
  insert(1, 2);
  EXPECT_TRUE(step_only("SetSemantics").empty()) << "a plain element has none to send";
  prop(2, flush_props::pv(PropKind::Focusable, true));
  EXPECT_EQ(step_only("SetSemantics"), std::vector<std::string>{"SetSemantics 2 disabled false focusable 1 slop 0 0 0 0 selectable 2"});
  EXPECT_TRUE(step_only("SetSemantics").empty()) << "nothing changed";
  prop(2, flush_props::pv(PropKind::HitSlop, 4.0));
  EXPECT_EQ(step_only("SetSemantics"), std::vector<std::string>{"SetSemantics 2 disabled false focusable 1 slop 4 4 4 4 selectable 2"});
  core.tree().classes().set_disabled(key(2), true);
  EXPECT_EQ(step_only("SetSemantics"), std::vector<std::string>{"SetSemantics 2 disabled true focusable 1 slop 4 4 4 4 selectable 2"});
  prop(2, flush_props::pv(PropKind::Selectable, true));
  EXPECT_EQ(step_only("SetSemantics"),
            std::vector<std::string>{"SetSemantics 2 disabled true focusable 1 slop 4 4 4 4 selectable 1"});

  // Disabled before it had a view: its mount sends it.
  create(3);
  core.tree().classes().set_disabled(key(3), true);
  EXPECT_TRUE(step_only("SetSemantics").empty());
  insert(1, 3);
  EXPECT_EQ(step_only("SetSemantics"), std::vector<std::string>{"SetSemantics 3 disabled true focusable 2 slop 0 0 0 0 selectable 2"});
}

// An overlay that names its trigger (option 13, a popover's panel) comes
// right after the trigger in the focus order: after the trigger's last
// element with a view (a text, whose spans are its text, ends the way
// down; an overlay inside the trigger has its view elsewhere). Its
// semantics go when the option is given or changes, at its mount, and
// when a change inside the trigger moves that element.
TEST_F(FlushTest, AnOverlayThatNamesItsTriggerFollowsTheTriggersLastViewInTheFocusOrder) {
  // Trigger 3 holds 5, which holds 7 and then text 9; trigger 11 holds 13
  // and then overlay 15; 17 is a leaf.
  for (records::NodeId id : {3, 5, 7, 11, 13, 17}) create(id);
  create_text(9, "go");
  create(15, flush_kinds::kOverlay);
  for (const auto& [parent, child] : {std::pair{1, 3}, {3, 5}, {5, 7}, {5, 9}, {1, 11}, {11, 13}, {11, 15}, {1, 17}}) {
    insert(parent, child);
  }
  create(21, flush_kinds::kOverlay);
  insert(1, 21);
  (void)step();
  const auto trigger = [&](std::optional<records::NodeId> node) {
    const std::int64_t word = node ? (std::int64_t{1} << 32) | *node : std::int64_t{0};
    prop(21, flush_props::sub_pv(PropKind::PopoverGroup, 13, word));
    return only(step(), "SetSemantics 21 ");
  };
  const auto after = [](std::string_view follows) {
    return std::vector<std::string>{
        fmt::format("SetSemantics 21 disabled false focusable 2 slop 0 0 0 0 selectable 2 after {}", follows)};
  };
  EXPECT_EQ(trigger(3), after("9")) << "down through the last children to the text";
  EXPECT_TRUE(trigger(3).empty()) << "nothing changed";
  EXPECT_EQ(trigger(11), after("13")) << "past the overlay inside the trigger";
  EXPECT_EQ(trigger(17), after("17")) << "a trigger without children";
  EXPECT_EQ(trigger(std::nullopt),
            std::vector<std::string>{"SetSemantics 21 disabled false focusable 2 slop 0 0 0 0 selectable 2"})
      << "no trigger: its place among its siblings";
  // Mounted again, it is sent its place again.
  (void)trigger(17);
  remove(1, 21);
  (void)step();
  insert(1, 21);
  EXPECT_EQ(only(step(), "SetSemantics 21 "), after("17"));
  // A change inside the trigger moves the place (a last child added, then
  // taken out again); a change elsewhere sends nothing.
  EXPECT_EQ(trigger(3), after("9"));
  create(19);
  insert(5, 19);
  EXPECT_EQ(only(step(), "SetSemantics 21 "), after("19")) << "a last child added";
  remove(5, 19);
  EXPECT_EQ(only(step(), "SetSemantics 21 "), after("9")) << "the last child taken out";
  create(23);
  insert(13, 23);
  EXPECT_TRUE(only(step(), "SetSemantics 21 ").empty()) << "a change outside the trigger";
}

// An element's part in its window's frame reaches its view with the rest
// of its semantics, once per change.
TEST_F(FlushTest, WindowFramePartsGoWithTheSemantics) {
  create(2);
  insert(1, 2);
  (void)step();
  prop(2, flush_props::pv(PropKind::WindowDrag, true));
  EXPECT_EQ(step_only("SetSemantics"),
            std::vector<std::string>{"SetSemantics 2 disabled false focusable 2 slop 0 0 0 0 selectable 2 window drag 1 "
                                     "control 255 resize 255"});
  prop(2, flush_props::pv(PropKind::WindowControl, std::int64_t{2}));
  prop(2, flush_props::pv(PropKind::WindowResize, std::int64_t{4}));
  EXPECT_EQ(step_only("SetSemantics"),
            std::vector<std::string>{"SetSemantics 2 disabled false focusable 2 slop 0 0 0 0 selectable 2 window drag 1 "
                                     "control 2 resize 4"});
  prop(2, flush_props::pv(PropKind::WindowResize, std::int64_t{4}));
  EXPECT_TRUE(step_only("SetSemantics").empty()) << "nothing changed";
}

TEST_F(FlushTest, AModalsLayerSettingsGoBeforeItsViewIsInserted) {
  create(2, flush_kinds::kModal);
  insert(1, 2);
  const std::vector<std::string> lines = step();
  const auto settings = std::find(lines.begin(), lines.end(), "SetLayerSettings 2");
  const auto insert = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.starts_with("InsertView 2 "); });
  ASSERT_NE(settings, lines.end());
  ASSERT_NE(insert, lines.end());
  EXPECT_LT(settings, insert);
}

TEST_F(FlushTest, AScreensHeaderOptionsGoWhenItIsMountedAndAgainAfterEachChange) {
  create(10, flush_kinds::kStack);
  insert(1, 10);
  create(11, flush_kinds::kScreen);
  prop(11, flush_props::sub_pv(PropKind::ScreenGroup, 0, flush_props::shared("Home")));
  insert(10, 11);
  EXPECT_EQ(step_only("SetSharedTransition"), std::vector<std::string>{"SetSharedTransition 11 title Home"})
      << "options set before the screen had a view";
  EXPECT_TRUE(step_only("SetSharedTransition").empty());
  prop(11, flush_props::sub_pv(PropKind::ScreenGroup, 0, flush_props::shared("Next")));
  EXPECT_EQ(step_only("SetSharedTransition"), std::vector<std::string>{"SetSharedTransition 11 title Next"});

  // A screen not mounted yet sends nothing until it is.
  create(12, flush_kinds::kScreen);
  prop(12, flush_props::sub_pv(PropKind::ScreenGroup, 0, flush_props::shared("Later")));
  EXPECT_TRUE(step_only("SetSharedTransition").empty());

  create(13, flush_kinds::kModal);
  prop(13, flush_props::sub_pv(PropKind::ScreenGroup, 0, flush_props::shared("Sheet")));
  insert(1, 13);
  EXPECT_TRUE(step_only("SetSharedTransition").empty()) << "a modal's options travel as its layer settings";
}

// A page's transition shader travels with its header options: its
// program and length once set, and a transition taken away clears them.
TEST_F(FlushTest, AScreensTransitionShaderGoesWithItsHeaderOptions) {
  core.dispatcher.shader_cache().set_compiler([](std::string_view source) -> commands::CompileResult {
    return std::make_shared<const tree::ShaderProgram>(
        tree::ShaderProgram{.source = std::make_shared<const std::string>(source)});
  });
  create(10, flush_kinds::kStack);
  insert(1, 10);
  create(11, flush_kinds::kScreen);
  insert(10, 11);
  (void)step();
  const auto sent = [&]() -> std::shared_ptr<const tree::HeaderOptions> {
    std::shared_ptr<const tree::HeaderOptions> last;
    for (const records::ViewUpdate& u : core.view_updates()) {
      if (const auto* t = u.get_if<records::SetSharedTransition>()) last = t->options;
    }
    return last;
  };
  auto shader = [](std::optional<float> ms) {
    return flush_props::pv(PropKind::TransitionShader,
                           flush_props::record(messages::TransitionShader{flush_props::shared("fade"), {}, ms}));
  };
  prop(11, shader(1500.0f));
  core.dispatcher.tree_mut().view_updates().clear();
  frame::flush_dirty_nodes(core);
  std::shared_ptr<const tree::HeaderOptions> options = sent();
  ASSERT_TRUE(options) << "a new transition sends the options again";
  ASSERT_TRUE(options->transition.shader);
  EXPECT_EQ(*options->transition.shader->program->source, "fade");
  EXPECT_EQ(options->transition.seconds, 1u);
  EXPECT_EQ(options->transition.nanoseconds, 500'000'000u);

  prop(11, flush_props::pv(PropKind::TransitionShader));
  core.dispatcher.tree_mut().view_updates().clear();
  frame::flush_dirty_nodes(core);
  options = sent();
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->transition.shader) << "taken away";
}

// An element's inline animation reaches its view's paint as the preset it
// names, whether the style comes computed beside its declarations (as the
// script sends it) or is computed here.
TEST_F(FlushTest, AnInlineAnimationReachesThePaintAsItsPreset) {
  for (const bool precomputed : {false, true}) {
    SCOPED_TRACE(precomputed ? "computed beside" : "computed here");
    const records::NodeId id = precomputed ? 3 : 2;
    create(id);
    style::StyleEntries entries;
    auto computed = std::make_shared<style::ComputedStyle>(style::make_computed_style());
    for (const StyleProperty& p : {StyleProperty{"width", style::StyleInput::num(40)},
                                   StyleProperty{"animationName", style::StyleInput::str("bounce")},
                                   StyleProperty{"animationDuration", style::StyleInput::num(4000)}}) {
      ASSERT_EQ(style::apply_object_property(entries, *computed, p.name, p.value), style::StyleObjectOutcome::Handled)
          << p.name;
    }
    messages::SetStyle command;
    command.node = id;
    command.declarations = std::move(entries);
    if (precomputed) command.precomputed = computed;
    apply({std::move(command)});
    insert(1, id);
    std::optional<records::MotionPreset> motion;
    for (const records::ViewUpdate& u : watch_step(core).value_or(std::vector<records::ViewUpdate>{})) {
      if (const auto* paint = u.get_if<records::SetPaint>(); paint && paint->node == id) motion = paint->paint->motion;
    }
    ASSERT_TRUE(motion.has_value());
    EXPECT_EQ(motion->kind, 3);
    EXPECT_EQ(motion->duration_ms, 4000);
  }
}

// The layer settings a batch sends for `id`, the last when there are several.
std::shared_ptr<const tree::LayerSettings> sent_layer_settings(
    const std::optional<std::vector<records::ViewUpdate>>& batch, records::NodeId id) {
  std::shared_ptr<const tree::LayerSettings> sent;
  if (!batch) return sent;
  for (const records::ViewUpdate& u : *batch) {
    const auto* s = u.get_if<records::SetLayerSettings>();
    if (s != nullptr && s->node == id) sent = s->settings;
  }
  return sent;
}

TEST_F(FlushTest, AModalsLayerSettingsCarryItsSingleDetentsAndItsWindow) {
  create(2, flush_kinds::kModal);
  insert(1, 2);
  std::shared_ptr<const tree::LayerSettings> sent = sent_layer_settings(watch_step(core), 2);
  ASSERT_NE(sent, nullptr);
  for (const auto& detent : sent->single_detents) EXPECT_EQ(detent, std::nullopt) << "none set";
  EXPECT_EQ(sent->target_window, records::kRootNode);

  prop(2, flush_props::sub_pv(PropKind::SheetGroup, 10, flush_props::record(messages::SheetDetent{3, 0.5f})));
  prop(2, flush_props::sub_pv(PropKind::SheetGroup, 12, flush_props::record(messages::SheetDetent{1, 0})));
  sent = sent_layer_settings(watch_step(core), 2);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->single_detents[0], std::nullopt);
  EXPECT_EQ(sent->single_detents[1], (messages::SheetDetent{3, 0.5f}));
  EXPECT_EQ(sent->single_detents[2], (messages::SheetDetent{1, 0}));
  EXPECT_EQ(sent->sheet[10], 1u);

  prop(2, flush_props::sub_pv(PropKind::SheetGroup, 10, std::monostate{}));
  sent = sent_layer_settings(watch_step(core), 2);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->single_detents[1], std::nullopt) << "a detent taken away is gone";
  EXPECT_EQ(sent->single_detents[2], (messages::SheetDetent{1, 0})) << "the others stay";

  // A modal inside a window element is presented in that window.
  core.windows.emplace(2, state::WindowRecord{"settings", true});
  create(3);
  create(4, flush_kinds::kModal);
  insert(2, 3);
  insert(3, 4);
  sent = sent_layer_settings(watch_step(core), 4);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->target_window, 2u);
}

// Sheet options given to a screen travel with its view whenever it is
// mounted; a screen without any sends no layer settings.
TEST_F(FlushTest, AScreensSheetOptionsGoWhenItIsMounted) {
  create(10, flush_kinds::kStack);
  insert(1, 10);
  create(11, flush_kinds::kScreen);
  create(12, flush_kinds::kScreen);
  prop(12, flush_props::sub_pv(PropKind::SheetGroup, 10, flush_props::record(messages::SheetDetent{3, 0.5f})));
  insert(10, 11);
  insert(10, 12);
  const std::optional<std::vector<records::ViewUpdate>> batch = watch_step(core);
  EXPECT_EQ(sent_layer_settings(batch, 11), nullptr) << "no sheet options";
  std::shared_ptr<const tree::LayerSettings> sent = sent_layer_settings(batch, 12);
  ASSERT_NE(sent, nullptr) << "options set before the screen had a view";
  EXPECT_EQ(sent->single_detents[1], (messages::SheetDetent{3, 0.5f}));

  // Taken out and mounted again, its view is sent them again.
  remove(10, 12);
  (void)step();
  insert(10, 12);
  sent = sent_layer_settings(watch_step(core), 12);
  ASSERT_NE(sent, nullptr) << "a screen mounted again";
  EXPECT_EQ(sent->single_detents[1], (messages::SheetDetent{3, 0.5f}));
}

TEST_F(FlushTest, AnElementRemovedAfterItWasMarkedSendsNothing) {
  create(2, flush_kinds::kScroll);
  insert(1, 2);
  (void)step();
  prop(2, flush_props::pv(PropKind::Refreshing, true));
  remove(1, 2);
  release(2);
  EXPECT_TRUE(step_only("SetScroll").empty());
}

using style::StyleInput;

// A card (2) of radius 12 and border 1 with the given padding holds a
// child (3) that takes its corners (unless told otherwise).
struct CornerTree : CoreFixture {
  void card(double padding, bool takes_corners = true) {
    create(2);
    style(2, {{"width", StyleInput::num(200)}, {"height", StyleInput::num(100)}, {"borderRadius", StyleInput::num(12)},
              {"borderWidth", StyleInput::num(1)}, {"borderStyle", StyleInput::str("solid")},
              {"padding", StyleInput::num(padding)}});
    create(3);
    style(3, {{"height", StyleInput::num(20)}, {"borderRadius", StyleInput::num(3)}});
    if (takes_corners) take_corners(1);
    insert(2, 3);
    insert(1, 2);
  }
  // The card with padding 4 and a radius of 20.
  void round_card() {
    style(2, {{"width", StyleInput::num(200)}, {"height", StyleInput::num(100)}, {"borderRadius", StyleInput::num(20)},
              {"borderWidth", StyleInput::num(1)}, {"borderStyle", StyleInput::str("solid")},
              {"padding", StyleInput::num(4)}});
  }
  void take_corners(std::int64_t on) {
    apply({messages::SetNativeProp{3, flush_props::pv(PropKind::ParentCorners, on)}});
  }
  // The corner radius of the child's last paint record in the next frame.
  std::vector<std::string> child_paints() { return only(step(), "SetPaint 3"); }
};
struct CornerFixture : ::testing::Test, CornerTree {};

TEST(ParentCorners, AChildTakesItsParentsCornersInsideBorderAndPadding) {
  struct Case {
    double padding;
    std::string expected;
  };
  for (const Case& c : {Case{4, "radius 7"}, Case{20, "radius 0"}}) {
    CornerTree f;
    f.card(c.padding);
    const std::vector<std::string> paints = f.child_paints();
    ASSERT_EQ(paints.size(), 1u) << c.padding;
    EXPECT_NE(paints[0].find(c.expected), std::string::npos) << paints[0];
  }
}

TEST_F(CornerFixture, ANewParentRadiusOrTheSwitchOffPaintsTheChildAgain) {
  card(4);
  (void)step();
  round_card();
  std::vector<std::string> paints = child_paints();
  ASSERT_EQ(paints.size(), 1u);
  EXPECT_NE(paints[0].find("radius 15"), std::string::npos) << paints[0];
  take_corners(0);
  paints = child_paints();
  ASSERT_EQ(paints.size(), 1u);
  EXPECT_NE(paints[0].find("radius 3"), std::string::npos) << "its own radius again: " << paints[0];
}

// A child that takes its card's corners is painted again when the card's
// radius changes, whether it took them before the first frame or only in
// a later turn, after frames in which no element took any, and after
// another flag of the child's was set and cleared.
TEST(ParentCorners, TheCardsNewRadiusReachesAChildThatTookItsCornersLate) {
  struct Case {
    const char* name;
    bool taken_late;
    bool set_flag_cleared = false;
  };
  for (const Case& c : {Case{"taken before the first frame", false}, Case{"taken in a later turn", true},
                        Case{"taken, then the node's set flag turned on and off", false, true}}) {
    SCOPED_TRACE(c.name);
    CornerTree f;
    f.card(4, !c.taken_late);
    (void)f.step();
    if (c.taken_late) {
      (void)f.step();
      f.take_corners(1);
      (void)f.step();
    }
    // An unrelated flag of the child's, cleared: it keeps following.
    if (c.set_flag_cleared) {
      for (std::int64_t on : {1, 0}) f.apply({messages::SetNativeProp{3, flush_props::pv(PropKind::NodeSetFlag, on)}});
      (void)f.step();
    }
    f.round_card();
    const std::vector<std::string> paints = f.child_paints();
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_NE(paints[0].find("radius 15"), std::string::npos) << paints[0];
  }
}

// Followers of followers: a grandchild (4) that takes the corners its
// parent (3) took from the card is painted again in the same frame as its
// parent when the card's radius changes; a child of the card that takes
// no corners (5) is not painted at all.
TEST_F(CornerFixture, AChainOfFollowersIsPaintedAgainInOneFrame) {
  card(4);
  create(4);
  style(4, {{"height", StyleInput::num(10)}});
  apply({messages::SetNativeProp{4, flush_props::pv(PropKind::ParentCorners, std::int64_t{1})}});
  insert(3, 4);
  create(5);
  style(5, {{"height", StyleInput::num(10)}});
  insert(2, 5);
  (void)step();
  round_card();
  const std::vector<std::string> lines = step();
  ASSERT_EQ(only(lines, "SetPaint 3").size(), 1u);
  const std::vector<std::string> grandchild = only(lines, "SetPaint 4");
  ASSERT_EQ(grandchild.size(), 1u);
  EXPECT_NE(grandchild[0].find("radius 15"), std::string::npos) << "the card's corners, handed on: " << grandchild[0];
  EXPECT_TRUE(only(lines, "SetPaint 5").empty());
}

// A view the mount makes is told its transform only when the record draws
// otherwise than none (steps, or an origin its own animations turn about):
// the UI thread's new view starts without one. A view that comes back to
// the tree is not new there: it is told its transform again, whatever it
// holds, since a change made while it was out went nowhere.
TEST(NewViewTransforms, GoOutOnlyWhenTheyDrawAndAlwaysForAViewThatComesBack) {
  using style::StyleInput;
  struct Case {
    const char* name;
    std::vector<StyleProperty> look;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases = {
      {"a plain box", {}, {}},
      {"a rotated box", {{"transform", StyleInput::str("rotate(10deg)")}}, {"SetTransform 2 steps 1"}},
      {"a box turning about its corner", {{"transformOrigin", StyleInput::str("0 0")}}, {"SetTransform 2 steps 0"}},
      {"a transform of no steps", {{"transform", StyleInput::str("none")}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    f.create(2);
    std::vector<StyleProperty> look = {{"width", StyleInput::num(20)}, {"height", StyleInput::num(10)},
                                       {"backgroundColor", StyleInput::str("#ff0000")}};
    look.insert(look.end(), c.look.begin(), c.look.end());
    style::StyleEntries entries;
    style::ComputedStyle scratch = style::make_computed_style();
    for (const StyleProperty& p : look) (void)style::apply_object_property(entries, scratch, p.name, p.value);
    messages::SetStyle command;
    command.node = 2;
    command.declarations = std::move(entries);
    f.apply({std::move(command)});
    f.insert(1, 2);
    const std::vector<std::string> first = f.step();
    EXPECT_EQ(CoreFixture::only(first, "CreateView 2").size(), 1u);
    EXPECT_EQ(CoreFixture::only(first, "SetPaint 2").size(), 1u);
    EXPECT_EQ(CoreFixture::only(first, "SetTransform 2"), c.sent);
  }

  // Rotated, taken out, turned straight while out, put back: the view the
  // UI thread kept still shows the rotation until it is told otherwise.
  CoreFixture f;
  f.create(2);
  f.style(2, {{"width", StyleInput::num(20)}, {"height", StyleInput::num(10)},
              {"transform", StyleInput::str("rotate(10deg)")}});
  f.insert(1, 2);
  EXPECT_EQ(CoreFixture::only(f.step(), "SetTransform 2"), std::vector<std::string>{"SetTransform 2 steps 1"});
  f.remove(1, 2);
  (void)f.step();
  f.style(2, {{"width", StyleInput::num(20)}, {"height", StyleInput::num(10)}});
  (void)f.step();
  f.insert(1, 2);
  const std::vector<std::string> back = f.step();
  EXPECT_TRUE(CoreFixture::only(back, "CreateView 2").empty()) << "the kept view is inserted again";
  EXPECT_EQ(CoreFixture::only(back, "SetTransform 2"), std::vector<std::string>{"SetTransform 2 steps 0"});
}

// Translations by a fraction of the element's size go out in pixels of its
// laid-out size, and again when that size changes.
TEST(FractionTranslations, GoOutInPixelsOfTheLaidOutSize) {
  CoreFixture f;
  f.create(2);
  f.style(2, {{"width", StyleInput::num(200)}, {"height", StyleInput::num(80)},
              {"transform", StyleInput::str("translate(50%, 25%) rotate(10deg)")}});
  f.insert(1, 2);
  using Steps = std::vector<records::NodeTransform::Step>;
  const auto last_steps = [&]() -> std::optional<Steps> {
    std::optional<Steps> out;
    if (std::optional<std::vector<records::ViewUpdate>> batch = watch_step(f.core)) {
      for (const records::ViewUpdate& u : *batch) {
        if (const auto* t = u.get_if<records::SetTransform>(); t && t->node == 2) out = t->transform->steps;
      }
    }
    return out;
  };
  EXPECT_EQ(last_steps(), (Steps{{0, 100}, {1, 20}, {5, 10}}));
  f.style(2, {{"width", StyleInput::num(100)}, {"height", StyleInput::num(40)},
              {"transform", StyleInput::str("translate(50%, 25%) rotate(10deg)")}});
  EXPECT_EQ(last_steps(), (Steps{{0, 50}, {1, 10}, {5, 10}}));
}

// A parent with a perspective shows the children that rotate about x or y
// from its centre: five steps go before their own (to the centre, the
// depth, back); a child rotating flat gets none. A new parent size or depth
// sends the record again.
TEST(ParentPerspective, ChildrenRotatingInDepthAreSeenFromTheParentsCentre) {
  CoreFixture f;
  const auto classes = [&](records::NodeId id, const char* text) {
    f.apply({messages::SetNativeProp{id, flush_props::pv(PropKind::Class, flush_props::shared(text))}});
  };
  f.box(2, 200, 100);
  classes(2, "perspective-normal");
  f.box(3, 50, 40);
  classes(3, "rotate-y-45");
  f.box(4, 50, 40);
  classes(4, "rotate-45");
  f.insert(2, 3);
  f.insert(2, 4);
  f.insert(1, 2);
  using Steps = std::vector<records::NodeTransform::Step>;
  using Sent = std::map<records::NodeId, Steps>;
  const auto sent = [&] {
    Sent out;
    if (std::optional<std::vector<records::ViewUpdate>> batch = watch_step(f.core)) {
      for (const records::ViewUpdate& u : *batch) {
        if (const auto* t = u.get_if<records::SetTransform>()) out[t->node] = t->transform->steps;
      }
    }
    return out;
  };
  // Child 3's origin (25, 20) lies 75 left of and 30 above the centre of its
  // 200 x 100 parent.
  const Steps seen{{0, 75}, {1, 30}, {10, 500}, {0, -75}, {1, -30}, {7, 45}};
  Sent first = sent();
  EXPECT_EQ(first[3], seen);
  EXPECT_EQ(first[4], (Steps{{5, 45}})) << "a rotation about z is drawn flat";
  f.style(2, {{"width", StyleInput::num(300)}, {"height", StyleInput::num(100)}});
  EXPECT_EQ(sent(), (Sent{{3, {{0, 125}, {1, 30}, {10, 500}, {0, -125}, {1, -30}, {7, 45}}}}))
      << "a wider parent moves its centre";
  classes(2, "perspective-dramatic");
  EXPECT_EQ(sent(), (Sent{{3, {{0, 125}, {1, 30}, {10, 100}, {0, -125}, {1, -30}, {7, 45}}}}));
  classes(2, "perspective-none");
  EXPECT_EQ(sent(), (Sent{{3, {{7, 45}}}})) << "without a depth it rotates flat";
}

// Elements holding one style record each get the transform record of
// their own laid-out size and place, whichever element's record was made
// first: the one in its parent's perspective is seen from the parent's
// centre, the others carry their own sizes in their fraction translations.
TEST(ParentPerspective, ElementsSharingAStyleRecordKeepTheirOwnTransformRecords) {
  CoreFixture f;
  f.box(2, 200, 100);
  f.apply({messages::SetNativeProp{2, flush_props::pv(PropKind::Class, flush_props::shared("perspective-normal"))}});
  const std::pair<records::NodeId, double> sizes[] = {{3, 50}, {5, 60}, {6, 20}, {7, 60}};
  for (const auto& [id, width] : sizes) {
    f.create(id);
    f.style(id, {{"width", StyleInput::num(width)}, {"height", StyleInput::num(40)},
                 {"transform", StyleInput::str("translateX(50%) rotateY(45deg)")}});
  }
  f.insert(2, 3);
  f.insert(1, 2);
  for (records::NodeId id : {5u, 6u, 7u}) f.insert(1, id);
  (void)watch_step(f.core);
  tree::ElementTree& tree = f.core.tree();
  // What each element's record is while it holds a copy of its own.
  std::map<records::NodeId, records::NodeTransform> own;
  for (const auto& [id, width] : sizes) {
    const auto copy = std::make_shared<const style::ComputedStyle>(*tree.element(f.key(id)).computed_style);
    tree.element_mut(f.key(id)).computed_style = copy;
    own[id] = *tree::node_transform_record(tree, f.key(id));
  }
  ASSERT_EQ(own[3].steps.size(), 7u) << "seen from the parent's centre";
  EXPECT_EQ(own[5].steps, (std::vector<records::NodeTransform::Step>{{0, 30}, {7, 45}}));
  const auto shared = std::make_shared<const style::ComputedStyle>(*tree.element(f.key(3)).computed_style);
  for (const auto& [id, width] : sizes) tree.element_mut(f.key(id)).computed_style = shared;
  for (const std::vector<records::NodeId>& order : {std::vector<records::NodeId>{3, 5, 6, 7},
                                                     std::vector<records::NodeId>{7, 6, 5, 3, 6}}) {
    for (records::NodeId id : order) EXPECT_EQ(*tree::node_transform_record(tree, f.key(id)), own[id]) << id;
  }
  EXPECT_EQ(tree::node_transform_record(tree, f.key(5)), tree::node_transform_record(tree, f.key(7)))
      << "one record for equal sizes";
}

// The translation an element of each recorded size sends for each recorded
// transform is the one a browser computed for the same box
// (testdata/percent-translations.*, recorded once).
TEST(FractionTranslations, AgreeWithTheRecordedBrowserTranslations) {
  const std::filesystem::path file =
      std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_core/frame/testdata/percent-translations.expected.json";
  const std::optional<qel_util::json::JsonValue> recorded = qel_testing::read_recorded_json(file);
  ASSERT_TRUE(recorded) << file;
  const auto* boxes = recorded->as_object()->at("boxes").as_array();
  ASSERT_TRUE(boxes && !boxes->empty());
  for (const qel_util::json::JsonValue& box : *boxes) {
    const auto& fields = *box.as_object();
    const double width = *fields.at("width").as_f64();
    const double height = *fields.at("height").as_f64();
    const std::string transform = *fields.at("transform").as_string();
    SCOPED_TRACE(transform + " of " + std::to_string(width) + " x " + std::to_string(height));
    CoreFixture f;
    f.create(2);
    f.style(2, {{"width", StyleInput::num(width)}, {"height", StyleInput::num(height)},
                {"transform", StyleInput::str(transform)}});
    f.insert(1, 2);
    std::shared_ptr<const records::NodeTransform> sent;
    if (std::optional<std::vector<records::ViewUpdate>> batch = watch_step(f.core)) {
      for (const records::ViewUpdate& u : *batch) {
        if (const auto* t = u.get_if<records::SetTransform>(); t && t->node == 2) sent = t->transform;
      }
    }
    ASSERT_TRUE(sent);
    float x = 0, y = 0;
    for (const records::NodeTransform::Step& step : sent->steps) {
      ASSERT_TRUE(step.kind == 0 || step.kind == 1) << "only pixel translations go out: " << int(step.kind);
      (step.kind == 0 ? x : y) += step.value;
    }
    EXPECT_NEAR(x, *fields.at("x").as_f64(), 1e-4);
    EXPECT_NEAR(y, *fields.at("y").as_f64(), 1e-4);
  }
}

}  // namespace
}  // namespace qel_core::frame
