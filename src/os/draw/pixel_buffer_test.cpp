// Pixel buffers that give their memory back while every pixel holds one
// value, and read the same afterwards.
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/draw/bitmap.h"

namespace os::draw {
namespace {

std::vector<uint32_t> pixels_of(PixelBuffer& buffer) {
  const PixelView v = buffer.view();
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < v.height; ++y) {
    for (uint32_t x = 0; x < v.width; ++x) out.push_back(v.pixel(x, y));
  }
  return out;
}

void set_pixel(PixelBuffer& buffer, uint32_t x, uint32_t y, uint32_t value) {
  std::memcpy(buffer.view().row(y) + x * 4, &value, 4);
}

TEST(PixelBufferTest, OnlyABufferOfOneValueGivesItsMemoryBack) {
  struct Case {
    const char* name;
    bool opaque;
    int odd_x, odd_y;   // a pixel set apart; -1: none
    bool released;
    uint32_t uniform;
  };
  const Case cases[] = {
      {"opaque black", true, -1, -1, true, 0xFF000000u},
      {"transparent black", false, -1, -1, true, 0u},
      {"one pixel apart in the first row", true, 3, 0, false, 0},
      {"one pixel apart in the last row's last pixel", true, 4, 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PixelBuffer buffer(5, 3, c.opaque);
    if (c.odd_x >= 0) set_pixel(buffer, c.odd_x, c.odd_y, 0xFF102030u);
    const std::vector<uint32_t> before = pixels_of(buffer);
    EXPECT_EQ(buffer.release_if_uniform(), c.released);
    EXPECT_EQ(buffer.uniform().has_value(), c.released);
    if (c.released) EXPECT_EQ(*buffer.uniform(), c.uniform);
    EXPECT_EQ(pixels_of(buffer), before) << "the pixels read as they were";
    EXPECT_FALSE(buffer.uniform()) << "a view makes the memory again";
  }
}

TEST(PixelBufferTest, PixelsMadeAgainTakeWritesAndCanBeGivenBackOnceMore) {
  PixelBuffer buffer(4, 2, PixelBuffer::Uniform{0xFFFFFFFFu});
  ASSERT_EQ(buffer.uniform(), 0xFFFFFFFFu);
  EXPECT_EQ(buffer.view().stride, 16u);
  set_pixel(buffer, 1, 1, 0xFF0000FFu);
  EXPECT_FALSE(buffer.release_if_uniform());
  std::vector<uint32_t> want(8, 0xFFFFFFFFu);
  want[5] = 0xFF0000FFu;
  EXPECT_EQ(pixels_of(buffer), want);
  set_pixel(buffer, 1, 1, 0xFFFFFFFFu);
  EXPECT_TRUE(buffer.release_if_uniform());
  EXPECT_EQ(buffer.uniform(), 0xFFFFFFFFu);
}

TEST(PixelBufferTest, ViewsTakenOnSeveralThreadsAtOnceShareTheSamePixels) {
  PixelBuffer buffer(64, 64, PixelBuffer::Uniform{0xFF336699u});
  std::vector<uint8_t*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = buffer.view().data; });
  for (std::thread& t : threads) t.join();
  for (uint8_t* data : seen) EXPECT_EQ(data, seen.front());
  EXPECT_EQ(buffer.view().pixel(63, 63), 0xFF336699u);
}

}  // namespace
}  // namespace os::draw
