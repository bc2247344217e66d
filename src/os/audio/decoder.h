// The decoder behind decode_sound and StreamDecoder: a file read through
// virtual I/O (the bytes in memory, or an open file) and decoded into
// 32-bit float frames. An MPEG audio stream (an ID3v2 tag or an MPEG audio
// frame header at the start, or a WAVE file of MPEG audio) is decoded by
// libmpg123 directly, set quiet: through libsndfile, which gives no way to
// quiet it, libmpg123 writes a line on standard error for every damaged
// frame. A damaged stream is
// logged once instead, as a warning under os::audio. An Ogg stream whose
// first packet is a Vorbis identification header is decoded by
// libvorbisfile, which clears what it began when it refuses a stream
// (libsndfile keeps the Vorbis decoder state of a stream it refuses after
// whole headers, about 6 KB a file). Every other file is libsndfile's.
// Only os/audio includes this.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace os::audio::detail {

inline constexpr const char* kLogTarget = "os::audio";
inline constexpr const char* kMpegDamaged = "an MP3 stream is damaged ({}): what decoded before the damage plays";
inline constexpr const char* kVorbisNotOpened = "the Ogg Vorbis stream cannot be opened (error {})";

// Where a decoder reads from: libsndfile's virtual I/O and its user
// pointer, both outliving the decoder.
struct Source {
  SF_VIRTUAL_IO io;
  void* user = nullptr;
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Decodes at most `frames` frames into `out` (frames × channels floats);
  // 0 at the end or when the stream cannot be decoded further.
  virtual std::uint64_t read(float* out, std::uint64_t frames) = 0;
  // Moves to `frame`; false when the stream cannot seek there.
  virtual bool seek(std::uint64_t frame) = 0;

  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint64_t frames = 0;  // the declared length; 0 when unknown
  bool seekable = false;
};

// Opens the source at its start. The errors: the library's load failure,
// the decoder's own text, or unsupported_format's.
std::expected<std::unique_ptr<Decoder>, std::string> open_decoder(const Source& source);

}  // namespace os::audio::detail
