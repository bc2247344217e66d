#include <gtest/gtest.h>

#include <sndfile.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>
#include <vector>

#include "os/audio/decode.h"
#include "os/audio/mixer.h"
#include "os/audio/output.h"
#include "os/audio/stream.h"
#include "testing/capturing_logger.h"

namespace os::audio {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A sound file of `frames` frames written by libsndfile: channel c of frame
// i holds a sine of 440 × (c + 1) Hz at amplitude 0.5.
std::vector<std::uint8_t> sound_file(int format, int rate, int channels, sf_count_t frames) {
  const fs::path path = fs::temp_directory_path() / ("qel-audio-" + std::to_string(getpid()) + ".snd");
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (file == nullptr) return {};
  std::vector<float> samples(static_cast<std::size_t>(frames * channels));
  for (sf_count_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      samples[static_cast<std::size_t>(i * channels + c)] =
          0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (c + 1) * static_cast<double>(i) / rate));
    }
  }
  sf_writef_float(file, samples.data(), frames);
  sf_close(file);
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(path);
  return bytes;
}

float peak(std::span<const float> samples, std::size_t offset = 0, std::size_t stride = 1) {
  float most = 0;
  for (std::size_t i = offset; i < samples.size(); i += stride) most = std::max(most, std::abs(samples[i]));
  return most;
}

TEST(SoundDecode, EachFormatDecodesAtItsRateAndChannels) {
  struct Case {
    const char* name;
    int format;
    int rate;
    int channels;
    bool lossless;
  };
  const Case cases[] = {
      {"wav 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44'100, 2, true},
      {"wav float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8'000, 1, true},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48'000, 2, true},
      {"ogg vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44'100, 2, false},
      {"ogg opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48'000, 1, false},
      {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44'100, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sf_count_t frames = c.rate / 2;  // half a second
    const std::vector<std::uint8_t> bytes = sound_file(c.format, c.rate, c.channels, frames);
    ASSERT_FALSE(bytes.empty());
    auto sound = decode_sound(bytes, 5s);
    ASSERT_TRUE(sound.has_value()) << sound.error();
    EXPECT_EQ(sound->sample_rate, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(sound->channels, static_cast<std::uint32_t>(c.channels));
    EXPECT_FALSE(sound->truncated);
    if (c.lossless) {
      EXPECT_EQ(sound->frames(), static_cast<std::uint64_t>(frames));
      EXPECT_EQ(sound->duration(), 500ms);
    } else {
      // Lossy coders pad to their block and may add a start delay.
      EXPECT_NEAR(static_cast<double>(sound->frames()), static_cast<double>(frames), c.rate * 0.1);
    }
    if (c.lossless) {
      EXPECT_NEAR(peak(sound->samples), 0.5f, 1e-3f);
    } else {
      // A lossy coder may overshoot at the start: the level is compared.
      double sum = 0;
      for (float v : sound->samples) sum += static_cast<double>(v) * v;
      EXPECT_NEAR(std::sqrt(sum / static_cast<double>(sound->samples.size())), 0.5 / std::sqrt(2.0), 0.05);
    }
  }
}

TEST(SoundDecode, DecodingStopsAtTheDurationAndSaysSo) {
  const std::vector<std::uint8_t> six = sound_file(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8'000, 1, 48'000);
  auto cut = decode_sound(six, 5s);
  ASSERT_TRUE(cut.has_value()) << cut.error();
  EXPECT_EQ(cut->frames(), 40'000u);
  EXPECT_TRUE(cut->truncated);
  EXPECT_EQ(cut->duration(), 5s);

  const std::vector<std::uint8_t> five = sound_file(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8'000, 1, 40'000);
  auto whole = decode_sound(five, 5s);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(whole->frames(), 40'000u);
  EXPECT_FALSE(whole->truncated) << "exactly the limit is the whole sound";

  // A limit between two frames keeps the frames wholly within it.
  auto partial = decode_sound(five, 1'000'062'500ns);  // 8,000.5 frames
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ(partial->frames(), 8'000u);
  EXPECT_TRUE(partial->truncated);
}

TEST(SoundDecode, BadFilesAnswerAnErrorAndNothingElse) {
  std::vector<std::uint8_t> wav = sound_file(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8'000, 1, 800);
  ASSERT_GT(wav.size(), 44u);
  // A header that claims nine channels (bytes 22-23 of the format chunk).
  std::vector<std::uint8_t> nine = wav;
  nine[22] = 9;
  // A header whose data chunk is cut short: what is there decodes.
  std::vector<std::uint8_t> cut(wav.begin(), wav.begin() + 44 + 100);
  std::vector<std::uint8_t> noise(1000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 131 + 7);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool decodes;
  };
  const Case cases[] = {
      {"empty", {}, false},
      {"one byte", {0x52}, false},
      {"noise", noise, false},
      {"a header alone", std::vector<std::uint8_t>(wav.begin(), wav.begin() + 44), false},
      {"nine channels", nine, false},
      {"cut short", cut, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sound = decode_sound(c.bytes, 5s);
    EXPECT_EQ(sound.has_value(), c.decodes);
    if (sound) {
      EXPECT_EQ(sound->frames(), 50u);
    } else {
      EXPECT_FALSE(sound.error().empty());
    }
  }
}

// Where each Ogg page of the file begins.
std::vector<std::size_t> ogg_pages(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::size_t> starts;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (std::size_t at = text.find("OggS"); at != std::string_view::npos; at = text.find("OggS", at + 1)) {
    starts.push_back(at);
  }
  return starts;
}

std::vector<std::uint8_t> first_bytes(const std::vector<std::uint8_t>& bytes, std::size_t count) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

// The Ogg page CRC (polynomial 0x04C11DB7, from 0, no final inversion) of
// the page at `at`, written into its CRC field.
void seal_ogg_page(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t end) {
  for (std::size_t i = 22; i < 26; ++i) bytes[at + i] = 0;
  std::uint32_t crc = 0;
  for (std::size_t i = at; i < end; ++i) {
    crc ^= std::uint32_t{bytes[i]} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  for (std::size_t i = 0; i < 4; ++i) bytes[at + 22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

// `size` bytes of Ogg capture patterns 10 bytes apart, each followed by
// 0xFF bytes: every one claims a page of 255 segments of 255 bytes whose
// CRC fails.
std::vector<std::uint8_t> stray_capture_patterns(std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0xFF);
  for (std::size_t at = 0; at + 5 <= size; at += 10) std::memcpy(bytes.data() + at, "OggS\0", 5);
  return bytes;
}

// An Ogg Vorbis stream needs its identification, comment and setup headers
// before its audio; one without all three, or whose headers the decoder
// refuses, is refused with that reason before it is decoded, whether it is
// decoded whole or streamed from a file.
TEST(SoundDecode, AnOggVorbisStreamWithoutItsHeadersIsRefusedFirst) {
  const std::vector<std::uint8_t> vorbis = sound_file(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8'000, 1, 4'000);
  const std::vector<std::size_t> pages = ogg_pages(vorbis);
  // The identification header's page, the comment's and setup's, audio.
  ASSERT_GE(pages.size(), 3u);
  std::vector<std::uint8_t> damaged = first_bytes(vorbis, pages[2]);
  damaged[pages[1] + 40] ^= 0x55;  // inside the comment header: its page's CRC fails
  std::vector<std::uint8_t> junk_between = vorbis;
  junk_between.insert(junk_between.begin() + static_cast<std::ptrdiff_t>(pages[1]), {'O', 'g', 'g', 'x'});
  // The comment and setup headers past the first piece a streamed file's
  // head is read in (64 KiB), after bytes that are no page (fewer than the
  // 64 KiB the Vorbis decoder looks through for its next header page).
  constexpr std::size_t kGap = 65'000;
  ASSERT_GT(pages[2] + kGap, std::size_t{64} << 10);
  std::vector<std::uint8_t> far_headers = vorbis;
  far_headers.insert(far_headers.begin() + static_cast<std::ptrdiff_t>(pages[1]), kGap, 'O');
  // Stray capture patterns between the first page and the next: the pages
  // past them (at an offset of no particular alignment) are found.
  std::vector<std::uint8_t> stray = vorbis;
  const std::vector<std::uint8_t> strays = stray_capture_patterns(1'005);
  stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(pages[1]), strays.begin(), strays.end());
  // The headers past more than the head that is looked through: left to
  // libsndfile, even cut short.
  std::vector<std::uint8_t> past_head = first_bytes(vorbis, pages[2] - 1);
  past_head.insert(past_head.begin() + static_cast<std::ptrdiff_t>(pages[1]), detail::kMaxVorbisHeaderBytes, 'x');
  // Every header whole on intact pages, but the setup header's first
  // codebook lacks its sync pattern: the decoder refuses the headers.
  std::vector<std::uint8_t> bad_setup = vorbis;
  const std::string_view text(reinterpret_cast<const char*>(vorbis.data()), vorbis.size());
  const std::size_t setup = text.find("\x05vorbis", pages[1]);
  ASSERT_LT(setup, pages[2]);
  ASSERT_EQ(text.substr(setup + 8, 3), "BCV");
  bad_setup[setup + 8] = 'X';
  seal_ogg_page(bad_setup, pages[1], pages[2]);
  const struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string_view refused;  // empty: not refused before it is decoded
  } cases[] = {
      {"the identification header alone", first_bytes(vorbis, pages[1]), kVorbisHeadersMissing},
      {"and one byte more", first_bytes(vorbis, pages[1] + 1), kVorbisHeadersMissing},
      {"the headers' page cut short", first_bytes(vorbis, pages[2] - 1), kVorbisHeadersMissing},
      {"the headers' page damaged", damaged, kVorbisHeadersMissing},
      {"a setup header the decoder refuses", bad_setup, kVorbisHeadersUnreadable},
      {"the first page cut short", first_bytes(vorbis, pages[1] - 1), ""},
      {"every header, no audio", first_bytes(vorbis, pages[2]), ""},
      {"bytes between pages", junk_between, ""},
      {"the headers far into the file", far_headers, ""},
      {"the far headers cut short", first_bytes(far_headers, pages[2] + kGap - 1), kVorbisHeadersMissing},
      {"the whole file", vorbis, ""},
      {"stray capture patterns between pages", stray, ""},
      {"stray capture patterns, the headers cut short", first_bytes(stray, pages[2] + strays.size() - 1),
       kVorbisHeadersMissing},
      {"the headers cut short past the head looked through", past_head, ""},
  };
  const fs::path path = fs::temp_directory_path() / ("qel-audio-stream-" + std::to_string(getpid()) + ".ogg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sound = decode_sound(c.bytes, 5s);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    auto stream = StreamDecoder::open(path.string());
    if (!c.refused.empty()) {
      ASSERT_FALSE(sound.has_value());
      EXPECT_EQ(sound.error(), c.refused);
      ASSERT_FALSE(stream.has_value());
      EXPECT_EQ(stream.error(), c.refused);
      continue;
    }
    for (const std::string_view refusal : {kVorbisHeadersMissing, kVorbisHeadersUnreadable}) {
      if (!sound) {
        EXPECT_NE(sound.error(), refusal);
      }
      if (!stream) {
        EXPECT_NE(stream.error(), refusal);
      }
    }
  }
  fs::remove(path);
  EXPECT_TRUE(decode_sound(junk_between, 5s).has_value());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(far_headers.data()), static_cast<std::streamsize>(far_headers.size()));
  auto far = StreamDecoder::open(path.string());
  ASSERT_TRUE(far.has_value()) << far.error();
  std::vector<float> samples(4'000);
  EXPECT_EQ((*far)->read(samples), 4'000u) << "the stream reads from the file's start after its head was checked";
  far->reset();
  fs::remove(path);

  // Another codec in Ogg is the decoder's to judge, whole or cut.
  const std::vector<std::uint8_t> opus = sound_file(SF_FORMAT_OGG | SF_FORMAT_OPUS, 48'000, 1, 4'800);
  auto whole = decode_sound(opus, 5s);
  EXPECT_TRUE(whole.has_value()) << whole.error();
  auto cut = decode_sound(first_bytes(opus, ogg_pages(opus)[1]), 5s);
  ASSERT_FALSE(cut.has_value());
  EXPECT_NE(cut.error(), kVorbisHeadersMissing);
  EXPECT_NE(cut.error(), kVorbisHeadersUnreadable);
}

// A damaged MP3 (bytes changed in many of its frames, or a run of zeros no
// frame can be found in; alone or in a WAVE file) decodes what comes before
// the damage and writes nothing on standard error, streamed or whole; the
// damage is logged once a decode, not a line a frame.
TEST(SoundDecode, ADamagedMp3WritesNothingOnStandardError) {
  const std::vector<std::uint8_t> mp3 = sound_file(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44'100, 2, 88'200);
  ASSERT_GT(mp3.size(), 4'000u);
  std::vector<std::uint8_t> damaged = mp3;
  for (std::size_t at = mp3.size() / 4; at < mp3.size() * 3 / 4; at += 53) damaged[at] ^= 0xA5;
  // Past the first frames, a run of bytes no frame can be found in.
  std::vector<std::uint8_t> broken(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 3));
  broken.insert(broken.end(), 40'000, 0);
  broken.insert(broken.end(), mp3.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 3), mp3.end());
  // The damaged frames in a WAVE file (format 0x0055, MPEG layer 3).
  std::vector<std::uint8_t> wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                    0x55, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x80, 0x3E, 0, 0, 1, 0, 0, 0, 'd', 'a', 't', 'a'};
  for (int i = 0; i < 4; ++i) wave.push_back(static_cast<std::uint8_t>(damaged.size() >> (8 * i)));
  wave.insert(wave.end(), damaged.begin(), damaged.end());
  for (int i = 0; i < 4; ++i) wave[4 + i] = static_cast<std::uint8_t>((wave.size() - 8) >> (8 * i));
  const fs::path path = fs::temp_directory_path() / ("qel-audio-damaged-" + std::to_string(getpid()) + ".mp3");
  for (const auto* bytes : {&damaged, &broken, &wave}) {
    qel_testing::CapturingLogger logger;
    ::testing::internal::CaptureStderr();
    auto sound = decode_sound(*bytes, 5s);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    auto stream = StreamDecoder::open(path.string());
    std::uint64_t streamed = 0;
    if (stream) {
      std::vector<float> chunk(2 * 4'096);
      while (const std::uint64_t got = (*stream)->read(chunk)) streamed += got;
    }
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "");
    ASSERT_TRUE(sound.has_value()) << sound.error();
    EXPECT_GT(sound->frames(), 10'000u) << "what decodes before and around the damage plays";
    ASSERT_TRUE(stream.has_value()) << stream.error();
    EXPECT_GT(streamed, 10'000u);
    // A line for the whole decode and one for the stream.
    ASSERT_EQ(logger.lines.size(), 2u);
    for (const std::string& line : logger.lines) {
      EXPECT_TRUE(line.starts_with("WARN os::audio: an MP3 stream is damaged (")) << line;
    }
  }
  fs::remove(path);
}

// The formats that libsndfile does not decode here (MP3, Ogg Vorbis) stream
// with their length known, from any frame they seek to, and again from the
// start.
TEST(SoundStream, Mp3AndOggVorbisSeekAndKnowTheirLength) {
  const struct {
    const char* name;
    int format;
  } cases[] = {{"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}, {"ogg vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS}};
  const fs::path path = fs::temp_directory_path() / ("qel-audio-seek-" + std::to_string(getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = sound_file(c.format, 44'100, 2, 88'200);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto stream = StreamDecoder::open(path.string());
    ASSERT_TRUE(stream.has_value()) << stream.error();
    EXPECT_EQ((*stream)->channels(), 2u);
    EXPECT_NEAR(static_cast<double>((*stream)->frames()), 88'200.0, 2'000.0);
    const auto rest_from = [&](std::uint64_t frame) {
      EXPECT_TRUE((*stream)->seek(frame));
      std::vector<float> chunk(2 * 4'096);
      std::uint64_t rest = 0;
      while (const std::uint64_t got = (*stream)->read(chunk)) rest += got;
      return rest;
    };
    EXPECT_EQ(rest_from(44'100), (*stream)->frames() - 44'100);
    EXPECT_EQ(rest_from(0), (*stream)->frames()) << "after the end, from the start again";
  }
  fs::remove(path);
}

// A megabyte of stray capture patterns is judged as fast as libsndfile
// judges it alone (in milliseconds): the header check costs the same for
// each pattern however long the page it claims, rather than a CRC over
// that page's 64 KB each (seconds in all).
TEST(SoundDecode, StrayCapturePatternsCostTheHeaderCheckLittle) {
  const std::vector<std::uint8_t> bytes = stray_capture_patterns(1'000'000);
  EXPECT_EQ(detail::vorbis_headers(bytes), detail::VorbisHeaders::kEndsBeforeIdentification);
  const auto start = std::chrono::steady_clock::now();
  auto sound = decode_sound(bytes, 5s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(sound.has_value());
  EXPECT_NE(sound.error(), kVorbisHeadersMissing);
  EXPECT_LT(took, 2s);
}

std::shared_ptr<const DecodedSound> constant(std::uint32_t rate, std::uint32_t channels, std::size_t frames,
                                             float value) {
  auto sound = std::make_shared<DecodedSound>();
  sound->sample_rate = rate;
  sound->channels = channels;
  sound->samples.assign(frames * channels, value);
  return sound;
}

TEST(SoundMixer, VoicesAddAtTheirVolumeAndEndOnce) {
  Mixer mixer(1'000);
  mixer.play(1, constant(1'000, 1, 100, 0.8f), {.volume = 0.5f});
  mixer.play(2, constant(1'000, 2, 50, 0.25f), {});
  std::vector<float> block(2 * 60);
  EXPECT_EQ(mixer.mix(block), (std::vector<std::uint32_t>{2}));
  EXPECT_FLOAT_EQ(block[0], 0.4f + 0.25f) << "a mono voice plays on both sides";
  EXPECT_FLOAT_EQ(block[1], 0.4f + 0.25f);
  EXPECT_FLOAT_EQ(block[2 * 55], 0.4f) << "the second voice ended after 50 frames";
  std::vector<float> rest(2 * 60);
  EXPECT_EQ(mixer.mix(rest), (std::vector<std::uint32_t>{1}));
  EXPECT_FLOAT_EQ(rest[2 * 39], 0.4f);
  EXPECT_FLOAT_EQ(rest[2 * 41], 0.0f);
  EXPECT_EQ(mixer.voice_count(), 0u);
  std::vector<float> silent(2 * 10);
  EXPECT_TRUE(mixer.mix(silent).empty());
}

TEST(SoundMixer, RatePauseSeekAndLoop) {
  Mixer mixer(1'000);
  mixer.play(1, constant(1'000, 1, 100, 1.0f), {.rate = 2.0f});
  std::vector<float> block(2 * 60);
  EXPECT_EQ(mixer.mix(block), (std::vector<std::uint32_t>{1})) << "twice as fast: 100 frames in 50";
  EXPECT_FLOAT_EQ(block[2 * 49], 1.0f);
  EXPECT_FLOAT_EQ(block[2 * 50], 0.0f);

  mixer.play(2, constant(2'000, 1, 100, 1.0f), {.looped = true});  // 50 ms at 2 kHz
  std::vector<float> looped(2 * 200);
  EXPECT_TRUE(mixer.mix(looped).empty()) << "a looped voice does not end";
  EXPECT_NEAR(*mixer.position(2), 0.2 - 0.15, 1e-9) << "200 ms played of a 50 ms loop";
  EXPECT_TRUE(mixer.pause(2, true));
  std::vector<float> paused(2 * 10);
  mixer.mix(paused);
  EXPECT_EQ(peak(paused), 0.0f);
  EXPECT_NEAR(*mixer.position(2), 0.05, 1e-9) << "pausing keeps the position";
  EXPECT_TRUE(mixer.seek(2, 10.0));
  EXPECT_NEAR(*mixer.position(2), 0.05, 1e-9) << "a seek past the end stops at the end";
  EXPECT_TRUE(mixer.seek(2, 0.01));
  EXPECT_NEAR(*mixer.position(2), 0.01, 1e-9);
  EXPECT_TRUE(mixer.stop(2));
  EXPECT_FALSE(mixer.stop(2));
  EXPECT_FALSE(mixer.position(2).has_value());
  EXPECT_FALSE(mixer.set(9, {}));
}

TEST(SoundOutput, TheHeadlessOutputKeepsWhatItMixedAndReportsEnds) {
  auto mixer = std::make_shared<Mixer>(kOutputRate);
  std::vector<std::uint32_t> ended;
  HeadlessOutput output(mixer, [&ended](std::span<const std::uint32_t> voices) {
    ended.insert(ended.end(), voices.begin(), voices.end());
  });
  mixer->play(7, constant(kOutputRate, 1, 480, 0.5f), {});
  output.render(240);
  output.render(480);
  const std::vector<float> written = output.take_written();
  ASSERT_EQ(written.size(), 2u * 720);
  EXPECT_FLOAT_EQ(peak(std::span(written).first(2 * 480)), 0.5f);
  EXPECT_EQ(peak(std::span(written).subspan(2 * 480)), 0.0f);
  EXPECT_EQ(ended, (std::vector<std::uint32_t>{7}));
  EXPECT_TRUE(output.take_written().empty());
}

TEST(SoundOutput, ThePacedHeadlessOutputPlaysInTime) {
  auto mixer = std::make_shared<Mixer>(kOutputRate);
  std::atomic<int> ended = 0;
  HeadlessOutput output(mixer, [&ended](std::span<const std::uint32_t>) { ++ended; });
  mixer->play(1, constant(kOutputRate, 1, kOutputRate / 20, 0.5f), {});  // 50 ms
  output.start_paced(5ms);
  for (int i = 0; i < 400 && ended == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ended, 1);
  EXPECT_GE(output.take_written().size(), 2u * kOutputRate / 20);
}

// SDL's "disk" driver writes the device's stream to a file at the pace of
// the wall clock: the click played at half volume is found there at half
// its amplitude.
TEST(SoundOutput, TheSdlOutputPlaysThroughTheDevice) {
  const fs::path file = fs::temp_directory_path() / ("qel-audio-disk-" + std::to_string(getpid()) + ".raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  auto mixer = std::make_shared<Mixer>(kOutputRate);
  std::atomic<int> ended = 0;
  {
    auto output = open_sdl_output(mixer, [&ended](std::span<const std::uint32_t>) { ++ended; });
    if (!output) GTEST_SKIP() << "no SDL audio device: " << output.error();
    mixer->play(1, constant(kOutputRate, 1, kOutputRate / 10, 0.8f), {.volume = 0.5f});
    for (int i = 0; i < 400 && ended == 0; ++i) std::this_thread::sleep_for(5ms);
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  EXPECT_EQ(ended, 1);
  std::ifstream in(file, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(file);
  std::vector<float> samples(raw.size() / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  ASSERT_GE(samples.size(), 2u * kOutputRate / 10);
  EXPECT_FLOAT_EQ(peak(samples), 0.4f);
}

// A 16-bit mono WAV file of sound_file's sine, written to a temporary path.
fs::path wav_file(const std::string& prefix, int rate, sf_count_t frames) {
  const fs::path path = fs::temp_directory_path() / (prefix + std::to_string(getpid()) + ".wav");
  const std::vector<std::uint8_t> bytes = sound_file(SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, frames);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(SoundStream, ALongFilePlaysBeforeItIsDecodedWhole) {
  constexpr int kRate = 8'000;
  constexpr sf_count_t kFrames = kRate * 600;  // ten minutes
  const fs::path path = wav_file("qel-stream-", kRate, kFrames);
  auto opened = StreamDecoder::open(path.string());
  fs::remove(path);  // the open file stays readable
  ASSERT_TRUE(opened) << opened.error();
  StreamDecoder& decoder = **opened;
  EXPECT_EQ(decoder.frames(), static_cast<std::uint64_t>(kFrames));
  auto stream = std::make_shared<StreamBuffer>(kRate, 1, decoder.frames(), kRate);  // one second ahead
  prime_stream(decoder, *stream);
  EXPECT_EQ(stream->buffered(), static_cast<std::uint64_t>(kRate));

  std::vector<std::uint32_t> ended;
  auto mixer = std::make_shared<Mixer>(kRate);
  HeadlessOutput output(mixer, [&](std::span<const std::uint32_t> voices) {
    ended.insert(ended.end(), voices.begin(), voices.end());
  });
  mixer->play_stream(1, stream, {});
  // Two and a half seconds, topped up as a decode thread would between
  // blocks: the samples are the file's, without a gap.
  float worst = 0;
  for (int block = 0; block < 5; ++block) {
    output.render(kRate / 2);
    const std::vector<float> written = output.take_written();
    for (int i = 0; i < kRate / 2; ++i) {
      const double t = static_cast<double>(block * kRate / 2 + i) / kRate;
      const float expected = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * t));
      worst = std::max(worst, std::abs(written[static_cast<std::size_t>(2 * i)] - expected));
    }
    prime_stream(decoder, *stream);
  }
  EXPECT_LT(worst, 1e-3f);
  EXPECT_LE(decoder.decoded(), static_cast<std::uint64_t>(kRate * 3.5 + kStreamChunkFrames))
      << "no more is decoded than the voice took and the buffer holds";

  // A seek near the end moves the stream; the voice ends with the file.
  mixer->seek(1, 599.95);
  prime_stream(decoder, *stream);
  output.render(kRate / 10);
  const std::vector<float> tail = output.take_written();
  EXPECT_GT(peak(std::span<const float>(tail).first(2 * 400)), 0.4f);
  EXPECT_EQ(peak(std::span<const float>(tail).subspan(2 * 400)), 0.0f) << "the last 50 ms are 400 frames";
  EXPECT_EQ(ended, (std::vector<std::uint32_t>{1}));
  EXPECT_LT(decoder.decoded(), static_cast<std::uint64_t>(kRate * 5)) << "of the file's 4,800,000 frames";
}

TEST(SoundStream, ALoopedStreamGoesOnFromTheStart) {
  constexpr int kRate = 8'000;
  const fs::path path = wav_file("qel-loop-", kRate, 1'000);
  auto opened = StreamDecoder::open(path.string());
  fs::remove(path);
  ASSERT_TRUE(opened) << opened.error();
  auto stream = std::make_shared<StreamBuffer>(kRate, 1, (*opened)->frames(), 600);
  stream->set_looped(true);
  auto mixer = std::make_shared<Mixer>(kRate);
  std::vector<std::uint32_t> ended;
  HeadlessOutput output(mixer, [&](std::span<const std::uint32_t> voices) {
    ended.insert(ended.end(), voices.begin(), voices.end());
  });
  mixer->play_stream(7, stream, {.volume = 1.0f, .rate = 1.0f, .looped = true});
  std::vector<float> written;
  for (int block = 0; block < 10; ++block) {
    prime_stream(**opened, *stream);
    output.render(250);
    const std::vector<float> part = output.take_written();
    written.insert(written.end(), part.begin(), part.end());
  }
  EXPECT_TRUE(ended.empty());
  // Frame 2,300 of the mix is frame 300 of the file, the third time round.
  const float expected = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * 300 / kRate));
  EXPECT_NEAR(written[2 * 2'300], expected, 1e-3f);
  EXPECT_NEAR(*mixer->position(7), 500.0 / kRate, 1e-9) << "the position stays within the file";

  stream->set_looped(false);
  for (int block = 0; block < 8; ++block) {
    prime_stream(**opened, *stream);
    output.render(250);
  }
  EXPECT_EQ(ended, (std::vector<std::uint32_t>{7})) << "without the loop the stream ends with the file";
}

TEST(SoundStream, ADryBufferPlaysSilenceAndKeepsThePlace) {
  constexpr int kRate = 8'000;
  const fs::path path = wav_file("qel-dry-", kRate, 4'000);
  auto opened = StreamDecoder::open(path.string());
  fs::remove(path);
  ASSERT_TRUE(opened) << opened.error();
  auto stream = std::make_shared<StreamBuffer>(kRate, 1, (*opened)->frames(), 500);
  prime_stream(**opened, *stream);
  auto mixer = std::make_shared<Mixer>(kRate);
  HeadlessOutput output(mixer, [](std::span<const std::uint32_t>) {});
  mixer->play_stream(1, stream, {});
  output.render(1'000);
  const std::vector<float> first = output.take_written();
  auto sine = [](int frame) { return 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * frame / kRate)); };
  EXPECT_NEAR(first[2 * 498], sine(498), 1e-3f);
  EXPECT_EQ(peak(std::span<const float>(first).subspan(2 * 499)), 0.0f) << "the decoding fell behind";
  EXPECT_NEAR(*mixer->position(1), 499.0 / kRate, 1e-9);
  prime_stream(**opened, *stream);
  output.render(100);
  const std::vector<float> resumed = output.take_written();
  for (int i = 0; i < 100; ++i) EXPECT_NEAR(resumed[static_cast<std::size_t>(2 * i)], sine(499 + i), 1e-3f) << i;
}

}  // namespace
}  // namespace os::audio
