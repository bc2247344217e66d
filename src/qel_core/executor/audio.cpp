#include "qel_core/executor/audio.h"

#include <utility>

#include "qel_util/panic.h"

namespace qel_core::executor {

SoundHandle::~SoundHandle() { release_sound_handle(*this); }

void release_sound_handle(SoundHandle& handle) {
  std::shared_ptr<executor::TaskExecutor> executor = handle.executor.lock();
  if (!executor) return;
  executor::SoundBookkeeping& sounds = executor->sounds;
  if (sounds.borrowed) qel_util::invariant_stop(executor::kQueueBorrowedMessage);
  sounds.borrowed = true;
  sounds.loaded_bytes = handle.size > sounds.loaded_bytes ? 0 : sounds.loaded_bytes - handle.size;
  if (!sounds.cache.empty()) {
    auto it = sounds.cache.find(handle.source);
    // A strong entry stays: the cache itself still wants the sound.
    if (it != sounds.cache.end() && it->second.weak()) sounds.cache.erase(it);
  }
  sounds.borrowed = false;
  executor::TaskRecord record;
  record.kind = executor::TaskRecord::Kind::Sound;
  record.id = handle.sound_id;
  executor->enqueue_and_notify(std::move(record));
}

namespace {

void wake_reader(SoundPlayer& player) {
  if (std::optional<Waker> waker = std::exchange(player.waker, std::nullopt)) waker->wake();
}

}  // namespace

void push_player_event(SoundPlayer& player, SoundEvent event) {
  if (player.closed) return;
  player.events.push_back(std::move(event));
  wake_reader(player);
}

void close_player_channel(SoundPlayer& player) {
  player.closed = true;
  wake_reader(player);
}

TaskRecord sound_record(SoundRequest request) {
  TaskRecord record;
  record.kind = TaskRecord::Kind::Sound;
  if (const auto* player = std::get_if<SoundPlayerRequest>(&request.request)) record.id = player->operation.player;
  if (const auto* command = std::get_if<SoundCommand>(&request.request)) record.id = command->operation.player;
  record.payload = std::make_shared<SoundRequest>(std::move(request));
  return record;
}

}  // namespace qel_core::executor
