#include "qel_core/input/keystroke.h"

#include <fmt/format.h>

#include "qel_core/url/code_points.h"
#include "qel_util/white_space.h"

namespace qel_core::keymap {

namespace {

using keys::KeyKind;
using keys::ShortcutKey;

struct NamedKey {
  std::string_view name;
  ShortcutKey key;
};
constexpr NamedKey kNamedKeys[] = {
    {"plus", ShortcutKey::character(U'+')},
    {"space", ShortcutKey::character(U' ')},
    {"enter", ShortcutKey::named(KeyKind::Enter)},
    {"return", ShortcutKey::named(KeyKind::Enter)},
    {"escape", ShortcutKey::named(KeyKind::Escape)},
    {"esc", ShortcutKey::named(KeyKind::Escape)},
    {"tab", ShortcutKey::named(KeyKind::Tab)},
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
};

constexpr uint8_t kMaxFunctionKey = 24;

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = url::ascii_lower(c);
  return out;
}

bool holds_white_space(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (qel_util::white_space::leading_length(s.substr(i)) > 0) return true;
  }
  return false;
}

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

std::expected<Modifier, std::string> read_modifier(std::string_view name, bool command_platform) {
  if (name.empty()) return std::unexpected(std::string(kEmptyModifier));
  if (name == "ctrl" || name == "control") return Modifier::Ctrl;
  if (name == "alt" || name == "opt" || name == "option") return Modifier::Alt;
  if (name == "shift") return Modifier::Shift;
  if (name == "meta" || name == "cmd" || name == "command" || name == "win" || name == "super") return Modifier::Meta;
  if (name == "mod" || name == "cmdorctrl" || name == "commandorcontrol") {
    return command_platform ? Modifier::Meta : Modifier::Ctrl;
  }
  return std::unexpected(fmt::format(fmt::runtime(kUnknownModifier), name));
}

std::expected<ShortcutKey, std::string> read_key(std::string_view key) {
  std::string lowered = lower_ascii(key);
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == lowered) return named.key;
  }
  if (lowered.size() >= 2 && lowered.size() <= 3 && lowered[0] == 'f' && lowered[1] >= '1' && lowered[1] <= '9') {
    uint32_t n = 0;
    bool digits = true;
    for (size_t i = 1; i < lowered.size(); ++i) {
      digits = digits && lowered[i] >= '0' && lowered[i] <= '9';
      n = n * 10 + uint32_t(lowered[i] - '0');
    }
    if (digits && n >= 1 && n <= kMaxFunctionKey) return ShortcutKey::function(uint8_t(n));
  }
  if (lowered.size() == 1 && lowered[0] > 0x20 && lowered[0] < 0x7F) return ShortcutKey::character(char32_t(lowered[0]));
  return std::unexpected(fmt::format(fmt::runtime(kUnknownKey), key));
}

std::expected<Keystroke, std::string> parse_keystroke(std::string_view text, bool command_platform) {
  auto fail = [&](std::string_view reason) {
    return std::unexpected(fmt::format(fmt::runtime(kInvalidKeystroke), text, reason));
  };
  if (text.empty()) return fail(kKeystrokeEmpty);
  const std::string lowered = lower_ascii(text);
  if (holds_white_space(lowered)) return fail(kKeystrokeSequence);
  std::string_view rest = lowered;
  if (rest == "+" || rest.ends_with("++")) {
    std::string suggestion =
        rest.size() <= 2 ? std::string("plus") : std::string(rest.substr(0, rest.size() - 2)) + "+plus";
    return fail(fmt::format(fmt::runtime(kKeystrokePlus), suggestion));
  }
  size_t last_plus = rest.rfind('+');
  std::string_view key_part = last_plus == std::string_view::npos ? rest : rest.substr(last_plus + 1);
  if (key_part.empty()) return fail(kKeystrokeNoKey);
  Keystroke out;
  if (last_plus != std::string_view::npos) {
    std::string_view modifiers = rest.substr(0, last_plus);
    for (size_t start = 0;;) {
      size_t plus = modifiers.find('+', start);
      std::string_view name = modifiers.substr(start, plus == std::string_view::npos ? plus : plus - start);
      std::expected<Modifier, std::string> m = read_modifier(name, command_platform);
      if (!m) return fail(m.error());
      bool* flag = flag_of(out, *m);
      if (*flag) return fail(fmt::format(fmt::runtime(kModifierTwice), name));
      *flag = true;
      if (plus == std::string_view::npos) break;
      start = plus + 1;
    }
  }
  // The key is read as written, so its error quotes it so.
  std::string_view written_key = text.substr(text.size() - key_part.size());
  std::expected<ShortcutKey, std::string> key = read_key(written_key);
  if (!key) return fail(key.error());
  out.key = *key;
  return out;
}

}  // namespace qel_core::keymap
