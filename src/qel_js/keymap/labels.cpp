/*
 * Turns keystrokes into text and builds the script's `keymap` object. `label` parses its argument
 * and renders it in the platform's style, while `canonical_keystroke` gives a spelling that is the
 * same on each platform; both draw on one table of named keys. The platform number and the
 * environment's key flags steer the parse as well as the rendering, so both steps have to use the
 * same values for mod to be shown as the key it stands for.
 */
#include "qel_js/keymap/labels.h"
#include "qel_js/keymap/bindings.h"

#include <array>
#include <fmt/format.h>
#include <string_view>
#include <utility>

#include "qel_core/ambient/ambient.h"
#include "qel_js/context/globals.h"
#include "qel_js/context/state.h"
#include "qel_js/web/binding.h"
#include "qel_util/utf.h"

namespace qel_js::keymap {
namespace {

using qel_core::input::KeyKind;

// Values of the context state's `platform`. A number not listed here gets the word style, with
// Meta written as "Super+".
constexpr uint8_t kIos = 0;
constexpr uint8_t kMacos = 2;
constexpr uint8_t kWindows = 3;
constexpr uint8_t kWeb = 5;

constexpr std::string_view kLabelError = "keymap.label: {}";

// `canonical` is used by `canonical_keystroke`, `words` in labels such as "Ctrl+Del", and
// `symbols` in labels whose modifiers are glyphs.
struct KeyNames {
  std::string_view canonical;
  std::string_view words;
  std::string_view symbols;
};

// Enter to PageDown, in the order of their kinds (1 to 14).
constexpr std::array<KeyNames, 14> kNamedKeys = {{
    {"enter", "Enter", "\u21A9"},
    {"escape", "Esc", "\u238B"},
    {"tab", "Tab", "\u21E5"},
    {"backspace", "Backspace", "\u232B"},
    {"delete", "Del", "\u2326"},
    {"insert", "Ins", "Help"},
    {"up", "\u2191", "\u2191"},
    {"down", "\u2193", "\u2193"},
    {"left", "\u2190", "\u2190"},
    {"right", "\u2192", "\u2192"},
    {"home", "Home", "\u2196"},
    {"end", "End", "\u2198"},
    {"pageup", "PgUp", "\u21DE"},
    {"pagedown", "PgDn", "\u21DF"},
}};

const KeyNames* named(KeyKind kind) {
  const auto k = static_cast<uint8_t>(kind);
  // Kind 1 is entry 0 (enter) and kind 14 is entry 13 (pagedown). Other kinds give null, which
  // callers take as a character key once they have ruled out function keys.
  if (k < 1 || k > kNamedKeys.size()) return nullptr;
  return &kNamedKeys[k - 1];
}

void append_char(std::string& out, char32_t c) { qel_util::utf::append_utf8(out, c); }

// The key's part of a label, in either style.
void append_key_label(std::string& out, const qel_core::input::ShortcutKey& key, bool symbols) {
  if (key.kind == KeyKind::Function) {
    out += fmt::format("F{}", key.number);
  } else if (const KeyNames* n = named(key.kind)) {
    out += symbols ? n->symbols : n->words;
  } else if (key.ch == U' ') {
    // A bare space would be invisible at the end of a label.
    out += "Space";
  } else if (key.ch >= U'a' && key.ch <= U'z') {
    // Only a to z are raised: k gives 'k' - 'a' + 'A' = 'K'. Other characters are shown as they
    // are.
    out += static_cast<char>(key.ch - U'a' + U'A');
  } else {
    append_char(out, key.ch);
  }
}

}  // namespace

bool primary_is_meta(uint8_t platform, bool mod_is_meta) {
  // On the web the answer depends on `mod_is_meta`; on the other platforms the flag is ignored.
  return platform == kIos || platform == kMacos || (platform == kWeb && mod_is_meta);
}

std::string canonical_keystroke(const Keystroke& stroke) {
  std::string out;
  // The fixed order makes the text independent of how the keystroke was typed: shift+ctrl+p comes
  // out as "ctrl+shift+p".
  if (stroke.ctrl) out += "ctrl+";
  if (stroke.alt) out += "alt+";
  if (stroke.shift) out += "shift+";
  if (stroke.meta) out += "cmd+";
  const qel_core::input::ShortcutKey& key = stroke.key;
  if (key.kind == KeyKind::Function) {
    out += fmt::format("f{}", key.number);
  } else if (const KeyNames* n = named(key.kind)) {
    out += n->canonical;
  } else if (key.ch == U' ') {
    out += "space";
  } else {
    append_char(out, key.ch);
  }
  return out;
}

std::string keystroke_label(const Keystroke& stroke, uint8_t platform, KeyFlags flags) {
  bool ctrl = stroke.ctrl;
  bool meta = stroke.meta;
  // Meta turns into Ctrl only when Ctrl is not held too; otherwise two modifiers would collapse
  // into one. On Windows meta+k becomes "Ctrl+K", but ctrl+meta+k stays "Ctrl+Win+K".
  if (flags.meta_shown_as_ctrl && meta && !ctrl) {
    ctrl = true;
    meta = false;
  }
  const bool symbols = primary_is_meta(platform, flags.mod_is_meta);
  std::string out;
  if (symbols) {
    // Glyphs are joined without a separator, so ctrl+shift+p is "⌃⇧P" here and "Ctrl+Shift+P" in
    // the word style.
    if (ctrl) out += "\u2303";
    if (stroke.alt) out += "\u2325";
    if (stroke.shift) out += "\u21E7";
    if (meta) out += "\u2318";
  } else {
    if (ctrl) out += "Ctrl+";
    if (stroke.alt) out += "Alt+";
    if (stroke.shift) out += "Shift+";
    if (meta) out += platform == kWindows ? "Win+" : platform == kWeb ? "Meta+" : "Super+";
  }
  append_key_label(out, stroke.key, symbols);
  return out;
}

KeyFlags key_flags(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return {};
  // The context holds only environment records; none before the first one.
  std::shared_ptr<const void> held = st->environment.borrow()->record;
  // `held` shares ownership, so the record stays alive while the flags are read, after the borrow
  // has ended.
  const auto* env = static_cast<const qel_core::ambient::AmbientEnvironment*>(held.get());
  if (env == nullptr) return {};
  // Filled by position, so the values have to follow the member order of `KeyFlags`.
  return {env->web_command_key, env->meta_shown_as_ctrl};
}

JSValue label(JSContext* ctx, JSValueConst /*this_value*/, int argc, JSValueConst* argv) {
  dom::JsResult<std::string> text = web::value_to_string(ctx, web::arg(argc, argv, 0));
  // The conversion may run script and throw; its exception is already pending.
  if (!text) return JS_EXCEPTION;
  state::JsContextState* st = state::context_state(ctx);
  const uint8_t platform = st != nullptr ? st->platform : kWindows;
  const KeyFlags flags = key_flags(ctx);
  // Mod is resolved during the parse: mod+k is labelled "Ctrl+K" on Windows and "⌘K" on macOS.
  auto stroke = qel_core::input::parse_keystroke(*text, primary_is_meta(platform, flags.mod_is_meta));
  if (!stroke) {
    (void)web::throw_type_error(ctx, fmt::format(fmt::runtime(kLabelError), stroke.error()));
    return JS_EXCEPTION;
  }
  const std::string out = keystroke_label(*stroke, platform, flags);
  return JS_NewStringLen(ctx, out.data(), out.size());
}

JSValue keymap_object(JSContext* ctx) {
  // The last number is the function's `length` in script. QuickJS also fills `argv` with undefined
  // up to that many arguments.
  const std::pair<const char*, JSValue> properties[] = {
      {"bind", JS_NewCFunction(ctx, bind, "bind", 3)},
      {"label", JS_NewCFunction(ctx, label, "label", 1)},
      {"load", JS_NewCFunction(ctx, load, "load", 1)},
      {"onAction", JS_NewCFunction(ctx, on_action, "onAction", 2)},
  };
  return globals::plain_object(ctx, properties);
}

}  // namespace qel_js::keymap
