/*
 * Runs fuse_new_views over hand-built update lists and checks which new plain views turn into one
 * MountView record and which keep their create, insert, paint and frame records. The helpers
 * append those records in parts, so a test can choose what stands between them. The pass edits the
 * list in place and returns the number of views it fused; each test checks that count and compares
 * the list, as text lines from `describe`, with the expected order. The last test also checks that
 * a list with nothing to fuse costs no allocation.
 */
#include "qel_core/records/view_update_fusion.h"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/allocation_counter.h"

namespace qel_core::records {
namespace {

std::shared_ptr<const NodePaint> paint_of(std::uint32_t color) {
  auto p = std::make_shared<NodePaint>();
  p->background_color = color;
  return p;
}

// One line a record: its kind, node and what the fusion carries over.
std::string describe(const ViewUpdate& u) {
  if (const auto* m = u.get_if<MountView>()) {
    // Colours print as hex without leading zeros: 0x00ff00ff reads ff00ff. A mount without a paint
    // prints 0, the same as one whose colour is 0.
    return fmt::format("mount {} in {} at {},{} {}x{} paint {:x}", m->node, m->parent, m->frame.x, m->frame.y,
                       m->frame.width, m->frame.height, m->paint ? m->paint->background_color : 0u);
  }
  if (const auto* c = u.get_if<CreateView>()) return fmt::format("create {} kind {}", c->node, int(c->kind));
  if (const auto* i = u.get_if<InsertView>()) {
    return i->anchor ? fmt::format("insert {} in {} before {}", i->child, i->parent, *i->anchor)
                     : fmt::format("insert {} in {}", i->child, i->parent);
  }
  if (const auto* f = u.get_if<SetFrame>()) return fmt::format("frame {} at {},{}", f->node, f->frame.x, f->frame.y);
  if (const auto* p = u.get_if<SetPaint>()) return fmt::format("paint {} {:x}", p->node, p->paint->background_color);
  // Kinds without a line of their own show tag and node: RemoveView{4} reads "tag 7 node 4"; a
  // record about no single node shows node 0.
  return fmt::format("tag {} node {}", view_update_tag(u), view_update_node(u));
}

std::vector<std::string> describe(const std::vector<ViewUpdate>& list) {
  std::vector<std::string> lines;
  for (const ViewUpdate& u : list) lines.push_back(describe(u));
  return lines;
}

// The four records of a new plain view appended to `parent`.
void create_insert(std::vector<ViewUpdate>& list, NodeId node, NodeId parent) {
  list.emplace_back(CreateView{node, ViewKind::Plain});
  list.emplace_back(InsertView{std::nullopt, parent, node});
}
void paint(std::vector<ViewUpdate>& list, NodeId node, std::uint32_t color) {
  list.emplace_back(SetPaint{node, paint_of(color)});
}
// x is the one part that varies, so it tells the frames of different views apart in the expected
// lines.
void frame(std::vector<ViewUpdate>& list, NodeId node, float x) { list.emplace_back(SetFrame{{x, 0, 8, 8}, node}); }

TEST(FuseNewViews, APagesNewViewsBecomeOneRecordEachWithTheirParentPaintAndFrame) {
  // As a start sends them: the mounts in tree order, then the paints, then
  // the frames, with records of other views between.
  std::vector<ViewUpdate> list;
  create_insert(list, 2, 1);
  create_insert(list, 4, 2);
  create_insert(list, 6, 2);
  // Names all three views but counts as a record about node 0, so it does not stand in the way of
  // their fusion.
  list.emplace_back(SetTraversalOrder{{2, 4, 6}});
  paint(list, 2, 0xffffffff);
  paint(list, 4, 0xff0000ff);
  list.emplace_back(HitRect{8, std::nullopt});
  paint(list, 6, 0x00ff00ff);
  // The frames come in the order 2, 6, 4 while the views were made 2, 4, 6: records are matched by
  // node, and the mounts stand in creation order.
  frame(list, 2, 0);
  frame(list, 6, 16);
  frame(list, 4, 8);
  // Counts views, not removed records: 14 records become 5, three mounts and the two that belong
  // to no fused view.
  EXPECT_EQ(fuse_new_views(list), 3u);
  EXPECT_EQ(describe(list), (std::vector<std::string>{
                                "mount 2 in 1 at 0,0 8x8 paint ffffffff",
                                "mount 4 in 2 at 8,0 8x8 paint ff0000ff",
                                "mount 6 in 2 at 16,0 8x8 paint ff00ff",
                                "tag 2 node 0",
                                "tag 10 node 8",
                            }));
}

TEST(FuseNewViews, AViewThatGoesLaterInTheListIsStillMadeWholeBeforeItGoes) {
  // A view that came and went in one list: its removal and release stay
  // after the record that makes it.
  std::vector<ViewUpdate> list;
  create_insert(list, 4, 1);
  paint(list, 4, 0xff0000ff);
  frame(list, 4, 8);
  // View 4 has its frame by now, so its group is complete and the removal cannot break it; a
  // removal between paint and frame ends the open groups, as the next test shows.
  list.emplace_back(RemoveView{4});
  list.emplace_back(ReleaseView{4});
  create_insert(list, 6, 1);
  paint(list, 6, 0x00ff00ff);
  frame(list, 6, 0);
  EXPECT_EQ(fuse_new_views(list), 2u);
  EXPECT_EQ(describe(list), (std::vector<std::string>{"mount 4 in 1 at 8,0 8x8 paint ff0000ff", "tag 7 node 4",
                                                      "tag 8 node 4", "mount 6 in 1 at 0,0 8x8 paint ff00ff"}));
}

// Each case breaks one condition of the fusion for view 4. The case's
// records stand between view 6's creation and its paint and frame, so view
// 6 is fused unless the case's record ends every open group; the records
// of view 4 stay as sent.
TEST(FuseNewViews, AViewKeepsItsFourRecordsWhereOneWouldNotDoTheSame) {
  const std::shared_ptr<const NodePaint> red = paint_of(0xff0000ff);
  const SetFrame frame_four{{8, 0, 8, 8}, 4};
  const CreateView create_four{4, ViewKind::Plain};
  const InsertView insert_four{std::nullopt, 1, 4};
  const SetPaint paint_four{4, red};
  // 1 << 24 is 16777216, the lowest id of the range this case covers, so the limit itself is
  // tested.
  constexpr NodeId kLarge = NodeId{1} << 24;
  struct Case {
    std::string name;
    std::vector<ViewUpdate> between;
    bool view_six_fused;
  };
  // Read together, the cases give the conditions: a plain view with an id below 2^24, inserted
  // without an anchor right after its creation, then its paint, then its frame, with no other
  // record of its own among them and nothing that ends open groups.
  const std::vector<Case> cases = {
      {"a text view", {CreateView{4, ViewKind::Text}, insert_four, paint_four, frame_four}, true},
      {"placed before an anchor", {create_four, InsertView{NodeId{6}, 1, 4}, paint_four, frame_four}, true},
      {"its input flags between its creation and its insertion",
       {create_four, SetInputFlags{4, 1}, insert_four, paint_four, frame_four},
       true},
      {"another record of its own before its frame",
       {create_four, insert_four, paint_four, SetEventMask{4, 1, 0}, frame_four},
       true},
      {"its frame before its paint", {create_four, insert_four, frame_four, paint_four}, true},
      {"no frame in the list", {create_four, insert_four, paint_four}, true},
      {"made again before its frame",
       {create_four, insert_four, paint_four, CreateView{4, ViewKind::Scroll}, frame_four},
       true},
      {"an id from 2^24 up (no element's)",
       {CreateView{kLarge, ViewKind::Plain}, InsertView{std::nullopt, 1, kLarge}, SetPaint{kLarge, red},
        SetFrame{{8, 0, 8, 8}, kLarge}},
       true},
      // Frames set inside an animated group animate: moved to the view's
      // creation they would leave the group.
      {"a transaction between",
       {create_four, insert_four, paint_four, Transaction{7, std::make_shared<const LayoutAnimation>()}, frame_four},
       false},
      {"a removal of another view between", {create_four, insert_four, paint_four, RemoveView{8}, frame_four}, false},
      {"a capture of its parent's children between",
       {create_four, insert_four, CaptureChildren{1, 0, 0}, paint_four, frame_four},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ViewUpdate> list;
    // View 6 comes first so that its group is already open when the case's records arrive, and
    // closes after them.
    create_insert(list, 6, 1);
    list.insert(list.end(), c.between.begin(), c.between.end());
    paint(list, 6, 0x00ff00ff);
    frame(list, 6, 0);
    // Described before the pass runs, from the case's own records: they must come out unchanged
    // and in the same order.
    std::vector<std::string> expected = describe(c.between);
    if (c.view_six_fused) {
      // The mount takes the place of view 6's creation, so it stands before the case's records;
      // its later paint and frame are gone.
      expected.insert(expected.begin(), "mount 6 in 1 at 0,0 8x8 paint ff00ff");
    } else {
      expected.insert(expected.begin(), {"create 6 kind 0", "insert 6 in 1"});
      expected.insert(expected.end(), {"paint 6 ff00ff", "frame 6 at 0,0"});
    }
    EXPECT_EQ(fuse_new_views(list), c.view_six_fused ? 1u : 0u);
    EXPECT_EQ(describe(list), expected);
  }
}

TEST(FuseNewViews, ViewsMadeInsideAnAnimatedGroupKeepTheirRecordsAndAfterItFuseAgain) {
  std::vector<ViewUpdate> list;
  list.emplace_back(Transaction{7, std::make_shared<const LayoutAnimation>()});
  create_insert(list, 4, 1);
  paint(list, 4, 0xff0000ff);
  frame(list, 4, 8);
  // A transaction without an animation ends the group opened above; view 6 comes after it and
  // fuses, taking the list from 10 records to 7.
  list.emplace_back(Transaction{});
  create_insert(list, 6, 1);
  paint(list, 6, 0x00ff00ff);
  frame(list, 6, 0);
  EXPECT_EQ(fuse_new_views(list), 1u);
  EXPECT_EQ(describe(list), (std::vector<std::string>{"tag 34 node 0", "create 4 kind 0", "insert 4 in 1",
                                                      "paint 4 ff0000ff", "frame 4 at 8,0", "tag 34 node 0",
                                                      "mount 6 in 1 at 0,0 8x8 paint ff00ff"}));
}

// Every turn's list goes through the pass, most with no new plain view in
// them: such a list is left as it is and costs no allocation.
TEST(FuseNewViews, AListWithNothingToFuseIsLeftAsItIsWithoutAllocating) {
  const std::shared_ptr<const NodePaint> red = paint_of(0xff0000ff);
  struct Case {
    std::string name;
    std::vector<ViewUpdate> list;
  };
  const std::vector<Case> cases = {
      {"an empty list", {}},
      {"frames and paints of views made before",
       {SetFrame{{0, 0, 8, 8}, 4}, SetPaint{4, red}, HitRect{4, std::nullopt}, SetFrame{{8, 0, 8, 8}, 6},
        InsertView{std::nullopt, 1, 6}}},
      {"a new text view",
       {CreateView{4, ViewKind::Text}, InsertView{std::nullopt, 1, 4}, SetPaint{4, red}, SetFrame{{0, 0, 8, 8}, 4}}},
      {"a new plain view inside an animated group",
       {Transaction{7, std::make_shared<const LayoutAnimation>()}, CreateView{4, ViewKind::Plain},
        InsertView{std::nullopt, 1, 4}, SetPaint{4, red}, SetFrame{{0, 0, 8, 8}, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied, and described below, before the counter is read, so that neither counts as an
    // allocation of the pass.
    std::vector<ViewUpdate> list = c.list;
    const std::vector<std::string> expected = describe(list);
    const long before = qel_testing::thread_allocations();
    EXPECT_EQ(fuse_new_views(list), 0u);
    EXPECT_EQ(qel_testing::thread_allocations() - before, 0);
    EXPECT_EQ(describe(list), expected);
  }
}

}  // namespace
}  // namespace qel_core::records
