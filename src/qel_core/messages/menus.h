// Menu responders: the handlers that menus and pending menu requests
// registered under u32 ids, and the routing of the host's answers to them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "qel_core/messages/density_variants.h"
#include "qel_core/input/keystroke.h"
#include "qel_util/rc.h"

namespace qel_core::messages {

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

// --- Menu items -----------------------------------------------------------
//
// What a decoded menu sends to the native side: owned values that hold no
// script reference (the script side keeps the `onSelect` functions under
// their callback ids).

// A menu item's keystroke: the one record that the keystroke parser
// (`input::parse_keystroke`) answers.
using Keystroke = input::Keystroke;

// Menu roles by name ("about" 0 ... "close" 14); 255 for none or unknown.
inline constexpr uint8_t kNoRole = 255;
// The 15 menu role names, by role number.
inline constexpr std::array<std::string_view, 15> kMenuRoleNames = {
    "about", "hide",  "hideOthers", "showAll",  "quit", "undo",             "redo", "cut",
    "copy",  "paste", "selectAll",  "minimize", "zoom", "toggleFullScreen", "close"};
uint8_t menu_role(std::string_view name);
// The role's shortcut when the item gives none.
std::optional<Keystroke> default_role_shortcut(uint8_t role, bool command_key_platform);

// `when` codes of an action's shortcut.
enum class ShortcutWhen : uint8_t { Auto = 0, Always = 1, NotEditing = 2 };

struct MenuItem;

struct MenuSeparator {
  friend bool operator==(const MenuSeparator&, const MenuSeparator&) = default;
};

struct MenuSubmenu {
  std::optional<std::string> label;
  std::optional<messages::ImageSource> icon;
  std::optional<std::string> symbol;
  bool enabled = true;
  bool inline_items = false;  // `inline`
  std::vector<MenuItem> items;
};

struct MenuAction {
  std::optional<std::string> label;
  std::optional<messages::ImageSource> icon;
  std::optional<std::string> symbol;
  bool enabled = true;
  uint8_t role = kNoRole;
  std::optional<Keystroke> shortcut;
  ShortcutWhen when = ShortcutWhen::Always;
  uint32_t select_callback = 0;  // 0: no `onSelect`
  uint8_t checked = 2;           // 0 false, 1 true, 2 unset
  bool destructive = false;
};

struct MenuItem {
  std::variant<MenuSeparator, MenuSubmenu, MenuAction> item;
};

// Whether any action of the menu tree, searched depth first, has one of
// `roles` (an action without a role never matches; separators never do).
bool contains_role(std::span<const MenuItem> items, std::span<const uint8_t> roles);

}  // namespace qel_core::messages
