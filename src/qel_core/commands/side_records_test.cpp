#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/style/style_object.h"
#include "qel_util/log.h"

namespace qel_core::commands {
namespace {

using messages::OpRecord;
using messages::PropKind;
using qel_util::log::Level;
using Ids = std::vector<NodeId>;

constexpr std::uint8_t kScreen = 8;
constexpr std::uint8_t kModal = 9;
constexpr std::uint8_t kHeaderItem = 10;
constexpr std::uint8_t kWebView = 13;
constexpr std::uint8_t kShader = 17;
constexpr std::uint8_t kScreenEffect = 20;

OpRecord create(NodeId id, std::uint8_t kind = 0) { return {messages::CreateElement{id, kind}}; }
OpRecord insert(NodeId parent, NodeId child) { return {messages::InsertChild{0, records::kNoNode, parent, child}}; }
OpRecord release(NodeId id) { return {messages::ReleaseNodeRecord{id}}; }

struct SideRecords : ::testing::Test {
  Dispatcher d;
  void apply_all(std::vector<OpRecord> ops) {
    for (OpRecord& op : ops) {
      OpResult r = d.apply_op(std::move(op));
      ASSERT_TRUE(r) << to_string(r.error());
    }
  }
  std::uint32_t key(NodeId id) { return *d.key_of(id); }
  const std::shared_ptr<const style::ComputedStyle>& computed(NodeId id) {
    return d.tree().element(key(id)).computed_style;
  }
};

// A style command as the script builds it: the declarations with the style
// they give over the defaults.
messages::SetStyle style_command(NodeId id, std::initializer_list<std::pair<const char*, style::StyleInput>> props) {
  messages::SetStyle c;
  c.node = id;
  auto computed = std::make_shared<style::ComputedStyle>(style::make_computed_style());
  for (const auto& [name, value] : props) {
    EXPECT_EQ(style::apply_object_property(c.declarations.edit(), *computed, name, value), style::StyleObjectOutcome::Handled);
  }
  c.precomputed = computed;
  return c;
}

TEST_F(SideRecords, APlainNodeTakesThePrecomputedStyleAsItIs) {
  messages::SetStyle c =
      style_command(2, {{"width", style::StyleInput::num(120)}, {"backgroundColor", style::StyleInput::str("red")}});
  const style::ComputedStyle* precomputed = c.precomputed.get();
  apply_all({create(2), insert(1, 2), {c}});
  EXPECT_EQ(computed(2).get(), precomputed) << "not computed a second time";
  // What the restyle would have made of the same declarations.
  Dispatcher other;
  ASSERT_TRUE(other.apply_op(create(2)));
  ASSERT_TRUE(other.apply_op(insert(1, 2)));
  ASSERT_TRUE(other.set_inline_style(2, c.declarations));
  const auto& restyled = other.tree().element(*other.key_of(2)).computed_style;
  EXPECT_TRUE(tree::classes::paint_equal(*computed(2), *restyled));
  EXPECT_TRUE(tree::classes::text_equal(*computed(2), *restyled));
  const auto& mine = d.tree().layout_tree().node(*d.tree().element(key(2)).layout).style->layout;
  const auto& theirs = other.tree().layout_tree().node(*other.tree().element(*other.key_of(2)).layout).style->layout;
  EXPECT_EQ(mine, theirs);
  EXPECT_EQ(d.tree().element(key(2)).dirty, other.tree().element(*other.key_of(2)).dirty);
}

// The nodes that share one precomputed style each get its layout; a start
// margin lands on the side of each node's own direction, and two shared
// styles given in turn are each laid out as themselves.
TEST_F(SideRecords, NodesSharingAPrecomputedStyleTakeItsLayoutInTheirOwnDirection) {
  auto layout_of = [&](NodeId id) -> const qel_layout::LayoutStyle& {
    return d.tree().layout_tree().node(*d.tree().element(key(id)).layout).style->layout;
  };
  auto for_node = [](messages::SetStyle c, NodeId id) {
    c.node = id;
    return OpRecord{std::move(c)};
  };
  apply_all({create(2), insert(1, 2), create(4), insert(2, 4), create(6), insert(1, 6), create(8), insert(6, 8),
             {style_command(6, {{"direction", style::StyleInput::str("rtl")}})}});
  const messages::SetStyle start = style_command(
      4, {{"width", style::StyleInput::num(30)}, {"marginStart", style::StyleInput::num(10)}});
  apply_all({for_node(start, 4), for_node(start, 8)});
  EXPECT_EQ(layout_of(4).margin.left, qel_layout::Length::px(10.0f));
  EXPECT_EQ(layout_of(8).margin.right, qel_layout::Length::px(10.0f)) << "the start of a right-to-left node";
  EXPECT_NE(layout_of(8).margin.left, qel_layout::Length::px(10.0f));

  const messages::SetStyle narrow = style_command(2, {{"width", style::StyleInput::num(30)}});
  const messages::SetStyle wide = style_command(2, {{"width", style::StyleInput::num(50)}});
  apply_all({for_node(narrow, 4), for_node(wide, 2), for_node(narrow, 8), for_node(wide, 6)});
  for (NodeId id : {4u, 8u}) EXPECT_EQ(layout_of(id).size.width, qel_layout::Length::px(30.0f)) << id;
  for (NodeId id : {2u, 6u}) EXPECT_EQ(layout_of(id).size.width, qel_layout::Length::px(50.0f)) << id;
}

// Shared styles given in turn: each node's repaint follows from its own old
// and new style, whatever pairs were compared before it, and a style made
// after another was dropped is compared as itself.
TEST_F(SideRecords, SharedStylesGivenInTurnRepaintByTheirOwnChange) {
  constexpr std::uint32_t kPaintBits = tree::dirty::kPaint | tree::dirty::kTransform;
  auto given = [](const messages::SetStyle& c, NodeId id) {
    messages::SetStyle copy = c;
    copy.node = id;
    return OpRecord{std::move(copy)};
  };
  const messages::SetStyle red =
      style_command(0, {{"width", style::StyleInput::num(10)}, {"backgroundColor", style::StyleInput::str("red")}});
  const messages::SetStyle red_large =
      style_command(0, {{"width", style::StyleInput::num(10)},
                        {"backgroundColor", style::StyleInput::str("red")},
                        {"fontSize", style::StyleInput::num(30)}});
  const messages::SetStyle blue =
      style_command(0, {{"width", style::StyleInput::num(10)}, {"backgroundColor", style::StyleInput::str("blue")}});
  apply_all({create(2), insert(1, 2), create(4), insert(1, 4), create(6), insert(1, 6)});
  struct Step {
    NodeId node;
    const messages::SetStyle* style;
    bool repaints;
  };
  const Step steps[] = {
      {2, &red, true},         // from the default
      {4, &red, true},         // the same pair again
      {2, &red_large, false},  // only the text differs
      {4, &blue, true},        // the same old style, another new one
      {6, &red_large, true},   // from the default to a style compared before from another
      {2, &red, false},        // the pair the other way round
      {4, &red, true},
      {6, &blue, true},
  };
  for (const Step& step : steps) {
    d.tree_mut().element_mut(key(step.node)).dirty = 0;
    apply_all({given(*step.style, step.node)});
    EXPECT_EQ(computed(step.node).get(), step.style->precomputed.get());
    EXPECT_EQ((d.tree().element(key(step.node)).dirty & kPaintBits) != 0, step.repaints)
        << "node " << step.node << ", step " << (&step - steps);
  }

  // A painted style dropped by every holder, then one of the default paint:
  // the second may lie where the first did, and repaints nothing.
  {
    messages::SetStyle green =
        style_command(0, {{"width", style::StyleInput::num(20)}, {"backgroundColor", style::StyleInput::str("green")}});
    apply_all({create(8), insert(1, 8), given(green, 8), given(red, 8)});
  }
  const messages::SetStyle plain = style_command(0, {{"width", style::StyleInput::num(20)}});
  apply_all({create(10), insert(1, 10)});
  d.tree_mut().element_mut(key(10)).dirty = 0;
  apply_all({given(plain, 10)});
  EXPECT_EQ(d.tree().element(key(10)).dirty & kPaintBits, 0u);
}

TEST_F(SideRecords, ANodeWithClassesIsRestyledWithItsInlineStyle) {
  apply_all(
      {create(2), insert(1, 2), {messages::SetNativeProp{2, testing::pv(PropKind::Class, testing::shared("p-4"))}}});
  messages::SetStyle c = style_command(2, {{"width", style::StyleInput::num(120)}});
  const style::ComputedStyle* precomputed = c.precomputed.get();
  apply_all({{c}});
  EXPECT_NE(computed(2).get(), precomputed);
  const auto& layout = d.tree().layout_tree().node(*d.tree().element(key(2)).layout).style->layout;
  EXPECT_EQ(layout.size.width, qel_layout::Length::px(120.0f));
  EXPECT_EQ(layout.padding.left, qel_layout::Length::px(16.0f)) << "the class still applies";
}

TEST_F(SideRecords, AnimatedStylePropertiesStayWithTheNode) {
  messages::AnimationOp value{messages::AnimationOp::kValueNode, 7};
  value.value = 0.5f;
  messages::SetStyle c = style_command(2, {{"width", style::StyleInput::num(10)}});
  c.animated = {{0, 7}};
  apply_all({create(2), {messages::Animate{value}}, {c}});
  ASSERT_NE(d.animated_style(2), nullptr);
  EXPECT_EQ(*d.animated_style(2), (std::vector<messages::AnimatedStyleProperty>{{0, 7}}));
  // The value now drives an element's style: its reach is not its own to
  // know any more.
  EXPECT_EQ(animation::value_range(d.reach(), 7), std::nullopt);
  // Equal declarations with another animated list still take the list.
  messages::SetStyle again = style_command(2, {{"width", style::StyleInput::num(10)}});
  apply_all({{again}});
  EXPECT_EQ(d.animated_style(2), nullptr);
}

// Culling watches an element while animated values drive its style (they
// may move it without a layout), from the command that first binds them to
// the one that drops them, whether or not the declarations change.
TEST_F(SideRecords, AnElementIsWatchedByCullingWhileItsStyleIsAnimated) {
  apply_all({create(2)});
  const auto width = [] { return style_command(2, {{"width", style::StyleInput::num(10)}}); };
  apply_all({{width()}});
  EXPECT_FALSE(d.tree().element(key(2)).cull_watched);
  messages::SetStyle bound = width();
  bound.animated = {{0, 7}};
  apply_all({{bound}});
  EXPECT_TRUE(d.tree().element(key(2)).cull_watched) << "bound by equal declarations";
  messages::SetStyle rebound = width();
  rebound.animated = {{0, 8}};
  apply_all({{rebound}});
  EXPECT_TRUE(d.tree().element(key(2)).cull_watched) << "another list, still animated";
  apply_all({{width()}});
  EXPECT_FALSE(d.tree().element(key(2)).cull_watched) << "no animated values any more";
}

TEST_F(SideRecords, PagesAndModalsAreListedAndCounted) {
  apply_all({create(2, kScreen), create(4, kModal), create(6, kHeaderItem), create(8, kModal)});
  EXPECT_EQ(d.page_list(), (std::vector<std::uint32_t>{key(2), key(4), key(6), key(8)}));
  EXPECT_EQ(d.modal_count(), 2u);
  EXPECT_TRUE(d.flags().modal_changed);
  // The last page takes the place of a released one.
  apply_all({release(4)});
  EXPECT_EQ(d.page_list(), (std::vector<std::uint32_t>{key(2), key(8), key(6)}));
  EXPECT_EQ(d.page_index(key(8)), 1u);
  EXPECT_EQ(d.modal_count(), 1u);
}

struct InsertCase {
  const char* name;
  std::vector<OpRecord> start;
  OpRecord insertion;
  bool modal_changed;
  bool overlay_pass;  // general and first set
};

TEST_F(SideRecords, InsertionsTellTheModalAndOverlayPasses) {
  const InsertCase cases[] = {
      {"under a modal", {create(2, kModal), create(4), insert(1, 2)}, insert(2, 4), true, false},
      {"a modal itself", {create(2, kModal), create(4, kModal)}, insert(1, 4), true, true},
      {"without modals", {create(2), create(4)}, insert(2, 4), false, false},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    d = Dispatcher{};
    apply_all(c.start);
    d.flags() = FrameFlags{};
    apply_all({c.insertion});
    EXPECT_EQ(d.flags().modal_changed, c.modal_changed);
    EXPECT_EQ(d.flags().overlay_pass[0] && d.flags().overlay_pass[1], c.overlay_pass);
  }
}

TEST_F(SideRecords, MovingAChildWritesBothParentsToTheWatchListOnce) {
  apply_all({create(2), create(4), create(6), insert(1, 2), insert(1, 4), insert(2, 6), insert(4, 6)});
  EXPECT_EQ(d.watch_list(), (Ids{2, 4}));
  apply_all({insert(2, 6)});
  EXPECT_EQ(d.watch_list(), (Ids{2, 4, 2})) << "4 was the last entry: not written again";
}

TEST_F(SideRecords, ShaderElementsKeepTheirVariantAndScreenEffectsTheirOwnLayoutStyle) {
  qel_util::log::reset_for_testing();
  struct Lines : qel_util::log::Logger {
    bool enabled(Level, std::string_view) const override { return true; }
    void log(const qel_util::log::Record& r) override { lines.push_back(std::string(r.message)); }
    std::vector<std::string> lines;
  } logger;
  qel_util::log::set_logger(&logger, Level::Trace);
  apply_all({create(2, kShader), create(4, kScreenEffect), create(6)});
  EXPECT_EQ(d.shader_variant(2), 0);
  EXPECT_EQ(d.shader_variant(4), 3);
  const layout::LayoutTree& layout = d.tree().layout_tree();
  EXPECT_EQ(layout.node(*d.tree().element(key(2)).layout).style.get(), layout.default_style().get());
  const auto& own = layout.node(*d.tree().element(key(4)).layout).style->layout;
  EXPECT_EQ(own.position, qel_layout::Position::absolute);
  EXPECT_EQ(own.inset.left, qel_layout::Length::px(0));
  // A child of a screen effect is inserted all the same, with a warning.
  apply_all({insert(4, 6)});
  EXPECT_EQ(d.child_ids(4), Ids{6});
  EXPECT_EQ(logger.lines,
            std::vector<std::string>{"node 6 in screen effect 4: a screen effect or transition has no children"});
  qel_util::log::reset_for_testing();
}

TEST_F(SideRecords, ReleasingAWebViewAnswersItsEvaluationsAndHandsOverItsDownloads) {
  apply_all({create(2, kWebView), create(4, kWebView), insert(1, 2)});
  std::vector<std::string> answers;
  auto answer = [&](EvaluationResult r) {
    const auto* e = std::get_if<EvaluationError>(&r);
    answers.push_back(e ? e->code + ": " + e->message : "value");
  };
  d.add_web_evaluation(2, answer);
  d.add_web_evaluation(4, answer);
  d.add_download({10, 2});
  d.add_download({11, 2});
  d.add_download({1, 4});
  std::vector<std::pair<std::uint64_t, std::string>> handed;
  d.set_download_handover([&](const ViewDownload& dl, std::string_view reason) {
    handed.emplace_back(dl.id, std::string(reason));
    return dl.id == 11;  // the coordinator keeps one of them
  });
  apply_all({release(2)});
  EXPECT_EQ(answers, std::vector<std::string>{"ERR_QEL_WEBVIEW_ABORTED: the web view went away"});
  EXPECT_EQ(d.web_evaluations(), 1u) << "the other view's evaluation still waits";
  EXPECT_EQ(handed, (std::vector<std::pair<std::uint64_t, std::string>>{{10, "the web view is not mounted"},
                                                                         {11, "the web view is not mounted"}}));
  ASSERT_EQ(d.redirected_downloads().size(), 1u);
  const std::uint64_t fresh = d.redirected_downloads()[0].id;
  EXPECT_NE(fresh, 1u) << "a fresh id is one no download uses";
  EXPECT_NE(fresh, 11u);
}

TEST_F(SideRecords, PartnersGoWithTheirNode) {
  apply_all({create(2), create(4), create(6), create(8), insert(1, 4), insert(1, 8)});
  d.set_partner(2, {1, 4, 6});  // bit 0: the first partner leaves its parent, the second is released
  d.set_partner(8, {2, 8, 8});  // kind 2 releases nothing
  // The first partner is an input with a built-in bar (40).
  auto& input = d.tree_mut().element_mut(key(4)).input;
  input = std::make_unique<tree::InputRecord>();
  input->builtin_bar = true;
  input->bar_id = 40;
  apply_all({release(2), release(8)});
  EXPECT_TRUE(d.is_live(4));
  EXPECT_EQ(d.tree().element(key(4)).parent, layout::kNoNode);
  EXPECT_EQ(d.flags().dropped_bars, Ids{40}) << "its host record goes before it leaves";
  EXPECT_FALSE(d.tree().element(key(4)).input->builtin_bar);
  EXPECT_FALSE(d.is_live(6));
  EXPECT_TRUE(d.partners().empty());
}

TEST_F(SideRecords, StatusBarsAndStickyRecordsLeaveWithTheirNodes) {
  apply_all({create(2, kScreen), create(4), insert(1, 2)});
  d.set_status_bar(2, testing::pv(PropKind::Elevation, 1.0));
  d.add_sticky(key(4));
  d.flags() = FrameFlags{};
  apply_all({create(6), insert(2, 6)});
  EXPECT_TRUE(d.flags().status_bar);
  EXPECT_TRUE(d.flags().sticky);
  d.flags() = FrameFlags{};
  apply_all({release(2), release(4)});
  EXPECT_TRUE(d.status_bars().empty());
  EXPECT_TRUE(d.pending_status_bars().empty());
  EXPECT_TRUE(d.sticky_list().empty());
  EXPECT_TRUE(d.flags().sticky);
}

}  // namespace
}  // namespace qel_core::commands
