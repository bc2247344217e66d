// Decoding a whole sound file held in memory (WAV, FLAC, Ogg Vorbis and
// Opus: whatever libsndfile reads; MP3 through libmpg123, decoder.h) into
// 32-bit float samples, with the channels interleaved. Decoding stops at a
// maximum duration, and the result then says it was cut short, so a long
// file never costs more than the caller allows.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace os::audio {

// Sounds with more channels or a higher rate are refused: with the duration
// bound they bound what one decode may allocate.
inline constexpr std::uint32_t kMaxChannels = 8;
inline constexpr std::uint32_t kMaxSampleRate = 384'000;

struct DecodedSound {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::vector<float> samples;  // frames × channels, interleaved, within [-1, 1] for integer formats
  bool truncated = false;      // the file holds more than the duration allowed

  std::uint64_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
  // The decoded part's length, rounded down to the nanosecond.
  std::chrono::nanoseconds duration() const;
  // What the decoded samples take in memory.
  std::uint64_t byte_size() const { return samples.size() * sizeof(float); }
};

// An Ogg Vorbis stream that stops before its comment and setup headers (or
// whose second or third packet is not those headers), or whose headers the
// Vorbis decoder refuses, is refused before it is decoded.
inline constexpr std::string_view kVorbisHeadersMissing =
    "the Ogg Vorbis stream lacks its comment and setup headers";
inline constexpr std::string_view kVorbisHeadersUnreadable = "the Ogg Vorbis stream's headers cannot be read";

// Decodes at most `max_duration` of the sound in `bytes` (the largest whole
// number of frames that fits). The error is the decoder's own text ("Format
// not recognised.", "File contains data in an unknown format.") or one of
// "the sound has no samples", "a sound with {} channels is not supported",
// "a sound at {} Hz is not supported", kVorbisHeadersMissing,
// kVorbisHeadersUnreadable, or the library's load failure.
std::expected<DecodedSound, std::string> decode_sound(std::span<const std::uint8_t> bytes,
                                                      std::chrono::nanoseconds max_duration);

// Why a sound of these channels and rate is refused ("a sound with {}
// channels is not supported", "a sound at {} Hz is not supported"); none
// when it plays.
std::optional<std::string> unsupported_format(int channels, int sample_rate);

// The number of whole frames at `sample_rate` within `duration`.
std::uint64_t frames_within(std::chrono::nanoseconds duration, std::uint32_t sample_rate);

namespace detail {

// What the first bytes of a sound file hold of an Ogg Vorbis stream's three
// header packets (identification, comment, setup). A stream that stops
// after its identification header, or whose headers do not decode, is
// refused with that reason before the decoder (decoder.h) opens it: whole
// headers are read by libvorbis here first, and its state is cleared. The
// pages are found as libogg finds them: a page is one whose capture
// pattern, version, lengths and CRC hold, and bytes between pages are
// skipped.
enum class VorbisHeaders {
  kNotVorbis,                 // no Ogg stream, or its first packet is another codec's
  kWhole,                     // all three headers, whole, and the decoder reads them
  kUnreadable,                // all three headers, whole, but the decoder refuses them
  kMissing,                   // another packet came where a header belongs
  kEndsAfterIdentification,   // the bytes end before the comment or setup header ends
  kEndsBeforeIdentification,  // the bytes end inside the identification header
};
VorbisHeaders vorbis_headers(std::span<const std::uint8_t> bytes);

// How far into a file its Ogg Vorbis headers are looked for: the headers
// open the stream, and real ones take a few kilobytes (a comment header
// with pictures more). A file whose headers run on past this is left to
// libsndfile, so no file costs more than this head to check.
inline constexpr std::size_t kMaxVorbisHeaderBytes = 4u << 20;

// The refusal of a file of that verdict on its first bytes, `whole` when
// they are the whole file; none when libsndfile may read it. Headers cut
// short by the end of a head that is not the whole file are libsndfile's.
inline std::optional<std::string_view> vorbis_refusal(VorbisHeaders headers, bool whole) {
  switch (headers) {
    case VorbisHeaders::kMissing: return kVorbisHeadersMissing;
    case VorbisHeaders::kEndsAfterIdentification: return whole ? std::optional(kVorbisHeadersMissing) : std::nullopt;
    case VorbisHeaders::kUnreadable: return kVorbisHeadersUnreadable;
    default: return std::nullopt;
  }
}

}  // namespace detail

}  // namespace os::audio
