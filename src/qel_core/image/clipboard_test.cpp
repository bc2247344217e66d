/*
 * Builds image headers by hand in zero-filled byte vectors and checks the format and pixel size
 * read back from them. The helpers write numbers at fixed offsets in the byte order a format uses,
 * and the tests then shorten a buffer or change one byte to pin where the reader must refuse. The
 * size limit is probed from both sides for a big-endian and a little-endian format.
 */
#include "qel_core/image/clipboard.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel_core::image {
namespace {

using Buf = std::vector<uint8_t>;

Buf with(Buf b, size_t size) {
  b.resize(size, 0);
  return b;
}
void put_be16(Buf& b, size_t at, uint16_t v) {
  b[at] = v >> 8;
  b[at + 1] = v & 0xFF;
}
// The buffer must already reach at + 4, since the indexing does not grow or check it.
void put_le32(Buf& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

TEST(SniffImageType, RecognisesTheLeadingBytes) {
  struct Case {
    Buf bytes;
    std::optional<std::string_view> mime;
  } cases[] = {
      {{0x89, 'P', 'N', 'G'}, kPng},
      {{0xFF, 0xD8, 0xFF}, kJpeg},
      {{'G', 'I', 'F', '8'}, kGif},
      {{'B', 'M'}, kBmp},
      {{'B', 'X', 'I', 'I'}, std::nullopt},
      {{'I', 'I', 0x2A, 0x00}, kTiff},
      {{'M', 'M', 0x00, 0x2A}, kTiff},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, kWebp},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, std::nullopt},
      {{0x89}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sniff_image_type(c.bytes), c.mime);
}

TEST(SniffImage, ReadsHeaderSizes) {
  Buf png = with({0x89, 'P', 'N', 'G'}, 24);
  // put_le32 stores the lowest byte first, so the constant is written reversed: 0x2C010000 lands
  // as 00 00 01 2C, which a big-endian reader takes as 300.
  put_le32(png, 16, 0x2C010000);  // big-endian 300
  put_le32(png, 20, 0xC8000000);  // big-endian 200
  auto p = sniff_image(png);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->mime, kPng);
  EXPECT_EQ(p->width, 300u);
  EXPECT_EQ(p->height, 200u);
  EXPECT_EQ(p->bytes.data(), png.data());
  // The height fills bytes 20 to 23, so 23 bytes cut off its last byte.
  EXPECT_FALSE(sniff_image(Buf(png.begin(), png.begin() + 23)));

  Buf gif = with({'G', 'I', 'F', '8', '9', 'a', 0x20, 0x01, 0x10, 0x00}, 10);
  EXPECT_EQ(sniff_image(gif)->width, 288u);
  EXPECT_EQ(sniff_image(gif)->height, 16u);

  Buf bmp = with({'B', 'M'}, 26);
  put_le32(bmp, 18, 640);
  // A BMP with a negative height stores its rows from the top down; the size reported is the
  // magnitude, 100.
  put_le32(bmp, 22, static_cast<uint32_t>(-100));
  EXPECT_EQ(sniff_image(bmp)->width, 640u);
  EXPECT_EQ(sniff_image(bmp)->height, 100u);

  // The type is recognisable here, but no frame header follows to give a size.
  EXPECT_FALSE(sniff_image(Buf{0xFF, 0xD8, 0xFF}));
  EXPECT_FALSE(sniff_image(Buf{'I', 'I', 0x2A, 0x00, 0, 0, 0, 0}));  // no size reader
}

TEST(SniffImage, RefusesASideOverTheLargestSignedNumber) {
  const auto png = [](uint32_t width, uint32_t height) {
    Buf b = with({0x89, 'P', 'N', 'G'}, 24);
    for (int i = 0; i < 4; ++i) {
      b[16 + i] = (width >> (24 - 8 * i)) & 0xFF;
      b[20 + i] = (height >> (24 - 8 * i)) & 0xFF;
    }
    return b;
  };
  const auto bmp = [](uint32_t width, uint32_t height) {
    Buf b = with({'B', 'M'}, 26);
    put_le32(b, 18, width);
    put_le32(b, 22, height);
    return b;
  };
  // 2147483647 passes and one more does not. A BMP side is signed, so the width -2147483647 is
  // accepted with its magnitude.
  constexpr uint32_t kMax = 0x7FFFFFFF;
  const struct Case {
    Buf bytes;
    bool sized;
  } cases[] = {
      {png(kMax, 1), true},
      {png(kMax + 1, 1), false},
      {png(1, kMax + 1), false},
      {png(0xFFFFFFFF, 1), false},
      {bmp(static_cast<uint32_t>(-static_cast<int32_t>(kMax)), 1), true},
      {bmp(0x80000000, 1), false},  // INT32_MIN: its magnitude is 2^31
      {bmp(1, 0x80000000), false},
  };
  for (const Case& c : cases) {
    const auto sniffed = sniff_image(c.bytes);
    EXPECT_EQ(sniffed.has_value(), c.sized) << &c - cases;
    // Each accepted case has kMax as its width, so one expectation serves them all.
    if (sniffed) EXPECT_EQ(sniffed->width, kMax);
  }
}

Buf webp(char variant, size_t size) {
  Buf b = with({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', static_cast<uint8_t>(variant)},
               size);
  return b;
}

TEST(SniffImage, WebpVariants) {
  Buf x = webp('X', 30);
  // Bytes 25 and 26 stay zero, so the stored 99 gives a width of 100.
  x[24] = 99;  // width - 1, 24-bit
  x[27] = 0x0F;
  x[28] = 0x01;  // height - 1 = 0x010F
  EXPECT_EQ(sniff_image(x)->width, 100u);
  EXPECT_EQ(sniff_image(x)->height, 0x110u);
  EXPECT_FALSE(sniff_image(webp('X', 29)));

  Buf l = webp('L', 25);
  // The lossless header packs both sides less one into 14 bits each, width lowest: 199 gives 200
  // and 49 gives 50.
  put_le32(l, 21, (49u << 14) | 199u);
  EXPECT_EQ(sniff_image(l)->width, 200u);
  EXPECT_EQ(sniff_image(l)->height, 50u);

  Buf lossy = webp(' ', 30);
  lossy[26] = 0x40;
  // The two top bits are not part of the width; read unmasked it would be 49472 instead of 320.
  lossy[27] = 0xC1;  // 0xC140 & 0x3FFF = 0x0140
  lossy[28] = 0x20;
  EXPECT_EQ(sniff_image(lossy)->width, 0x140u);
  EXPECT_EQ(sniff_image(lossy)->height, 0x20u);
  EXPECT_FALSE(sniff_image(webp('?', 30)));
}

TEST(SniffImage, JpegWalksSegmentsToTheFrameHeader) {
  Buf j = with({0xFF, 0xD8, 0xFF, 0xE0}, 40);
  // The length counts its own two bytes, so the walk goes from 4 to 4 + 16 = 20, where the next
  // marker must stand.
  put_be16(j, 4, 16);  // application segment of length 16
  j[20] = 0xFF;
  j[21] = 0xC0;
  put_be16(j, 22, 17);
  j[24] = 8;
  put_be16(j, 25, 480);  // height
  // The width takes bytes 27 and 28, so the 27-byte copy below ends just before it.
  put_be16(j, 27, 640);  // width
  auto s = sniff_image(j);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width, 640u);
  EXPECT_EQ(s->height, 480u);

  // The walk must stay inside the buffer.
  EXPECT_FALSE(sniff_image(Buf(j.begin(), j.begin() + 27)));
  Buf not_marker = j;
  not_marker[20] = 0x00;
  EXPECT_FALSE(sniff_image(not_marker));
  Buf huffman = j;
  // The length 17 at byte 22 leads to byte 39, the last of the 40, where no marker fits.
  huffman[21] = 0xC4;  // not a frame header: walks on, then runs out
  EXPECT_FALSE(sniff_image(huffman));
}

}  // namespace
}  // namespace qel_core::image
