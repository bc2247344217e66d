// The bytes of a hand-over between two starts of an application.
//
// A frame is the tag (u32, big-endian: the four letters of "QELI" in
// order), the payload's length (u32, big-endian) and the payload, at most
// kMaxPayload bytes. The answer is the receiving window's result as an i64,
// big-endian. The accepting side reads a frame with FrameReader, which takes
// the bytes in any pieces and refuses a length over the limit as soon as the
// header is in, before reading or keeping anything of the payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace os::instance {

inline constexpr uint32_t kMaxPayload = 1u << 20;
inline constexpr size_t kFrameHeaderSize = 8;
inline constexpr size_t kAnswerSize = 8;

// The payload must not exceed kMaxPayload.
std::vector<uint8_t> encode_frame(uint32_t tag, std::span<const uint8_t> payload);
std::array<uint8_t, kAnswerSize> encode_answer(int64_t answer);
int64_t decode_answer(std::span<const uint8_t, kAnswerSize> bytes);

class FrameReader {
 public:
  enum class State { reading, complete, too_large };

  // Takes bytes of the stream and answers how many it used: none once the
  // frame is complete or refused, so what follows a frame stays unread.
  size_t feed(std::span<const uint8_t> bytes);

  State state() const { return state_; }
  // While reading: the bytes the frame still needs (of the header, then of
  // the payload); 0 otherwise.
  size_t wanted() const;
  // Once the header is in.
  uint32_t tag() const { return tag_; }
  uint32_t length() const { return length_; }
  // Once complete.
  std::span<const uint8_t> payload() const { return payload_; }

 private:
  State state_ = State::reading;
  std::array<uint8_t, kFrameHeaderSize> header_{};
  size_t header_size_ = 0;
  uint32_t tag_ = 0;
  uint32_t length_ = 0;
  std::vector<uint8_t> payload_;
};

}  // namespace os::instance
