// The Slider's view: the thumbs and the range placed by the displayed
// value (left to right, right to left, vertical), the thumbs' accessibility
// values and labels, gestures on the track and on the thumbs with their
// events, the controlled form during and after a drag, the keys while a
// thumb has the focus, the accessibility actions, a disabled slider, and
// the text-mode line with its "●".
#include "qel_base/slider/slider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_base/terminal/parts.h"
#include "qel_base/testing/control_fixture.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_core/components/flow/render_cache.h"
#include "qel_core/components/flow/script_render.h"
#include "qel_core/executor/key_bindings.h"
#include "qel_core/style/style_value.h"

namespace qel_base::slider {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
namespace st = qel_core::style;
namespace ex = qel_core::executor;
namespace rec = qel_core::records;
using qel_core::records::EventKind;
using P = st::PropertyId;
using Lines = std::vector<std::string>;

// Fixture for the graphical form, reused by the text-mode one. A test builds a slider, reaches its
// parts by fixed child positions, feeds them layouts, gestures, keys or events, and compares the
// raised events as text. Styles and accessibility values are read from the same root again after
// each change, so the checks also cover the view following the slider without being rebuilt.
class SliderTest : public testing::ControlFixture {
 protected:
  // Replaces the whole environment, so a flag left out goes back to false rather than keeping what
  // an earlier call set. Call it before `build`: the tests rely on the view being made under the
  // environment they chose.
  void use(qel_core::ambient::Idiom idiom, bool rtl = false, bool screen_reader = false) {
    qel_core::ambient::AmbientEnvironment environment;
    environment.os = qel_core::ambient::PlatformOs::Windows;
    environment.idiom = idiom;
    environment.rtl = rtl;
    environment.screen_reader_enabled = screen_reader;
    ASSERT_TRUE(qel_core::ambient::set_environment(rt_, environment));
  }
  // Sets every prop before asking for the view, since some props, such as the axis, are taken once
  // with it. Values are JSON texts, so a string carries its own quotes: "\"vertical\"". A missing
  // view is recorded as a failure and gives an empty builder.
  c::ElementBuilder build(std::vector<std::pair<std::string_view, std::string_view>> props) {
    registry::TableComponent& slider = make(kTypeName);
    for (const auto& [name, json] : props) set(slider, name, json);
    last_ = &slider;
    std::optional<c::ElementBuilder> root = slider.view();
    EXPECT_TRUE(root);
    return root ? std::move(*root) : c::ElementBuilder{};
  }
  // Graphical parts.
  static const c::ElementBuilder& track(const c::ElementBuilder& root) { return root.children[0]; }
  // The indicator's children come in a fixed order: the range at 0, the conditional start thumb at
  // 1, the end thumb at 2. A single value is shown by the end thumb, so that one is there in both
  // forms.
  static const c::ElementBuilder& indicator(const c::ElementBuilder& root) { return track(root).children[0]; }
  static const c::ElementBuilder& range_of(const c::ElementBuilder& root) { return indicator(root).children[0]; }
  static const c::ElementBuilder& end_thumb(const c::ElementBuilder& root) { return indicator(root).children[2]; }
  // The start thumb as its conditional child builds it, when it is there.
  static std::optional<c::ElementBuilder> start_thumb(const c::ElementBuilder& parent, size_t at) {
    // Works for any child that is a `Show`, so the renderThumb test also uses it for the wrapper
    // inside a thumb. A child of another shape fails the test, while a condition that is false
    // just gives nullopt; that lets callers assert absence without a false failure.
    const auto* flow = std::get_if<c::FlowPayload>(&parent.children[at].payload);
    EXPECT_NE(flow, nullptr);
    const auto* show = flow ? std::get_if<c::Show>(&flow->child) : nullptr;
    EXPECT_NE(show, nullptr);
    if (!show) return std::nullopt;
    // The outer result tells whether the test ran, the inner bool what it answered; both must hold
    // before the children are rendered.
    auto present = std::get<c::ConditionRef>(show->condition)->test();
    EXPECT_TRUE(present);
    if (!present || !*present) return std::nullopt;
    auto built = show->children->render();
    EXPECT_TRUE(built);
    if (!built || built->size() != 1) return std::nullopt;
    return std::move((*built)[0]);
  }
  // Whether the element's computed style holds the declaration (a text
  // form or a number of points).
  template <class Value>
  static bool declares(const c::ElementBuilder& element, P property, Value value) {
    // Reads the style binding's entries at the moment of the call, so one element can be asked
    // again after a drag or a prop change. One equal entry is enough; its place among the others
    // is not checked.
    auto entries = element.style.binding->entries();
    EXPECT_TRUE(entries);
    const st::StyleValue want = terminal::declaration(property, value);
    for (const st::StyleValue& v : entries.value_or(st::StyleEntries{}))
      if (st::values_equal(v, want)) return true;
    return false;
  }
  // Hands out the gesture held by the element's prop block, not a copy, so the tests keep the root
  // alive while they use it. The callbacks can then be driven directly, without pointer events.
  static const c::PointerGesture& gesture(const c::ElementBuilder& element) {
    const auto* block = r::value_as<c::PropBlock>(element.prop_block);
    EXPECT_NE(block, nullptr);
    EXPECT_TRUE(block->flag & c::kGestureFlag);
    return *block->gesture;
  }
  // Delivers a frame the way a finished layout would. Drags need it to turn points into values:
  // with a length of 200 for the values 0 to 100, one point is worth 0.5.
  static void lay_out(const c::ElementBuilder& element, rec::RectF frame) {
    rec::FieldList fields;
    fields.fields.push_back({qel_core::commands::kLayoutField, frame});
    fire(element, EventKind::Layout, fields);
  }
  // Applies the element's props anew on each call and picks sub-kind 1 of the accessibility group.
  // The payload is type-erased, so the cast must name the type stored under that sub-kind. The
  // returned pointer shares ownership and stays valid after the local props are gone.
  static std::shared_ptr<const m::AccessibilityValue> value_of(const c::ElementBuilder& thumb) {
    const c::ElementProps props = applied(thumb);
    const m::PropValue* v = entry(props, m::PropKind::AccessibilityGroup, 1);
    EXPECT_NE(v, nullptr);
    if (!v) return nullptr;
    return std::static_pointer_cast<const m::AccessibilityValue>(std::get<std::shared_ptr<const void>>(v->payload));
  }
  // Copies the text out, because the view points into props that end with this call. An absent
  // label reads as an empty string.
  static std::string label_of(const c::ElementBuilder& thumb) {
    const c::ElementProps props = applied(thumb);
    return props.first_text.present() ? std::string(props.first_text.view()) : "";
  }
  static bool same(const st::StyleEntries& a, const st::StyleEntries& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const st::StyleValue& x, const st::StyleValue& y) { return st::values_equal(x, y); });
  }
  // Finds the binding by its keystroke and runs it through the action number made from its id. It
  // returns straight after the command, so the loop does not go on over entries the command may
  // have changed. A key that is not bound fails the test, so a quiet press also proves that the
  // binding exists.
  void press_key(std::string_view keystroke) {
    for (const ex::KeyBinding& b : executor_->key_bindings->entries)
      if (*b.keystroke == keystroke) {
        ASSERT_TRUE(ex::run_key_command(*executor_, ex::kFirstKeyBindingAction + b.id));
        return;
      }
    FAIL() << keystroke << " is not bound";
  }
  // The events, whole numbers written without their ".0".
  Lines events() {
    // Takes the events, so each call sees those raised since the last one, and an empty result
    // means nothing new happened.
    Lines out = take_events();
    for (std::string& line : out) {
      // Only a ".0" that ends a number goes: "60.0}" becomes "60}", while "2.05" keeps its digits
      // because a "5" follows. After an erase the search resumes at the same index, where the next
      // character now stands; otherwise it steps over the two characters to move on.
      for (size_t at = line.find(".0"); at != std::string::npos; at = line.find(".0", at)) {
        const char next = at + 2 < line.size() ? line[at + 2] : '\0';
        if (next == ',' || next == ']' || next == '}') line.erase(at, 2); else at += 2;
      }
    }
    return out;
  }
  // The turn's end: the deferred calls run.
  void run_pending() {
    // Pending calls are handed over first, then run with the queued records. A controlled slider
    // drops its dragged value here, so checks placed before and after this call see different
    // values.
    ex::hand_over_pending(*executor_);
    ex::run_after_answer(*executor_, rt_, [this] { executor_->run_queued_records(); });
  }
  // The thumb render requests queued so far as "key json" lines, or
  // "-key" for a withdrawn render; taken.
  Lines take_renders() {
    Lines out;
    for (r::PendingComponentEvent& pending : rt_.component_events) {
      // The queue holds component events of several kinds; the cast gives null for those that are
      // not render requests, and they are passed over.
      auto* box = dynamic_cast<c::RenderRequestBox*>(pending.event.get());
      if (box == nullptr) continue;
      EXPECT_EQ(box->prop, "renderThumb");
      EXPECT_EQ(box->host, 7u);
      out.push_back(box->withdraw ? "-" + box->key : box->key + " " + qel_util::json::to_string(box->value));
    }
    // Empties the whole queue, including the events passed over above, so the next call reports
    // new requests only.
    rt_.component_events.clear();
    return out;
  }
  // The slider of the latest `build`, not owned here. Tests set props through it after the view
  // exists; a second `build` makes it point to the new one.
  registry::TableComponent* last_ = nullptr;
};

// With 25 on the scale of 0 to 100, the range leaves 100 - 25 = 75% free on its far side. Right to
// left mirrors the thumb to 75% from the left. The vertical axis has its maximum on top, so the
// thumb stands 75% down, and the right-to-left flag makes no difference there.
TEST_F(SliderTest, ThumbsAndRangeFollowTheValueAlongTheAxis) {
  struct Case {
    const char* name;
    const char* axis;
    bool rtl;
    // The property that places the thumb along the axis. It also tells the loop which orientation
    // to expect: `Top` means vertical.
    P thumb_side;
    const char* thumb_at;
    // The insets of the range's two ends, measured from opposite sides of the indicator.
    std::vector<std::pair<P, const char*>> range;
  } cases[] = {
      {"left to right", "\"horizontal\"", false, P::Left, "25%", {{P::Left, "0%"}, {P::Right, "75%"}}},
      {"right to left", "\"horizontal\"", true, P::Left, "75%", {{P::Left, "75%"}, {P::Right, "0%"}}},
      {"vertical never mirrors", "\"vertical\"", true, P::Top, "75%", {{P::Bottom, "0%"}, {P::Top, "75%"}}},
  };
  for (const Case& c : cases) {
    use(qel_core::ambient::Idiom::Desktop, c.rtl);
    // The thumb and range styles are there to put the slider's own placement to the test: the
    // position and transform checks below must hold with application styles present.
    const c::ElementBuilder root = build({{"axis", c.axis}, {"value", "25"}, {"thumbStyle", "{\"width\": 16}"},
                                          {"rangeStyle", "{\"height\": 4}"}});
    EXPECT_TRUE(declares(end_thumb(root), c.thumb_side, c.thumb_at)) << c.name;
    // Orientation 0 is vertical and 1 is horizontal.
    EXPECT_EQ(orientation_of(end_thumb(root)), c.thumb_side == P::Top ? 0 : 1) << c.name << ": the thumb's orientation";
    for (const auto& [side, at] : c.range) EXPECT_TRUE(declares(range_of(root), side, at)) << c.name << " range";
    EXPECT_FALSE(start_thumb(indicator(root), 1)) << c.name << ": a single value has one thumb";
    // Over the application's styles, which replace an element's own
    // declarations.
    EXPECT_TRUE(declares(end_thumb(root), P::Position, "absolute")) << c.name;
    // The percentage places the thumb's corner; moving it back by half its own size puts its
    // centre on the value, whatever width the application gives it.
    EXPECT_TRUE(declares(end_thumb(root), P::Transform, "translate(-50%, -50%)")) << c.name;
    EXPECT_TRUE(declares(range_of(root), P::Position, "absolute")) << c.name;
    EXPECT_TRUE(declares(range_of(root), std::string_view(c.axis) == "\"vertical\"" ? P::Left : P::Top, 0.0))
        << c.name << ": across the axis the range fills the indicator";
  }
}

// The track and each thumb are unnamed style groups (what lies inside them
// can follow their states); the indicator and the range are not.
TEST_F(SliderTest, TheTrackAndTheThumbsAreUnnamedStyleGroups) {
  namespace el = qel_core::element;
  const c::ElementBuilder root = build({{"value", "[20, 60]"}});
  // A group shows as a marker rule in the element's style; an empty token means it has no name. An
  // element without rules is no group.
  auto is_group = [](const c::ElementBuilder& element) {
    const el::ElementStyle style = element_style_of(element);
    if (!style.rules) return false;
    for (const el::StyleRule& rule : *style.rules) {
      if (rule.declaration.tag == el::DeclarationTag::GroupMarker && rule.declaration.token.empty()) return true;
    }
    return false;
  };
  EXPECT_TRUE(is_group(track(root)));
  EXPECT_TRUE(is_group(end_thumb(root)));
  std::optional<c::ElementBuilder> start = start_thumb(indicator(root), 1);
  ASSERT_TRUE(start);
  EXPECT_TRUE(is_group(*start));
  EXPECT_FALSE(is_group(root));
  EXPECT_FALSE(is_group(indicator(root)));
  EXPECT_FALSE(is_group(range_of(root)));
}

TEST_F(SliderTest, TheStartThumbComesWithARangeAndTheThumbsAnnounceRangesStoppingAtEachOther) {
  // The value is given in reverse, [60, 20], yet the start thumb must stand at 20 and the end
  // thumb at 60: the thumbs follow the sorted pair.
  const c::ElementBuilder root =
      build({{"value", "[60, 20]"}, {"accessibilityLabel", "\"Price\""}});
  std::optional<c::ElementBuilder> start = start_thumb(indicator(root), 1);
  ASSERT_TRUE(start) << "a range shows both thumbs";
  EXPECT_TRUE(declares(*start, P::Left, "20%"));
  EXPECT_TRUE(declares(end_thumb(root), P::Left, "60%"));
  auto first = value_of(*start);
  auto second = value_of(end_thumb(root));
  ASSERT_TRUE(first && second);
  // Each thumb announces the span it can really move in: the start from the minimum 0 up to the
  // end's 60, the end from the start's 20 up to the maximum 100.
  EXPECT_EQ(std::tuple(first->min, first->max, first->now), std::tuple(0.0f, 60.0f, 20.0f));
  EXPECT_EQ(**first->text, "20");
  EXPECT_EQ(std::tuple(second->min, second->max, second->now), std::tuple(20.0f, 100.0f, 60.0f));
  EXPECT_EQ(**second->text, "60");
  EXPECT_EQ(label_of(*start), "Price") << "without its own label the start thumb takes the slider's";
  set(*last_, "startAccessibilityLabel", "\"From\"");
  EXPECT_EQ(label_of(*start), "From");
  EXPECT_EQ(role_of(*start), 9);
  EXPECT_EQ(orientation_of(*start), 1) << "both thumbs are horizontal";
  set(*last_, "axis", "\"vertical\"");
  EXPECT_EQ(orientation_of(end_thumb(root)), 1) << "the axis is taken once, with the view";

  set(*last_, "value", "40");
  EXPECT_FALSE(start_thumb(indicator(root), 1)) << "back to one value: the start thumb goes";
}

// The indicator is 200 points long for 100 values, so moving 20 points from 50 gives 60, 21 points
// give 60.5, which snaps to 61, and 40 points give 70. The moves are distances from the press, not
// from the previous move.
TEST_F(SliderTest, DraggingAThumbProposesSnappedValuesAndEndsOnce) {
  const c::ElementBuilder root = build({{"defaultValue", "50"}});
  lay_out(indicator(root), {0, 0, 200, 10});
  const c::PointerGesture& thumb = gesture(end_thumb(root));
  ASSERT_TRUE(thumb.claim());
  // Where on the thumb the press lands does not count: the value changes with the distance moved,
  // so the thumb does not jump to the pointer.
  thumb.start(3, 3);
  thumb.end();
  EXPECT_EQ(events(), Lines{}) << "a press and release on a thumb raise nothing";

  thumb.start(3, 3);
  thumb.move(0.4f, 0);
  EXPECT_EQ(events(), Lines{}) << "50.2 snaps back to 50";
  thumb.move(20, 7);
  thumb.move(21, 7);
  thumb.move(40, 0);
  EXPECT_TRUE(declares(end_thumb(root), P::Left, "70%"));
  thumb.end();
  // One "change" per new snapped value, then a single "changeEnd" carrying the last one.
  EXPECT_EQ(events(), (Lines{"change {\"value\":60}", "change {\"value\":61}", "change {\"value\":70}",
                                  "changeEnd {\"value\":70}"}));
  run_pending();
  EXPECT_TRUE(declares(end_thumb(root), P::Left, "70%")) << "uncontrolled: the slider kept the value";
}

TEST_F(SliderTest, ATrackPressMovesTheNearerThumbAndAControlledSliderReturnsToItsValue) {
  const c::ElementBuilder root = build({{"value", "[20, 60]"}});
  // The frame starts at x = 10, and the presses are given in the same coordinates, so the offset
  // has to be taken off: (90 - 10) / 200 is 40%.
  lay_out(indicator(root), {10, 0, 200, 10});
  const c::PointerGesture& on_track = gesture(track(root));
  // At exactly the same distance from both thumbs the end thumb wins, giving [20,40].
  on_track.start(10 + 80, 5);  // the value 40, the thumbs' midpoint
  on_track.end();
  EXPECT_EQ(events(), (Lines{"change {\"value\":[20,40]}", "changeEnd {\"value\":[20,40]}"}));
  // Lets the controlled slider fall back to [20, 60]; the next press is meant to be measured
  // against those thumbs and not the dragged pair.
  run_pending();
  // 79 of 200 points is 39.5: that is nearer to 20 than to 60, so the start thumb is chosen, and
  // the value then snaps to 40.
  on_track.start(10 + 79, 5);
  EXPECT_EQ(events(), Lines{"change {\"value\":[40,60]}"}) << "just below the midpoint: the start thumb";
  std::optional<c::ElementBuilder> start = start_thumb(indicator(root), 1);
  ASSERT_TRUE(start);
  EXPECT_TRUE(declares(*start, P::Left, "40%")) << "the dragged value shows during the gesture";
  on_track.end();
  EXPECT_TRUE(declares(*start, P::Left, "40%")) << "and until the script had its turn";
  run_pending();
  EXPECT_TRUE(declares(*start, P::Left, "20%")) << "the script never answered: back to `value`";
}

// Both thumbs stand at 30 and the end thumb is the one pressed, yet the first movement decides
// which moves. 10 of 200 points are worth 5: down lowers the start to 25, up raises the end to 35.
// This keeps the pair in order either way.
TEST_F(SliderTest, ARangeWithTogetherThumbsMovesTheThumbOfTheFirstDirection) {
  for (const auto& [dy, want] : {std::pair{10.0f, "change {\"value\":[25,30]}"}, {-10.0f, "change {\"value\":[30,35]}"}}) {
    const c::ElementBuilder root = build({{"defaultValue", "[30, 30]"}, {"axis", "\"vertical\""}});
    lay_out(indicator(root), {0, 0, 10, 200});
    const c::PointerGesture& thumb = gesture(end_thumb(root));
    thumb.start(0, 0);
    thumb.move(0, dy);
    EXPECT_EQ(events(), Lines{want}) << "down moves the start thumb, up the end";
    thumb.end();
    // Drops the "changeEnd" so that the next round compares its own events only.
    take_events();
  }
}

TEST_F(SliderTest, KeysStepTheFocusedThumbAndMirrorRightToLeft) {
  use(qel_core::ambient::Idiom::Desktop, true);
  const c::ElementBuilder root = build({{"defaultValue", "[20, 60]"}});
  EXPECT_TRUE(executor_->key_bindings->entries.empty()) << "no keys while no thumb has the focus";
  // Focus is what binds the keys, and the bindings act on the thumb that received it, here the end
  // thumb.
  fire(end_thumb(root), EventKind::Focus);
  press_key("left");
  EXPECT_EQ(events(), (Lines{"change {\"value\":[20,61]}", "changeEnd {\"value\":[20,61]}"}))
      << "right to left: left increments";
  // Home aims for the minimum, but the end thumb may not pass the start, so it lands on 20 and not
  // on 0.
  press_key("home");
  EXPECT_EQ(events(), (Lines{"change {\"value\":[20,20]}", "changeEnd {\"value\":[20,20]}"}))
      << "the end thumb stops at the start";
  // A step that leaves the value as it was raises neither "change" nor "changeEnd".
  press_key("down");
  EXPECT_EQ(events(), Lines{}) << "already at the other thumb";
  fire(end_thumb(root), EventKind::Blur);
  EXPECT_TRUE(executor_->key_bindings->entries.empty());
}

TEST_F(SliderTest, AccessibilityActionsStepAndADisabledSliderIgnoresEverything) {
  // 2.5 lies between two steps, so an increment goes to the next one, 3, rather than adding a
  // whole step to reach 3.5.
  const c::ElementBuilder root = build({{"defaultValue", "2.5"}});
  rec::FieldList action;
  action.fields.push_back({"actionName", std::string("increment")});
  fire(end_thumb(root), EventKind::AccessibilityAction, action);
  EXPECT_EQ(events(), (Lines{"change {\"value\":3}", "changeEnd {\"value\":3}"})) << "first onto the grid";
  action.fields[0].value = std::string("activate");
  fire(end_thumb(root), EventKind::AccessibilityAction, action);
  EXPECT_EQ(events(), Lines{}) << "other actions do nothing";

  set(*last_, "disabled", "true");
  action.fields[0].value = std::string("decrement");
  fire(end_thumb(root), EventKind::AccessibilityAction, action);
  fire(end_thumb(root), EventKind::Focus);
  // `press_key` fails on an unbound key, so this also shows that a disabled slider still binds its
  // keys on focus; the press simply has no effect.
  press_key("right");
  // Refusing the claim keeps the gesture from starting at all. The prop was set after the view was
  // made, so the claim must read it at the time of the press.
  EXPECT_FALSE(gesture(end_thumb(root)).claim());
  EXPECT_FALSE(gesture(track(root)).claim());
  EXPECT_EQ(events(), Lines{});
}

// The same drag of 10 points out of 100, from 50 to 60, runs without and with a screen reader.
// Without one, the announced value stays at 50 until the gesture is over and the turn has ended;
// with one, it follows each move.
TEST_F(SliderTest, TheAccessibilityValueHoldsStillDuringADragWithoutAScreenReader) {
  for (const bool reader : {false, true}) {
    use(qel_core::ambient::Idiom::Desktop, false, reader);
    const c::ElementBuilder root = build({{"defaultValue", "50"}});
    lay_out(indicator(root), {0, 0, 100, 10});
    EXPECT_EQ(value_of(end_thumb(root))->now, 50.0f);
    const c::PointerGesture& thumb = gesture(end_thumb(root));
    thumb.start(0, 0);
    thumb.move(10, 0);
    EXPECT_EQ(value_of(end_thumb(root))->now, reader ? 60.0f : 50.0f) << "screen reader " << reader;
    thumb.end();
    run_pending();
    EXPECT_EQ(value_of(end_thumb(root))->now, 60.0f);
    take_events();
  }
}

TEST_F(SliderTest, RenderThumbAsksOnceAThumbAndPlacesTheRenderOverIt) {
  const c::ElementBuilder root = build({{"value", "50"}, {"renderThumb", "true"}});
  // The key names the thumb and the record says which end it is. The request is queued by building
  // the view, before anything looks at the wrapper.
  EXPECT_EQ(take_renders(), Lines{R"(end {"start":false})"}) << "a single value's thumb is not the start";
  std::optional<c::ElementBuilder> wrapper = start_thumb(end_thumb(root), 0);
  ASSERT_TRUE(wrapper) << "the thumb's one child while a function is given";
  // Zero insets on all four sides stretch the wrapper over the thumb, and without pointer events a
  // press goes through to the thumb's own gesture.
  for (const auto& want : {terminal::declaration(P::Position, "absolute"), terminal::declaration(P::Top, 0.0),
                           terminal::declaration(P::Right, 0.0), terminal::declaration(P::Bottom, 0.0),
                           terminal::declaration(P::Left, 0.0), terminal::declaration(P::PointerEvents, "none")}) {
    EXPECT_TRUE(std::ranges::any_of(wrapper->style.entries, [&](const st::StyleValue& v) { return st::values_equal(v, want); }))
        << "the wrapper covers the thumb and never takes the pointer";
  }
  const c::ElementProps wrapper_props = applied(*wrapper);
  const m::PropValue* hidden = entry(wrapper_props, m::PropKind::AccessibilityGroup, pressable::kElementsHiddenSubKind);
  ASSERT_NE(hidden, nullptr);
  EXPECT_TRUE(std::get<bool>(hidden->payload)) << "the thumb itself is the accessibility element";
  ASSERT_EQ(wrapper->children.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<c::FlowPayload>(wrapper->children[0].payload)) << "the render's slot content";
  EXPECT_EQ(orientation_of(end_thumb(root)), 1) << "the thumb keeps its own description";

  // The record of a thumb does not follow the value.
  set(*last_, "value", "70");
  // The record holds only `start`, which a new value leaves unchanged, so no second render is
  // asked for.
  EXPECT_EQ(take_renders(), Lines{});
  set(*last_, "value", "[20, 60]");
  // This call is also what builds the start thumb here, so it has to come before the requests are
  // taken.
  ASSERT_TRUE(start_thumb(indicator(root), 1));
  EXPECT_EQ(take_renders(), Lines{R"(start {"start":true})"}) << "the start thumb of the range";

  // Cleared: the thumbs lose their child and the renders go back at the
  // frame update; given again, both render anew.
  set(*last_, "renderThumb", "null");
  EXPECT_FALSE(start_thumb(end_thumb(root), 0));
  EXPECT_EQ(take_renders(), Lines{}) << "given back only at the frame update";
  c::hand_back_releases();
  Lines gone = take_renders();
  // Sorted because the order in which the two thumbs hand back their renders is not part of what
  // is checked.
  std::ranges::sort(gone);
  EXPECT_EQ(gone, (Lines{"-end", "-start"}));
  set(*last_, "renderThumb", "true");
  EXPECT_TRUE(start_thumb(end_thumb(root), 0));
  Lines again = take_renders();
  std::ranges::sort(again);
  EXPECT_EQ(again, (Lines{R"(end {"start":false})", R"(start {"start":true})"}));
  // Cleared and given again within one turn: the renders stay.
  set(*last_, "renderThumb", "null");
  set(*last_, "renderThumb", "true");
  // The release was taken back before the frame update, so there is nothing left to withdraw and
  // no new request either.
  c::hand_back_releases();
  EXPECT_EQ(take_renders(), Lines{});
}

// ---- text mode ------------------------------------------------------------------

class SliderTextTest : public SliderTest {
 protected:
  // The environment must change after the base fixture is set up, as `use` works on its runtime.
  // Tests that need right to left call `use` again.
  void SetUp() override {
    SliderTest::SetUp();
    use(qel_core::ambient::Idiom::Terminal);
  }
  // Text mode has its own tree: the root's first child is the pressable area, which holds the
  // rail. In the rail the line is child 1 and the end thumb child 3, so the graphical accessors
  // above do not fit here.
  static const c::ElementBuilder& rail(const c::ElementBuilder& root) { return root.children[0].children[0]; }
  static const c::ElementBuilder& line(const c::ElementBuilder& root) { return rail(root).children[1]; }
  // Writes the line's parts between bars, in drawing order: light, heavy, light. An empty part
  // leaves two bars together, so a line without cells reads "||||".
  static std::string runs(const c::ElementBuilder& root) {
    std::string out;
    for (const c::ElementBuilder& part : line(root).children) out += "|" + text_of(part);
    return out + "|";
  }
};

// The cells are several bytes long in UTF-8, so they are repeated as strings and not as single
// characters.
std::string repeat(std::string_view cell, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += cell;
  return out;
}
const std::string kH = "\u2501", kL = "\u2500";

// A cell is 9 points wide. On 10 cells, 50 falls on 0.5 * 9 = 4.5, rounded to cell 5, so cells 0
// to 5 are heavy and the thumb stands at 45. Mirrored, that cell becomes 9 - 5 = 4. On 11 cells,
// 20 and 60 are cells 2 and 6, which makes five heavy cells with both ends counted.
TEST_F(SliderTextTest, TheLineIsHeavyOverTheValueAndTheDotSitsOnItsLastCell) {
  struct Case {
    const char* name;
    bool rtl;
    const char* value;
    float width;
    std::string runs;
    double thumb_left;
  } cases[] = {
      {"10 cells at 50", false, "50", 90, "||" + repeat(kH, 6) + "|" + repeat(kL, 4) + "|", 5 * 9},
      {"mirrored", true, "50", 90, "|" + repeat(kL, 4) + "|" + repeat(kH, 6) + "||", 4 * 9},
      {"a range on 11 cells", false, "[20, 60]", 99,
       "|" + repeat(kL, 2) + "|" + repeat(kH, 5) + "|" + repeat(kL, 4) + "|", 6 * 9},
      {"9.996 cells count as 10", false, "50", 89.964f, "||" + repeat(kH, 6) + "|" + repeat(kL, 4) + "|", 5 * 9},
      {"below one cell: nothing", false, "50", 8, "||||", 0},
  };
  for (const Case& c : cases) {
    use(qel_core::ambient::Idiom::Terminal, c.rtl);
    const c::ElementBuilder root = build({{"value", c.value}, {"trackClass", "\"ignored\""}});
    EXPECT_EQ(runs(root), "||||") << c.name << ": no cells before the first layout";
    // 89.964 points are 9.996 cells, which must count as 10 or a small layout error would cost a
    // whole cell. A width of 8 holds no cell, so the line stays empty and the thumb at 0.
    lay_out(rail(root), {0, 0, c.width, 18});
    EXPECT_EQ(runs(root), c.runs) << c.name;
    const c::ElementBuilder& thumb = rail(root).children[3];
    EXPECT_TRUE(declares(thumb, P::Left, c.thumb_left)) << c.name;
    EXPECT_EQ(text_of(thumb.children[0]), "\u25CF");
  }
}

TEST_F(SliderTextTest, AVerticalLineStandsOneCellALineWithTheMaximumOnTop) {
  const c::ElementBuilder root = build({{"value", "50"}, {"axis", "\"vertical\""}});
  lay_out(rail(root), {0, 0, 9, 4 * 18});
  // Four rows of 18 points: 50 is 0.5 * 3 = 1.5, rounded to cell 2 from the bottom. That leaves
  // one light row above three heavy ones and puts the thumb on row 3 - 2 = 1, at 18 points. Line
  // breaks stand only between the cells of one part.
  EXPECT_EQ(runs(root), "|\u2502|\u2503\n\u2503\n\u2503||") << "cell 2 of 0 to 3 is the last heavy one";
  EXPECT_TRUE(declares(rail(root).children[3], P::Top, 18.0)) << "cell 2 of 4 counts from the bottom";
  EXPECT_EQ(orientation_of(rail(root).children[3]), 0) << "the text-mode thumb announces its axis too";
}

TEST_F(SliderTextTest, APressOnTheAreaMapsThroughTheRailAndRedrawsTheLine) {
  const c::ElementBuilder root = build({{"defaultValue", "0"}});
  lay_out(rail(root), {0, 0, 90, 18});
  // The gesture belongs to the area but the frame was given to the rail, so the press at 45 of the
  // rail's 90 points must come out as 50.
  const c::PointerGesture& area = gesture(root.children[0]);
  ASSERT_TRUE(area.claim());
  area.start(45, 9);
  area.end();
  EXPECT_EQ(events(), (Lines{"change {\"value\":50}", "changeEnd {\"value\":50}"}));
  EXPECT_EQ(runs(root), "||" + repeat(kH, 6) + "|" + repeat(kL, 4) + "|");
}

TEST_F(SliderTextTest, RenderThumbChangesNothing) {
  const c::ElementBuilder root = build({{"value", "50"}, {"renderThumb", "true"}});
  EXPECT_EQ(take_renders(), Lines{});
  EXPECT_EQ(rail(root).children[3].children.size(), 1u) << "the dot alone";
}

TEST_F(SliderTextTest, TheDotTakesTheMarkColourWhileFocusedAndEnabled) {
  const c::ElementBuilder root = build({{"value", "50"}});
  const c::ElementBuilder& dot = rail(root).children[3].children[0];
  // Computes the style afresh on each call; the dot is one and the same element throughout.
  auto colour = [&] { return element_style_of(dot); };
  const qel_core::element::ElementStyle plain = colour();
  EXPECT_TRUE(qel_core::element::styles_equal(plain, terminal::tone_style(terminal::Tone::Plain).value()));
  // The focus goes to the thumb, which takes it on behalf of the dot inside. No blur follows, so
  // the last check shows that being disabled outweighs a focus that is still held.
  fire(rail(root).children[3], EventKind::Focus);
  const qel_core::element::ElementStyle focused = colour();
  EXPECT_TRUE(qel_core::element::styles_equal(focused, terminal::tone_style(terminal::Tone::Mark).value()));
  EXPECT_FALSE(qel_core::element::styles_equal(plain, focused));
  set(*last_, "disabled", "true");
  EXPECT_TRUE(qel_core::element::styles_equal(colour(), plain)) << "disabled keeps the foreground colour";
}

}  // namespace
}  // namespace qel_base::slider
