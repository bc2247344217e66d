#include "qel_core/element/menus.h"

#include <algorithm>

#include "qel_core/element/task.h"
#include "qel_util/panic.h"

namespace qel_core::element::menus {

namespace {
const Handler* find_in(const std::vector<Handler>& list, uint32_t id) {
  for (const Handler& h : list) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

// Takes the responder's one-shot callback under its borrow and calls it.
void fire(ResponderRef responder, uint64_t answer, const ResponderCall& call) {
  if (responder->borrowed) qel_util::invariant_stop(task::kQueueBorrowedMessage);
  responder->borrowed = true;
  responder->answer = answer;
  std::function<void(const ResponderCall&)> callback = std::exchange(responder->callback, nullptr);
  if (callback) callback(call);
  responder->borrowed = false;
}
}  // namespace

CallbackRef find_handler(const MenuRegistry& registry, uint32_t id) {
  for (const std::vector<Handler>* list : {&registry.first, &registry.second, &registry.third}) {
    if (const Handler* h = find_in(*list, id)) return h->callback;
  }
  for (const Group& g : registry.groups) {
    if (const Handler* h = find_in(g.handlers, id)) return h->callback;
  }
  for (const PendingRequest& p : registry.pending) {
    if (p.id == id) return p.callback;
  }
  return nullptr;
}

void answer_request(MenuRegistry& registry, uint32_t id, uint64_t answer) {
  auto find = [&] {
    return std::find_if(registry.pending.begin(), registry.pending.end(),
                        [id](const PendingRequest& p) { return p.id == id; });
  };
  auto it = find();
  if (it == registry.pending.end()) return;
  if (ResponderRef responder = std::exchange(it->responder, nullptr)) {
    fire(std::move(responder), answer, RequestAnswer{id, answer});
  }
  if ((answer & 0xFF) != 0) return;
  // The callback may have changed the list: find the request again.
  it = find();
  if (it != registry.pending.end()) registry.pending.erase(it);
}

void answer_popup(MenuHost& host, float x, float y, uint32_t event) {
  if (ResponderRef responder = std::exchange(host.popup, nullptr)) fire(std::move(responder), 1, PopupAnswer{x, y, event});
}

}  // namespace qel_core::element::menus
