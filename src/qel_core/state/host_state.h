// The core's share of the host channel and of the script notifications:
// the native waits for animation ends, the last input modality and its
// signal, the answers the core's own host calls wait for, and the host id
// streams. Kept in `CoreState::host`; engine thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "qel_core/reactive/reactive.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/engine_event.h"

namespace qel_core::core::host {

// A native wait for the end of one animation. A `Finished` wait takes the
// finished flag, a `Value` wait the animation's value (0 when its result
// carried none); an `Ignored` wait takes nothing and leaves the result to
// the script. The waker, when set, is woken once the result is stored.
struct AnimationWaiter {
  enum class Kind : std::uint8_t { Finished = 0, Value = 1, Ignored = 2 };
  Kind kind = Kind::Finished;
  bool done = false;
  bool finished = false;
  float value = 0;
  std::optional<element::task::Waker> waker;
};
using AnimationWaiterRef = std::shared_ptr<AnimationWaiter>;

// The receiving end of a host id stream: the text parts that arrived, in
// order, and whether the stream ended; the waker is woken by each arrival
// and by the end.
struct IdStream {
  std::deque<std::string> parts;
  bool ended = false;
  std::optional<element::task::Waker> waker;
};
using IdStreamRef = std::shared_ptr<IdStream>;

// Settles one host call the core made, with the embedding application's
// value or error text.
using NativeAnswer = std::move_only_function<void(engine_event::HostResult)>;

struct HostState {
  std::unordered_map<std::uint32_t, AnimationWaiterRef> animation_waiters;
  // The last input modality report: 1 pointer, 0 keyboard.
  std::uint8_t modality_byte = 0;
  // The input-modality signal (an optional bool: none until the first
  // report), made on first use outside every owner.
  std::optional<element::reactive::ReactiveHandle> modality_signal;
  std::unordered_map<std::uint64_t, NativeAnswer> native_answers;
  std::unordered_map<std::uint32_t, IdStreamRef> registered_ids;
};

}  // namespace qel_core::core::host
