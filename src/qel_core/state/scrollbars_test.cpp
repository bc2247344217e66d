#include "qel_core/state/scrollbars.h"
#include "qel_core/state/scrollbar_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/commands/scrollbar_choice.h"
#include "qel_core/components/instances/instance.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_util/json.h"
#include "testing/capturing_logger.h"

namespace qel_core::state {
namespace {

using records::NodeId;

style::StyleInput N(float v) { return style::StyleInput::num(v); }
style::StyleInput S(const char* v) { return style::StyleInput::str(v); }

constexpr std::uint8_t kScrollTag = 3;

// A bar component whose view is one plain view.
class BarView final : public components::ComponentObject {
 public:
  std::optional<components::ElementBuilder> view() override { return components::ElementBuilder{}; }
};

// What the makers saw, for the checks of their arguments.
std::vector<tree::BarArgs>& seen_args() {
  static std::vector<tree::BarArgs> seen;
  return seen;
}

std::optional<components::ElementBuilder> make_component_bar(const tree::BarArgs& args) {
  seen_args().push_back(args);
  auto payload = std::make_shared<components::ComponentPayload>();
  payload->type_name = "test.Bar";
  payload->make_object = [] { return std::make_unique<BarView>(); };
  return components::component_builder(std::move(payload));
}

std::optional<components::ElementBuilder> make_plain_bar(const tree::BarArgs&) { return components::ElementBuilder{}; }

std::optional<components::ElementBuilder> make_nothing(const tree::BarArgs&) { return std::nullopt; }

// A `scrollbar` prop's theme object.
messages::ScrollbarSetting theme_object(const char* json) {
  return messages::ScrollbarSetting{std::make_shared<const qel_util::JsonValue>(*qel_util::json::parse(json))};
}

// A scroll view (2) of 300 x 200 at (10, 20) under the root, with the
// default bar of the test library.
struct BarFixture : frame::testing::CoreFixture {
  BarFixture() {
    seen_args().clear();
    core.view_scrollbar_hook = &make_component_bar;
    create(2, kScrollTag);
    style(2, {{"position", S("absolute")}, {"left", N(10)}, {"top", N(20)}, {"width", N(300)}, {"height", N(200)}});
    insert(1, 2);
  }
  tree::ScrollViewRecord& scroll() { return *core.tree().element_mut(key(2)).scroll_view(); }
  std::optional<NodeId> bar() {
    const auto& b = core.tree().element(key(2)).scroll_view()->bar;
    return b ? std::optional<NodeId>(b->id) : std::nullopt;
  }
  std::vector<NodeId> children() { return core.dispatcher.child_ids(2); }
  void set_prop(messages::ScrollbarSetting setting) {
    apply({messages::SetNativeProp{
        2, commands::testing::pv(messages::PropKind::Scrollbar, commands::testing::record(std::move(setting)))}});
  }
};

TEST(BuiltinScrollBars, ANewScrollViewGetsTheDefaultBarAsItsLastChildOutOfItsLayout) {
  BarFixture f;
  // Script ids are even here: the core's own ids are odd.
  f.create(4);
  f.style(4, {{"height", N(1000)}});
  f.insert(2, 4);
  (void)f.step();
  ASSERT_TRUE(f.bar());
  EXPECT_EQ(f.children(), (std::vector<NodeId>{4, *f.bar()}));
  const tree::ElementNode& bar = f.core.tree().element(f.key(*f.bar()));
  EXPECT_TRUE(bar.builtin_bar);
  EXPECT_TRUE(f.core.components.find(*f.bar()));
  EXPECT_EQ(f.core.scroll_bar_hosts, (std::vector<std::uint32_t>{f.key(2)}));
  // The content's layout does not hold the bar.
  const auto layout_children = f.core.tree().layout_tree().children(*f.core.tree().element(f.key(2)).layout);
  EXPECT_EQ(std::vector<layout::NodeKey>(layout_children.begin(), layout_children.end()),
            (std::vector<layout::NodeKey>{*f.core.tree().element(f.key(4)).layout}));
  ASSERT_EQ(seen_args().size(), 1u);
  EXPECT_EQ(seen_args()[0].view, 2u);
  EXPECT_FALSE(seen_args()[0].horizontal);
}

TEST(BuiltinScrollBars, TheBarIsLaidOutOverItsViewLessTheInsets) {
  struct Case {
    const char* name;
    std::array<float, 4> insets;  // top, right, bottom, left
    std::string frame;
  };
  const Case cases[] = {
      {"insets 4, 2, 4, 0", {4, 2, 4, 0}, "0 4 298 192"},
      {"no insets", {0, 0, 0, 0}, "0 0 300 200"},
      {"negative insets count as 0", {-5, 3, -1, -8}, "0 0 297 200"},
      {"insets wider than the view", {150, 200, 150, 200}, "200 150 0 0"},
  };
  for (const Case& c : cases) {
    BarFixture f;
    f.scroll().bar_insets = c.insets;
    const std::vector<std::string> lines = f.step();
    ASSERT_TRUE(f.bar()) << c.name;
    EXPECT_EQ(f.only(lines, fmt::format("SetFrame {} ", *f.bar())),
              (std::vector<std::string>{fmt::format("SetFrame {} {}", *f.bar(), c.frame)}))
        << c.name;
  }
}

TEST(BuiltinScrollBars, AnUnchangedHostLaysNothingOutAndAnInsetChangeMovesTheBar) {
  BarFixture f;
  (void)f.step();
  ASSERT_TRUE(f.bar());
  const NodeId bar = *f.bar();
  EXPECT_TRUE(f.only(f.step(), "SetFrame").empty());
  f.scroll().bar_insets = {4, 2, 4, 0};
  f.core.layout_needed = true;
  EXPECT_EQ(f.only(f.step(), "SetFrame"), (std::vector<std::string>{fmt::format("SetFrame {} 0 4 298 192", bar)}));
}

TEST(BuiltinScrollBars, SwitchingTheBarOffRemovesItAndAnEqualChoiceKeepsIt) {
  BarFixture f;
  (void)f.step();
  ASSERT_TRUE(f.bar());
  const NodeId bar = *f.bar();
  // The default again, queued twice: nothing is made or removed.
  f.set_prop(messages::ScrollbarDefault{});
  f.core.dispatcher.flags().bar_requests.push_back(f.key(2));
  f.core.dispatcher.flags().bar_requests.push_back(f.key(2));
  (void)f.step();
  EXPECT_EQ(f.bar(), bar);
  EXPECT_EQ(seen_args().size(), 1u);
  f.set_prop(messages::ScrollbarHidden{});
  const std::vector<std::string> lines = f.step();
  EXPECT_FALSE(f.bar());
  EXPECT_TRUE(f.children().empty());
  EXPECT_FALSE(f.core.dispatcher.key_of(bar));
  EXPECT_FALSE(f.core.components.find(bar));
  EXPECT_TRUE(f.core.scroll_bar_hosts.empty());
  EXPECT_EQ(f.only(lines, "ReleaseView"), (std::vector<std::string>{fmt::format("ReleaseView {}", bar)}));
  EXPECT_EQ(seen_args().size(), 1u);
  // And on again: a new bar.
  f.set_prop(messages::ScrollbarDefault{});
  (void)f.step();
  ASSERT_TRUE(f.bar());
  EXPECT_NE(*f.bar(), bar);
}

// A theme object in the `scrollbar` prop reaches the maker with the default
// bar; an equal object keeps the bar, another one makes it again, and no
// object gives the maker none.
TEST(BuiltinScrollBars, TheViewsThemeObjectReachesTheMakerAndAChangedOneRemakesTheBar) {
  BarFixture f;
  f.set_prop(theme_object(R"({"vertical": {"class": "a"}})"));
  (void)f.step();
  ASSERT_TRUE(f.bar());
  const NodeId first = *f.bar();
  ASSERT_EQ(seen_args().size(), 1u);
  ASSERT_TRUE(seen_args()[0].scrollbar_prop);
  EXPECT_EQ(qel_util::json::to_string(*seen_args()[0].scrollbar_prop), R"({"vertical":{"class":"a"}})");
  EXPECT_FALSE(seen_args()[0].own_theme);
  // An equal object, a new record: nothing is made again.
  f.set_prop(theme_object(R"({"vertical": {"class": "a"}})"));
  (void)f.step();
  EXPECT_EQ(f.bar(), first);
  EXPECT_EQ(seen_args().size(), 1u);
  f.set_prop(theme_object(R"({"vertical": {"class": "b"}})"));
  (void)f.step();
  ASSERT_TRUE(f.bar());
  EXPECT_NE(*f.bar(), first);
  ASSERT_EQ(seen_args().size(), 2u);
  EXPECT_EQ(qel_util::json::to_string(*seen_args()[1].scrollbar_prop), R"({"vertical":{"class":"b"}})");
  EXPECT_EQ(f.children(), (std::vector<NodeId>{*f.bar()})) << "the old bar is gone";
  // Back to the plain default: made again, without an object.
  f.set_prop(messages::ScrollbarDefault{});
  (void)f.step();
  ASSERT_EQ(seen_args().size(), 3u);
  EXPECT_FALSE(seen_args()[2].scrollbar_prop);
}

TEST(BuiltinScrollBars, BarsThatCannotBeMadeLeaveTheViewWithout) {
  struct Case {
    const char* name;
    tree::ScrollbarMaker maker;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"a plain element", &make_plain_bar,
       {"ERROR qel_core::state: the built-in scroll bar is not a component"}},
      {"nothing made", &make_nothing, {}},
      {"no default bar in the library", nullptr, {}},
  };
  for (const Case& c : cases) {
    qel_testing::CapturingLogger log;
    BarFixture f;
    f.core.view_scrollbar_hook = c.maker;
    const std::size_t elements = node_counts(f.core).first;
    (void)f.step();
    EXPECT_FALSE(f.bar()) << c.name;
    EXPECT_TRUE(f.children().empty()) << c.name;
    EXPECT_EQ(node_counts(f.core).first, elements) << c.name;
    std::vector<std::string> errors;
    for (const std::string& line : log.lines) {
      if (line.starts_with("ERROR")) errors.push_back(line);
    }
    EXPECT_EQ(errors, c.log) << c.name;
  }
}

TEST(BuiltinScrollBars, AChoiceOfAnotherComponentTypeReplacesTheBar) {
  BarFixture f;
  (void)f.step();
  const NodeId first = *f.bar();
  auto type = std::make_shared<components::ComponentTypeRecord>();
  type->type_name = "test.ThinBar";
  tree::ScrollbarChoice choice;
  choice.kind = tree::ScrollbarChoice::Kind::Component;
  choice.component = type;
  set_bar_choice(f.core.dispatcher, f.key(2), choice);
  (void)f.step();
  ASSERT_TRUE(f.bar());
  EXPECT_NE(*f.bar(), first);
  EXPECT_FALSE(f.core.dispatcher.key_of(first));
  ASSERT_EQ(seen_args().size(), 2u);
  EXPECT_EQ(seen_args()[1].component_type, type);
  // A record of the same type name is the same bar.
  auto twin = std::make_shared<components::ComponentTypeRecord>();
  twin->type_name = "test.ThinBar";
  choice.component = twin;
  const NodeId second = *f.bar();
  set_bar_choice(f.core.dispatcher, f.key(2), choice);
  (void)f.step();
  EXPECT_EQ(f.bar(), second);
}

}  // namespace
}  // namespace qel_core::state

namespace qel_core::state {
namespace {

std::optional<components::ElementBuilder> make_other_bar(const tree::BarArgs& args) {
  seen_args().push_back(args);
  auto payload = std::make_shared<components::ComponentPayload>();
  payload->type_name = "test.OtherBar";
  payload->make_object = [] { return std::make_unique<BarView>(); };
  return components::component_builder(std::move(payload));
}

// New hooks make every built-in bar again, each time they are installed; a
// bar the application's maker made is kept, its view still listed.
TEST(BuiltinScrollBars, NewHooksRemakeTheBuiltInBarsAndKeepTheApplicationsOwn) {
  BarFixture f;
  f.create(6, kScrollTag);
  f.insert(1, 6);
  (void)f.step();
  const auto bar_of = [&](NodeId view) { return f.core.tree().element(f.key(view)).scroll_view()->bar; };
  // The application's own maker for view 6.
  f.core.tree().element_mut(f.key(6)).scroll_view()->bar_choice =
      tree::ScrollbarChoice{tree::ScrollbarChoice::Kind::Custom, nullptr, &make_component_bar, nullptr};
  f.core.dispatcher.flags().bar_requests.push_back(f.key(6));
  (void)f.step();
  ASSERT_TRUE(bar_of(2) && bar_of(6));
  const NodeId first = bar_of(2)->id, kept = bar_of(6)->id;
  for (int round = 0; round < 2; ++round) {
    // The app-wide theme rides with the hooks to every maker; the next
    // replacement replaces it (none in the second round).
    reactive::ValueRef theme = round == 0 ? reactive::make_value<int>(7) : nullptr;
    seen_args().clear();
    replace_scrollbar_hooks(f.core, &make_other_bar, nullptr, theme);
    EXPECT_EQ(f.core.scrollbar_theme, theme);
    EXPECT_FALSE(bar_of(2)) << "detached until the bar pass";
    ASSERT_TRUE(bar_of(6));
    EXPECT_EQ(bar_of(6)->id, kept) << "the application's bar stays";
    EXPECT_EQ(f.core.dispatcher.flags().bar_requests, (std::vector<std::uint32_t>{f.key(2), f.key(6)}));
    (void)f.step();
    ASSERT_TRUE(bar_of(2));
    EXPECT_NE(bar_of(2)->id, first) << "made again, round " << round;
    EXPECT_EQ(bar_of(6)->id, kept);
    ASSERT_FALSE(seen_args().empty());
    EXPECT_EQ(seen_args().back().shared_theme, theme) << "round " << round;
  }
}

}  // namespace
}  // namespace qel_core::state

namespace qel_core::state {
namespace {

// A bar's view that mounts its content a turn after the bar: the content
// (a box along the right edge holding a bar that fills it, whose track
// grows along it) is laid out at the bar's size once it comes, also when
// the box comes first and what it holds a turn later.
TEST(BuiltinScrollBars, ContentMountedAfterTheBarFollowsTheBarsSize) {
  struct Case {
    const char* name;
    bool absolute_fill;  // the inner bar fills its box by zero insets
    bool box_first;      // the box is mounted a turn before what it holds
  };
  const Case cases[] = {{"a flex child", false, false},
                        {"an absolute child with zero insets", true, false},
                        {"a flex child after its box", false, true},
                        {"an absolute child after its box", true, true}};
  for (const Case& c : cases) {
    BarFixture f;
    (void)f.step();
    ASSERT_TRUE(f.bar()) << c.name;
    const NodeId bar = *f.bar();
    // Along the bar's row, as the built-in bar's wrapper lays its look out.
    f.style(bar, {{"flexDirection", S("row")}, {"justifyContent", S("flex-end")}});
    // 10: the box, 8 wide; 12: the inner bar; 14: its track.
    f.create(10);
    f.style(10, {{"width", N(8)}});
    std::vector<std::string> lines;
    if (c.box_first) {
      f.insert(bar, 10);
      lines = f.step();
    }
    f.create(12);
    if (c.absolute_fill) {
      f.style(12, {{"position", S("absolute")}, {"left", N(0)}, {"top", N(0)}, {"right", N(0)}, {"bottom", N(0)},
                   {"flexDirection", S("column")}});
    } else {
      f.style(12, {{"flexGrow", N(1)}, {"flexDirection", S("column")}});
    }
    f.create(14);
    f.style(14, {{"flexGrow", N(1)}, {"flexShrink", N(1)}, {"flexBasis", N(0)}});
    f.insert(12, 14);
    f.insert(10, 12);
    if (!c.box_first) f.insert(bar, 10);
    for (const std::string& line : f.step()) lines.push_back(line);
    EXPECT_EQ(f.only(lines, "SetFrame 10 "), (std::vector<std::string>{"SetFrame 10 292 0 8 200"})) << c.name;
    EXPECT_EQ(f.only(lines, "SetFrame 12 "), (std::vector<std::string>{"SetFrame 12 0 0 8 200"})) << c.name;
    EXPECT_EQ(f.only(lines, "SetFrame 14 "), (std::vector<std::string>{"SetFrame 14 0 0 8 200"})) << c.name;
  }
}

}  // namespace
}  // namespace qel_core::state

namespace qel_core::state {
namespace {

namespace props = commands::testing;

// A view (2) of 300 x 200 at (10, 20) holding a text input (4) of
// 200 x 100, 10 below the view's top, and a box (6) after it.
struct InputBarFixture : frame::testing::CoreFixture {
  InputBarFixture() {
    seen_args().clear();
    core.view_scrollbar_hook = &make_component_bar;
    create(2);
    style(2, {{"position", S("absolute")}, {"left", N(10)}, {"top", N(20)}, {"width", N(300)}, {"height", N(200)}});
    create(4, messages::element_kind::kInput);
    style(4, {{"width", N(200)}, {"height", N(100)}, {"marginTop", N(10)}});
    box(6, 50, 50);
    insert(1, 2);
    insert(2, 4);
    insert(2, 6);
  }
  void prop(messages::PropValue value) { apply({messages::SetNativeProp{4, std::move(value)}}); }
  void multiline(bool on) { prop(props::pv(messages::PropKind::Multiline, on)); }
  void set_bar(messages::ScrollbarSetting setting) {
    prop(props::pv(messages::PropKind::Scrollbar, props::record(std::move(setting))));
  }
  const tree::InputRecord& input() { return *core.tree().element(key(4)).input(); }
  std::optional<NodeId> bar() {
    return input().builtin_bar ? std::optional<NodeId>(input().bar_id) : std::nullopt;
  }
  std::vector<NodeId> children() { return core.dispatcher.child_ids(2); }
};

TEST(InputScrollBars, AMultiLineInputGetsItsBarRightAfterItLaidOverIt) {
  InputBarFixture f;
  (void)f.step();
  EXPECT_FALSE(f.bar()) << "a single-line input shows none";
  f.multiline(true);
  const std::vector<std::string> lines = f.step();
  ASSERT_TRUE(f.bar());
  const NodeId bar = *f.bar();
  EXPECT_EQ(f.children(), (std::vector<NodeId>{4, bar, 6}));
  const tree::ElementNode& made = f.core.tree().element(f.key(bar));
  EXPECT_TRUE(made.builtin_bar);
  EXPECT_TRUE(made.cull_watched) << "positioned apart, so watched for culling";
  EXPECT_EQ(tree::node_extra_or_default(made).scroll_target, f.key(4));
  EXPECT_EQ(f.core.scroll_bar_hosts, (std::vector<std::uint32_t>{f.key(4)}));
  ASSERT_EQ(seen_args().size(), 1u);
  EXPECT_EQ(seen_args()[0].view, 4u);
  EXPECT_FALSE(seen_args()[0].horizontal);
  // Over the input's box, among the same siblings; the box after them is
  // laid out as if the bar were not there.
  EXPECT_EQ(f.only(lines, fmt::format("SetFrame {} ", bar)),
            (std::vector<std::string>{fmt::format("SetFrame {} 0 10 200 100", bar)}));
  EXPECT_TRUE(f.only(lines, "SetFrame 6 ").empty());
  EXPECT_EQ(f.only(lines, "SetInputProps 4"), (std::vector<std::string>{"SetInputProps 4"}));
  // Nothing changes: nothing is made or laid out again.
  const std::vector<std::string> again = f.step();
  EXPECT_EQ(f.bar(), bar);
  EXPECT_EQ(seen_args().size(), 1u);
  EXPECT_TRUE(f.only(again, "SetFrame").empty());
  // The input moves: its bar follows it.
  f.style(4, {{"width", N(200)}, {"height", N(100)}, {"marginTop", N(30)}});
  EXPECT_EQ(f.only(f.step(), fmt::format("SetFrame {} ", bar)),
            (std::vector<std::string>{fmt::format("SetFrame {} 0 30 200 100", bar)}));
}

// The bar's paint names the input, so that a wheel over the bar scrolls
// the input's text; nothing else's paint names one, and a new bar of the
// same input names it again.
TEST(InputScrollBars, TheBarsPaintHandsTheWheelToItsInput) {
  InputBarFixture f;
  (void)f.step();
  f.multiline(true);
  const std::vector<std::string> lines = f.step();
  ASSERT_TRUE(f.bar());
  const NodeId bar = *f.bar();
  const std::vector<std::string> paints = f.only(lines, fmt::format("SetPaint {} ", bar));
  ASSERT_FALSE(paints.empty());
  for (const std::string& line : paints) EXPECT_TRUE(line.ends_with(" wheel to 4")) << line;
  for (const std::string& line : f.only(lines, "SetPaint ")) {
    if (!line.starts_with(fmt::format("SetPaint {} ", bar))) EXPECT_EQ(line.find(" wheel to "), std::string::npos) << line;
  }
  // A restyle of the bar sends its paint again, still naming the input.
  f.style(bar, {{"backgroundColor", S("#ff0000")}});
  const std::vector<std::string> again = f.only(f.step(), fmt::format("SetPaint {} ", bar));
  ASSERT_FALSE(again.empty());
  EXPECT_TRUE(again.back().ends_with(" wheel to 4")) << again.back();
  // Off and on again: the new bar names the input too.
  f.set_bar(messages::ScrollbarHidden{});
  (void)f.step();
  EXPECT_FALSE(f.bar());
  f.set_bar(messages::ScrollbarDefault{});
  const std::vector<std::string> remade = f.step();
  ASSERT_TRUE(f.bar());
  const std::vector<std::string> fresh = f.only(remade, fmt::format("SetPaint {} ", *f.bar()));
  ASSERT_FALSE(fresh.empty());
  EXPECT_TRUE(fresh.back().ends_with(" wheel to 4")) << fresh.back();
}

TEST(InputScrollBars, InputsThatShowNoBar) {
  struct Case {
    const char* name;
    std::function<void(InputBarFixture&)> setup;
  };
  const Case cases[] = {
      {"the scroll bar switched off", [](InputBarFixture& f) { f.set_bar(messages::ScrollbarHidden{}); }},
      {"no default bar in the library", [](InputBarFixture& f) { f.core.view_scrollbar_hook = nullptr; }},
      {"under a text element",
       [](InputBarFixture& f) {
         f.create(8, messages::element_kind::kText);
         f.insert(2, 8);
         f.insert(8, 4);
       }},
      {"under an image", [](InputBarFixture& f) {
         f.create(8, messages::element_kind::kImage);
         f.insert(2, 8);
         f.insert(8, 4);
       }},
  };
  for (const Case& c : cases) {
    InputBarFixture f;
    c.setup(f);
    f.multiline(true);
    const std::size_t elements = node_counts(f.core).first;
    (void)f.step();
    EXPECT_FALSE(f.bar()) << c.name;
    EXPECT_EQ(node_counts(f.core).first, elements) << c.name;
    EXPECT_TRUE(f.core.scroll_bar_hosts.empty()) << c.name;
  }
}

// The bar goes when the input stops wanting it or leaves its place, and a
// new one comes after the input where it then stands.
TEST(InputScrollBars, TheBarLeavesWithItsInputAndComesBackBesideIt) {
  InputBarFixture f;
  f.multiline(true);
  (void)f.step();
  ASSERT_TRUE(f.bar());
  const NodeId first = *f.bar();
  f.remove(2, 4);
  (void)f.step();
  EXPECT_FALSE(f.bar());
  EXPECT_FALSE(f.core.dispatcher.key_of(first)) << "released with the input's removal";
  EXPECT_FALSE(f.core.components.find(first));
  EXPECT_EQ(f.children(), (std::vector<NodeId>{6}));
  EXPECT_TRUE(f.core.scroll_bar_hosts.empty());
  f.insert(2, 4);
  (void)f.step();
  ASSERT_TRUE(f.bar());
  const NodeId second = *f.bar();
  EXPECT_NE(second, first);
  EXPECT_EQ(f.children(), (std::vector<NodeId>{6, 4, second}));
  // Moved before the box: the old bar goes, a new one follows the input.
  f.insert_before(2, 4, 6);
  (void)f.step();
  ASSERT_TRUE(f.bar());
  EXPECT_FALSE(f.core.dispatcher.key_of(second));
  EXPECT_EQ(f.children(), (std::vector<NodeId>{4, *f.bar(), 6}));
  // Single-line again: no bar.
  const NodeId third = *f.bar();
  f.multiline(false);
  (void)f.step();
  EXPECT_FALSE(f.bar());
  EXPECT_FALSE(f.core.dispatcher.key_of(third));
  EXPECT_EQ(f.children(), (std::vector<NodeId>{4, 6}));
  EXPECT_TRUE(f.core.scroll_bar_hosts.empty());
}

// The input's own theme object reaches the maker; an equal one keeps the
// bar; new hooks make it again.
TEST(InputScrollBars, TheInputsThemeAndNewHooksRemakeTheBar) {
  InputBarFixture f;
  f.set_bar(theme_object(R"({"vertical": {"class": "a"}})"));
  f.multiline(true);
  (void)f.step();
  ASSERT_TRUE(f.bar());
  const NodeId first = *f.bar();
  ASSERT_EQ(seen_args().size(), 1u);
  ASSERT_TRUE(seen_args()[0].scrollbar_prop);
  EXPECT_EQ(qel_util::json::to_string(*seen_args()[0].scrollbar_prop), R"({"vertical":{"class":"a"}})");
  f.set_bar(theme_object(R"({"vertical": {"class": "a"}})"));
  (void)f.step();
  EXPECT_EQ(f.bar(), first);
  EXPECT_EQ(seen_args().size(), 1u);
  replace_scrollbar_hooks(f.core, &make_other_bar, nullptr);
  EXPECT_FALSE(f.bar()) << "detached until the bar pass";
  EXPECT_FALSE(f.core.dispatcher.key_of(first));
  (void)f.step();
  ASSERT_TRUE(f.bar());
  EXPECT_NE(*f.bar(), first);
  EXPECT_EQ(f.children(), (std::vector<NodeId>{4, *f.bar(), 6}));
}

}  // namespace
}  // namespace qel_core::state
