// Fonts on the pinned test fonts: DejaVu Sans (regular, bold, oblique),
// DejaVu Sans Mono, DejaVu Serif (regular only) and the colour test font.
#include "os/text/font.h"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/text/factory.h"
#include "os/text/testing.h"

namespace os::text {
namespace {

// SetUp pins the font set, so lookups and metrics don't depend on what the machine has installed.
// TearDown turns the system fonts back on because one test turns them off, and it runs even after
// a failed ASSERT.
class PinnedFonts : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_system_fonts(testing::test_font_files(QEL_SOURCE_DIR)); }
  void TearDown() override { testing::set_system_fonts_available(true); }

  // Dereferences both results unchecked, so it may be called only while the system fonts are
  // available; the test of the missing collection asks the factory directly instead.
  Ref<FontCollection> system() { return *(*Factory::shared())->system_font_collection(false); }
  Ref<FontFamily> family(std::u16string_view name) {
    auto index = system()->find_family_name(name);
    // An ASSERT macro returns without a value and can't stand in a function that returns one.
    // Callers must name a family of the pinned set, since the index is read right after.
    EXPECT_TRUE(index) << "no family";
    return *system()->family(*index);
  }
};

// Threads that ask for a family while the configuration loads ahead all
// get what one load gives.
TEST(FontConfiguration, UsesWhileItLoadsAheadGetTheOneLoadsAnswers) {
  // The second call covers a repeated request, which may arrive while the first load is still
  // running.
  load_font_configuration_ahead();
  load_font_configuration_ahead();
  std::vector<std::u16string> families(4);
  std::vector<std::thread> threads;
  // The vector has its full size before any thread starts, so each thread writes its own string,
  // with no lock and no reallocation moving it. The strings are read only after the joins.
  for (std::u16string& family : families) threads.emplace_back([&family] { family = message_font_family(); });
  for (std::thread& thread : threads) thread.join();
  for (const std::u16string& family : families) EXPECT_EQ(family, families[0]);
  // Asks once more on this thread: the answer must stay the same after the concurrent calls. The
  // name itself depends on the machine, so only agreement is checked.
  EXPECT_EQ(message_font_family(), families[0]);
}

TEST_F(PinnedFonts, FamilyLookupIsExactAndIgnoresAsciiCase) {
  auto collection = system();
  // The three DejaVu Sans faces share one family; with Sans Mono, Serif and the colour font that
  // makes 4.
  EXPECT_EQ(collection->family_count(), 4u);
  EXPECT_TRUE(collection->find_family_name(u"DejaVu Sans"));
  EXPECT_TRUE(collection->find_family_name(u"dejavu SANS"));
  EXPECT_TRUE(collection->find_family_name(testing::kColorTestFamily));
  // A bare prefix and a name with a trailing space both miss, so names are compared whole, neither
  // shortened nor trimmed.
  EXPECT_FALSE(collection->find_family_name(u"DejaVu"));
  EXPECT_FALSE(collection->find_family_name(u"DejaVu Sans "));
  EXPECT_FALSE(collection->find_family_name(u"Arial"));
  // One name is a prefix of the other, so different indices show that the longer family isn't
  // taken for the shorter.
  EXPECT_NE(*collection->find_family_name(u"DejaVu Sans"), *collection->find_family_name(u"DejaVu Sans Mono"));
}

TEST_F(PinnedFonts, MatchingPicksStyleThenWeightAndReportsSimulations) {
  struct Case {
    const char16_t* family;
    FontWeight weight;
    FontStyle style;
    FontWeight got_weight;
    FontStyle got_style;
    FontSimulations simulations;
  };
  using W = FontWeight;
  using S = FontStyle;
  using Sim = FontSimulations;
  // Each row holds the request, then the expected weight, style and simulations. Bold is simulated
  // when the face found is at least 200 lighter than asked: 700 for 900, or Serif's 400 for 700.
  // Light (300) gets the heavier 400 unaltered. Serif has no slanted face, so a request for italic
  // reports oblique, made by simulation.
  const Case cases[] = {
      {u"DejaVu Sans", W::normal, S::normal, W::normal, S::normal, Sim::none},
      {u"DejaVu Sans", W::bold, S::normal, W::bold, S::normal, Sim::none},
      {u"DejaVu Sans", W::semi_bold, S::normal, W::bold, S::normal, Sim::none},    // above first from 600
      {u"DejaVu Sans", W::medium, S::normal, W::normal, S::normal, Sim::none},     // 500 looks down first
      {u"DejaVu Sans", W::light, S::normal, W::normal, S::normal, Sim::none},
      {u"DejaVu Sans", W::black, S::normal, W::bold, S::normal, Sim::bold},        // 200 below 900
      {u"DejaVu Sans", W::extra_bold, S::normal, W::bold, S::normal, Sim::none},   // only 100 below
      // DejaVu Sans Oblique marks itself italic in its OS/2 table.
      {u"DejaVu Sans", W::normal, S::italic, W::normal, S::italic, Sim::none},
      {u"DejaVu Sans", W::normal, S::oblique, W::normal, S::italic, Sim::none},
      {u"DejaVu Sans", W::bold, S::italic, W::normal, S::italic, Sim::bold},       // style before weight
      {u"DejaVu Serif", W::normal, S::italic, W::normal, S::oblique, Sim::oblique},
      {u"DejaVu Serif", W::bold, S::normal, W::normal, S::normal, Sim::bold},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Adds the row number to a failure message, as the checks are the same lines for each row.
    SCOPED_TRACE(i);
    auto font = family(c.family)->first_matching_font(c.weight, FontStretch::normal, c.style);
    ASSERT_TRUE(font);
    EXPECT_EQ((*font)->weight(), c.got_weight);
    EXPECT_EQ((*font)->style(), c.got_style);
    EXPECT_EQ((*font)->simulations(), c.simulations);
  }
}

TEST_F(PinnedFonts, FaceMetricsComeFromTheFontTables) {
  auto font = *family(u"DejaVu Sans")->first_matching_font(FontWeight::normal, FontStretch::normal, FontStyle::normal);
  auto face = *font->create_face();
  FontMetrics m = face->metrics();
  EXPECT_EQ(m.design_units_per_em, 2048);
  // Raw design units, 2048 to the em, with the descent a positive distance below the baseline. The
  // layout test further down gets its line height from the same two numbers.
  EXPECT_EQ(m.ascent, 1901);
  EXPECT_EQ(m.descent, 483);
  EXPECT_EQ(m.line_gap, 0);
  // DejaVu's OS/2 table is version 1: no cap height or x-height.
  EXPECT_EQ(m.cap_height, 0);
  EXPECT_EQ(m.x_height, 0);
  EXPECT_EQ(m.strikethrough_position, 530);
  EXPECT_FALSE(face->is_color_font());
  // The same font answers the same face.
  EXPECT_EQ(font->create_face()->get(), face.get());
  // The second code point is a private-use one that the font doesn't map. It still gets an entry,
  // glyph 0, the missing-glyph index, so the result stays in step with the input.
  EXPECT_EQ(face->glyph_indices(std::vector<char32_t>{U'H', 0x10FFFD}).back(), 0);
  EXPECT_FALSE(face->file_data().empty());
}

TEST_F(PinnedFonts, TheColourFontIsAColourFont) {
  auto font = *family(testing::kColorTestFamily)->first_matching_font(FontWeight::normal, FontStretch::normal,
                                                                      FontStyle::normal);
  auto face = *font->create_face();
  EXPECT_TRUE(face->is_color_font());
  EXPECT_EQ(face->metrics().design_units_per_em, 1000);
  // This font does state a cap height, so the zero seen for DejaVu is not simply what any face
  // reports.
  EXPECT_EQ(face->metrics().cap_height, 800);
  EXPECT_TRUE(font->has_character(U'A'));
  // The fallback test below relies on this gap in the font's coverage.
  EXPECT_FALSE(font->has_character(U'x'));
  auto names = font->informational_strings(InformationalString::win32_family_names);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->front().name, testing::kColorTestFamily);
}

TEST_F(PinnedFonts, NaturalAdvancesAreDesignUnitsScaledToTheSize) {
  auto factory = *Factory::shared();
  auto format = *factory->create_text_format(u"DejaVu Sans", nullptr, FontWeight::normal, FontStyle::normal,
                                             FontStretch::normal, 16, u"en-us");
  // The 1000 DIP box is far wider than the word, so nothing wraps. The scale is 16 / 2048 = 1/128,
  // which makes the width 5191 / 128, about 40.55.
  auto layout = *factory->create_text_layout(u"Hello", *format, 1000, 1000);
  // H e l l o: 1540 + 1260 + 569 + 569 + 1253 design units of 2048 per em.
  EXPECT_FLOAT_EQ(layout->get_metrics()->width, 5191.0f * 16 / 2048);
  uint32_t count = 0;
  LineMetrics line;
  // The buffer has room for one line, and a layout of more lines would answer
  // E_NOT_SUFFICIENT_BUFFER, so S_OK also proves that there is a single line.
  ASSERT_EQ(layout->get_line_metrics({&line, 1}, &count), S_OK);
  EXPECT_FLOAT_EQ(line.baseline, 1901.0f * 16 / 2048);
  // DejaVu's line gap is 0, so the height is ascent plus descent: 2384 / 128 = 18.625.
  EXPECT_FLOAT_EQ(line.height, (1901.0f + 483) * 16 / 2048);
}

TEST_F(PinnedFonts, ALigatureIsOneClusterForHitTests) {
  auto factory = *Factory::shared();
  auto format = *factory->create_text_format(u"DejaVu Sans", nullptr, FontWeight::normal, FontStyle::normal,
                                             FontStretch::normal, 20, u"en-us");
  auto layout = *factory->create_text_layout(u"fi", *format, 1000, 1000);
  // Position 1 is the "i", inside the ligature's cluster. The hit test steps back to the cluster's
  // start, so it reports position 0, length 2 and the leading edge at x = 0.
  auto inside = *layout->hit_test_text_position(1, false);
  EXPECT_EQ(inside.metrics.text_position, 0u);
  EXPECT_EQ(inside.metrics.length, 2u);
  EXPECT_FLOAT_EQ(inside.x, 0);
}

TEST_F(PinnedFonts, CharactersTheFontLacksFallBackToAFontThatHasThem) {
  struct Recorder : TextRenderer {
    std::vector<const FontFace*> faces;
    // The layout's draw calls none of these three queries, so their outputs are left unset.
    HResult is_pixel_snapping_disabled(void*, bool*) override { return S_OK; }
    HResult get_current_transform(void*, Matrix*) override { return S_OK; }
    HResult get_pixels_per_dip(void*, float*) override { return S_OK; }
    HResult draw_glyph_run(void*, float, float, MeasuringMode, const GlyphRun& run, const GlyphRunDescription&,
                           void*) override {
      // The pointer is not counted; the layout keeps its faces alive, and it is still in scope
      // when the checks below read them.
      faces.push_back(run.font_face);
      return S_OK;
    }
    HResult draw_underline(void*, float, float, const Underline&, void*) override { return S_OK; }
    HResult draw_strikethrough(void*, float, float, const Strikethrough&, void*) override { return S_OK; }
    HResult draw_inline_object(void*, float, float, InlineObject&, bool, bool, void*) override { return S_OK; }
  } recorder;
  auto factory = *Factory::shared();
  auto format = *factory->create_text_format(testing::kColorTestFamily, nullptr, FontWeight::normal,
                                             FontStyle::normal, FontStretch::normal, 20, u"");
  // Items are cut where the face changes: "AB" stays in the colour font and "xy" goes together to
  // one fallback face, giving two glyph runs.
  auto layout = *factory->create_text_layout(u"ABxy", *format, 1000, 1000);
  ASSERT_TRUE(layout->draw(nullptr, recorder, 0, 0));
  ASSERT_EQ(recorder.faces.size(), 2u);
  EXPECT_TRUE(recorder.faces[0]->is_color_font());
  EXPECT_FALSE(recorder.faces[1]->is_color_font());
  EXPECT_TRUE(recorder.faces[1]->has_character(U'x'));
}

TEST_F(PinnedFonts, AMissingSystemCollectionIsAnError) {
  // SetUp has just made the fonts available, so the failure below comes from this switch alone.
  testing::set_system_fonts_available(false);
  EXPECT_FALSE((*Factory::shared())->system_font_collection(false));
}

TEST(CustomFonts, FilesFromMemoryRegisterTheirFamiliesAndRefuseNonFonts) {
  auto builder = *(*Factory::shared())->create_font_set_builder();
  std::vector<uint8_t> junk(64, 7);
  // The same builder takes a real font further down, so a refused file must not spoil it for later
  // ones.
  auto refused = builder->add_font_file(junk);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().hr, E_INVALIDARG);
  FILE* file = fopen(QEL_SOURCE_DIR "/src/os/text/testdata/qel-color-test.ttf", "rb");
  ASSERT_NE(file, nullptr);
  // The read stops at 4096 bytes and the resize trims the vector to what was read, so the test
  // font must fit within that size.
  std::vector<uint8_t> bytes(4096);
  bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
  fclose(file);
  auto names = builder->add_font_file(bytes);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::u16string>{std::u16string(testing::kColorTestFamily)});
  // Overwrites the same storage before build(), so a builder that held only a view of the bytes
  // would fail the lookups below.
  bytes.assign(bytes.size(), 0);  // the builder keeps its own copy
  auto collection = *builder->build();
  auto index = collection->find_family_name(testing::kColorTestFamily);
  ASSERT_TRUE(index);
  auto font = *(*collection->family(*index))->first_matching_font(FontWeight::normal, FontStretch::normal,
                                                                  FontStyle::normal);
  EXPECT_TRUE(font->has_character(U'A'));
}

}  // namespace
}  // namespace os::text

namespace os::text {
namespace {

TEST_F(PinnedFonts, ColourGlyphsSplitIntoTheirLayers) {
  auto font = *family(testing::kColorTestFamily)->first_matching_font(FontWeight::normal, FontStretch::normal,
                                                                      FontStyle::normal);
  auto face = *font->create_face();
  auto glyphs = face->glyph_indices(std::vector<char32_t>{U'A', U'B'});
  const float advances[] = {16, 16};
  // Size 20, two glyphs, no offsets, left to right. With the origin at x = 10 and advances of 16,
  // "A" starts at 10 and "B" at 26.
  GlyphRun run{face.get(), 20, 2, glyphs.data(), advances, nullptr, false, 0};
  auto layers = (*Factory::shared())->translate_color_glyph_run(10, 30, run, MeasuringMode::natural, 0);
  ASSERT_TRUE(layers);
  struct Seen {
    uint16_t palette;
    float x;
    float red;
  };
  std::vector<Seen> seen;
  // The enumerator starts before the first run, so move_next comes before every current_run.
  while (*(*layers)->move_next()) {
    const ColorGlyphRun* r = *(*layers)->current_run();
    EXPECT_EQ(r->glyph_run.glyph_count, 1u);
    EXPECT_FLOAT_EQ(r->baseline_origin_y, 30);
    seen.push_back({r->palette_index, r->baseline_origin_x, r->run_color.r});
  }
  // 'A': the red square, then the layer in the text colour; 'B' has no layers.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].palette, 0);
  EXPECT_FLOAT_EQ(seen[0].red, 1);
  EXPECT_EQ(seen[1].palette, kTextColorPaletteIndex);
  EXPECT_FLOAT_EQ(seen[1].x, 10);
  // "B" has no layers but still comes out, as one run in the text colour, because another glyph of
  // the same run is coloured; otherwise it would be missing from the drawing.
  EXPECT_EQ(seen[2].palette, kTextColorPaletteIndex);
  EXPECT_FLOAT_EQ(seen[2].x, 26);

  // Only "B" this time. A run without a single coloured glyph gives the no-colour error instead of
  // an enumerator, which tells the caller to draw it as plain text.
  GlyphRun plain{face.get(), 20, 1, glyphs.data() + 1, advances, nullptr, false, 0};
  auto none = (*Factory::shared())->translate_color_glyph_run(0, 0, plain, MeasuringMode::natural, 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().hr, DWRITE_E_NOCOLOR);
}

// The family check of fontconfig's own configuration counts only a face of
// normal weight, width and slant: DejaVu's light and condensed families,
// installed with the full DejaVu set, hold none.
TEST(FontconfigFamilies, OnlyAFaceOfNormalWeightWidthAndSlantCounts) {
  const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
  // These two files stand for the full set. Without them the light and condensed rows would pass
  // merely because the families are absent.
  if (!std::filesystem::exists(dejavu / "DejaVuSans-ExtraLight.ttf") ||
      !std::filesystem::exists(dejavu / "DejaVuSansCondensed.ttf")) {
    GTEST_SKIP() << "the full DejaVu set is not installed";
  }
  const struct {
    const char* family;
    bool counts;
  } cases[] = {
      {"DejaVu Sans", true},
      {"dejavu sans mono", true},  // fontconfig compares families without case
      {"DejaVu Sans Light", false},      // extra-light faces only
      {"DejaVu Sans Condensed", false},  // condensed faces only
      {"DejaVu", false},                 // no alias or prefix followed
      {"No Such Family", false},
  };
  // The family name in the message identifies the row, and EXPECT lets the remaining rows run
  // after a failure.
  for (const auto& c : cases) EXPECT_EQ(has_font_family(c.family), c.counts) << c.family;
}

}  // namespace
}  // namespace os::text
