#include <png.h>
#include <zlib.h>

#include <atomic>
#include <csetjmp>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "os/codec/frame_png.h"
#include "os/draw/bitmap.h"
#include "os/codec/testing/image_bytes.h"
#include "os/codec/testing/png_writer.h"

namespace os::codec {
namespace {

// A w x h straight BGRA frame whose pixels encode their own coordinates and
// a varying alpha.
Frame pattern(uint32_t w, uint32_t h, uint32_t pad = 0) {
  Frame f;
  f.width = w;
  f.height = h;
  f.stride = w * 4 + pad;
  f.format = PixelFormat::bgra_straight;
  f.pixels.assign(static_cast<size_t>(f.stride) * h, 0xEE);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = f.pixels.data() + y * f.stride + x * 4;
      p[0] = static_cast<uint8_t>(x * 7);
      p[1] = static_cast<uint8_t>(y * 13);
      p[2] = static_cast<uint8_t>(x + y);
      p[3] = static_cast<uint8_t>((x * 31 + y * 17) & 0xFF);
    }
  }
  return f;
}

TEST(PngTest, RoundTripKeepsEveryPixelAndSwapsToRgba) {
  for (auto [w, h, pad] : {std::tuple{1u, 1u, 0u}, {17u, 5u, 12u}, {64u, 33u, 0u}}) {
    const Frame in = pattern(w, h, pad);
    auto png = encode_png(in);
    ASSERT_TRUE(png.has_value());
    auto out = decode_raster(*png);
    ASSERT_TRUE(out.has_value()) << out.error();
    ASSERT_EQ(out->width, w);
    ASSERT_EQ(out->height, h);
    EXPECT_EQ(out->format, PixelFormat::rgba_straight);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* a = in.pixels.data() + y * in.stride + x * 4;
        const uint8_t* b = out->pixels.data() + y * out->stride + x * 4;
        ASSERT_TRUE(a[2] == b[0] && a[1] == b[1] && a[0] == b[2] && a[3] == b[3]) << w << "x" << h << " at " << x
                                                                                  << "," << y;
      }
    }
  }
}

TEST(PngTest, EncodeRefusesPremultipliedAndShortInput) {
  Frame premultiplied = pattern(2, 2);
  premultiplied.format = PixelFormat::bgra_premultiplied;
  EXPECT_EQ(encode_png(premultiplied).error().hr, E_INVALIDARG);
  Frame short_rows = pattern(4, 4);
  short_rows.pixels.resize(short_rows.pixels.size() - 1);
  EXPECT_EQ(encode_png(short_rows).error().hr, E_INVALIDARG);
  os::testing::fail_next(kFaultEncodePng, 1, static_cast<uint32_t>(WINCODEC_ERR_BADIMAGE.value));
  EXPECT_EQ(encode_png(pattern(1, 1)).error().hr, WINCODEC_ERR_BADIMAGE);
}

// A window frame's PNG holds the same pixels as the general encoder's, is
// no larger on a frame of flat areas and repeated rows, and is refused on
// the same input.
TEST(PngTest, FramePngsKeepEveryPixelAndTheEncodersChecks) {
  Frame flat;
  flat.width = 96;
  flat.height = 64;
  flat.stride = flat.width * 4;
  flat.pixels.resize(static_cast<size_t>(flat.stride) * flat.height);
  for (uint32_t y = 0; y < flat.height; ++y) {
    for (uint32_t x = 0; x < flat.width; ++x) {
      const bool box = (x / 8) % 2 == 0 && (y / 8) % 2 == 0;
      const uint8_t bgra[4] = {static_cast<uint8_t>(box ? 0x40 : 0xF0), 0x80, static_cast<uint8_t>(box ? 0x20 : 0xF0),
                               0xFF};
      std::memcpy(flat.pixels.data() + y * flat.stride + x * 4, bgra, 4);
    }
  }
  for (const Frame& in : {pattern(17, 5, 12), pattern(64, 33), flat}) {
    auto frame_png = encode_frame_png(FrameView{in.pixels, in.width, in.height, in.stride, in.format});
    auto general = encode_png(in);
    ASSERT_TRUE(frame_png.has_value());
    ASSERT_TRUE(general.has_value());
    auto a = decode_raster(*frame_png);
    auto b = decode_raster(*general);
    ASSERT_TRUE(a.has_value()) << a.error();
    ASSERT_TRUE(b.has_value()) << b.error();
    EXPECT_EQ(a->pixels, b->pixels) << in.width << "x" << in.height;
  }
  auto frame_png = encode_frame_png(FrameView{flat.pixels, flat.width, flat.height, flat.stride, flat.format});
  EXPECT_LE(frame_png->size(), encode_png(flat)->size());
  Frame short_rows = pattern(4, 4);
  short_rows.pixels.resize(short_rows.pixels.size() - 1);
  EXPECT_EQ(encode_frame_png(FrameView{short_rows.pixels, 4, 4, short_rows.stride, short_rows.format}).error().hr,
            E_INVALIDARG);
}

// Premultiplied frames, and frames read a row at a time, are written as
// the PNG of their straight copy byte for byte: each row is made straight
// (or read) on its own, and rows are still compared with the one above.
TEST(PngTest, FramePngsOfPremultipliedRowsAndOfRowReadersAreTheirStraightCopysBytes) {
  // The frame in `format`, each colour channel mapped with its alpha.
  auto with_channels = [](const Frame& in, PixelFormat format, uint8_t (*map)(uint8_t, uint8_t)) {
    Frame out = in;
    out.format = format;
    for (uint32_t y = 0; y < out.height; ++y) {
      for (uint32_t x = 0; x < out.width; ++x) {
        uint8_t* p = out.pixels.data() + static_cast<size_t>(y) * out.stride + x * 4;
        for (int c = 0; c < 3; ++c) p[c] = map(p[c], p[3]);
      }
    }
    return out;
  };
  // Premultiplied pixels from straight ones, as the compositor holds them.
  auto premultiply = [&](const Frame& straight) {
    return with_channels(straight, PixelFormat::bgra_premultiplied,
                         [](uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); });
  };
  // A card with a translucent shadow band and a transparent margin: repeated
  // rows, one-colour rows, and rows of the same colour at another alpha.
  const Frame card = testing::bgra_frame_of(40, 24, [](uint32_t x, uint32_t y) -> uint32_t {
    if (y < 3 || x < 2) return 0x00000000u;
    if (y >= 20) return (static_cast<uint32_t>(0x20 + 0x10 * (y - 20)) << 24) | 0x00203040u;
    return x < 30 ? 0xFFF4F5F7u : 0xC03B82F6u;
  });
  struct Case {
    const char* name;
    Frame premultiplied;
  };
  const Case cases[] = {
      {"a translucent card", premultiply(card)},
      {"alpha that differs in every pixel, rows padded", premultiply(pattern(17, 5, 12))},
      {"rows past the deflate window's reach", premultiply(pattern(9000, 3))},
      {"each row twice, translucent", premultiply(testing::bgra_frame_of(8, 9, [](uint32_t x, uint32_t y) {
         return (static_cast<uint32_t>(0x30 + 0x18 * (y / 2)) << 24) | (0x102030u * (x + 1));
       }))},
      // Opaque rows taken as they are beside rows with one pixel that is
      // not opaque at the start, inside or at the end of a group of four,
      // or in the odd pixels after the last group, some repeated.
      {"opaque rows with single translucent pixels", premultiply(testing::bgra_frame_of(
                                                        13, 12, [](uint32_t x, uint32_t y) -> uint32_t {
                                                          constexpr int32_t kAt[12] = {-1, 0, 3, 4, 6, 11,
                                                                                       12, 12, -1, 7, 7, -1};
                                                          const uint32_t colour = 0x00C08040u + 0x000B0503u * x;
                                                          if (static_cast<int32_t>(x) != kAt[y]) return 0xFF000000u | colour;
                                                          return (y == 7 ? 0x00000000u : 0x80000000u) | colour;
                                                        }))},
      {"every row opaque, as a window is", premultiply(testing::bgra_frame_of(37, 6, [](uint32_t x, uint32_t y) {
         return 0xFF000000u | (0x010203u * ((x * 5 + y) % 40));
       }))},
      // Large enough to be written in bands of rows (at 130, 260 and 390):
      // rows in threes, so that a band may start on a row that repeats the
      // one above, with translucent pixels in some.
      {"a frame written in bands", premultiply(testing::bgra_frame_of(1024, 520, [](uint32_t x, uint32_t y) {
         const uint32_t alpha = (y / 3) % 5 == 0 && x % 64 == 7 ? 0x80000000u : 0xFF000000u;
         return alpha | (0x030507u * ((x / 16 + y / 3) % 50));
       }))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame& in = c.premultiplied;
    const Frame straight = with_channels(in, PixelFormat::bgra_straight, unpremultiply);
    auto expected = encode_frame_png(FrameView{straight.pixels, straight.width, straight.height, straight.stride,
                                               straight.format});
    ASSERT_TRUE(expected.has_value());
    auto direct = encode_frame_png(FrameView{in.pixels, in.width, in.height, in.stride, in.format});
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(*direct, *expected);
    const auto read = [](const void* frame, uint32_t y, uint8_t* out) {
      const auto& f = *static_cast<const Frame*>(frame);
      std::memcpy(out, f.pixels.data() + static_cast<size_t>(y) * f.stride, static_cast<size_t>(f.width) * 4);
    };
    // Told which rows repeat, the writer skips reading them and writes the
    // same stream.
    const auto repeats = [](const void* frame, uint32_t y) {
      const auto& f = *static_cast<const Frame*>(frame);
      const uint8_t* row = f.pixels.data() + static_cast<size_t>(y) * f.stride;
      return std::memcmp(row, row - f.stride, static_cast<size_t>(f.width) * 4) == 0;
    };
    for (const Frame* source : {&in, &straight}) {
      for (const bool told : {false, true}) {
        auto rows = encode_frame_png(
            FrameRows{source->width, source->height, source->format, read, source, told ? +repeats : nullptr});
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ(*rows, *expected) << (source == &in ? "premultiplied rows" : "straight rows")
                                    << (told ? ", repeats told" : "");
      }
    }
  }
  const auto none = [](const void*, uint32_t, uint8_t*) {};
  EXPECT_EQ(encode_frame_png(FrameRows{0, 4, PixelFormat::bgra_straight, none, nullptr}).error().hr, E_INVALIDARG);
  EXPECT_EQ(encode_frame_png(FrameRows{4, 4, PixelFormat::bgra_straight, nullptr, nullptr}).error().hr, E_INVALIDARG);
}

// A packed buffer (a chain's first frame) is written from its runs as the
// PNG of its pixels, byte for byte, small or large enough for bands; a
// buffer holding its pixels is refused.
TEST(PngTest, PackedBuffersAreWrittenAsTheirPixels) {
  for (const auto [w, h] : {std::pair{40u, 30u}, std::pair{1024u, 520u}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    auto buffer = os::make_ref<draw::PixelBuffer>(w, h, true);
    const draw::PixelView v = buffer->view();
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        // Cells in rows of eight, so that many rows repeat the one above.
        const uint32_t pixel = x % 10 < 8 && y % 10 < 8 ? 0xFF000000u | (0x0A1B2Cu * ((x / 10 + y / 10) % 7))
                                                          : 0xFFFFFFFFu;
        std::memcpy(v.row(y) + x * 4, &pixel, 4);
      }
    }
    const std::vector<uint8_t> pixels(v.data, v.data + static_cast<size_t>(v.stride) * h);
    EXPECT_EQ(encode_packed_frame_png(*buffer, PixelFormat::bgra_straight).error().hr, E_INVALIDARG);
    const auto expected = encode_frame_png(FrameView{pixels, w, h, v.stride, PixelFormat::bgra_straight});
    ASSERT_TRUE(expected.has_value());
    ASSERT_TRUE(buffer->pack());
    const auto packed = encode_packed_frame_png(*buffer, PixelFormat::bgra_straight);
    ASSERT_TRUE(packed.has_value());
    EXPECT_EQ(*packed, *expected);
    EXPECT_TRUE(buffer->packed()) << "writing it made no pixels";
  }
}

// The frame writer's ways of writing a row (a whole repeated row, a run of
// one pixel, the pixel above, the last start of the same colour or of the
// same pair of pixels, literals),
// their long matches cut into pieces, and rows too long for the window's
// reach: each frame decodes to exactly its pixels, and frames of flat areas,
// repeated rows and repeated shapes are a small part of their raw size.
TEST(PngTest, FramePngsKeepEveryPixelOfEveryKindOfRow) {
  auto frame_of = [](uint32_t w, uint32_t h, auto colour) { return testing::bgra_frame_of(w, h, colour); };
  uint32_t seed = 12345;
  auto noise = [&seed](uint32_t, uint32_t) { return seed = seed * 1664525u + 1013904223u; };
  const uint32_t colours[8] = {0xFFEF4444, 0xFFF97316, 0xFFEAB308, 0xFF22C55E,
                               0xFF14B8A6, 0xFF3B82F6, 0x808B5CF6, 0x00EC4899};
  // Boxes of 8 x 8 pixels with 2-pixel gaps, colours in turn.
  auto boxes = [&colours](uint32_t x, uint32_t y) {
    if (x % 10 >= 8 || y % 10 >= 8) return 0xFFFFFFFFu;
    return colours[(x / 10 + y / 10) % 8];
  };
  struct Case {
    const char* name;
    Frame frame;
    // At most this part of the pixels' bytes (0: not checked).
    double at_most_of_raw;
  };
  Frame padded_rgba = frame_of(37, 9, boxes);
  padded_rgba.format = PixelFormat::rgba_straight;
  padded_rgba.stride = 37 * 4 + 20;
  padded_rgba.pixels.assign(static_cast<size_t>(padded_rgba.stride) * 9, 0x5A);
  for (uint32_t y = 0; y < 9; ++y) {
    for (uint32_t x = 0; x < 37; ++x) {
      const uint32_t c = noise(x, y) | (y % 3 == 0 ? 0u : 0xFF000000u);
      std::memcpy(padded_rgba.pixels.data() + y * padded_rgba.stride + x * 4, &c, 4);
    }
  }
  const std::vector<Case> cases{
      {"noise: literals only", frame_of(50, 20, noise), 0},
      {"one colour: runs and repeated rows", frame_of(300, 200, [](uint32_t, uint32_t) { return 0xFF102030u; }),
       0.01},
      {"boxes: runs, rows above, colours and pairs seen before", frame_of(400, 120, boxes), 0.015},
      {"each row the one above moved by a pixel", frame_of(97, 40, [&](uint32_t x, uint32_t y) {
         return colours[((x + y) / 5) % 8];
       }),
       0.15},
      {"a run of 65 pixels: a 260-byte match", frame_of(66, 3, [](uint32_t x, uint32_t y) {
         return x == 0 ? 0xFF000000u + y : 0xFFABCDEFu;
       }),
       0},
      {"repeated rows of 517 bytes", frame_of(129, 5, [](uint32_t x, uint32_t) { return x % 3 == 0 ? 0xFF0000FFu : 0xFF00FF00u; }),
       0},
      {"repeated rows at the window's reach", frame_of(8191, 3, [](uint32_t x, uint32_t) {
         return x < 4000 ? 0xFF112233u : 0xFF445566u;
       }),
       0.01},
      {"rows past the window's reach", frame_of(8193, 3, [](uint32_t x, uint32_t y) {
         return x == 8192 ? 0xFF000000u + y : 0xFF778899u;
       }),
       0.01},
      {"one pixel wide, rows repeated and not", frame_of(1, 6, [](uint32_t, uint32_t y) { return 0xFF000000u | (y / 2); }),
       0},
      {"one pixel", frame_of(1, 1, [](uint32_t, uint32_t) { return 0x12345678u; }), 0},
      {"runs of 1 to 9 pixels, each row's runs ending one pixel later than the row above's",
       frame_of(90, 12, [&](uint32_t x, uint32_t y) {
         // Runs 1, 2, ..., 9, 1, 2, ... long from x = y on.
         uint32_t at = (x + 90 - y) % 90, run = 1;
         while (at >= run) at -= run, run = run % 9 + 1;
         return colours[run % 6] ^ (run * 0x010101u);
       }),
       0},
      {"straight RGBA rows with padding", padded_rgba, 0},
  };
  for (const Case& c : cases) {
    const Frame& in = c.frame;
    auto png = encode_frame_png(FrameView{in.pixels, in.width, in.height, in.stride, in.format});
    ASSERT_TRUE(png.has_value()) << c.name;
    auto out = decode_raster(*png);
    ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error();
    ASSERT_EQ(out->width, in.width) << c.name;
    ASSERT_EQ(out->height, in.height) << c.name;
    const bool bgra = in.format == PixelFormat::bgra_straight;
    for (uint32_t y = 0; y < in.height; ++y) {
      for (uint32_t x = 0; x < in.width; ++x) {
        const uint8_t* a = in.pixels.data() + static_cast<size_t>(y) * in.stride + x * 4;
        const uint8_t* b = out->pixels.data() + static_cast<size_t>(y) * out->stride + x * 4;
        const uint8_t want[4] = {a[bgra ? 2 : 0], a[1], a[bgra ? 0 : 2], a[3]};
        ASSERT_EQ(std::memcmp(want, b, 4), 0) << c.name << " at " << x << "," << y;
      }
    }
    if (c.at_most_of_raw > 0) {
      EXPECT_LE(static_cast<double>(png->size()), c.at_most_of_raw * in.width * in.height * 4) << c.name;
    }
  }
}

// The frame PNG's zlib stream inflates with its check sum right (zlib's
// own inflate checks it) to the rows with their filter bytes, for rows
// whose bytes end anywhere in a step of sixteen and rows longer than a
// block of the check sum's sums.
//
// A frame of 1024 x 520 is written in four bands of rows whose blocks join
// into the one stream (each band's sum combined with the ones before): its
// rows at the bands' edges repeat the row above, or are one colour, or
// differ from it.
TEST(PngTest, FramePngsCarryTheirRowsCheckSum) {
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  for (const uint32_t w : {1u, 2u, 3u, 4u, 5u, 7u, 1387u, 1388u, 2100u}) sizes.emplace_back(w, 5);
  sizes.emplace_back(1024, 520);
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    // Pattern rows all differ, so each is summed on its own; a repeated row
    // has its sum combined.
    Frame in = pattern(w, h);
    const auto copy_row = [&](uint32_t from, uint32_t to) {
      std::memcpy(in.pixels.data() + in.stride * to, in.pixels.data() + in.stride * from, in.stride);
    };
    copy_row(2, 3);
    if (h == 520) {
      copy_row(129, 130);  // the second band starts on a repeated row
      std::memset(in.pixels.data() + in.stride * 258, 0x7F, in.stride * 4);  // one colour across the third's start
      copy_row(388, 389);  // the fourth starts after a repeated row
    }
    auto png = encode_frame_png(FrameView{in.pixels, in.width, in.height, in.stride, in.format});
    ASSERT_TRUE(png.has_value());
    // One IDAT chunk after the signature and IHDR: its length, type, data.
    const uint8_t* idat = png->data() + 8 + 25;
    ASSERT_EQ(std::memcmp(idat + 4, "IDAT", 4), 0);
    const uLong length = uLong{idat[0]} << 24 | uLong{idat[1]} << 16 | uLong{idat[2]} << 8 | idat[3];
    std::vector<uint8_t> raw(static_cast<size_t>(in.height) * (1 + 4 * w) + 1);
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_size, idat + 8, length), Z_OK);
    ASSERT_EQ(raw_size, raw.size() - 1);
    for (uint32_t y = 0; y < in.height; ++y) {
      const uint8_t* row = raw.data() + y * (1 + 4 * w);
      EXPECT_EQ(row[0], 0);
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* px = in.pixels.data() + y * in.stride + x * 4;
        const uint8_t want[4] = {px[2], px[1], px[0], px[3]};
        ASSERT_EQ(std::memcmp(row + 1 + x * 4, want, 4), 0) << x << "," << y;
      }
    }
  }
}

// A large frame's bytes are the same whichever threads write its bands:
// written by two threads at once (one of them then writes every band
// itself), each time the same as written alone.
TEST(PngTest, FramePngsOfLargeFramesAreTheSameWrittenAtOnce) {
  const Frame in = testing::bgra_frame_of(1200, 800, [](uint32_t x, uint32_t y) {
    return 0xFF000000u | (x % 10 < 8 && y % 10 < 8 ? 0x102030u * ((x / 10 + y / 10) % 7) : 0xFFFFFFu);
  });
  const FrameView view{in.pixels, in.width, in.height, in.stride, in.format};
  const auto alone = encode_frame_png(view);
  ASSERT_TRUE(alone.has_value());
  auto decoded = decode_raster(*alone);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  std::atomic<int> differing{0};
  const auto write_many = [&] {
    for (int i = 0; i < 20; ++i) {
      auto png = encode_frame_png(view);
      if (!png || *png != *alone) ++differing;
    }
  };
  std::thread other(write_many);
  write_many();
  other.join();
  EXPECT_EQ(differing.load(), 0);
}

uint32_t crc32_of(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The PNG with its header's width and height replaced (and the header's CRC
// made right again), so only the size check can refuse it.
std::vector<uint8_t> with_ihdr_size(std::vector<uint8_t> png, uint32_t w, uint32_t h) {
  // Signature (8), IHDR length (4), "IHDR" (4), width, height, ..., CRC.
  put_be32(png.data() + 16, w);
  put_be32(png.data() + 20, h);
  put_be32(png.data() + 29, crc32_of(png.data() + 12, 17));
  return png;
}

TEST(PngTest, CorruptInputGivesAnErrorText) {
  const std::vector<uint8_t> good = *encode_png(pattern(8, 8));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string want_prefix;
  };
  std::vector<Case> cases{
      {"empty", {}, kNotRecognised},
      {"wrong magic", {'Q', 'E', 'L', '8', '9', 'a', 0, 0, 0}, kNotRecognised},
      {"truncated", {good.begin(), good.begin() + 40}, "PNG: "},
      {"huge dimensions", with_ihdr_size(good, 50000, 50000), "PNG: image too large (50000 x 50000)"},
  };
  std::vector<uint8_t> bad_crc = good;
  bad_crc[30] ^= 0xFF;
  cases.push_back({"damaged header", bad_crc, "PNG: "});
  for (const Case& c : cases) {
    auto result = decode_raster(c.bytes);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().substr(0, c.want_prefix.size()), c.want_prefix) << c.name << ": " << result.error();
  }
}

// Writes a 2 x 1 PNG of the given layout with libpng directly.
std::vector<uint8_t> write_layout(int color_type, int bit_depth, const std::vector<uint8_t>& row,
                                  const std::vector<png_color>& palette = {}, const std::vector<uint8_t>& trns = {}) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, testing::append_to_vector, nullptr);
  png_set_IHDR(png, info, 2, 1, bit_depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  png_write_info(png, info);
  png_write_row(png, const_cast<png_bytep>(row.data()));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(PngTest, EveryLayoutDecodesToStraightRgba) {
  struct Case {
    const char* name;
    std::vector<uint8_t> png;
    std::vector<uint8_t> want;   // two RGBA pixels
  };
  const std::vector<Case> cases{
      {"grey 8", write_layout(PNG_COLOR_TYPE_GRAY, 8, {0x10, 0xF0}), {0x10, 0x10, 0x10, 255, 0xF0, 0xF0, 0xF0, 255}},
      {"grey 1", write_layout(PNG_COLOR_TYPE_GRAY, 1, {0x80}), {255, 255, 255, 255, 0, 0, 0, 255}},
      {"grey-alpha 8", write_layout(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x20, 0x40, 0x60, 0x80}),
       {0x20, 0x20, 0x20, 0x40, 0x60, 0x60, 0x60, 0x80}},
      {"rgb 8", write_layout(PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 255, 4, 5, 6, 255}},
      {"rgb 16", write_layout(PNG_COLOR_TYPE_RGB, 16, {0xAB, 0xCD, 0x12, 0x34, 0xFF, 0xFF, 0, 0, 0, 1, 0x80, 0}),
       {0xAB, 0x12, 0xFF, 255, 0, 0, 0x80, 255}},
      {"palette with transparency",
       write_layout(PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{10, 20, 30}, {40, 50, 60}}, {0x7F}),
       {40, 50, 60, 255, 10, 20, 30, 0x7F}},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.png.empty()) << c.name;
    auto frame = decode_raster(c.png);
    ASSERT_TRUE(frame.has_value()) << c.name << ": " << frame.error();
    EXPECT_EQ(frame->width, 2u) << c.name;
    EXPECT_EQ(frame->pixels, c.want) << c.name;
  }
}

TEST(PngTest, UnpremultiplyRounds) {
  struct Case {
    uint8_t c, a, want;
  };
  for (const Case& k : {Case{0, 0, 0}, Case{10, 0, 0}, Case{128, 255, 128}, Case{64, 128, 128}, Case{1, 3, 85},
                        Case{200, 100, 255}}) {
    EXPECT_EQ(unpremultiply(k.c, k.a), k.want) << int(k.c) << "/" << int(k.a);
  }
}

}  // namespace
}  // namespace os::codec
