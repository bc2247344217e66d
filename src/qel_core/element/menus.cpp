#include "qel_core/element/menus.h"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "qel_core/element/task.h"
#include "qel_util/panic.h"
#include "qel_util/utf.h"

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

namespace qel_core::element::menus {

namespace {

constexpr std::array<std::string_view, 15> kRoleNames = {
    "about", "hide", "hideOthers", "showAll", "quit",     "undo",             "redo", "cut",
    "copy",  "paste", "selectAll", "minimize", "zoom", "toggleFullScreen", "close"};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The one code point of `s`, or none when it holds more or less, or is not
// well-formed UTF-8 (an overlong form or an encoded surrogate).
std::optional<char32_t> single_code_point(std::string_view s) {
  std::expected<std::u16string, qel_util::utf::Utf8Error> units = qel_util::utf::utf8_to_utf16(s);
  if (!units) return std::nullopt;
  if (units->size() == 1) return (*units)[0];
  // A strict conversion writes surrogates only as pairs.
  if (units->size() == 2 && (*units)[0] >= 0xD800 && (*units)[0] <= 0xDBFF) {
    return 0x10000 + ((char32_t((*units)[0]) - 0xD800) << 10) + (char32_t((*units)[1]) - 0xDC00);
  }
  return std::nullopt;
}

Keystroke key(char32_t c, bool control, bool alt, bool shift, bool command) {
  return Keystroke{Keystroke::KeyKind::Character, c, 0, control, alt, shift, command};
}

}  // namespace

std::expected<Keystroke, std::string> parse_shortcut(std::string_view text, bool mod_is_command) {
  auto fail = [&](std::string_view reason) {
    return std::unexpected(fmt::format(fmt::runtime(kInvalidKeystroke), text, reason));
  };
  std::string_view trimmed = text;
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
  if (trimmed.empty()) return fail(kKeystrokeEmpty);
  if (trimmed.find_first_of(" \t") != std::string_view::npos) return fail(kKeystrokeSequence);
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t plus = trimmed.find('+', start);
    parts.push_back(trimmed.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  const std::string_view last = parts.back();
  if (last.empty()) {
    // "+" alone or "...++": the plus key written as a sign.
    if (parts.size() == 1 || (parts.size() >= 2 && parts[parts.size() - 2].empty())) return fail(kKeystrokePlus);
    return fail(kKeystrokeNoKey);
  }
  Keystroke out;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string name = lower_ascii(parts[i]);
    bool* flag = nullptr;
    const char* canonical = nullptr;
    if (name == "ctrl" || name == "control") {
      flag = &out.control, canonical = "control";
    } else if (name == "alt" || name == "option") {
      flag = &out.alt, canonical = "alt";
    } else if (name == "shift") {
      flag = &out.shift, canonical = "shift";
    } else if (name == "cmd" || name == "command" || name == "meta") {
      flag = &out.command, canonical = "command";
    } else if (name == "mod" || name == "cmdorctrl" || name == "commandorcontrol") {
      flag = mod_is_command ? &out.command : &out.control;
      canonical = mod_is_command ? "command" : "control";
    } else if (name.empty()) {
      return fail(kKeystrokePlus);
    } else {
      return fail(fmt::format("{} is not a modifier", parts[i]));
    }
    if (*flag) return fail(fmt::format(fmt::runtime(kKeystrokeTwice), canonical));
    *flag = true;
  }
  const std::string lowered = lower_ascii(last);
  if (lowered == "plus") {
    out.character = U'+';
    return out;
  }
  if (lowered.size() >= 2 && lowered[0] == 'f' && lowered.size() <= 3 &&
      std::all_of(lowered.begin() + 1, lowered.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int n = std::stoi(lowered.substr(1));
    if (n >= 1 && n <= 24) {
      out.kind = Keystroke::KeyKind::Function;
      out.function_key = static_cast<uint8_t>(n);
      return out;
    }
  }
  std::optional<char32_t> cp = single_code_point(last);
  if (!cp) return fail(fmt::format("{} is not a key", last));
  out.character = (*cp >= U'A' && *cp <= U'Z') ? *cp - U'A' + U'a' : *cp;
  return out;
}

uint8_t menu_role(std::string_view name) {
  for (size_t i = 0; i < kRoleNames.size(); ++i)
    if (kRoleNames[i] == name) return static_cast<uint8_t>(i);
  return kNoRole;
}

std::optional<Keystroke> default_role_shortcut(uint8_t role, bool mac) {
  // control, alt, shift, command
  switch (role) {
    case 1: return mac ? std::optional(key(U'h', false, false, false, true)) : std::nullopt;  // hide
    case 2: return mac ? std::optional(key(U'h', false, true, false, true)) : std::nullopt;   // hideOthers
    case 4:  // quit
      if (mac) return key(U'q', false, false, false, true);
      return Keystroke{Keystroke::KeyKind::Function, 0, 4, false, true, false, false};
    case 5: return mac ? key(U'z', false, false, false, true) : key(U'z', true, false, false, false);
    case 6: return mac ? key(U'z', false, false, true, true) : key(U'y', true, false, false, false);
    case 7: return mac ? key(U'x', false, false, false, true) : key(U'x', true, false, false, false);
    case 8: return mac ? key(U'c', false, false, false, true) : key(U'c', true, false, false, false);
    case 9: return mac ? key(U'v', false, false, false, true) : key(U'v', true, false, false, false);
    case 10: return mac ? key(U'a', false, false, false, true) : key(U'a', true, false, false, false);
    case 11: return mac ? std::optional(key(U'm', false, false, false, true)) : std::nullopt;  // minimize
    case 13:  // toggleFullScreen
      if (mac) return key(U'f', true, false, false, true);
      return Keystroke{Keystroke::KeyKind::Function, 0, 11, false, false, false, false};
    case 14: return mac ? key(U'w', false, false, false, true) : key(U'w', true, false, false, false);
    default: return std::nullopt;
  }
}

}  // namespace qel_core::element::menus
