/*
 * Checks the properties of finished dialog layouts against pinned fonts, then uses injected faults
 * to make each creation step fail in turn.
 */
#include "qel_platform_windows/text/dialog_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "os/testing/fault.h"
#include "os/text/testing.h"

namespace qel_platform_windows::text {
namespace {

namespace ot = os::text;

// Clears the faults after each test, so one left unused cannot fail a later test.
class DialogLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ot::testing::pin_system_fonts(ot::testing::test_font_files(QEL_SOURCE_DIR)); }
  void TearDown() override { os::testing::clear_faults(); }
};

TEST_F(DialogLayoutTest, OneLineTextIsCentredAndWrappedTextKeepsTheDefaults) {
  struct Case {
    bool wrap;
    ot::WordWrapping wrapping;
    ot::ParagraphAlignment paragraph;
  };
  // The wrapped case expects the text format's defaults, since only one-line text has its wrapping
  // and paragraph alignment set.
  const Case cases[] = {{false, ot::WordWrapping::no_wrap, ot::ParagraphAlignment::center},
                        {true, ot::WordWrapping::wrap, ot::ParagraphAlignment::near}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrap ? "wrapped" : "one line");
    os::Ref<ot::TextLayout> layout =
        dialog_layout("Delete the file?", 14, 700, static_cast<uint32_t>(ot::TextAlignment::center), c.wrap);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->text(), u"Delete the file?");
    EXPECT_EQ(layout->paragraph().word_wrapping, c.wrapping);
    EXPECT_EQ(layout->paragraph().paragraph_alignment, c.paragraph);
    EXPECT_EQ(layout->paragraph().text_alignment, ot::TextAlignment::center);
    EXPECT_EQ(layout->character().weight, ot::FontWeight::bold);
    EXPECT_FLOAT_EQ(layout->max_width(), kDialogLayoutBox);
    EXPECT_FLOAT_EQ(layout->max_height(), kDialogLayoutBox);
  }
  // The box does not grow with the text.
  os::Ref<ot::TextLayout> long_text = dialog_layout(std::string(20000, 'x'), 14, 400, 0, true);
  // Twenty thousand letters without a space, still in the same fixed box.
  ASSERT_TRUE(long_text);
  EXPECT_FLOAT_EQ(long_text->max_width(), kDialogLayoutBox);
}

TEST_F(DialogLayoutTest, ARefusedFormatOrLayoutGivesNone) {
  // The code is E_FAIL. This fault stops the call at the format; the one below lets the format
  // through and stops at the layout.
  os::testing::fail_next(ot::kFaultCreateTextFormat, 1, 0x80004005u);
  EXPECT_FALSE(dialog_layout("OK", 14, 400, 0, false));
  os::testing::fail_next(ot::kFaultCreateTextLayout, 1, 0x80004005u);
  EXPECT_FALSE(dialog_layout("OK", 14, 400, 0, false));
  // Both faults are used up by now, so the same call succeeds.
  EXPECT_TRUE(dialog_layout("OK", 14, 400, 0, false));
}

}  // namespace
}  // namespace qel_platform_windows::text
