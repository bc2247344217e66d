/*
 * Implements the ways a waited-for request leaves the table: a final part, a refusal, or the
 * discovery that nobody waits. The slot's reference count carries that last signal: add gives one
 * reference to the caller and keeps one, so a count of 1 means the waiter is gone. Wake-ups and
 * release hooks come after the entry is erased.
 */
#include "qel_core/net/core_requests.h"

#include <algorithm>
#include <utility>

namespace qel_core::net {

std::optional<Slot> RequestTable::add(std::uint32_t id) {
  Slot slot = executor::make_reply<Outcome>();
  // An id already waited for keeps its entry untouched; the fresh slot is simply dropped.
  if (!entries_.try_emplace(id, Entry{{}, {}, slot}).second) return std::nullopt;
  return slot;
}

void RequestTable::complete(std::unordered_map<std::uint32_t, Entry>::iterator it, Outcome outcome) {
  // Taken out before the erase, which destroys the entry, so the woken task finds its id already
  // free.
  Slot slot = std::move(it->second.slot);
  entries_.erase(it);
  executor::complete_reply(std::move(slot), std::move(outcome));
}

std::uint32_t RequestTable::take_id() {
  // Wraps from 4294967295 to 0, which is skipped, and on to 1. The id is not reserved until add is
  // called with it.
  do {
    ++last_id_;
  } while (last_id_ == 0 || entries_.contains(last_id_));
  return last_id_;
}

bool RequestTable::apply_response_part(std::uint32_t id, messages::FetchEvent part) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  // The table's reference is the last one: nobody waits any more.
  if (it->second.slot.use_count() == 1) {
    entries_.erase(it);
    return false;
  }
  Entry& entry = it->second;
  if (messages::Head* head = std::get_if<messages::Head>(&part)) {
    entry.head = std::move(*head);
    return true;
  }
  if (messages::Chunk* chunk = std::get_if<messages::Chunk>(&part)) {
    entry.body.insert(entry.body.end(), chunk->bytes.begin(), chunk->bytes.end());
    return true;
  }
  if (std::holds_alternative<messages::BodyWanted>(part)) return true;  // the core streams no request body
  if (std::holds_alternative<messages::End>(part)) {
    Response response{std::move(entry.head), std::move(entry.body)};
    complete(it, std::move(response));
    return false;
  }
  complete(it, Failure{std::move(std::get<messages::Failed>(part).message), std::nullopt});
  return false;
}

void RequestTable::answer(std::uint32_t id, messages::FetchEvent part) {
  if (apply_response_part(id, std::move(part))) return;
  if (release_) release_(id);
}

void RequestTable::complete_denied(std::uint32_t id, std::string message, std::string resource) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  complete(it, Failure{std::move(message), std::move(resource)});
}

std::vector<std::uint32_t> RequestTable::sweep_released() {
  std::vector<std::uint32_t> released;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.slot.use_count() == 1) {
      released.push_back(it->first);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  // Sorted because the map has no fixed order. The hook runs after the loop, so it may change the
  // table without disturbing the iterator.
  std::sort(released.begin(), released.end());
  if (release_) {
    for (std::uint32_t id : released) release_(id);
  }
  return released;
}

}  // namespace qel_core::net
