#include "qel_core/paint/svg.h"

#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qel_core::paint {
namespace {

std::span<const uint8_t> bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::vector<uint8_t> gzip_of(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, text.size()) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(SvgSniffTest, TellsSvgRootsFromEverythingElse) {
  struct Case {
    const char* name;
    std::string text;
    bool svg;
  } cases[] = {
      {"prolog of every kind", " \n<?xml version=\"1.0\"?><!-- c --><!DOCTYPE svg [<!ENTITY e \"x\">]><svg>", true},
      {"plain root", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", true},
      {"ends right after <svg", "<svg", false},
      {"svgfoo", "<svgfoo>", false},
      {"upper case", "<SVG>", false},
      {"namespace prefix", "<x:svg>", false},
      {"form feed after the name", "<svg\f>", false},
      {"byte order mark", "\xEF\xBB\xBF<svg>", true},
      {"space before the byte order mark", " \xEF\xBB\xBF<svg>", false},
      {"comment never closed", "<!-- <svg>", false},
      {"<!--> is a whole comment", "<!--><svg/>", true},
      {"<?> is a whole instruction", "<?><svg/>", true},
      {"internal subset without its ]", "<!DOCTYPE svg [ <svg>", false},
      {"html", "<html><svg></svg></html>", false},
      {"one byte", "<", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_svg(bytes_of(c.text)), c.svg) << c.name;
}

TEST(SvgSniffTest, CompressedDocumentsAreSniffedOnTheirFirstInflatedBytes) {
  EXPECT_TRUE(is_svg(gzip_of("<svg width=\"1\" height=\"1\"/>")));
  // 4,096 inflated bytes of an open comment hide the root behind them.
  EXPECT_FALSE(is_svg(gzip_of("<!--" + std::string(5000, ' ') + "--><svg/>")));
  // A cut stream is sniffed on what it gives, then fails to load.
  std::vector<uint8_t> cut = gzip_of("<svg width=\"10\" height=\"10\">" + std::string(3000, ' ') + "</svg>");
  cut.resize(cut.size() - 12);
  EXPECT_TRUE(is_svg(cut));
  auto loaded = load_svg(cut);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message(), "invalid SVG: malformed gzip data");
}

TEST(SvgLoadTest, RefusesLargeBrokenAndNonUtf8Documents) {
  const std::string root = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">";
  std::string exact = root + "</svg>";
  exact.insert(root.size(), std::string(kMaxDocumentBytes - exact.size(), ' '));
  ASSERT_EQ(exact.size(), kMaxDocumentBytes);
  auto loaded = load_svg(bytes_of(exact));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(loaded->width, 20.0f);
  EXPECT_EQ(loaded->height, 10.0f);
  EXPECT_EQ(load_svg(bytes_of(exact + " ")).error().kind, SvgError::Kind::too_large);
  EXPECT_EQ(load_svg(gzip_of(exact + " ")).error().message(),
            "the SVG document is larger than 16 MiB (a .svgz once inflated)");
  EXPECT_EQ(load_svg(bytes_of(root + "\xFF</svg>")).error().message(), "invalid SVG: not UTF-8");
  auto broken = load_svg(bytes_of("<svg><g></svg>"));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, SvgError::Kind::invalid);
  EXPECT_TRUE(broken.error().message().starts_with("invalid SVG: ")) << broken.error().message();
}

}  // namespace
}  // namespace qel_core::paint

namespace qel_core::paint {
namespace {

TEST(SvgScanTest, CountsNodesDepthTextAndOpenLayers) {
  struct Case {
    const char* name;
    std::string text;
    uint64_t nodes;
    uint32_t depth, layers;
    size_t text_chars;
  } cases[] = {
      {"shapes in a group", "<svg><g><rect/><circle r='1'/></g><!-- <g> --></svg>", 4, 3, 0, 0},
      {"an opacity below 1, a filter and a style's mask nest",
       "<svg><g opacity='.5'><g filter=\"url(#f)\"><path style='fill:red; mask: url(#m)'/></g></g>"
       "<g opacity='1' clip-path='none'/></svg>",
       5, 4, 3, 0},
      {"layers side by side count once", "<svg><g opacity='0.2'/><g opacity='50%'/></svg>", 3, 2, 1, 0},
      {"text elements count their characters", "<svg><text>héllo<tspan> w</tspan></text><desc>not text</desc></svg>",
       7, 3, 0, 7},
      {"declarations, instructions and character data",
       "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY e 'x'>]><svg><text><![CDATA[a<b]]></text></svg>", 3, 2, 0, 3},
  };
  for (const Case& c : cases) {
    auto cost = scan_document(c.text);
    ASSERT_TRUE(cost.has_value()) << c.name;
    EXPECT_EQ(cost->nodes, c.nodes) << c.name;
    EXPECT_EQ(cost->depth, c.depth) << c.name;
    EXPECT_EQ(cost->layers, c.layers) << c.name;
    EXPECT_EQ(cost->text_chars, c.text_chars) << c.name;
  }
}

TEST(SvgScanTest, DeclarationsCostTheirOwnLengthNotTheRestOfTheDocument) {
  // A 16 MiB prolog of four million declarations and processing
  // instructions, none with a "[": each used to search the whole rest of
  // the document for one.
  std::string prolog;
  prolog.reserve(kMaxDocumentBytes);
  while (prolog.size() + 16 < kMaxDocumentBytes) prolog += prolog.size() % 8 == 0 ? "<!x>" : "<?y?>";
  const std::string doc = prolog + "<svg/>";
  EXPECT_TRUE(looks_like_svg(bytes_of(doc)));
  auto cost = scan_document(doc);
  ASSERT_TRUE(cost.has_value());
  EXPECT_EQ(cost->nodes, 1u);
  // The same documents with an internal subset still skip the subset.
  const std::string subset = "<!DOCTYPE svg [<!ENTITY e \"<svg>\">]><svg/>";
  EXPECT_TRUE(looks_like_svg(bytes_of(subset)));
  EXPECT_EQ(scan_document(subset)->nodes, 1u);
}

TEST(SvgScanTest, DeepLargeAndWordyDocumentsAreRefused) {
  std::string deep = "<svg>";
  for (int i = 0; i < 1024; ++i) deep += "<g>";
  EXPECT_EQ(scan_document(deep).error().kind, SvgError::Kind::too_complex) << "1,025 levels with the root";
  std::string wide = "<svg>";
  for (int i = 0; i < 1'000'000; ++i) wide += "<a/>";
  auto refused = scan_document(wide + "</svg>");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "walking or drawing the SVG would visit more than 1000000 nodes, or nest more than 1024 elements deep");
  const std::string words = "<svg><text>" + std::string(65537, 'x') + "</text></svg>";
  EXPECT_EQ(load_svg(bytes_of(words)).error().message(), "the SVG holds more than 65536 characters of text");
  EXPECT_TRUE(scan_document("<svg><text>" + std::string(65536, 'x') + "</text></svg>").has_value());
  EXPECT_EQ(estimate_layer_pixels({.layers = 3}, 4096, 4096), 3.0 * 4096 * 4096);
}

}  // namespace
}  // namespace qel_core::paint
