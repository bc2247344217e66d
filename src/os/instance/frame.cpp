/*
 * Turns a tag and payload into a frame, and an answer into eight bytes, and reads both back.
 * FrameReader runs the way in: feed fills the fixed header buffer, decodes tag and length from it,
 * then appends to the payload until its size equals the length. Both directions go through the
 * same two big-endian helpers, so the host's byte order plays no part.
 */
#include "os/instance/frame.h"

#include <algorithm>

namespace os::instance {
namespace {

void put_u32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint32_t get_u32(const uint8_t* in) {
  // Each shifted byte is widened to unsigned first, since as an int 0x80 << 24 would not fit.
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
}

}  // namespace

std::vector<uint8_t> encode_frame(uint32_t tag, std::span<const uint8_t> payload) {
  std::vector<uint8_t> frame(kFrameHeaderSize + payload.size());
  put_u32(frame.data(), tag);
  put_u32(frame.data() + 4, static_cast<uint32_t>(payload.size()));
  std::ranges::copy(payload, frame.begin() + kFrameHeaderSize);
  return frame;
}

std::array<uint8_t, kAnswerSize> encode_answer(int64_t answer) {
  const auto bits = static_cast<uint64_t>(answer);
  std::array<uint8_t, kAnswerSize> out{};
  put_u32(out.data(), static_cast<uint32_t>(bits >> 32));
  put_u32(out.data() + 4, static_cast<uint32_t>(bits));
  return out;
}

int64_t decode_answer(std::span<const uint8_t, kAnswerSize> bytes) {
  return static_cast<int64_t>((uint64_t{get_u32(bytes.data())} << 32) | get_u32(bytes.data() + 4));
}

size_t FrameReader::wanted() const {
  if (state_ != State::reading) return 0;
  if (header_size_ < kFrameHeaderSize) return kFrameHeaderSize - header_size_;
  return length_ - payload_.size();
}

size_t FrameReader::feed(std::span<const uint8_t> bytes) {
  size_t used = 0;
  if (state_ == State::reading && header_size_ < kFrameHeaderSize) {
    const size_t n = std::min(bytes.size(), kFrameHeaderSize - header_size_);
    std::copy_n(bytes.begin(), n, header_.begin() + static_cast<ptrdiff_t>(header_size_));
    header_size_ += n;
    used = n;
    if (header_size_ < kFrameHeaderSize) return used;
    tag_ = get_u32(header_.data());
    length_ = get_u32(header_.data() + 4);
    if (length_ > kMaxPayload) {
      state_ = State::too_large;
      return used;
    }
    // Reserved only past the limit check, so a header can claim at most 1 MiB.
    payload_.reserve(length_);
  }
  if (state_ != State::reading) return used;
  // A length of 0 gives n = 0 here and completes the frame in the call that ended its header.
  const size_t n = std::min(bytes.size() - used, wanted());
  payload_.insert(payload_.end(), bytes.begin() + static_cast<ptrdiff_t>(used),
                  bytes.begin() + static_cast<ptrdiff_t>(used + n));
  used += n;
  if (payload_.size() == length_) state_ = State::complete;
  return used;
}

}  // namespace os::instance
