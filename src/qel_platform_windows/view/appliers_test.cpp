/*
 * Checks how updates to image sources, scroll settings and canvas lists change a mounted view's
 * state, and what follow-up work they ask for. A test mounts views by applying update records
 * through the mount harness, sometimes plants state by hand, applies the update under test, and
 * then reads the view's per-kind state. Image work goes to a recording loader that the base
 * fixture puts into the harness's tables, so a test sees requests but no image arrives. The scroll
 * and canvas fixtures mount view 2 and settle first, so that what a test observes comes from its
 * own updates.
 */
#include "qel_platform_windows/view/appliers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "qel_platform_windows/mount/mount_test_support.h"
#include "qel_platform_windows/testing/canvas_drawing.h"
#include "qel_platform_windows/view/dirty.h"

namespace qel_platform_windows::view {
namespace {

using namespace mount::testing;  // NOLINT: the harness's builders
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records what the views ask of the image loader.
struct RecordingLoads : ImageLoads {
  void start_load(View& v) override { started.push_back(v.node_id); }
  void refresh_request(View& v) override { refreshed.push_back(v.node_id); }
  // The call is recorded before the answer is given, so a post that reports failure still counts
  // in `deferred`.
  bool post_deferred_load(std::uint64_t key, NodeId node) override {
    deferred.push_back({key, node});
    return post_succeeds;
  }
  void load_canvas_image(View& v, const std::string& source, float scale) override {
    canvas.push_back({v.node_id, source, scale});
  }
  void request_image_info(std::uint32_t, const std::string&) override {}
  struct CanvasLoad {
    NodeId node;
    std::string source;
    float scale;
    friend bool operator==(const CanvasLoad&, const CanvasLoad&) = default;
  };
  bool post_succeeds = true;
  std::vector<NodeId> started;
  std::vector<NodeId> refreshed;
  std::vector<std::pair<std::uint64_t, NodeId>> deferred;
  std::vector<CanvasLoad> canvas;
};

// The canvas tests expect their loads at scale 1.0 although the tables carry 0.5 here, so handing
// this value on unchanged would fail them. The window key must come back in the deferred posts.
class AppliersTest : public MountTest {
 protected:
  AppliersTest() {
    tables.image_loads = &loads;
    tables.window_key = 0xABCD;
    tables.scale = 0.5f;
  }
  RecordingLoads loads;
};

// --- Image views ---

vu::ImageSourceSpec source(const char* url) { return {.url = std::make_shared<const std::string>(url)}; }

// `url` fills the first slot and `second` the placeholder slot. Each call allocates a new string,
// so two updates with the same url share no pointer and must be compared by their text.
vu::SetImageSource image_update(NodeId node, const char* url, std::optional<vu::ImageSourceSpec> second = std::nullopt) {
  return {node, std::make_shared<const vu::ImageUpdate>(vu::ImageUpdate{source(url), std::move(second)})};
}

// Both sources arrive before the view has a frame. The first posts the deferred load and sets
// `deferred_load`; the second finds the flag set and posts nothing, yet still counts the
// generation from 1 to 2.
TEST_F(AppliersTest, AnUnsizedImageViewPostsOneDeferredLoad) {
  apply({vu::CreateView{2, ViewKind::Image}, vu::InsertView{std::nullopt, 1, 2}, image_update(2, "a.png"),
         image_update(2, "b.png")});
  EXPECT_THAT(loads.deferred, ElementsAre(std::pair<std::uint64_t, NodeId>{0xABCD, 2}));
  EXPECT_THAT(loads.started, IsEmpty());
  EXPECT_TRUE(view_of(2).image->deferred_load);
  EXPECT_EQ(view_of(2).image->first.generation, 2u);

  apply({vu::SetFrame{{0, 0, 40, 40}, 2}});
  EXPECT_THAT(loads.refreshed, ElementsAre(2));  // the new size may need a load
  // The first source to arrive while the view has a size: it loads at once, and the flag is
  // cleared so that a later unsized source could post again.
  apply({image_update(2, "c.png")});
  EXPECT_THAT(loads.started, ElementsAre(2));
  EXPECT_FALSE(view_of(2).image->deferred_load);
}

// The flag is set even when the post answers false, so the second source makes no new attempt and
// `deferred` holds one entry.
TEST_F(AppliersTest, AFailedDeferredPostIsNotRepeated) {
  loads.post_succeeds = false;
  apply({vu::CreateView{2, ViewKind::Image}, image_update(2, "a.png"), image_update(2, "b.png")});
  EXPECT_EQ(loads.deferred.size(), 1u);
  EXPECT_TRUE(view_of(2).image->deferred_load);
}

// The frame comes before the source, so a.png starts a load directly and takes generation 1. The
// hand-planted completion shows when the slot is reset: it must survive the repeated a.png and run
// when b.png replaces it.
TEST_F(AppliersTest, AnUnchangedSourceOnlyRefreshesTheRequest) {
  apply({vu::CreateView{2, ViewKind::Image}, vu::SetFrame{{0, 0, 10, 10}, 2}, image_update(2, "a.png")});
  bool completed = false;
  view_of(2).image->first.pending_completion = [&] { completed = true; };
  // Drops what mounting may have recorded, so that the single refresh expected below belongs to
  // the repeated source.
  loads.refreshed.clear();
  apply({image_update(2, "a.png")});  // equal text in another shared string
  EXPECT_THAT(loads.started, ElementsAre(2));
  EXPECT_THAT(loads.refreshed, ElementsAre(2));
  EXPECT_EQ(view_of(2).image->first.generation, 1u);
  EXPECT_FALSE(completed);
  apply({image_update(2, "b.png")});
  EXPECT_TRUE(completed);  // the old load's completion ran once when its source went
  EXPECT_FALSE(view_of(2).image->first.pending_completion);
}

// The url of the first slot is repeated, so its generation stays 1, while the placeholder goes
// from no source to thumb.png and its own generation from 0 to 1.
TEST_F(AppliersTest, ANewPlaceholderResetsOnlyItsOwnSlot) {
  apply({vu::CreateView{2, ViewKind::Image}, vu::SetFrame{{0, 0, 10, 10}, 2}, image_update(2, "a.png")});
  auto update = image_update(2, "a.png", source("thumb.png"));
  apply({update});
  const ImageState& image = *view_of(2).image;
  EXPECT_EQ(image.first.generation, 1u);
  EXPECT_EQ(image.second.generation, 1u);
  EXPECT_EQ(*image.second.source->url, "thumb.png");
  EXPECT_EQ(image.second_fade, 1.0f);
}

// --- Scroll views ---

class ScrollTest : public AppliersTest {
 protected:
  // The frame makes the viewport 100 by 200, which the content size cases rely on: content 500
  // high leaves a vertical range of 500 - 200 = 300.
  ScrollTest() {
    apply({vu::CreateView{2, ViewKind::Scroll}, vu::InsertView{std::nullopt, 1, 2},
           vu::SetFrame{{0, 0, 100, 200}, 2}});
    settle();
  }
  ScrollState& scroll() { return *view_of(2).scroll; }
};

// One row of the refresh table: the state planted before the flag arrives, the flag's new value in
// `refreshing`, and the animation expected afterwards, where none means that the view must not
// scroll.
struct RefreshCase {
  const char* name;
  friend void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.name; }
  bool horizontal;
  bool start_refreshing;
  std::optional<float> refresh_offset;
  float y;
  std::uint8_t phase;
  bool refreshing;
  std::optional<ScrollAnimation> animation;
};

class RefreshTest : public ScrollTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshTest, RefreshingScrollsToItsPosition) {
  const auto& c = GetParam();
  // The reference is read again after the update, so the test needs the applier to change the
  // scroll state in place, not replace it.
  ScrollState& s = scroll();
  s.horizontal = c.horizontal;
  s.refreshing = c.start_refreshing;
  s.config.refresh_offset = c.refresh_offset;
  // The horizontal offset of 3 is there to reappear in the expected animations: a refresh scroll
  // keeps x and changes only y.
  s.offset = {3, c.y};
  if (c.phase == phase::kDragging) s.phase_data = DragPhase{};
  apply({vu::SetScrollFlag{2, c.refreshing}});
  EXPECT_EQ(s.animation, c.animation);
}

// Without a configured offset the refresh position is -56; a configured 80 gives -80. The rows at
// 0.5 and 0.6 fix the limit: 0.5 still counts as being at the top and scrolls, 0.6 counts as
// scrolled down and stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshTest,
    ::testing::Values(
        RefreshCase{"OnScrollsToTheStandardPosition", false, false, std::nullopt, 0.5f, phase::kIdle, true,
                    ScrollAnimation{3, -56, 300}},
        RefreshCase{"OnScrollsToTheConfiguredPosition", false, false, 80.0f, 0, phase::kIdle, true,
                    ScrollAnimation{3, -80, 300}},
        RefreshCase{"OnWhileScrolledDownStays", false, false, std::nullopt, 0.6f, phase::kIdle, true,
                    std::nullopt},
        RefreshCase{"OffWhilePulledScrollsBack", false, true, std::nullopt, -30, phase::kIdle, false,
                    ScrollAnimation{3, 0, 300}},
        RefreshCase{"NotWhileDragging", false, false, std::nullopt, 0, phase::kDragging, true, std::nullopt},
        RefreshCase{"UnchangedDoesNothing", false, true, std::nullopt, 0, phase::kIdle, true, std::nullopt},
        RefreshCase{"HorizontalDoesNothing", true, false, std::nullopt, 0, phase::kIdle, true, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The view is not pulled, so turning the flag off has nothing to scroll back. The spinner's state
// must then be cleared by the update itself, and no closing phase may begin.
TEST_F(ScrollTest, EndingARefreshInPlaceResetsTheHold) {
  scroll().refreshing = true;
  scroll().spinner_start = 120.0;
  scroll().spinner_angle = 2;
  apply({vu::SetScrollFlag{2, 0}});
  EXPECT_FALSE(scroll().refreshing);
  EXPECT_EQ(scroll().spinner_start, std::nullopt);
  EXPECT_EQ(scroll().spinner_angle, 0);
  EXPECT_FALSE(scroll().refresh_closing);
}

struct ContentCase {
  const char* name;
  friend void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }
  float offset_y;
  bool settles;
};

class ContentSizeTest : public ScrollTest, public ::testing::WithParamInterface<ContentCase> {};

// The tolerance is inclusive: 300.5 lies exactly 0.5 beyond the range and is left alone, while
// 300.6 asks for a settle. The offset is planted first because the check runs when the content
// size arrives.
TEST_P(ContentSizeTest, AnOffsetBeyondTheRangeSettlesOnce) {
  scroll().offset = {0, GetParam().offset_y};
  apply({vu::SetContentSize{2, 100, 500}});  // range 0..300
  EXPECT_EQ(scroll().content_size, (std::array<float, 2>{100, 500}));
  EXPECT_EQ(scroll().settle_pending, GetParam().settles);
  // Equality with the last stamp shows that the view was marked dirty as a whole; `mark_moved`
  // would have left its own `content_epoch` behind.
  EXPECT_EQ(view_of(2).content_epoch, current_change_stamp());
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentSizeTest,
                         ::testing::Values(ContentCase{"InRange", 300, false},
                                           ContentCase{"HalfAPixelBeyond", 300.5f, false},
                                           ContentCase{"FurtherBeyond", 300.6f, true}),
                         [](const auto& info) { return info.param.name; });

// The view is vertical and does not zoom, so the 7 is dropped and the 25 is added to both values:
// the offset goes from 40 to 65 and the drag's start from 10 to 35. Their distance stays 30, so
// the running drag does not jump.
TEST_F(ScrollTest, AShiftMovesTheOffsetAndTheGestureOnTheScrollAxisOnly) {
  scroll().offset = {0, 40};
  scroll().phase_data = DragPhase{{0, 10}, {0, 3}};
  apply({vu::ScrollBy{2, 7, 25}});
  EXPECT_EQ(scroll().offset, (std::array<float, 2>{0, 65}));
  EXPECT_EQ(std::get<DragPhase>(scroll().phase_data).start, (std::array<float, 2>{0, 35}));
  EXPECT_TRUE(scroll().shifted);
  EXPECT_EQ(scroll().shift_count, 1u);
}

TEST_F(ScrollTest, FlagsSetTheAxisTheIndicatorAndTheMirroring) {
  scroll().indicator_opacity = 0.8f;
  apply({vu::SetScrollSettings{2, 1, 1, 0, 1}});
  EXPECT_TRUE(scroll().horizontal);
  EXPECT_TRUE(scroll().indicator_shown);
  EXPECT_TRUE(scroll().mirrored);
  // The last field is still 1, but the view is no longer horizontal, so `mirrored` must turn
  // false. Hiding the indicator also takes its opacity from 0.8 to 0.
  apply({vu::SetScrollSettings{2, 0, 0, 0, 1}});
  EXPECT_FALSE(scroll().horizontal || scroll().indicator_shown || scroll().mirrored);
  EXPECT_EQ(scroll().indicator_opacity, 0);
}

// A mirrored view counts its offset from its right edge: turning the
// mirroring starts the offset over, and the engine's right-to-left step
// moves nothing (the ScrollTo before it did).
TEST_F(ScrollTest, AMirroringChangeStartsTheOffsetOverAndAStepMovesNothing) {
  using Offset = std::array<float, 2>;
  scroll().offset = {120, 0};
  apply({vu::SetScrollSettings{2, 1, 1, 0, 0}});
  EXPECT_EQ(scroll().offset, (Offset{120, 0})) << "the mirroring stayed";
  apply({vu::SetScrollSettings{2, 1, 1, 0, 1}});
  EXPECT_EQ(scroll().offset, (Offset{0, 0}));
  // The reset left the offset at 0. A new nonzero value is needed to tell a step that moves
  // nothing from one that does, and to make the second reset visible.
  scroll().offset = {40, 0};
  apply({vu::ScrollStep{2, 30, 0}});
  EXPECT_EQ(scroll().offset, (Offset{40, 0}));
  EXPECT_FALSE(scroll().shifted);
  apply({vu::SetScrollSettings{2, 1, 1, 0, 0}});
  EXPECT_EQ(scroll().offset, (Offset{0, 0})) << "back to left to right";
}

// The refresh position is the negated offset, so a view held at -56 animates to -70 when the
// configured offset becomes 70.
TEST_F(ScrollTest, ANewRefreshOffsetWhilePulledScrollsThere) {
  scroll().refreshing = true;
  scroll().offset = {0, -56};
  vu::ScrollConfig config;
  config.refresh_offset = 70;
  apply({vu::SetScrollDetails{2, std::make_shared<const vu::ScrollConfig>(config)}});
  EXPECT_EQ(scroll().animation, (ScrollAnimation{0, -70, 300}));
  EXPECT_EQ(scroll().config, config);
}

// One update checks two rules: a zoom of 5 is brought down to the new maximum of 3, and a drag in
// progress ends in the idle phase once scrolling is disabled.
TEST_F(ScrollTest, ConfigKeepsTheZoomInItsRangeAndStopsADisabledGesture) {
  scroll().zoom_scale = 5;
  scroll().phase_data = DragPhase{};
  vu::ScrollConfig config;
  config.zoom_enabled = 1;
  config.min_zoom = 1;
  config.max_zoom = 3;
  config.enabled = 0;
  apply({vu::SetScrollDetails{2, std::make_shared<const vu::ScrollConfig>(config)}});
  EXPECT_EQ(scroll().zoom_scale, 3);
  EXPECT_EQ(scroll().phase(), phase::kIdle);
}

// View 4 has no scroll state, and the updates must neither fail on that nor create one.
TEST_F(ScrollTest, ScrollUpdatesLeaveOtherViewsAlone) {
  mount_plain({4});
  apply({vu::SetScrollFlag{4, 1}, vu::SetContentSize{4, 1, 1}, vu::ScrollBy{4, 1, 1}});
  EXPECT_EQ(view_of(4).scroll, nullptr);
}

// Headers are matched by node id: view 4 stays listed under another first field and keeps its 12,
// while view 6 drops out and returns to 0. The empty entry in the first list must be passed over.
TEST_F(ScrollTest, AHeaderThatIsNoLongerStickyLosesItsOffset) {
  mount_plain({4}, 2);
  mount_plain({6}, 4);  // headers may sit deeper in the content
  view_of(4).side.edit().translate = {0, 12};
  view_of(6).side.edit().translate = {0, 30};
  apply({vu::SetStickyList{2, {vu::StickyEntry{1, 4, 0, 100}, std::nullopt, vu::StickyEntry{2, 6, 0, 50}}}});
  settle();
  // Taken after settling and just before the second list, so a later `content_epoch` on view 6 can
  // only come from that list's repaint.
  const std::uint64_t before = current_change_stamp();
  apply({vu::SetStickyList{2, {vu::StickyEntry{2, 4, 0, 100}}}});
  EXPECT_EQ(view_of(4).side->translate, (std::array<float, 2>{0, 12}));
  EXPECT_EQ(view_of(6).side->translate, (std::array<float, 2>{0, 0}));
  EXPECT_GT(view_of(6).content_epoch, before);
  ASSERT_EQ(scroll().sticky.size(), 1u);
  EXPECT_EQ(scroll().sticky[0]->header, 4u);
}

// --- Canvases ---

using qel_platform_windows::testing::canvas_update;

// `mark_dirty` sends no request for a view still queued in its window, so the view is settled
// before a test counts the window's requests.
class CanvasTest : public AppliersTest {
 protected:
  CanvasTest() {
    apply({vu::CreateView{2, ViewKind::Canvas}, vu::InsertView{std::nullopt, 1, 2}});
    settle();
  }
  CanvasState& canvas() { return *view_of(2).canvas; }
};

// The new list decides the table's content: gone.png is no longer drawn and leaves, kept.png stays
// without a request, and new.png is requested once although it is drawn twice. Requests follow the
// list's order.
TEST_F(CanvasTest, TheImageTableKeepsDrawnImagesAndRequestsTheMissingOnce) {
  canvas().images["kept.png"] = {};
  canvas().images["gone.png"] = {};
  // Marks both recorded pictures as present, so that the checks below can see the new list discard
  // them.
  canvas().full.present = true;
  canvas().prefix.present = true;
  apply({canvas_update(2, {"kept.png", "new.png", "new.png", "other.png"})});
  EXPECT_TRUE(canvas().images.contains("kept.png"));
  EXPECT_FALSE(canvas().images.contains("gone.png"));
  EXPECT_THAT(loads.canvas, ElementsAre(RecordingLoads::CanvasLoad{2, "new.png", 1.0f},
                                        RecordingLoads::CanvasLoad{2, "other.png", 1.0f}));
  EXPECT_EQ(canvas().version, 1u);
  EXPECT_FALSE(canvas().full.present) << "a new list is recorded again";
  EXPECT_FALSE(canvas().prefix.present);
  EXPECT_THAT(window.kinds(), ElementsAre(RepaintRequest::Kind::View));
}

// With 257 entries the table is over the limit and is emptied, even though the list still draws
// each of them. Only "extra" is requested, because the others were in the table when the update
// arrived.
TEST_F(CanvasTest, ATableOfMoreThan256ImagesIsEmptied) {
  std::vector<std::string> sources;
  for (int i = 0; i < 257; ++i) {
    sources.push_back("img" + std::to_string(i));
    canvas().images[sources.back()] = {};
  }
  sources.push_back("extra");
  apply({canvas_update(2, sources)});
  EXPECT_TRUE(canvas().images.empty());
  EXPECT_THAT(loads.canvas, ElementsAre(RecordingLoads::CanvasLoad{2, "extra", 1.0f}));
}

// The other side of the limit: exactly 256 entries, all still drawn, stay in the table.
TEST_F(CanvasTest, AFullTableOf256IsKept) {
  std::vector<std::string> sources;
  for (int i = 0; i < 256; ++i) {
    sources.push_back("img" + std::to_string(i));
    canvas().images[sources.back()] = {};
  }
  apply({canvas_update(2, sources)});
  EXPECT_EQ(canvas().images.size(), 256u);
}

}  // namespace
}  // namespace qel_platform_windows::view
