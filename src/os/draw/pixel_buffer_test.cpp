// Pixel buffers that keep their rows' runs instead of their memory, and
// read the same afterwards.
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os/draw/bitmap.h"

namespace os::draw {
namespace {

constexpr uint32_t kWidth = 32, kHeight = 4;

std::vector<uint32_t> pixels_of(PixelBuffer& buffer) {
  const PixelView v = buffer.view();
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < v.height; ++y) {
    for (uint32_t x = 0; x < v.width; ++x) out.push_back(v.pixel(x, y));
  }
  return out;
}

// The rows as read_row gives them.
std::vector<uint32_t> rows_of(const PixelBuffer& buffer) {
  std::vector<uint32_t> out(kWidth * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y) buffer.read_row(y, reinterpret_cast<uint8_t*>(out.data() + y * kWidth));
  return out;
}

void set_pixel(PixelBuffer& buffer, uint32_t x, uint32_t y, uint32_t value) {
  std::memcpy(buffer.view().row(y) + x * 4, &value, 4);
}

TEST(PixelBufferTest, RowsOfLongRunsArePackedAndReadAsTheyWere) {
  struct Case {
    const char* name;
    bool opaque;
    std::function<void(PixelBuffer&)> draw;
    bool packs;
  };
  const Case cases[] = {
      {"opaque black", true, [](PixelBuffer&) {}, true},
      {"transparent black", false, [](PixelBuffer&) {}, true},
      {"a box and a pixel apart in the last row's last pixel", true,
       [](PixelBuffer& b) {
         for (uint32_t y = 1; y < 3; ++y) {
           for (uint32_t x = 4; x < 20; ++x) set_pixel(b, x, y, 0xFF2050A0u);
         }
         set_pixel(b, kWidth - 1, kHeight - 1, 0x80102030u);
       },
       true},
      {"runs of 1, 3, 5, 6 and 17 pixels: ends between steps of four", false,
       [](PixelBuffer& b) {
         const uint32_t ends[] = {1, 4, 9, 15, 32};
         uint32_t x = 0;
         for (uint32_t run = 0; run < 5; ++run) {
           for (; x < ends[run]; ++x) set_pixel(b, x, 1, 0xFF000000u + run * 0x111111u);
         }
       },
       true},
      {"rows repeated, then apart in their last pixel or like the row two above", true,
       [](PixelBuffer& b) {
         for (const uint32_t y : {0u, 1u, 3u}) {
           for (uint32_t x = 3; x < 9; ++x) set_pixel(b, x, y, 0xFF2050A0u);
         }
         set_pixel(b, kWidth - 1, 2, 0xFF0000FFu);
       },
       true},
      {"rows of five runs, all alike: together past a quarter of the bytes, held once", true,
       [](PixelBuffer& b) {
         for (uint32_t y = 0; y < kHeight; ++y) {
           for (const uint32_t x : {4u, 12u}) set_pixel(b, x, y, 0xFFFFFFFFu);
         }
       },
       true},
      {"every other pixel apart", true,
       [](PixelBuffer& b) {
         for (uint32_t y = 0; y < kHeight; ++y) {
           for (uint32_t x = 0; x < kWidth; x += 2) set_pixel(b, x, y, 0xFFFFFFFFu);
         }
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PixelBuffer buffer(kWidth, kHeight, c.opaque);
    c.draw(buffer);
    const std::vector<uint32_t> before = pixels_of(buffer);
    EXPECT_EQ(buffer.pack(), c.packs);
    EXPECT_EQ(buffer.packed(), c.packs);
    EXPECT_EQ(rows_of(buffer), before);
    EXPECT_EQ(buffer.packed(), c.packs) << "reading rows makes no memory";
    for (uint32_t y = 0; y < kHeight && c.packs; ++y) {
      const bool same = y > 0 && std::equal(before.begin() + y * kWidth, before.begin() + (y + 1) * kWidth,
                                            before.begin() + (y - 1) * kWidth);
      EXPECT_EQ(buffer.packed_row_repeats(y), same) << "row " << y;
    }
    EXPECT_EQ(pixels_of(buffer), before) << "the pixels read as they were";
    EXPECT_FALSE(buffer.packed()) << "a view makes the memory again";
    EXPECT_FALSE(buffer.packed_row_repeats(1)) << "only a packed buffer's rows are told";
  }
}

TEST(PixelBufferTest, PixelsMadeAgainTakeWritesAndAPackedCopyIsItsOwn) {
  PixelBuffer buffer(kWidth, kHeight, true);
  EXPECT_FALSE(buffer.packed_copy()) << "only a packed buffer has a packed copy";
  ASSERT_TRUE(buffer.pack());
  Ref<PixelBuffer> copy = buffer.packed_copy();
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->packed());
  set_pixel(*copy, 1, 1, 0xFF0000FFu);
  std::vector<uint32_t> want(kWidth * kHeight, 0xFF000000u);
  EXPECT_EQ(rows_of(buffer), want) << "the copy's pixels are its own";
  want[kWidth + 1] = 0xFF0000FFu;
  EXPECT_EQ(pixels_of(*copy), want);
  ASSERT_TRUE(copy->pack()) << "a buffer made again packs once more";
  EXPECT_EQ(rows_of(*copy), want);
}

// A pack that leaves its memory to the caller: the buffer reads from its
// runs at once, and the memory stays the caller's until released; a pack
// that fails leaves none, and the memory of another pack is released when
// it takes the holder's place.
TEST(PixelBufferTest, APackCanLeaveItsMemoryToTheCaller) {
  constexpr uint32_t kSide = 256;  // mapped on its own
  constexpr size_t kBytes = size_t{kSide} * kSide * 4;
  PackedPixelMemory memory;
  {
    PixelBuffer striped(kSide, kSide, true);
    for (uint32_t y = 0; y < kSide; ++y) {
      for (uint32_t x = y % 2; x < kSide; x += 2) set_pixel(striped, x, y, 0xFFFFFFFFu);
    }
    EXPECT_FALSE(striped.pack(&memory)) << "too many runs";
    EXPECT_FALSE(striped.packed());
    EXPECT_EQ(memory.bytes(), 0u);
  }
  PixelBuffer first(kSide, kSide, true);
  set_pixel(first, 7, 9, 0xFF336699u);
  const std::vector<uint32_t> want = pixels_of(first);
  ASSERT_TRUE(first.pack(&memory));
  EXPECT_TRUE(first.packed());
  ASSERT_EQ(memory.bytes(), kBytes);
  PixelBuffer second(kSide, kSide, false);
  ASSERT_TRUE(second.pack(&memory)) << "the first pack's memory is released for the second's";
  EXPECT_EQ(memory.bytes(), kBytes);
  memory.release();
  EXPECT_EQ(memory.bytes(), 0u);
  memory.release();
  EXPECT_EQ(pixels_of(first), want) << "the pixels are made again from the runs";
  EXPECT_EQ(pixels_of(second), std::vector<uint32_t>(size_t{kSide} * kSide, 0u));
}

TEST(PixelBufferTest, ViewsTakenOnSeveralThreadsAtOnceShareTheSamePixels) {
  PixelBuffer buffer(64, 64, true);
  set_pixel(buffer, 63, 63, 0xFF336699u);
  ASSERT_TRUE(buffer.pack());
  std::vector<uint8_t*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = buffer.view().data; });
  for (std::thread& t : threads) t.join();
  for (uint8_t* data : seen) EXPECT_EQ(data, seen.front());
  EXPECT_EQ(buffer.view().pixel(63, 63), 0xFF336699u);
  EXPECT_EQ(buffer.view().pixel(62, 63), 0xFF000000u);
}

// Every pixel of a new buffer is transparent black, or opaque black for an
// opaque one, whatever memory it is made in: a small buffer's own (not
// zeroed for an opaque one), a mapped range, or a prepared one.
TEST(PixelBufferTest, ANewBufferStartsBlack) {
  struct Case {
    const char* name;
    uint32_t width, height;
    bool prepared;
  };
  const Case cases[] = {
      {"small, a width of no whole step", 13, 5, false},
      {"mapped on its own", 300, 257, false},
      {"in prepared memory", 300, 257, true},
  };
  for (const Case& c : cases) {
    for (const bool opaque : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (opaque ? ", opaque" : ", transparent"));
      if (c.prepared) prepare_pixel_memory(c.width, c.height);
      PixelBuffer buffer(c.width, c.height, opaque);
      const uint32_t want = opaque ? 0xFF000000u : 0u;
      const PixelView v = buffer.view();
      size_t wrong = 0;
      for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < c.width; ++x) wrong += v.pixel(x, y) != want ? 1 : 0;
      }
      EXPECT_EQ(wrong, 0u);
      EXPECT_EQ(drop_prepared_pixel_memory(), 0u) << "the buffer took the prepared memory";
    }
  }
}

// How many of the pages under `v`'s pixels are resident.
size_t resident_pages(const PixelView& v) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t bytes = static_cast<size_t>(v.stride) * v.height;
  std::vector<unsigned char> in((bytes + page - 1) / page);
  if (mincore(v.data, bytes, in.data()) != 0) return 0;
  return static_cast<size_t>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; }));
}

// Memory prepared for a size is resident before the buffer of that size
// is made, which takes it (zeroed as any new buffer); a buffer of another
// size allocates its own, and what no buffer took is given back.
TEST(PixelBufferTest, PreparedMemoryIsTakenOnlyByABufferOfItsSize) {
  constexpr uint32_t kSide = 512;  // 1 MiB of pixels: mapped on their own
  constexpr size_t kBytes = size_t{kSide} * kSide * 4;
  struct Case {
    const char* name;
    uint32_t prepared_width;  // 0: nothing prepared
    uint32_t width;           // the buffer then made
    bool resident;            // its pages are in place before any write
    size_t left;              // the bytes given back afterwards
  };
  const Case cases[] = {
      {"the prepared size", kSide, kSide, true, 0},
      {"another size", kSide, kSide / 2, false, kBytes},
      {"nothing prepared", 0, kSide, false, 0},
      {"too small to be mapped on its own", 16, 16, false, 0},
  };
  (void)drop_prepared_pixel_memory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepared_width != 0) prepare_pixel_memory(c.prepared_width, c.prepared_width);
    {
      PixelBuffer buffer(c.width, c.width, false);
      const PixelView v = buffer.view();
      if (c.width == kSide) {
        const size_t pages = kBytes / static_cast<size_t>(sysconf(_SC_PAGESIZE));
        EXPECT_EQ(resident_pages(v) == pages, c.resident);
      }
      EXPECT_TRUE(std::all_of(v.data, v.data + size_t{v.stride} * v.height, [](uint8_t b) { return b == 0; }))
          << "a new buffer starts transparent black";
    }
    EXPECT_EQ(drop_prepared_pixel_memory(), c.left);
  }
}

// Memory prepared with a fill goes only to a buffer that may start with
// any pixels, which then holds the fill and tells it once; a buffer that
// must start black maps its own and leaves the range to the next.
TEST(PixelBufferTest, PreparedFillGoesOnlyToABufferThatMayStartWithAnyPixels) {
  constexpr uint32_t kSide = 512;
  constexpr size_t kBytes = size_t{kSide} * kSide * 4;
  constexpr uint32_t kWhite = 0xFFFFFFFFu, kHalf = 0x80402010u;
  struct Case {
    const char* name;
    std::optional<uint32_t> fill;  // none: nothing prepared
    bool opaque;
    PixelStart start;
    uint32_t pixels;                   // what every pixel holds
    std::optional<uint32_t> untouched;  // what the buffer tells
    size_t left;                        // the prepared bytes no buffer took
  };
  const Case cases[] = {
      {"a zeroed start", kWhite, false, PixelStart::zeroed, 0u, std::nullopt, kBytes},
      {"an opaque black start", kWhite, true, PixelStart::zeroed, 0xFF000000u, std::nullopt, kBytes},
      {"any start", kWhite, false, PixelStart::any, kWhite, kWhite, 0},
      {"any start, opaque", kWhite, true, PixelStart::any, kWhite, kWhite, 0},
      {"any start, opaque, a translucent fill", kHalf, true, PixelStart::any, 0xFF000000u, std::nullopt, 0},
      {"any start, nothing prepared", std::nullopt, false, PixelStart::any, 0u, std::nullopt, 0},
  };
  (void)drop_prepared_pixel_memory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fill) prepare_pixel_memory(kSide, kSide, c.fill);
    {
      PixelBuffer buffer(kSide, kSide, c.opaque, c.start);
      EXPECT_EQ(buffer.take_untouched_value(), c.untouched);
      EXPECT_EQ(buffer.take_untouched_value(), std::nullopt) << "told once";
      const PixelView v = buffer.view();
      size_t wrong = 0;
      for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) wrong += v.pixel(x, y) != c.pixels ? 1 : 0;
      }
      EXPECT_EQ(wrong, 0u);
    }
    EXPECT_EQ(drop_prepared_pixel_memory(), c.left);
  }
  // A view may be written through: after one the value is not told.
  prepare_pixel_memory(kSide, kSide, kWhite);
  PixelBuffer viewed(kSide, kSide, false, PixelStart::any);
  (void)viewed.view();
  EXPECT_EQ(viewed.take_untouched_value(), std::nullopt);
}

}  // namespace
}  // namespace os::draw
