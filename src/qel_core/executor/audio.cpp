#include "qel_core/executor/audio.h"

#include "qel_util/panic.h"

namespace qel_core::element::audio {

SoundHandle::~SoundHandle() { release_sound_handle(*this); }

void release_sound_handle(SoundHandle& handle) {
  std::shared_ptr<task::TaskExecutor> executor = handle.executor.lock();
  if (!executor) return;
  task::SoundBookkeeping& sounds = executor->sounds;
  if (sounds.borrowed) qel_util::invariant_stop(task::kQueueBorrowedMessage);
  sounds.borrowed = true;
  sounds.loaded_bytes = handle.size > sounds.loaded_bytes ? 0 : sounds.loaded_bytes - handle.size;
  if (!sounds.cache.empty()) {
    auto it = sounds.cache.find(handle.source);
    // A strong entry stays: the cache itself still wants the sound.
    if (it != sounds.cache.end() && it->second.weak()) sounds.cache.erase(it);
  }
  sounds.borrowed = false;
  task::TaskRecord record;
  record.kind = task::TaskRecord::Kind::Sound;
  record.id = handle.sound_id;
  executor->enqueue_and_notify(std::move(record));
}

}  // namespace qel_core::element::audio
