/*
 * Checks offscreen drawing by its results: the pixels that land in a target, the operations
 * recorded, the log lines and the number of pooled contexts. The first group draws trees whose
 * matrices are not flat, so that the normal view walk goes through a layer, and also makes single
 * steps fail. The second group calls children_picture and capture_view directly and reads their
 * bitmaps. Both fixtures empty the context pool first, because it belongs to the thread and
 * outlives a single test.
 */
#include "qel_platform_windows/decor/layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <variant>

#include "os/testing/fault.h"
#include "qel_core/style/transform_values.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/testing/draw_target.h"
#include "qel_platform_windows/view/placement.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::decor::layer {
namespace {

namespace draw = os::draw;
namespace vu = qel_core::records;
using qel_core::style::StepKind;
using render::RenderPass;
using transform::Mat4;

// View colours are 0xRRGGBBAA but pixels read back as 0xAARRGGBB. So kBlue, 0x0000FFFF, is
// expected as 0xFF0000FF, the same digits that mean red as a view colour.
constexpr std::uint32_t kRed = 0xFF0000FFu;
constexpr std::uint32_t kBlue = 0x0000FFFFu;
constexpr std::uint32_t kRedPixel = 0xFFFF0000u;  // 0xAARRGGBB

struct Step {
  StepKind kind;
  float value;
};

// The steps are stored in the order given, and the tests here pass the view's own size as w and h.
std::shared_ptr<const vu::NodeTransform> steps_of(std::initializer_list<Step> steps, float w, float h) {
  auto t = std::make_shared<vu::NodeTransform>();
  for (const Step& s : steps) t->steps.push_back({static_cast<std::uint8_t>(s.kind), s.value});
  t->width = w;
  t->height = h;
  return t;
}

// Where the local point (x, y) of `v` lands in the window, with the
// perspective division.
draw::PointF window_point(const view::View& parent, const view::View& v, float x, float y) {
  // Worked out apart from the drawing, so the tests compare pixels with an independent position.
  // No ancestor above `parent` is taken in, so it gives window positions for direct children of
  // the root.
  Mat4 m = view::local_transform(parent, v.frame, v.side->translate[0], v.side->translate[1]);
  if (auto own = view::node_matrix(v)) m = transform::mul_mat4(*own, m);
  const auto& a = m.m;
  // The point lies in the plane z = 0, so the third row of the matrix plays no part. A point whose
  // w is 2 lands at half its undivided coordinates.
  const float w = x * a[3] + y * a[7] + a[15];
  return {(x * a[0] + y * a[4] + a[12]) / w, (x * a[1] + y * a[5] + a[13]) / w};
}

// Only bitmaps drawn with a perspective matrix count, so this is the number of layers warped
// straight into the recorded context; layers nested in another layer are drawn on other contexts
// and do not show.
int bitmaps_drawn(const std::vector<draw::DrawOp>& ops) {
  int n = 0;
  for (const auto& op : ops) {
    if (const auto* b = std::get_if<draw::op::DrawBitmap>(&op); b && b->perspective) ++n;
  }
  return n;
}

// The pool starts empty; each drawing starts from a clear target.
class ProjectedViewTest : public testing::ViewDrawTest {
 protected:
  void SetUp() override {
    os::testing::clear_faults();
    // Contexts left by an earlier test would spoil the pool counts and keep a creation fault from
    // being reached.
    purge_pool();
    ViewDrawTest::SetUp();
  }
  // An armed fault that never fired must not reach the next test.
  void TearDown() override { os::testing::clear_faults(); }

  // The clear is recorded separately and its operations thrown away, so the returned list holds
  // only the drawing of the views.
  std::vector<draw::DrawOp> draw_tree(std::optional<draw::RectF> clip = std::nullopt) {
    (void)target.record([](RenderPass& pass) { pass.context().clear(draw::ColorF{0, 0, 0, 0}); });
    return draw_views(clip);
  }
  std::uint32_t pixel_at(draw::PointF p) { return target.pixel(static_cast<int>(p.x), static_cast<int>(p.y)); }
};

TEST_F(ProjectedViewTest, ASubtreeUnderPerspectiveIsWarpedIntoPlace) {
  struct Case {
    const char* name;
    std::initializer_list<Step> steps;
  };
  const Case cases[] = {
      {"turned about the vertical axis", {{StepKind::Perspective, 100}, {StepKind::RotateY, 40}}},
      {"tipped back about the horizontal axis", {{StepKind::Perspective, 150}, {StepKind::RotateX, -35}}},
      {"turned and moved", {{StepKind::TranslateX, 10}, {StepKind::Perspective, 120}, {StepKind::RotateY, -30}}},
  };
  // A 40 x 40 red box at (30, 30) with a blue 10 x 10 child in its corner.
  view::ViewRef box = add(*root, {30, 30, 40, 40}, kRed);
  // The child covers 30 to 40 on both axes, so (35, 35) is its centre, while the red probes below,
  // such as (37, 15) and (15, 37), miss it.
  add(*box, {30, 30, 10, 10}, kBlue);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box->side.edit().transform = steps_of(c.steps, 40, 40);
    // Makes sure the case really needs a layer; a flat matrix would be drawn directly.
    ASSERT_FALSE(transform::is_affine_2d(*view::node_matrix(*box)));
    const auto ops = draw_tree();
    EXPECT_EQ(bitmaps_drawn(ops), 1);
    // Inside the box near each edge it is red; a little outside, nothing.
    for (const draw::PointF p : {draw::PointF{3, 20}, draw::PointF{37, 15}, draw::PointF{20, 3}, draw::PointF{15, 37}}) {
      EXPECT_EQ(pixel_at(window_point(*root, *box, p.x, p.y)), kRedPixel) << p.x << ", " << p.y;
    }
    for (const draw::PointF p : {draw::PointF{-3, 20}, draw::PointF{43, 20}, draw::PointF{20, -3}, draw::PointF{20, 43}}) {
      EXPECT_EQ(pixel_at(window_point(*root, *box, p.x, p.y)), 0u) << p.x << ", " << p.y;
    }
    // The child was drawn in the layer and warped with it.
    EXPECT_EQ(pixel_at(window_point(*root, *box, 35, 35)), 0xFF0000FFu);
  }
  // Without the perspective the same box is drawn directly.
  box->side.edit().transform = steps_of({{StepKind::RotateY, 40}}, 40, 40);
  // A turn alone leaves w at 1: seen flat, the box only gets narrower, 40 x cos 40° or about 30.6
  // DIPs, and needs no warp.
  EXPECT_EQ(bitmaps_drawn(draw_tree()), 0);
}

TEST_F(ProjectedViewTest, TheLayerKeepsOpacityOutsetAndMarks) {
  view::ViewRef box = add(*root, {30, 30, 40, 40}, kRed);
  view::ViewRef child = add(*box, {0, 0, 10, 10}, kBlue);
  box->side.edit().transform = steps_of({{StepKind::Perspective, 200}, {StepKind::RotateY, 20}}, 40, 40);
  box->paint_props.edit().opacity = 0.5f;
  // The outline lies outside the box, from 0 to 4 DIPs out, so the probe at x = -2 hits its
  // middle.
  box->paint_props.edit().outline_width = 4;
  box->paint_props.edit().outline_color = kBlue;
  (void)draw_tree(draw::RectF{0, 0, 80, 90});
  // Half opacity over the whole subtree, the child's pixels included.
  const std::uint32_t red = pixel_at(window_point(*root, *box, 20, 20));
  // Half of 255 is 127.5; the slack of 2 allows for rounding and sampling. The pixels are
  // premultiplied, so the colour channels are halved along with alpha.
  EXPECT_NEAR(static_cast<int>(red >> 24), 128, 2);
  EXPECT_NEAR(static_cast<int>((red >> 16) & 0xFF), 128, 2);
  const std::uint32_t blue = pixel_at(window_point(*root, *box, 5, 5));
  EXPECT_NEAR(static_cast<int>(blue & 0xFF), 128, 2);
  // The outline outside the box is inside the layer too.
  EXPECT_NEAR(static_cast<int>(pixel_at(window_point(*root, *box, -2, 20)) & 0xFF), 128, 2);
  // Nothing of a projected subtree is culled: it and its child record the
  // clip they were drawn under.
  for (const view::View* v : {box.get(), child.get()}) {
    EXPECT_TRUE(v->drawn);
    ASSERT_TRUE(v->visible_rect.has_value());
    // 80 and 90 are the right and bottom of the clip given to draw_tree. The box's frame ends at
    // 70, so these values show that the whole clip was recorded, not its overlap with the box.
    EXPECT_EQ(v->visible_rect->right, 80);
    EXPECT_EQ(v->visible_rect->bottom, 90);
  }
  // Opacity 0 still draws nothing and clears the marks.
  box->paint_props.edit().opacity = 0;
  EXPECT_EQ(bitmaps_drawn(draw_tree()), 0);
  // The loop above found this mark set, so it must have been cleared by the last drawing.
  EXPECT_FALSE(child->drawn);
}

TEST_F(ProjectedViewTest, AnyMatrixThatIsNotFlatTakesTheLayer) {
  // w = 2 everywhere halves the box though no step is three-dimensional.
  view::ViewRef box = add(*root, {0, 0, 40, 40}, kRed);
  // A default matrix is the identity. With 2 in the last element x and y are divided by 2, so the
  // 40 x 40 box covers 20 x 20: (10, 10) is red and (30, 30) is empty.
  Mat4 halved;
  halved.m[15] = 2;
  const auto ops = target.record([&](RenderPass& pass) {
    render::draw_view(pass, *box, halved, {}, false);
  });
  EXPECT_EQ(bitmaps_drawn(ops), 1);
  EXPECT_EQ(target.pixel(10, 10), kRedPixel);
  EXPECT_EQ(target.pixel(30, 30), 0u);
}

TEST_F(ProjectedViewTest, LayersAreRasterisedAtMostEightThousandPixelsWide) {
  struct Case {
    const char* name;
    float scale, width, height, want;
  };
  // The limit is 8192 pixels on a side. 20,000 DIPs at scale 2 would be 40,000 pixels, so the
  // scale drops to 8192 / 20000 = 0.4096; 16,384 DIPs at scale 1 drop to 0.5.
  const Case cases[] = {
      {"small layers keep the pass's scale", 2, 300, 200, 2},
      {"a 20,000 DIP wide view at scale 2", 2, 20000, 10, 8192.0f / 20000},
      {"the taller side limits", 1, 10, 16384, 0.5f},
      {"a NaN side is ignored", 1.5f, NAN, 100, 1.5f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(render::projected_layer_scale(c.scale, c.width, c.height), c.want) << c.name;
  }
  // The wide view's layer bitmap is 8192 pixels across.
  view::ViewRef wide = add(*root, {0, 0, 20000, 10}, kRed);
  wide->side.edit().transform = steps_of({{StepKind::Perspective, 500}, {StepKind::RotateY, 10}}, 20000, 10);
  const auto ops = target.record([&](RenderPass& pass) {
    // A second pass on the same context brings in the scale of 2, so the bitmap's width is checked
    // for a layer that would otherwise be 40,000 pixels wide.
    render::RenderPass scaled(pass.context(), pass.factory(), pass.geometries(), 2);
    render::draw_view(scaled, *root, {}, {}, true);
  });
  ASSERT_EQ(bitmaps_drawn(ops), 1);
  for (const auto& op : ops) {
    if (const auto* b = std::get_if<draw::op::DrawBitmap>(&op)) {
      EXPECT_EQ(b->bitmap->pixel_size().width, 8192u);
    }
  }
}

TEST_F(ProjectedViewTest, ContextsComeFromThePoolAndGoBack) {
  // A projected box inside a projected box: two contexts at once.
  view::ViewRef outer = add(*root, {10, 10, 80, 80}, kRed);
  view::ViewRef inner = add(*outer, {20, 20, 40, 40}, kBlue);
  outer->side.edit().transform = steps_of({{StepKind::Perspective, 300}, {StepKind::RotateX, 20}}, 80, 80);
  inner->side.edit().transform = steps_of({{StepKind::Perspective, 100}, {StepKind::RotateY, 30}}, 40, 40);
  // Set on the window's context so that the check on a pooled context further down can show that
  // the mode was copied.
  target.context->set_text_antialias_mode(draw::TextAntialiasMode::aliased);
  EXPECT_EQ(bitmaps_drawn(draw_tree()), 1);  // the inner one went into the outer layer
  // The outer layer's context is still out while the inner layer is drawn, so a second one had to
  // be made; both are back once the drawing is over.
  EXPECT_EQ(pooled_contexts(), 2u);
  (void)draw_tree();
  EXPECT_EQ(pooled_contexts(), 2u) << "the next frame reuses them";
  // A context taken before a device reset is released, not pooled; the
  // reset itself empties the pool.
  std::optional<TakenContext> taken = take_context(target.context->device());
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(pooled_contexts(), 1u);
  // Taking a context does not prepare it, so this is the mode left by the last layer drawn on it.
  EXPECT_EQ(taken->context->text_antialias_mode(), draw::TextAntialiasMode::aliased)
      << "layers draw text as the window does";
  gfx::reset_device();
  EXPECT_EQ(pooled_contexts(), 0u);
  give_back_context(std::move(*taken));
  // `taken` carries the generation from before the reset, so its context is released at the
  // give-back.
  EXPECT_EQ(pooled_contexts(), 0u);
  (void)draw_tree();
  EXPECT_EQ(pooled_contexts(), 2u);
}

// Each case makes one step of the layer path fail and expects no warped bitmap, an empty target
// and a log line from the place that noticed.
TEST_F(ProjectedViewTest, FailuresSkipTheViewWithTheirTexts) {
  view::ViewRef box = add(*root, {30, 30, 40, 40}, kRed);
  box->side.edit().transform = steps_of({{StepKind::Perspective, 100}, {StepKind::RotateY, 40}}, 40, 40);
  struct Case {
    const char* name;
    os::testing::FaultPoint point;
    const char* subject;
    std::string_view line;
  };
  // Two cases share the creation fault, and the subject picks which kind of object fails. In the
  // last case the layer's drawing ends before the window's, so the layer meets the fault.
  const Case cases[] = {
      {"no layer bitmap", draw::kFaultCreate, "bitmap",
       "DEBUG qel_platform_windows::render: render: projected view not drawn: "},
      {"no offscreen context", draw::kFaultCreate, "context",
       "WARN qel_platform_windows::decor::layer: decor: no offscreen device context: "},
      {"the layer's drawing fails", draw::kFaultEndDraw, "",
       "DEBUG qel_platform_windows::decor::layer: decor: offscreen drawing failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With a context still in the pool none would be created, and the context case would not fail.
    // The target is cleared before the fault is armed, so that drawing cannot use it up.
    purge_pool();
    (void)target.record([](RenderPass& pass) { pass.context().clear(draw::ColorF{0, 0, 0, 0}); });
    qel_testing::CapturingLogger logger;
    os::testing::fail_next(c.point, 1, 0x80004005u, {c.subject});
    const auto ops = target.record([&](RenderPass& pass) { render::draw_view(pass, *root, {}, {}, true); });
    EXPECT_EQ(bitmaps_drawn(ops), 0);
    // (50, 50) is the centre of the box, which covers 30 to 70, so any drawing of it would show
    // here.
    EXPECT_EQ(target.pixel(50, 50), 0u);
    bool found = false;
    // Only the start of the line is compared, because the system's text for the error code follows
    // it.
    for (const std::string& line : logger.lines) found = found || line.starts_with(c.line);
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace qel_platform_windows::decor::layer

namespace qel_platform_windows::decor::layer {
namespace {

// A host that is shown by its own visual.
class VisualHost final : public view::Host {
 public:
  bool composited(std::optional<os::Hwnd>) const override { return true; }
};
// A host drawn into the pass.
class DrawnHost final : public view::Host {};

class OffscreenMembers : public testing::ViewDrawTest {
 protected:
  void SetUp() override {
    purge_pool();
    ViewDrawTest::SetUp();
  }
  // Rows are `stride` bytes apart, which may be more than width x 4. Copying the four bytes avoids
  // an unaligned read. The point is not range checked, so it must lie inside the bitmap.
  static std::uint32_t at(const draw::Bitmap& b, int x, int y) {
    std::uint32_t v = 0;
    const auto px = b.pixels();
    std::memcpy(&v, px.data + y * px.stride + x * 4, 4);
    return v;
  }
};

TEST_F(OffscreenMembers, AChildrenPictureIsKeptForItsSizeAndScale) {
  view::ViewRef parent = add(*root, {10, 10, 40, 40}, kBlue);
  view::ViewRef child = add(*parent, {5, 5, 10, 10}, kRed);
  // One host of each kind, so the counts below show which placements get out of the picture.
  child->side.edit().hosted = {{qel_util::Rc<VisualHost>::make(), {0, 0, 4, 4}}, {qel_util::Rc<DrawnHost>::make(), {0, 0, 4, 4}}};
  ChildrenPictureCache cache;
  os::Ref<draw::Bitmap> first, again, scaled;
  std::size_t hosts = 0, natives = 0;
  (void)target.record([&](RenderPass& pass) {
    first = children_picture(pass, *parent, 40, 40, cache);
    again = children_picture(pass, *parent, 40, 40, cache);
    hosts = pass.host_placements.size();
    natives = pass.native_placements.size();
  });
  ASSERT_TRUE(first);
  // The second call drew again, but into the same bitmap.
  EXPECT_EQ(first.get(), again.get());
  // The children only: the red child at its place, not the parent's blue.
  EXPECT_EQ(at(*first, 8, 8), kRedPixel);
  // The child covers 5 to 15, so (30, 30) lies in the parent but outside the child, and the
  // parent's blue would show here if it had been drawn.
  EXPECT_EQ(at(*first, 30, 30), 0u);
  // Host placements stay in the picture; drawn hosts' bounds reach the pass.
  EXPECT_EQ(hosts, 0u);
  // One drawn host, placed once by each of the two calls.
  EXPECT_EQ(natives, 2u);
  draw::DeviceContext& context = *target.context;
  context.begin_draw();
  {
    // The literal rounds to the float just above 1, the smallest upward change of scale, and the
    // cache must still miss. The pass is made by hand, so the test begins and ends the drawing
    // itself, with the pass gone before the end.
    RenderPass pass(context, *target.factory, target.cache, 1.0000001f);
    scaled = children_picture(pass, *parent, 40, 40, cache);
  }
  ASSERT_TRUE(context.end_draw().has_value());
  // `first` still holds the old bitmap, so the new one cannot have been given the same address.
  EXPECT_NE(scaled.get(), first.get());
}

TEST_F(OffscreenMembers, ACaptureDrawsTheViewAtItsOriginWithOrWithoutItsBorder) {
  view::ViewRef box = add(*root, {30, 30, 20, 20}, kRed);
  box->paint_props.edit().border_widths = {2, 2, 2, 2};
  box->paint_props.edit().border_colors = {kBlue, kBlue, kBlue, kBlue};
  for (const bool no_outer : {false, true}) {
    SCOPED_TRACE(no_outer);
    auto bitmap = *target.context->create_bitmap({30, 30}, {}, 0, {.options = draw::D2D1_BITMAP_OPTIONS_TARGET});
    std::optional<std::vector<RenderPass::NativePlacement>> placed;
    (void)target.record([&](RenderPass& pass) {
      // The origin of -5 puts the 20 x 20 box at 5 to 25 in the 30 x 30 bitmap, so (1, 1) lies
      // outside it and (15, 15) is its centre.
      placed = capture_view(pass, *box, *bitmap, 30, 30, -5, -5, 0xFFFFFFFFu, false, no_outer);
    });
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(at(*bitmap, 1, 1), 0xFFFFFFFFu);  // the clear colour
    EXPECT_EQ(at(*bitmap, 15, 15), kRedPixel);  // the box, moved by the origin
    // The left border is 2 wide and covers x from 5 to 7. When it is left out, the box's own red
    // shows in its place.
    EXPECT_EQ(at(*bitmap, 6, 15), no_outer ? kRedPixel : 0xFF0000FFu);  // its left border
  }
}

}  // namespace
}  // namespace qel_platform_windows::decor::layer
