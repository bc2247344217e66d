/*
 * Runs `open` over GIFs made by the test writer and a WebP encoded on the spot, covering its three
 * outcomes: frames, none and an error. The outer expected is asserted before the inner optional,
 * because reading a value from a failed result would be undefined.
 */
#include "qel_core/image/animation.h"

#include <webp/encode.h>

#include <gtest/gtest.h>

#include "os/codec/testing/gif_writer.h"

namespace qel_core::image::animation {
namespace {

using os::codec::AnimationStep;
using os::codec::testing::GifFrame;
using os::codec::testing::gif_of;

const std::vector<GifFrame> kTwoFrames = {{0, 0, 2, 1, {0, 1}}, {0, 0, 2, 1, {1, 0}}};

TEST(AnimationOpenTest, GifLoopCountsPlayTheFirstTimeAndTheirRepetitions) {
  struct Case {
    const char* name;
    // The count as written in the file, where n stands for n repetitions; 65535 is the largest
    // that its 16 bits can hold.
    int netscape;  // -1: no NETSCAPE2.0 extension
    uint32_t loop_count;
  } cases[] = {
      {"no extension plays endlessly", -1, 0},
      {"a count of 0 plays endlessly", 0, 0},
      {"a count of 2 plays three times", 2, 3},
      {"the largest count", 65535, 65536},
  };
  for (const Case& c : cases) {
    auto opened = open(gif_of(2, 1, kTwoFrames, c.netscape), kGif);
    ASSERT_TRUE(opened.has_value()) << c.name << ": " << opened.error();
    ASSERT_TRUE(opened->has_value()) << c.name;
    EXPECT_EQ((*opened)->loop_count, c.loop_count) << c.name;
  }
}

TEST(AnimationOpenTest, AOneImageGifOpensWithOneFrame) {
  auto opened = open(gif_of(2, 1, {{0, 0, 2, 1, {0, 1}}}), kGif);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  ASSERT_TRUE(opened->has_value());
  // The reference borrows from `opened`, which therefore has to stay alive through both steps.
  os::codec::AnimationSource& source = *(*opened)->source;
  EXPECT_EQ(source.next().kind, AnimationStep::Kind::frame);
  EXPECT_EQ(source.next().kind, AnimationStep::Kind::end);
}

TEST(AnimationOpenTest, AStillWebpIsNoneAndOtherCodesAreRefused) {
  // Four RGBA pixels in two rows; a row takes 2 * 4 = 8 bytes, the stride given to the encoder.
  const uint8_t pixels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(pixels, 2, 2, 8, &out);
  ASSERT_GT(size, 0u);
  // The bytes are copied out first, since WebPFree releases the encoder's buffer.
  const std::vector<uint8_t> still(out, out + size);
  WebPFree(out);
  auto none = open(still, kWebp);
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_FALSE(none->has_value());

  const std::vector<uint8_t> gif = gif_of(2, 1, kTwoFrames);
  // These codes lie just outside the accepted 2 and 3, plus both ends of the byte range.
  for (uint8_t code : {0, 1, 4, 255}) {
    auto refused = open(gif, code);
    ASSERT_FALSE(refused.has_value()) << int{code};
    EXPECT_EQ(refused.error(), "not an animation format") << int{code};
  }
  // A GIF's bytes named WebP, and bytes of no image: the decoder's words.
  EXPECT_FALSE(open(gif, kWebp).has_value());
  auto broken = open(std::vector<uint8_t>{'G', 'I', 'F', '8'}, kGif);
  ASSERT_FALSE(broken.has_value());
  EXPECT_FALSE(broken.error().empty());
}

}  // namespace
}  // namespace qel_core::image::animation
