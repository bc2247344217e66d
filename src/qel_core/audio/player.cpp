/*
 * Runs a sound player between the script's calls and the platform's reports. Calls change the
 * shared player record and post commands to the executor's queue, or keep them in the record until
 * the driver task has opened the player. The driver then drains the report channel, and each
 * report updates the record, settles waiting plays or calls listeners. Closing marks the record
 * first, so that later calls send nothing, and then sends Close, clears the listeners and rejects
 * the waiting plays. Listener lists are guarded by a borrow flag that allows one use at a time.
 */
#include "qel_core/audio/player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "qel_core/access/network_allow.h"
#include "qel_util/panic.h"

namespace qel_core::audio {

namespace {

namespace cmd = executor::sound_command;
namespace ev = executor::audio_event;
using executor::Poll;

double seconds_of(records::Duration d) { return d.as_secs_f64(); }

// The platform command of a player command for player `id`.
executor::SoundCommand platform_command(std::uint32_t id, PlayerCommand command) {
  // Play, preload and pause use words from 1'000'000'000 up, which a nanosecond part below one
  // second cannot reach, so one field carries both. {2, 500'000'000} becomes a seek to 2.5
  // seconds.
  switch (command.word) {
    case kPlayWord: return cmd::Resume{id};
    case kPreloadWord: return cmd::Preload{id};
    case kPauseWord: return cmd::Pause{id};
    default: return cmd::Seek{id, records::Duration{command.value, command.word}};
  }
}

// Takes the link out and tells the platform the player is gone.
void drop_link(AudioPlayerState& player) {
  // The link leaves the record before Close is posted, so closing and then destroying a player
  // sends Close once.
  std::optional<PlayerLink> link = std::exchange(player.link, std::nullopt);
  if (link) post_request(link->executor, cmd::Close{link->id});
}

// Marks the player's listener lists as in use for the life of this object; a second borrow of the
// same player meanwhile is an invariant stop. Since emit_event holds one while it calls out, a
// listener must not add or remove listeners on its own player, or close it, from inside the call.
class ListenerBorrow {
 public:
  explicit ListenerBorrow(AudioPlayerState& player) : player_(player) {
    if (player_.listeners_borrowed) qel_util::invariant_stop(kPlayerBorrowed);
    player_.listeners_borrowed = true;
  }
  ~ListenerBorrow() { player_.listeners_borrowed = false; }
  ListenerBorrow(const ListenerBorrow&) = delete;
  ListenerBorrow& operator=(const ListenerBorrow&) = delete;

 private:
  AudioPlayerState& player_;
};

PlayerEventPayload progress_payload(const AudioPlayerState& player) {
  PlayerEventPayload payload;
  payload.current_time = seconds_of(player.position);
  payload.duration = player.duration_seconds();
  return payload;
}

// Applies one report of the platform.
void apply_event(AudioPlayerState& player, executor::AudioEvent event) {
  using Kind = AudioPlayerState::DurationKind;
  // The event is held by value and visited by mutable reference, so a branch can move strings out
  // of it. Each branch updates the record before it calls listeners, which therefore see the new
  // state.
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::Load>) {
          // A load report without a duration means a source with no end, which is different from
          // the unknown duration before loading.
          player.duration_kind = e.duration ? Kind::Known : Kind::Unbounded;
          if (e.duration) player.duration = *e.duration;
          PlayerEventPayload payload;
          payload.duration = player.duration_seconds();
          emit_event(player, PlayerEvent::Load, payload);
        } else if constexpr (std::is_same_v<E, ev::Playing>) {
          // Kept apart from the state, which play and buffering can turn to Loading, so that the
          // end of buffering can tell whether the platform was still playing.
          player.platform_playing = true;
          player.state = PlayerState::Playing;
          settle_play_waiters(player, PlayResult{});
        } else if constexpr (std::is_same_v<E, ev::Paused>) {
          player.platform_playing = false;
          player.state = PlayerState::Paused;
        } else if constexpr (std::is_same_v<E, ev::Progress>) {
          player.position = e.position;
          // A progress report without a duration leaves the one known so far.
          if (e.duration) {
            player.duration_kind = Kind::Known;
            player.duration = *e.duration;
          }
          emit_event(player, PlayerEvent::Progress, progress_payload(player));
        } else if constexpr (std::is_same_v<E, ev::Buffer>) {
          // Buffering only interrupts Playing, and its end only returns to Playing if no pause,
          // end or failure came in between. A player paused while buffering stays Paused.
          if (e.buffering && player.state == PlayerState::Playing) {
            player.state = PlayerState::Loading;
          } else if (!e.buffering && player.state == PlayerState::Loading && player.platform_playing) {
            player.state = PlayerState::Playing;
          }
          PlayerEventPayload payload;
          payload.buffering = e.buffering;
          emit_event(player, PlayerEvent::Buffer, payload);
        } else if constexpr (std::is_same_v<E, ev::Ended>) {
          player.platform_playing = false;
          player.state = PlayerState::Ended;
          // The last progress report may lie short of the end, so the position is moved there,
          // which needs a known duration.
          if (player.duration_kind == Kind::Known) player.position = player.duration;
          emit_event(player, PlayerEvent::End, PlayerEventPayload{});
        } else if constexpr (std::is_same_v<E, ev::Failed>) {
          player.platform_playing = false;
          player.state = PlayerState::Idle;
          // Copies the message, which is still needed for the listeners; the move further down
          // must stay after this line.
          settle_play_waiters(player, std::unexpected(media_failure_error(e.message, e.error, e.permission, player.src)));
          PlayerEventPayload payload;
          payload.code = std::string(executor::event_code(e.error));
          payload.message = std::move(e.message);
          emit_event(player, PlayerEvent::Error, payload);
        }
        // A sound's Loaded report means nothing to a player.
      },
      event);
}

// The task that opens the player on its first poll and applies reports from then on. It holds a
// strong reference, so the record lives at least as long as the task.
class DrivePlayer final : public executor::Future {
 public:
  explicit DrivePlayer(PlayerRef player) : player_(std::move(player)) {}

  Poll poll(const executor::Waker& waker) override {
    if (!opened_) {
      // A player closed before the first poll is never opened: no id is drawn and nothing is
      // posted.
      if (player_->closed) return Poll::Ready;
      open();
    }
    // Applies all reports already waiting before it gives up the thread. A closed channel finishes
    // the task.
    for (;;) {
      if (!channel_) return Poll::Ready;
      executor::AudioChannel::Received received = channel_->receive(waker);
      if (std::holds_alternative<executor::AudioChannel::Pending>(received)) return Poll::Pending;
      if (std::holds_alternative<executor::AudioChannel::Closed>(received)) return Poll::Ready;
      apply_event(*player_, std::move(std::get<executor::AudioEvent>(received)));
    }
  }

 private:
  void open() {
    opened_ = true;
    const std::shared_ptr<executor::TaskExecutor> executor = executor::current_executor();
    const std::uint32_t id = executor::next_sound_id();
    channel_ = std::make_shared<executor::AudioChannel>();
    const std::weak_ptr<executor::TaskExecutor> weak = executor;
    // Open goes into the queue before any other command with this id. It carries the current
    // settings, including changes made before the player was open.
    post_request(weak, cmd::Open{id, normalize_source(player_->src), player_->settings, channel_});
    drop_link(*player_);
    // The link must be in place before the loop below, or send_command would put the commands back
    // into the pending list. Its copy of the settings records what Open carried, so setting the
    // same values again sends nothing.
    player_->link = PlayerLink{channel_, weak, id, player_->settings};
    // Takes the list out and sends it in order: a play and a seek made early arrive as Open,
    // Resume, Seek.
    for (PlayerCommand command : std::exchange(player_->pending, {})) send_command(*player_, command);
  }

  PlayerRef player_;
  executor::AudioChannelRef channel_;
  bool opened_ = false;
};

// Waits for the result that settle_play_waiters writes into the shared waiter, then hands it on
// once.
class AwaitPlay final : public executor::Future {
 public:
  AwaitPlay(std::shared_ptr<PlayWaiter> waiter, std::function<void(PlayResult)> settle)
      : waiter_(std::move(waiter)), settle_(std::move(settle)) {}

  Poll poll(const executor::Waker& waker) override {
    if (!waiter_->result) {
      // There is one waker slot, so the waker of the latest poll replaces the earlier one.
      waiter_->waker = waker;
      return Poll::Pending;
    }
    if (settle_) settle_(std::move(*waiter_->result));
    return Poll::Ready;
  }

 private:
  std::shared_ptr<PlayWaiter> waiter_;
  std::function<void(PlayResult)> settle_;
};

}  // namespace

AudioPlayerState::~AudioPlayerState() { drop_link(*this); }

double AudioPlayerState::duration_seconds() const {
  switch (duration_kind) {
    case DurationKind::Unknown: return std::numeric_limits<double>::quiet_NaN();
    case DurationKind::Unbounded: return std::numeric_limits<double>::infinity();
    case DurationKind::Known: break;
  }
  return seconds_of(duration);
}

std::string_view state_name(PlayerState state) {
  switch (state) {
    case PlayerState::Loading: return "loading";
    case PlayerState::Playing: return "playing";
    case PlayerState::Paused: return "paused";
    case PlayerState::Ended: return "ended";
    case PlayerState::Idle: break;
  }
  return "idle";
}

// The sound grant is checked first, so a web source that lacks both grants is refused for "audio".
// Sources without an http or https prefix need no network grant here.
std::optional<system::ServiceError> check_sound_grant(const access::GrantScope& grants, std::string_view src) {
  if (!access::audio_granted(grants)) {
    return system::access_denied_error(std::string(kSoundNotGranted), "audio", std::string(src));
  }
  if ((src.starts_with("http://") || src.starts_with("https://")) &&
      !access::network_allows_source(grants, "GET", src)) {
    return system::access_denied_error(fmt::format(fmt::runtime(kNetworkNotGranted), src), "network",
                                       std::string(src));
  }
  return std::nullopt;
}

std::string normalize_source(std::string_view src) {
  const std::size_t colon = src.find(':');
  // A colon marks a scheme only if something stands before it and no slash does. "data:abc" stays
  // as it is, while "./a:b.mp3" is a path and becomes "asset:/a:b.mp3". An empty source becomes
  // "asset:/".
  if (colon != std::string_view::npos && colon > 0 && src.substr(0, colon).find('/') == std::string_view::npos) {
    return std::string(src);
  }
  if (src.starts_with('/')) return std::string(src);
  while (src.starts_with("./")) src.remove_prefix(2);
  return "asset:/" + std::string(src);
}

system::ServiceError media_failure_error(std::string message, executor::AudioErrorKind kind,
                                         std::optional<std::string_view> permission, std::string_view source) {
  using executor::AudioErrorKind;
  if (kind == AudioErrorKind::NotAllowed) {
    // The refusal names its grant; one that names none is the sound grant's.
    return system::access_denied_error(std::move(message), std::string(permission.value_or("audio")),
                                       std::string(source));
  }
  std::string_view code = executor::event_code(kind);
  // These two kinds get the codes shared with other services in place of the event code. The Error
  // event keeps the event code, so a listener and a rejected play can see different codes for one
  // failure.
  if (kind == AudioErrorKind::QuotaExceeded) code = system::kQuotaExceededCode;
  if (kind == AudioErrorKind::Unavailable) code = system::kUnavailableOnPlatformCode;
  system::ServiceError error = system::plain_error(system::ErrorKind::Error, std::move(message));
  system::set_error_prop(error, "code", std::string(code));
  return error;
}

// Every command in this file leaves through here. The executor is held weakly, so a player that
// outlives it can still be closed or destroyed.
void post_request(const std::weak_ptr<executor::TaskExecutor>& executor, executor::SoundCommand command) {
  const std::shared_ptr<executor::TaskExecutor> queue = executor.lock();
  if (!queue) return;
  queue->enqueue_and_notify(executor::sound_record(std::move(command)));
}

void send_command(AudioPlayerState& player, PlayerCommand command) {
  if (player.closed) return;
  if (!player.link) {
    // The driver sends these when it opens the player.
    player.pending.push_back(command);
    return;
  }
  post_request(player.link->executor, platform_command(player.link->id, command));
}

std::shared_ptr<PlayWaiter> play(AudioPlayerState& player) {
  auto waiter = std::make_shared<PlayWaiter>();
  if (player.closed) {
    waiter->result = std::unexpected(system::plain_error(system::ErrorKind::Error, std::string(kPlayerClosed)));
    return waiter;
  }
  // A play while already playing keeps the state, but it still sends Resume and its waiter settles
  // with the next Playing or Failed report, or on close.
  if (player.state != PlayerState::Playing) player.state = PlayerState::Loading;
  player.play_waiters.push_back(waiter);
  send_command(player, PlayerCommand{0, kPlayWord});
  return waiter;
}

void seek(AudioPlayerState& player, records::Duration position) {
  if (player.closed) return;
  // Readers see the new position at once; the next progress report overwrites it.
  player.position = position;
  // The nanoseconds become the command word and must stay below 1'000'000'000, or the seek would
  // be read as another command.
  send_command(player, PlayerCommand{position.secs, position.nanos});
}

void set_settings(AudioPlayerState& player, executor::PlayerSettings settings) {
  settings.volume = std::clamp(settings.volume, 0.0f, 1.0f);
  settings.rate = std::clamp(settings.rate, 0.5f, 2.0f);
  // Stored even without a link, since Open takes the settings from here. The clamped values are
  // what is kept and compared: a rate of 3 is stored as 2.
  player.settings = settings;
  if (player.closed || !player.link || player.link->sent == settings) return;
  player.link->sent = settings;
  post_request(player.link->executor, cmd::Set{player.link->id, settings});
}

std::optional<std::uint32_t> add_listener(AudioPlayerState& player, PlayerEvent event, PlayerListener listener) {
  if (player.closed) return std::nullopt;
  ListenerBorrow borrow(player);
  // One counter serves all five lists, so an id is not shared between events of the same player.
  const std::uint32_t id = player.next_listener++;
  player.listeners[static_cast<std::size_t>(event)].emplace_back(id, std::move(listener));
  return id;
}

void remove_listener(const std::weak_ptr<AudioPlayerState>& player, PlayerEvent event, std::uint32_t id) {
  // Removing after the player is gone does nothing, and so does an id that is not in the list.
  const PlayerRef held = player.lock();
  if (!held) return;
  ListenerBorrow borrow(*held);
  std::erase_if(held->listeners[static_cast<std::size_t>(event)], [&](const auto& entry) { return entry.first == id; });
}

void emit_event(AudioPlayerState& player, PlayerEvent event, const PlayerEventPayload& payload) {
  ListenerBorrow borrow(player);
  for (const auto& [id, listener] : player.listeners[static_cast<std::size_t>(event)]) {
    // Empty listeners are skipped. The borrow keeps the list from changing while this loop walks
    // it.
    if (listener && *listener) (*listener)(payload);
  }
}

void settle_play_waiters(AudioPlayerState& player, const PlayResult& result) {
  // Takes the list out first, so a play made while a waker runs joins a new list and waits for a
  // later report.
  for (const std::shared_ptr<PlayWaiter>& waiter : std::exchange(player.play_waiters, {})) {
    // The result must be there before the wake, since the woken task looks for it. A waiter not
    // yet polled has no waker and finds the result on its first poll.
    waiter->result = result;
    if (std::optional<executor::Waker> waker = std::exchange(waiter->waker, std::nullopt)) waker->wake();
  }
}

void close_player(AudioPlayerState& player) {
  if (player.closed) return;
  // Set before anything else, so a repeated close returns early and calls made during the steps
  // below send nothing.
  player.closed = true;
  drop_link(player);
  {
    // The borrow ends with this block, before the waiting plays are settled, so the wakers run
    // with the lists free.
    ListenerBorrow borrow(player);
    for (auto& list : player.listeners) list.clear();
  }
  player.state = PlayerState::Idle;
  settle_play_waiters(player,
                      std::unexpected(system::plain_error(system::ErrorKind::Error, std::string(kPlayerClosed))));
}

// Only builds the task; the player is opened when the executor first polls it.
executor::BoxedFuture drive_player(PlayerRef player) { return std::make_unique<DrivePlayer>(std::move(player)); }

executor::BoxedFuture await_play(std::shared_ptr<PlayWaiter> waiter, std::function<void(PlayResult)> settle) {
  return std::make_unique<AwaitPlay>(std::move(waiter), std::move(settle));
}

}  // namespace qel_core::audio
