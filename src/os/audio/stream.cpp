/*
 * Turns a file into float samples in small steps and passes them through a mutex-guarded queue.
 * Opening runs in a fixed order: the Ogg Vorbis headers are checked on the raw FILE, the file is
 * rewound, and then the decoder is built over callbacks on that same FILE. After that fill_stream
 * drives the work: it takes a snapshot from next_fill, seeks or decodes with the buffer unlocked,
 * and hands the result to push or finish under the snapshot's generation. StreamDecoder has no
 * lock, so calls on one decoder must not overlap.
 */
#include "os/audio/stream.h"

#include <fcntl.h>

#include <algorithm>
#include <vector>

#include "os/audio/decode.h"
#include "os/audio/decoder.h"

namespace os::audio {
namespace {

// The open file, as libsndfile's virtual I/O reads it.
sf_count_t file_length(void* user) {
  std::FILE* file = static_cast<std::FILE*>(user);
  const long at = std::ftell(file);
  if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  // Measuring moves the file position, so it is put back; the next file_read would otherwise start
  // at the end.
  std::fseek(file, at, SEEK_SET);
  return size;
}
sf_count_t file_seek(sf_count_t offset, int whence, void* user) {
  std::FILE* file = static_cast<std::FILE*>(user);
  if (fseeko(file, static_cast<off_t>(offset), whence) != 0) return -1;
  return static_cast<sf_count_t>(ftello(file));
}
sf_count_t file_read(void* out, sf_count_t count, void* user) {
  if (count <= 0) return 0;
  return static_cast<sf_count_t>(std::fread(out, 1, static_cast<std::size_t>(count), static_cast<std::FILE*>(user)));
}
sf_count_t file_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t file_tell(void* user) { return static_cast<sf_count_t>(ftello(static_cast<std::FILE*>(user))); }

// Why the file's first bytes, an Ogg Vorbis stream, are refused before
// libsndfile reads them (see detail::vorbis_headers); none when they are
// not. The head is read in doubling pieces until the verdict is known, so
// a long file costs no more than its headers; the file is left at its
// start.
std::optional<std::string_view> file_vorbis_refusal(std::FILE* file) {
  std::vector<std::uint8_t> head;
  // Each pass reads just the missing part: the first asks for 64 KiB, the second for the next 64
  // KiB to reach 128 KiB, up to the cap.
  for (std::size_t want = 64u << 10;; want = std::min(want * 2, detail::kMaxVorbisHeaderBytes)) {
    const std::size_t had = head.size();
    head.resize(want);
    const std::size_t got = std::fread(head.data() + had, 1, want - had, file);
    // Shrinks to the bytes that arrived, so the header check does not take resize's zero filling
    // for file content.
    head.resize(had + got);
    const detail::VorbisHeaders headers = detail::vorbis_headers(head);
    const bool ended = got < want - had;
    const bool cut = headers == detail::VorbisHeaders::kEndsAfterIdentification ||
                     headers == detail::VorbisHeaders::kEndsBeforeIdentification;
    if (ended || !cut || head.size() >= detail::kMaxVorbisHeaderBytes) {
      // Also clears the end-of-file mark that a short file has set by now.
      std::rewind(file);
      return detail::vorbis_refusal(headers, ended);
    }
  }
}

}  // namespace

std::expected<std::unique_ptr<StreamDecoder>, std::string> StreamDecoder::open(const std::string& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::unexpected(std::string(kFileNotOpened));
  return open(std::move(file));
}

std::expected<std::unique_ptr<StreamDecoder>, std::string> StreamDecoder::open(UniqueFd file) {
  std::unique_ptr<StreamDecoder> decoder(new StreamDecoder());
  // fdopen takes the descriptor over only when it succeeds. On failure `file` still owns it and
  // closes it on return, so the release must come after the null check.
  decoder->file_ = ::fdopen(file.get(), "rb");
  if (decoder->file_ == nullptr) return std::unexpected(std::string(kFileNotOpened));
  (void)file.release();  // the stream closes it
  if (const std::optional<std::string_view> refused = file_vorbis_refusal(decoder->file_)) {
    return std::unexpected(std::string(*refused));
  }
  auto opened = detail::open_decoder({{file_length, file_seek, file_read, file_write, file_tell}, decoder->file_});
  if (!opened) return std::unexpected(std::move(opened.error()));
  decoder->decoder_ = std::move(*opened);
  decoder->sample_rate_ = decoder->decoder_->sample_rate;
  decoder->channels_ = decoder->decoder_->channels;
  decoder->frames_ = decoder->decoder_->seekable ? decoder->decoder_->frames : 0;
  return decoder;
}

StreamDecoder::~StreamDecoder() {
  decoder_.reset();  // before the file it reads
  if (file_ != nullptr) std::fclose(file_);
}

std::uint64_t StreamDecoder::read(std::span<float> out) {
  // Whole frames only: 7 floats of room with 2 channels ask for 3 frames, and the last float is
  // left untouched.
  const std::uint64_t want = out.size() / channels_;
  if (want == 0) return 0;
  const std::uint64_t got = decoder_->read(out.data(), want);
  // A running total that seek does not set back, so a looped file can count past frames().
  decoded_ += got;
  return got;
}

bool StreamDecoder::seek(std::uint64_t frame) { return decoder_->seek(frame); }

// A capacity of 0 becomes 1; with 0 there would never be room and fill_stream could neither decode
// nor reach the end.
StreamBuffer::StreamBuffer(std::uint32_t sample_rate, std::uint32_t channels, std::uint64_t frames,
                           std::uint64_t capacity_frames)
    : sample_rate_(sample_rate), channels_(channels), frames_(frames), capacity_(std::max<std::uint64_t>(capacity_frames, 1)) {}

std::uint64_t StreamBuffer::pop(std::span<float> out, bool& finished) {
  std::lock_guard lock(mutex_);
  const std::uint64_t frames = std::min<std::uint64_t>(out.size() / channels_, samples_.size() / channels_);
  const std::size_t n = static_cast<std::size_t>(frames * channels_);
  std::copy_n(samples_.begin(), n, out.begin());
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
  // The call that takes the last samples can already report the end, if finish came before it.
  finished = finished_ && samples_.empty();
  return frames;
}

// The four changes share one lock, so next_fill cannot see the new generation without its seek
// request. A second restart before the next fill replaces the first one's frame.
void StreamBuffer::restart(std::uint64_t frame) {
  std::lock_guard lock(mutex_);
  samples_.clear();
  ++generation_;
  seek_to_ = frame;
  finished_ = false;
}

void StreamBuffer::set_looped(bool looped) {
  std::lock_guard lock(mutex_);
  looped_ = looped;
}

StreamBuffer::Fill StreamBuffer::next_fill() {
  std::lock_guard lock(mutex_);
  Fill fill;
  fill.generation = generation_;
  // Taking the request out makes one restart cause one seek.
  fill.seek_to = std::exchange(seek_to_, std::nullopt);
  const std::uint64_t held = samples_.size() / channels_;
  // push does not check the capacity, so the comparison keeps the unsigned subtraction from
  // wrapping round to a huge room.
  fill.room = held >= capacity_ ? 0 : capacity_ - held;
  fill.looped = looped_;
  fill.done = finished_;
  return fill;
}

void StreamBuffer::push(std::uint64_t generation, std::span<const float> samples) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  samples_.insert(samples_.end(), samples.begin(), samples.end());
}

void StreamBuffer::finish(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  // A late end from before a restart must not finish the stream that has just begun again.
  if (generation == generation_) finished_ = true;
}

std::uint64_t StreamBuffer::buffered() const {
  std::lock_guard lock(mutex_);
  return samples_.size() / channels_;
}

bool fill_stream(StreamDecoder& decoder, StreamBuffer& buffer) {
  StreamBuffer::Fill fill = buffer.next_fill();
  if (fill.seek_to) {
    if (!decoder.seek(*fill.seek_to)) {
      buffer.finish(fill.generation);
      return false;
    }
    fill.done = false;
  }
  if (fill.done || fill.room == 0) return false;
  // The mixer may pop meanwhile, which only adds room, so this size still fits at push. With room
  // for 2000 frames and 2 channels the chunk is 4000 floats.
  std::vector<float> chunk(static_cast<std::size_t>(std::min(fill.room, kStreamChunkFrames) * decoder.channels()));
  std::uint64_t got = decoder.read(chunk);
  // Rewinds once at most: a file that gives nothing from its start either is finished below
  // instead of being retried forever.
  if (got == 0 && fill.looped && decoder.seek(0)) got = decoder.read(chunk);
  if (got == 0) {
    buffer.finish(fill.generation);
    return false;
  }
  buffer.push(fill.generation, std::span<const float>(chunk.data(), static_cast<std::size_t>(got * decoder.channels())));
  return true;
}

void prime_stream(StreamDecoder& decoder, StreamBuffer& buffer) {
  while (fill_stream(decoder, buffer)) {
  }
}

}  // namespace os::audio
