#include "qel_platform_windows/sound/sound_backend.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "os/audio/decode.h"
#include "os/audio/stream.h"
#include "os/files/beneath.h"
#include "qel_core/image/loader.h"
#include "qel_util/log.h"
#include "qel_util/thread.h"

namespace qel_platform_windows::sound {

namespace {

// The file a player reads, opened without waiting on a pipe: beneath the
// folder the core's check granted it under when it names one (a link put
// in the file's place since then leads nowhere), else by its path; only a
// regular file is played. The failure is kPlayerUnreadable's text: the
// path led outside of the folder, not a regular file, or kFileNotOpened.
std::expected<os::UniqueFd, std::string> open_played_file(const std::string& src, const std::string& root) {
  const auto unreadable = [&src](std::string_view why) {
    return std::unexpected(fmt::format(fmt::runtime(kPlayerUnreadable), src, why));
  };
  os::UniqueFd file;
  if (!root.empty()) {
    const std::optional<std::string> relative = qel_core::image::path_beneath(src, root);
    if (!relative) return unreadable(os::files::kOutsideRoot);
    auto folder = os::files::open_dir(root);
    if (!folder) return unreadable(os::audio::kFileNotOpened);
    auto opened = os::files::open_beneath(*folder, *relative, O_RDONLY | O_NONBLOCK);
    if (!opened) {
      return unreadable(opened.error().message == os::files::kOutsideRoot ? os::files::kOutsideRoot
                                                                         : os::audio::kFileNotOpened);
    }
    file = std::move(*opened);
  } else {
    file = os::UniqueFd(::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file) return unreadable(os::audio::kFileNotOpened);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return unreadable(os::audio::kFileNotOpened);
  if (!S_ISREG(info.st_mode)) return unreadable(os::files::kNotRegularFile);
  return file;
}

}  // namespace

namespace {

namespace sc = qel_core::executor::sound_command;
namespace ev = qel_core::executor::audio_event;
using qel_core::executor::AudioChannelRef;
using qel_core::executor::AudioErrorKind;
using qel_core::records::Duration;

Duration to_duration(std::chrono::nanoseconds ns) {
  return Duration::from_nanos(static_cast<std::uint64_t>(std::max<std::int64_t>(ns.count(), 0)));
}

std::chrono::nanoseconds to_nanos(Duration d) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(d.secs * 1'000'000'000ull + d.nanos));
}

os::audio::VoiceSettings voice_settings(const qel_core::executor::PlayerSettings& settings) {
  return {.volume = settings.volume, .rate = settings.rate, .looped = settings.looped};
}

// Jobs and the output's listener hold the backend by plain pointer: the
// destructor joins the decode thread and closes the output before any
// record they read goes, and a job or a listener never holds the last
// reference (which would end the backend on the thread it joins).
class Backend final : public qel_core::state::SoundBackend {
 public:
  Backend(std::shared_ptr<os::audio::Mixer> mixer, OutputOpener opener)
      : mixer_(std::move(mixer)), opener_(std::move(opener)) {}

  ~Backend() override {
    {
      std::lock_guard lock(jobs_mutex_);
      stopping_ = true;
    }
    jobs_cv_.notify_all();
    if (worker_.joinable()) worker_.join();
    // The output goes before the records its listener reads.
    output_.reset();
  }


  // The output's listener: runs on the output's thread.
  void voices_ended(std::span<const std::uint32_t> voices) {
    std::lock_guard lock(mutex_);
    for (const std::uint32_t voice : voices) {
      auto owner = voice_owner_.find(voice);
      if (owner == voice_owner_.end()) continue;
      const std::uint32_t id = owner->second;
      voice_owner_.erase(owner);
      if (auto player = players_.find(id); player != players_.end() && player->second.voice == voice) {
        Player& p = player->second;
        p.voice = 0;
        p.position = 0;
        p.channel->send(ev::Ended{});
      } else if (auto sound = sound_voices_.find(id); sound != sound_voices_.end()) {
        std::erase(sound->second, voice);
      }
    }
  }

  bool available() override { return ensure_output(); }

  void request(const qel_core::executor::SoundCommand& command) override {
    ensure_output();
    std::visit([this](const auto& c) { handle(c); }, command);
  }

 private:
  struct Player {
    AudioChannelRef channel;
    qel_core::executor::PlayerSettings settings;
    // The file being decoded and its buffer, none until opened; the
    // decoder is used on the decode thread only.
    std::shared_ptr<os::audio::StreamDecoder> decoder;
    std::shared_ptr<os::audio::StreamBuffer> stream;
    std::uint32_t voice = 0;  // 0: not playing
    double position = 0;      // seconds, while no voice plays
    bool play_when_loaded = false;
    // The stream still sits at its start as opening primed it (no voice
    // took from it, no seek moved it).
    bool fresh = true;
    // Counts the starts that wait for their stream to be primed; only the
    // latest begins its voice.
    std::uint64_t start_token = 0;
  };

  // The output opens with the first request (or the availability
  // question), so a run that plays nothing opens no device and starts no
  // thread. On the engine thread.
  bool ensure_output() {
    if (!opened_) {
      opened_ = true;
      output_ = opener_([this](std::span<const std::uint32_t> voices) { voices_ended(voices); });
    }
    return output_ != nullptr;
  }

  // ---- Sounds ----

  void handle(const sc::Load& load) {
    {
      std::lock_guard lock(mutex_);
      loading_.insert_or_assign(load.id, load.channel);
    }
    post([self = this, load] {
      static const std::vector<std::uint8_t> kNone;
      const std::vector<std::uint8_t>& bytes = load.bytes ? *load.bytes : kNone;
      auto decoded = os::audio::decode_sound(bytes, to_nanos(load.max_duration));
      std::lock_guard lock(self->mutex_);
      auto found = self->loading_.find(load.id);
      if (found == self->loading_.end()) return;  // unloaded while it decoded
      AudioChannelRef channel = std::move(found->second);
      self->loading_.erase(found);
      if (!decoded) {
        if (channel) channel->send(ev::Failed{AudioErrorKind::Decode, std::move(decoded.error())});
        return;
      }
      auto sound = std::make_shared<const os::audio::DecodedSound>(std::move(*decoded));
      self->sounds_.insert_or_assign(load.id, sound);
      if (channel) channel->send(ev::Loaded{to_duration(sound->duration()), sound->byte_size(), sound->truncated});
    });
  }

  void handle(const sc::LoadUrl& load) {
    if (load.channel) load.channel->send(ev::Failed{AudioErrorKind::NotSupported, std::string(kUrlNotSupported)});
  }

  void handle(const sc::Play& play) {
    std::lock_guard lock(mutex_);
    auto sound = sounds_.find(play.id);
    if (sound == sounds_.end()) return;
    const std::uint32_t voice = next_voice_++;
    voice_owner_.emplace(voice, play.id);
    sound_voices_[play.id].push_back(voice);
    mixer_->play(voice, sound->second, {.volume = play.volume, .rate = play.rate, .looped = false});
  }

  void stop_sound_voices(std::uint32_t id) {
    auto voices = sound_voices_.find(id);
    if (voices == sound_voices_.end()) return;
    for (const std::uint32_t voice : voices->second) {
      mixer_->stop(voice);
      voice_owner_.erase(voice);
    }
    sound_voices_.erase(voices);
  }

  void handle(const sc::Stop& stop) {
    std::lock_guard lock(mutex_);
    stop_sound_voices(stop.id);
  }

  void handle(const sc::Unload& unload) {
    std::lock_guard lock(mutex_);
    stop_sound_voices(unload.id);
    sounds_.erase(unload.id);
    loading_.erase(unload.id);
  }

  // ---- Players ----

  void handle(const sc::Open& open) {
    {
      std::lock_guard lock(mutex_);
      if (auto old = players_.find(open.id); old != players_.end()) stop_player_voice(old->second);
      players_.insert_or_assign(open.id, Player{open.channel, open.settings, nullptr, nullptr, 0, 0, false, true, 0});
    }
    post([self = this, id = open.id, src = open.src, root = open.root, looped = open.settings.looped] {
      std::expected<std::unique_ptr<os::audio::StreamDecoder>, std::string> opened =
          std::unexpected(fmt::format(fmt::runtime(kNotAFile), src));
      AudioErrorKind kind = AudioErrorKind::NotSupported;
      if (!src.empty() && src.front() == '/') {
        kind = AudioErrorKind::Failed;
        std::expected<os::UniqueFd, std::string> file = open_played_file(src, root);
        if (!file) {
          opened = std::unexpected(std::move(file.error()));
        } else {
          opened = os::audio::StreamDecoder::open(std::move(*file));
          kind = AudioErrorKind::Decode;
          if (!opened && opened.error() == os::audio::kFileNotOpened) {
            opened = std::unexpected(fmt::format(fmt::runtime(kPlayerUnreadable), src, opened.error()));
            kind = AudioErrorKind::Failed;
          }
        }
      }
      std::shared_ptr<os::audio::StreamDecoder> decoder;
      std::shared_ptr<os::audio::StreamBuffer> stream;
      if (opened) {
        decoder = std::move(*opened);
        stream = std::make_shared<os::audio::StreamBuffer>(decoder->sample_rate(), decoder->channels(),
                                                           decoder->frames(), kStreamSeconds * decoder->sample_rate());
        stream->set_looped(looped);
        os::audio::prime_stream(*decoder, *stream);
      }
      std::lock_guard lock(self->mutex_);
      auto found = self->players_.find(id);
      if (found == self->players_.end()) return;  // closed while it opened
      Player& player = found->second;
      if (!opened) {
        player.channel->send(ev::Failed{kind, std::move(opened.error())});
        return;
      }
      player.decoder = std::move(decoder);
      player.stream = std::move(stream);
      player.channel->send(ev::Load{length_of(*player.stream)});
      // A seek made while the file opened moves the stream before the play.
      if (player.play_when_loaded) self->start_player(id, player, !player.fresh);
    });
  }

  // The stream's declared length; none (unbounded) when the file has none.
  static std::optional<Duration> length_of(const os::audio::StreamBuffer& stream) {
    if (stream.frames() == 0) return std::nullopt;
    return Duration::from_nanos(static_cast<std::uint64_t>(
        static_cast<unsigned __int128>(stream.frames()) * 1'000'000'000u / stream.sample_rate()));
  }
  static double seconds_of(const os::audio::StreamBuffer& stream) {
    return stream.frames() == 0 ? 0.0 : static_cast<double>(stream.frames()) / stream.sample_rate();
  }

  // Starts the voice at the player's position; `restart` first moves the
  // stream there (after the end, or a seek while no voice played), and the
  // decode thread then primes it before the voice starts. Under mutex_.
  void start_player(std::uint32_t id, Player& player, bool restart) {
    player.play_when_loaded = false;
    if (player.voice != 0) {
      mixer_->pause(player.voice, false);
      player.channel->send(ev::Playing{});
      return;
    }
    const auto start = static_cast<std::uint64_t>(player.position * player.stream->sample_rate());
    if (!restart) {
      begin_voice(id, player, start);
      return;
    }
    player.stream->restart(start);
    player.play_when_loaded = true;
    const std::uint64_t token = ++player.start_token;
    post([self = this, id, decoder = player.decoder, stream = player.stream, start, token] {
      os::audio::prime_stream(*decoder, *stream);
      std::lock_guard lock(self->mutex_);
      Player* p = self->player(id);
      // Closed, paused or moved again meanwhile: this start is not the one.
      if (p == nullptr || p->stream != stream || !p->play_when_loaded || p->start_token != token) return;
      p->play_when_loaded = false;
      self->begin_voice(id, *p, start);
    });
  }

  void begin_voice(std::uint32_t id, Player& player, std::uint64_t start) {
    const std::uint32_t voice = next_voice_++;
    voice_owner_.emplace(voice, id);
    player.voice = voice;
    player.fresh = false;
    mixer_->play_stream(voice, player.stream, voice_settings(player.settings), start);
    player.channel->send(ev::Playing{});
  }

  void stop_player_voice(Player& player) {
    if (player.voice == 0) return;
    mixer_->stop(player.voice);
    voice_owner_.erase(player.voice);
    player.voice = 0;
  }

  Player* player(std::uint32_t id) {
    auto found = players_.find(id);
    return found == players_.end() ? nullptr : &found->second;
  }

  void handle(const sc::Preload&) {
    // Opening already decodes the file's first seconds.
  }

  void handle(const sc::Resume& resume) {
    std::lock_guard lock(mutex_);
    Player* p = player(resume.id);
    if (p == nullptr) return;
    if (!p->stream) {
      p->play_when_loaded = true;
      return;
    }
    // A fresh stream starts where its buffer does; after an end or a seek
    // without a voice the stream moves first.
    start_player(resume.id, *p, !p->fresh);
  }

  void handle(const sc::Pause& pause) {
    std::lock_guard lock(mutex_);
    Player* p = player(pause.id);
    if (p == nullptr) return;
    p->play_when_loaded = false;
    if (p->voice != 0) mixer_->pause(p->voice, true);
    p->channel->send(ev::Paused{});
  }

  void handle(const sc::Seek& seek) {
    std::lock_guard lock(mutex_);
    Player* p = player(seek.id);
    if (p == nullptr) return;
    p->position = seek.position.as_secs_f64();
    if (p->stream && p->stream->frames() > 0) p->position = std::min(p->position, seconds_of(*p->stream));
    auto report = [](Player& player) {
      player.channel->send(
          ev::Progress{Duration::from_nanos(static_cast<std::uint64_t>(player.position * 1e9)), std::nullopt});
    };
    if (p->voice == 0) {
      p->fresh = false;
      report(*p);
      // A start waiting for its stream starts again from the new place.
      if (p->play_when_loaded && p->stream) start_player(seek.id, *p, true);
      return;
    }
    // The voice moves its stream; the new place is reported once decoded.
    mixer_->seek(p->voice, p->position);
    p->position = mixer_->position(p->voice).value_or(p->position);
    post([self = this, id = seek.id, decoder = p->decoder, stream = p->stream, report] {
      os::audio::prime_stream(*decoder, *stream);
      std::lock_guard lock(self->mutex_);
      Player* now = self->player(id);
      if (now != nullptr && now->stream == stream) report(*now);
    });
  }

  void handle(const sc::Set& set) {
    std::lock_guard lock(mutex_);
    Player* p = player(set.id);
    if (p == nullptr) return;
    p->settings = set.settings;
    if (p->stream) p->stream->set_looped(set.settings.looped);
    if (p->voice != 0) mixer_->set(p->voice, voice_settings(set.settings));
  }

  void handle(const sc::Close& close) {
    std::lock_guard lock(mutex_);
    Player* p = player(close.id);
    if (p == nullptr) return;
    stop_player_voice(*p);
    players_.erase(close.id);
  }

  // Tops up every open player's buffer; on the decode thread, the
  // decoders used outside the lock. Answers whether any player is open.
  bool refill_streams() {
    std::vector<std::pair<std::shared_ptr<os::audio::StreamDecoder>, std::shared_ptr<os::audio::StreamBuffer>>> open;
    {
      std::lock_guard lock(mutex_);
      for (auto& [id, p] : players_) {
        if (p.decoder) open.emplace_back(p.decoder, p.stream);
      }
    }
    for (auto& [decoder, stream] : open) os::audio::prime_stream(*decoder, *stream);
    return !open.empty();
  }

  // ---- The decode thread ----

  void post(std::function<void()> job) {
    std::lock_guard lock(jobs_mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    if (!worker_.joinable()) {
      worker_ = std::thread([this] {
        qel_util::thread::set_current_name("qel-sound");
        run_jobs();
      });
    }
    jobs_cv_.notify_one();
  }

  // Runs the jobs in order; between them, and every kStreamRefill while a
  // player is open and no job comes, the players' buffers are topped up.
  // With no player open the thread sleeps until the next job.
  void run_jobs() {
    std::unique_lock lock(jobs_mutex_);
    bool streaming = false;
    for (;;) {
      auto ready = [this] { return stopping_ || !jobs_.empty(); };
      if (streaming) {
        jobs_cv_.wait_for(lock, kStreamRefill, ready);
      } else {
        jobs_cv_.wait(lock, ready);
      }
      if (stopping_) return;
      std::function<void()> job;
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      lock.unlock();
      if (job) job();
      streaming = refill_streams();
      lock.lock();
    }
  }

  std::shared_ptr<os::audio::Mixer> mixer_;
  OutputOpener opener_;
  bool opened_ = false;
  std::unique_ptr<os::audio::Output> output_;

  std::mutex mutex_;  // the records below
  std::unordered_map<std::uint32_t, AudioChannelRef> loading_;
  std::unordered_map<std::uint32_t, std::shared_ptr<const os::audio::DecodedSound>> sounds_;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> sound_voices_;
  std::unordered_map<std::uint32_t, Player> players_;
  std::unordered_map<std::uint32_t, std::uint32_t> voice_owner_;  // voice → sound or player id
  std::uint32_t next_voice_ = 1;

  std::mutex jobs_mutex_;
  std::condition_variable jobs_cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace

std::shared_ptr<qel_core::state::SoundBackend> make_backend(std::shared_ptr<os::audio::Mixer> mixer,
                                                            const OutputOpener& open_output) {
  return std::make_shared<Backend>(std::move(mixer), open_output);
}

std::shared_ptr<qel_core::state::SoundBackend> make_backend(OutputKind output) {
  auto mixer = std::make_shared<os::audio::Mixer>(os::audio::kOutputRate);
  return make_backend(mixer, [output, mixer](os::audio::EndedListener ended) -> std::unique_ptr<os::audio::Output> {
    if (output == OutputKind::Sdl) {
      auto opened = os::audio::open_sdl_output(mixer, ended);
      if (opened) return std::move(*opened);
      QEL_WARN(kLogTarget, "the audio device did not open, sound plays nowhere: {}", opened.error());
    }
    auto headless = std::make_unique<os::audio::HeadlessOutput>(mixer, std::move(ended));
    headless->start_paced();
    return headless;
  });
}

}  // namespace qel_platform_windows::sound
