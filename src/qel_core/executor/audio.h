// A loaded sound handle, which gives its platform resource back through the
// task executor when its last reference goes: it returns its bytes to the
// budget of loaded sounds, forgets a weak cache entry and queues a release
// task with its id.
//
// The sound players' requests (kind 33): a player's operation with the
// player itself (the first of a player's operations, or any while the core
// may not know it), an operation alone for a player the core knows, and
// the players' audio channels the core and the platform report into.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qel_core/executor/task.h"

namespace qel_core::executor {

// A loaded sound, shared by its users; released when the last one goes.
struct SoundHandle {
  std::string source;
  std::weak_ptr<executor::TaskExecutor> executor;
  uint64_t size = 0;
  uint32_t sound_id = 0;
  ~SoundHandle();
};

// The release step of a sound handle's last reference.
void release_sound_handle(SoundHandle& handle);

// The forms of a player's operation, in their declared order. Unload and
// Close end the player.
enum class SoundOp : uint8_t { Load, LoadUrl, Play, Stop, Unload, Open, Preload, Resume, Pause, Seek, Set, Close };
struct SoundOperation {
  SoundOp op = SoundOp::Load;
  uint32_t player = 0;
  // The source of LoadUrl and Open.
  std::string source;
  // The form's own values (a hint, a volume, a position ...), for whoever
  // plays the sound.
  qel_util::JsonValue settings;
  bool ends_player() const { return op == SoundOp::Unload || op == SoundOp::Close; }
  bool names_source() const { return op == SoundOp::LoadUrl || op == SoundOp::Open; }
};

// One event on a player's audio channel; kind 7 is an error, whose detail
// byte says why (0 refused, 5 nothing can play sound).
inline constexpr uint8_t kSoundErrorEvent = 7;
inline constexpr uint8_t kSoundRefusedDetail = 0;
inline constexpr uint8_t kSoundUnavailableDetail = 5;
struct SoundEvent {
  uint8_t kind = 0;
  uint8_t detail = 0;
  std::string message;
  friend bool operator==(const SoundEvent&, const SoundEvent&) = default;
};

// A player's audio channel: the events not yet read, in order, and whether
// the channel is closed; the waker is woken by each event and by the close.
// Engine thread only.
struct SoundPlayer {
  std::deque<SoundEvent> events;
  bool closed = false;
  std::optional<Waker> waker;
};
using SoundPlayerRef = std::shared_ptr<SoundPlayer>;

// Appends an event and wakes the reader; a closed channel takes none.
void push_player_event(SoundPlayer& player, SoundEvent event);
// Closes the channel and wakes the reader.
void close_player_channel(SoundPlayer& player);

// The payload of kind 33: a player request (an operation with its player)
// or a command (an operation alone). The availability question is kind 33
// with a byte question (`query_core`, executor/requests.h), answered 1
// when something can play sound here.
struct SoundPlayerRequest {
  SoundOperation operation;
  SoundPlayerRef player;
};
struct SoundCommand {
  SoundOperation operation;
};
struct SoundRequest {
  std::variant<SoundPlayerRequest, SoundCommand> request;
};

// The record that carries one sound request.
TaskRecord sound_record(SoundRequest request);

}  // namespace qel_core::executor
