// A loaded short sound (`SoundData`), shared by the script objects that
// play it; when its last reference goes it gives its decoded bytes back to
// the core's budget, forgets its cache entry and unloads its id on the
// platform. A load in progress (`PendingSoundLoad`) keeps the result that
// the loads waiting on the same key receive.
//
// The sound requests (kind 33): the typed commands for the platform's sound
// backend, the events it reports and the channel that carries them back to
// the engine thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <variant>
#include <vector>

#include "qel_core/executor/task.h"
#include "qel_core/records/time.h"
#include "qel_util/named_lock.h"

namespace qel_core::records {
struct AudioPayload;
}

namespace qel_core::executor {

// Why the platform (or the loader) failed a load or a player.
enum class AudioErrorKind : uint8_t { NotAllowed, Network, Decode, NotSupported, QuotaExceeded, Unavailable, Failed };

// A failed sound load: the message, the capability to name for a refusal
// ("audio", "network", "fs"), and the kind.
struct SoundError {
  std::string message;
  std::optional<std::string> permission;
  AudioErrorKind kind = AudioErrorKind::Failed;
  friend bool operator==(const SoundError&, const SoundError&) = default;
};

// A loaded sound, shared by its users; released when the last one goes.
struct SoundData {
  std::string key;
  records::Duration duration;
  std::weak_ptr<TaskExecutor> core;
  uint64_t bytes = 0;  // decoded size
  uint32_t id = 0;
  SoundData() = default;
  SoundData(const SoundData&) = delete;
  SoundData& operator=(const SoundData&) = delete;
  ~SoundData();
};
using SoundDataRef = std::shared_ptr<SoundData>;

// The release of a sound's last reference: with the core still there, the
// bytes go back to the budget (never below zero), a resident entry of the
// key is removed (a load in progress under it stays) and Unload is queued.
void release_sound(SoundData& sound);

// A load in progress that other loads of its key wait on.
struct PendingSoundLoad {
  std::variant<std::monostate, SoundDataRef, SoundError> result;
  std::vector<Waker> waiters;
};

// Stores the outcome and wakes every waiter.
void complete_pending(PendingSoundLoad& pending, std::variant<SoundDataRef, SoundError> outcome);

// ---- The records exchanged with the platform's sound backend ----------------

// A player's settings as the platform applies them.
struct PlayerSettings {
  float volume = 1.0f;  // 0 to 1
  float rate = 1.0f;    // 0.5 to 2
  bool looped = false;
  friend bool operator==(const PlayerSettings&, const PlayerSettings&) = default;
};

// The `code` of a player's "error" event: "not-allowed", "network",
// "decode", "not-supported", "quota-exceeded", "unavailable", "failed".
std::string_view event_code(AudioErrorKind kind);

// What the platform reports for a load or a player, in tag order.
namespace audio_event {
struct Loaded {
  records::Duration duration;
  uint64_t bytes = 0;
  bool truncated = false;
  friend bool operator==(const Loaded&, const Loaded&) = default;
};
struct Load {
  std::optional<records::Duration> duration;  // none: unbounded
  friend bool operator==(const Load&, const Load&) = default;
};
struct Playing {
  friend bool operator==(const Playing&, const Playing&) = default;
};
struct Paused {
  friend bool operator==(const Paused&, const Paused&) = default;
};
struct Progress {
  records::Duration position;
  std::optional<records::Duration> duration;  // none: unchanged
  friend bool operator==(const Progress&, const Progress&) = default;
};
struct Buffer {
  bool buffering = false;
  friend bool operator==(const Buffer&, const Buffer&) = default;
};
struct Ended {
  friend bool operator==(const Ended&, const Ended&) = default;
};
struct Failed {
  AudioErrorKind error = AudioErrorKind::Failed;
  std::string message;
  // The grant a refusal (NotAllowed) names: "audio", "fs", "network".
  std::optional<std::string> permission;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace audio_event
using AudioEvent = std::variant<audio_event::Loaded, audio_event::Load, audio_event::Playing, audio_event::Paused,
                                audio_event::Progress, audio_event::Buffer, audio_event::Ended, audio_event::Failed>;

// The report a platform sent as an element event (records::AudioPayload);
// none when its tag or error kind is not one of these.
std::optional<AudioEvent> audio_event_of(const records::AudioPayload& report);

inline constexpr std::string_view kAudioChannelLock = "audio channel";

// The way back from the platform's sound thread for one load or player:
// the events not read yet, in order, a closed flag and the reader's waker,
// under one lock. `send` and `close` are called from the platform's thread,
// `receive` on the engine thread.
class AudioChannel {
 public:
  struct Pending {};
  struct Closed {};
  using Received = std::variant<AudioEvent, Pending, Closed>;

  // The oldest event; closed when none is left and the channel is closed;
  // else keeps (a clone of) the waker, dropping the one before, and is
  // pending.
  Received receive(const Waker& waker);
  // Appends the event and wakes the reader after the lock is released; a
  // closed channel drops it.
  void send(AudioEvent event);
  // Closes the channel and wakes the reader.
  void close();
  qel_util::NamedLock& lock() { return lock_; }

 private:
  qel_util::NamedLock lock_{kAudioChannelLock};
  std::deque<AudioEvent> events_;  // guarded by lock_
  bool closed_ = false;            // guarded by lock_
  std::optional<Waker> waker_;     // guarded by lock_
};
using AudioChannelRef = std::shared_ptr<AudioChannel>;

// The commands the engine sends to the platform's sound backend (kind 33).
// Loads and players carry the channel their reports come back on.
namespace sound_command {
struct Load {
  uint32_t id = 0;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  std::string hint;
  records::Duration max_duration;
  AudioChannelRef channel;
};
struct LoadUrl {
  uint32_t id = 0;
  std::string url;
  uint64_t max_bytes = 0;
  records::Duration max_duration;
  AudioChannelRef channel;
};
struct Play {
  uint32_t id = 0;
  float volume = 1.0f;
  float rate = 1.0f;
};
struct Stop {
  uint32_t id = 0;
};
struct Unload {
  uint32_t id = 0;
};
struct Open {
  uint32_t id = 0;
  std::string src;
  PlayerSettings settings;
  AudioChannelRef channel;
  // The folder `src` was granted beneath (a read root or an asset folder,
  // canonical), set by the core's check: the player opens the file beneath
  // it. Empty: opened by its path.
  std::string root;
};
struct Preload {
  uint32_t id = 0;
};
struct Resume {
  uint32_t id = 0;
};
struct Pause {
  uint32_t id = 0;
};
struct Seek {
  uint32_t id = 0;
  records::Duration position;
};
struct Set {
  uint32_t id = 0;
  PlayerSettings settings;
};
struct Close {
  uint32_t id = 0;
};
}  // namespace sound_command
using SoundCommand =
    std::variant<sound_command::Load, sound_command::LoadUrl, sound_command::Play, sound_command::Stop,
                 sound_command::Unload, sound_command::Open, sound_command::Preload, sound_command::Resume,
                 sound_command::Pause, sound_command::Seek, sound_command::Set, sound_command::Close>;

// The id a command names, its variant's name ("Open", "Seek" ...), and the
// channel of a command that opens a load or a player (none for the rest).
uint32_t command_id(const SoundCommand& command);
std::string_view command_name(const SoundCommand& command);
const AudioChannelRef* command_channel(const SoundCommand& command);

// The payload of kind 33. The availability question is kind 33 with a
// byte question (`query_core`, executor/requests.h), answered 1 when
// something can play sound here.
struct SoundRequest {
  SoundCommand command;
};

// The record that carries one sound command.
TaskRecord sound_record(SoundCommand command);

// The next id of a sound load or player: one process-wide counter from 1.
uint32_t next_sound_id();

// The loaded sounds that are still alive: a strong entry (a load in
// progress) always counts, a weak one while somebody still holds its sound.
// The sound loads refuse a new load at kMaxLiveSounds.
inline constexpr uint64_t kMaxLiveSounds = 64;
inline constexpr std::string_view kTooManySounds = "an app loads at most {} sounds at once";
uint64_t count_live_entries(const SoundCache& sounds);

}  // namespace qel_core::executor
