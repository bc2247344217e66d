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
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/engine_event.h"
#include "qel_util/json.h"

namespace qel_core::state {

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
  std::optional<executor::Waker> waker;
};
using AnimationWaiterRef = std::shared_ptr<AnimationWaiter>;

// The receiving end of a host id stream: the text parts that arrived, in
// order, and whether the stream ended; the waker is woken by each arrival
// and by the end.
struct IdStream {
  std::deque<std::string> parts;
  bool ended = false;
  std::optional<executor::Waker> waker;
};
using IdStreamRef = std::shared_ptr<IdStream>;

// Settles one host call the core made, with the embedding application's
// value or error text.
using NativeAnswer = std::move_only_function<void(messages::HostResult)>;

// A native listener of the embedding application's messages of one name.
using HostMessageListener = std::function<void(const qel_util::JsonValue&)>;
struct HostListenerEntry {
  std::string name;
  std::shared_ptr<HostMessageListener> listener;
};
// A message of the embedding application that waits for the core's
// listeners of its name.
struct HostMessage {
  std::string name;
  qel_util::JsonValue value;
};

// A host call (with the id its answer comes back under) or post (no id)
// that the core's run queue made for the embedding application; the
// engine turn takes them in order.
struct HostOutboxEntry {
  std::optional<std::uint64_t> call;
  std::string name;
  qel_util::JsonValue arguments;
};

// The most host calls of the run queue that wait for an answer at once.
inline constexpr std::size_t kMaxPendingHostCalls = 1024;

struct HostState {
  std::unordered_map<std::uint32_t, AnimationWaiterRef> animation_waiters;
  // The input-modality signal (an optional bool: none until the first
  // report), made on first use outside every owner.
  std::optional<reactive::ReactiveHandle> modality_signal;
  std::unordered_map<std::uint64_t, NativeAnswer> native_answers;
  // The run queue's host calls: the slots their askers wait on, by call
  // id (ids from `call_ids`, which only grows), and the calls and posts
  // not yet sent.
  std::unordered_map<std::uint64_t, executor::ReplyRef<executor::HostCallReply>> call_slots;
  std::uint64_t call_ids = 0;
  std::vector<HostOutboxEntry> outbox;
  std::unordered_map<std::uint32_t, IdStreamRef> registered_ids;
  // The core's own listeners of host messages, under their borrow guard.
  // `changed` is set when a listener is added; the commit's host message
  // step takes it and hands the backlog to the listeners.
  struct HostListeners {
    executor::BorrowFlag borrow;
    std::vector<HostListenerEntry> entries;
    bool changed = false;
  } host_listeners;
  // The backlog: host events that arrived while no native listener of
  // their name existed, oldest first, at most 256 (the oldest makes room).
  std::deque<HostMessage> host_messages;
};

}  // namespace qel_core::state
