// libFuzzer target: the MIME type of arbitrary sound bytes and the cache
// key made of it. Nothing crashes; the type is one of the sniffer's own,
// a named type agrees with the bytes' signature, and the key is "data:",
// the type, ";qel-key=" and 32 lower-case hex digits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qel_core/audio/sound_load.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view mime = qel_core::audio::sniff_audio_mime(bytes);
  constexpr std::string_view kKnown[] = {"audio/wav", "audio/aiff", "audio/x-caf", "audio/flac", "audio/ogg",
                                         "audio/mp4", "audio/mpeg", "audio/aac",   "application/octet-stream"};
  bool known = false;
  for (std::string_view k : kKnown) known = known || k == mime;
  if (!known) finding("sniff_audio_mime_fuzzer", "an unknown type");
  if (size < 2 && mime != "application/octet-stream") finding("sniff_audio_mime_fuzzer", "a type of under two bytes");
  if (mime == "audio/wav" && (size < 12 || std::string_view(reinterpret_cast<const char*>(data), 4) != "RIFF")) {
    finding("sniff_audio_mime_fuzzer", "wav without its signature");
  }
  if (mime == "audio/aac" && (data[0] != 0xFF || (data[1] & 0xF6) != 0xF0)) {
    finding("sniff_audio_mime_fuzzer", "aac without its sync word");
  }
  const std::string key = qel_core::audio::script_bytes_key(bytes);
  const std::string prefix = "data:" + std::string(mime) + ";qel-key=";
  if (!key.starts_with(prefix) || key.size() != prefix.size() + 32) finding("sniff_audio_mime_fuzzer", "the key's form");
  for (std::size_t i = prefix.size(); i < key.size(); ++i) {
    const char c = key[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) finding("sniff_audio_mime_fuzzer", "a key digit");
  }
  return 0;
}
