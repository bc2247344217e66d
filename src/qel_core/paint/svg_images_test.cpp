/*
 * Tests the image rules at three depths: the verdict on a single href, the pixels of a loaded and
 * rendered document, and the tree of a rewritten document compared node by node with the original.
 * The rendering test makes its own PNG, so it needs no file. It also checks that loading changes a
 * document's text exactly when an image is refused.
 */
#include "qel_core/paint/svg_images.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "os/codec/xml_tree.h"
#include "qel_core/paint/svg.h"

namespace qel_core::paint {
namespace {

// The span only borrows the string's bytes, so the string must outlive it.
std::span<const uint8_t> svg_bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A 4 x 4 opaque red PNG as percent-encoded data.
std::string red_png_data() {
  os::codec::Frame frame;
  frame.width = frame.height = 4;
  // Four pixels of four bytes each; the loop below adds all 16 pixels, 64 bytes.
  frame.stride = 16;
  frame.format = os::codec::PixelFormat::rgba_straight;
  for (int i = 0; i < 16; ++i) frame.pixels.insert(frame.pixels.end(), {0xFF, 0, 0, 0xFF});
  auto png = os::codec::encode_png(frame);
  EXPECT_TRUE(png);
  std::string out;
  // Escapes every byte, 0x89 as "%89", so that no quote, ampersand or other markup character can
  // end up in the attribute.
  for (uint8_t b : *png) out += fmt::format("%{:02X}", b);
  return out;
}

// The rows vary one thing at a time: leading blanks and letter case, a parameter after the type, a
// missing comma, base64 that does not decode, and hrefs that are no `data:` URL.
TEST(SvgImagesTest, OnlyDataUrlsOfRasterTypesAreDrawable) {
  struct Case {
    const char* href;
    bool drawable;
  };
  const Case cases[] = {
      {"data:image/png;base64,iVBORw0KGgo=", true},
      {"  DATA:Image/PNG,abc", true},
      {"data:image/jpeg,x", true},
      {"data:image/jpg,x", true},
      {"data:image/gif;name=a,x", true},
      {"data:image/webp,x", true},
      {"data:image/svg+xml,<svg/>", false},
      {"data:text/plain,x", false},
      {"data:,x", false},
      {"data:image/png", false},  // no comma
      {"data:image/png;base64,%%%", false},
      {"picture.png", false},
      {"file:///tmp/picture.png", false},
      {"https://example.com/picture.png", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_drawable_image_href(c.href), c.drawable) << c.href;
}

// Drawn at 8 x 8, a document whose image fills it: red where a drawable
// image stands, transparent where the reference was left out.
TEST(SvgImagesTest, AnImageDrawsOnlyFromARasterDataUrl) {
  const std::string png = red_png_data();
  // A red rect, so it would show up as red if it were drawn. The value holds single quotes, which
  // is why its row puts the attribute in double quotes.
  const std::string nested =
      "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='4' height='4'%3E%3Crect width='4' "
      "height='4' fill='red'/%3E%3C/svg%3E";
  struct Case {
    const char* what;
    std::string attribute;
    // Stands for two expectations: the image is drawn, and the document's text is left as it was.
    // The declared type decides, not the content, so the same PNG bytes under text/plain are
    // refused.
    bool red;
  };
  const Case cases[] = {
      {"a PNG data URL", "href='data:image/png," + png + "'", true},
      {"a PNG data URL through xlink", "xlink:href='data:image/png," + png + "'", true},
      {"a nested SVG", "href=\"" + nested + "\"", false},
      {"PNG bytes called text", "href='data:text/plain," + png + "'", false},
      {"a file name", "href='red.png'", false},
      {"a drawable href beside a refused one", "href='red.png' xlink:href='data:image/png," + png + "'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = fmt::format(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='8' height='8'>"
        "<image width='8' height='8' {}/></svg>",
        c.attribute);
    auto doc = load_svg(svg_bytes(text));
    ASSERT_TRUE(doc) << doc.error().message();
    const bool unchanged = std::string(doc->text.begin(), doc->text.end()) == text;
    EXPECT_EQ(unchanged, c.red) << "only a document with a refused image is written again";
    // Renders the text that loading returned, not the one written above, so the pixels show the
    // effect of the rewriting.
    auto frame = os::codec::render_svg(doc->text, os::draw::Matrix3x2{}, 8, 8);
    ASSERT_TRUE(frame) << frame.error().text;
    // The pixel in row 4, column 4: four whole rows, then four pixels of four bytes.
    const uint8_t* centre = frame->pixels.data() + 4 * frame->stride + 4 * 4;
    EXPECT_EQ(centre[3], c.red ? 0xFF : 0x00);
    if (c.red) {
      EXPECT_EQ(centre[2], 0xFF);  // BGRA
    }
  }
}

// The written document reads back as the same tree, the refused reference
// alone left out: namespaces, xml: attributes, quotes, blanks and markup
// characters in values and text, and entities expanded.
TEST(SvgImagesTest, TheWrittenDocumentKeepsEverythingButTheReference) {
  // The `&#10;` and `&#9;` in q:note must be written as references again, or parsing would turn
  // them into plain blanks. The image's q:keep shows that only the href goes, and `other` with its
  // child that the default namespace can change partway down.
  const std::string text =
      "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY who 'A &amp; B'>]>"
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:x='http://www.w3.org/1999/xlink' xmlns:q='urn:q' "
      "viewBox='0 0 10 10'>\n"
      "  <!-- a comment --><style><![CDATA[rect { fill: red } a > b]]></style>\n"
      "  <text xml:space='preserve' q:note='say &quot;hi&quot;&#10;then&#9;go'>&who; &lt;tag&gt;</text>\n"
      "  <image x:href='https://example.com/a.png' width='2' q:keep='1'/>\n"
      "  <other xmlns='urn:other'><inner/></other>\n"
      "</svg>";
  auto original = os::codec::parse_xml_tree(text, 1 << 20);
  ASSERT_TRUE(original);
  std::optional<std::string> written = without_foreign_images(*original);
  ASSERT_TRUE(written);
  auto again = os::codec::parse_xml_tree(*written, 1 << 20);
  ASSERT_TRUE(again) << again.error().text << "\n" << *written;
  // The loop pairs nodes by index, so the test stops here if the counts differ.
  ASSERT_EQ(again->nodes.size(), original->nodes.size()) << *written;
  for (size_t i = 0; i < original->nodes.size(); ++i) {
    const os::codec::XmlNode &a = original->nodes[i], &b = again->nodes[i];
    SCOPED_TRACE(a.name + a.text);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.ns, b.ns);
    EXPECT_EQ(a.text, b.text);
    std::vector<os::codec::XmlAttribute> kept;
    for (const auto& attr : a.attributes) {
      // Builds the expected list by leaving out the image's href. The rest is compared by
      // position, so the order of attributes must survive too.
      if (!(a.name == "image" && attr.name == "href")) kept.push_back(attr);
    }
    ASSERT_EQ(b.attributes.size(), kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
      EXPECT_EQ(b.attributes[k].name, kept[k].name);
      EXPECT_EQ(b.attributes[k].ns, kept[k].ns);
      EXPECT_EQ(b.attributes[k].value, kept[k].value);
    }
  }
  // A document whose images may all be drawn is not written again.
  auto plain = os::codec::parse_xml_tree("<svg xmlns='http://www.w3.org/2000/svg'><image/></svg>", 1 << 20);
  // This image has no href at all, which counts as nothing to leave out.
  ASSERT_TRUE(plain);
  EXPECT_FALSE(without_foreign_images(*plain));
}

}  // namespace
}  // namespace qel_core::paint
