// The small callbacks the engine installs into the task executor, the script
// host and its own one-shot slots when it starts.
//
// Each is a closure whose captured state is fixed here:
//   wake_engine   the sending side of the engine's event channel; posts
//                 Wake (42), so an engine waiting for events runs its ready
//                 tasks. The only hook any thread may call: the executor
//                 calls it under its notify lock, after releasing its ready
//                 lock, and the channel is unbounded, so the send never
//                 waits and takes no lock of the executor's. A disconnected
//                 channel hands the event back, which is released.
//   set_flag      a shared boolean, set when the closure runs.
//   forward_call  an owned copy of a shared callable of two arguments that
//                 forwards each call to it.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "qel_core/messages/engine_event.h"
#include "qel_util/channel.h"

namespace qel_engine::engine::engine_hooks {

using WakeHook = std::shared_ptr<std::function<void()>>;

WakeHook wake_engine(qel_util::Sender<qel_core::engine_event::EngineEvent> sender);

std::function<void()> set_flag(std::shared_ptr<bool> flag);

template <class R, class A, class B>
std::function<R(A, B)> forward_call(std::shared_ptr<const std::function<R(A, B)>> callable) {
  return [callable = std::move(callable)](A a, B b) -> R {
    return (*callable)(std::forward<A>(a), std::forward<B>(b));
  };
}

}  // namespace qel_engine::engine::engine_hooks
