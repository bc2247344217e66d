// What a first application's page relies on, run through the runner: hover
// classes that follow the mouse, layout events that report each new frame,
// list headers that stick to the top while the rows scroll under them, the
// lines of text decorations, the ellipsis of a truncated line, and a
// cover-fitted picture that shows only the texels of the part it crops.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr Rgb kWhite{0xff, 0xff, 0xff}, kRed{0xef, 0x44, 0x44}, kBlue{0x3b, 0x82, 0xf6}, kGreen{0x22, 0xc5, 0x5e},
    kAmber{0xf5, 0x9e, 0x0b}, kSlate{0x64, 0x74, 0x8b};

// Whether a pixel is text ink on the white page (darker than mid grey).
bool inked(Rgb c) { return c.r + c.g + c.b < 3 * 128; }

// The longest run of inked pixels on any row of a rectangle, and the row it
// lies on.
struct InkRun {
  uint32_t length = 0;
  uint32_t row = 0;
};

InkRun longest_ink_run(const Image& frame, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  InkRun best;
  for (uint32_t y = top; y < bottom && y < frame.height(); ++y) {
    uint32_t run = 0;
    for (uint32_t x = left; x < right && x < frame.width(); ++x) {
      run = inked(frame.at(x, y)) ? run + 1 : 0;
      if (run > best.length) best = {run, y};
    }
  }
  return best;
}

// The page's first frame with the application's views in it: the run ends
// through the close switch after it.
std::optional<Image> first_page_frame(const TestApp& app) {
  ScenarioOptions options;
  options.close_after_frames = 1;
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "drawn", .pixels = {{"the page's corner", 190, 110, kWhite}}, .within = 10s}}));
  const std::optional<fs::path> file = last_main_window_frame(scenario.frames_dir());
  if (!file) return std::nullopt;
  std::string error;
  return load_image(*file, &error);
}

// A box with a `hover:` class changes colour when the mouse moves onto it
// and back when the mouse moves off, with nothing else on the page that
// would make a frame: the hover change itself must.
TEST(PageFeaturesTest, AHoverClassFollowsTheMouse) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const box = element("view");
  prop(box, "class", "w-[100px] h-[60px] bg-blue-500 hover:bg-red-500");
  insert(page, box);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // Onto the box once the page shows, off it once the hovered box shows.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:50,30:move;1:150,100:move";
  Scenario scenario(app.dir(), options);
  // The theme's blue-500 and red-500.
  constexpr Rgb kThemeBlue{0x2b, 0x7f, 0xff}, kThemeRed{0xfb, 0x2c, 0x36};
  EXPECT_TRUE(scenario.run({{.name = "not hovered", .pixels = {{"the box", 50, 30, kThemeBlue}}, .within = 10s},
                            {.name = "hovered", .pixels = {{"the box", 50, 30, kThemeRed}}},
                            {.name = "left again", .pixels = {{"the box", 50, 30, kThemeBlue}}}}));
}

// A view's onLayout handler hears its first frame and every later change
// of it: the handler colours a marker by the width it was told, 120 at
// first and 160 once a timer widened the view.
TEST(PageFeaturesTest, OnLayoutReportsTheFirstFrameAndEachChange) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const wide = signal(false);
const told = signal(0);
setTimeout(() => wide.set(true), 600);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const box = element("view");
  spread(box, { get style() {
    return { position: "absolute", left: 0, top: 0, height: 40, width: wide() ? 160 : 120,
             backgroundColor: "#64748b" };
  } });
  prop(box, "onLayout", (e) => {
    console.log(`layout ${e.layout.origin.x} ${e.layout.origin.y} ${e.layout.size.width} ${e.layout.size.height}`);
    told.set(e.layout.size.width);
  });
  const marker = element("view");
  spread(marker, { get style() {
    const colour = told() === 120 ? "#22c55e" : told() === 160 ? "#f59e0b" : "#ef4444";
    return { position: "absolute", left: 0, top: 60, width: 40, height: 40, backgroundColor: colour };
  } });
  insert(page, box);
  insert(page, marker);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "told its first width", .pixels = {{"the marker", 20, 80, kGreen}}, .within = 10s},
                            {.name = "told its new width",
                             .pixels = {{"the marker", 20, 80, kAmber}, {"the widened box", 150, 20, kSlate}}}}));
  EXPECT_TRUE(lines_in_order(scenario.result().output, {"INFO js: layout 0 0 120 40", "INFO js: layout 0 0 160 40"}));
}

// A list of 30-point rows under a red sticky one: its first item named in
// `stickyHeaderIndices`, or its header styled `position: sticky`. One wheel
// notch scrolls it by 60 points (three lines of 20): the red one still covers the top while
// the row below it is two rows on.
struct StickyCase {
  const char* name;
  const char* list_props;  // the List's props that make the red one
  const char* row_colour;  // the colour of item i
};

class StickyListTest : public ::testing::TestWithParam<StickyCase> {};

TEST_P(StickyListTest, StaysAtTheTopWhileTheRowsScroll) {
  const StickyCase& c = GetParam();
  TestApp app(fmt::format(R"(
import {{ List, mount }} from "qel";
import {{ element, insert, prop }} from "qel:rt";
const colours = ["#22c55e", "#3b82f6", "#f59e0b"];
function row(colour, extra) {{
  const view = element("view");
  prop(view, "style", {{ height: 30, backgroundColor: colour, ...extra }});
  return view;
}}
mount(() => {{
  const page = element("view");
  prop(page, "style", {{ width: "100%", height: "100%", backgroundColor: "#ffffff" }});
  insert(page, List({{
    each: Array.from({{ length: 40 }}, (_, i) => i),
    keyExtractor: (i) => i,
    estimatedItemSize: 30,
    style: {{ flexGrow: 1 }},
    {}
    children: (i) => row({}),
  }}));
  return page;
}});
)",
                          c.list_props, c.row_colour),
              "Scenario", 200, 240);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_WHEEL_AFTER_FRAMES"] = "1:100,150:-120";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run(
      {{.name = "at the start",
        .pixels = {{"the sticky one", 100, 15, kRed}, {"the row below it", 100, 45, kBlue}},
        .within = 10s},
       {.name = "scrolled by two rows",
        .pixels = {{"the sticky one", 100, 15, kRed}, {"the row below it", 100, 45, kGreen}},
        .within = 8s}}));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, StickyListTest,
    ::testing::Values(StickyCase{"StickyHeaderIndices", "stickyHeaderIndices: [0],",
                                 R"(i() === 0 ? "#ef4444" : colours[i() % 3])"},
                      StickyCase{"StickyHeader", R"(header: () => row("#ef4444", { position: "sticky", top: 0 }),)",
                                 "colours[(i() + 1) % 3]"}),
    [](const ::testing::TestParamInfo<StickyCase>& info) { return std::string(info.param.name); });

// Decoration lines, from the style and from the classes, each drawn the
// width of its text: "xxxxxx" has no stroke that runs level for long, so a
// long level run of ink is the line. An underline lies low in the line box
// (below the middle), a line-through near its middle.
struct DecorationCase {
  const char* name;
  const char* text_props;
  bool low;  // an underline, not a line-through
};

class DecorationTest : public ::testing::TestWithParam<DecorationCase> {};

TEST_P(DecorationTest, TheLineIsDrawnUnderOrThroughTheText) {
  const DecorationCase& c = GetParam();
  TestApp app(fmt::format(R"(
import {{ mount }} from "qel";
import {{ element, insert, prop }} from "qel:rt";
mount(() => {{
  const page = element("view");
  prop(page, "style", {{ width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 20 }});
  const plain = element("text");
  prop(plain, "style", {{ fontFamily: "DejaVu Sans", fontSize: 24, lineHeight: 40, height: 40, color: "#000000" }});
  insert(plain, "xxxxxx");
  const marked = element("text");
  prop(marked, "style", {{ fontFamily: "DejaVu Sans", fontSize: 24, lineHeight: 40, height: 40, color: "#000000" }});
  {}
  insert(marked, "xxxxxx");
  insert(page, plain);
  insert(page, marked);
  return page;
}});
)",
                          c.text_props),
              "Scenario", 200, 120);
  ASSERT_TRUE(app.compiled());
  const std::optional<Image> frame = first_page_frame(app);
  ASSERT_TRUE(frame);
  // The plain line, 20 to 60, shows the glyphs' ink only; the marked one,
  // 60 to 100, its line across them.
  const InkRun plain = longest_ink_run(*frame, 20, 20, 190, 60);
  const InkRun marked = longest_ink_run(*frame, 20, 60, 190, 100);
  ASSERT_GT(plain.length, 0u) << "the plain text is drawn";
  EXPECT_LT(plain.length, 20u) << "no glyph of the plain text runs level that far";
  EXPECT_GT(marked.length, 60u) << "the decoration line runs along the text";
  if (c.low) {
    EXPECT_GT(marked.row, 82u) << "an underline lies below the middle of its line";
  } else {
    EXPECT_GE(marked.row, 70u) << "a line-through lies near the middle of its line";
    EXPECT_LE(marked.row, 84u) << "a line-through lies near the middle of its line";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DecorationTest,
    ::testing::Values(
        DecorationCase{"UnderlineStyle", R"(prop(marked, "style", { fontFamily: "DejaVu Sans", fontSize: 24, lineHeight: 40,
    height: 40, color: "#000000", textDecorationLine: "underline" });)", true},
        DecorationCase{"LineThroughStyle", R"(prop(marked, "style", { fontFamily: "DejaVu Sans", fontSize: 24, lineHeight: 40,
    height: 40, color: "#000000", textDecorationLine: "line-through" });)", false},
        DecorationCase{"UnderlineClass", R"(prop(marked, "class", "underline");)", true},
        DecorationCase{"LineThroughClass", R"(prop(marked, "class", "line-through");)", false}),
    [](const ::testing::TestParamInfo<DecorationCase>& info) { return std::string(info.param.name); });

// A line too long for its 120-point box under `truncate` ends in an
// ellipsis: right of the last capital the box still shows the three low
// dots, where a clipped line would show the capitals up to its edge.
TEST(PageFeaturesTest, ATruncatedLineEndsInAnEllipsis) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 20 });
  const line = element("text");
  prop(line, "class", "truncate");
  prop(line, "style", { width: 120, fontFamily: "DejaVu Sans", fontSize: 20, lineHeight: 30, color: "#000000" });
  insert(line, "MMMMMMMMMMMMMMMMMMMM");
  insert(page, line);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  const std::optional<Image> frame = first_page_frame(app);
  ASSERT_TRUE(frame);
  // The line box is 20 to 140 across, 20 to 50 down; capitals fill its
  // upper part, the dots sit on the baseline only.
  auto ink_in = [&](uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    uint32_t last = 0;
    for (uint32_t x = left; x < right; ++x) {
      for (uint32_t y = top; y < bottom; ++y) {
        if (inked(frame->at(x, y))) last = x;
      }
    }
    return last;
  };
  const uint32_t last_capital = ink_in(20, 20, 140, 36);
  const uint32_t last_dot = ink_in(20, 37, 140, 50);
  ASSERT_GT(last_capital, 20u) << "the capitals are drawn";
  EXPECT_EQ(ink_in(141, 20, 200, 50), 0u) << "nothing is drawn past the box";
  EXPECT_LT(last_capital, 130u) << "the capitals stop short of the box's end";
  EXPECT_GT(last_dot, last_capital + 8) << "the dots follow the last capital";
}

// A 40 x 10 picture whose middle ten columns are green between red sides,
// cover-fitted into a 100 x 100 box, is scaled by 10 and cropped to those
// ten columns: the box is green to its edge pixels, with no red sampled
// from beyond the cropped part.
TEST(PageFeaturesTest, ACoverFittedImageSamplesOnlyItsCroppedPart) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10 });
  const image = element("image");
  prop(image, "src", "asset:/sides.png");
  prop(image, "style", { width: 100, height: 100, objectFit: "cover" });
  insert(page, image);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kPureRed{0xff, 0, 0}, kPureGreen{0, 0xff, 0};
  app.write_asset("sides.png", png_from(40, 10, [&](uint32_t x, uint32_t) {
                    return x >= 15 && x < 25 ? kPureGreen : kPureRed;
                  }));
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "green to its edges",
                             .pixels = {{"the middle", 60, 60, kPureGreen},
                                        {"the left edge pixel", 10, 60, kPureGreen},
                                        {"the right edge pixel", 109, 60, kPureGreen},
                                        {"the top left corner", 10, 10, kPureGreen},
                                        {"the bottom right corner", 109, 109, kPureGreen}},
                             .tolerance = 4,
                             .within = 10s}}));
}

}  // namespace
}  // namespace runner
