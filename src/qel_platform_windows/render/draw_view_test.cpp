#include "qel_platform_windows/render/draw_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <variant>

#include "qel_core/style/transform_values.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/image/frame_bitmap.h"
#include "qel_platform_windows/image/view_loads.h"
#include "qel_platform_windows/testing/draw_target.h"
#include "qel_platform_windows/view/animator.h"

namespace qel_platform_windows::render {
namespace {

namespace draw = os::draw;
namespace vu = qel_core::records;
using qel_core::style::StepKind;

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
    box->side.edit().transform = turn(c.kind, c.value, 40, 20);
    draw_tree();
    EXPECT_EQ(pixel(c.inside_x, c.inside_y), 0xFFFF0000u);
    if (c.kind != StepKind::Scale) {
      EXPECT_EQ(pixel(c.outside_x, c.outside_y), 0u);
    }
    // Clear for the next case.
    (void)target.record([](RenderPass& pass) { pass.context().clear(draw::ColorF{0, 0, 0, 0}); });
  }
}

// A view's running animations turn, scale and lift it where it is drawn,
// about its centre, as they do where it is hit.
TEST_F(DrawViewTest, AnimationsTurnScaleAndLiftTheViewWhereItIsDrawn) {
  struct Case {
    const char* name;
    float rotation, scale, lift;
    int inside_x, inside_y;    // a pixel the moved box covers
    int outside_x, outside_y;  // a pixel the box at rest covered
  };
  // The box is 40 x 20 at (30, 40), its centre (50, 50).
  const Case cases[] = {
      {"a quarter turn stands the box up", 1.5707964f, 1, 0, 50, 35, 32, 50},
      {"a lift of a quarter of its height", 0, 1, -0.25f, 50, 37, 50, 57},
      {"a scale grows it about its centre", 0, 2, 0, 15, 50, 50, 25},
  };
  view::ViewRef box = add(*root, {30, 40, 40, 20}, kRed);
  box->side.edit().animator = std::make_unique<view::ViewAnimator>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box->side->animator->rotation = c.rotation;
    box->side->animator->scale = c.scale;
    box->side->animator->lift = c.lift;
    draw_tree();
    EXPECT_EQ(pixel(c.inside_x, c.inside_y), 0xFFFF0000u);
    if (c.scale == 1) {
      EXPECT_EQ(pixel(c.outside_x, c.outside_y), 0u);
    }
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
    box->side.edit().transform = turn(StepKind::RotateY, c.degrees, 40, 20);
    box->paint_props.edit().backface_hidden = c.backface_hidden;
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
  far->side.edit().transform = turn(StepKind::TranslateX, -40, 20, 20);
  EXPECT_EQ(fills(draw_tree(draw::RectF{0, 0, 50, 50})).size(), 2u);
}

TEST_F(DrawViewTest, OpacityGoesIntoPrimitivesUnlessTheViewHasChildren) {
  view::ViewRef leaf = add(*root, {0, 0, 20, 20}, kRed);
  leaf->paint_props.edit().opacity = 0.5f;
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
  child->paint_props.edit().hidden = true;
  EXPECT_TRUE(draws_nothing(*empty));
  child->paint_props.edit().hidden = false;
  empty->paint_props.edit().clip = true;  // an empty clip hides the child
  EXPECT_TRUE(draws_nothing(*empty));
  empty->paint_props.edit().outline_width = 2;
  empty->paint_props.edit().outline_color = kRed;
  EXPECT_FALSE(draws_nothing(*empty));
  EXPECT_EQ(paint_outset(*empty->paint_props), 2);
}

}  // namespace
}  // namespace qel_platform_windows::render

namespace qel_platform_windows::render {
namespace {

// Premultiplied BGRA of w x h: the left half `left`, the right half
// `right` (0xAARRGGBB, opaque).
std::shared_ptr<image::ImageFrame> split_frame(std::uint32_t w, std::uint32_t h, std::uint32_t left,
                                               std::uint32_t right) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t c = x < w / 2 ? left : right;
      const std::uint8_t px[4] = {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), std::uint8_t(c >> 24)};
      pixels.insert(pixels.end(), px, px + 4);
    }
  }
  return image::new_frame(std::move(pixels), w, h);
}

std::shared_ptr<image::SlotImage> slot_image(std::shared_ptr<image::ImageFrame> frame) {
  const image::NaturalSize natural{image::NaturalSize::Kind::pixels, frame->width, frame->height};
  return std::make_shared<image::SlotImage>(image::SlotImage{image::CacheHit{std::move(frame), natural, {}}});
}

class ImageDrawTest : public DrawViewTest {
 protected:
  void SetUp() override {
    DrawViewTest::SetUp();
    root->paint_props.edit().background_color = 0xFFFFFFFFu;
    v = view::new_view(next_id++, view::ViewKind::Image);
    v->frame = {0, 0, 100, 100};
    v->image = std::make_unique<view::ImageState>();
    view::insert_child(*root, *v, nullptr);
  }
  view::ViewRef v;
};

constexpr std::uint32_t kArgbRed = 0xFFFF0000u, kArgbBlue = 0xFF0000FFu, kArgbWhite = 0xFFFFFFFFu;

// A 20 x 10 picture (its left half red, its right half blue) by its fit
// mode in a 100 x 100 box: the pixels say where the picture went.
TEST_F(ImageDrawTest, ImageViewsDrawTheirPictureByTheFitMode) {
  struct Case {
    const char* name;
    std::uint32_t fit;
    std::uint32_t at_10_50, at_90_50, at_20_10;  // 0xAARRGGBB
  } cases[] = {
      {"cover fills the box, cut at the sides", 0, kArgbRed, kArgbBlue, kArgbRed},
      {"contain keeps the background above and below", 1, kArgbRed, kArgbBlue, kArgbWhite},
      {"fill stretches", 2, kArgbRed, kArgbBlue, kArgbRed},
  };
  for (const Case& c : cases) {
    SetUp();
    v->image->display.fit = c.fit;
    v->image->first.decoded = slot_image(split_frame(20, 10, kArgbRed, kArgbBlue));
    (void)draw_tree();
    EXPECT_EQ(pixel(10, 50), c.at_10_50) << c.name;
    EXPECT_EQ(pixel(90, 50), c.at_90_50) << c.name;
    EXPECT_EQ(pixel(20, 10), c.at_20_10) << c.name;
  }
}

// A picture named "@2x" is half its pixels in layout units: at fit mode
// none a 20 x 10 picture covers 10 x 5 of the box.
TEST_F(ImageDrawTest, TheNamesDensityScalesTheNaturalSize) {
  v->image->display.fit = 3;
  v->image->display.position = {vu::ImagePositionAxis{vu::kUnitPoints, 0}, vu::ImagePositionAxis{vu::kUnitPoints, 0}};
  v->image->first.source = vu::ImageSourceSpec{.url = std::make_shared<const std::string>("asset:/logo@2x.png")};
  v->image->first.decoded = slot_image(split_frame(20, 10, kArgbRed, kArgbBlue));
  (void)draw_tree();
  EXPECT_EQ(pixel(2, 2), kArgbRed);
  EXPECT_EQ(pixel(8, 2), kArgbBlue);
  EXPECT_EQ(pixel(12, 2), kArgbWhite) << "past the picture's 10 layout units";
}

// The frame's bitmap is made once for the thread's device and kept across
// frames and views; a device loss makes it again and drops the old one.
TEST_F(ImageDrawTest, FrameBitmapsAreUploadedOncePerDeviceGeneration) {
  auto frame = split_frame(20, 10, kArgbRed, kArgbBlue);
  v->image->first.decoded = slot_image(frame);
  view::ViewRef other = view::new_view(next_id++, view::ViewKind::Image);
  other->frame = {0, 0, 50, 50};
  other->image = std::make_unique<view::ImageState>();
  other->image->first.decoded = slot_image(frame);
  view::insert_child(*root, *other, nullptr);
  const std::size_t before = image::frame_bitmaps_for_testing();
  (void)draw_tree();
  EXPECT_EQ(image::frame_bitmaps_for_testing(), before + 1) << "two views of one frame share its bitmap";
  const os::Ref<draw::Bitmap> first = image::frame_bitmap(*frame, *target.context);
  (void)draw_tree();
  EXPECT_EQ(image::frame_bitmap(*frame, *target.context).get(), first.get()) << "kept across frames";
  gfx::reset_device();
  (void)draw_tree();
  EXPECT_NE(image::frame_bitmap(*frame, *target.context).get(), first.get()) << "made again after a device loss";
  EXPECT_EQ(pixel(10, 50), kArgbRed);
  EXPECT_EQ(image::frame_bitmaps_for_testing(), 1u) << "the lost device's bitmaps were all dropped";
}

// Tint, blur, fades and the placeholder, by their pixels.
TEST_F(ImageDrawTest, TintBlurAndFadesChangeThePixels) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> tint;
    float blur;
    float main_opacity;  // below 1: fading in over the placeholder
    bool placeholder;
    int x, y;
    std::uint32_t want;  // 0xAARRGGBB, within 2 a channel
  } cases[] = {
      {"a tint colours every opaque pixel", 0x00FF00FFu, 0, 1, false, 10, 50, 0xFF00FF00u},
      {"a half-transparent tint lets the background through", 0x00FF0080u, 0, 1, false, 90, 50, 0xFF7FFF7Fu},
      {"a blur mixes the halves at their border", std::nullopt, 20, 1, false, 50, 50, 0xFF7C0083u},
      {"a blur keeps the colour far from the border", std::nullopt, 2, 1, false, 5, 50, kArgbRed},
      {"a main image half faded in over its (black) placeholder", std::nullopt, 0, 0.5f, true, 10, 50, 0xFF800000u},
      {"a placeholder shows while no main image is loaded", std::nullopt, 0, -1, true, 90, 50, 0xFF00FF00u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    v->image->display.fit = 2;
    v->image->display.tint = c.tint;
    v->image->display.blur = c.blur;
    if (c.main_opacity >= 0) {
      auto main = slot_image(split_frame(20, 10, kArgbRed, kArgbBlue));
      if (c.main_opacity < 1) {
        main->opacity = c.main_opacity;
        main->fade = image::FadeState::running;
      }
      v->image->first.decoded = main;
    }
    if (c.placeholder) v->image->second.decoded = slot_image(split_frame(4, 4, 0xFF000000u, 0xFF00FF00u));
    (void)draw_tree();
    const std::uint32_t got = pixel(c.x, c.y);
    for (int shift = 0; shift < 32; shift += 8) {
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.want >> shift) & 0xFF), 2)
          << std::hex << got << " channel " << shift / 8;
    }
  }
}

// A new source keeps the image shown before it: drawn alone while the new
// one loads or has not yet faded in at all, under it while it fades in
// (the new image in a layer of the fade's opacity), and not at all once
// the new image is whole.
TEST_F(ImageDrawTest, ThePreviousImageStaysUntilTheNewOneHasFadedIn) {
  constexpr std::uint32_t kArgbGreen = 0xFF00FF00u;
  struct Case {
    const char* name;
    bool main;
    float fade;  // the main image's fade progress; 1: not fading
    std::uint32_t want;
    int layers;  // pushed for the main image
  } cases[] = {
      {"the new image still loading: the old one shows", false, 1, kArgbRed, 0},
      {"a fade at 0 draws only the old image", true, 0, kArgbRed, 0},
      {"half faded in: both, the new one over the old", true, 0.5f, 0xFF807F00u, 1},
      {"faded in: the new image alone, without a layer", true, 1, kArgbGreen, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    v->image->display.fit = 2;
    v->image->previous.decoded = slot_image(split_frame(4, 4, kArgbRed, kArgbRed));
    if (c.main) {
      auto main = slot_image(split_frame(4, 4, kArgbGreen, kArgbGreen));
      if (c.fade < 1) {
        main->opacity = c.fade;
        main->fade = image::FadeState::running;
      }
      v->image->first.decoded = main;
    }
    const auto ops = draw_tree();
    const auto layers = std::ranges::count_if(ops, [](const draw::DrawOp& op) {
      return std::holds_alternative<draw::op::PushLayer>(op);
    });
    const auto bitmaps = std::ranges::count_if(ops, [](const draw::DrawOp& op) {
      return std::holds_alternative<draw::op::DrawBitmap>(op);
    });
    EXPECT_EQ(layers, c.layers);
    EXPECT_EQ(bitmaps, c.layers == 1 ? 2 : 1) << "both images only while the fade runs";
    const std::uint32_t got = pixel(50, 50);
    for (int shift = 0; shift < 32; shift += 8) {
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.want >> shift) & 0xFF), 2)
          << std::hex << got << " channel " << shift / 8;
    }
  }
}

// Shrunk to less than half of its pixels on screen, a picture is drawn with
// the filter that averages.
TEST_F(ImageDrawTest, ShrunkPicturesUseTheAveragingFilter) {
  struct Case {
    float box;
    draw::InterpolationMode want;
  } cases[] = {{100, draw::InterpolationMode::high_quality_cubic}, {2000, draw::InterpolationMode::linear}};
  auto frame = split_frame(4000, 2, kArgbRed, kArgbBlue);
  for (const Case& c : cases) {
    SetUp();
    v->frame = {0, 0, c.box, 100};
    v->image->display.fit = 2;
    v->image->first.decoded = slot_image(frame);
    const auto ops = draw_tree();
    const auto it = std::ranges::find_if(ops, [](const auto& op) { return std::holds_alternative<draw::op::DrawBitmap>(op); });
    ASSERT_NE(it, ops.end());
    EXPECT_EQ(std::get<draw::op::DrawBitmap>(*it).interpolation, c.want) << c.box;
  }
}

}  // namespace
}  // namespace qel_platform_windows::render

namespace qel_platform_windows::render {
namespace {

// A host that either asks for its own visual or draws a green square, and
// counts its drawings.
class TestHost final : public view::Host {
 public:
  explicit TestHost(bool composited) : composited_(composited) {}
  void draw(RenderPass& pass, float width, float height) override {
    ++draws;
    pass.context().fill_rectangle({0, 0, width, height}, pass.brush(0x00FF00FFu));
  }
  bool composited(std::optional<os::Hwnd> window) const override {
    seen_window = window;
    return composited_;
  }
  int draws = 0;
  mutable std::optional<os::Hwnd> seen_window;

 private:
  bool composited_;
};

class HostDrawing : public testing::ViewDrawTest {};

TEST_F(HostDrawing, CompositedHostsArePlacedAndOthersDrawn) {
  view::ViewRef box = add(*root, {10.4f, 20, 60, 40}, 0);
  box->paint_props.edit().clip = true;
  box->paint_props.edit().radii = {8, 8, 8, 8};
  auto shown = qel_util::Rc<TestHost>::make(true);
  auto drawn = qel_util::Rc<TestHost>::make(false);
  box->side.edit().hosted = {{shown, {5, 5, 20, 10}}, {drawn, {30, 10, 10, 10}}};
  std::vector<RenderPass::HostPlacement> placed;
  std::vector<RenderPass::NativePlacement> native;
  (void)target.record([&](RenderPass& pass) {
    pass.track_clip = true;
    pass.bounds = {0, 0, 100, 100};
    pass.host_window = os::Hwnd{7};
    draw_view(pass, *root, {}, {}, true);
    placed = pass.host_placements;
    native = pass.native_placements;
  });
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].host.get(), shown.get());
  // A pure translation lands on whole pixels; the clipping view's radii go along.
  EXPECT_EQ(placed[0].placement.translation, (os::draw::PointF{15, 25}));
  EXPECT_EQ(placed[0].placement.width, 20);
  EXPECT_EQ(placed[0].placement.radii, (Radii{8, 8, 8, 8}));
  EXPECT_EQ(shown->draws, 0);
  EXPECT_EQ(shown->seen_window, os::Hwnd{7});
  ASSERT_EQ(native.size(), 1u);
  EXPECT_EQ(native[0].left, 40);
  EXPECT_EQ(native[0].top, 30);
  EXPECT_EQ(native[0].right, 50);
  EXPECT_EQ(drawn->draws, 1);
  EXPECT_EQ(target.pixel(45, 35), 0xFF00FF00u);
}

TEST_F(HostDrawing, AHostTooSmallOrOutsideTheClipIsNotPlaced) {
  struct Case {
    const char* name;
    view::RectF rect;
    bool placed;
  };
  const Case cases[] = {
      {"0.3 DIP wide rounds to no pixels", {0, 0, 0.3f, 10}, false},
      {"outside the clip", {200, 0, 10, 10}, false},
      {"inside", {0, 0, 10, 10}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mat4 m = Mat4::translation(c.rect.x, c.rect.y);
    std::optional<PixelPlacement> p;
    (void)target.record([&](RenderPass& pass) {
      pass.push_clip_rect(0, 0, 100, 100);
      p = pixel_placement(pass, m, c.rect.width, c.rect.height, {0, 0, 0, 0});
    });
    EXPECT_EQ(p.has_value(), c.placed);
  }
}

}  // namespace
}  // namespace qel_platform_windows::render
