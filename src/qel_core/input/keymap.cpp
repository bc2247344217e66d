/*
 * Turns key map texts into bindings and answers which keystrokes the platform keeps for itself.
 * parse_keymap walks the JSON sections, reads each context, keystroke and action, and gathers the
 * bindings in a local list that joins the key map only after the last section has passed.
 * default_keymap picks a built-in text and puts it through the same reader, so defaults and added
 * texts obey the same rules. Failures travel as ActionError values; only a default text that does
 * not parse stops the program. role_description stands apart and searches fixed tables.
 */
#include "qel_core/input/keymap.h"

#include <fmt/format.h>

#include "qel_core/input/action_name.h"
#include "qel_util/panic.h"
#include "qel_util/quoted.h"

namespace qel_core::input {

namespace {

using qel_util::JsonValue;

// The returned std::unexpected converts to std::expected with any value type, so the functions
// here can share it whatever they return on success.
std::unexpected<ActionError> refuse(std::string message) { return std::unexpected(ActionError{std::move(message)}); }

// Reads the three accepted forms: null, a name, or a two-element array of name and argument. Null
// succeeds with an empty optional, which later unbinds the keystroke, so callers must keep "no
// action" apart from an error. An array of any other length leaves `name` null and is refused;
// `keystroke` serves only to name the culprit in that message.
std::expected<std::optional<Action>, ActionError> read_action(const JsonValue& value, std::string_view keystroke) {
  if (value.is_null()) return std::optional<Action>();
  const std::string* name = value.as_string();
  std::optional<JsonValue> argument;
  if (const qel_util::json::JsonArray* pair = value.as_array(); pair && pair->size() == 2) {
    // A first element that is not a string makes `name` null, so the check below refuses the pair
    // too.
    name = (*pair)[0].as_string();
    argument = (*pair)[1];
  }
  if (!name) return refuse(fmt::format(fmt::runtime(kBadAction), qel_util::quoted(keystroke)));
  std::expected<std::string, std::string> checked = parse_action_name(*name);
  if (!checked) return refuse(std::move(checked.error()));
  return Action{std::move(*checked), std::move(argument)};
}

}  // namespace

std::string debug_text(const ActionError& error) { return "ActionError(" + qel_util::quoted(error.message) + ")"; }

// keymap.mod_is_meta must be set before the call, since it decides how "mod" is read in each
// keystroke; bindings already in the key map are not read again if it changes later.
std::expected<void, ActionError> parse_keymap(Keymap& keymap, std::string_view text) {
  std::expected<JsonValue, qel_util::json::JsonError> parsed = qel_util::json::parse(text);
  if (!parsed) return refuse(fmt::format(fmt::runtime(kKeymapNotJson), parsed.error().to_string()));
  const qel_util::json::JsonArray* sections = parsed->as_array();
  if (!sections) return refuse(std::string(kKeymapNotArray));
  // Holds the new bindings until all sections are valid; each early return below drops them and
  // leaves `keymap` as it was.
  std::vector<KeymapBinding> read;
  for (const JsonValue& section : *sections) {
    const qel_util::json::JsonObject* fields = section.as_object();
    if (!fields) return refuse(std::string(kSectionNotObject));
    std::optional<ContextPredicate> context;
    // A missing context and an explicit null mean the same: the section's bindings apply
    // everywhere.
    if (const JsonValue* c = section.get("context"); c && !c->is_null()) {
      const std::string* source = c->as_string();
      if (!source) return refuse(std::string(kSectionContextNotString));
      std::expected<ContextPredicate, std::string> predicate = parse_predicate(*source);
      if (!predicate) return refuse(std::move(predicate.error()));
      context = std::move(*predicate);
    }
    // A missing "bindings" and one that is not an object both leave `members` null and get the
    // same message; an empty object is accepted and adds nothing.
    const JsonValue* bindings = section.get("bindings");
    const qel_util::json::JsonObject* members = bindings ? bindings->as_object() : nullptr;
    if (!members) return refuse(std::string(kSectionNoBindings));
    // The object's members come in the sorted order of their keys.
    for (const auto& [keystroke_text, action_value] : *members) {
      std::expected<Keystroke, std::string> stroke = parse_keystroke(keystroke_text, keymap.mod_is_meta);
      if (!stroke) return refuse(std::move(stroke.error()));
      std::expected<std::optional<Action>, ActionError> action = read_action(action_value, keystroke_text);
      if (!action) return std::unexpected(std::move(action.error()));
      // The context is copied, not moved, because the section's remaining bindings need it as
      // well.
      read.push_back(KeymapBinding{context, std::move(*action), *stroke});
    }
  }
  // Appending at the end gives the new bindings precedence over the earlier ones, so texts must be
  // parsed from the most general to the most specific override.
  keymap.bindings.insert(keymap.bindings.end(), std::make_move_iterator(read.begin()),
                         std::make_move_iterator(read.end()));
  return {};
}

// Chooses the text and the meaning of "mod" by platform, then parses into an empty key map.
// `apple` is read only for the web and for values outside the enum.
Keymap default_keymap(PlatformKind platform, bool apple) {
  std::string_view text = kDefaultKeymapWindows;
  bool mod_is_meta = false;
  bool without_ctrl_y = false;
  switch (platform) {
    case PlatformKind::Ios:
    case PlatformKind::Macos:
      text = kDefaultKeymapApple;
      mod_is_meta = true;
      break;
    case PlatformKind::Windows: break;
    case PlatformKind::Android:
    case PlatformKind::Linux: without_ctrl_y = true; break;
    case PlatformKind::Web:
    default:
      text = apple ? kDefaultKeymapApple : kDefaultKeymapWindows;
      mod_is_meta = apple;
      break;
  }
  Keymap keymap;
  // Must come before parse_keymap, which reads the flag while it parses the keystrokes.
  keymap.mod_is_meta = mod_is_meta;
  if (!parse_keymap(keymap, text)) qel_util::invariant_stop(kDefaultKeymapsValid);
  if (without_ctrl_y) {
    // Compared as a whole keystroke, so ctrl+shift+z stays and Linux and Android still have a redo
    // key in the editor and in text fields. Erasing keeps the order of the remaining bindings.
    const Keystroke ctrl_y{ShortcutKey::character(U'y'), true, false, false, false};
    std::erase_if(keymap.bindings, [&](const KeymapBinding& b) { return b.keystroke == ctrl_y; });
  }
  return keymap;
}

std::expected<Keystroke, ActionError> parse_keystroke_text(std::string_view text, bool mod_is_meta) {
  std::expected<Keystroke, std::string> stroke = parse_keystroke(text, mod_is_meta);
  if (!stroke) return refuse(std::move(stroke.error()));
  return *stroke;
}

// Compares the four modifier flags exactly, so on Apple platforms meta+q is reserved while
// meta+shift+q is free. The returned view points at a string literal and stays valid for the whole
// run.
std::optional<std::string_view> role_description(const Keystroke& stroke, PlatformKind platform) {
  // Rows are filled by position: key, ctrl, alt, shift, meta, then unmarked_only. The four flags
  // are neighbouring bools, so a swapped pair would still compile.
  struct Reserved {
    ShortcutKey key;
    bool ctrl, alt, shift, meta;
    bool unmarked_only;  // the fifth flag must be clear
    std::string_view description;
  };
  static constexpr Reserved kOthers[] = {
      {ShortcutKey::character(U'q'), true, false, false, false, false, "it quits the app"},
      {ShortcutKey::function(11), false, false, false, false, true, "it toggles full screen"},
      {ShortcutKey::function(4), false, true, false, false, false, "it closes the window"},
  };
  static constexpr Reserved kApple[] = {
      {ShortcutKey::character(U'q'), false, false, false, true, false, "it quits the app"},
      {ShortcutKey::character(U'h'), false, false, false, true, false, "it hides the app"},
      {ShortcutKey::character(U'h'), false, true, false, true, false, "it hides the other apps"},
      {ShortcutKey::character(U'm'), false, false, false, true, false, "it minimizes the window"},
      {ShortcutKey::character(U'f'), true, false, false, true, false, "it toggles full screen"},
  };
  // Stays empty for a platform value outside the enum, in which case the loop finds nothing and
  // the keystroke counts as free.
  std::span<const Reserved> table;
  switch (platform) {
    case PlatformKind::Android:
    case PlatformKind::Windows:
    case PlatformKind::Linux: table = kOthers; break;
    case PlatformKind::Ios:
    case PlatformKind::Macos: table = kApple; break;
    // On the web no keystroke is reported as taken, whatever the browser's host system is.
    case PlatformKind::Web: return std::nullopt;
  }
  for (const Reserved& r : table) {
    // The fifth flag counts only for rows with unmarked_only set, here function(11); the other
    // rows match whether it is set or clear.
    if (stroke.key == r.key && stroke.ctrl == r.ctrl && stroke.alt == r.alt && stroke.shift == r.shift &&
        stroke.meta == r.meta && (!r.unmarked_only || !stroke.fifth)) {
      return r.description;
    }
  }
  return std::nullopt;
}

}  // namespace qel_core::input
