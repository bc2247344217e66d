/*
 * Checks which sources prepare_source rewrites, which it hands back untouched, and where
 * natural_size takes its answer from. Inputs are built in memory, so neither files nor network are
 * needed. The expected key URLs are literal, so a change in how keys are made shows up here.
 */
#include "qel_core/messages/image_prepare.h"

#include <gtest/gtest.h>

#include <string>

#include "qel_core/url/data_key.h"

namespace qel_core::messages {
namespace {

std::shared_ptr<ImageSource> source_of(std::string url) {
  auto s = std::make_shared<ImageSource>();
  s->url = std::move(url);
  return s;
}

TEST(ImagePrepare, InlineContentIsKeyedByItsTypeAndDigest) {
  // The first bytes of a 2 x 3 PNG, as base64.
  const SharedSource png = prepare_source(source_of("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAA="));
  EXPECT_EQ(png->url, "data:image/png;qel-key=a6167f34f18f4427f0bc7dd071843ed1");
  ASSERT_NE(png->bytes, nullptr);
  // 40 base64 characters with one "=" of padding give 30 - 1 = 29 bytes: the 8-byte signature, 8
  // bytes of chunk length and type, and the 13-byte IHDR data.
  EXPECT_EQ(png->bytes->size(), 29u);
  EXPECT_EQ(natural_size(*png), (std::pair<float, float>{2, 3}));
  // Percent-encoded text; the type is cut at its first ";".
  const SharedSource text = prepare_source(source_of("data:text/plain;charset=utf-8,hi%20there"));
  EXPECT_EQ(text->url, "data:text/plain;qel-key=9b96a1fe1d548cbbc960cc6a0286668f");
  EXPECT_EQ(std::string(text->bytes->begin(), text->bytes->end()), "hi there");
  EXPECT_EQ(url::data_key_url("", {}), "data:;qel-key=e3b0c44298fc1c149afbf4c8996fb924");
}

TEST(ImagePrepare, OtherSourcesStayAndBrokenInlineContentIsEmptied) {
  // An upper-case scheme, a text shorter than the prefix and an empty URL all miss the "data:"
  // match.
  for (const char* kept : {"https://example.com/a.png", "DATA:image/png;base64,AAAA", "dat", ""}) {
    const SharedSource s = source_of(kept);
    // This compares pointers, so an equal copy would fail: the very same record must come back.
    EXPECT_EQ(prepare_source(s), s) << kept;
  }
  auto with_bytes = std::make_shared<ImageSource>();
  with_bytes->url = "data:image/png;base64,AAAA";
  with_bytes->bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1});
  // The URL alone would qualify for decoding; the bytes already attached are what stop it.
  EXPECT_EQ(prepare_source(with_bytes), with_bytes);
  for (const char* broken : {"data:image/png;base64,@@@", "data:no-comma"}) {
    auto s = source_of(broken);
    // A marker value, to see that the emptied source is a copy of this one and not a fresh record.
    s->variants = 3;
    const SharedSource emptied = prepare_source(s);
    EXPECT_EQ(emptied->url, "data:,") << broken;
    EXPECT_EQ(emptied->bytes, nullptr);
    EXPECT_EQ(emptied->variants, 3);  // the other fields are kept
  }
}

TEST(ImagePrepare, NaturalSizeIsTheGivenSizeElseTheDecodedPictures) {
  // Taking a string_view keeps the zero bytes inside the PNG header, since its length does not
  // come from a terminator.
  const auto bytes_of = [](std::string_view text) {
    return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
  };
  using namespace std::string_literals;
  // The first bytes of a 2 x 3 PNG.
  const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x02\0\0\0\x03\x08\x06\0\0\0"s;
  struct Case {
    const char* name;
    std::optional<ImageSize> size;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::optional<std::pair<float, float>> expected;
  } cases[] = {
      {"the given size, the bytes not read", ImageSize{10, 20}, bytes_of("not a picture"), std::pair{10.f, 20.f}},
      {"a raster's pixels", std::nullopt, bytes_of(png), std::pair{2.f, 3.f}},
      {"an SVG document's size as written", std::nullopt,
       bytes_of(R"(<svg xmlns="http://www.w3.org/2000/svg" width="12.5" height="7.25"/>)"), std::pair{12.5f, 7.25f}},
      {"bytes that are no picture", std::nullopt, bytes_of("not a picture"), std::nullopt},
      {"no bytes and no size", std::nullopt, nullptr, std::nullopt},
  };
  // The URL is the same in each case, so the results can differ only through `size` and `bytes`.
  for (const Case& c : cases) {
    ImageSource source;
    source.url = "asset:/a.png";
    source.size = c.size;
    source.bytes = c.bytes;
    EXPECT_EQ(natural_size(source), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace qel_core::messages
