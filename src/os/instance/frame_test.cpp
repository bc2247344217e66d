/*
 * Checks the frame bytes and the reader without a socket or a window. Streams built with
 * encode_frame or by hand go into a FrameReader in chosen pieces, and the tests compare the bytes
 * used, the state and the bytes still wanted. The answer's eight bytes are checked against fixed
 * values in both directions.
 */
#include "os/instance/frame.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace os::instance {
namespace {

std::vector<uint8_t> pattern_bytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  // Gives 3, 10, 17 and so on, cut to a byte. Neighbours differ, so a lost, doubled or swapped
  // byte shows up in the comparison.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Feeds `stream` in pieces of `piece` bytes; answers the bytes used.
size_t feed_in_pieces(FrameReader& reader, const std::vector<uint8_t>& stream, size_t piece) {
  size_t used = 0;
  // Goes on to the end of the stream even once the frame is complete, so the sum also proves that
  // the later calls used nothing.
  for (size_t at = 0; at < stream.size(); at += piece) {
    used += reader.feed(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
  }
  return used;
}

TEST(Frame, TheHeaderIsTheTagAndLengthBigEndian) {
  const uint8_t payload[] = {0xAA, 0xBB};
  const std::vector<uint8_t> frame = encode_frame(0x51454C49, payload);  // "QELI"
  EXPECT_EQ(frame, (std::vector<uint8_t>{'Q', 'E', 'L', 'I', 0, 0, 0, 2, 0xAA, 0xBB}));
}

TEST(Frame, ReadsWhateverThePiecesAndLeavesWhatFollows) {
  const size_t sizes[] = {0, 1, 1000, kMaxPayload};
  // 3 splits the header unevenly, 8 ends exactly with it, and SIZE_MAX is cut to the stream's
  // size, which makes it a single call.
  const size_t pieces[] = {1, 3, 8, 4096, SIZE_MAX};
  for (size_t size : sizes) {
    const std::vector<uint8_t> payload = pattern_bytes(size);
    std::vector<uint8_t> stream = encode_frame(0x51454C4C, payload);  // "QELL"
    const size_t frame_size = stream.size();
    stream.insert(stream.end(), {1, 2, 3});  // the start of something else
    for (size_t piece : pieces) {
      if (piece == 1 && size == kMaxPayload) continue;  // slow, and 3 covers it
      FrameReader reader;
      EXPECT_EQ(feed_in_pieces(reader, stream, std::min(piece, stream.size())), frame_size) << size << "/" << piece;
      ASSERT_EQ(reader.state(), FrameReader::State::complete) << size << "/" << piece;
      EXPECT_EQ(reader.tag(), 0x51454C4Cu);
      EXPECT_EQ(reader.wanted(), 0u);
      EXPECT_TRUE(std::ranges::equal(reader.payload(), payload)) << size << "/" << piece;
    }
  }
}

TEST(Frame, ALengthOverTheLimitIsRefusedAtTheHeader) {
  struct Case {
    uint32_t length;
    FrameReader::State state;
  };
  // The limit itself is still accepted; one more is the first length refused.
  const Case cases[] = {
      {kMaxPayload, FrameReader::State::reading},
      {kMaxPayload + 1, FrameReader::State::too_large},
      {std::numeric_limits<uint32_t>::max(), FrameReader::State::too_large},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> header = {'Q', 'E', 'L', 'I', static_cast<uint8_t>(c.length >> 24),
                                   static_cast<uint8_t>(c.length >> 16), static_cast<uint8_t>(c.length >> 8),
                                   static_cast<uint8_t>(c.length)};
    header.resize(header.size() + 100, 0x55);  // payload bytes behind it
    FrameReader reader;
    const size_t used = reader.feed(header);
    EXPECT_EQ(reader.state(), c.state) << c.length;
    EXPECT_EQ(reader.length(), c.length);
    if (c.state == FrameReader::State::too_large) {
      EXPECT_EQ(used, kFrameHeaderSize) << "nothing of the payload is taken";
      EXPECT_EQ(reader.wanted(), 0u);
      EXPECT_EQ(reader.feed(header), 0u);
    } else {
      EXPECT_EQ(used, header.size());
      // The 100 bytes behind the header were taken as payload, so that many fewer are wanted.
      EXPECT_EQ(reader.wanted(), kMaxPayload - 100);
    }
  }
}

TEST(Frame, ACutFrameStaysIncomplete) {
  FrameReader reader;
  const std::vector<uint8_t> frame = encode_frame(1, pattern_bytes(10));
  EXPECT_EQ(reader.feed(std::span(frame).first(3)), 3u);
  EXPECT_EQ(reader.wanted(), 5u);  // of the header
  // These ten bytes cross the border within one call: five finish the header and five start the
  // payload, which leaves five of its ten.
  EXPECT_EQ(reader.feed(std::span(frame).subspan(3, 10)), 10u);
  EXPECT_EQ(reader.state(), FrameReader::State::reading);
  EXPECT_EQ(reader.wanted(), 5u);  // of the payload
}

TEST(Frame, AnswersAreBigEndianSixtyFourBits) {
  // The negative values show that the sign survives the trip through unsigned halves: the smallest
  // int64 is only the top bit, 0x80 and seven zero bytes.
  const std::pair<int64_t, std::array<uint8_t, 8>> cases[] = {
      {1, {0, 0, 0, 0, 0, 0, 0, 1}},
      {0, {}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x0102030405060708, {1, 2, 3, 4, 5, 6, 7, 8}},
      {std::numeric_limits<int64_t>::min(), {0x80, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& [value, bytes] : cases) {
    EXPECT_EQ(encode_answer(value), bytes) << value;
    EXPECT_EQ(decode_answer(bytes), value) << value;
  }
}

}  // namespace
}  // namespace os::instance
