/*
 * Turns a text such as "ctrl+shift+k" into a Keystroke, or into one line saying why it cannot be
 * read. parse_keystroke checks the whole text, lower-cases it and splits it at the last "+";
 * read_modifier then takes each name on the left and read_key the part on the right. Those two
 * give bare reasons, and parse_keystroke puts the quoted text in front of them. The matching
 * functions at the end compare finished keystrokes by key and flags.
 */
#include "qel_core/input/keystroke.h"

#include <algorithm>

#include <fmt/format.h>

#include "qel_core/url/code_points.h"
#include "qel_util/quoted.h"
#include "qel_util/white_space.h"

namespace qel_core::input {

namespace {

using input::KeyKind;
using input::ShortcutKey;

// Names are compared exactly with lower-cased text, so an entry with a capital letter would never
// match.
struct NamedKey {
  std::string_view name;
  ShortcutKey key;
};
constexpr NamedKey kNamedKeys[] = {
    {"enter", ShortcutKey::named(KeyKind::Enter)},
    {"return", ShortcutKey::named(KeyKind::Enter)},
    {"escape", ShortcutKey::named(KeyKind::Escape)},
    {"esc", ShortcutKey::named(KeyKind::Escape)},
    {"tab", ShortcutKey::named(KeyKind::Tab)},
    {"space", ShortcutKey::character(U' ')},
    {"backspace", ShortcutKey::named(KeyKind::Backspace)},
    {"delete", ShortcutKey::named(KeyKind::Delete)},
    {"del", ShortcutKey::named(KeyKind::Delete)},
    {"insert", ShortcutKey::named(KeyKind::Insert)},
    {"up", ShortcutKey::named(KeyKind::ArrowUp)},
    {"arrowup", ShortcutKey::named(KeyKind::ArrowUp)},
    {"down", ShortcutKey::named(KeyKind::ArrowDown)},
    {"arrowdown", ShortcutKey::named(KeyKind::ArrowDown)},
    {"left", ShortcutKey::named(KeyKind::ArrowLeft)},
    {"arrowleft", ShortcutKey::named(KeyKind::ArrowLeft)},
    {"right", ShortcutKey::named(KeyKind::ArrowRight)},
    {"arrowright", ShortcutKey::named(KeyKind::ArrowRight)},
    {"home", ShortcutKey::named(KeyKind::Home)},
    {"end", ShortcutKey::named(KeyKind::End)},
    {"pageup", ShortcutKey::named(KeyKind::PageUp)},
    {"pagedown", ShortcutKey::named(KeyKind::PageDown)},
    // The key that types "+" with Shift, and the one beside it.
    {"plus", ShortcutKey::character(U'=')},
    {"minus", ShortcutKey::character(U'-')},
};

// The characters that need Shift on the US layout, each with the key that
// types it.
struct ShiftedCharacter {
  // A key written as one of these is refused with a hint: "!" leads to "shift+1".
  char typed;
  char key;
};
constexpr ShiftedCharacter kShiftedCharacters[] = {
    {'~', '`'}, {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'},
    {'&', '7'}, {'*', '8'}, {'(', '9'}, {')', '0'}, {'_', '-'}, {'+', '='}, {'{', '['},
    {'}', ']'}, {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'},
};

constexpr uint32_t kMaxFunctionKey = 24;

bool holds_white_space(std::string_view s) {
  // Tries every byte offset, so white space of several bytes, such as U+3000, is found as well.
  for (size_t i = 0; i < s.size(); ++i) {
    if (qel_util::white_space::leading_length(s.substr(i)) > 0) return true;
  }
  return false;
}

// Whether the text is exactly one UTF-8 encoded character.
bool is_one_character(std::string_view s) {
  if (s.empty()) return false;
  // The first byte fixes the length. Continuation bytes, 0xC0, 0xC1 and anything above 0xF4 cannot
  // start a character and leave the length at 0.
  const auto lead = static_cast<unsigned char>(s[0]);
  size_t length = 0;
  if (lead < 0x80) length = 1;
  else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0 || s.size() != length) return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; });
}

std::optional<ShortcutKey> function_key(std::string_view key) {
  // The first digit must be 1 to 9, which refuses "f0" and "f01"; a lone "f" is too short and
  // stays a letter for read_key.
  if (key.size() < 2 || key[0] != 'f' || key[1] < '1' || key[1] > '9') return std::nullopt;
  uint32_t n = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
    // Tested after each digit, so a long run of digits stops here before n can overflow.
    if (n > kMaxFunctionKey) return std::nullopt;
  }
  return ShortcutKey::function(static_cast<uint8_t>(n));
}

// The flag only decides which modifier "mod" becomes, not whether the name is known, so either
// value would do.
bool is_modifier_name(std::string_view name) { return read_modifier(name, false).has_value(); }

// " (join modifiers and the key with "+": ...)" when the key part reads as
// modifiers joined by "-", else nothing.
std::string join_hint(std::string_view key) {
  const size_t dash = key.find('-');
  // Only the part before the first "-" is tested: "ctrl-k" gets the hint, "foo-bar" does not.
  if (dash == std::string_view::npos || !is_modifier_name(key.substr(0, dash))) return {};
  std::string suggestion;
  // A doubled dash at the end means that the key itself is "-": "ctrl--" loses two bytes and
  // becomes "ctrl+-", where plain replacement would give "ctrl++".
  if (key.size() > 1 && key.ends_with("--")) {
    suggestion = replace_byte(key.substr(0, key.size() - 2), '-', '+') + "+-";
  } else {
    suggestion = replace_byte(key, '-', '+');
  }
  return fmt::format(fmt::runtime(kJoinHint), qel_util::quoted(suggestion));
}

// The pointer leads into k and is valid only as long as k is.
bool* flag_of(Keystroke& k, Modifier m) {
  switch (m) {
    case Modifier::Ctrl: return &k.ctrl;
    case Modifier::Alt: return &k.alt;
    case Modifier::Shift: return &k.shift;
    case Modifier::Meta: return &k.meta;
  }
  return &k.ctrl;
}

}  // namespace

// Expects lower case, as the names are compared exactly. The empty name has its own reason because
// a stray "+" produces it.
std::expected<Modifier, std::string> read_modifier(std::string_view name, bool mod_is_meta) {
  if (name.empty()) return std::unexpected(std::string(kEmptyModifier));
  if (name == "ctrl" || name == "control") return Modifier::Ctrl;
  if (name == "alt" || name == "opt" || name == "option") return Modifier::Alt;
  if (name == "shift") return Modifier::Shift;
  if (name == "meta" || name == "cmd" || name == "command" || name == "win" || name == "super") return Modifier::Meta;
  if (name == "mod" || name == "cmdorctrl" || name == "commandorcontrol") {
    return mod_is_meta ? Modifier::Meta : Modifier::Ctrl;
  }
  return std::unexpected(fmt::format(fmt::runtime(kUnknownModifier), qel_util::quoted(name)));
}

// Expects lower case. Named keys come first, then function keys, then single characters, so "f1"
// is a function key while "f" falls through to the letter.
std::expected<ShortcutKey, std::string> read_key(std::string_view key) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == key) return named.key;
  }
  if (std::optional<ShortcutKey> f = function_key(key)) return *f;
  if (is_one_character(key)) {
    // For a character of several bytes this is the lead byte, which matches no entry below and
    // lies outside 33 to 126, so it ends as not being on the US layout.
    const char c = key[0];
    for (const ShiftedCharacter& s : kShiftedCharacters) {
      if (s.typed == c) return std::unexpected(fmt::format(fmt::runtime(kShiftedCharacter), s.typed, s.key));
    }
    // Characters that need Shift have already returned. The space is left out and is reached only
    // through its name.
    if (c >= 33 && c <= 126) return ShortcutKey::character(static_cast<char32_t>(c));
    return std::unexpected(std::string(kNotUsLayout));
  }
  return std::unexpected(fmt::format(fmt::runtime(kUnknownKey), qel_util::quoted(key), join_hint(key)));
}

std::expected<Keystroke, std::string> parse_keystroke(std::string_view text, bool mod_is_meta) {
  // Quotes the text as the caller wrote it, while names inside the reason come from the
  // lower-cased copy: "Hyper+a" is quoted as is, but its unknown modifier is "hyper".
  auto fail = [&](std::string_view reason) {
    return std::unexpected(fmt::format(fmt::runtime(kInvalidKeystroke), qel_util::quoted(text), reason));
  };
  if (text.empty()) return fail(kKeystrokeEmpty);
  if (holds_white_space(text)) return fail(kKeystrokeSequence);
  // The views below all point into this string, so it has to outlive them.
  const std::string lowered = url::ascii_lowercase(text);
  const std::string_view rest = lowered;
  // Must come before the split, or "ctrl++" would be reported as having no key. The suggestion
  // drops both signs and adds "+plus", giving "ctrl+plus"; a bare "+" or "++" becomes "plus".
  if (rest == "+" || rest.ends_with("++")) {
    const std::string suggestion =
        rest.size() <= 2 ? std::string("plus") : std::string(rest.substr(0, rest.size() - 2)) + "+plus";
    return fail(fmt::format(fmt::runtime(kKeystrokePlus), qel_util::quoted(suggestion)));
  }
  const size_t last_plus = rest.rfind('+');
  const std::string_view key_part = last_plus == std::string_view::npos ? rest : rest.substr(last_plus + 1);
  if (key_part.empty()) return fail(kKeystrokeNoKey);
  Keystroke out;
  if (last_plus != std::string_view::npos) {
    const std::string_view modifiers = rest.substr(0, last_plus);
    // Runs at least once even when the modifiers are empty, so "+a" fails with an empty modifier;
    // "ctrl++a" fails the same way on its second name.
    for (size_t start = 0;;) {
      const size_t plus = modifiers.find('+', start);
      const std::string_view name = modifiers.substr(start, plus == std::string_view::npos ? plus : plus - start);
      std::expected<Modifier, std::string> m = read_modifier(name, mod_is_meta);
      if (!m) return fail(m.error());
      bool* flag = flag_of(out, *m);
      // Repeats are found by flag and not by name, so "ctrl+control+a" is refused, and
      // "ctrl+mod+a" is too unless mod means meta.
      if (*flag) return fail(fmt::format(fmt::runtime(kModifierTwice), qel_util::quoted(name)));
      *flag = true;
      if (plus == std::string_view::npos) break;
      start = plus + 1;
    }
  }
  // Read after the modifiers, so a text with a bad modifier and a bad key reports the modifier.
  std::expected<ShortcutKey, std::string> key = read_key(key_part);
  if (!key) return fail(key.error());
  out.key = *key;
  return out;
}

// Equality covers every member of Keystroke, including fifth, which no parsed keystroke has set.
bool keystroke_in_list(const Keystroke& stroke, std::span<const Keystroke> list) {
  return std::find(list.begin(), list.end(), stroke) != list.end();
}

bool keystroke_matches(KeyFilter filter, std::span<const Keystroke> list, const std::optional<Keystroke>& stroke) {
  switch (filter) {
    case KeyFilter::All: return true;
    // Without a keystroke a list matches nothing, whereas All matches even then.
    case KeyFilter::List: return stroke && keystroke_in_list(*stroke, list);
    case KeyFilter::None:
    case KeyFilter::Text: return false;
  }
  return false;
}

// Works byte by byte on a copy. With ASCII arguments it leaves UTF-8 text intact, since no byte of
// a longer character is below 0x80.
std::string replace_byte(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

}  // namespace qel_core::input
