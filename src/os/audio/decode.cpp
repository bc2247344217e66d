#include "os/audio/decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "os/audio/decoder.h"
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

constexpr std::uint64_t kChunkFrames = 4096;

// ---- The Ogg pages, for the Vorbis header check (see decode.h)

constexpr std::size_t kOggPageHeader = 27;  // through the segment count
constexpr std::size_t kOggCrcField = 22;    // where the page's CRC is

// The Ogg page CRC: polynomial 0x04C11DB7, most significant bit first, from
// 0 and without a final inversion. Without an initial or final inversion the
// CRC of bytes is their polynomial times x^32 modulo the generator, which is
// linear: crc(A B) = crc(A) x^(8 |B|) + crc(B). The CRC of any stretch then
// follows from the CRCs of the file's prefixes, so that checking a page that
// some stray capture pattern claims costs the same however long the claim:
// the search over bytes full of such claims stays linear in their length.
constexpr std::uint32_t kOggPolynomial = 0x04C11DB7u;

const std::array<std::uint32_t, 256>& crc_table() {
  static const auto kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kOggPolynomial : r << 1;
      table[i] = r;
    }
    return table;
  }();
  return kTable;
}

std::uint32_t crc_extend(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  const auto& table = crc_table();
  for (const std::uint8_t byte : bytes) crc = (crc << 8) ^ table[(crc >> 24) ^ byte];
  return crc;
}

// a times b modulo the generator.
std::uint32_t crc_multiply(std::uint32_t a, std::uint32_t b) {
  std::uint32_t r = 0;
  for (int bit = 31; bit >= 0; --bit) {
    r = (r & 0x80000000u) ? (r << 1) ^ kOggPolynomial : r << 1;
    if ((b >> bit) & 1u) r ^= a;
  }
  return r;
}

// x^(8 count) modulo the generator, the factor that moves a CRC past
// `count` more bytes, for counts below 65,536 (any page's length): the
// product of two table entries, one for each byte of the count.
std::uint32_t crc_shift(std::size_t count) {
  struct Tables {
    std::array<std::uint32_t, 256> low{};   // x^(8 i)
    std::array<std::uint32_t, 256> high{};  // x^(8 * 256 i)
  };
  static const Tables kTables = [] {
    Tables t;
    t.low[0] = 1;
    for (std::size_t i = 1; i < 256; ++i) t.low[i] = crc_multiply(t.low[i - 1], 0x100u);
    const std::uint32_t step = crc_multiply(t.low[255], 0x100u);  // x^(8 * 256)
    t.high[0] = 1;
    for (std::size_t i = 1; i < 256; ++i) t.high[i] = crc_multiply(t.high[i - 1], step);
    return t;
  }();
  return crc_multiply(kTables.low[count & 0xFF], kTables.high[(count >> 8) & 0xFF]);
}

// The CRC of any page in the bytes, from the CRCs of their prefixes, kept
// at every kStep bytes (an eighth of the bytes' size in memory). The marks
// are made only as far as a page asks: the search goes forward, so a file
// whose headers lie in its first kilobytes costs a CRC over those alone,
// not over the whole head it is given.
class PrefixCrc {
 public:
  explicit PrefixCrc(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The CRC of the page at [at, at + length) (kOggPageHeader <= length <
  // 65,536), its CRC field read as zeros: the header's own CRC, with the
  // field zeroed, moved past the rest of the page and joined to the rest's.
  std::uint32_t page(std::size_t at, std::size_t length) {
    std::array<std::uint8_t, kOggPageHeader> header;
    std::memcpy(header.data(), bytes_.data() + at, header.size());
    std::memset(header.data() + kOggCrcField, 0, 4);
    const std::size_t rest = at + kOggPageHeader;
    // crc(rest of page) = prefix(end) + prefix(rest) x^(8 |rest of page|).
    const std::uint32_t moved = crc_extend(0, header) ^ prefix(rest);
    return crc_multiply(moved, crc_shift(length - kOggPageHeader)) ^ prefix(at + length);
  }

 private:
  static constexpr std::size_t kStep = 32;

  // `end` is at most the bytes' size, so every mark made covers whole steps.
  std::uint32_t prefix(std::size_t end) {
    const std::size_t mark = end / kStep;
    while (marks_.size() <= mark) {
      const std::size_t from = (marks_.size() - 1) * kStep;
      marks_.push_back(crc_extend(marks_.back(), bytes_.subspan(from, kStep)));
    }
    return crc_extend(marks_[mark], bytes_.subspan(mark * kStep, end - mark * kStep));
  }

  std::span<const std::uint8_t> bytes_;
  std::vector<std::uint32_t> marks_{0};  // marks_[i]: the CRC of the first i * kStep bytes
};

std::uint32_t le32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

struct OggPage {
  std::uint32_t serial = 0;
  std::span<const std::uint8_t> lacing;  // the segment table
  std::span<const std::uint8_t> body;
  std::size_t end = 0;                   // where the page ends in the file
};

// The whole, intact page at `at`; none where there is none.
std::optional<OggPage> ogg_page_at(std::span<const std::uint8_t> b, PrefixCrc& crc, std::size_t at) {
  if (b.size() - at < kOggPageHeader || std::memcmp(b.data() + at, "OggS", 4) != 0 || b[at + 4] != 0) {
    return std::nullopt;
  }
  const std::size_t segments = b[at + 26];
  if (b.size() - at - kOggPageHeader < segments) return std::nullopt;
  std::size_t body = 0;
  for (std::size_t i = 0; i < segments; ++i) body += b[at + kOggPageHeader + i];
  const std::size_t length = kOggPageHeader + segments + body;
  if (b.size() - at < length) return std::nullopt;
  const std::span<const std::uint8_t> page = b.subspan(at, length);
  if (crc.page(at, length) != le32_at(page, kOggCrcField)) return std::nullopt;
  return OggPage{le32_at(page, 14), page.subspan(kOggPageHeader, segments), page.subspan(kOggPageHeader + segments),
                 at + length};
}

// Whether libvorbis reads the three header packets, its state cleared
// after (libsndfile's refusal of them would keep it). Without libvorbis
// the headers are libsndfile's to judge, which then cannot decode them.
bool decoder_reads(std::span<std::vector<std::uint8_t>> packets) {
  const detail::VorbisLibrary* vorbis = detail::vorbis_library(nullptr);
  if (vorbis == nullptr) return true;
  vorbis_info info;
  vorbis_comment comment;
  vorbis->vorbis_info_init(&info);
  vorbis->vorbis_comment_init(&comment);
  bool read = true;
  for (std::size_t i = 0; i < packets.size() && read; ++i) {
    ogg_packet packet{};
    packet.packet = packets[i].data();
    packet.bytes = static_cast<long>(packets[i].size());
    packet.b_o_s = i == 0 ? 1 : 0;
    packet.packetno = static_cast<ogg_int64_t>(i);
    read = vorbis->vorbis_synthesis_headerin(&info, &comment, &packet) == 0;
  }
  vorbis->vorbis_comment_clear(&comment);
  vorbis->vorbis_info_clear(&info);
  return read;
}

}  // namespace

namespace detail {

// Reads the header packets of the first logical stream of `bytes`. Streams
// of other codecs, and bytes that are no Ogg stream, are libsndfile's to
// judge.
VorbisHeaders vorbis_headers(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kVorbis = "vorbis";
  // Each header packet starts with its type (1, 3, 5) and "vorbis".
  constexpr std::uint8_t kTypes[] = {1, 3, 5};
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "OggS", 4) != 0) return VorbisHeaders::kNotVorbis;
  std::optional<std::uint32_t> serial;
  std::size_t packet = 0;     // the header packet being read
  std::array<std::vector<std::uint8_t>, std::size(kTypes)> packets;
  PrefixCrc crc(bytes);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::optional<OggPage> page = ogg_page_at(bytes, crc, at);
    if (!page) {
      const auto* next = static_cast<const std::uint8_t*>(std::memchr(bytes.data() + at + 1, 'O', bytes.size() - at - 1));
      if (next == nullptr) break;
      at = static_cast<std::size_t>(next - bytes.data());
      continue;
    }
    at = page->end;
    if (!serial) serial = page->serial;
    if (page->serial != *serial) continue;
    std::size_t offset = 0;
    for (const std::uint8_t segment : page->lacing) {
      const std::span<const std::uint8_t> piece = page->body.subspan(offset, segment);
      offset += segment;
      std::vector<std::uint8_t>& bytes_of = packets[packet];
      bytes_of.insert(bytes_of.end(), piece.begin(), piece.end());
      if (segment == 255) continue;  // the packet goes on
      const bool is_header = bytes_of.size() >= 1 + kVorbis.size() && bytes_of[0] == kTypes[packet] &&
                             std::memcmp(bytes_of.data() + 1, kVorbis.data(), kVorbis.size()) == 0;
      // A first packet of another codec: not a Vorbis stream.
      if (packet == 0 && !is_header) return VorbisHeaders::kNotVorbis;
      if (!is_header) return VorbisHeaders::kMissing;
      if (++packet == std::size(kTypes)) return decoder_reads(packets) ? VorbisHeaders::kWhole : VorbisHeaders::kUnreadable;
    }
  }
  return packet > 0 ? VorbisHeaders::kEndsAfterIdentification : VorbisHeaders::kEndsBeforeIdentification;
}

}  // namespace detail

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
  const std::span<const std::uint8_t> head = bytes.first(std::min(bytes.size(), detail::kMaxVorbisHeaderBytes));
  if (const std::optional<std::string_view> refused =
          detail::vorbis_refusal(detail::vorbis_headers(head), head.size() == bytes.size())) {
    return std::unexpected(std::string(*refused));
  }
  MemoryFile file{bytes, 0};
  auto opened = detail::open_decoder({{memory_length, memory_seek, memory_read, memory_write, memory_tell}, &file});
  if (!opened) return std::unexpected(std::move(opened.error()));
  detail::Decoder& decoder = **opened;

  DecodedSound sound;
  sound.sample_rate = decoder.sample_rate;
  sound.channels = decoder.channels;
  const std::uint64_t limit = frames_within(max_duration, sound.sample_rate);
  // The declared length, where the format has one, sizes the buffer once;
  // it is only a hint (a damaged header may claim more than there is).
  if (decoder.frames > 0) {
    const auto hinted = std::min<std::uint64_t>(decoder.frames, limit);
    sound.samples.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(hinted, 1u << 24)) * sound.channels);
  }
  std::uint64_t frames = 0;
  while (frames < limit) {
    const std::uint64_t want = std::min<std::uint64_t>(kChunkFrames, limit - frames);
    sound.samples.resize(static_cast<std::size_t>(frames + want) * sound.channels);
    const std::uint64_t got = decoder.read(sound.samples.data() + frames * sound.channels, want);
    if (got == 0) break;
    frames += got;
    if (got < want) break;
  }
  sound.samples.resize(static_cast<std::size_t>(frames) * sound.channels);
  if (frames == limit) {
    // Whether anything lies past the limit: one more frame is read.
    float probe[kMaxChannels];
    sound.truncated = decoder.read(probe, 1) > 0;
  }
  if (frames == 0 && !sound.truncated) return std::unexpected(std::string("the sound has no samples"));
  return sound;
}

}  // namespace os::audio
