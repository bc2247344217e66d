// The host's default formats and property bits as the layout sees them:
// wrapping, alignment, line spacing, faces from memory.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "os/textedit/test_support.h"

namespace os::textedit {
namespace {

using namespace test_support;


class FieldFormats : public EditFixture {
 public:
  Point position_of(uint32_t position) {
    Point p;
    send(EM_POSFROMCHAR, reinterpret_cast<WParam>(&p), position);
    return p;
  }
};

TEST_F(FieldFormats, MultiLineFieldsWrapAtTheClientWidthWithWordWrapOnly) {
  struct Case {
    const char* name;
    uint32_t bits;
    int lines;
  };
  // 20 characters of 12.04 px in 200 px: "aaaa bbbb " breaks after the
  // second word.
  const Case cases[] = {
      {"word wrap", kMultiLine, 2},
      {"no word wrap", TXTBIT_RICHTEXT | TXTBIT_MULTILINE, 1},
      {"single line", kSingleLine, 1},
  };
  for (const Case& c : cases) {
    make(c.bits);
    ASSERT_TRUE(services_->set_text(u"aaaa bbbb cccc dddd"));
    const Point last = position_of(15);
    EXPECT_EQ(last.y, c.lines == 2 ? static_cast<int32_t>(std::lround(kLine)) : 0) << c.name;
  }
  // A wider client lays the text out again on one line.
  make();
  ASSERT_TRUE(services_->set_text(u"aaaa bbbb cccc dddd"));
  host_->client = Rect{0, 0, 400, 100};
  ASSERT_TRUE(services_->property_bits_change(TXTBIT_CLIENTRECTCHANGE, kMultiLine | TXTBIT_CLIENTRECTCHANGE));
  EXPECT_EQ(position_of(15).y, 0);
}

TEST_F(FieldFormats, ParagraphFormatsAlignAndSpaceTheLines) {
  struct Case {
    const char* name;
    ParaFormat format;
    int32_t first_x;   // of position 0 in "abcd"
    int32_t second_y;  // of the second paragraph
  };
  const int32_t width = static_cast<int32_t>(std::lround(4 * kAdvance));
  const int32_t line = static_cast<int32_t>(std::lround(kLine));
  const Case cases[] = {
      {"left", ParaFormat{PFM_ALIGNMENT, PFA_LEFT, 0, 0, 0}, 0, line},
      {"right", ParaFormat{PFM_ALIGNMENT, PFA_RIGHT, 0, 0, 0}, 200 - width, line},
      {"centre", ParaFormat{PFM_ALIGNMENT, PFA_CENTER, 0, 0, 0}, (200 - width) / 2, line},
      // The Latin run sits at the right of a right-to-left paragraph; its
      // start is its left edge.
      {"right to left starts at the right", ParaFormat{PFM_ALIGNMENT | PFM_RTLPARA, PFA_RIGHT, PFE_RTLPARA, 0, 0},
       200 - width, line},
      {"right to left, left-aligned", ParaFormat{PFM_ALIGNMENT | PFM_RTLPARA, PFA_LEFT, PFE_RTLPARA, 0, 0}, 0, line},
      {"exactly 30 px", ParaFormat{PFM_LINESPACING, 0, 0, kLineSpacingExactly, 30 * 15}, 0, 30},
      {"at least 10 px: the text's own", ParaFormat{PFM_LINESPACING, 0, 0, kLineSpacingAtLeast, 10 * 15}, 0, line},
  };
  for (const Case& c : cases) {
    host_->para_format = c.format;
    make();
    ASSERT_TRUE(services_->set_text(u"abcd\refgh"));
    EXPECT_NEAR(position_of(0).x, c.first_x, 1) << c.name;
    EXPECT_EQ(position_of(5).y, c.second_y) << c.name;
  }
}

TEST_F(FieldFormats, AFaceFromMemoryIsFoundByItsFamily) {
  // Only DejaVu Sans in the system collection, so the colour test face is
  // nowhere but in memory.
  text::testing::pin_system_fonts({text::testing::test_font_files(QEL_SOURCE_DIR).front()});
  host_->char_format = face(text::testing::kColorTestFamily, 20);
  make();
  ASSERT_TRUE(services_->set_text(u"BB"));
  const int32_t before = position_of(1).x;
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/os/text/testdata/qel-color-test.ttf", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(bytes.empty());
  add_memory_font(bytes);
  // The service lays out again with it; 'B' advances 800 of its 1000
  // units: 16 px at 20 px.
  EXPECT_EQ(position_of(1).x, 16);
  EXPECT_NE(before, 16);
}

std::vector<uint8_t> test_font(const char* name) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/os/text/testdata/" + name, std::ios::binary);
  return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}};
}

// What registering a font file answers: a new handle and its faces, or
// nothing registered at all.
TEST(MemoryFonts, ARegistrationAnswersItsHandleAndFacesOrNothing) {
  const MemoryFont single = add_memory_font(test_font("qel-color-test.ttf"));
  EXPECT_NE(single.handle, 0u);
  EXPECT_EQ(single.font_count, 1u);
  const MemoryFont collection = add_memory_font(test_font("qel-test-collection.ttc"));
  EXPECT_EQ(collection.font_count, 2u);
  EXPECT_NE(collection.handle, 0u);
  EXPECT_NE(collection.handle, single.handle);

  const std::vector<uint8_t> junk(100, 0x41);
  EXPECT_EQ(add_memory_font(junk).handle, 0u);
  EXPECT_EQ(add_memory_font({}).font_count, 0u);
  os::testing::fail_next(kFaultAddMemoryFont, 1, 0);
  EXPECT_EQ(add_memory_font(test_font("qel-color-test.ttf")).handle, 0u);
  os::testing::clear_faults();
  // The refusals took no handle.
  EXPECT_EQ(add_memory_font(test_font("qel-color-test.ttf")).handle, collection.handle + 1);
}

}  // namespace
}  // namespace os::textedit
