#include "qel_core/frame/scroll/sticky.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "qel_core/components/instances/instance.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_util/json.h"
#include "testing/capturing_logger.h"
#include "testing/recorded_json.h"

namespace qel_core::frame::scroll {
namespace {

namespace vu = records;
using records::NodeId;
using style::StyleInput;
using Props = std::vector<testing::StyleProperty>;


StyleInput N(float v) { return StyleInput::num(v); }
StyleInput S(const char* v) { return StyleInput::str(v); }

// A built-in bar: a component whose view is one plain view.
class BarView final : public components::ComponentObject {
 public:
  std::optional<components::ElementBuilder> view() override { return components::ElementBuilder{}; }
};

std::optional<components::ElementBuilder> make_bar(const tree::BarArgs&) {
  auto payload = std::make_shared<components::ComponentPayload>();
  payload->type_name = "test.Bar";
  payload->make_object = [] { return std::make_unique<BarView>(); };
  return components::component_builder(std::move(payload));
}

// The sticky lists of a batch, one line per list: "node: id start end ...".
std::vector<std::string> sticky_lists(const std::optional<std::vector<vu::ViewUpdate>>& batch) {
  std::vector<std::string> lines;
  if (!batch) return lines;
  for (const vu::ViewUpdate& u : *batch) {
    const auto* list = u.get_if<vu::SetStickyList>();
    if (!list) continue;
    std::string line = fmt::format("{}:", list->node);
    for (const auto& e : list->entries) {
      if (e) line += fmt::format(" {} {} {}", e->header, e->start, e->end);
    }
    lines.push_back(line);
  }
  return lines;
}

// A vertical scroll view (2) of 200 x 400 under the root whose content is
// 1000 high: a spacer of 300 (4), the element (6) of 50, a filler of 650
// (8).
struct Sticky : ::testing::Test, testing::CoreFixture {
  Sticky() {
    create(2, messages::element_kind::kScroll);
    style(2, {{"width", N(200)}, {"height", N(400)}});
    for (NodeId id : {4, 6, 8}) {
      create(id);
      insert(2, id);
    }
    style(4, {{"height", N(300)}, {"flexShrink", N(0)}});
    style(6, {{"height", N(50)}, {"flexShrink", N(0)}});
    style(8, {{"height", N(650)}, {"flexShrink", N(0)}});
    insert(1, 2);
  }
  void set_style(NodeId id, const Props& props) {
    messages::SetStyle command;
    style::ComputedStyle scratch = style::make_computed_style();
    for (const auto& p : props) (void)style::apply_object_property(command.declarations.edit(), scratch, p.name, p.value);
    command.node = id;
    apply({std::move(command)});
  }
  // The element 6 sticky with these insets.
  void stick(Props insets) {
    Props props{{"height", N(50)}, {"flexShrink", N(0)}, {"position", S("sticky")}};
    props.insert(props.end(), insets.begin(), insets.end());
    set_style(6, props);
  }
  std::vector<std::string> frame() { return sticky_lists(watch_step(core)); }
  qel_testing::CapturingLogger log;
};

// Start-edge ranges run from the offset less the inset to where the
// element would leave its containing block; end-edge ones count back from
// the viewport's end.
TEST_F(Sticky, RangesFollowTheInsetOnTheAxis) {
  struct Case {
    const char* name;
    Props insets;
    std::vector<std::string> lists;
  };
  const Case cases[] = {
      {"top 10", {{"top", N(10)}}, {"2: 6 290 940"}},
      {"bottom 10", {{"bottom", N(10)}}, {"2: 6 -40 -340"}},
      {"top 10% of the 400 viewport", {{"top", S("10%")}}, {"2: 6 260 910"}},
      {"top before bottom", {{"top", N(0)}, {"bottom", N(10)}}, {"2: 6 300 950"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stick(c.insets);
    EXPECT_EQ(frame(), c.lists);
    EXPECT_TRUE(frame().empty()) << "an unchanged list is not sent again";
  }
}

// Inside a nested box the containing block is the box's content: the
// range ends where the element reaches the box's end less its padding.
TEST_F(Sticky, ANestedElementSticksWithinItsParentsContent) {
  create(10);
  create(12);
  insert(8, 10);
  insert(10, 12);
  set_style(10, {{"height", N(200)}, {"flexShrink", N(0)}, {"paddingTop", N(20)}, {"paddingBottom", N(30)}});
  set_style(12, {{"height", N(40)}, {"flexShrink", N(0)}, {"position", S("sticky")}, {"top", N(5)}});
  // The box starts at 350 in the content: the element at 370 sticks from
  // 365 until it meets 350 + 200 - 30.
  EXPECT_EQ(frame(), (std::vector<std::string>{"2: 12 365 475"}));
}

// Without an inset on the axis nothing sticks, and the warning comes once
// for the life of the core.
TEST_F(Sticky, BothInsetsAutoWarnOncePerCore) {
  stick({});
  create(10);
  insert(2, 10);
  set_style(10, {{"height", N(20)}, {"position", S("sticky")}, {"left", N(3)}});
  EXPECT_TRUE(frame().empty());
  style(2, {{"width", N(210)}, {"height", N(400)}});
  EXPECT_TRUE(frame().empty());
  EXPECT_EQ(log.lines, (std::vector<std::string>{std::string("WARN js: ") + std::string(kStickyInsetWarning)}));
}

// A modal between the element and the scroll view ends the search: the
// modal is placed apart from the content it sits in.
TEST_F(Sticky, AModalEndsTheSearchForTheScrollView) {
  create(10, messages::element_kind::kModal);
  create(12);
  insert(8, 10);
  insert(10, 12);
  set_style(12, {{"height", N(20)}, {"position", S("sticky")}, {"top", N(0)}});
  EXPECT_TRUE(frame().empty());
}

// The last sticky child leaving sends its scroll view an empty list once.
TEST_F(Sticky, LosingTheLastStickyChildSendsAnEmptyListOnce) {
  stick({{"top", N(10)}});
  EXPECT_EQ(frame(), (std::vector<std::string>{"2: 6 290 940"}));
  set_style(6, {{"height", N(50)}, {"flexShrink", N(0)}});
  EXPECT_EQ(frame(), (std::vector<std::string>{"2:"}));
  EXPECT_TRUE(frame().empty());
  // Back again, then removed from the tree.
  stick({{"top", N(10)}});
  EXPECT_EQ(frame(), (std::vector<std::string>{"2: 6 290 940"}));
  remove(2, 6);
  EXPECT_EQ(frame(), (std::vector<std::string>{"2:"}));
  EXPECT_TRUE(frame().empty());
}

// Registering offsets directly: the element is listed once however often
// it is registered, each registration marks the ranges (an unchanged one
// too), the ranges come from the registered offsets, and dropping them
// takes it off the list and the ranges.
TEST_F(Sticky, RegisteredOffsetsListTheElementOnceAndDriveItsRange) {
  const std::uint32_t k = key(6);
  auto spec = [](float top) {
    tree::StickySpec s;
    s.inset.top = style::LengthPercentageAuto::length(top);
    s.inset.right = s.inset.bottom = s.inset.left = style::LengthPercentageAuto::automatic();
    return s;
  };
  (void)frame();
  set_sticky(core, k, spec(10));
  EXPECT_EQ(core.dispatcher.sticky_list(), std::vector<std::uint32_t>{k});
  EXPECT_EQ(frame(), (std::vector<std::string>{"2: 6 290 940"}));
  core.sticky_dirty = false;
  set_sticky(core, k, spec(10));
  EXPECT_TRUE(core.sticky_dirty) << "the same offsets again still mark the ranges";
  EXPECT_EQ(core.dispatcher.sticky_list(), std::vector<std::uint32_t>{k});
  EXPECT_TRUE(frame().empty()) << "the same range is not sent again";
  set_sticky(core, k, spec(20));
  EXPECT_EQ(frame(), (std::vector<std::string>{"2: 6 280 930"}));
  set_sticky(core, k, std::nullopt);
  EXPECT_TRUE(core.dispatcher.sticky_list().empty());
  EXPECT_EQ(tree::node_extra_or_default(core.tree().element(k)).sticky, nullptr);
  EXPECT_EQ(frame(), (std::vector<std::string>{"2:"}));
}

// The style's sticky position registers its insets: a change of the
// insets while sticky replaces them, and the relative position drops them.
TEST_F(Sticky, TheStylesInsetsAreTheRegisteredOffsets) {
  stick({{"top", N(10)}});
  (void)frame();
  const tree::StickySpec* spec = tree::node_extra_or_default(core.tree().element(key(6))).sticky.get();
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->inset.top, style::LengthPercentageAuto::length(10));
  stick({{"top", N(30)}});
  EXPECT_EQ(frame(), (std::vector<std::string>{"2: 6 270 920"}));
  set_style(6, {{"height", N(50)}, {"flexShrink", N(0)}, {"position", S("relative")}, {"top", N(30)}});
  EXPECT_EQ(frame(), (std::vector<std::string>{"2:"}));
  EXPECT_EQ(tree::node_extra_or_default(core.tree().element(key(6))).sticky, nullptr);
}

// The view insertions of a batch about `child`: "parent before anchor", or
// "parent last" without an anchor.
std::vector<std::string> insertions(const std::optional<std::vector<vu::ViewUpdate>>& batch, NodeId child) {
  std::vector<std::string> lines;
  if (!batch) return lines;
  for (const vu::ViewUpdate& u : *batch) {
    const auto* insert = u.get_if<vu::InsertView>();
    if (!insert || insert->child != child) continue;
    lines.push_back(insert->anchor ? fmt::format("{} before {}", insert->parent, *insert->anchor)
                                   : fmt::format("{} last", insert->parent));
  }
  return lines;
}

tree::StickySpec top_spec(float top) {
  tree::StickySpec s;
  s.inset.top = style::LengthPercentageAuto::length(top);
  s.inset.right = s.inset.bottom = s.inset.left = style::LengthPercentageAuto::automatic();
  return s;
}

// Becoming sticky makes the element paint as a layer of its own: its view
// moves above its siblings' that stay in the flow, and back between them
// when it stops. The same offsets again move nothing.
TEST_F(Sticky, BecomingOrStoppingBeingStickyMovesTheViewToItsPaintOrderPlace) {
  const std::uint32_t k = key(6);
  (void)watch_step(core);
  const auto stacked = [&] { return tree::node_extra_or_default(core.tree().element(key(2))).stacked_children; };
  set_sticky(core, k, top_spec(10));
  EXPECT_EQ(stacked(), std::vector<std::uint32_t>{k});
  EXPECT_EQ(insertions(watch_step(core), 6), std::vector<std::string>{"2 last"});
  set_sticky(core, k, top_spec(10));
  EXPECT_TRUE(insertions(watch_step(core), 6).empty()) << "still sticky: the view stays where it is";
  set_sticky(core, k, top_spec(20));
  EXPECT_TRUE(insertions(watch_step(core), 6).empty()) << "new offsets do not move the view";
  set_sticky(core, k, std::nullopt);
  EXPECT_TRUE(stacked().empty());
  EXPECT_EQ(insertions(watch_step(core), 6), std::vector<std::string>{"2 before 8"});
  // Through the style: the sticky phase registers the insets and moves the
  // view in the same frame.
  stick({{"top", N(10)}});
  EXPECT_EQ(insertions(watch_step(core), 6), std::vector<std::string>{"2 last"});
}

// A list places its rows' views itself: a row that becomes sticky joins its
// stacked children but queues no view insertion.
TEST_F(Sticky, AStickyRowOfAListQueuesNoViewInsertion) {
  create(20, messages::element_kind::kList);
  style(20, {{"height", N(200)}});
  create(22);
  style(22, {{"height", N(40)}});
  insert(20, 22);
  insert(8, 20);
  (void)watch_step(core);
  const tree::ElementNode& row = core.tree().element(key(22));
  ASSERT_TRUE(row.mounted && row.view_inserted) << "the row's view is in place, so only the list check holds it";
  set_sticky(core, key(22), top_spec(0));
  EXPECT_EQ(tree::node_extra_or_default(core.tree().element(key(20))).stacked_children,
            std::vector<std::uint32_t>{key(22)});
  EXPECT_TRUE(insertions(watch_step(core), 22).empty());
}

// A scroll view with a built-in bar and no sticky child is sent the bar's
// entry, which never scrolls away; with sticky children the bar's entry
// stays last whatever the ids.
TEST(StickyBars, TheBarIsOneEntryThatNeverScrollsAwayAndStaysLast) {
  testing::CoreFixture f;
  f.core.view_scrollbar_hook = &make_bar;
  f.create(2, messages::element_kind::kScroll);
  f.style(2, {{"width", N(200)}, {"height", N(400)}});
  f.insert(1, 2);
  const std::vector<std::string> lists = sticky_lists(watch_step(f.core));
  const auto& bar = f.core.tree().element(f.key(2)).scroll_view()->bar;
  ASSERT_TRUE(bar);
  const std::string entry = fmt::format(" {} 0 1000000000", bar->id);
  EXPECT_EQ(lists, (std::vector<std::string>{"2:" + entry}));
  EXPECT_TRUE(sticky_lists(watch_step(f.core)).empty());

  constexpr NodeId kHigh = 1000;
  f.create(kHigh);
  f.style(kHigh, {{"height", N(20)}, {"position", S("sticky")}, {"top", N(0)}});
  f.insert(2, kHigh);
  EXPECT_EQ(sticky_lists(watch_step(f.core)), (std::vector<std::string>{fmt::format("2: {} 0 380{}", kHigh, entry)}));
}

// Where a sticky element shows in its container's viewport at a scroll
// offset, from its offset in the content and its range: a start-edge range
// (stick_at <= release_at) holds it back by up to the range's length, an
// end-edge one pulls it up by up to its (negative) length.
float shown_at(float offset_in_content, const vu::StickyEntry& range, float scrolled) {
  const float t = scrolled - range.start;
  const float shift = range.start <= range.end ? std::clamp(t, 0.0f, range.end - range.start)
                                               : std::clamp(t, range.end - range.start, 0.0f);
  return offset_in_content - scrolled + shift;
}

std::vector<float> numbers(const qel_util::json::JsonValue& object, const char* name) {
  std::vector<float> out;
  const auto& fields = *object.as_object();
  for (const qel_util::json::JsonValue& v : *fields.at(name).as_array()) out.push_back(static_cast<float>(*v.as_f64()));
  return out;
}

// The ranges computed for the recorded fixture's tree place its two sticky
// elements where a browser placed them at each recorded scroll offset.
TEST(StickyOutsideCheck, RangesAgreeWithTheRecordedBrowserPlacement) {
  const std::filesystem::path file =
      std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_core/frame/scroll/testdata/sticky-scroll.expected.json";
  const std::optional<qel_util::json::JsonValue> recorded = qel_testing::read_recorded_json(file);
  ASSERT_TRUE(recorded) << file;

  // The tree of sticky-scroll.html.
  testing::CoreFixture f;
  f.create(2, messages::element_kind::kScroll);
  f.style(2, {{"width", N(200)}, {"height", N(400)}});
  const NodeId children[] = {4, 6, 8, 10, 12};
  for (NodeId id : children) {
    f.create(id);
    f.insert(2, id);
  }
  f.style(4, {{"height", N(350)}, {"flexShrink", N(0)}});
  f.style(6, {{"height", N(200)}, {"flexShrink", N(0)}, {"paddingTop", N(20)}, {"paddingBottom", N(30)}});
  f.create(14);
  f.insert(6, 14);
  f.style(14, {{"height", N(40)}, {"flexShrink", N(0)}, {"position", S("sticky")}, {"top", N(5)}});
  f.style(8, {{"height", N(250)}, {"flexShrink", N(0)}});
  f.style(10, {{"height", N(50)}, {"flexShrink", N(0)}, {"position", S("sticky")}, {"bottom", N(10)}});
  f.style(12, {{"height", N(150)}, {"flexShrink", N(0)}});
  f.insert(1, 2);
  std::optional<std::vector<vu::ViewUpdate>> batch = watch_step(f.core);
  ASSERT_TRUE(batch);
  std::vector<vu::StickyEntry> entries;
  for (const vu::ViewUpdate& u : *batch) {
    if (const auto* list = u.get_if<vu::SetStickyList>()) {
      for (const auto& e : list->entries) entries.push_back(*e);
    }
  }
  ASSERT_EQ(entries.size(), 2u);
  const vu::StickyEntry& bottom = entries[0].header == 10 ? entries[0] : entries[1];
  const vu::StickyEntry& top = entries[0].header == 14 ? entries[0] : entries[1];
  ASSERT_EQ(top.header, 14u);
  ASSERT_EQ(bottom.header, 10u);

  const std::vector<float> offsets = numbers(*recorded, "offsets");
  const std::vector<float> top_at = numbers(*recorded, "top");
  const std::vector<float> bottom_at = numbers(*recorded, "bottom");
  ASSERT_EQ(offsets.size(), top_at.size());
  ASSERT_EQ(offsets.size(), bottom_at.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    SCOPED_TRACE(fmt::format("scrolled by {}", offsets[i]));
    EXPECT_FLOAT_EQ(shown_at(370, top, offsets[i]), top_at[i]);
    EXPECT_FLOAT_EQ(shown_at(800, bottom, offsets[i]), bottom_at[i]);
  }
}

}  // namespace
}  // namespace qel_core::frame::scroll
