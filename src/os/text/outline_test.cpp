// Glyph outlines into geometry sinks, and rendering parameters as values
// mapped to the glyph rasteriser's options.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H

#include <gtest/gtest.h>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/text/factory.h"
#include "os/text/testing.h"

namespace os::text {
namespace {

// Checks glyph outlines and rendering parameters from both ends: the numbers they yield and the
// pixels they draw. The fixture pins the font files, then takes one face and one drawing factory
// from them. Its helper runs glyphs through a path sink and returns the closed path, whose bounds
// are compared with FreeType's box or whose fill is read back from a bitmap. The last test follows
// rendering parameters from their range checks, through the choice of raster options, to the alpha
// values of drawn text.
class OutlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pinning comes before the collection is requested, so the family lookup below works on the
    // test's font files.
    testing::pin_system_fonts(testing::test_font_files(QEL_SOURCE_DIR));
    auto collection = *(*Factory::shared())->system_font_collection(false);
    auto family = *collection->family(*collection->find_family_name(u"DejaVu Sans"));
    face_ = *(*family->first_matching_font(FontWeight::normal, FontStretch::normal, FontStyle::normal))->create_face();
    factory_ = *os::draw::create_factory();
  }
  void TearDown() override { testing::set_system_fonts_available(true); }

  // The outline of the glyphs as a closed path geometry.
  Ref<os::draw::PathGeometry> outline(float em, std::span<const uint16_t> glyphs, std::span<const float> advances = {},
                                      std::span<const GlyphOffset> offsets = {}, bool rtl = false) {
    // The sink has to be closed before the path is measured or filled. The expectations do not
    // stop the helper, so a failed outline is reported and the path is still returned.
    auto path = *factory_->create_path_geometry();
    auto sink = *path->open();
    EXPECT_TRUE(face_->glyph_run_outline(em, glyphs, advances, offsets, false, rtl, *sink));
    EXPECT_TRUE(sink->close());
    return path;
  }

  Ref<FontFace> face_;
  Ref<os::draw::Factory> factory_;
};

TEST_F(OutlineTest, TheOutlineOfAHasFreeTypesBoundsForTheGlyph) {
  const char32_t a = U'A';
  const uint16_t glyph = face_->glyph_indices({&a, 1})[0];
  ASSERT_NE(glyph, 0);
  // FreeType's own box of the glyph, in font units, y up.
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face ft = nullptr;
  ASSERT_EQ(FT_New_Face(library, face_->font_file().path.c_str(), 0, &ft), 0);
  // Without scaling the outline stays in font units, which lets the box be compared directly with
  // a path made at an em size of units_per_EM.
  ASSERT_EQ(FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE), 0);
  FT_BBox box;
  // This box encloses the curves themselves, not their control points. It and the em size are
  // copied out before FT_Done_Face frees the glyph slot.
  FT_Outline_Get_BBox(&ft->glyph->outline, &box);
  const float units = static_cast<float>(ft->units_per_EM);
  FT_Done_Face(ft);
  FT_Done_FreeType(library);

  // At one DIP per font unit the bounds are the box, y flipped.
  auto path = outline(units, {&glyph, 1});
  const os::draw::RectF b = *path->get_bounds(nullptr);
  EXPECT_NEAR(b.left, box.xMin, 0.01);
  EXPECT_NEAR(b.right, box.xMax, 0.01);
  // The path's y grows downwards, so the glyph's highest point, yMax, becomes the smallest y: a
  // yMax of 1400 would give a top of -1400.
  EXPECT_NEAR(b.top, -box.yMax, 0.01);
  EXPECT_NEAR(b.bottom, -box.yMin, 0.01);

  // Placed by advances and offsets: a second glyph 100 further, raised 50.
  const uint16_t two[] = {glyph, glyph};
  const float advances[] = {100, 100};
  const GlyphOffset offsets[] = {{}, {0, 50}};
  const os::draw::RectF placed = *outline(units, two, advances, offsets)->get_bounds(nullptr);
  // The first advance puts the second glyph's origin at 100, so its right edge sets the run's. The
  // last advance moves nothing that is drawn.
  EXPECT_NEAR(placed.right, 100 + box.xMax, 0.01);
  EXPECT_NEAR(placed.top, -box.yMax - 50, 0.01);
  // Right to left: the run ends at the origin.
  const os::draw::RectF rtl = *outline(units, two, advances, {}, true)->get_bounds(nullptr);
  // Each glyph starts one advance left of the previous origin: the first at -100, the second at
  // -200. The left bound therefore comes from the second glyph and the right bound from the first.
  EXPECT_NEAR(rtl.left, -200 + box.xMin, 0.01);
  EXPECT_NEAR(rtl.right, -100 + box.xMax, 0.01);
  // Without advances the design advances place the glyphs.
  const os::draw::RectF natural = *outline(units, two)->get_bounds(nullptr);
  EXPECT_NEAR(natural.right, face_->glyph_advance(glyph) + box.xMax, 0.01);
  // Mismatched spans are refused.
  auto path2 = *factory_->create_path_geometry();
  auto sink = *path2->open();
  const float one_advance[] = {1};
  EXPECT_EQ(face_->glyph_run_outline(10, two, one_advance, {}, false, false, *sink).error().hr, E_INVALIDARG);
}

TEST_F(OutlineTest, TheOutlineFillsWhereTheGlyphInks) {
  const char32_t o = U'O';
  const uint16_t glyph = face_->glyph_indices({&o, 1})[0];
  auto path = outline(40, {&glyph, 1});
  auto device = *gfx::create_device(gfx::DriverType::hardware, 0);
  auto context = *os::draw::create_device_context(device);
  auto target = *context->create_bitmap({40, 40}, {}, 0, {});
  auto black = *context->create_solid_color_brush({0, 0, 0, 1});
  context->set_target(target.get());
  // The outline rises from its baseline into negative y, so it is moved down by 34 to land inside
  // the 40 by 40 bitmap, with 4 pixels of margin at the left.
  context->set_transform(os::draw::Matrix3x2::translation(4, 34));
  context->begin_draw();
  context->fill_geometry(*path, *black);
  ASSERT_TRUE(context->end_draw());
  const os::draw::RectF b = *path->get_bounds(nullptr);
  // The sample points repeat the drawing translation by hand, because the bounds are in the path's
  // own coordinates.
  const uint32_t mid_y = static_cast<uint32_t>(34 + (b.top + b.bottom) / 2);
  const uint32_t centre_x = static_cast<uint32_t>(4 + (b.left + b.right) / 2);
  EXPECT_EQ(target->pixels().pixel(centre_x, mid_y) >> 24, 0u) << "the counter of the O is a hole (winding rule)";
  EXPECT_EQ(target->pixels().pixel(static_cast<uint32_t>(4 + b.left + 2), mid_y) >> 24, 255u) << "its left stroke";
}

TEST_F(OutlineTest, RenderingParamsAreCheckedValuesThatChooseGlyphAntialiasing) {
  Factory& factory = **Factory::shared();
  auto params = factory.create_rendering_params(2.2f, 1, 0.5f, PixelGeometry::bgr, RenderingMode::natural);
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ(params->pixel_geometry, PixelGeometry::bgr);
  // Geometry and mode are raw bytes so that a row can hold values outside the enums. Each row
  // spoils one argument and keeps the others valid, so a refusal points at that argument.
  struct Bad {
    float gamma, contrast, level;
    uint8_t geometry, mode;
  };
  const Bad bad[] = {{0, 1, 1, 0, 0}, {300, 1, 1, 0, 0}, {2, -1, 1, 0, 0}, {2, 1, 1.5f, 0, 0},
                     {2, 1, 1, 3, 0}, {2, 1, 1, 0, 7}, {std::numeric_limits<float>::quiet_NaN(), 1, 1, 0, 0}};
  for (const Bad& b : bad) {
    EXPECT_EQ(factory
                  .create_rendering_params(b.gamma, b.contrast, b.level, static_cast<PixelGeometry>(b.geometry),
                                           static_cast<RenderingMode>(b.mode))
                  .error()
                  .hr,
              E_INVALIDARG)
        << b.gamma << " " << b.contrast << " " << b.level << " " << int{b.geometry} << " " << int{b.mode};
  }

  // The arguments of the next call are in range, so its error can come only from the injected
  // failure.
  os::testing::fail_next(kFaultCreateRenderingParams, 1, static_cast<uint32_t>(E_OUTOFMEMORY.value));
  EXPECT_EQ(factory.create_rendering_params(2.2f, 1, 1, PixelGeometry::rgb, RenderingMode::natural).error().hr,
            E_OUTOFMEMORY);

  using os::draw::TextAntialiasMode;
  using os::draw::text_raster_options;
  const RenderingParams aliased{2.2f, 1, 1, PixelGeometry::rgb, RenderingMode::aliased};
  // With the default mode the parameters decide; the next check passes none and lets the mode
  // alone turn antialiasing off.
  EXPECT_FALSE(text_raster_options(TextAntialiasMode::default_mode, &aliased).antialias);
  EXPECT_FALSE(text_raster_options(TextAntialiasMode::aliased, nullptr).antialias);
  EXPECT_TRUE(text_raster_options(TextAntialiasMode::cleartype, nullptr).antialias) << "ClearType draws grayscale";
  EXPECT_EQ(text_raster_options(TextAntialiasMode::grayscale, &*params).subpixel_order, PixelGeometry::bgr);

  // Drawn: aliased glyphs have only empty and full pixels.
  auto device = *gfx::create_device(gfx::DriverType::hardware, 0);
  auto context = *os::draw::create_device_context(device);
  auto black = *context->create_solid_color_brush({0, 0, 0, 1});
  const std::u32string text = U"Ag";
  const std::vector<uint16_t> glyphs = face_->glyph_indices({text.data(), text.size()});
  const float advances[] = {14, 14};
  const os::draw::GlyphRun run{face_.get(), 20, glyphs, advances};
  // Draws the same run into a fresh bitmap with the given parameters and counts pixels whose alpha
  // lies between 1 and 254, the mark of antialiased edges.
  const auto partial_pixels = [&](const RenderingParams* p) {
    auto target = *context->create_bitmap({40, 30}, {}, 0, {});
    context->set_text_rendering_params(p);
    context->set_target(target.get());
    context->begin_draw();
    context->draw_glyph_run({4, 22}, run, *black);
    EXPECT_TRUE(context->end_draw());
    int partial = 0;
    for (uint32_t y = 0; y < 30; ++y) {
      for (uint32_t x = 0; x < 40; ++x) {
        const uint32_t a = target->pixels().pixel(x, y) >> 24;
        partial += a != 0 && a != 255 ? 1 : 0;
      }
    }
    return partial;
  };
  EXPECT_EQ(partial_pixels(&aliased), 0);
  EXPECT_GT(partial_pixels(nullptr), 0) << "the default antialiases";
  // Parameters stay set on the context between draws, so this relies on the last call having
  // passed null, which clears the aliased ones.
  EXPECT_EQ(context->text_rendering_params(), std::nullopt);
}

}  // namespace
}  // namespace os::text
