// Menu responders: the handlers that menus and pending menu requests
// registered under u32 ids, and the routing of the host's answers to them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "qel_util/rc.h"

namespace qel_core::element::menus {

struct Callback : qel_util::RcCounted {
  explicit Callback(std::function<void()> f) : fn(std::move(f)) {}
  std::function<void()> fn;
};
using CallbackRef = qel_util::Rc<Callback>;

struct RequestAnswer {
  uint32_t id;
  uint64_t answer;
};
struct PopupAnswer {
  float x;
  float y;
  uint32_t event;
};
using ResponderCall = std::variant<RequestAnswer, PopupAnswer>;

// A shared cell behind a borrow guard: a one-shot callback and the last
// answer.
struct Responder : qel_util::RcCounted {
  bool borrowed = false;
  std::function<void(const ResponderCall&)> callback;
  uint64_t answer = 0;
};
using ResponderRef = qel_util::Rc<Responder>;

struct Handler {
  uint32_t id;
  CallbackRef callback;
};
struct Group {
  std::vector<Handler> handlers;
};
struct PendingRequest {
  CallbackRef callback;
  ResponderRef responder;
  uint32_t id = 0;
};

struct MenuRegistry {
  std::vector<Handler> first;
  std::vector<Handler> second;
  std::vector<Group> groups;
  std::vector<Handler> third;
  std::vector<PendingRequest> pending;
};

// The record that holds the registry and the showing popup's responder.
struct MenuHost {
  MenuRegistry registry;
  ResponderRef popup;
};

CallbackRef find_handler(const MenuRegistry& registry, uint32_t id);
// Delivers a host answer to the pending request with the id; an answer whose
// low byte is 0 is final and removes the request.
void answer_request(MenuRegistry& registry, uint32_t id, uint64_t answer);
void answer_popup(MenuHost& host, float x, float y, uint32_t event);

// In registrations that carry an id, new references to the two shared parts
// of the first one with that id.
template <class Registration>
auto find_callback_pair(const std::vector<Registration>& list, uint32_t id)
    -> std::optional<std::pair<decltype(list[0].first_part), decltype(list[0].second_part)>> {
  for (const Registration& r : list) {
    if (r.id == id) return std::pair{r.first_part, r.second_part};
  }
  return std::nullopt;
}

}  // namespace qel_core::element::menus
