// A loaded sound handle, which gives its platform resource back through the
// task executor when its last reference goes: it returns its bytes to the
// budget of loaded sounds, forgets a weak cache entry and queues a release
// task with its id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/executor/task.h"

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
