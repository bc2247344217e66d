// The core's own URL requests: requests that core code (chunk and asset
// loading, component services) issues through the engine's request host on
// the core's queue, each waited for by one task through a reply slot.
//
// The table keeps, per request id, the response head and the body bytes
// collected so far, and the slot the waiting task awaits. The answer parts
// that reach the engine for the core's queue are applied here: a head
// replaces the stored one, body chunks are appended in order, the end
// stores the whole response in the slot and wakes the task, a failure or a
// refusal stores the error. A request whose waiting task went away (the
// table holds the slot's only reference) is forgotten at its next part,
// and the request host is told once that the core no longer needs it.
// Engine thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "qel_core/executor/task.h"
#include "qel_core/messages/url_request.h"

namespace qel_core::net {

// The request host's queue of the core's requests (the script's fetches
// are queue 1).
inline constexpr std::uint32_t kCoreQueue = 0;

// A whole response: the last head and every body byte, in arrival order.
struct Response {
  messages::Head head;
  std::vector<std::uint8_t> body;
  friend bool operator==(const Response&, const Response&) = default;
};

// A request that failed (`message` only) or that the application's grants
// refused (`message` and the refused `resource`).
struct Failure {
  std::string message;
  std::optional<std::string> resource;
  friend bool operator==(const Failure&, const Failure&) = default;
};

using Outcome = std::variant<Response, Failure>;
using Slot = executor::ReplyRef<Outcome>;

class RequestTable {
 public:
  // Told the id of a request the core no longer needs: the request host
  // stops serving it.
  using ReleaseHook = std::function<void(std::uint32_t id)>;

  void set_release_hook(ReleaseHook hook) { release_ = std::move(hook); }

  // Starts waiting for request `id`: the slot its task awaits. None when
  // a request with that id is waited for already.
  std::optional<Slot> add(std::uint32_t id);

  // A request id that no request waits under now (never 0).
  std::uint32_t take_id();

  // Applies one answer part to request `id`. True while the request stays
  // open; false when it was completed, was not known, or its waiting task
  // is gone (then the entry is dropped with the part).
  bool apply_response_part(std::uint32_t id, messages::FetchEvent part);

  // `apply_response_part`, then, when the request is no longer open, the
  // release hook with its id.
  void answer(std::uint32_t id, messages::FetchEvent part);

  // The request was refused before it was sent: its task gets the
  // message and the refused resource. An unknown id drops both texts.
  void complete_denied(std::uint32_t id, std::string message, std::string resource);

  // Forgets every request whose waiting task let go of its slot (the table
  // holds the slot's only reference), tells the release hook of each, and
  // answers their ids, smallest first. Requests still waited for stay.
  std::vector<std::uint32_t> sweep_released();

  bool contains(std::uint32_t id) const { return entries_.contains(id); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    messages::Head head;
    std::vector<std::uint8_t> body;
    Slot slot;
  };
  // Removes the entry and stores `outcome` in its slot.
  void complete(std::unordered_map<std::uint32_t, Entry>::iterator it, Outcome outcome);

  std::unordered_map<std::uint32_t, Entry> entries_;
  ReleaseHook release_;
  std::uint32_t last_id_ = 0;
};

}  // namespace qel_core::net
