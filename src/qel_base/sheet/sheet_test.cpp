/*
 * Builds sheets from JSON props, renders their conditional parts by hand into a modal, a backdrop
 * and a panel, then fires events at those elements and checks the built props and the events
 * queued for the script. The helpers work on root_, which holds the latest sheet's view, so
 * another sheet() call replaces what mounted() and tree() look at. After a change to props or
 * environment, settle() runs before the result is checked.
 */
#include "qel_base/sheet/sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_base/testing/control_fixture.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/executor/task.h"
#include "qel_core/style/computed_style.h"
#include "qel_core/style/style_value.h"

namespace qel_base::sheet {
namespace {

namespace ex = qel_core::executor;
namespace c = qel_core::components;
namespace amb = qel_core::ambient;
namespace st = qel_core::style;
using qel_core::records::EventKind;

// A Sheet made from its row and viewed, its conditional parts rendered as
// the component runtime would.
class SheetViewTest : public testing::ControlFixture {
 protected:
  // The request runner drops the records it is handed. The 900 by 900 window with no keyboard is
  // the base for the pixel numbers in the tests.
  void SetUp() override {
    ControlFixture::SetUp();
    executor_->set_request_runner([](ex::TaskRecord) {});
    environment({900, 900}, 0);
  }
  void TearDown() override {
    root_ = {};
    made_.clear();
    ControlFixture::TearDown();
  }
  // Starts from a default environment and not the current one, so a field left out here, such as
  // reduce_motion, goes back to its default. The settle() called in this class is the fixture's,
  // not the sheet's function of that name.
  void environment(amb::Size size, float keyboard) {
    amb::AmbientEnvironment e;
    e.window_size = size;
    e.keyboard_height = keyboard;
    ASSERT_TRUE(amb::set_environment(rt_, e));
    settle();
  }
  // Each prop is a name and its JSON text, so a string value carries its own quotes. The returned
  // component can still be changed after the view is built, which is how tests set a prop or fill
  // a slot later.
  registry::TableComponent& sheet(std::vector<std::pair<std::string, std::string>> props) {
    registry::TableComponent& s = make(kTypeName);
    for (const auto& [name, json] : props) set(s, name, json);
    s.has_children(true);
    root_ = *s.view();
    settle();
    return s;
  }
  static const c::Show& show_of(const c::ElementBuilder& b) {
    return std::get<c::Show>(std::get<c::FlowPayload>(b.payload).child);
  }
  // Tests the condition at the moment of the call; a false one without a fallback gives an empty
  // list. The result is a snapshot, so a test renders again after changing what the condition
  // reads.
  static std::vector<c::ElementBuilder> render(const c::ElementBuilder& b) {
    const c::Show& show = show_of(b);
    const bool on = *std::get<c::ConditionRef>(show.condition)->test();
    if (on) return *show.children->render();
    return show.fallback ? *show.fallback->render() : std::vector<c::ElementBuilder>{};
  }
  bool mounted() { return *std::get<c::ConditionRef>(show_of(root_.children.at(0)).condition)->test(); }
  // The modal, then the backdrop and the panel.
  std::vector<c::ElementBuilder> tree() {
    // Needs a mounted sheet: otherwise render gives an empty list and at(0) throws. The modal's
    // content is rendered before the modal is moved to the front, because the move takes its
    // children along.
    std::vector<c::ElementBuilder> modal = render(root_.children.at(0));
    EXPECT_EQ(modal.size(), 1u);
    std::vector<c::ElementBuilder> out = render(modal.at(0).children.at(0));
    out.insert(out.begin(), std::move(modal.at(0)));
    return out;
  }
  static std::optional<float> last_max_height(const st::StyleEntries& entries) {
    std::optional<float> out;
    for (const st::StyleValue& v : entries) {
      const auto* d = std::get_if<st::DeclarationEntry>(&v);
      if (!d || d->property != st::PropertyId::MaxHeight) continue;
      if (const auto* l = std::get_if<st::LengthPercentageAuto>(&d->value.payload)) out = l->value;
    }
    return out;
  }
  // The last max height of the panel's base and computed entries (the
  // script's own style is bound apart).
  static std::optional<float> max_height(const c::ElementBuilder& panel) {
    st::StyleEntries all = panel.style.entries;
    if (panel.style.binding) {
      std::expected<st::StyleEntries, r::Failure> computed = panel.style.binding->entries();
      EXPECT_TRUE(computed);
      if (computed) all.insert(all.end(), computed->begin(), computed->end());
    }
    return last_max_height(all);
  }
  static const m::PanBinding* pan_of(const c::ElementBuilder& panel) {
    // Static because the returned pointer leads into a payload these props keep alive. Each call
    // overwrites them, so use a result before the next call and do not store it.
    static c::ElementProps props;
    props = applied(panel);
    const m::PropValue* v = entry(props, m::PropKind::Pan);
    if (!v) return nullptr;
    return static_cast<const m::PanBinding*>(std::get<std::shared_ptr<const void>>(v->payload).get());
  }

  c::ElementBuilder root_;
};

TEST_F(SheetViewTest, AClosedSheetBuildsNothingAndOpeningMountsTheModal) {
  sheet({});
  EXPECT_FALSE(mounted());
  sheet({{"defaultOpen", "true"}});
  ASSERT_TRUE(mounted());
  const std::vector<c::ElementBuilder> t = tree();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].element_kind, std::optional<uint8_t>(9)) << "a modal";
  EXPECT_EQ(t[1].element_kind, std::optional<uint8_t>(16)) << "the backdrop overlay";
  EXPECT_EQ(t[2].element_kind, std::optional<uint8_t>(16)) << "the panel overlay";
  const c::ElementProps& backdrop = t[1].props;
  const m::PropValue* focusable = entry(backdrop, m::PropKind::Focusable);
  ASSERT_NE(focusable, nullptr);
  EXPECT_EQ(std::get<bool>(focusable->payload), false);
}

// The panel's own and computed declarations, as its element's style takes
// them: each one accepted, absolutely placed on the bottom edge, as tall
// as the tallest detent (large: the whole 900 px window).
TEST_F(SheetViewTest, ThePanelIsPlacedOnItsEdgeAtTheTallestDetentsHeight) {
  sheet({{"defaultOpen", "true"}, {"detents", R"(["medium", "large"])"}});
  const std::vector<c::ElementBuilder> t = tree();
  ASSERT_EQ(t.size(), 3u);
  const c::ElementBuilder& panel = t[2];
  st::StyleEntries all = panel.style.entries;
  ASSERT_TRUE(panel.style.binding);
  std::expected<st::StyleEntries, r::Failure> computed = panel.style.binding->entries();
  ASSERT_TRUE(computed);
  all.insert(all.end(), computed->begin(), computed->end());
  // The computed entries were appended after the base ones, so they win where both set a property.
  st::ComputedStyle style = st::make_computed_style();
  for (const st::StyleValue& v : all) {
    const auto* d = std::get_if<st::DeclarationEntry>(&v);
    if (!d) continue;
    EXPECT_EQ(st::apply_declaration(style, d->property, d->value), st::ApplyResult::Applied)
        << "property " << static_cast<int>(d->property);
  }
  EXPECT_EQ(style.position, st::PositionKind::Absolute);
  EXPECT_EQ(style.inset.bottom, st::LengthPercentageAuto::length(0.0f));
  EXPECT_EQ(style.inset.left, st::LengthPercentageAuto::length(0.0f));
  EXPECT_EQ(style.height, st::Dimension::length(900.0f));
}

// The prop changes after the view was built, so the mount has to come from the effect that follows
// `open`, not from the first build.
TEST_F(SheetViewTest, AControlledSheetMountsWhenItsOpenPropTurnsTrue) {
  registry::TableComponent& s = sheet({});
  EXPECT_FALSE(mounted());
  set(s, "open", "true");
  settle();
  EXPECT_TRUE(mounted());
  EXPECT_EQ(take_events(), std::vector<std::string>{}) << "the script's own change is not an open change";
}

// `cancel` comes before the open change in both cases, and the reason tells which element got the
// event. Neither sheet is given a layout, so no "open" or "close" is expected beside them.
TEST_F(SheetViewTest, EscapeAndTheBackdropCloseWithTheirReasons) {
  sheet({{"defaultOpen", "true"}});
  std::vector<c::ElementBuilder> t = tree();
  fire(t[0], EventKind::RequestClose);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"cancel null", R"(openChange {"open":false,"reason":"cancel"})"}));
  sheet({{"defaultOpen", "true"}});
  (void)take_events();
  t = tree();
  fire(t[1], EventKind::Press);
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{"cancel null", R"(openChange {"open":false,"reason":"backdropPress"})"}));
}

TEST_F(SheetViewTest, ThePanelDragsOnlyWhenAllowedOpenAndShown) {
  amb::AmbientEnvironment e;
  e.window_size = {900, 900};
  e.reduce_motion = true;  // the slide-in ends at once
  ASSERT_TRUE(amb::set_environment(rt_, e));
  const qel_core::records::FieldList layout{{{"layout", qel_core::records::RectF{0, 0, 900, 900}}}};
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> props;
    bool want;
  };
  // Two detents give a drag somewhere to go, and a single one does not. Without detents it takes
  // closeOnSwipe, which counts on the bottom edge alone.
  const Case cases[] = {
      {"no detents and no swipe", {}, false},
      {"swipe to close on the bottom", {{"closeOnSwipe", "true"}}, true},
      {"swipe to close on the left", {{"closeOnSwipe", "true"}, {"side", R"("left")"}}, false},
      {"two detents", {{"detents", R"(["medium", "large"])"}}, true},
      {"one detent", {{"detents", R"(["medium"])"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> props = c.props;
    props.emplace_back("defaultOpen", "true");
    sheet(props);
    std::vector<c::ElementBuilder> t = tree();
    ASSERT_NE(pan_of(t[2]), nullptr);
    EXPECT_FALSE(pan_of(t[2])->y.valid) << "not shown before the first layout";
    // The first layout starts the waiting slide-in. pan_of is called again afterwards because
    // whether the pan is valid depends on the state at that moment.
    fire(t[2], EventKind::Layout, layout);
    settle();
    EXPECT_EQ(pan_of(t[2])->y.valid, c.want);
    EXPECT_FALSE(pan_of(t[2])->x.valid) << "only the vertical pan";
  }
}

TEST_F(SheetViewTest, TheKeyboardCapsThePanelUnlessItsOwnMaxHeightFits) {
  environment({900, 900}, 400);
  // A 900 px window less a 400 px keyboard leaves 500 px. 50% is 450 px and fits; 60% is 540 px
  // and does not. A `want` of nullopt means that the sheet adds no cap of its own, not that the
  // panel has no maximum.
  struct Case {
    std::string style;
    std::optional<float> want;
  };
  // What the sheet adds after the script's style: nothing where its own
  // length fits above the keyboard, else the room there.
  for (const Case& c : {Case{R"({"maxHeight": 300})", std::nullopt}, Case{R"({"maxHeight": "50%"})", std::nullopt}, Case{R"({"maxHeight": "60%"})", 500.0f},
                        Case{R"({"maxHeight": 600})", 500.0f}, Case{R"({"maxHeight": "auto"})", 500.0f},
                        Case{"{}", 500.0f}}) {
    SCOPED_TRACE(c.style);
    sheet({{"defaultOpen", "true"}, {"popupStyle", c.style}});
    EXPECT_EQ(max_height(tree().at(2)), c.want);
  }
  sheet({{"defaultOpen", "true"}, {"side", R"("left")"}, {"popupStyle", R"({"maxHeight": 600})"}});
  EXPECT_EQ(max_height(tree().at(2)), std::nullopt) << "a left sheet keeps its style whatever the keyboard";
  environment({900, 900}, 0);
  sheet({{"defaultOpen", "true"}, {"popupStyle", R"({"maxHeight": 600})"}});
  EXPECT_EQ(max_height(tree().at(2)), std::nullopt) << "no keyboard, no cap";
}

TEST_F(SheetViewTest, TheGrabberAndFooterFollowTheirProps) {
  registry::TableComponent& s = sheet({{"defaultOpen", "true"}});
  s.slot_filled("grabberContent", true);
  std::vector<c::ElementBuilder> t = tree();
  // Children: the grabber's place, the children outlet, the footer's place.
  const c::ElementBuilder& panel = t[2];
  ASSERT_EQ(panel.children.size(), 3u);
  EXPECT_TRUE(render(panel.children[0]).empty()) << "grabber false: no grabber, whatever its content";
  EXPECT_TRUE(render(panel.children[2]).empty()) << "no footer content";
  // The panel built above is kept: its footer condition is tested again by the next render, so the
  // filled slot shows without a new tree().
  s.slot_filled("footer", true);
  EXPECT_EQ(render(panel.children[2]).size(), 1u);
}

// The detents are listed tallest first, while the grabber's scale runs from shortest to tallest:
// large is index 0 in the prop but 1 on the scale.
TEST_F(SheetViewTest, TheGrabberIsAnAdjustableControlOverTheDetents) {
  sheet({{"defaultOpen", "true"}, {"grabber", "true"}, {"detents", R"(["large", "medium"])"},
         {"defaultDetent", R"("large")"}});
  std::vector<c::ElementBuilder> t = tree();
  std::vector<c::ElementBuilder> grabber = render(t[2].children.at(0));
  ASSERT_EQ(grabber.size(), 1u);
  EXPECT_EQ(role_of(grabber[0]), 9) << "adjustable";
  // Applies the props anew on each call, so it sees the present detent. The cast shares ownership,
  // which keeps the value alive after the local props are gone.
  auto value = [&] {
    const c::ElementProps props = applied(grabber[0]);
    const m::PropValue* v = entry(props, m::PropKind::AccessibilityGroup, 1);
    EXPECT_NE(v, nullptr);
    return std::static_pointer_cast<const m::AccessibilityValue>(std::get<std::shared_ptr<const void>>(v->payload));
  };
  EXPECT_EQ(value()->max, 1.0f);
  EXPECT_EQ(value()->now, 1.0f) << "large is the taller of the two";
  // The sheet is uncontrolled, so it adopts medium by itself and the scale drops from 1 to 0.
  fire(grabber[0], EventKind::Press);
  EXPECT_EQ(take_events(), std::vector<std::string>{R"(detentChange {"detent":"medium"})"});
  EXPECT_EQ(value()->now, 0.0f);
  qel_core::records::FieldList action{{{"actionName", std::string("decrement")}}};
  fire(grabber[0], EventKind::AccessibilityAction, action);
  EXPECT_EQ(take_events(), std::vector<std::string>{}) << "already the smallest";
  action.fields[0].value = std::string("increment");
  fire(grabber[0], EventKind::AccessibilityAction, action);
  EXPECT_EQ(take_events(), std::vector<std::string>{R"(detentChange {"detent":"large"})"});
}

}  // namespace
}  // namespace qel_base::sheet
