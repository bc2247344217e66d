// A sound file decoded as it plays. `StreamDecoder` reads the file through
// the sound decoder (libsndfile; libvorbisfile and libmpg123 for Ogg
// Vorbis and MP3) a piece at a time, so the file is never held whole, and
// a `StreamBuffer` of at most a fixed number of decoded frames lies between
// the thread that decodes and the output's thread that mixes: a stream
// costs the same memory whatever the file's length.
//
// The buffer's generation counts restarts (a seek, or a play from the
// start after the end): frames decoded for an older generation are
// dropped, and the decoding side seeks to the new start before it decodes
// again. A looped stream goes on from the file's start when it reaches the
// end; any other is finished there, and its voice ends once the mixer has
// taken the last frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/unique_fd.h"

namespace os::audio {

namespace detail {
class Decoder;
}

inline constexpr std::string_view kFileNotOpened = "the file cannot be opened";

// How many frames one decoding step reads.
inline constexpr std::uint64_t kStreamChunkFrames = 4096;

class StreamDecoder {
 public:
  // Opens the file; the errors are the decoder's text, those of
  // decode_sound for its channels and rate and for an Ogg Vorbis stream
  // without its headers or with unreadable ones, or kFileNotOpened.
  static std::expected<std::unique_ptr<StreamDecoder>, std::string> open(const std::string& path);
  // Reads the file already opened as `file` (the decoder owns it from then
  // on), so that what is decoded is the file its opener checked.
  static std::expected<std::unique_ptr<StreamDecoder>, std::string> open(UniqueFd file);
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  std::uint32_t sample_rate() const { return sample_rate_; }
  std::uint32_t channels() const { return channels_; }
  // The file's length in frames as its header declares it; 0 when unknown.
  std::uint64_t frames() const { return frames_; }
  // Decodes at most out.size() / channels() frames into `out`; 0 at the
  // end (or when the file cannot be read further).
  std::uint64_t read(std::span<float> out);
  // Moves to `frame`; false when the file cannot seek there.
  bool seek(std::uint64_t frame);
  // The frames decoded since the file was opened.
  std::uint64_t decoded() const { return decoded_; }

 private:
  StreamDecoder() = default;
  std::FILE* file_ = nullptr;
  std::unique_ptr<detail::Decoder> decoder_;
  std::uint32_t sample_rate_ = 0;
  std::uint32_t channels_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t decoded_ = 0;
};

class StreamBuffer {
 public:
  StreamBuffer(std::uint32_t sample_rate, std::uint32_t channels, std::uint64_t frames, std::uint64_t capacity_frames);

  std::uint32_t sample_rate() const { return sample_rate_; }
  std::uint32_t channels() const { return channels_; }
  // The file's declared length in frames; 0 when unknown.
  std::uint64_t frames() const { return frames_; }

  // The mixing side: takes at most out.size() / channels() frames; true in
  // `finished` when the stream has ended and nothing is left.
  std::uint64_t pop(std::span<float> out, bool& finished);
  // Drops what is buffered; decoding starts again at `frame`.
  void restart(std::uint64_t frame);
  void set_looped(bool looped);

  // The decoding side: what to do next.
  struct Fill {
    std::uint64_t generation = 0;
    std::optional<std::uint64_t> seek_to;  // a restart asks for this frame first
    std::uint64_t room = 0;                // frames that fit
    bool looped = false;
    bool done = false;                     // finished for this generation
  };
  Fill next_fill();
  // Appends decoded frames; dropped when the generation has moved on.
  void push(std::uint64_t generation, std::span<const float> samples);
  // The file ended (and does not loop).
  void finish(std::uint64_t generation);
  std::uint64_t buffered() const;

 private:
  const std::uint32_t sample_rate_;
  const std::uint32_t channels_;
  const std::uint64_t frames_;
  const std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::deque<float> samples_;  // guarded by mutex_
  std::uint64_t generation_ = 0;
  std::optional<std::uint64_t> seek_to_;
  bool finished_ = false;
  bool looped_ = false;
};

// One decoding step: seeks when a restart asked for it, then decodes up to
// one chunk into the buffer's room (from the start again when it loops).
// Answers whether there is more to decode right away.
bool fill_stream(StreamDecoder& decoder, StreamBuffer& buffer);

// Decoding steps until the buffer is full or the stream finished.
void prime_stream(StreamDecoder& decoder, StreamBuffer& buffer);

}  // namespace os::audio
