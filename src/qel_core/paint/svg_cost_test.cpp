/*
 * Builds small SVG documents as strings, parses them and compares the walk's answer with an
 * expected word. Many documents are sized by multiplication: their text stays under the limit if a
 * resource is counted once and goes over it if counted per reference, so the answer shows how
 * often it was counted. The tables go from the limits themselves to shared resources and then to
 * how a link finds its target.
 */
#include "qel_core/paint/svg_cost.h"

#include <string>

#include <gtest/gtest.h>

namespace qel_core::paint {
namespace {

constexpr const char* kOk = "ok";
constexpr const char* kText = "has text";
constexpr const char* kComplex = "too complex";
constexpr const char* kWordy = "too much text";

// The walk's answer for a document, as one of the four words above.
std::string cost_of(const std::string& document) {
  // A document that does not parse answers with the parser's message, which equals none of the
  // four words, so a malformed test document fails its row instead of passing for a refusal.
  auto tree = os::codec::parse_xml_tree(document, kMaxDocumentBytes);
  if (!tree) return "parse failed: " + tree.error().text;
  auto cost = check_cost(*tree);
  // Two questions in turn: `cost` tells whether the document was accepted, `*cost` whether it
  // holds text.
  if (cost) return *cost ? kText : kOk;
  return cost.error().kind == SvgError::Kind::too_complex ? kComplex
         : cost.error().kind == SvgError::Kind::too_much_text ? kWordy
                                                               : "another refusal";
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The root declares xlink for every body, and counts as one element towards the node limit.
std::string svg(const std::string& body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>" + body + "</svg>";
}

std::string nested(int levels) { return svg(repeat("<g>", levels) + repeat("</g>", levels)); }

// Each group links ten times to the group before it, so the text grows by one group per level
// while the rects reached grow tenfold: g5 reaches the rect 100,000 times, g10 ten thousand
// million times. The groups also stand side by side under the root, which makes 111,111 rects in
// all for five levels.
std::string use_fan_out(int levels) {
  std::string body = "<g id='g0'><rect/></g>";
  for (int i = 1; i <= levels; ++i) {
    body += "<g id='g" + std::to_string(i) + "'>" + repeat("<use href='#g" + std::to_string(i - 1) + "'/>", 10) + "</g>";
  }
  return svg(body);
}

// Limits are tested in pairs, the last value that passes and the first that fails. The root counts
// as an element: 999,999 groups and the root make exactly 1,000,000. The two-byte character
// repeated 65,536 times is 131,072 bytes, so it passes only when characters are counted.
TEST(SvgCostTest, LimitsOnNodesDepthAndText) {
  struct Case {
    const char* name;
    std::string document;
    const char* answer;
  } cases[] = {
      {"a use fan-out of ten levels is refused by its sums", use_fan_out(10), kComplex},
      {"a use fan-out of five levels passes", use_fan_out(5), kOk},
      {"a use of its own ancestor adds nothing more", svg("<g id='a'><rect/><use href='#a'/></g>"), kOk},
      {"1,024 levels below the root pass", nested(1024), kOk},
      {"1,025 levels below the root fail", nested(1025), kComplex},
      {"65,536 characters of text pass", svg("<text>" + std::string(65536, 'x') + "</text>"), kText},
      {"one character more fails", svg("<text>" + std::string(65537, 'x') + "</text>"), kWordy},
      {"characters, not bytes, are counted", svg("<text>" + repeat("\xC3\xA9", 65536) + "</text>"), kText},
      {"text outside text elements is not counted",
       svg("<desc>" + std::string(70000, 'x') + "</desc><g>" + std::string(70000, 'x') + "</g>"), kOk},
      {"an empty text element holds text", svg("<text/>"), kText},
      {"a document of shapes holds none", svg("<g><rect/><path d='M0 0'/></g>"), kOk},
      {"a tref takes its target's characters", svg("<defs><g id='t'>abc</g></defs><text><tref href='#t'/></text>"),
       kText},
      {"a tref of an empty target holds none", svg("<defs><g id='t'/></defs><tref href='#t'/>"), kOk},
      {"a million elements pass", svg(repeat("<g/>", 999'999)), kOk},
      {"one more fails", svg(repeat("<g/>", 1'000'000)), kComplex},
  };
  for (const Case& c : cases) EXPECT_EQ(cost_of(c.document), c.answer) << c.name;
}

TEST(SvgCostTest, ResourcesAreCountedOnceWhenShareableAndPerReferenceOtherwise) {
  // Referred to by 1,000 rects, this is 100 characters when counted once and 100,000 when counted
  // per reference.
  const std::string text_100 = "<text>" + std::string(100, 'x') + "</text>";
  // Counted for each of the 100 bytes of path data this makes 70,000 characters, counted once 700.
  const std::string text_700 = "<text>" + std::string(700, 'x') + "</text>";
  // One count passes and two, 80,000 characters, do not. The `inherit` rows and the filter with
  // two urls are therefore refused only if a second reference is counted.
  const std::string text_40k = "<text>" + std::string(40000, 'x') + "</text>";
  // Four characters and 96 blanks: 100 bytes with a single point, so a marker counted by points
  // instead of bytes would not reach the limit.
  const std::string d_100 = "M0 0" + std::string(96, ' ');
  struct Case {
    const char* name;
    std::string document;
    // Where a resource holds text, kOk says more than kText: its text was not reached at all, as
    // for a fill that names a mask. For the marker of 20,000 rects, kOk shows that its elements
    // are not multiplied by the 100 bytes, which would make 2,000,000 visits.
    const char* answer;
  } cases[] = {
      {"a clip path in user space is counted once",
       svg("<clipPath id='c'>" + text_100 + "</clipPath>" + repeat("<rect clip-path='url(#c)'/>", 1000)), kText},
      {"an object bounding box clip path is counted per reference",
       svg("<clipPath id='c' clipPathUnits='objectBoundingBox'>" + text_100 + "</clipPath>" +
           repeat("<rect clip-path='url(#c)'/>", 1000)),
       kWordy},
      {"a reference from a style attribute counts",
       svg("<clipPath id='c' clipPathUnits='objectBoundingBox'>" + text_100 + "</clipPath>" +
           repeat("<rect style='fill: red; clip-path: url(\"#c\")'/>", 1000)),
       kWordy},
      {"marker-mid counts the marker once per byte of the path data",
       svg("<marker id='m'>" + text_700 + "</marker><path d='" + d_100 + "' marker-mid='url(#m)'/>"), kWordy},
      {"the marker shorthand in a style sets marker-mid too",
       svg("<marker id='m'>" + text_700 + "</marker><path d='" + d_100 + "' style='marker: url(#m)'/>"), kWordy},
      {"marker-start counts it once per shape",
       svg("<marker id='m'>" + text_700 + "</marker><path d='" + d_100 + "' marker-start='url(#m)'/>"), kText},
      {"a repeated marker without text adds nothing",
       svg("<marker id='m'>" + repeat("<rect/>", 20000) + "</marker><path d='" + d_100 + "' marker-mid='url(#m)'/>"),
       kOk},
      {"a fill naming a mask costs nothing",
       svg("<mask id='m'>" + text_40k + "</mask><rect fill='url(#m)'/><rect fill='url(#m)'/>"), kOk},
      {"a mask counts per reference", svg("<mask id='m'>" + text_40k + "</mask><rect mask='url(#m)'/><rect mask='url(#m)'/>"),
       kWordy},
      {"a mask in user space is shareable",
       svg("<mask id='m' maskUnits='userSpaceOnUse'>" + text_40k + "</mask><rect mask='url(#m)'/><rect mask='url(#m)'/>"),
       kText},
      {"inherit takes the parent's value",
       svg("<mask id='m'>" + text_40k + "</mask><g mask='url(#m)'><rect mask='inherit'/></g>"), kWordy},
      {"inherit through a style and two ancestors",
       svg("<mask id='m'>" + text_40k + "</mask><g style='mask:url(#m)'><g mask=' INHERIT '><rect mask='inherit'/></g></g>"),
       kWordy},
      {"a filter counts every url in its value",
       svg("<filter id='f'>" + text_40k + "</filter><rect filter='url(#f) blur(1px) url(#f)'/>"), kWordy},
      {"a resource naming itself is no cycle of cost", svg("<pattern id='p' href='#p'><rect fill='url(#p)'/></pattern>"
                                                           "<rect fill='url(#p)'/>"),
       kOk},
      {"a style sheet multiplies an object bounding box clip path by the main walk's nodes",
       svg("<style>.a { clip-path: url(#c) }</style><clipPath id='c' clipPathUnits='objectBoundingBox'><text>abc</text>"
           "</clipPath>" + repeat("<rect/>", 30000)),
       kWordy},
      {"a style sheet counts a user space clip path once",
       svg("<style>.a { clip-path: url(#c) }</style><clipPath id='c'><text>abc</text></clipPath>" + repeat("<rect/>", 30000)),
       kText},
      {"a clip path counted by the main walk is not counted again",
       svg("<style>.a { clip-path: url(#c) }</style><clipPath id='c'>" + text_40k + "</clipPath>"
           "<rect clip-path='url(#c)'/>"),
       kText},
      {"a style sheet multiplies a marker by the main walk's vertices",
       svg("<style>.a { marker: url(#m) }</style><marker id='m'>" + text_700 + "</marker><path d='" + d_100 + "'/>"),
       kWordy},
  };
  for (const Case& c : cases) EXPECT_EQ(cost_of(c.document), c.answer) << c.name;
}

TEST(SvgCostTest, LinkTargetsAreReadFromHref) {
  // The linked element is a text element: the document holds text exactly
  // when the link is followed.
  struct Case {
    // The whole attribute with its name and quotes, so that a row can choose between the plain and
    // the xlink form.
    const char* href;
    bool linked;
  } cases[] = {
      {"href='#t'", true},          {"xlink:href='#t'", true},        {"href='  #t'", true},
      {"href='#t   '", true},       {"href='#'", false},              {"href='#t more'", false},
      {"href='file.svg#t'", false}, {"href='#nothing'", false},
  };
  for (const Case& c : cases) {
    const std::string doc = svg(std::string("<defs><text id='t'/></defs><use ") + c.href + "/>");
    EXPECT_EQ(cost_of(doc), c.linked ? kText : kOk) << c.href;
  }
  // A feImage links to the last element of the id, a use to the first.
  EXPECT_EQ(cost_of(svg("<g id='t'/><defs><text id='t'/></defs><use href='#t'/>")), kOk);
  // The group comes first and holds no text, so kText needs the later element of the same id. The
  // rect refers to the filter so that the walk gets to the feImage.
  EXPECT_EQ(cost_of(svg("<g id='t'/><defs><text id='t'/></defs><filter id='f'><feImage href='#t'/></filter>"
                        "<rect filter='url(#f)'/>")),
            kText);
}

}  // namespace
}  // namespace qel_core::paint
