#include "qel_core/paint/svg.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "os/codec/xml_tree.h"
#include "os/text/font.h"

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
  // Padding of white space cut by comments: the parser takes no text node
  // of more than ten million bytes.
  std::string exact = root + "</svg>";
  std::string padding;
  while (padding.size() + (1 << 20) < kMaxDocumentBytes - exact.size()) padding += std::string((1 << 20) - 7, ' ') + "<!---->";
  padding += std::string(kMaxDocumentBytes - exact.size() - padding.size(), ' ');
  exact.insert(root.size(), padding);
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

std::string text_of(const SvgDocument& d) { return {d.text.begin(), d.text.end()}; }

TEST(SvgLoadTest, EntitiesExpandOnlyFromTheInternalSubsetAndWithinLimits) {
  // A kilobyte of nested entities that would expand to gigabytes.
  std::string laughs = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a0 'lol'>";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY a" + std::to_string(i) + " '";
    for (int j = 0; j < 10; ++j) laughs += "&a" + std::to_string(i - 1) + ";";
    laughs += "'>";
  }
  laughs += "]><svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'><text>&a9;</text></svg>";
  auto refused = load_svg(bytes_of(laughs));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, SvgError::Kind::invalid) << refused.error().message();

  // An external entity is never opened: the document is refused.
  const std::string path = ::testing::TempDir() + "svg_external_entity.txt";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("secret", f);
  fclose(f);
  const std::string external = "<!DOCTYPE svg [<!ENTITY x SYSTEM 'file://" + path +
                               "'>]><svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'><text>&x;</text></svg>";
  auto ext = load_svg(bytes_of(external));
  ASSERT_FALSE(ext.has_value());
  EXPECT_EQ(ext.error().kind, SvgError::Kind::invalid);

  // An internal entity expands, and its expansion counts against the budget.
  auto small = load_svg(bytes_of("<!DOCTYPE svg [<!ENTITY w '20'>]><svg xmlns='http://www.w3.org/2000/svg' "
                                 "width='&w;' height='10'/>"));
  ASSERT_TRUE(small.has_value()) << small.error().message();
  EXPECT_EQ(small->width, 20.0f);
  const std::string twice = "<!DOCTYPE r [<!ENTITY k '" + std::string(600, 'k') + "'>]><r>&k;&k;</r>";
  EXPECT_TRUE(os::codec::parse_xml_tree(twice, 1300).has_value());
  auto over = os::codec::parse_xml_tree(twice, 1100);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind, os::codec::XmlError::Kind::too_large);
}

TEST(SvgLoadTest, ARootWithOneSideGetsTheOtherFromItsViewBox) {
  struct Case {
    const char* name;
    std::string attributes;
    float width, height;
    const char* inserted;  // nullptr: the text is unchanged
  } cases[] = {
      {"width 50", "viewBox='0 0 200 100' width='50'", 50, 25, "<svg height=\"25\" "},
      {"width in inches", "viewBox='0 0 200 100' width='1in'", 96, 48, "<svg height=\"48\" "},
      {"height in points", "viewBox='0 0 200 100' height=' 7.5pt '", 20, 10, "<svg width=\"20\" "},
      {"a fraction", "viewBox='0 0 3 1' width='1'", 1, 1.0f / 3, "<svg height=\"0.33333334\" "},
      {"commas in the viewBox", "viewBox='0,0,200,100' width='50'", 50, 25, "<svg height=\"25\" "},
      {"a percentage", "viewBox='0 0 200 100' width='50%'", 0, 0, nullptr},
      {"both sides", "viewBox='0 0 200 100' width='50' height='50'", 50, 50, nullptr},
      {"three numbers", "viewBox='0 0 200' width='50' height='20'", 50, 20, nullptr},
      {"a zero viewBox side", "viewBox='0 0 0 100' width='50' height='20'", 50, 20, nullptr},
  };
  for (const Case& c : cases) {
    const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' " + c.attributes + "/>";
    auto loaded = load_svg(bytes_of(doc));
    ASSERT_TRUE(loaded.has_value()) << c.name << ": " << loaded.error().message();
    if (c.inserted == nullptr) {
      EXPECT_EQ(text_of(*loaded), doc) << c.name;
      if (c.width == 0) continue;
    } else {
      EXPECT_TRUE(text_of(*loaded).starts_with(c.inserted)) << c.name << ": " << text_of(*loaded);
    }
    EXPECT_FLOAT_EQ(loaded->width, c.width) << c.name;
    EXPECT_FLOAT_EQ(loaded->height, c.height) << c.name;
  }
  // A width in em is taken from the renderer's first build of the
  // unchanged document.
  const std::string em = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 100' width='3em'/>";
  auto first = os::codec::svg_document_size(bytes_of(em));
  ASSERT_TRUE(first.has_value());
  auto fixed = load_svg(bytes_of(em));
  ASSERT_TRUE(fixed.has_value());
  ASSERT_GT(first->width, 0);
  EXPECT_FLOAT_EQ(fixed->height, first->width / 2);
  EXPECT_TRUE(text_of(*fixed).starts_with(fmt::format("<svg height=\"{}\" ", first->width / 2))) << text_of(*fixed);
  // The second parse and cost check see the changed text.
  auto prolog = load_svg(bytes_of("<?xml version='1.0'?>\n<!-- c -->\n<svg viewBox='0 0 10 40' height='8'><g/></svg>"));
  ASSERT_TRUE(prolog.has_value()) << prolog.error().message();
  EXPECT_EQ(text_of(*prolog), "<?xml version='1.0'?>\n<!-- c -->\n<svg width=\"2\" viewBox='0 0 10 40' height='8'><g/></svg>");
}

TEST(SvgLoadTest, TellsWhetherTheDocumentHoldsText) {
  EXPECT_FALSE(load_svg(bytes_of("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect/></svg>"))->has_text);
  EXPECT_TRUE(load_svg(bytes_of("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><text/></svg>"))->has_text);
}

// A PNG's signature and header chunk: enough for a size probe.
std::vector<uint8_t> png_header(uint32_t width, uint32_t height) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  }
  b.insert(b.end(), {8, 6, 0, 0, 0});
  const uLong crc = crc32(0, b.data() + 12, 17);
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(crc >> shift));
  return b;
}

// The sizes a reference browser gives the same one-sided documents.
TEST(SvgSizeProbeTest, OneSidedDocumentsMatchTheRecordedNaturalSizes) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/qel_core/paint/testdata/svg_natural_sizes_chromium.txt");
  ASSERT_TRUE(in);
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream fields(line);
    float width = 0, height = 0;
    fields >> width >> height;
    std::string doc;
    std::getline(fields >> std::ws, doc);
    const ImageDimensions size = decode_svg_or_raster(bytes_of(doc));
    EXPECT_EQ(size.kind, ImageDimensions::Kind::svg) << doc;
    EXPECT_FLOAT_EQ(size.svg_width, width) << doc;
    EXPECT_FLOAT_EQ(size.svg_height, height) << doc;
    ++cases;
  }
  EXPECT_GT(cases, 0) << "the recording holds no case";
}

TEST(SvgFontsTest, FoldersComeFromTheVariablesThatAreSet) {
  using Folders = std::vector<std::string>;
  const std::optional<std::string> none;
  EXPECT_EQ(svg_font_folders(none, none), Folders{});
  EXPECT_EQ(svg_font_folders("/win", none), Folders{"/win/Fonts"});
  EXPECT_EQ(svg_font_folders(none, "/home/u"),
            (Folders{"/home/u/AppData/Local/Microsoft/Windows/Fonts", "/home/u/AppData/Roaming/Microsoft/Windows/Fonts"}));
  EXPECT_EQ(svg_font_folders("/win", "/home/u").front(), "/win/Fonts") << "the system folder first";
}

TEST(SvgFontsTest, GenericFamiliesTakeTheFallbackWhereTheirFamilyHasNoFace) {
  using Table = std::vector<GenericFamily>;
  const Table named{{"serif", "Times New Roman"},
                    {"sans-serif", "Arial"},
                    {"cursive", "Comic Sans MS"},
                    {"fantasy", "Impact"},
                    {"monospace", "Courier New"}};
  // Every family present: the table as named.
  EXPECT_EQ(svg_generic_families([](std::string_view) { return true; }), named);
  // No fallback present: the table stays, even with no face behind it.
  EXPECT_EQ(svg_generic_families([](std::string_view) { return false; }), named);
  // Only Arial and two fallbacks: the earlier fallback (Roboto before
  // Liberation Sans) replaces every family without a face.
  const Table roboto{{"serif", "Roboto"},
                     {"sans-serif", "Arial"},
                     {"cursive", "Roboto"},
                     {"fantasy", "Roboto"},
                     {"monospace", "Roboto"}};
  EXPECT_EQ(svg_generic_families([](std::string_view f) {
              return f == "Arial" || f == "Liberation Sans" || f == "Roboto";
            }),
            roboto);
  // Arial alone is both a family and the fallback.
  const Table arial{{"serif", "Arial"}, {"sans-serif", "Arial"}, {"cursive", "Arial"}, {"fantasy", "Arial"}, {"monospace", "Arial"}};
  EXPECT_EQ(svg_generic_families([](std::string_view f) { return f == "Arial"; }), arial);
}

// What the renderer's font lookup finds for each generic family once the
// fonts are prepared: the table's family, not the system's own alias (on a
// machine without Times New Roman, fontconfig's serif is a serif face).
TEST(SvgFontsTest, PreparedGenericFamiliesMatchTheTablesFamily) {
  prepare_svg_fonts();
  const auto table = svg_generic_families(os::text::has_font_family);
  int checked = 0;
  for (const GenericFamily& entry : table) {
    if (!os::text::has_font_family(entry.family)) continue;
    ++checked;
    EXPECT_EQ(os::text::matched_font_family(entry.generic), entry.family) << entry.generic;
  }
  if (checked == 0) GTEST_SKIP() << "no family of the table or its fallbacks is installed";
  // A named family keeps its faces though the system's rules give it one of
  // the bound generic families.
  for (const char* named : {"DejaVu Sans Mono", "DejaVu Serif", "Liberation Mono"}) {
    if (!os::text::has_font_family(named)) continue;
    EXPECT_EQ(os::text::matched_font_family(named), named);
  }
}

TEST(SvgSizeProbeTest, AnswersSvgSizesRasterPixelsOrNothing) {
  using Kind = ImageDimensions::Kind;
  const std::string one_side = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 100' width='50'/>";
  const ImageDimensions svg = decode_svg_or_raster(bytes_of(one_side));
  EXPECT_EQ(svg.kind, Kind::svg);
  EXPECT_EQ(svg.svg_width, 50.0f);
  EXPECT_EQ(svg.svg_height, 25.0f);
  EXPECT_EQ(decode_svg_or_raster(gzip_of(one_side)).svg_height, 25.0f);
  EXPECT_EQ(decode_svg_or_raster(bytes_of("<svg><g></svg>")).kind, Kind::none) << "an SVG that does not load";
  const ImageDimensions png = decode_svg_or_raster(png_header(3, 2));
  EXPECT_EQ(png.kind, Kind::raster);
  EXPECT_EQ(png.raster_width, 3u);
  EXPECT_EQ(png.raster_height, 2u);
  EXPECT_EQ(decode_svg_or_raster(png_header(0, 10)).kind, Kind::none);
  EXPECT_EQ(decode_svg_or_raster(bytes_of("not an image")).kind, Kind::none);
  // The slot is the thread's own: emptied here, it still answers elsewhere.
  RasterSizeProbe& slot = raster_size_slot();
  slot = nullptr;
  EXPECT_EQ(decode_svg_or_raster(png_header(3, 2)).kind, Kind::none);
  EXPECT_EQ(decode_svg_or_raster(bytes_of(one_side)).kind, Kind::svg);
  ImageDimensions elsewhere;
  std::thread([&] { elsewhere = decode_svg_or_raster(png_header(3, 2)); }).join();
  EXPECT_EQ(elsewhere.kind, Kind::raster);
  slot = probe_raster_size;
}

TEST(SvgSniffTest, DeclarationsCostTheirOwnLengthNotTheRestOfTheDocument) {
  // A 16 MiB prolog of four million declarations and processing
  // instructions, none with a "[": each used to search the whole rest of
  // the document for one.
  std::string prolog;
  prolog.reserve(kMaxDocumentBytes);
  while (prolog.size() + 16 < kMaxDocumentBytes) prolog += prolog.size() % 8 == 0 ? "<!x>" : "<?y?>";
  EXPECT_TRUE(looks_like_svg(bytes_of(prolog + "<svg/>")));
  // The same documents with an internal subset still skip the subset.
  EXPECT_TRUE(looks_like_svg(bytes_of("<!DOCTYPE svg [<!ENTITY e \"<svg>\">]><svg/>")));
}

TEST(SvgLoadTest, RefusalsReadTheirLimits) {
  const std::string words = "<svg><text>" + std::string(65537, 'x') + "</text></svg>";
  EXPECT_EQ(load_svg(bytes_of(words)).error().message(), "the SVG holds more than 65536 characters of text");
  EXPECT_EQ(SvgError{SvgError::Kind::too_complex}.message(),
            "walking or drawing the SVG would visit more than 1000000 nodes, or nest more than 1024 elements deep");
  SvgError layers{SvgError::Kind::too_many_layer_pixels};
  layers.layer_pixels = 70'000'000;
  EXPECT_EQ(layers.message(),
            "drawing the SVG would hold about 70000000 pixels of layers at once, over the 67108864 allowed");
}

// Reading a document is charged to the decode budget before it is parsed:
// kParseBytesPerTextByte a byte of its text (an SVGZ's once inflated).
TEST(SvgLoadTest, ADocumentTheDecodeBudgetCannotReadIsRefusedBeforeItIsParsed) {
  struct ResetBudget {
    ~ResetBudget() { os::codec::set_decode_budget(0); }
  } reset;
  const std::string small = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"/>";
  std::string large = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">";
  while (large.size() < 100'000) large += "<g/>";
  large += "</svg>";
  // 100 KB of text needs more to read than a budget of 4 MiB.
  os::codec::set_decode_budget(4 << 20);
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "SVGZ" : "SVG");
    const auto load = [&](const std::string& text) {
      return compressed ? load_svg(gzip_of(text)) : load_svg(bytes_of(text));
    };
    auto refused = load(large);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, SvgError::Kind::over_budget);
    EXPECT_EQ(refused.error().message(),
              fmt::format("the SVG cannot be read within the decode budget: the image needs {} bytes to decode, "
                          "more than the decode budget of 4194304",
                          large.size() * kParseBytesPerTextByte));
    EXPECT_TRUE(load(small).has_value());
    // Inside a decode the charge counts with the rest: what the budget has
    // left decides.
    os::codec::DecodeScope decode;
    ASSERT_FALSE(decode.charge((4 << 20) - small.size() * kParseBytesPerTextByte + 1).has_value());
    EXPECT_EQ(load(small).error().kind, SvgError::Kind::over_budget);
  }
  os::codec::set_decode_budget(0);
  auto loaded = load_svg(bytes_of(large));
  EXPECT_TRUE(loaded.has_value()) << loaded.error().message();
}

}  // namespace
}  // namespace qel_core::paint
