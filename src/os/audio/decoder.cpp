#include "os/audio/decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "os/audio/decode.h"
#include "os/audio/sndfile_library.h"
#include <fmt/format.h>

#include "qel_util/log.h"

namespace os::audio::detail {
namespace {

// ---- libsndfile

class SndfileDecoder final : public Decoder {
 public:
  SndfileDecoder(const SndfileLibrary* sf, SNDFILE* handle) : sf_(sf), handle_(handle) {}
  ~SndfileDecoder() override { sf_->sf_close(handle_); }

  std::uint64_t read(float* out, std::uint64_t count) override {
    const sf_count_t got = sf_->sf_readf_float(handle_, out, static_cast<sf_count_t>(count));
    return got > 0 ? static_cast<std::uint64_t>(got) : 0;
  }
  bool seek(std::uint64_t frame) override {
    return sf_->sf_seek(handle_, static_cast<sf_count_t>(frame), SEEK_SET) >= 0;
  }

 private:
  const SndfileLibrary* sf_;
  SNDFILE* handle_;
};

std::expected<std::unique_ptr<Decoder>, std::string> open_sndfile(const Source& source) {
  std::string load_error;
  const SndfileLibrary* sf = sndfile_library(&load_error);
  if (sf == nullptr) return std::unexpected(std::move(load_error));
  SF_VIRTUAL_IO io = source.io;
  SF_INFO info{};
  SNDFILE* handle = sf->sf_open_virtual(&io, SFM_READ, &info, source.user);
  if (handle == nullptr) return std::unexpected(std::string(sf->sf_strerror(nullptr)));
  auto decoder = std::make_unique<SndfileDecoder>(sf, handle);
  if (std::optional<std::string> refused = unsupported_format(info.channels, info.samplerate)) {
    return std::unexpected(std::move(*refused));
  }
  decoder->sample_rate = static_cast<std::uint32_t>(info.samplerate);
  decoder->channels = static_cast<std::uint32_t>(info.channels);
  decoder->frames = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
  decoder->seekable = info.seekable != 0;
  return decoder;
}

// ---- libvorbisfile

std::size_t vorbis_read(void* out, std::size_t size, std::size_t count, void* handle) {
  const auto* source = static_cast<const Source*>(handle);
  if (size == 0) return 0;
  const sf_count_t got = source->io.read(out, static_cast<sf_count_t>(size * count), source->user);
  return got > 0 ? static_cast<std::size_t>(got) / size : 0;
}

int vorbis_seek(void* handle, ogg_int64_t offset, int whence) {
  const auto* source = static_cast<const Source*>(handle);
  return source->io.seek(static_cast<sf_count_t>(offset), whence, source->user) < 0 ? -1 : 0;
}

long vorbis_tell(void* handle) {
  const auto* source = static_cast<const Source*>(handle);
  return static_cast<long>(source->io.tell(source->user));
}

// An Ogg Vorbis stream through libvorbisfile, which clears everything it
// began when it refuses a stream (libsndfile keeps the Vorbis decoder state
// of a stream it refuses after reading its headers).
class VorbisDecoder final : public Decoder {
 public:
  explicit VorbisDecoder(const VorbisFileLibrary* ov) : ov_(ov) {}
  ~VorbisDecoder() override {
    if (open_) ov_->ov_clear(&file_);
  }

  std::optional<std::string> open(const Source& source) {
    source_ = source;
    const ov_callbacks callbacks{vorbis_read, vorbis_seek, nullptr, vorbis_tell};
    if (const int status = ov_->ov_open_callbacks(&source_, &file_, nullptr, 0, callbacks); status != 0) {
      return fmt::format(kVorbisNotOpened, status);
    }
    open_ = true;
    const vorbis_info* info = ov_->ov_info(&file_, -1);
    if (info == nullptr) return fmt::format(kVorbisNotOpened, OV_EFAULT);
    if (std::optional<std::string> refused = unsupported_format(info->channels, static_cast<int>(info->rate))) {
      return refused;
    }
    sample_rate = static_cast<std::uint32_t>(info->rate);
    channels = static_cast<std::uint32_t>(info->channels);
    seekable = ov_->ov_seekable(&file_) != 0;
    const ogg_int64_t total = seekable ? ov_->ov_pcm_total(&file_, -1) : -1;
    frames = total > 0 ? static_cast<std::uint64_t>(total) : 0;
    return std::nullopt;
  }

  std::uint64_t read(float* out, std::uint64_t count) override {
    std::uint64_t filled = 0;
    // A hole (a page lost between two) is skipped, a few times over.
    int holes = 0;
    while (filled < count && !ended_) {
      float** planes = nullptr;
      int link = -1;
      const int want = static_cast<int>(std::min<std::uint64_t>(count - filled, 1u << 16));
      const long got = ov_->ov_read_float(&file_, &planes, want, &link);
      if (got == OV_HOLE && ++holes < 64) continue;
      if (got <= 0) {
        ended_ = true;
        break;
      }
      // A chained stream whose next link changes the channels or the rate
      // ends where that link begins.
      const vorbis_info* info = ov_->ov_info(&file_, link);
      if (info == nullptr || static_cast<std::uint32_t>(info->channels) != channels ||
          static_cast<std::uint32_t>(info->rate) != sample_rate) {
        ended_ = true;
        break;
      }
      for (long i = 0; i < got; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) out[(filled + static_cast<std::uint64_t>(i)) * channels + c] = planes[c][i];
      }
      filled += static_cast<std::uint64_t>(got);
    }
    return filled;
  }

  bool seek(std::uint64_t frame) override {
    if (ov_->ov_pcm_seek(&file_, static_cast<ogg_int64_t>(frame)) != 0) return false;
    ended_ = false;
    return true;
  }

 private:
  const VorbisFileLibrary* ov_;
  Source source_{};
  OggVorbis_File file_{};
  bool open_ = false;
  bool ended_ = false;
};

std::expected<std::unique_ptr<Decoder>, std::string> open_vorbis(const Source& source) {
  std::string load_error;
  const VorbisFileLibrary* ov = vorbis_file_library(&load_error);
  if (ov == nullptr) return std::unexpected(std::move(load_error));
  auto decoder = std::make_unique<VorbisDecoder>(ov);
  if (std::optional<std::string> failed = decoder->open(source)) return std::unexpected(std::move(*failed));
  return decoder;
}

// ---- libmpg123

// The rates of MPEG audio (1, 2 and 2.5), each allowed as float output.
constexpr long kMpegRates[] = {8'000, 11'025, 12'000, 16'000, 22'050, 24'000, 32'000, 44'100, 48'000};

mpg123_ssize_t mpeg_read(void* handle, void* out, size_t count) {
  const auto* source = static_cast<const Source*>(handle);
  return static_cast<mpg123_ssize_t>(source->io.read(out, static_cast<sf_count_t>(count), source->user));
}

off_t mpeg_seek(void* handle, off_t offset, int whence) {
  const auto* source = static_cast<const Source*>(handle);
  return static_cast<off_t>(source->io.seek(static_cast<sf_count_t>(offset), whence, source->user));
}

class MpegDecoder final : public Decoder {
 public:
  MpegDecoder(const MpegLibrary* mpg, mpg123_handle* handle, Source source)
      : mpg_(mpg), handle_(handle), source_(source) {}
  ~MpegDecoder() override { mpg_->mpg123_delete(handle_); }

  // Opens the stream and reads its first frame's format.
  std::optional<std::string> open() {
    if (mpg_->mpg123_replace_reader_handle(handle_, mpeg_read, mpeg_seek, nullptr) != MPG123_OK ||
        mpg_->mpg123_open_handle(handle_, &source_) != MPG123_OK) {
      return std::string(mpg_->mpg123_strerror(handle_));
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg_->mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) {
      return std::string(mpg_->mpg123_strerror(handle_));
    }
    if (encoding != MPG123_ENC_FLOAT_32) return std::string("the MP3 decoder gives no float samples");
    if (std::optional<std::string> refused = unsupported_format(channels, static_cast<int>(rate))) return refused;
    sample_rate = static_cast<std::uint32_t>(rate);
    this->channels = static_cast<std::uint32_t>(channels);
    const off_t length = mpg_->mpg123_length(handle_);
    frames = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    seekable = true;
    return std::nullopt;
  }

  std::uint64_t read(float* out, std::uint64_t count) override {
    const std::size_t frame_bytes = channels * sizeof(float);
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    std::size_t filled = 0;
    const std::size_t want = static_cast<std::size_t>(count) * frame_bytes;
    while (filled < want && !ended_) {
      std::size_t done = 0;
      const int status = mpg_->mpg123_read(handle_, bytes + filled, want - filled, &done);
      filled += done;
      if (status == MPG123_OK || (status == MPG123_NEW_FORMAT && same_format())) continue;
      ended_ = true;
      if (status != MPG123_DONE) damaged(status == MPG123_NEW_FORMAT ? "its format changes" : mpg_->mpg123_strerror(handle_));
    }
    return filled / frame_bytes;
  }

  bool seek(std::uint64_t frame) override {
    if (mpg_->mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET) < 0) return false;
    ended_ = false;
    return true;
  }

 private:
  // Whether a format announced mid-stream is the one the stream began with.
  bool same_format() {
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    return mpg_->mpg123_getformat(handle_, &rate, &channels, &encoding) == MPG123_OK &&
           static_cast<std::uint32_t>(rate) == sample_rate && static_cast<std::uint32_t>(channels) == this->channels &&
           encoding == MPG123_ENC_FLOAT_32;
  }

  // One line for the stream, however many of its frames are damaged.
  void damaged(const char* why) {
    if (logged_) return;
    logged_ = true;
    QEL_WARN(kLogTarget, kMpegDamaged, why);
  }

  const MpegLibrary* mpg_;
  mpg123_handle* handle_;
  Source source_;
  bool ended_ = false;
  bool logged_ = false;
};

std::expected<std::unique_ptr<Decoder>, std::string> open_mpeg(const Source& source) {
  std::string load_error;
  const MpegLibrary* mpg = mpeg_library(&load_error);
  if (mpg == nullptr) return std::unexpected(std::move(load_error));
  int error = MPG123_OK;
  mpg123_handle* handle = mpg->mpg123_new(nullptr, &error);
  if (handle == nullptr) return std::unexpected(std::string(mpg->mpg123_plain_strerror(error)));
  auto decoder = std::make_unique<MpegDecoder>(mpg, handle, source);
  // Quiet: the library's own lines would go to standard error.
  mpg->mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS, 0.0);
  mpg->mpg123_format_none(handle);
  for (const long rate : kMpegRates) mpg->mpg123_format(handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  if (std::optional<std::string> failed = decoder->open()) return std::unexpected(std::move(*failed));
  return decoder;
}

// Reads `count` bytes at `at`; false when they are not all there.
bool read_at(const Source& source, sf_count_t at, unsigned char* out, sf_count_t count) {
  return source.io.seek(at, SEEK_SET, source.user) == at && source.io.read(out, count, source.user) == count;
}

// An MPEG audio frame header's first two bytes: the sync bits, a version
// and a layer that are not the reserved ones.
bool mpeg_frame_at(const unsigned char* b) {
  return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && ((b[1] >> 3) & 3) != 1 && ((b[1] >> 1) & 3) != 0;
}

std::uint32_t le32(const unsigned char* b) {
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

// Whether the source is a RIFF WAVE file whose format chunk names MPEG
// audio (0x0050, layers 1 and 2; 0x0055, layer 3), which libmpg123 reads
// through its RIFF header. The chunks before the format chunk are skipped,
// a few at most.
bool is_wave_mpeg(const Source& source) {
  std::array<unsigned char, 12> riff{};
  if (!read_at(source, 0, riff.data(), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
      std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  sf_count_t at = 12;
  for (int chunk = 0; chunk < 16; ++chunk) {
    std::array<unsigned char, 10> head{};  // the chunk's id and size, and a format's tag
    if (!read_at(source, at, head.data(), 8)) return false;
    if (std::memcmp(head.data(), "fmt ", 4) == 0) {
      if (!read_at(source, at + 8, head.data() + 8, 2)) return false;
      const unsigned tag = head[8] | unsigned{head[9]} << 8;
      return tag == 0x0050 || tag == 0x0055;
    }
    at += 8 + static_cast<sf_count_t>(le32(head.data() + 4)) + (le32(head.data() + 4) & 1);
  }
  return false;
}

// Whether the source holds MPEG audio: a frame header at its start, or
// past the ID3v2 tag there (whose size is four 7-bit bytes, plus a footer
// when its flags say so), or in a WAVE file. A tag before another format
// (FLAC carries them too) leaves the file to libsndfile. The source is left
// at its start.
bool is_mpeg(const Source& source) {
  std::array<unsigned char, 10> head{};
  bool mpeg = false;
  if (read_at(source, 0, head.data(), 2) && mpeg_frame_at(head.data())) {
    mpeg = true;
  } else if (is_wave_mpeg(source)) {
    mpeg = true;
  } else if (read_at(source, 0, head.data(), head.size()) && std::memcmp(head.data(), "ID3", 3) == 0) {
    sf_count_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) size = size << 7 | (head[i] & 0x7F);
    const sf_count_t end = 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);
    std::array<unsigned char, 2> frame{};
    mpeg = read_at(source, end, frame.data(), frame.size()) && mpeg_frame_at(frame.data());
  }
  source.io.seek(0, SEEK_SET, source.user);
  return mpeg;
}

// Whether the source is an Ogg stream whose first page opens a Vorbis
// stream: its first packet begins with the identification header's type
// and "vorbis". The source is left at its start.
bool is_ogg_vorbis(const Source& source) {
  constexpr std::size_t kPageHeader = 27;  // through the segment count
  std::array<unsigned char, kPageHeader> page{};
  std::array<unsigned char, 7> packet{};
  const bool vorbis = read_at(source, 0, page.data(), page.size()) && std::memcmp(page.data(), "OggS", 4) == 0 &&
                      read_at(source, static_cast<sf_count_t>(kPageHeader + page[26]), packet.data(), packet.size()) &&
                      std::memcmp(packet.data(), "\x01vorbis", packet.size()) == 0;
  source.io.seek(0, SEEK_SET, source.user);
  return vorbis;
}

}  // namespace

std::expected<std::unique_ptr<Decoder>, std::string> open_decoder(const Source& source) {
  if (is_mpeg(source)) return open_mpeg(source);
  if (is_ogg_vorbis(source)) return open_vorbis(source);
  return open_sndfile(source);
}

}  // namespace os::audio::detail
