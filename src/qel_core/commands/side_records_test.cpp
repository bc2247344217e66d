#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/commands/batch.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/overlay/hosting.h"
#include "qel_core/tree/overlay.h"
#include "qel_core/tree/classes/class_mode.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/inherited_context.h"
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
  auto& input = d.tree_mut().element_mut(key(4)).side_mut().input;
  input = std::make_unique<tree::InputRecord>();
  input->builtin_bar = true;
  input->bar_id = 40;
  apply_all({release(2), release(8)});
  EXPECT_TRUE(d.is_live(4));
  EXPECT_EQ(d.tree().element(key(4)).parent, layout::kNoNode);
  EXPECT_EQ(d.flags().dropped_bars, Ids{40}) << "its host record goes before it leaves";
  EXPECT_FALSE(d.tree().element(key(4)).input()->builtin_bar);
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


// The 8 x 8 red box's style, which the plain boxes below share.
messages::SetStyle box_style(NodeId id) {
  return style_command(id, {{"width", style::StyleInput::num(8)}, {"height", style::StyleInput::num(8)},
                            {"backgroundColor", style::StyleInput::str("red")}});
}

// A shared style set on another node: the same declarations and style.
OpRecord restyled(const messages::SetStyle& shared, NodeId id) {
  messages::SetStyle c = shared;
  c.node = id;
  return OpRecord{c};
}

std::vector<OpRecord> join(std::initializer_list<std::vector<OpRecord>> parts) {
  std::vector<OpRecord> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The short path of a plain box's commands against the general path: each
// sequence applied through both, one command at a time, must give the same
// answers and leave the same nodes, styles, layout nodes, links and queued
// work. The sequences mix plain boxes with what makes a command leave the
// short path part way (a second style, pointer-events, a current-colour
// dependency, an anchor, a deferred text, a modal, other kinds, errors).
struct PlainPathCase {
  const char* name;
  std::vector<OpRecord> ops;
  DispatcherSettings settings = {};
  // After this command both dispatchers' frame flags are taken, as a frame
  // update takes them, so that what the rest sets shows.
  std::size_t flags_taken_after = SIZE_MAX;
};

void expect_same_dispatchers(Dispatcher& a, Dispatcher& b, NodeId last_id) {
  const tree::ElementTree& ta = a.tree();
  const tree::ElementTree& tb = b.tree();
  for (NodeId id = 1; id <= last_id; ++id) {
    SCOPED_TRACE("node " + std::to_string(id));
    ASSERT_EQ(a.key_of(id), b.key_of(id));
    ASSERT_EQ(a.pending_text().contains(id), b.pending_text().contains(id));
    EXPECT_EQ(a.animated_style(id) != nullptr, b.animated_style(id) != nullptr);
    if (!a.key_of(id)) continue;
    const tree::ElementNode& na = ta.element(*a.key_of(id));
    const tree::ElementNode& nb = tb.element(*b.key_of(id));
    EXPECT_EQ(a.child_ids(id), b.child_ids(id));
    EXPECT_EQ(na.parent, nb.parent);
    EXPECT_EQ(na.node_kind, nb.node_kind);
    EXPECT_EQ(na.kind, nb.kind);
    EXPECT_EQ(na.dirty, nb.dirty);
    EXPECT_EQ(na.height, nb.height);
    EXPECT_EQ(na.work_flags, nb.work_flags);
    EXPECT_EQ(na.hit_mode, nb.hit_mode);
    EXPECT_EQ(na.placed_count, nb.placed_count);
    EXPECT_EQ(na.subtree_marks(), nb.subtree_marks());
    EXPECT_EQ(na.subtree_totals(0), nb.subtree_totals(0));
    EXPECT_EQ(na.subtree_totals(1), nb.subtree_totals(1));
    EXPECT_EQ(na.overlay_descendants(), nb.overlay_descendants());
    EXPECT_EQ(na.visible, nb.visible);
    EXPECT_EQ(na.queued, nb.queued);
    EXPECT_EQ(na.cull_watched, nb.cull_watched);
    EXPECT_EQ(na.inline_text, nb.inline_text);
    EXPECT_EQ(na.view_created, nb.view_created);
    EXPECT_EQ(na.extra != nullptr, nb.extra != nullptr);
    EXPECT_EQ(na.side != nullptr, nb.side != nullptr);
    // The commands share their styles, so the same installed style is the
    // same object.
    EXPECT_TRUE(na.inline_style.shares(nb.inline_style));
    EXPECT_EQ(na.computed_style, nb.computed_style);
    EXPECT_EQ(na.inherited != nullptr, nb.inherited != nullptr);
    if (na.inherited && nb.inherited) EXPECT_TRUE(tree::inherited_text_equal(na.inherited->text, nb.inherited->text));
    ASSERT_EQ(na.layout, nb.layout);
    if (!na.layout) continue;
    const layout::LayoutNode& la = ta.layout_tree().node(*na.layout);
    const layout::LayoutNode& lb = tb.layout_tree().node(*nb.layout);
    EXPECT_TRUE(std::ranges::equal(la.children, lb.children));
    EXPECT_EQ(la.parent, lb.parent);
    EXPECT_EQ(la.style->layout, lb.style->layout);
    EXPECT_EQ(la.queued, lb.queued);
    EXPECT_EQ(la.changed, lb.changed);
    EXPECT_EQ(la.default_style, lb.default_style);
    EXPECT_EQ(la.boundary_eligible, lb.boundary_eligible);
  }
  EXPECT_EQ(ta.layout_tree().size(), tb.layout_tree().size());
  // The queued work.
  EXPECT_EQ(a.changed_ids(), b.changed_ids());
  const FrameFlags& fa = a.flags();
  const FrameFlags& fb = b.flags();
  EXPECT_EQ(fa.relayout_needed, fb.relayout_needed);
  EXPECT_EQ(fa.modal_changed, fb.modal_changed);
  EXPECT_EQ(fa.restyle_pending, fb.restyle_pending);
  EXPECT_EQ(fa.overlay_refresh, fb.overlay_refresh);
  EXPECT_EQ(fa.pointer_events_dirty, fb.pointer_events_dirty);
  EXPECT_EQ(fa.bar_requests, fb.bar_requests);
  EXPECT_EQ(fa.cull_candidates, fb.cull_candidates);
  EXPECT_EQ(a.outgoing_events().size(), b.outgoing_events().size());
  EXPECT_EQ(ta.view_updates().size(), tb.view_updates().size());
  EXPECT_EQ(ta.work().parent_work, tb.work().parent_work);
  EXPECT_EQ(ta.work().parent_set, tb.work().parent_set);
  EXPECT_EQ(ta.work().visual_changes, tb.work().visual_changes);
  EXPECT_EQ(a.commands(), b.commands());
}

TEST(PlainPath, GivesWhatTheGeneralPathGives) {
  const auto box = box_style;
  const messages::SetStyle shared = box(0);
  const auto shared_box = [&](NodeId id) { return restyled(shared, id); };
  const auto plain = [&](NodeId id, NodeId parent) {
    return std::vector<OpRecord>{create(id), shared_box(id), insert(parent, id)};
  };
  // Animated values bound to a style that declares nothing: the node keeps
  // no inline declarations, yet its next style must end the binding.
  const auto animated_empty = [&](NodeId id) {
    messages::SetStyle c{id, {}, {}, shared.precomputed};
    c.animated = {{0, 7}};
    return OpRecord{c};
  };
  const std::vector<PlainPathCase> cases = {
      {"a row of plain boxes sharing one style, one nested",
       join({plain(2, 1), plain(3, 1), plain(4, 3), {OpRecord{box(5)}}})},
      {"a box styled, inserted, then styled again with the same and another style",
       join({plain(2, 1), {shared_box(2), OpRecord{box(2)}}})},
      {"styles with pointer-events and a current-colour border",
       {create(2), OpRecord{style_command(2, {{"pointerEvents", style::StyleInput::str("none")}})}, insert(1, 2),
        create(3), OpRecord{style_command(3, {{"borderColor", style::StyleInput::str("currentColor")}})},
        insert(2, 3)}},
      {"an empty style, then a box inserted before an anchor and moved",
       join({{create(2), OpRecord{messages::SetStyle{2, {}, {}, shared.precomputed}}, insert(1, 2)}, plain(3, 1),
             {create(4), shared_box(4), {messages::InsertChild{1, 2, 1, 4}}, insert(3, 4), insert(3, 2)}})},
      {"a text element holding a deferred text beside plain boxes",
       join({{create(2, 1), {messages::CreateText{"hi", 3}}, insert(2, 3), insert(1, 2)}, plain(4, 1),
             {insert(2, 5)}, plain(5, 2)})},
      {"a modal and an element of another kind among the boxes",
       join({{create(2, kModal), insert(1, 2)}, plain(3, 2), {create(4, 3)}, plain(5, 4), {insert(1, 4)}})},
      {"a box whose animated values drive an empty style, then given a plain style",
       join({plain(2, 1), {animated_empty(2), shared_box(2)}})},
      {"a box styled while a modal is shown", {create(2, kModal), insert(1, 2), create(3), shared_box(3)}, {}, 2},
      {"errors: unknown nodes, a duplicate, cycles, an unknown kind",
       join({plain(2, 1),
             {shared_box(9), insert(9, 2), insert(2, 9), create(2), insert(2, 2), insert(2, 1), create(3, 250),
              insert(2, 3), insert(3, 2)}})},
      {"the node limit reached part way", join({plain(2, 1), plain(3, 1), plain(4, 1)}), {.node_limit = 3}},
  };
  for (const PlainPathCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dispatcher short_path{c.settings};
    Dispatcher general{c.settings};
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
      SCOPED_TRACE("command " + std::to_string(i));
      OpRecord one = c.ops[i];
      OpRecord two = c.ops[i];
      const OpResult a = short_path.apply_op_in_place(one);
      const OpResult b = general.apply_op_general(two);
      ASSERT_EQ(a.has_value(), b.has_value());
      if (!a) {
        EXPECT_EQ(to_string(a.error()), to_string(b.error()));
        if (is_fatal(a.error())) break;
      }
      if (i == c.flags_taken_after) short_path.flags() = general.flags() = {};
    }
    expect_same_dispatchers(short_path, general, 9);
  }
}


// The op batch's runs, which make a run's views ahead of the styles and
// insertions queued before them, against plain order (each command a batch
// of its own): the same answers, counts and log lines, and the same nodes,
// slots, links and queued work in the same order. The sequences mix plain
// boxes with what a run must not take: a command naming a view made later,
// a duplicate, the node and depth limits, a deferred text, an engaged host
// filter that sends insertions elsewhere, a moved child, other kinds.
struct RunCase {
  const char* name;
  std::vector<OpRecord> before;  // applied to both first, one at a time
  std::vector<OpRecord> ops;     // the batch
  DispatcherSettings settings = {};
  // Through an engaged host filter that sends the insertions under node 7
  // into node 9 (as a component host sends children into its slot).
  bool filter = false;
  // Where the batch starts a list of its own, linked after the one before
  // (as the turn hands over the script's lists), leaving partly filled
  // blocks in the middle of the buffer.
  std::vector<std::size_t> appended_at = {};
  // Whether the tree is laid out after `before`, so that boxes of a fixed
  // size are relayout boundaries whose changes queue them as roots.
  bool laid_out = false;
  // Nodes whose hit-test mode is resolved to pass the pointer to their
  // children after `before`, as the frame update resolves it from their
  // style: an insertion into one queues the child's region.
  std::vector<NodeId> passing_pointer = {};
};

// Lays the tree out from the root, as the frame update's layout stage does.
void lay_out(Dispatcher& d) {
  layout::LayoutTree& layout = d.tree_mut().layout_tree();
  layout.layout_root(nullptr, *d.tree().element(*d.key_of(1)).layout, qel_layout::AvailableSpace::definite(800),
                     qel_layout::AvailableSpace::definite(600));
}

// A core call of a case, made for one dispatcher: its work notes which of
// the ids up to 2100 are live, the id range and the commands counted when
// it runs, and with an operand applies a batch of its own that makes a box
// of that id under the root (a handler that reads the tree, and one that
// re-enters the batch).
OpRecord probed(const OpRecord& op, Dispatcher& d, std::vector<std::string>& seen, const OpRecord& style) {
  const auto* call = op.get_if<messages::CoreCall>();
  if (call == nullptr) return op;
  messages::CoreCall c = *call;
  c.run = std::make_shared<std::move_only_function<void()>>([&d, &seen, style, box = NodeId(c.operand)] {
    std::string live;
    for (NodeId id = 1; id <= 2100; ++id) {
      if (d.key_of(id)) live += std::to_string(id) + " ";
    }
    seen.push_back(live + "| " + std::to_string(d.id_range_mark()) + " " + std::to_string(d.commands()));
    if (box == 0) return;
    OpRecord styled = style;
    std::get<messages::SetStyle>(styled.payload).node = box;
    messages::OpList nested = {create(box), styled, insert(1, box)};
    BatchCounters counters;
    (void)apply_batch(d, nested, counters);
  });
  return OpRecord{std::move(c)};
}

OpRecord core_call(NodeId box = 0) {
  messages::CoreCall c;
  c.operand = box;
  return OpRecord{std::move(c)};
}

struct SevenIntoNine final : HostFilter {
  static bool redirected(const OpRecord& command) {
    const auto* insert = command.get_if<messages::InsertChild>();
    return insert && insert->parent == 7;
  }
  bool engaged() const override { return true; }
  HostOpOutcome filter(OpRecord& command) override {
    if (!redirected(command)) return HostOpOutcome::pass();
    const NodeId child = command.get_if<messages::InsertChild>()->child;
    return HostOpOutcome::apply(OpRecord{messages::InsertChild{0, records::kNoNode, 9, child}});
  }
  bool passes(const OpRecord& command) const override { return !redirected(command); }
};

struct LogLines : qel_util::log::Logger {
  bool enabled(Level, std::string_view) const override { return true; }
  void log(const qel_util::log::Record& r) override { lines.push_back(std::string(r.message)); }
  std::vector<std::string> lines;
};

TEST(BatchRuns, GiveWhatPlainOrderGives) {
  const messages::SetStyle shared = box_style(0);
  const auto styled = [&](NodeId id) { return restyled(shared, id); };
  // Styles that queue more than a box's paint: pointer-events, a sticky
  // and a fixed position, the text style, a z-index, display none.
  const auto pointer_none = [](NodeId id) {
    return style_command(id, {{"width", style::StyleInput::num(8)}, {"pointerEvents", style::StyleInput::str("none")}});
  };
  const auto sticky_text = [](NodeId id) {
    return style_command(id, {{"position", style::StyleInput::str("sticky")},
                              {"top", style::StyleInput::num(0)},
                              {"fontSize", style::StyleInput::num(20)},
                              {"zIndex", style::StyleInput::num(3)}});
  };
  const auto fixed_hidden = [](NodeId id) {
    return style_command(id, {{"position", style::StyleInput::str("fixed")},
                              {"display", style::StyleInput::str("none")},
                              {"pointerEvents", style::StyleInput::str("box-only")}});
  };
  const auto baseline = [](NodeId id) {
    return style_command(id, {{"alignItems", style::StyleInput::str("baseline")}});
  };
  const auto inset = [](NodeId id) {
    return style_command(id, {{"paddingTop", style::StyleInput::str("env(safe-area-inset-top)")}});
  };
  const auto box = [&](NodeId id, NodeId parent) {
    return std::vector<OpRecord>{create(id), styled(id), insert(parent, id)};
  };
  // More boxes than one run reads and one block of the op buffer holds,
  // every tenth holding the next.
  std::vector<OpRecord> row;
  for (NodeId id = 2; id < 420; ++id) {
    for (OpRecord& op : box(id, id % 10 == 5 ? id - 1 : 1)) row.push_back(std::move(op));
  }
  // A chain as deep as the depth limit lets a parent be.
  std::vector<OpRecord> chain;
  for (NodeId id = 2; id <= 1023; ++id) {
    chain.push_back(create(id));
    chain.push_back(insert(id - 1, id));
  }
  const OpRecord anchored{messages::InsertChild{1, 3, 1, 4}};
  const auto removed = [](NodeId parent, NodeId child) {
    return std::vector<OpRecord>{OpRecord{messages::RemoveChild{parent, child}}, release(child)};
  };
  std::vector<OpRecord> long_row;
  for (NodeId id = 2; id <= 40; ++id) {
    for (OpRecord& op : box(id, 1)) long_row.push_back(std::move(op));
  }
  // Under node 1000 of the chain, a chain of boxes grown until it is too
  // deep.
  std::vector<OpRecord> deeper;
  for (NodeId id = 1100; id < 1140; ++id) {
    for (OpRecord& op : box(id, id == 1100 ? 1000 : id - 1)) deeper.push_back(std::move(op));
  }
  // The same boxes made first and linked into a chain of their own before
  // it goes under node 1000.
  std::vector<OpRecord> hung;
  for (NodeId id = 1100; id < 1140; ++id) {
    hung.push_back(create(id));
    hung.push_back(styled(id));
    if (id != 1100) hung.push_back(insert(id - 1, id));
  }
  hung.push_back(insert(1000, 1100));
  for (OpRecord& op : box(1200, 1)) hung.push_back(std::move(op));
  std::vector<OpRecord> after_a_failure = {create(1)};
  after_a_failure.insert(after_a_failure.end(), row.begin(), row.end());
  const std::vector<RunCase> cases = {
      {"rows of plain boxes past a run and a block, some nested", {}, row},
      {"boxes styled again, restyled with another style, made childless first",
       {},
       join({box(2, 1), {create(3), create(4), styled(4), styled(3), OpRecord{style_command(3, {})}},
             {insert(2, 3), insert(2, 4), styled(2)}})},
      {"a style and an insertion naming a view made later in the batch",
       {},
       join({box(2, 1), {styled(3), insert(1, 3), insert(2, 3)}, box(3, 1)})},
      {"a view made twice, and a child moved to another parent",
       {},
       join({box(2, 1), {create(2)}, box(3, 1), {insert(2, 3)}, box(4, 3), {insert(4, 2)}, box(5, 1)})},
      {"another kind, an anchor and an unknown kind among the boxes",
       {},
       join({box(2, 1), {create(3, kModal), insert(1, 3)}, box(4, 1), {create(5), anchored}, box(6, 1),
             {create(7, 250), insert(1, 7)}, box(8, 1)})},
      {"the node limit reached part way", {}, join({box(2, 1), box(3, 1), box(4, 1), box(5, 1)}), {.node_limit = 4}},
      {"an insertion below the deepest parent, then views made after it",
       chain,
       join({{create(2000), insert(1023, 2000)}, box(2001, 2000), box(2002, 2001), box(2003, 1)})},
      {"a text element holding a deferred text, its next child inserted before views are made",
       {create(2, 1), OpRecord{messages::CreateText{"hi", 3}}, insert(2, 3), insert(1, 2)},
       join({{create(4), insert(2, 4)}, box(5, 1)})},
      {"rows of plain boxes through an engaged host filter", {}, row, {}, true},
      {"an engaged host filter sending an insertion into a view made later",
       {},
       join({box(7, 1), box(2, 7), box(9, 1), box(3, 1)}),
       {},
       true},
      {"rows of plain boxes after a command that fails, their runs reading across a block", {}, after_a_failure},
      {"rows of plain boxes from several lists, partly filled blocks between them",
       {},
       row,
       {},
       false,
       {100, 101, 1100}},
      {"a view released and made again, taking back its slot and its orphaned child",
       join({box(5, 1), box(6, 5)}),
       join({removed(1, 5), box(5, 1), box(7, 1), {insert(5, 6)}, box(8, 1)})},
      {"a middle child removed from a long row and released, its parent's list left to filter",
       long_row,
       join({removed(1, 10), {styled(2)}, box(50, 1), box(51, 1), {insert(1, 11)}, box(52, 1)})},
      {"the id range grown by a view of a run, then an id past it",
       {},
       join({box(2, 1), {create(1100), styled(2)}, box(2000, 1), box(3, 1), {create(3200)}, box(4, 1)}),
       {.node_limit = 100}},
      {"insertions that fail among the boxes: the root into a view, a view into itself, a cycle",
       {},
       join({{create(2), insert(2, 1), create(3), insert(3, 3)}, box(4, 1),
             {create(5), create(6), insert(5, 6), insert(6, 5)}, box(7, 1)})},
      {"boxes into a text element and a screen effect",
       {create(20, messages::element_kind::kText), insert(1, 20), create(21, kScreenEffect), insert(1, 21)},
       join({box(2, 20), box(3, 21), box(4, 2), box(5, 1)})},
      {"a chain of boxes grown below a deep parent until it is too deep", chain, deeper},
      {"a chain of boxes made apart, then hung below a deep parent", chain, hung},
      {"core calls that read the tree and re-enter the batch between boxes",
       {},
       join({box(2, 1), {core_call()}, box(3, 1), box(4, 1), {core_call(900)}, box(5, 1), {create(900)},
             {core_call()}})},
      {"styles between insertions, queuing what the insertions queue too",
       {},
       {create(2), create(3), insert(1, 2), styled(3), create(4), OpRecord{pointer_none(4)}, insert(1, 3),
        OpRecord{sticky_text(3)}, insert(1, 4), create(5), OpRecord{fixed_hidden(5)}, insert(4, 5)}},
      {"nodes inserted earlier in the run given their first styles, then styled again",
       {},
       join({{create(2), insert(1, 2), styled(2)}, box(3, 1), {create(4), insert(3, 4), OpRecord{fixed_hidden(4)}},
             box(5, 1), {create(6), insert(1, 6), OpRecord{sticky_text(6)}, styled(6)}, box(7, 1)})},
      {"a parent styled after a child was inserted into it, and a view styled after one made after it was",
       {},
       join({{create(2), create(3), insert(2, 3), OpRecord{sticky_text(2)}, insert(1, 2)},
             {create(4), create(5), insert(1, 5), OpRecord{fixed_hidden(4)}, insert(1, 4)}, box(6, 1)})},
      {"boxes inserted into a node that passes the pointer on and listens for presses, some styled with "
       "pointer-events",
       {create(2), OpRecord{style_command(2, {{"pointerEvents", style::StyleInput::str("box-none")}})},
        OpRecord{messages::SetEventListening{2, 0, 1}}, insert(1, 2)},
       join({box(3, 2), {create(4), OpRecord{pointer_none(4)}, insert(2, 4)}, box(5, 2),
             {create(6), OpRecord{pointer_none(6)}, insert(1, 6)}, box(7, 2)}),
       {},
       false,
       {},
       false,
       {2}},
      {"boxes inserted into laid-out boxes of a fixed size, each its own relayout root, styled between",
       join({box(2, 1), box(3, 1), box(4, 3)}),
       join({box(10, 2), box(11, 3), box(12, 4), box(13, 2), {create(14), OpRecord{sticky_text(14)}, insert(3, 14)},
             box(15, 4)}),
       {},
       false,
       {},
       true},
      {"a style that aligns by baselines and one with environment insets among insertions",
       {},
       join({box(2, 1),
             {create(3), create(4), insert(1, 3), OpRecord{baseline(4)}, insert(3, 4), create(5), create(6),
              insert(2, 5), OpRecord{inset(6)}, insert(1, 6)},
             box(7, 3)})},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dispatcher runs{c.settings};
    Dispatcher plain{c.settings};
    for (const OpRecord& op : c.before) {
      ASSERT_TRUE(runs.apply_op(op));
      ASSERT_TRUE(plain.apply_op(op));
    }
    if (c.laid_out) {
      lay_out(runs);
      lay_out(plain);
    }
    for (NodeId id : c.passing_pointer) {
      for (Dispatcher* d : {&runs, &plain}) d->tree_mut().element_mut(*d->key_of(id)).hit_mode = tree::classes::kModeBoxNone;
    }
    SevenIntoNine redirect_runs, redirect_plain;
    HostFilter* filter_runs = c.filter ? &redirect_runs : nullptr;
    HostFilter* filter_plain = c.filter ? &redirect_plain : nullptr;
    std::vector<std::string> seen_runs, seen_plain;
    qel_util::log::reset_for_testing();
    LogLines log_runs;
    qel_util::log::set_logger(&log_runs, Level::Trace);
    messages::OpList batch;
    messages::OpList part;
    std::size_t next_list = 0;
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
      if (next_list < c.appended_at.size() && c.appended_at[next_list] == i) {
        batch.append(std::move(part));
        part = {};
        ++next_list;
      }
      part.push_back(probed(c.ops[i], runs, seen_runs, OpRecord{shared}));
    }
    batch.append(std::move(part));
    BatchCounters counters_runs;
    const BatchOutcome out = apply_batch(runs, batch, counters_runs, filter_runs);
    qel_util::log::reset_for_testing();
    LogLines log_plain;
    qel_util::log::set_logger(&log_plain, Level::Trace);
    BatchCounters counters_plain;
    BatchOutcome one_by_one;
    for (const OpRecord& op : c.ops) {
      messages::OpList single = {probed(op, plain, seen_plain, OpRecord{shared})};
      const BatchOutcome one = apply_batch(plain, single, counters_plain, filter_plain);
      one_by_one.applied += one.applied;
      one_by_one.failed += one.failed;
      if (one.fatal) {
        one_by_one.fatal = one.fatal;
        break;
      }
    }
    qel_util::log::reset_for_testing();
    EXPECT_EQ(out.applied, one_by_one.applied);
    EXPECT_EQ(out.failed, one_by_one.failed);
    ASSERT_EQ(out.fatal.has_value(), one_by_one.fatal.has_value());
    if (out.fatal) EXPECT_EQ(to_string(*out.fatal), to_string(*one_by_one.fatal));
    EXPECT_EQ(counters_runs.tree_changed, counters_plain.tree_changed);
    EXPECT_EQ(log_runs.lines, log_plain.lines);
    expect_same_dispatchers(runs, plain, 2100);
    // The queues that styles and insertions both fill, in command order, and
    // what the layout tree and the style resolver count across nodes.
    const tree::ElementTree& tr = runs.tree();
    const tree::ElementTree& tp = plain.tree();
    EXPECT_EQ(tr.dirty_nodes(), tp.dirty_nodes());
    EXPECT_EQ(tr.dirty_text_blocks(), tp.dirty_text_blocks());
    EXPECT_EQ(tr.layout_tree().relayout_roots(), tp.layout_tree().relayout_roots());
    if (c.laid_out) EXPECT_GE(tr.layout_tree().relayout_roots().size(), 3u) << "boxes of their own roots";
    EXPECT_EQ(tr.layout_tree().baseline_count(), tp.layout_tree().baseline_count());
    EXPECT_EQ(tr.layout_tree().display_generation(), tp.layout_tree().display_generation());
    EXPECT_EQ(tr.structure_generation(), tp.structure_generation());
    EXPECT_EQ(tr.overlays().dirty_roots, tp.overlays().dirty_roots);
    const tree::classes::ClassContext& xr = tr.class_context();
    const tree::classes::ClassContext& xp = tp.class_context();
    EXPECT_EQ(xr.pointer_events_changed, xp.pointer_events_changed);
    EXPECT_EQ(xr.sticky_changed, xp.sticky_changed);
    EXPECT_EQ(xr.hosting_requests, xp.hosting_requests);
    EXPECT_EQ(xr.color_rechecks, xp.color_rechecks);
    EXPECT_EQ(xr.text_epoch, xp.text_epoch);
    // The view updates' kinds, and the views the structural ones name.
    const auto updates = [](const Dispatcher& d) {
      std::vector<std::string> out;
      for (const records::ViewUpdate& u : d.tree().view_updates()) {
        std::string line = std::to_string(to_word(u.tag()));
        if (const auto* v = u.get_if<records::CreateView>()) line += " " + std::to_string(v->node);
        if (const auto* v = u.get_if<records::InsertView>()) {
          line += " " + std::to_string(v->parent) + " " + std::to_string(v->child) + " " +
                  std::to_string(v->anchor.value_or(0));
        }
        if (const auto* v = u.get_if<records::RemoveView>()) line += " " + std::to_string(v->node);
        if (const auto* v = u.get_if<records::MountView>()) line += " " + std::to_string(v->node);
        out.push_back(std::move(line));
      }
      return out;
    };
    EXPECT_EQ(updates(runs), updates(plain));
    EXPECT_EQ(seen_runs, seen_plain);
    EXPECT_EQ(runs.watch_list(), plain.watch_list());
    EXPECT_EQ(runs.id_range_mark(), plain.id_range_mark());
  }
}

}  // namespace
}  // namespace qel_core::commands

namespace qel_core::commands {
namespace {

// The out-of-flow layers of a subtree are counted along its ancestors from
// the commands that make them: an overlay or a shader counts itself, an
// element hosted in a layer of its own counts while it is hosted.
struct LayerMarks : SideRecords {
  std::int32_t marks(NodeId id) { return d.tree().element(key(id)).subtree_marks(); }
  // The overlay as the overlay pass leaves an open one: open, in the
  // stack and ordered, with an option its props gave it.
  void open_overlay(NodeId id) {
    tree::OverlayState& o = d.tree_mut().overlays();
    tree::OverlayRecord& r = o.records.at(key(id));
    r.open = r.shown = true;
    r.option11 = 1;
    o.open.push_back(key(id));
    ++o.open_count;
    r.ordered_index = static_cast<std::uint32_t>(o.ordered.size());
    o.ordered.push_back(key(id));
    o.stack.push_back(key(id));
  }
};

TEST_F(LayerMarks, OverlaysAndShadersCountAlongTheirAncestorsAndPlainElementsDoNot) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::int32_t marks;
  };
  NodeId holder = 2;
  for (const Case& c : {Case{"view", 0, 0}, Case{"overlay", messages::element_kind::kOverlay, 1},
                        Case{"shader", kShader, 1}}) {
    SCOPED_TRACE(c.name);
    const NodeId element = holder + 2;
    apply_all({create(holder), create(element, c.kind), insert(holder, element), insert(1, holder)});
    EXPECT_EQ(marks(element), c.marks);
    EXPECT_EQ(marks(holder), c.marks);
    EXPECT_EQ(marks(1), c.marks);
    apply_all({OpRecord{messages::RemoveChild{holder, element}}});
    EXPECT_EQ(marks(holder), 0);
    EXPECT_EQ(marks(1), 0);
    EXPECT_EQ(marks(element), c.marks) << "the detached element keeps its own";
    holder += 4;
  }
}

TEST_F(LayerMarks, AHostedElementCountsWhileItIsHosted) {
  apply_all({create(2), create(4), insert(2, 4), insert(1, 2)});
  overlay::host_node(d.tree_mut(), key(4));
  EXPECT_EQ(marks(2), 1);
  EXPECT_EQ(marks(1), 1);
  overlay::release_node(d.tree_mut(), key(4));
  EXPECT_EQ(marks(2), 0);
  EXPECT_EQ(marks(1), 0);
}

// A subtree holding an open overlay, taken out of the tree and put back:
// out, the overlay leaves the overlay lists (a frame is asked for) and no
// longer counts as shown, keeping what its props gave it; back, it takes a
// layer place again and the overlay pass looks at it.
TEST_F(LayerMarks, AnOpenOverlayLeavesTheListsWithItsSubtreeAndRegistersAgainWithIt) {
  apply_all({create(2), create(4, messages::element_kind::kOverlay), create(6), insert(4, 6), insert(2, 4),
             insert(1, 2)});
  const std::uint32_t overlay = key(4);
  open_overlay(4);
  tree::OverlayState& o = d.tree_mut().overlays();
  o.frame_requested = false;
  apply_all({OpRecord{messages::RemoveChild{1, 2}}});
  EXPECT_TRUE(o.open.empty());
  EXPECT_EQ(o.open_count, 0u);
  EXPECT_TRUE(o.ordered.empty());
  EXPECT_TRUE(o.stack.empty());
  EXPECT_EQ(o.leaving, (std::vector<std::uint32_t>{overlay}));
  EXPECT_TRUE(std::find(o.layers.begin(), o.layers.end(), overlay) == o.layers.end());
  EXPECT_TRUE(o.frame_requested);
  ASSERT_TRUE(o.records.contains(overlay));
  EXPECT_FALSE(o.records.at(overlay).open);
  EXPECT_FALSE(o.records.at(overlay).shown);
  EXPECT_EQ(o.records.at(overlay).option11, 1) << "the props' options stay";

  o.dirty_roots.clear();
  apply_all({insert(1, 2)});
  EXPECT_TRUE(std::find(o.layers.begin(), o.layers.end(), overlay) != o.layers.end());
  EXPECT_TRUE(std::find(o.dirty_roots.begin(), o.dirty_roots.end(), overlay) != o.dirty_roots.end());
  EXPECT_EQ(marks(1), 1);
  // Released, the overlay and its record go.
  apply_all({OpRecord{messages::RemoveChild{2, 4}}, release(4)});
  EXPECT_FALSE(o.records.contains(overlay));
  EXPECT_EQ(marks(1), 0);
}

}  // namespace
}  // namespace qel_core::commands
