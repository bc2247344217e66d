/*
 * Checks merging and sanitising on small attribute sets, comparing whole structs where untouched
 * fields matter. The size, progress and height ranges run as tables of input and expected result,
 * and the last cases tell a ratio that is dropped from one that is cleared.
 */
#include "qel_core/style/window_attributes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel_core::style {
namespace {

// A base with one field of each kind set: a plain optional, a flag, a keyword and a clearable
// size.
WindowAttributes current() {
  WindowAttributes a;
  a.title = "Main";
  a.resizable = 1;
  a.level = 3;
  a.min_size = std::optional(WindowSize{200, 100});
  return a;
}

TEST(WindowValue, PatchesReplaceOnlyWhatTheyGive) {
  WindowAttributes a = current();
  WindowAttributes patch;
  patch.resizable = 0;
  window_value(a, patch);
  WindowAttributes expected = current();
  expected.resizable = 0;
  // Comparing the whole struct also catches a field that changed without being in the patch.
  EXPECT_EQ(a, expected);

  WindowAttributes titled;
  titled.title = "Second";
  window_value(a, titled);
  expected.title = "Second";
  EXPECT_EQ(a, expected);

  WindowAttributes clears;
  clears.min_size = std::optional<WindowSize>{};  // given, cleared
  // Keyword 0 is a given value, unlike 255, so it must replace the current 3.
  clears.level = 0;
  window_value(a, clears);
  // The outer optional is present and the inner one empty, which is how a cleared field differs
  // from one not given.
  ASSERT_TRUE(a.min_size.has_value());
  EXPECT_FALSE(a.min_size->has_value());
  EXPECT_EQ(a.level, 0);
  EXPECT_EQ(a.resizable, 0);
}

TEST(SanitizeWindowAttributes, Ranges) {
  struct SizeCase {
    WindowSize size;
    bool kept;
  };
  // One bad side is enough to drop the size: 5x-1 fails on its height alone.
  for (SizeCase c : {SizeCase{{0, 300}, false}, SizeCase{{NAN, 300}, false}, SizeCase{{INFINITY, 3}, false},
                     SizeCase{{1, 1}, true}, SizeCase{{5, -1}, false}}) {
    WindowAttributes a;
    a.min_size = std::optional(c.size);
    a.max_size = std::optional(c.size);
    sanitize_window_attributes(a);
    EXPECT_EQ(a.min_size.has_value(), c.kept) << c.size.width << "x" << c.size.height;
    EXPECT_EQ(a.max_size.has_value(), c.kept);
  }
  struct ProgressCase {
    float value;
    std::optional<float> expected;
  };
  for (ProgressCase c : {ProgressCase{1.5f, 1.0f}, ProgressCase{-0.2f, 0.0f}, ProgressCase{0.4f, 0.4f},
                         ProgressCase{NAN, std::nullopt}, ProgressCase{INFINITY, std::nullopt}}) {
    WindowAttributes a;
    a.progress = std::optional(TaskbarProgress{ProgressState::Paused, c.value});
    sanitize_window_attributes(a);
    // The progress must survive even when its value is removed, or the state check below would
    // have nothing to read.
    ASSERT_TRUE(a.progress && *a.progress);
    EXPECT_EQ((*a.progress)->value, c.expected) << c.value;
    EXPECT_EQ((*a.progress)->state, ProgressState::Paused);
  }
  struct HeightCase {
    float height;
    std::optional<float> expected;
  };
  // 320 is cut to 200, while 0 and -5 lose the height but keep the title bar itself.
  for (HeightCase c : {HeightCase{320, 200.0f}, HeightCase{0, std::nullopt}, HeightCase{-5, std::nullopt},
                       HeightCase{32, 32.0f}}) {
    WindowAttributes a;
    a.title_bar = TitleBar{c.height};
    sanitize_window_attributes(a);
    ASSERT_TRUE(a.title_bar);
    EXPECT_EQ(a.title_bar->height, c.expected) << c.height;
  }
  WindowAttributes ratio;
  ratio.aspect_ratio = std::optional(0.0f);
  sanitize_window_attributes(ratio);
  // A zero ratio loses its outer level too, so it reads as not given.
  EXPECT_FALSE(ratio.aspect_ratio.has_value());
  ratio.aspect_ratio = std::optional<float>{};  // a cleared ratio stays cleared
  sanitize_window_attributes(ratio);
  EXPECT_TRUE(ratio.aspect_ratio.has_value());
}

}  // namespace
}  // namespace qel_core::style
