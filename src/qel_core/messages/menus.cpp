/*
 * Looks up registered menu callbacks, passes the host's answers to one-shot responders, and holds
 * the rules for menu roles. Both answer functions take the responder out of its place before fire
 * runs its callback, so code called from there can change the registry or the host without firing
 * the same responder twice. The role functions work on numbers that index kMenuRoleNames.
 */
#include "qel_core/messages/menus.h"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "qel_core/executor/task.h"
#include "qel_util/panic.h"
#include "qel_util/utf.h"

namespace qel_core::messages {

namespace {
// The pointer leads into the list and holds only until the list changes.
const Handler* find_in(const std::vector<Handler>& list, uint32_t id) {
  for (const Handler& h : list) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

// Takes the responder's one-shot callback under its borrow and calls it.
void fire(ResponderRef responder, uint64_t answer, const ResponderCall& call) {
  // Stops if this responder is fired again from inside its own callback.
  if (responder->borrowed) qel_util::invariant_stop(executor::kQueueBorrowedMessage);
  responder->borrowed = true;
  // Stored before the call, so the callback can already read it from the responder.
  responder->answer = answer;
  // Moved out first, so the callable stays alive during the call even if the responder gets a new
  // one, and a later fire finds nothing to call.
  std::function<void(const ResponderCall&)> callback = std::exchange(responder->callback, nullptr);
  if (callback) callback(call);
  responder->borrowed = false;
}
}  // namespace

// The search order decides when an id occurs twice: the three plain lists come first, then the
// groups, then the pending requests.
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
  // Clears the request's responder, so a second answer with the same id calls nothing but can
  // still remove the request.
  if (ResponderRef responder = std::exchange(it->responder, nullptr)) {
    fire(std::move(responder), answer, RequestAnswer{id, answer});
  }
  // Only the low byte counts: 0x100 is final and goes on to the removal, 0x101 leaves the request
  // in the list.
  if ((answer & 0xFF) != 0) return;
  // The callback may have changed the list: find the request again.
  it = find();
  if (it != registry.pending.end()) registry.pending.erase(it);
}

void answer_popup(MenuHost& host, float x, float y, uint32_t event) {
  // With no popup showing this does nothing. The slot is empty before the callback runs, so a
  // popup opened from there is not overwritten.
  if (ResponderRef responder = std::exchange(host.popup, nullptr)) fire(std::move(responder), 1, PopupAnswer{x, y, event});
}

}  // namespace qel_core::messages

namespace qel_core::messages {

namespace {

// The values fill Keystroke by position, so their order must match its fields.
Keystroke key(char32_t c, bool control, bool alt, bool shift, bool command) {
  return Keystroke{input::ShortcutKey::character(c), control, alt, shift, command};
}

Keystroke function_key(uint8_t n, bool alt) {
  return Keystroke{input::ShortcutKey::function(n), false, alt, false, false};
}

}  // namespace

// The match is exact, including case: "copy" gives 8, "Copy" gives kNoRole.
uint8_t menu_role(std::string_view name) {
  for (size_t i = 0; i < kMenuRoleNames.size(); ++i)
    if (kMenuRoleNames[i] == name) return static_cast<uint8_t>(i);
  return kNoRole;
}

// Case numbers are positions in kMenuRoleNames, so reordering that table would give roles the
// wrong keys. Roles 0, 3 and 12 have no shortcut on either platform and fall to the default. Where
// only the Mac has one, the explicit std::optional gives both branches of the conditional a common
// type.
std::optional<Keystroke> default_role_shortcut(uint8_t role, bool mac) {
  // control, alt, shift, command
  switch (role) {
    case 1: return mac ? std::optional(key(U'h', false, false, false, true)) : std::nullopt;  // hide
    case 2: return mac ? std::optional(key(U'h', false, true, false, true)) : std::nullopt;   // hideOthers
    case 4:  // quit
      if (mac) return key(U'q', false, false, false, true);
      return function_key(4, true);
    case 5: return mac ? key(U'z', false, false, false, true) : key(U'z', true, false, false, false);
    // Redo differs by more than the modifier: Shift+Command+Z on the Mac, Ctrl+Y elsewhere.
    case 6: return mac ? key(U'z', false, false, true, true) : key(U'y', true, false, false, false);
    case 7: return mac ? key(U'x', false, false, false, true) : key(U'x', true, false, false, false);
    case 8: return mac ? key(U'c', false, false, false, true) : key(U'c', true, false, false, false);
    case 9: return mac ? key(U'v', false, false, false, true) : key(U'v', true, false, false, false);
    case 10: return mac ? key(U'a', false, false, false, true) : key(U'a', true, false, false, false);
    case 11: return mac ? std::optional(key(U'm', false, false, false, true)) : std::nullopt;  // minimize
    case 13:  // toggleFullScreen
      if (mac) return key(U'f', true, false, false, true);
      return function_key(11, false);
    case 14: return mac ? key(U'w', false, false, false, true) : key(U'w', true, false, false, false);
    default: return std::nullopt;
  }
}

bool contains_role(std::span<const MenuItem> items, std::span<const uint8_t> roles) {
  for (const MenuItem& entry : items) {
    if (const auto* action = std::get_if<MenuAction>(&entry.item)) {
      // The kNoRole test comes first, so an action without a role does not match even if 255 is
      // among the roles asked for. Enabled flags are not looked at, here or for submenus, unlike
      // in the shortcut search.
      if (action->role != kNoRole && std::find(roles.begin(), roles.end(), action->role) != roles.end()) return true;
    } else if (const auto* submenu = std::get_if<MenuSubmenu>(&entry.item)) {
      if (contains_role(submenu->items, roles)) return true;
    }
  }
  return false;
}

}  // namespace qel_core::messages
