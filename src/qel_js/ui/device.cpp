/*
 * Answers a script's questions about the device and sets the application's colour scheme. The
 * platform answers come from the description in the context state, chiefly from its platform index
 * and form factor, which small helpers turn into names that both the platform object and its
 * `select` use. A new colour scheme is stored in the context state, sent to the root node as an
 * appearance op, and written to the environment's signal as the scheme now in effect.
 */
#include "qel_js/ui/device.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_js/context/globals.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/children.h"
#include "qel_js/dom/dom.h"
#include "qel_js/ui/environment.h"
#include "qel_js/ui/signals.h"
#include "qel_js/web/binding.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/records/node_id.h"

namespace qel_js::inline ui::device {
namespace {

constexpr const char* kNoSlot = "no environment slot";
// The position is the platform index, and the constants and the range in `desktop_os` rely on this
// order.
constexpr std::array<const char*, 6> kShortNames = {"ios", "android", "macos", "windows", "linux", "web"};
constexpr std::array<const char*, 5> kIdioms = {"phone", "pad", "mac", "tv", "desktop"};
constexpr uint8_t kTerminal = 5;
constexpr uint8_t kAndroid = 1;
constexpr uint8_t kWeb = 5;

bool desktop_os(uint8_t index) { return index >= 2 && index <= 4; }

// On the web the form factor decides, where 4 is the `desktop` of `kIdioms`. A terminal counts as
// a desktop on each platform, but form factor 4 on iOS or Android does not.
bool is_desktop(const state::PlatformDescription& d) {
  if (desktop_os(d.index)) return true;
  if (d.index == kWeb) return d.form_factor == 4 || d.form_factor == kTerminal;
  return d.form_factor == kTerminal;
}

const char* short_name(const state::PlatformDescription& d) {
  return d.index < kShortNames.size() ? kShortNames[d.index] : kShortNames[0];
}

const char* idiom(const state::PlatformDescription& d) {
  // Tested first because 5 lies past the end of `kIdioms`: a terminal on the web would otherwise
  // read as a phone, and one on Linux as a desktop.
  if (d.form_factor == kTerminal) return "terminal";
  if (desktop_os(d.index)) return "desktop";
  if (d.index == kWeb) return d.form_factor < kIdioms.size() ? kIdioms[d.form_factor] : kIdioms[0];
  // iOS and Android: a desktop form factor reads as a phone.
  return d.form_factor < 4 ? kIdioms[d.form_factor] : kIdioms[0];
}

JSValue select(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  JSValueConst choices = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (st == nullptr || !JS_IsObject(choices)) return JS_UNDEFINED;
  const state::PlatformDescription& d = st->platform_description;
  std::vector<std::string> keys;
  // The keys run from the most specific to the most general, and the first match wins. Linux
  // without a name of its own tries linux, desktop, native, default; a phone browser tries web,
  // mobile, default.
  if (d.name && *d.name != short_name(d)) keys.push_back(*d.name);
  keys.emplace_back(short_name(d));
  keys.emplace_back(is_desktop(d) ? "desktop" : "mobile");
  if (d.index != kWeb) keys.emplace_back("native");
  keys.emplace_back("default");
  for (const std::string& key : keys) {
    JSAtom atom = JS_NewAtomLen(ctx, key.data(), key.size());
    JSValue value = JS_GetProperty(ctx, choices, atom);
    JS_FreeAtom(ctx, atom);
    // Only undefined moves on to the next key: a choice of null is returned as it is, and an
    // exception from a getter ends the search.
    if (JS_IsException(value) || !JS_IsUndefined(value)) return value;
  }
  return JS_UNDEFINED;
}

}  // namespace

JSValue platform(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "%s", kNoSlot);
  const state::PlatformDescription& d = st->platform_description;
  // With major 14 and minor 0, Android reads `14` and the others `14.0`.
  const std::string version = d.index == kAndroid ? fmt::format("{}", d.major) : fmt::format("{}.{}", d.major, d.minor);
  const std::pair<const char*, JSValue> properties[] = {
      {"name", handles::new_string(ctx, d.name ? *d.name : std::string(short_name(d))).release()},
      {"os", JS_NewString(ctx, short_name(d))},
      {"version", handles::new_string(ctx, version).release()},
      {"idiom", JS_NewString(ctx, idiom(d))},
      {"desktop", JS_NewBool(ctx, is_desktop(d))},
      {"catalyst", JS_FALSE},
      {"select", JS_NewCFunction(ctx, select, "select", 1)},
  };
  return globals::plain_object(ctx, properties);
}

JSValue slot_accessor(JSContext* ctx, size_t slot) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || slot >= state::kEnvironmentSlots) return JS_ThrowInternalError(ctx, "%s", kNoSlot);
  // The context set-up made the accessor with the slot.
  const handles::HeldValue& accessor = st->environment_accessors[slot];
  if (!accessor) return JS_ThrowInternalError(ctx, "%s", kNoSlot);
  // The caller gets a reference of its own, and the slot keeps the one it holds.
  return JS_DupValue(ctx, accessor.get());
}

const char* effective_color_scheme(uint8_t app_scheme, bool environment_dark) {
  if (app_scheme == 1) return "light";
  if (app_scheme == 2) return "dark";
  return environment_dark ? "dark" : "light";
}

JSValue set_color_scheme(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
  dom::JsResult<std::string> text = web::value_to_string(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  // A value that cannot become text, such as a symbol, gets the same TypeError as an unknown word,
  // so the conversion's own exception is dropped here.
  if (!text) JS_FreeValue(ctx, JS_GetException(ctx));
  constexpr std::array<std::string_view, 3> kSchemes = {"system", "light", "dark"};
  const auto found = text ? std::find(kSchemes.begin(), kSchemes.end(), *text) : kSchemes.end();
  if (found == kSchemes.end()) return JS_ThrowTypeError(ctx, "%s", kColorSchemeExpected);
  // The position in `kSchemes` is the number stored and sent. `effective_color_scheme` relies on
  // it: 0 follows the environment, 1 is light, 2 is dark.
  const auto scheme = static_cast<uint8_t>(found - kSchemes.begin());
  st->app_color_scheme = scheme;
  namespace op = qel_core::messages;
  op::PropValue appearance;
  appearance.kind = op::to_byte(op::PropKind::Appearance);
  appearance.payload = static_cast<int64_t>(scheme);
  if (!dom::push_op(ctx, op::OpRecord{op::SetNativeProp{qel_core::records::kRootNode, std::move(appearance)}})) {
    return JS_EXCEPTION;
  }
  // Without an environment record, `system` comes out as light.
  auto env = environment::environment_record(ctx);
  const char* effective = effective_color_scheme(scheme, env && env->color_scheme);
  handles::Value value(ctx, JS_NewString(ctx, effective));
  {
    // The signal receives `light` or `dark`, not `system`. The block ends the runtime scope before
    // `finish_call` runs.
    qel_core::reactive::RuntimeScope scope(*st->reactive);
    signals::write_signal(ctx, *st, st->environment_slots[environment::kColorSchemeSlot], value.get());
  }
  return signals::finish_call(ctx, *st, JS_UNDEFINED);
}

namespace {

JSValue renders_nothing(JSContext*, JSValueConst, int, JSValueConst*) noexcept { return JS_NULL; }

}  // namespace

JSValue input_accessory_view(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  constexpr uint8_t kIos = 0;
  if (st != nullptr && st->platform == kIos) return dom::make_element_component(ctx, "inputaccessory", true);
  // Elsewhere the component still exists but renders nothing, so a script can use it without
  // asking for the platform.
  return JS_NewCFunction(ctx, renders_nothing, "InputAccessoryView", 1);
}

JSValue head(JSContext*, JSValueConst, int, JSValueConst*) noexcept { return JS_NULL; }

}  // namespace qel_js::ui::device
