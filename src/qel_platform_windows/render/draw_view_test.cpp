#include "qel_platform_windows/render/draw_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <variant>

#include "qel_core/transform/transform_values.h"
#include "qel_platform_windows/image/view_loads.h"
#include "qel_platform_windows/testing/draw_target.h"

namespace qel_platform_windows::render {
namespace {

namespace draw = os::draw;
namespace vu = qel_core::view_update;
using qel_core::transform::StepKind;

constexpr std::uint32_t kRed = 0xFF0000FFu;
constexpr std::uint32_t kBlue = 0x0000FFFFu;

std::shared_ptr<const vu::NodeTransform> turn(StepKind kind, float degrees, float w, float h) {
  auto t = std::make_shared<vu::NodeTransform>();
  t->steps.push_back({static_cast<std::uint8_t>(kind), degrees});
  t->width = w;
  t->height = h;
  return t;
}

class DrawViewTest : public testing::ViewDrawTest {
 protected:
  // The drawing operations without the clip pushes and pops.
  std::vector<draw::DrawOp> draw_tree(std::optional<draw::RectF> clip = std::nullopt) {
    auto ops = draw_views(clip);
    std::erase_if(ops, [](const draw::DrawOp& op) {
      return std::holds_alternative<draw::op::PushClip>(op) || std::holds_alternative<draw::op::PopClip>(op);
    });
    return ops;
  }
  uint32_t pixel(int x, int y) { return target.pixel(x, y); }
  static std::vector<draw::ColorF> fills(const std::vector<draw::DrawOp>& ops) {
    std::vector<draw::ColorF> out;
    for (const auto& op : ops) {
      if (const auto* f = std::get_if<draw::op::FillRectangle>(&op)) out.push_back(f->color);
    }
    return out;
  }
};

TEST_F(DrawViewTest, TransformsPlaceViewsAboutTheirOrigin) {
  struct Case {
    const char* name;
    StepKind kind;
    float value;
    int inside_x, inside_y;    // a pixel the transformed box covers
    int outside_x, outside_y;  // a pixel the untransformed box covered
  };
  // The box is 40 x 20 at (30, 40); its origin is its centre (50, 50).
  const Case cases[] = {
      {"a quarter turn stands the box up", StepKind::RotateZ, 90, 50, 35, 32, 50},
      {"a translation moves it", StepKind::TranslateX, 20, 85, 50, 32, 50},
      {"a scale grows it about its centre", StepKind::Scale, 2, 15, 50, 50, 25},
  };
  view::ViewRef box = add(*root, {30, 40, 40, 20}, kRed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box->transform = turn(c.kind, c.value, 40, 20);
    draw_tree();
    EXPECT_EQ(pixel(c.inside_x, c.inside_y), 0xFFFF0000u);
    if (c.kind != StepKind::Scale) EXPECT_EQ(pixel(c.outside_x, c.outside_y), 0u);
    // Clear for the next case.
    (void)target.record([](RenderPass& pass) { pass.context().clear(draw::ColorF{0, 0, 0, 0}); });
  }
}

TEST_F(DrawViewTest, AHiddenBackfaceTurnedAwayIsSkipped) {
  struct Case {
    const char* name;
    float degrees;
    bool backface_hidden;
    bool drawn;
  };
  const Case cases[] = {
      {"turned away and hidden", 180, true, false},
      {"turned away, backface shown", 180, false, true},
      {"a partial turn still faces the viewer", 60, true, true},
  };
  view::ViewRef box = add(*root, {30, 40, 40, 20}, kRed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box->transform = turn(StepKind::RotateY, c.degrees, 40, 20);
    box->paint_props.backface_hidden = c.backface_hidden;
    EXPECT_EQ(fills(draw_tree()).size(), c.drawn ? 1u : 0u);
    EXPECT_EQ(box->drawn, c.drawn);
  }
}

TEST_F(DrawViewTest, ViewsOutsideTheClipAreCulledByTheirWorldBounds) {
  // A box wholly right of the clip; a parent outside it whose child comes
  // back into it.
  view::ViewRef far = add(*root, {70, 0, 20, 20}, kBlue);
  view::ViewRef parent = add(*root, {60, 60, 20, 20}, kRed);
  view::ViewRef child = add(*parent, {-55, -55, 10, 10}, kBlue);
  const auto ops = draw_tree(draw::RectF{0, 0, 50, 50});
  // Only the child: the far box and the opaque parent outside the clip are
  // not drawn, but the parent's children are still walked.
  ASSERT_EQ(fills(ops).size(), 1u);
  EXPECT_EQ(fills(ops)[0], (draw::ColorF{0, 0, 1, 1}));
  EXPECT_FALSE(far->drawn);
  EXPECT_TRUE(child->drawn);
  ASSERT_TRUE(child->visible_rect.has_value());
  EXPECT_EQ(child->visible_rect->left, 4);  // its box less the one-pixel margin
  // A turn that brings the far box into the clip draws it.
  far->transform = turn(StepKind::TranslateX, -40, 20, 20);
  EXPECT_EQ(fills(draw_tree(draw::RectF{0, 0, 50, 50})).size(), 2u);
}

TEST_F(DrawViewTest, OpacityGoesIntoPrimitivesUnlessTheViewHasChildren) {
  view::ViewRef leaf = add(*root, {0, 0, 20, 20}, kRed);
  leaf->paint_props.opacity = 0.5f;
  auto ops = draw_tree();
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(), [](const auto& op) { return std::holds_alternative<draw::op::PushLayer>(op); }),
            0);
  ASSERT_EQ(fills(ops).size(), 1u);
  EXPECT_FLOAT_EQ(fills(ops)[0].a, 0.5f);
  add(*leaf, {0, 0, 10, 10}, kBlue);
  ops = draw_tree();
  ASSERT_EQ(std::count_if(ops.begin(), ops.end(), [](const auto& op) { return std::holds_alternative<draw::op::PushLayer>(op); }),
            1);
  const auto& layer = std::get<draw::op::PushLayer>(ops.front());
  EXPECT_FLOAT_EQ(layer.opacity, 0.5f);
  for (const auto& c : fills(ops)) EXPECT_FLOAT_EQ(c.a, 1.0f);
}

TEST_F(DrawViewTest, DirtyRectanglesLimitWhatIsDrawn) {
  add(*root, {0, 0, 20, 20}, kRed);
  add(*root, {60, 60, 20, 20}, kBlue);
  const auto ops = target.record([&](RenderPass& pass) {
    pass.dirty_rects = std::vector<draw::RectF>{{65, 65, 70, 70}};
    draw_view(pass, *root, {}, {}, true);
  });
  ASSERT_EQ(fills(ops).size(), 1u);
  EXPECT_EQ(fills(ops)[0], (draw::ColorF{0, 0, 1, 1}));
}

TEST_F(DrawViewTest, EmptySubtreesDrawNothing) {
  view::ViewRef empty = add(*root, {10, 10, 0, 0}, kRed);
  EXPECT_TRUE(draws_nothing(*empty));
  view::ViewRef child = add(*empty, {0, 0, 10, 10}, kRed);
  EXPECT_FALSE(draws_nothing(*empty));
  child->paint_props.hidden = true;
  EXPECT_TRUE(draws_nothing(*empty));
  child->paint_props.hidden = false;
  empty->paint_props.clip = true;  // an empty clip hides the child
  EXPECT_TRUE(draws_nothing(*empty));
  empty->paint_props.outline_width = 2;
  empty->paint_props.outline_color = kRed;
  EXPECT_FALSE(draws_nothing(*empty));
  EXPECT_EQ(paint_outset(empty->paint_props), 2);
}

}  // namespace
}  // namespace qel_platform_windows::render

namespace qel_platform_windows::render {
namespace {

// An image view showing a 20 x 10 picture (its left half red, its right
// half blue) by its fit mode in a 100 x 100 box: the pixels say where the
// picture went.
TEST_F(DrawViewTest, ImageViewsDrawTheirPictureByTheFitMode) {
  struct Case {
    const char* name;
    std::uint32_t fit;
    std::uint32_t at_10_50, at_90_50, at_20_10;  // 0xAARRGGBB
  } cases[] = {
      {"cover fills the box, cut at the sides", 0, 0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u},
      {"contain keeps the background above and below", 1, 0xFFFF0000u, 0xFF0000FFu, 0xFFFFFFFFu},
      {"fill stretches", 2, 0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u},
  };
  for (const Case& c : cases) {
    SetUp();
    root->paint_props.background_color = 0xFFFFFFFFu;
    view::ViewRef v = view::new_view(next_id++, view::ViewKind::Image);
    v->frame = {0, 0, 100, 100};
    v->image = std::make_unique<view::ImageState>();
    v->image->display.fit = c.fit;
    // Premultiplied BGRA: red, then blue.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 20; ++x) {
        const std::uint8_t px[4] = {x < 10 ? std::uint8_t{0} : std::uint8_t{255}, 0,
                                    x < 10 ? std::uint8_t{255} : std::uint8_t{0}, 255};
        pixels.insert(pixels.end(), px, px + 4);
      }
    }
    auto frame = image::new_frame(std::move(pixels), 20, 10);
    v->image->first.decoded = std::make_shared<const image::SlotImage>(
        image::SlotImage{image::CacheHit{frame, {image::NaturalSize::Kind::pixels, 20, 10}, {}}});
    view::insert_child(*root, *v, nullptr);
    (void)draw_tree();
    EXPECT_EQ(pixel(10, 50), c.at_10_50) << c.name;
    EXPECT_EQ(pixel(90, 50), c.at_90_50) << c.name;
    EXPECT_EQ(pixel(20, 10), c.at_20_10) << c.name;
    // The next frame draws the same bitmap again.
    const auto& loaded = *std::static_pointer_cast<const image::SlotImage>(v->image->first.decoded);
    const os::draw::Bitmap* first = loaded.bitmap.get();
    ASSERT_NE(first, nullptr);
    (void)draw_tree();
    EXPECT_EQ(loaded.bitmap.get(), first) << c.name;
  }
}

}  // namespace
}  // namespace qel_platform_windows::render
