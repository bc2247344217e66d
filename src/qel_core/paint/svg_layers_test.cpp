#include "qel_core/paint/svg_layers.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/codec/xml_tree.h"

namespace qel_core::paint::svg_estimate {
namespace {

constexpr double kFar = 1e9;  // limits that never bind

// A tree whose root holds one group drawn on a layer (opacity 0.5) over a
// 100 x 100 box, the group's index returned through `g`.
LayerTree one_layer(uint32_t& g) {
  LayerTree tree;
  tree.groups.resize(2);
  g = 1;
  tree.groups[0].children.push_back({ChildKind::group, g});
  tree.groups[g].opacity = 0.5f;
  tree.groups[g].layer_box = Rect{0, 0, 100, 100};
  return tree;
}

double walk(const LayerTree& tree, const Transform& t = {}, double x = kFar, double y = kFar) {
  uint32_t counter = 0;
  const LayerEstimate e = nodes(tree, counter, tree.root, t, x, y);
  EXPECT_TRUE(e.ok);
  return e.cost;
}

TEST(SvgLayersTest, TransformsComposeAndMapBounds) {
  const Transform t = Transform::scale(2, 3) * Transform::translate(10, 0);  // translate first
  const std::optional<Rect> r = map_bounds({0, 0, 5, 5}, t);
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(r->x, 20);
  EXPECT_FLOAT_EQ(r->width, 10);
  EXPECT_FLOAT_EQ(r->height, 15);
  const Transform rotated{0, -1, 1, 0, 0, 0};  // a quarter turn
  EXPECT_FLOAT_EQ(map_bounds({0, 0, 4, 2}, rotated)->width, 2);
  EXPECT_FALSE(map_bounds({0, 0, 5, 5}, Transform::scale(0, 1))) << "a degenerate transform gives no rectangle";
}

TEST(SvgLayersTest, OnlyAGroupOnALayerCostsItsArea) {
  uint32_t g = 0;
  LayerTree tree = one_layer(g);
  struct Case {
    const char* what;
    float opacity;
    bool isolate, normal_blend;
    double x_limit, y_limit, cost;
  };
  const Case cases[] = {
      {"opacity 1 and nothing else", 1.0f, false, true, kFar, kFar, 0},
      {"opacity 0.5", 0.5f, false, true, kFar, kFar, 104.0 * 104},
      {"isolated", 1.0f, true, true, kFar, kFar, 104.0 * 104},
      {"another blend mode", 1.0f, false, false, kFar, kFar, 104.0 * 104},
      {"the limits cap each side", 0.5f, false, true, 50, 60, 50.0 * 60},
      {"a NaN limit does not", 0.5f, false, true, std::nan(""), 60, 104.0 * 60},
  };
  for (const Case& c : cases) {
    tree.groups[g].opacity = c.opacity;
    tree.groups[g].isolate = c.isolate;
    tree.groups[g].normal_blend = c.normal_blend;
    EXPECT_EQ(walk(tree, {}, c.x_limit, c.y_limit), c.cost) << c.what;
  }
  // Under a transform the box is mapped first: 200.5 wide rounds up to 201.
  tree.groups[g].opacity = 0.5f;
  EXPECT_EQ(walk(tree, Transform::scale(2.005, 1)), (201.0 + 4) * 104);
}

TEST(SvgLayersTest, NestedLayersAddAndSiblingsTakeTheLargest) {
  uint32_t g = 0;
  LayerTree tree = one_layer(g);
  tree.groups.push_back(tree.groups[g]);  // a translucent child inside it
  tree.groups.back().children.clear();
  tree.groups.back().layer_box = Rect{0, 0, 10, 10};
  tree.groups[g].children.push_back({ChildKind::group, 2});
  EXPECT_EQ(walk(tree), 104.0 * 104 + 14 * 14);
  tree.groups[0].children.push_back({ChildKind::group, 2});  // a small sibling
  EXPECT_EQ(walk(tree), 104.0 * 104 + 14 * 14);
}

TEST(SvgLayersTest, AnUnmappableLayerCostsNothingAndIsNotWalked) {
  uint32_t g = 0;
  LayerTree tree = one_layer(g);
  tree.groups[g].transform = Transform::scale(0, 0);
  tree.paths.push_back({});
  for (int i = 0; i < 10; ++i) tree.groups[g].children.push_back({ChildKind::path, 0});
  uint32_t counter = 0;
  const LayerEstimate e = nodes(tree, counter, 0, {}, kFar, kFar);
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(e.cost, 0);
  EXPECT_EQ(counter, 1u) << "only the group itself was visited";
}

TEST(SvgLayersTest, TheNodeBudgetEndsTheWalk) {
  LayerTree tree;
  tree.groups.resize(1);
  tree.paths.push_back({});
  tree.groups[0].children.assign(kMaxVisits, {ChildKind::path, 0});
  uint32_t counter = 0;
  EXPECT_TRUE(nodes(tree, counter, 0, {}, kFar, kFar).ok) << "1,000,000 visits pass";
  tree.groups[0].children.push_back({ChildKind::path, 0});
  counter = 0;
  EXPECT_FALSE(nodes(tree, counter, 0, {}, kFar, kFar).ok) << "one more fails";
  // The counter is shared: a second walk on it starts where the first ended.
  counter = kMaxVisits;
  tree.groups[0].children.resize(1);
  EXPECT_FALSE(nodes(tree, counter, 0, {}, kFar, kFar).ok);
}

// The estimate of an SVG document of `body`, at scale 2 with far limits.
double document_cost(const std::string& body) {
  const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>" + body + "</svg>";
  auto doc = os::codec::parse_xml_tree(text, 1 << 20);
  EXPECT_TRUE(doc) << body;
  return doc ? walk(build_layer_tree(*doc), Transform::scale(2, 2)) : -1;
}

TEST(SvgLayersTest, FiltersClipPathsAndMasksAddLayersOfTheirOwn) {
  const double area = 104.0 * 104;
  struct Case {
    const char* what;
    void (*set_up)(LayerTree&, uint32_t g);
    double cost;
  };
  const Case cases[] = {
      {"a filter of 3 primitives inside the layer",
       [](LayerTree& t, uint32_t g) { t.groups[g].filters.push_back({Rect{10, 10, 20, 20}, 3, {}}); }, area + 5 * area},
      {"a filter region larger than the layer",
       [](LayerTree& t, uint32_t g) { t.groups[g].filters.push_back({Rect{0, 0, 199, 99}, 1, {}}); },
       area + 3 * 200.0 * 100},
      {"a filter region that maps to nothing",
       [](LayerTree& t, uint32_t g) { t.groups[g].filters.push_back({std::nullopt, 4, {}}); }, area},
      {"a clip path",
       [](LayerTree& t, uint32_t g) {
         t.groups.emplace_back();
         t.clip_paths.push_back({{}, static_cast<uint32_t>(t.groups.size() - 1), kNone});
         t.groups[g].clip_path = 0;
       },
       area + 1.25 * area},
      {"an empty mask costs nothing at all",
       [](LayerTree& t, uint32_t g) {
         t.groups.emplace_back();
         t.masks.push_back({static_cast<uint32_t>(t.groups.size() - 1), kNone});
         t.groups[g].mask = 0;
       },
       area},
      {"a mask with content",
       [](LayerTree& t, uint32_t g) {
         t.groups.emplace_back();
         t.paths.push_back({});
         t.groups.back().children.push_back({ChildKind::path, 0});
         t.masks.push_back({static_cast<uint32_t>(t.groups.size() - 1), kNone});
         t.groups[g].mask = 0;
       },
       area + 1.25 * area},
  };
  for (const Case& c : cases) {
    uint32_t g = 0;
    LayerTree tree = one_layer(g);
    c.set_up(tree, g);
    EXPECT_DOUBLE_EQ(walk(tree), c.cost) << c.what;
  }
}

TEST(SvgLayersTest, ImagesCostTheirPixels) {
  // A GIF's header, no global colour table, one 100 x 100 image descriptor.
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0, 0, 0};
  gif.insert(gif.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});  // a graphic control extension first
  gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 100, 0, 100, 0, 0});
  EXPECT_EQ(image({ImageKind::gif, gif}), 22500);
  EXPECT_EQ(image({ImageKind::gif, {'G', 'I', 'F'}}), 0) << "an undecodable image costs nothing";
  EXPECT_EQ(image({ImageKind::png, {1, 2, 3}}), 0);
  EXPECT_EQ(image({ImageKind::svg, {}}), std::numeric_limits<double>::max());
}

TEST(SvgLayersTest, APatternCostsItsTileAndItsContent) {
  LayerTree tree;
  tree.groups.resize(2);
  tree.patterns.push_back({Transform::scale(2, 1), Rect{0, 0, 10.25f, 10}, 1});
  tree.paths.push_back({0, kNone});
  tree.groups[0].children.push_back({ChildKind::path, 0});
  // The tile at the pattern's scale: round(20.5) x round(30) under a y of 3.
  EXPECT_EQ(walk(tree, Transform::scale(1, 3)), 21.0 * 30);
}

// The tree read from a document, then walked as the rasteriser walks it.
TEST(SvgLayersTest, DocumentsAreReadIntoLayers) {
  struct Case {
    const char* what;
    const char* body;
    double cost;  // at scale 2 with far limits
  };
  const Case cases[] = {
      {"plain shapes", "<rect width='100' height='50'/><circle r='5'/>", 0},
      {"a translucent group", "<g opacity='0.5'><rect width='100' height='50'/></g>", 204.0 * 104},
      {"opacity in a style beats the attribute", "<g opacity='0.5' style='opacity: 1'><rect width='9' height='9'/></g>", 0},
      {"a translated path's own layer",
       "<path transform='translate(50 0)' style='opacity:.5' d='M0 0 L10 0 L10 20 Z'/>", 24.0 * 44},
      {"a group used twice costs once, the larger way",
       "<defs><g id='a' opacity='0.5'><rect width='10' height='10'/></g></defs>"
       "<use href='#a'/><use href='#a' transform='scale(3)'/>",
       64.0 * 64},
      {"a use that refers to itself ends",
       "<g id='loop' opacity='0.5'><rect width='10' height='10'/><use href='#loop'/></g>", 24.0 * 24},
      {"text is its font size by its characters",
       "<text x='0' y='20' font-size='10' opacity='0.5'>abcd</text>", (80.0 + 4) * (20 + 4)},
      {"a clip path in object units",
       "<clipPath id='c'><rect width='5' height='5'/></clipPath>"
       "<g clip-path='url(#c)'><rect width='10' height='10'/></g>",
       24.0 * 24 * 2.25},
      {"an empty mask", "<mask id='m'/><g mask='url(\"#m\")'><rect width='10' height='10'/></g>", 24.0 * 24},
      // Every way, its caps not told apart.
      {"a stroked line's layer reaches half the stroke's width past it",
       "<g opacity='0.5'><line x1='0' y1='10' x2='100' y2='10' stroke='black' stroke-width='4'/></g>",
       (208.0 + 4) * (8 + 4)},
      {"a stroke and its width inherited from the group",
       "<g opacity='0.5' stroke='red' stroke-width='2'><rect width='10' height='10'/></g>", 28.0 * 28},
      {"a stroke of none reaches nowhere",
       "<g opacity='0.5'><rect width='10' height='10' stroke='none' stroke-width='9'/></g>", 24.0 * 24},
      {"a nested svg maps its viewBox onto its size",
       "<svg width='20' height='20' viewBox='0 0 10 10'><g opacity='0.5'><rect width='10' height='10'/></g></svg>",
       44.0 * 44},
      {"stretched with preserveAspectRatio none",
       "<svg width='40' height='20' viewBox='0 0 10 10' preserveAspectRatio='none'>"
       "<g opacity='0.5'><rect width='10' height='10'/></g></svg>",
       84.0 * 44},
      {"a nested svg without a size keeps its viewBox's",
       "<svg width='100%' viewBox='5 5 10 10'><g opacity='0.5'><rect width='10' height='10'/></g></svg>", 24.0 * 24},
      {"a style sheet's rule by type", "<style>g { opacity: 0.5 }</style><g><rect width='100' height='50'/></g>",
       204.0 * 104},
      {"by class, in a list, past a combinator and a pseudo-class",
       "<style>/* layers */ @media print { g { opacity: 1 } } circle, svg .a:hover { opacity: .5 }</style>"
       "<g class='b a'><rect width='100' height='50'/></g>",
       204.0 * 104},
      {"by id, with a filter the sheet names",
       "<style>#f1 { filter: url(#f) }</style><filter id='f'><feFlood/></filter>"
       "<g id='f1'><rect width='10' height='10'/></g>",
       28.0 * 28 + 3 * 28 * 28},
      {"a rule for another class or id names nothing",
       "<style>.c, #x { opacity: 0.5 }</style><g class='cc' id='xy'><rect width='9' height='9'/></g>", 0},
      {"of two rules by class, the later wins", "<style>.a { opacity: 0.5 } .b { opacity: 1 }</style>"
       "<g class='a b'><rect width='9' height='9'/></g>", 0},
      {"a rule by class for another type names nothing",
       "<style>rect.a { opacity: 0.5 }</style><g class='a'><rect width='9' height='9'/></g>", 0},
      {"the style attribute beats the sheet, the sheet the attribute",
       "<style>g { opacity: 0.5 } rect { opacity: 1 }</style>"
       "<g style='opacity: 1'><rect width='9' height='9' opacity='0.5'/></g>",
       0},
      {"a filter's default region",
       "<filter id='f'><feGaussianBlur/><feOffset/></filter><g filter='url(#f)'><rect width='10' height='10'/></g>",
       // The layer widens to the region: 12 x 12 under scale 2.
       28.0 * 28 + 4 * 28 * 28},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(document_cost(c.body), c.cost) << c.what;
}

// The estimate guards the renderer, so a layer-making value any rule may
// give an element counts, whichever rule the cascade lets win; only a rule
// certain to apply and to win hides the values below it.
TEST(SvgLayersTest, NoRuleThatMayApplyHidesALayer) {
  // A 10 x 10 group under scale 2: its layer, and a one-primitive filter's
  // default region (12 x 12) drawn three times over.
  const std::string filter = "<filter id='f'><feFlood/></filter>";
  const std::string group = "<g id='x' class='a'><rect width='10' height='10'/></g>";
  const double filtered = 28.0 * 28 + 3 * 28 * 28, clipped = 24.0 * 24 * 2.25;
  struct Case {
    const char* what;
    std::string body;
    double cost;
  };
  const Case cases[] = {
      {"an id's rule outranks a later type's", "<style>#x { filter: url(#f) } g { filter: none }</style>", filtered},
      {"an important rule outranks a later, more specific one",
       "<style>g { filter: url(#f) !important } #x { filter: none }</style>", filtered},
      {"an important rule outranks the style attribute",
       "<style>g { filter: url(#f)!important }</style><g id='x' class='a' style='filter: none'>"
       "<rect width='10' height='10'/></g>",
       filtered},
      {"an important declaration outranks a later one in the style attribute",
       "<g id='x' class='a' style='filter: url(#f) ! important; filter: none'><rect width='10' height='10'/></g>",
       filtered},
      {"a property named in capitals", "<style>#x { FILTER: url(#f) } g { filter: none }</style>", filtered},
      {"a rule inside a media query", "<style>@media screen { g { filter: url(#f) } }</style>", filtered},
      {"a rule nested two at-rules deep, after a later plain rule",
       "<style>@supports (filter: none) { @media screen { .a { filter: url(#f) } } } g { filter: none }</style>",
       filtered},
      {"a rule after an import", "<style>@import url(other.css); .a { filter: url(#f) }</style>", filtered},
      {"a rule behind a comment holding braces",
       "<style>/* { } */#x { filter: url(#f) } /* } */</style>", filtered},
      {"a combinator in a pseudo-class's argument",
       "<style>g:not(.b .c) { filter: url(#f) }</style>", filtered},
      {"a rule that may not apply, over the attribute",
       "<style>g:first-child { filter: none }</style><g id='x' class='a' filter='url(#f)'>"
       "<rect width='10' height='10'/></g>",
       filtered},
      {"a more specific selector read in part", "<style>svg > g { filter: url(#f) } g { filter: none }</style>",
       filtered},
      {"a certain, more specific none hides the rest",
       "<style>#x { filter: none } g { filter: url(#f) }</style>", 0},
      {"a clip path hidden by a later rule",
       "<style>#x { clip-path: url(#c) } g { clip-path: none }</style>"
       "<clipPath id='c'><rect width='5' height='5'/></clipPath>",
       clipped},
      {"a mask hidden by a later rule",
       "<style>#x { mask: url(#m) } g { mask: none }</style><mask id='m'><rect width='5' height='5'/></mask>",
       clipped},
      {"an opacity hidden by a later rule", "<style>.a { opacity: 0.5 } g { opacity: 1 }</style>", 24.0 * 24},
      {"of two clip paths that may apply, both count",
       "<style>@media print { g { clip-path: url(#c) } } #x { clip-path: url(#d) }</style>"
       "<clipPath id='c'><rect width='5' height='5'/></clipPath><clipPath id='d'><rect width='5' height='5'/></clipPath>",
       24.0 * 24 * 3.5},
  };
  for (const Case& c : cases) {
    const std::string body = c.body.find("<g") == std::string::npos ? c.body + group : c.body;
    EXPECT_DOUBLE_EQ(document_cost(filter + body), c.cost) << c.what;
  }
}

TEST(SvgLayersTest, TheRasterCheckRefusesWhatIsTooExpensive) {
  auto layered = os::codec::parse_xml_tree(
      "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><g opacity='0.5'>"
      "<rect width='100' height='100'/></g></svg>",
      1 << 20);
  ASSERT_TRUE(layered);
  EXPECT_EQ(check_layers(*layered, {}, 100, 100), 104.0 * 104);
  // At 82 x scale the layer is 8200 + 4 square, capped at 5 x the raster.
  auto over = check_layers(*layered, Transform::scale(82, 82), 8200, 8200);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, SvgError::Kind::too_many_layer_pixels);
  EXPECT_EQ(over.error().layer_pixels, 8204ull * 8204);
  auto nested_svg = os::codec::parse_xml_tree(
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
      "<image width='5' height='5' href='data:image/gif,GIF89a'/></svg>",
      1 << 20);
  ASSERT_TRUE(nested_svg);
  EXPECT_EQ(check_layers(*nested_svg, {}, 10, 10), 0) << "an undecodable image is no failure";
}

// An SVG document inside an SVG document (a data: URL of image/svg+xml, in
// any case and with parameters) is over every budget, even inside a group
// that opens no layer; other media types and references are no images.
TEST(SvgLayersTest, ADocumentHoldingAnSvgImageIsRefused) {
  struct Case {
    const char* href;
    bool refused;
  };
  const Case cases[] = {
      {"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg'/%3E", true},
      {"data:Image/SVG+XML;charset=utf-8;base64,PHN2Zy8+", true},
      {" data:image/svg+xml,x", true},
      {"data:image/svg,x", false},
      {"data:text/xml,%3Csvg/%3E", false},
      {"inner.svg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.href);
    const std::string text = std::string("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><g>"
                                         "<image width='5' height='5' href=\"") +
                             c.href + "\"/></g></svg>";
    auto parsed = os::codec::parse_xml_tree(text, 1 << 20);
    ASSERT_TRUE(parsed);
    auto checked = check_layers(*parsed, {}, 10, 10);
    if (!c.refused) {
      EXPECT_EQ(checked, 0);
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind, SvgError::Kind::too_many_layer_pixels);
    EXPECT_EQ(checked.error().layer_pixels, UINT64_MAX);
  }
  // Loaded, the document no longer holds the image (the renderer never sees
  // it), and the check of the loaded document still refuses it.
  const std::string text =
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
      "<image width='5' height='5' href='data:image/svg+xml,x'/></svg>";
  auto loaded = load_svg(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->holds_svg_image);
  EXPECT_EQ(std::string(loaded->text.begin(), loaded->text.end()).find("image/svg+xml"), std::string::npos);
  auto checked = check_layers(*loaded, {}, 10, 10);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().layer_pixels, UINT64_MAX);
}

}  // namespace
}  // namespace qel_core::paint::svg_estimate
