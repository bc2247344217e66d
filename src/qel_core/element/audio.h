// Handles that give their platform resource back through the task executor
// when their last reference goes: a loaded sound returns its bytes to the
// budget, forgets a weak cache entry and queues a release task with its id;
// an animated value queues a release request and lets its children go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/element/task.h"

namespace qel_core::element::audio {

// A loaded sound, shared by its users; released when the last one goes.
struct SoundHandle {
  std::string source;
  std::weak_ptr<task::TaskExecutor> executor;
  uint64_t size = 0;
  uint32_t sound_id = 0;
  ~SoundHandle();
};

// The release step of a sound handle's last reference.
void release_sound_handle(SoundHandle& handle);

}  // namespace qel_core::element::audio

namespace qel_core::element::animated {

struct AnimatedHandle : qel_util::RcCounted {
  std::vector<qel_util::Rc<AnimatedHandle>> children;
  std::weak_ptr<task::TaskExecutor> executor;
  uint32_t id = 0;
  ~AnimatedHandle();
};

// The release step of an animated value handle's last reference.
void release_handle(AnimatedHandle& handle);

}  // namespace qel_core::element::animated
