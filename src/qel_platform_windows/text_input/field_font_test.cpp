// The font of a text field: the face name its editable-text service gets
// from the family list, the custom fonts and the default family, and the
// face name's 31-unit cut.
#include "qel_platform_windows/text_input/field_font.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/text/font.h"
#include "os/text/testing.h"
#include "os/textedit/text_services.h"
#include "os/textedit/textedit_values.h"
#include "qel_platform_windows/richedit/text_host.h"
#include "qel_core/style/text_values.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/text/custom_fonts.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/view.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::text_input {
namespace {

qel_core::text::TextRunStyle field_font_style(const char* families) {
  qel_core::text::TextRunStyle style;
  if (families != nullptr) style.family = qel_core::style::intern_family_name(families);
  return style;
}

std::vector<uint8_t> font_file(const std::string& name) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/os/text/testdata/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class FieldFontTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    text::set_custom_collection(nullptr);
  }
  void TearDown() override {
    text::set_custom_collection(nullptr);
    if (pinned_) os::text::testing::pin_system_fonts({});
    UiFixture::TearDown();
  }
  // A text system over the test fonts only (DejaVu Sans, Sans Mono and
  // Serif, and the repository's "Qel Color Test"), whose default family is
  // DejaVu Sans.
  std::shared_ptr<text::TextSystem> test_fonts_system() {
    os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_SOURCE_DIR));
    pinned_ = true;
    return text::new_text_system(u"DejaVu Sans");
  }

 private:
  bool pinned_ = false;
};

TEST_F(FieldFontTest, TheFirstFamilyFoundGivesTheFaceNameElseTheDefaultFamily) {
  // The system's font matching gives DejaVu Sans Mono for "monospace"
  // whatever else is installed.
  const os::text::FamilyBinding bindings[] = {{"monospace", "DejaVu Sans Mono"}};
  ASSERT_TRUE(os::text::bind_generic_families(bindings));
  const std::shared_ptr<text::TextSystem> system = test_fonts_system();
  struct Case {
    const char* families;  // null: the field names none
    std::u16string face;
  };
  const std::vector<Case> cases = {
      {"Nope, DejaVu Serif, DejaVu Sans Mono", u"DejaVu Serif"},
      // A direct match wins over an earlier name's alias.
      {"Helvetica, DejaVu Sans Mono", u"DejaVu Sans Mono"},
      // A generic name listed first gives the face the matching gives it.
      {"monospace, DejaVu Serif", u"DejaVu Sans Mono"},
      // A family of the system fonts from the repository's own font file.
      {"Nope, Qel Color Test, DejaVu Serif", u"Qel Color Test"},
      {"Nothing Here", u"DejaVu Sans"},
      {nullptr, u"DejaVu Sans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.families == nullptr ? "none" : c.families);
    const FieldFont font = resolve_font(*system, field_font_style(c.families));
    EXPECT_EQ(font.face_name, c.face);
    EXPECT_FALSE(font.custom);
  }
}

// A family of the application's fonts is found there, and a field that
// resolved before the font came resolves again once the fonts changed.
TEST_F(FieldFontTest, ACustomFamilyReachesTheFieldsServiceOnceTheFontsChange) {
  view::ViewRef v = view::new_view(4, view::ViewKind::Input);
  v->frame = {0, 0, 200, 40};
  create_field(*v, 0);
  ASSERT_TRUE(v->text_field->pair);
  auto props = std::make_shared<qel_core::tree::InputProps>();
  props->text_style = field_font_style("Fake, DejaVu Serif");
  set_props(*v, props);
  const auto face_of = [&] {
    const auto& name = v->text_field->pair.host->char_format.face_name;
    return std::u16string(name.data(), std::u16string_view(name.data()).size());
  };
  EXPECT_EQ(face_of(), u"DejaVu Serif");
  EXPECT_NE(v->text_field->pair.host->char_format.mask & os::textedit::CFM_FACE, 0u);
  refresh_field_font(*v);
  EXPECT_EQ(face_of(), u"DejaVu Serif") << "nothing was registered";

  // The application registers the family.
  std::shared_ptr<text::TextSystem> engine_text = text::new_text_system(u"DejaVu Sans");
  ASSERT_TRUE(text::register_custom_fonts(*engine_text, font_file("qel-color-test.ttf")));
  props->text_style = field_font_style("Qel Color Test, DejaVu Serif");
  set_props(*v, props);
  EXPECT_EQ(face_of(), u"Qel Color Test");
  EXPECT_TRUE(v->text_field->gdi_draw);
  EXPECT_EQ(v->text_field->font_generation, text::custom_font_generation());
}

// A font the service reaches only through the device-context path gives
// the field a new service made for that path; the text and the selection
// move over. While a composition is open the field keeps its service and
// the change waits.
TEST_F(FieldFontTest, ANewDrawingPathGivesTheFieldANewServiceWithItsTextAndSelection) {
  view::ViewRef v = view::new_view(4, view::ViewKind::Input);
  v->frame = {0, 0, 200, 40};
  create_field(*v, 0);
  ASSERT_TRUE(v->text_field->pair);
  auto props = std::make_shared<qel_core::tree::InputProps>();
  props->text_style = field_font_style("DejaVu Serif");
  set_props(*v, props);
  (void)set_value(*v, "hello", 1);
  set_selection(*v, 1, 3);
  std::shared_ptr<text::TextSystem> engine_text = text::new_text_system(u"DejaVu Sans");
  ASSERT_TRUE(text::register_custom_fonts(*engine_text, font_file("qel-color-test.ttf")));
  auto custom = std::make_shared<qel_core::tree::InputProps>();
  custom->text_style = field_font_style("Qel Color Test");

  v->text_field->composing = true;
  const os::textedit::TextServices* before = v->text_field->pair.services.get();
  set_props(*v, custom);
  EXPECT_EQ(v->text_field->pair.services.get(), before) << "not during a composition";
  EXPECT_FALSE(v->text_field->gdi_draw);
  EXPECT_EQ(v->text_field->rebuild_wanted, std::optional<bool>(true));

  v->text_field->composing = false;
  refresh_field_font(*v);
  EXPECT_NE(v->text_field->pair.services.get(), before) << "a new service";
  EXPECT_TRUE(v->text_field->gdi_draw);
  EXPECT_EQ(v->text_field->rebuild_wanted, std::nullopt);
  EXPECT_EQ(qel_util::utf::utf16_to_utf8_lossy(read_text_lf(*v->text_field)), "hello");
  const os::textedit::CharRange range = richedit::get_selection(*v->text_field->pair.services);
  EXPECT_EQ(range.cp_min, 1);
  EXPECT_EQ(range.cp_max, 3);
  EXPECT_EQ(v->text_field->pair.host->property_bits & os::textedit::TXTBIT_D2DDWRITE, 0u);
}

// Which face a field's service gets for a family of the application's
// fonts: the font's own family name when the service was given the font
// too, else a family the system has, drawn as usual.
TEST_F(FieldFontTest, ACustomFamilyTheServiceNeverSawFallsBackToASystemFamily) {
  const std::shared_ptr<text::TextSystem> system = test_fonts_system();
  // In the custom collection only: the service never had it.
  text::set_custom_collection(os::text::testing::fake_font_collection());
  struct Case {
    const char* families;
    std::u16string face;
  };
  const std::vector<Case> cases = {
      {"Fake, Nope, DejaVu Serif", u"DejaVu Serif"},
      {"Fake, Helvetica", u"DejaVu Sans"},  // no Arial here either
      {"Fake", u"DejaVu Sans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.families);
    const FieldFont font = resolve_font(*system, field_font_style(c.families));
    EXPECT_TRUE(font.custom);
    EXPECT_FALSE(font.gdi);
    EXPECT_EQ(font.face_name, c.face);
    EXPECT_EQ(font.family, os::text::testing::kFakeFamily);
  }
  // Registered the usual way, the service has it.
  std::shared_ptr<text::TextSystem> engine_text = text::new_text_system(u"DejaVu Sans");
  ASSERT_TRUE(text::register_custom_fonts(*engine_text, font_file("qel-color-test.ttf")));
  const FieldFont font = resolve_font(*system, field_font_style("Qel Color Test, DejaVu Serif"));
  EXPECT_TRUE(font.gdi);
  EXPECT_EQ(font.face_name, u"Qel Color Test");
}

TEST(FieldFaceName, KeepsAtMost31UnitsOfWholeCodePoints) {
  const std::u16string thirty(30, u'a');
  struct Case {
    std::u16string name;
    std::u16string field;
  };
  const std::vector<Case> cases = {
      {u"DejaVu Sans", u"DejaVu Sans"},
      {thirty + u"bc", thirty + u"b"},
      {thirty + u"\U0001F600", thirty},  // the pair would be cut: it goes whole
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(face_name_field(c.name), c.field);
}

}  // namespace
}  // namespace qel_platform_windows::text_input
