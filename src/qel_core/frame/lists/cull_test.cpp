#include "qel_core/frame/lists/cull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/events/handle_event.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/frame_update.h"
#include "qel_core/frame/scroll/pacing.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::frame::lists {
namespace {

namespace ee = messages;

constexpr records::NodeId kView = 2;

// A scroll view 400 points high over 100 children of 40 points (content
// 4,000 points); with `spacer` a zero-height child leads them, so that the
// children cannot be searched by position and are checked one by one.
struct CullTest : ::testing::TestWithParam<bool>, testing::CoreFixture {
  std::vector<records::NodeId> children;

  void SetUp() override {
    create(kView, messages::element_kind::kScroll);
    style(kView, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(400)}});
    insert(1, kView);
    if (GetParam()) {
      create(98);
      style(98, {{"height", style::StyleInput::num(0)}});
      insert(kView, 98);
    }
    for (int i = 0; i < 100; ++i) {
      const records::NodeId id = 100 + 2 * i;
      create(id);
      style(id, {{"height", style::StyleInput::num(40)}});
      insert(kView, id);
      children.push_back(id);
    }
  }
  void scroll_to(float y) { ASSERT_TRUE(events::handle_event(nullptr, core, ee::ScrollOffset{{0, y}, kView, 1})); }
  // The children in [first, last) that have views in their scroll view.
  std::vector<int> shown() {
    std::vector<int> out;
    for (int i = 0; i < 100; ++i) {
      const tree::ElementNode& n = core.tree().element(key(children[i]));
      EXPECT_EQ(n.mounted, !n.culled) << i;
      if (n.mounted) out.push_back(i);
    }
    return out;
  }
  static std::vector<int> range(int first, int last) {
    std::vector<int> out;
    for (int i = first; i < last; ++i) out.push_back(i);
    return out;
  }
  static std::vector<std::string> lines_of(const std::vector<records::ViewUpdate>& updates) {
    std::vector<std::string> out;
    for (const records::ViewUpdate& u : updates) out.push_back(describe(u));
    return out;
  }
  static bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// The children joined the scroll view culled: at offset 0 the pass mounts
// those in the near band [-400, 800), and nothing else is ever made.
// Scrolled to 2,000, the children in the near band [1,600, 2,800) come
// back; those wholly before the far band (ending by 800) go; those between
// the bands keep what they had (20 to 39: nothing).
TEST_P(CullTest, ChildrenFarFromTheVisibleAreaLoseTheirViews) {
  std::vector<std::string> lines = step();
  EXPECT_EQ(shown(), range(0, 20));
  EXPECT_TRUE(has(lines, fmt::format("CreateView {} kind 0", children[19])));
  EXPECT_FALSE(has(lines, fmt::format("CreateView {} kind 0", children[20])));
  EXPECT_TRUE(only(lines, "RemoveView").empty());
  EXPECT_EQ(core.cull_roots, 1u);

  scroll_to(2000);
  lines = step();
  EXPECT_EQ(shown(), range(40, 70));
  EXPECT_TRUE(has(lines, fmt::format("RemoveView {}", children[19])));
  // Appended after the views left in the scroll view, with its frame. A
  // child whose bottom touches the far band's top edge (child 19 ends at
  // 800) is outside.
  EXPECT_TRUE(has(lines, fmt::format("InsertView {} in {}", children[40], kView)));
  EXPECT_TRUE(has(lines, fmt::format("SetFrame {} 0 1600 300 40", children[40])));

  // Nothing moves: nothing is sent.
  EXPECT_TRUE(only(step(), "RemoveView").empty());
  EXPECT_TRUE(only(step(), "InsertView").empty());
}

INSTANTIATE_TEST_SUITE_P(ByIndexAndOneByOne, CullTest, ::testing::Values(false, true));

// A culled child's views are released, innermost first, after its view
// left its parent's; mounted again, every view of its subtree is made anew.
TEST_P(CullTest, CullingReleasesTheViewsOfTheSubtree) {
  create(900);
  style(900, {{"height", style::StyleInput::num(10)}});
  insert(children[60], 900);
  // Near the visible area the child's subtree is mounted (its content by
  // the same pass), then far from it, culled.
  scroll_to(2000);
  (void)step();
  (void)step();
  ASSERT_TRUE(core.tree().element(key(900)).mounted);
  scroll_to(0);
  std::vector<std::string> lines = step();
  const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  const std::string removed = fmt::format("RemoveView {}", children[60]);
  const std::string released = fmt::format("ReleaseView {}", children[60]);
  ASSERT_TRUE(has(lines, removed));
  ASSERT_TRUE(has(lines, released));
  ASSERT_TRUE(has(lines, "ReleaseView 900"));
  EXPECT_LT(at(removed), at("ReleaseView 900"));
  EXPECT_LT(at("ReleaseView 900"), at(released));
  EXPECT_FALSE(has(lines, "RemoveView 900")) << "only the top leaves its parent";

  scroll_to(2000);
  lines = step();
  EXPECT_TRUE(has(lines, fmt::format("CreateView {} kind 0", children[60])));
  EXPECT_TRUE(has(lines, "CreateView 900 kind 0"));
  EXPECT_TRUE(has(lines, fmt::format("InsertView 900 in {}", children[60])));
}

struct CullSubtreeTest : CullTest {};

// A child mounted again brings its subtree back with every frame in it,
// and a culled child moved out of the scroll view is mounted in its new
// parent at once.
TEST_P(CullSubtreeTest, AMountedChildBringsItsSubtreeBack) {
  create(900);
  style(900, {{"height", style::StyleInput::num(10)}, {"marginTop", style::StyleInput::num(5)}});
  insert(children[60], 900);
  (void)step();
  EXPECT_FALSE(core.tree().element(key(900)).mounted);
  scroll_to(2000);
  const std::vector<std::string> lines = step();
  EXPECT_TRUE(core.tree().element(key(900)).mounted);
  EXPECT_TRUE(has(lines, "SetFrame 900 0 5 300 10"));

  ASSERT_TRUE(core.tree().element(key(children[99])).culled);
  remove(kView, children[99]);
  insert(1, children[99]);
  EXPECT_TRUE(core.tree().element(key(children[99])).mounted);
  EXPECT_FALSE(core.tree().element(key(children[99])).culled);
}

// Content the cull pass held back inside a mounted child comes back when
// that child is hosted for a fixed position: nothing below a hosted element
// is culled.
TEST_P(CullSubtreeTest, AChildHostedForAFixedPositionMountsTheContentTheCullPassHeldBack) {
  create(900);
  style(900, {{"height", style::StyleInput::num(10)}, {"marginTop", style::StyleInput::num(3000)}});
  insert(children[0], 900);
  (void)step();
  ASSERT_TRUE(core.tree().element(key(children[0])).mounted);
  ASSERT_TRUE(core.tree().element(key(900)).culled);
  style(children[0], {{"position", style::StyleInput::str("fixed")}, {"height", style::StyleInput::num(40)}});
  (void)step();
  ASSERT_TRUE(core.tree().element(key(children[0])).overlay_layer);
  EXPECT_TRUE(core.tree().element(key(900)).mounted);
  EXPECT_FALSE(core.tree().element(key(900)).culled);
  (void)step();
  EXPECT_TRUE(core.tree().element(key(900)).mounted) << "the next cull pass leaves it alone";
}

// A request for an element inside a culled child mounts the chain first:
// the child's view goes back at its place with the frames inside it, then
// the request leaves. A request for an element off the tree is dropped.
TEST_P(CullSubtreeTest, ARequestForACulledElementMountsItsChainFirst) {
  create(900);
  style(900, {{"height", style::StyleInput::num(10)}, {"marginTop", style::StyleInput::num(5)}});
  insert(children[60], 900);
  create(910);
  create(911);
  insert(910, 911);
  (void)step();
  ASSERT_TRUE(core.tree().element(key(children[60])).culled);
  EXPECT_FALSE(mount_chain(core, key(911))) << "its top has no parent";
  EXPECT_FALSE(mount_chain(core, layout::kNoNode));
  EXPECT_FALSE(core.tree().element(key(children[60])).mounted) << "a failed walk mounts nothing";

  apply({messages::ViewCommand{messages::ViewCommandKind::Focus, 900, {}}});
  apply({messages::ViewCommand{messages::ViewCommandKind::Focus, 911, {}}});
  const std::vector<std::string> lines = step();
  const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  const std::string inserted = fmt::format("InsertView {} in {}", children[60], kView);
  ASSERT_TRUE(has(lines, inserted)) << ::testing::PrintToString(lines);
  ASSERT_TRUE(has(lines, "SetFrame 900 0 5 300 10"));
  ASSERT_TRUE(has(lines, "Command 10 900"));
  EXPECT_LT(at(inserted), at("Command 10 900"));
  EXPECT_LT(at("SetFrame 900 0 5 300 10"), at("Command 10 900"));
  EXPECT_FALSE(has(lines, "Command 10 911"));
  EXPECT_TRUE(core.tree().element(key(900)).mounted);
}

// A reveal of an element laid out inside a culled text block attaches the
// block before the reveal becomes a scroll of the view; a reveal of a
// culled child that is no part of a text block leaves it to the scroll.
TEST_P(CullSubtreeTest, ARevealInsideACulledTextBlockAttachesTheBlock) {
  constexpr records::NodeId kText = 920, kInline = 922;
  create(kText, testing::kTextKind);
  box(kInline, 20, 10);
  insert(kText, kInline);
  insert(children[70], kText);
  (void)step();
  ASSERT_TRUE(core.tree().element(key(kInline)).inline_text);
  ASSERT_TRUE(core.tree().element(key(kInline)).layout);
  ASSERT_TRUE(core.tree().element(key(children[70])).culled);
  ASSERT_TRUE(core.tree().element(key(children[80])).culled);
  apply({messages::ViewCommand{messages::ViewCommandKind::Reveal, kInline, messages::RevealCommand{}}});
  apply({messages::ViewCommand{messages::ViewCommandKind::Reveal, children[80], messages::RevealCommand{}}});
  frame_update(core);
  EXPECT_TRUE(has(only(lines_of(core.view_updates()), "InsertView"),
                  fmt::format("InsertView {} in {}", children[70], kView)));
  EXPECT_FALSE(has(only(lines_of(core.view_updates()), "InsertView"),
                   fmt::format("InsertView {} in {}", children[80], kView)));
}

INSTANTIATE_TEST_SUITE_P(Plain, CullSubtreeTest, ::testing::Values(false));

struct CullWatchTest : CullTest {
  bool culled(int i) { return core.tree().element(key(children[i])).culled; }
};

// A child laid out at 2,400, far past the far band (1,600), but translated
// up into the visible area keeps its view, and so does one rotated there;
// the plain children around them go.
TEST_P(CullWatchTest, AChildTranslatedIntoViewKeepsItsView) {
  style(children[60], {{"height", style::StyleInput::num(40)}, {"transform", style::StyleInput::str("translateY(-2400px)")}});
  style(children[70], {{"height", style::StyleInput::num(40)}, {"transform", style::StyleInput::str("rotate(10deg)")}});
  (void)step();
  EXPECT_FALSE(culled(60));
  EXPECT_FALSE(culled(70));
  EXPECT_TRUE(culled(59));
  EXPECT_TRUE(culled(61));
  // Translated by less than its distance to the far band, it goes.
  style(children[60], {{"height", style::StyleInput::num(40)}, {"transform", style::StyleInput::str("translateY(-100px)")}});
  (void)step();
  EXPECT_TRUE(culled(60));
}

// A child holding an input keeps its view wherever it lies, as does one
// that is hovered; once the input leaves and the hover ends, the cull pass
// takes them out.
TEST_P(CullWatchTest, ASubtreeWithAWatchedElementKeepsItsViews) {
  // Shown first: children 70 to 99 around offset 3,200.
  scroll_to(3200);
  (void)step();
  ASSERT_FALSE(culled(80));
  create(900, messages::element_kind::kInput);
  insert(children[80], 900);
  core.tree().classes().set_hover(key(children[90]), true);
  scroll_to(0);
  (void)step();
  EXPECT_FALSE(culled(80));
  EXPECT_TRUE(core.tree().element(key(900)).mounted);
  EXPECT_FALSE(culled(90));
  EXPECT_TRUE(culled(81));

  remove(children[80], 900);
  core.tree().classes().set_hover(key(children[90]), false);
  (void)step();
  EXPECT_TRUE(culled(80));
  EXPECT_TRUE(culled(90));
}

// A shader paints in a layer of its own, so the count of watched elements
// of a child holding a shader with an input in it stops at the shader: the
// child is culled as a piece, the input's view with it. Made again, the
// input's view is sent its content box again.
TEST_P(CullWatchTest, AnInputCulledAndMadeAgainIsSentItsContentBox) {
  create(900, messages::element_kind::kShader);
  insert(children[60], 900);
  create(902, messages::element_kind::kInput);
  style(902, {{"width", style::StyleInput::num(100)},
              {"height", style::StyleInput::num(20)},
              {"padding", style::StyleInput::num(2)}});
  insert(900, 902);
  const std::string box = "SetTextInputState 902 2 2 96 16";
  scroll_to(2000);
  std::vector<std::string> lines = step();
  lines = step();
  ASSERT_TRUE(core.tree().element(key(902)).mounted);
  scroll_to(0);
  lines = step();
  ASSERT_TRUE(has(lines, "ReleaseView 902")) << ::testing::PrintToString(lines);
  scroll_to(2000);
  lines = step();
  EXPECT_TRUE(has(lines, "CreateView 902 kind 4")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, box)) << ::testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(ByIndexAndOneByOne, CullWatchTest, ::testing::Values(false, true));

// A scroll view that goes leaves the cull pass.
TEST(CullContainers, ARemovedScrollViewLeavesTheList) {
  testing::CoreFixture f;
  f.create(kView, messages::element_kind::kScroll);
  f.insert(1, kView);
  (void)f.step();
  EXPECT_EQ(f.core.cull_roots, 1u);
  f.remove(1, kView);
  f.release(kView);
  (void)f.step();
  EXPECT_EQ(f.core.cull_roots, 0u);
  EXPECT_TRUE(f.core.cull_containers.empty());
}

// The bands along each axis: one viewport beyond each edge for the near
// band and three for the far band, stretched in the direction of motion by
// three frames of it (at most eight viewports); a velocity beyond eight
// viewports a frame stretches nothing.
TEST(CullBands, StretchInTheDirectionOfMotion) {
  struct Case {
    const char* name;
    float vy;
    CullRect visible, near, far;
  };
  const Case cases[] = {
      {"still", 0, {100, 1000, 400, 1400}, {-200, 600, 700, 1800}, {-800, -200, 1300, 2600}},
      {"down", 50, {100, 1000, 400, 1450}, {-200, 600, 700, 1950}, {-800, -200, 1300, 2750}},
      {"up", -50, {100, 950, 400, 1400}, {-200, 450, 700, 1800}, {-800, -350, 1300, 2600}},
      // 3 × 2,000 reaches past eight viewports: the lead is clamped.
      {"fast", 2000, {100, 1000, 400, 3400}, {-200, 600, 700, 5000}, {-800, -200, 1300, 5800}},
      {"too fast", 3201, {100, 1000, 400, 1400}, {-200, 600, 700, 1800}, {-800, -200, 1300, 2600}},
  };
  for (const Case& c : cases) {
    const CullBands b = cull_bands(100, 1000, 300, 400, 0, c.vy);
    EXPECT_EQ(b.visible, c.visible) << c.name;
    EXPECT_EQ(b.near, c.near) << c.name;
    EXPECT_EQ(b.far, c.far) << c.name;
  }
  // A size that is not a number stretches nothing either.
  const CullBands nan = cull_bands(0, 0, 300, std::numeric_limits<float>::quiet_NaN(), 0, 10);
  EXPECT_EQ(nan.visible.left, 0);
  EXPECT_EQ(nan.visible.right, 300);
}

// Holds the thread's clock at `now` for the life of the object, so that a
// frame's 4 ms of paced work is spent only where a test moves the frame's
// start, never by the pace of a slow build.
class StillClock {
 public:
  explicit StillClock(records::Instant now)
      : previous_(records::set_thread_clock(
            records::ClockSetting{true, std::make_shared<records::ManualClock>(records::to_steady(now))})) {}
  StillClock(const StillClock&) = delete;
  StillClock& operator=(const StillClock&) = delete;
  ~StillClock() { records::set_thread_clock(std::move(previous_)); }

 private:
  records::ClockSetting previous_;
};

// Stands first among the fixture's bases, so the core is made under it.
struct StillAtTenSeconds : StillClock {
  StillAtTenSeconds() : StillClock(records::Instant{10, 5'000'000}) {}
};

// A scroll view 400 points high over `count` children of `height` points,
// under a clock that stands at 10.005 s.
struct CullScaleFixture : StillAtTenSeconds, testing::CoreFixture {
  std::vector<records::NodeId> rows;
  void build(int count, float height) {
    create(kView, messages::element_kind::kScroll);
    style(kView, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(400)}});
    insert(1, kView);
    for (int i = 0; i < count; ++i) {
      const records::NodeId id = 100 + 2 * static_cast<records::NodeId>(i);
      create(id);
      style(id, {{"height", style::StyleInput::num(height)}});
      insert(kView, id);
      rows.push_back(id);
    }
  }
  void scroll_to(float y) { ASSERT_TRUE(events::handle_event(nullptr, core, ee::ScrollOffset{{0, y}, kView, 1})); }
  // Makes the row the head of the focus chain.
  void focus(int row) { core.focus_chain.chain = {{key(rows[row]), rows[row]}}; }
  bool row_culled(int i) { return core.tree().element(key(rows[i])).culled; }
  bool row_shown(int i) {
    const tree::ElementNode& n = core.tree().element(key(rows[i]));
    return n.mounted && !n.culled;
  }
  // Gives the row `descendants` children of its own, each 1 point high.
  void nest(int row, int descendants, records::NodeId first_id) {
    for (int i = 0; i < descendants; ++i) {
      const records::NodeId id = first_id + 2 * static_cast<records::NodeId>(i);
      create(id);
      style(id, {{"height", style::StyleInput::num(0.1)}});
      insert(rows[row], id);
    }
  }
};

// The elements held by the UI thread, the focused one and those waiting
// for a reveal are never culled, nor are their ancestors; their
// neighbours are.
TEST(CullPins, PinnedElementsAndTheirAncestorsKeepTheirViews) {
  for (const char* pin : {"held", "held inside", "focused", "reveal"}) {
    CullScaleFixture f;
    f.build(100, 40);
    const std::string which = pin;
    if (which == "held") f.core.reported_ids = {f.rows[60]};
    if (which == "held inside") {
      f.nest(60, 1, 5000);
      f.core.reported_ids = {5000};
    }
    if (which == "focused") f.focus(60);
    // Shown first around row 60, then scrolled back to the top.
    f.scroll_to(2400);
    (void)f.step();
    ASSERT_TRUE(f.row_shown(60)) << pin;
    f.scroll_to(0);
    if (which == "reveal") {
      // Pinned while it waits: the frame update that turns it into a scroll
      // comes after the cull pass.
      f.apply({messages::ViewCommand{messages::ViewCommandKind::Reveal, f.rows[60], messages::RevealCommand{}}});
      frame_update(f.core);
    } else {
      (void)f.step();
    }
    EXPECT_TRUE(f.row_shown(60)) << pin;
    EXPECT_TRUE(f.row_culled(59)) << pin;
    EXPECT_TRUE(f.row_culled(61)) << pin;
    if (which == "reveal") continue;
    // Let go, it is culled by the next pass.
    f.core.reported_ids.clear();
    f.core.focus_chain.chain.clear();
    (void)f.step();
    EXPECT_TRUE(f.row_culled(60)) << pin;
  }
}

// A subtree of more than 200 elements outside the far band keeps its
// views and is skipped by later passes until something changes; one of
// exactly 200 is culled.
TEST(CullLimits, LargeSubtreesAreSkippedNotCulled) {
  struct Case {
    int descendants;
    bool culled;
  };
  for (const Case c : {Case{199, true}, Case{200, false}}) {
    CullScaleFixture f;
    f.build(100, 40);
    f.nest(60, c.descendants, 5000);
    // Shown first around row 60, then scrolled back to the top.
    f.scroll_to(2400);
    (void)f.step();
    ASSERT_TRUE(f.row_shown(60));
    f.scroll_to(0);
    (void)f.step();
    EXPECT_EQ(f.row_culled(60), c.culled) << c.descendants;
    EXPECT_TRUE(f.row_culled(61));
    EXPECT_EQ(f.core.cull.skipped.contains(f.key(f.rows[60])), !c.culled) << c.descendants;
    if (c.culled) continue;
    // Back near the visible area it is walked again.
    f.scroll_to(2000);
    (void)f.step();
    EXPECT_FALSE(f.core.cull.skipped.contains(f.key(f.rows[60])));
    EXPECT_TRUE(f.row_shown(60));
  }
}

// Past 64 mounts in a frame the near band's re-mounts are paced: 32 more
// (within 4 ms), the rest in the next frame. Rows visible in the frame
// never wait.
TEST(CullPacing, NearBandRemountsPastTheBudgetWaitForTheNextFrame) {
  CullScaleFixture f;
  f.build(400, 10);
  (void)f.step();
  ASSERT_TRUE(f.row_shown(79));
  ASSERT_TRUE(f.row_culled(80));
  // At 2,000 the near band [1,600, 2,800) holds rows 160 to 279, the visible
  // band rows 200 to 239. In document order rows 160 to 199 mount freely
  // (40), the visible 40 mount at once (80 mounts), and of rows 240 to 279
  // only 32 follow.
  f.scroll_to(2000);
  (void)f.step();
  for (int i = 160; i < 272; ++i) EXPECT_TRUE(f.row_shown(i)) << i;
  for (int i = 272; i < 280; ++i) EXPECT_TRUE(f.row_culled(i)) << i;
  EXPECT_TRUE(f.core.cull.paced_pending);
  EXPECT_TRUE(f.core.frame_needed);
  // The next frame starts with the budget spent and mounts the rest paced.
  (void)f.step();
  for (int i = 272; i < 280; ++i) EXPECT_TRUE(f.row_shown(i)) << i;
  EXPECT_TRUE(f.row_culled(280));
  EXPECT_FALSE(f.core.cull.paced_pending);
}

// The paced re-mounts share the frame's 4 ms: with the clock standing
// still, a frame whose work started 3 ms ago still mounts its 32, one that
// started 4 ms ago mounts none of the near band's rows (the visible ones
// mount all the same) and leaves them to the next frame.
TEST(CullPacing, PacedRemountsStopAtFourMilliseconds) {
  struct Case {
    const char* name;
    std::uint32_t started_ns_ago;
    int paced;
  };
  for (const Case c : {Case{"3 ms used", 3'000'000, 32}, Case{"4 ms used", 4'000'000, 0}}) {
    CullScaleFixture f;
    f.build(400, 10);
    (void)f.step();
    ASSERT_TRUE(f.row_culled(80)) << c.name;
    f.scroll_to(2000);
    scroll::reset_work_budget(f.core, scroll::BudgetStart::FrameTick);
    f.core.work_start = records::Instant{10, 5'000'000 - c.started_ns_ago};
    f.core.frame_resets_held = true;
    (void)f.step();
    for (int i = 160; i < 240; ++i) EXPECT_TRUE(f.row_shown(i)) << c.name << " " << i;
    int shown = 0;
    for (int i = 240; i < 280; ++i) shown += f.row_shown(i) ? 1 : 0;
    EXPECT_EQ(shown, c.paced) << c.name;
    EXPECT_TRUE(f.core.cull.paced_pending) << c.name;
  }
}

// A scroll the script asks for is culled for where the view is going, in
// the watch step that forwards it, before the view reports the offset: the
// rows at the target (content left culled at mount) show in that batch. A
// target past the end counts as the end of the content.
TEST(CullPacing, AScriptScrollShowsTheRowsAtItsTargetInTheSameBatch) {
  struct Case {
    const char* name;
    float to;
    int first_visible, last_visible;
  };
  for (const Case c : {Case{"to 2,000", 2000, 50, 59}, Case{"past the end", 1e6f, 90, 99}}) {
    CullScaleFixture f;
    f.build(100, 40);
    (void)f.step();
    ASSERT_TRUE(f.row_culled(c.first_visible)) << c.name;
    f.apply({messages::ViewCommand{messages::ViewCommandKind::ScrollTo, kView, messages::ScrollCommand{0, c.to, false}}});
    const std::vector<std::string> lines = f.step();
    for (int i = c.first_visible; i <= c.last_visible; ++i) EXPECT_TRUE(f.row_shown(i)) << c.name << " " << i;
    EXPECT_NE(std::find(lines.begin(), lines.end(), fmt::format("CreateView {} kind 0", f.rows[c.first_visible])),
              lines.end())
        << c.name;
  }
}

// Elements with 64 children or more are searched through an index kept
// while the tree and its geometry stay; 63 children are walked one by one.
TEST(CullIndex, SixtyFourChildrenAreIndexed) {
  for (const int count : {63, 64}) {
    CullScaleFixture f;
    f.build(count, 40);
    (void)f.step();
    const auto it = f.core.cull.indexes.find(f.key(kView));
    EXPECT_EQ(it != f.core.cull.indexes.end() && it->second.has_value(), count == 64) << count;
    EXPECT_TRUE(f.row_culled(40)) << count;
  }
}

// A jump far down the content walks the children the last visit walked,
// so that the ones left behind lose their views; the index stays across
// scrolled frames and goes with a tree change.
TEST(CullIndex, AJumpStillCullsTheChildrenLeftBehind) {
  CullScaleFixture f;
  f.build(1000, 40);
  (void)f.step();
  const std::uint32_t view = f.key(kView);
  ASSERT_TRUE(f.core.cull.indexes.at(view).has_value());
  const float* starts = f.core.cull.indexes.at(view)->starts.data();
  f.scroll_to(20000);
  (void)f.step();
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(f.row_culled(i)) << i;
  for (int i = 490; i < 520; ++i) EXPECT_TRUE(f.row_shown(i)) << i;
  ASSERT_TRUE(f.core.cull.indexes.at(view).has_value());
  EXPECT_EQ(f.core.cull.indexes.at(view)->starts.data(), starts) << "kept, not rebuilt";
  // Back at the top the near band [-400, 800) comes back.
  f.scroll_to(0);
  (void)f.step();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(f.row_shown(i)) << i;
  EXPECT_TRUE(f.row_culled(20));
  for (int i = 490; i < 520; ++i) EXPECT_TRUE(f.row_culled(i)) << i;
  // The placed count comes back down to the rows shown, though the rows
  // culled at the old place lie far beyond a bounded walk back.
  EXPECT_EQ(f.core.tree().element(view).placed_count, 20u);

  f.create(4000);
  f.style(4000, {{"height", style::StyleInput::num(40)}});
  f.insert(kView, 4000);
  (void)f.step();
  ASSERT_TRUE(f.core.cull.indexes.at(view).has_value());
  EXPECT_EQ(f.core.cull.indexes.at(view)->count, 1001u) << "built again";
}

// Far down a long list, rows brought back above or below the shown ones
// take their place among the views left in the scroll view: the pass
// mounts them in row order, so each goes before the first row after it
// that was shown before the scroll, or at the end when none was. Half a
// viewport down, the rows shown keep their views while rows below come in.
TEST(CullIndex, RowsBroughtBackFarDownTheListTakeTheirPlaceAmongTheShownRows) {
  for (const float to : {19000.0f, 20200.0f, 21000.0f}) {
    CullScaleFixture f;
    f.build(1000, 40);
    (void)f.step();
    f.scroll_to(20000);
    (void)f.step();
    std::vector<bool> was_shown(1000);
    for (int i = 0; i < 1000; ++i) was_shown[static_cast<std::size_t>(i)] = f.row_shown(i);
    f.scroll_to(to);
    const std::vector<std::string> inserts = f.only(f.step(), "InsertView");
    int checked = 0;
    for (int i = 0; i < 1000; ++i) {
      const std::string head = fmt::format("InsertView {} ", f.rows[i]);
      const auto it = std::find_if(inserts.begin(), inserts.end(),
                                   [&](const std::string& line) { return line.starts_with(head); });
      if (it == inserts.end()) continue;
      int next = i + 1;
      while (next < 1000 && !was_shown[static_cast<std::size_t>(next)]) ++next;
      const std::string expected = next < 1000
                                       ? fmt::format("InsertView {} in {} before {}", f.rows[i], kView, f.rows[next])
                                       : fmt::format("InsertView {} in {}", f.rows[i], kView);
      EXPECT_EQ(*it, expected) << "row " << i << " at " << to;
      ++checked;
    }
    EXPECT_GT(checked, 0) << to;
    EXPECT_TRUE(f.row_shown(static_cast<int>(to / 40))) << to;
    EXPECT_TRUE(f.row_culled(0)) << to;
  }
}

// Children with a transform step (even a plain translation) are not
// indexed along either axis: every child is walked.
TEST(CullIndex, ATransformedChildStopsTheIndex) {
  CullScaleFixture f;
  f.build(100, 40);
  f.style(f.rows[10], {{"height", style::StyleInput::num(40)}, {"transform", style::StyleInput::str("translateX(1px)")}});
  (void)f.step();
  const auto it = f.core.cull.indexes.find(f.key(kView));
  ASSERT_NE(it, f.core.cull.indexes.end());
  EXPECT_FALSE(it->second.has_value());
  EXPECT_TRUE(f.row_culled(20));
  EXPECT_TRUE(f.row_shown(19));
}

// Children placed out of order along the scroll view's axis are indexed
// along the other axis; out of order along both, they are walked one by one.
// Either way the pass keeps the near band's children and culls the rest: a
// vertical scroll view 300 wide holds a container of 100 absolutely placed
// children 40 apart along x, so the near band's right edge (600) ends at
// child 15.
TEST(CullIndex, ChildrenOutOfOrderFallBackToTheOtherAxisThenToAll) {
  struct Case {
    const char* name;
    float x_back;  // how far back each odd child starts along x
    bool indexed;
  };
  for (const Case c : {Case{"out of order along y", 0, true}, Case{"out of order along both", 50, false}}) {
    CullScaleFixture f;
    f.create(kView, messages::element_kind::kScroll);
    f.style(kView, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(400)}});
    f.insert(1, kView);
    f.create(10);
    f.style(10, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(400)}});
    f.insert(kView, 10);
    for (int i = 0; i < 100; ++i) {
      const records::NodeId id = 100 + 2 * static_cast<records::NodeId>(i);
      const float odd = static_cast<float>(i % 2);
      f.create(id);
      f.style(id, {{"position", style::StyleInput::str("absolute")},
                   {"left", style::StyleInput::num(40.0f * static_cast<float>(i) - odd * c.x_back)},
                   {"top", style::StyleInput::num(10 * odd)},
                   {"width", style::StyleInput::num(40)},
                   {"height", style::StyleInput::num(40)}});
      f.insert(10, id);
      f.rows.push_back(id);
    }
    (void)f.step();
    const auto it = f.core.cull.indexes.find(f.key(10));
    ASSERT_NE(it, f.core.cull.indexes.end()) << c.name;
    EXPECT_EQ(it->second.has_value(), c.indexed) << c.name;
    if (c.indexed) {
      EXPECT_TRUE(it->second->horizontal) << c.name;
    }
    EXPECT_TRUE(f.row_shown(14)) << c.name;
    EXPECT_TRUE(f.row_culled(16)) << c.name;
    EXPECT_TRUE(f.row_culled(99)) << c.name;
  }
}

// Below a plain container the pass tests the container's own children: a
// wide row keeps the cells near the visible area and culls the others.
TEST(CullNested, CellsOfAWideRowAreCulledOnTheirOwn) {
  testing::CoreFixture f;
  f.create(kView, messages::element_kind::kScroll);
  f.style(kView, {{"width", style::StyleInput::num(100)}, {"height", style::StyleInput::num(100)}});
  f.insert(1, kView);
  f.create(10);
  f.style(10, {{"flexDirection", style::StyleInput::str("row")}, {"width", style::StyleInput::num(1000)},
               {"height", style::StyleInput::num(100)}});
  f.insert(kView, 10);
  for (int i = 0; i < 10; ++i) {
    const records::NodeId id = 20 + 2 * static_cast<records::NodeId>(i);
    f.box(id, 100, 100);
    f.insert(10, id);
  }
  (void)f.step();
  const auto shown = [&](records::NodeId id) {
    const tree::ElementNode& n = f.core.tree().element(f.key(id));
    return n.mounted && !n.culled;
  };
  // The near band ends at 200 along x: cells 0 and 1 are mounted.
  EXPECT_TRUE(shown(10));
  EXPECT_TRUE(shown(22));
  EXPECT_FALSE(shown(24));
  EXPECT_TRUE(f.core.tree().element(f.key(24)).culled);
  // Scrolled to 400, the far band [100, 800) leaves cell 0 outside (it
  // ends at 100), cell 1 keeps its view, and the near band [300, 600)
  // brings cells 3 to 5.
  ASSERT_TRUE(events::handle_event(nullptr, f.core, ee::ScrollOffset{{400, 0}, kView, 1}));
  (void)f.step();
  EXPECT_FALSE(shown(20));
  EXPECT_TRUE(shown(22));
  for (records::NodeId id : {26, 28, 30}) EXPECT_TRUE(shown(id)) << id;
  EXPECT_FALSE(shown(32));
}

}  // namespace
}  // namespace qel_core::frame::lists
