// SVG pictures in an application: a document that gives only its width
// takes its height from its viewBox, lays out at that size (no style sizes
// it) and draws; one refused by its cost, and one whose layers would
// hold more pixels than allowed (by its attributes or by its style
// sheet), and one that holds an SVG document of its own, leave their boxes
// empty and their reasons in the log. Text in a generic family draws in the family bound to it.
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Ten levels of ten uses of the level below: a few hundred bytes that would
// build ten billion elements.
std::string use_fan_out() {
  std::string body = "<g id='g0'><rect width='200' height='100' fill='#dc2626'/></g>";
  for (int i = 1; i <= 10; ++i) {
    body += "<g id='g" + std::to_string(i) + "'>";
    for (int j = 0; j < 10; ++j) body += "<use href='#g" + std::to_string(i - 1) + "'/>";
    body += "</g>";
  }
  return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 100' width='50' height='25'>" + body + "</svg>";
}

// A filter whose region is 100,000 units square: cheap to parse, but its
// layers would be billions of pixels at any raster size.
std::string huge_filter() {
  return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 100' width='50' height='25'>"
         "<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' width='100000' height='100000'><feFlood/></filter>"
         "<g filter='url(#f)'><rect width='200' height='100' fill='#2563eb'/></g></svg>";
}

// The huge filter applied by the document's style sheet.
std::string huge_filter_by_sheet() {
  return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 100' width='50' height='25'>"
         "<style>.big { filter: url(#f) }</style>"
         "<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' width='100000' height='100000'><feFlood/></filter>"
         "<g class='big'><rect width='200' height='100' fill='#16a34a'/></g></svg>";
}

// A green picture that holds a small SVG document as an image.
std::string nested_document() {
  return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 100' width='50' height='25'>"
         "<rect width='200' height='100' fill='#16a34a'/>"
         "<image width='20' height='20' href=\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg'/%3E\"/>"
         "</svg>";
}

TEST(SvgImagesTest, AOneSidedDocumentLaysOutByItsViewBoxAndARefusedOneStaysEmpty) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", alignItems: "flex-start" });
  const half = element("image");
  prop(half, "src", "data:image/svg+xml," + encodeURIComponent(
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 100' width='50'>" +
    "<rect width='200' height='100' fill='#16a34a'/></svg>"));
  insert(page, half);
  const fan = element("image");
  prop(fan, "src", "asset:/fan.svg");
  prop(fan, "style", { width: 50, height: 25, marginTop: 40 });
  insert(page, fan);
  const layered = element("image");
  prop(layered, "src", "asset:/layers.svg");
  prop(layered, "style", { width: 50, height: 25, marginTop: 5 });
  insert(page, layered);
  const nested = element("image");
  prop(nested, "src", "asset:/nested.svg");
  prop(nested, "style", { width: 50, height: 25, marginTop: 5 });
  insert(page, nested);
  const sheet = element("image");
  prop(sheet, "src", "asset:/sheet.svg");
  prop(sheet, "style", { width: 50, height: 25, marginTop: 5 });
  insert(page, sheet);
  return page;
});
)", "Scenario", 200, 200);
  ASSERT_TRUE(app.compiled());
  app.write_asset("fan.svg", bytes_of(use_fan_out()));
  app.write_asset("layers.svg", bytes_of(huge_filter()));
  app.write_asset("nested.svg", bytes_of(nested_document()));
  app.write_asset("sheet.svg", bytes_of(huge_filter_by_sheet()));
  constexpr Rgb kGreen{0x16, 0xa3, 0x4a}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({
      {.name = "the picture drawn 50 x 25, the refused one empty",
       .pixels = {{"inside the picture", 25, 12, kGreen},
                  {"its right edge", 48, 12, kGreen},
                  {"its foot", 25, 23, kGreen},
                  {"right of it", 53, 12, kWhite},
                  {"below it", 25, 28, kWhite},
                  {"the refused picture's box", 25, 77, kWhite},
                  {"the layered picture's box", 25, 105, kWhite},
                  {"the nested picture's box", 25, 137, kWhite},
                  {"the box of the picture filtered by its style sheet", 25, 167, kWhite}},
       .within = 10s},
  }));
  EXPECT_NE(scenario.result().output.find(
                "walking or drawing the SVG would visit more than 1000000 nodes, or nest more than 1024 elements deep"),
            std::string::npos)
      << scenario.result().output;
  EXPECT_NE(scenario.result().output.find("pixels of layers at once, over the 67108864 allowed"), std::string::npos)
      << scenario.result().output;
  EXPECT_NE(scenario.result().output.find("`asset:/sheet.svg`: drawing the SVG would hold about"), std::string::npos)
      << scenario.result().output;
  // The nested document costs more than any allowance.
  EXPECT_NE(scenario.result().output.find(
                "drawing the SVG would hold about 18446744073709551615 pixels of layers at once, over the 67108864 "
                "allowed"),
            std::string::npos)
      << scenario.result().output;
}

// SVG text in a generic family draws with the family the generic names
// bind to, not with the system's own alias: "monospace" is bound to a
// family this machine lacks and so to the fallback, a proportional face
// whose em dash is a full em wide. Ten dashes at 16 px then reach 160 px,
// where the system's monospace face, 0.6 em a dash, stops near 100; text
// naming that face keeps it.
TEST(SvgImagesTest, TextInAGenericFamilyDrawsWithTheFamilyItIsBoundTo) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", alignItems: "flex-start" });
  for (const name of ["generic.svg", "named.svg"]) {
    const line = element("image");
    prop(line, "src", "asset:/" + name);
    prop(line, "style", { width: 200, height: 40 });
    insert(page, line);
  }
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  const auto dashes = [](const std::string& family) {
    return bytes_of("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 40' width='200' height='40'>"
                    "<text x='0' y='30' font-family='" + family +
                    "' font-size='16' fill='#000000' stroke='#000000' stroke-width='3'>"
                    "&#8212;&#8212;&#8212;&#8212;&#8212;&#8212;&#8212;&#8212;&#8212;&#8212;</text></svg>");
  };
  app.write_asset("generic.svg", dashes("monospace"));
  app.write_asset("named.svg", dashes("DejaVu Sans Mono"));
  constexpr Rgb kBlack{0, 0, 0}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({
      {.name = "ten dashes a full em wide each, then ten of the monospace face",
       .pixels = {{"the first dash", 8, 25, kBlack},
                  {"the ninth dash, past where monospace dashes end", 150, 25, kBlack},
                  {"past the tenth", 170, 25, kWhite},
                  {"above the line", 150, 18, kWhite},
                  {"the named face's tenth dash", 90, 65, kBlack},
                  {"past the named face's dashes", 150, 65, kWhite}},
       .within = 10s},
  }));
}

}  // namespace
}  // namespace runner
