// A fixture with a text system of its own over the pinned test fonts, with
// the fake font (family "Fake": advance 0.5 em, ascent 0.8 em, descent
// 0.2 em) as the custom collection, so text arithmetic is exact.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "os/testing/fault.h"
#include "os/text/testing.h"
#include "qel_platform_windows/text/custom_fonts.h"
#include "qel_platform_windows/text/text_system.h"

namespace qel_platform_windows::testing {

// Pins the test fonts and makes the fake font the custom collection (for
// the life of the value).
class FakeFonts {
 public:
  FakeFonts() {
    os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_SOURCE_DIR));
    text::set_custom_collection(os::text::testing::fake_font_collection());
  }
  ~FakeFonts() { text::set_custom_collection(nullptr); }
  FakeFonts(const FakeFonts&) = delete;
  FakeFonts& operator=(const FakeFonts&) = delete;
};

class FakeFontText : public ::testing::Test {
 protected:
  void TearDown() override { os::testing::clear_faults(); }

  FakeFonts fonts;
  std::shared_ptr<text::TextSystem> system = text::new_text_system(u"DejaVu Sans");
};

}  // namespace qel_platform_windows::testing
