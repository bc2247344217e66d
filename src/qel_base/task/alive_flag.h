// Tying a spawned task to the reactive owner it was spawned under: when the
// owner is disposed, the task goes with it, unpolled.
#pragma once

#include <memory>

#include "qel_core/executor/task.h"
#include "qel_core/reactive/reactive.h"
#include "qel_util/rc.h"

namespace qel_base::task {

// Shared between the task (which may look at it before acting on a result)
// and the owner's cleanup; cleared once the owner is gone.
struct AliveFlag : qel_util::RcCounted {
  bool alive = true;
};

// The cleanup that ties task `id` of `executor` to an owner: run, it clears
// the flag and removes the task from the executor when the executor still
// exists; dropped unrun, it only clears the flag.
qel_core::reactive::CleanupBox drop_alive_flag(std::weak_ptr<qel_core::executor::TaskExecutor> executor,
                                              uint64_t id, qel_util::Rc<AliveFlag> flag);

// Spawns `future` on `executor` under the current owner: the task is
// removed, unpolled, when the owner cleans up. Answers the alive flag.
// With no owner the cleanup is dropped unrun: the flag is cleared at once
// and the task runs on untied; under the detached marker the task is
// removed at once.
qel_util::Rc<AliveFlag> spawn_owned(qel_core::executor::TaskExecutor& executor,
                                    qel_core::executor::BoxedFuture future);

}  // namespace qel_base::task
