#include "os/audio/decode.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "os/audio/sndfile_library.h"

namespace os::audio {
namespace {

// The file in memory, as libsndfile's virtual I/O reads it.
struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  sf_count_t offset = 0;
};

sf_count_t memory_length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(file->bytes.size());
  sf_count_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = file->offset; break;
    case SEEK_END: base = size; break;
    default: return -1;
  }
  // Out-of-range requests are clamped: a reader that seeks past the end
  // then reads nothing, one before the start reads from the start.
  if (offset > 0 && base > size - offset) {
    file->offset = size;
  } else {
    file->offset = std::clamp<sf_count_t>(base + offset, 0, size);
  }
  return file->offset;
}

sf_count_t memory_read(void* out, sf_count_t count, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(file->bytes.size());
  if (count <= 0 || file->offset >= size) return 0;
  const sf_count_t n = std::min(count, size - file->offset);
  std::memcpy(out, file->bytes.data() + file->offset, static_cast<std::size_t>(n));
  file->offset += n;
  return n;
}

sf_count_t memory_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t memory_tell(void* user) { return static_cast<MemoryFile*>(user)->offset; }

constexpr sf_count_t kChunkFrames = 4096;

}  // namespace

std::chrono::nanoseconds DecodedSound::duration() const {
  if (sample_rate == 0) return {};
  const unsigned __int128 ns = static_cast<unsigned __int128>(frames()) * 1'000'000'000u / sample_rate;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

std::optional<std::string> unsupported_format(int channels, int sample_rate) {
  if (channels <= 0 || static_cast<std::uint32_t>(channels) > kMaxChannels) {
    return fmt::format("a sound with {} channels is not supported", channels);
  }
  if (sample_rate <= 0 || static_cast<std::uint32_t>(sample_rate) > kMaxSampleRate) {
    return fmt::format("a sound at {} Hz is not supported", sample_rate);
  }
  return std::nullopt;
}

std::uint64_t frames_within(std::chrono::nanoseconds duration, std::uint32_t sample_rate) {
  if (duration.count() <= 0) return 0;
  const unsigned __int128 frames =
      static_cast<unsigned __int128>(duration.count()) * sample_rate / 1'000'000'000u;
  return frames > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(frames);
}

std::expected<DecodedSound, std::string> decode_sound(std::span<const std::uint8_t> bytes,
                                                      std::chrono::nanoseconds max_duration) {
  std::string load_error;
  const detail::SndfileLibrary* sf = detail::sndfile_library(&load_error);
  if (sf == nullptr) return std::unexpected(std::move(load_error));

  MemoryFile file{bytes, 0};
  SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
  SF_INFO info{};
  SNDFILE* handle = sf->sf_open_virtual(&io, SFM_READ, &info, &file);
  if (handle == nullptr) return std::unexpected(std::string(sf->sf_strerror(nullptr)));
  struct Closer {
    const detail::SndfileLibrary* sf;
    SNDFILE* handle;
    ~Closer() { sf->sf_close(handle); }
  } closer{sf, handle};

  if (std::optional<std::string> refused = unsupported_format(info.channels, info.samplerate)) {
    return std::unexpected(std::move(*refused));
  }
  DecodedSound sound;
  sound.sample_rate = static_cast<std::uint32_t>(info.samplerate);
  sound.channels = static_cast<std::uint32_t>(info.channels);
  const std::uint64_t limit = frames_within(max_duration, sound.sample_rate);
  // The declared length, where the format has one, sizes the buffer once;
  // it is only a hint (a damaged header may claim more than there is).
  if (info.frames > 0) {
    const auto hinted = std::min<std::uint64_t>(static_cast<std::uint64_t>(info.frames), limit);
    sound.samples.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(hinted, 1u << 24)) * sound.channels);
  }
  std::uint64_t frames = 0;
  while (frames < limit) {
    const auto want = static_cast<sf_count_t>(std::min<std::uint64_t>(kChunkFrames, limit - frames));
    sound.samples.resize(static_cast<std::size_t>(frames + static_cast<std::uint64_t>(want)) * sound.channels);
    const sf_count_t got = sf->sf_readf_float(handle, sound.samples.data() + frames * sound.channels, want);
    if (got <= 0) break;
    frames += static_cast<std::uint64_t>(got);
    if (got < want) break;
  }
  sound.samples.resize(static_cast<std::size_t>(frames) * sound.channels);
  if (frames == limit) {
    // Whether anything lies past the limit: one more frame is read.
    float probe[kMaxChannels];
    sound.truncated = sf->sf_readf_float(handle, probe, 1) > 0;
  }
  if (frames == 0 && !sound.truncated) return std::unexpected(std::string("the sound has no samples"));
  return sound;
}

}  // namespace os::audio
