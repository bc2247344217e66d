// The native side of a sound player: the record the script's player object
// holds, the commands its calls turn into, the driver task that opens the
// player on the platform and applies the platform's reports, the listeners
// and the promises of `play` those reports reach, the grant check of a
// source, the errors made of the platform's failures, and closing.
//
// A player is made after `check_sound_grant` passes; `drive_player` is
// spawned on the engine's executor. Its first run draws the player's id,
// makes its channel, posts Open {id, normalised source, settings} and then
// the commands made before it ran, in order; from then on commands go out
// as they are made. Reports arrive on the channel (executor/audio.h) and
// move the state: idle 0, loading 1, playing 2, paused 3, ended 4.
// Closing sends Close, drops the listeners and rejects waiting plays with
// "the player was closed"; dropping the last reference without a close
// still sends Close.
//
// Engine thread only; the channel is the one record the platform's sound
// thread shares.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/access/capabilities.h"
#include "qel_core/executor/audio.h"
#include "qel_core/executor/task.h"
#include "qel_core/records/time.h"
#include "qel_core/system/service_error.h"

namespace qel_core::audio {

inline constexpr std::string_view kSoundNotGranted =
    "sound is not granted: add `\"audio\": true` to capabilities in qel.json";
inline constexpr std::string_view kNetworkNotGranted = "`{}` is not granted by capabilities.network in qel.json";
inline constexpr std::string_view kPlayerClosed = "the player was closed";
inline constexpr std::string_view kNoExecutor = "the core sets the executor";
inline constexpr std::string_view kPlayerBorrowed = "already borrowed: a sound player's lists";

// The second word of a player command: play, preload, pause; any value
// below play makes a seek to (first word) seconds and (second) nanoseconds.
inline constexpr std::uint32_t kPlayWord = 1'000'000'000;
inline constexpr std::uint32_t kPreloadWord = 1'000'000'001;
inline constexpr std::uint32_t kPauseWord = 1'000'000'002;
struct PlayerCommand {
  std::uint64_t value = 0;
  std::uint32_t word = kPlayWord;
  friend bool operator==(const PlayerCommand&, const PlayerCommand&) = default;
};

enum class PlayerState : std::uint8_t { Idle = 0, Loading = 1, Playing = 2, Paused = 3, Ended = 4 };
// "idle", "loading", "playing", "paused", "ended".
std::string_view state_name(PlayerState state);

// The five events a player's listeners hear, in list order.
enum class PlayerEvent : std::uint8_t { Load = 0, Progress = 1, Buffer = 2, End = 3, Error = 4 };
inline constexpr std::size_t kPlayerEvents = 5;

// What one listener receives: "load" {duration}, "progress" {currentTime,
// duration}, "buffer" {buffering}, "end" nothing, "error" {code, message}.
struct PlayerEventPayload {
  double duration = 0;
  double current_time = 0;
  bool buffering = false;
  std::string code;
  std::string message;
};
using PlayerListener = std::shared_ptr<std::function<void(PlayerEventPayload)>>;

using PlayResult = std::expected<void, system::ServiceError>;

// One pending promise of `play`.
struct PlayWaiter {
  std::optional<PlayResult> result;
  std::optional<executor::Waker> waker;
};

// The player's way to the platform, once the driver opened it.
struct PlayerLink {
  executor::AudioChannelRef channel;
  std::weak_ptr<executor::TaskExecutor> executor;
  std::uint32_t id = 0;
  executor::PlayerSettings sent;
};

struct AudioPlayerState {
  enum class DurationKind : std::uint8_t { Unknown, Unbounded, Known };

  std::string src;
  std::array<std::vector<std::pair<std::uint32_t, PlayerListener>>, kPlayerEvents> listeners;
  bool listeners_borrowed = false;
  std::uint32_t next_listener = 0;
  std::optional<PlayerLink> link;
  std::vector<PlayerCommand> pending;
  records::Duration position;
  DurationKind duration_kind = DurationKind::Unknown;
  records::Duration duration;
  std::vector<std::shared_ptr<PlayWaiter>> play_waiters;
  executor::PlayerSettings settings;
  PlayerState state = PlayerState::Idle;
  bool platform_playing = false;
  bool closed = false;

  explicit AudioPlayerState(std::string source) : src(std::move(source)) {}
  AudioPlayerState(const AudioPlayerState&) = delete;
  AudioPlayerState& operator=(const AudioPlayerState&) = delete;
  // A link still present sends Close.
  ~AudioPlayerState();

  // The duration in seconds: NaN while unknown, +Infinity when unbounded.
  double duration_seconds() const;
};
using PlayerRef = std::shared_ptr<AudioPlayerState>;

// Sound is granted by `audio` (in every grant set), and an http(s) source
// by the network grant: none, or the ERR_ACCESS_DENIED error (permission
// "audio" or "network", resource the source).
std::optional<system::ServiceError> check_sound_grant(const access::GrantScope& grants, std::string_view src);

// An app-relative source becomes "asset:/" and the path without its
// leading "./" pairs; a URL (a scheme before any "/") and an absolute path
// stay.
std::string normalize_source(std::string_view src);

// The error the promises of `play` are rejected with for a platform
// failure: ERR_ACCESS_DENIED for NotAllowed (naming its permission, the
// sound grant "audio" when none is given), else an Error with the
// failure's code.
system::ServiceError media_failure_error(std::string message, executor::AudioErrorKind kind,
                                         std::optional<std::string_view> permission, std::string_view source);

// Queues the command for the platform on the executor's run queue; a gone
// executor drops it.
void post_request(const std::weak_ptr<executor::TaskExecutor>& executor, executor::SoundCommand command);

// Sends the command to the platform, or keeps it until the player is open;
// a closed player drops it.
void send_command(AudioPlayerState& player, PlayerCommand command);

// What the script's calls do to the record (the binding checks their
// arguments first): `play` moves to loading unless playing and returns the
// promise's waiter (already rejected on a closed player); `seek` sets the
// position at once; the settings go out as Set when they differ from those
// last sent.
std::shared_ptr<PlayWaiter> play(AudioPlayerState& player);
void seek(AudioPlayerState& player, records::Duration position);
void set_settings(AudioPlayerState& player, executor::PlayerSettings settings);

// The listeners: `add_listener` answers the id the removal names; a closed
// player keeps none.
std::optional<std::uint32_t> add_listener(AudioPlayerState& player, PlayerEvent event, PlayerListener listener);
void remove_listener(const std::weak_ptr<AudioPlayerState>& player, PlayerEvent event, std::uint32_t id);
void emit_event(AudioPlayerState& player, PlayerEvent event, const PlayerEventPayload& payload);

void settle_play_waiters(AudioPlayerState& player, const PlayResult& result);
void close_player(AudioPlayerState& player);

// The driver task and the task behind a promise of `play` (it hands the
// result to `settle` when it is there).
executor::BoxedFuture drive_player(PlayerRef player);
executor::BoxedFuture await_play(std::shared_ptr<PlayWaiter> waiter, std::function<void(PlayResult)> settle);

}  // namespace qel_core::audio
