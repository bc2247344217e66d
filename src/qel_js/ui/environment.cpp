/*
 * Turns an environment record into script values and writes the parts that changed into the
 * context's environment slots. `environment_snapshot` copies the incoming record, refreshes the
 * platform description, then has `write_changed_slots` compare the copy with the record held so
 * far. `collect` builds a value for each differing part, and the writes go out in one reactive
 * batch. The new record is stored last, because until then the held one is the base of the
 * comparison. Objects and arrays that cannot be built become undefined with their exception
 * dropped, so the remaining slots are still written.
 */
#include "qel_js/ui/environment.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_js/context/globals.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/host/host.h"
#include "qel_js/standard/scheduler.h"
#include "qel_js/ui/app_setup.h"
#include "qel_js/ui/device.h"
#include "qel_js/ui/signals.h"
#include "qel_js/ui/window.h"
#include "qel_util/utf.h"

namespace qel_js::inline ui::environment {

namespace ambient = qel_core::ambient;

namespace {

using Property = std::pair<const char*, JSValue>;

// Builds a plain object from `properties`, or answers undefined with the exception taken off the
// context. The property values are handed over with the call: neither this function nor its
// callers free them afterwards.
JSValue object_of(JSContext* ctx, std::span<const Property> properties) {
  JSValue object = globals::plain_object(ctx, properties);
  if (!JS_IsException(object)) return object;
  handles::take_exception(ctx);
  return JS_UNDEFINED;
}

// The text as a script string, or `fallback` when its bytes are not valid UTF-8. For example, a
// time zone holding the bytes ff fe reaches the script as "UTC".
template <size_t N>
JSValue text_of(JSContext* ctx, const ambient::ShortText<N>& text, const char* fallback) {
  const std::string_view bytes = text.view();
  if (!qel_util::utf::is_valid_utf8(bytes)) return JS_NewString(ctx, fallback);
  return JS_NewStringLen(ctx, bytes.data(), bytes.size());
}

// Compact below 600 points when the platform leaves the class open.
const char* size_class_name(ambient::SizeClass given, float extent) {
  return ambient::resolve_size_class(given, extent) == ambient::SizeClass::Compact ? "compact" : "regular";
}

// Inactive and Background are named explicitly; any other value, including one added to the enum
// later, reads as "active".
const char* lifecycle_name(ambient::Lifecycle lifecycle) {
  switch (lifecycle) {
    case ambient::Lifecycle::Inactive:
      return "inactive";
    case ambient::Lifecycle::Background:
      return "background";
    default:
      return "active";
  }
}

// The table's order is the meaning of `kind`: 1 is "none", 2 is "wifi". A value past the end, such
// as 6, reads as "unknown", so inserting a name in the middle would shift the ones after it.
const char* network_kind_name(std::uint8_t kind) {
  static constexpr const char* kNames[] = {"unknown", "none", "wifi", "cellular", "wired", "other"};
  return kind < std::size(kNames) ? kNames[kind] : "unknown";
}

const char* cellular_name(std::uint8_t value) {
  static constexpr const char* kNames[] = {"unknown", "restricted", "notRestricted"};
  return value < std::size(kNames) ? kNames[value] : "unknown";
}

// An index into the table, so 2 gives "h23"; a value of 4 or more also falls back to "h23".
const char* hour_cycle_name(std::uint8_t value) {
  static constexpr const char* kNames[] = {"h11", "h12", "h23", "h24"};
  return value < std::size(kNames) ? kNames[value] : "h23";
}

const char* measurement_name(std::uint8_t value) {
  static constexpr const char* kNames[] = {"metric", "us", "uk"};
  return value < std::size(kNames) ? kNames[value] : "metric";
}

JSValue rect_value(JSContext* ctx, const ambient::Rect& r) { return window::rect_to_value(ctx, {r.x, r.y, r.width, r.height}); }

JSValue edges_value(JSContext* ctx, const ambient::Edges& e) {
  const Property p[] = {{"top", f32_to_number(ctx, e.top)},
                        {"right", f32_to_number(ctx, e.right)},
                        {"bottom", f32_to_number(ctx, e.bottom)},
                        {"left", f32_to_number(ctx, e.left)}};
  return object_of(ctx, p);
}

// An array of `count` items made by `item(i)`; undefined (the exception
// dropped) when it cannot be built.
template <class Item>
JSValue array_of(JSContext* ctx, std::size_t count, Item item) {
  JSValue array = JS_NewArray(ctx);
  if (JS_IsException(array)) {
    handles::take_exception(ctx);
    return JS_UNDEFINED;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // Setting the element consumes the item even when it fails, so the failure path frees just the
    // array. An item that `object_of` could not build arrives here as undefined and still takes
    // its place in the array.
    if (JS_SetPropertyUint32(ctx, array, static_cast<uint32_t>(i), item(i)) < 0) {
      handles::take_exception(ctx);
      JS_FreeValue(ctx, array);
      return JS_UNDEFINED;
    }
  }
  return array;
}

JSValue regions_value(JSContext* ctx, const ambient::ReservedRegions& regions) {
  // `count` comes with the record and may exceed the fixed storage, so it is capped at the storage
  // size before it is used as an index limit.
  return array_of(ctx, std::min<std::size_t>(regions.count, regions.regions.size()), [&](std::size_t i) {
    const ambient::ReservedRegion& region = regions.regions[i];
    const Property p[] = {{"kind", JS_NewString(ctx, region.kind == 1 ? "division" : "occlusion")},
                          {"bounds", rect_value(ctx, region.rect)}};
    return object_of(ctx, p);
  });
}

JSValue locale_settings_value(JSContext* ctx, const ambient::LocaleSettings& s) {
  // Built before the property list. If the array cannot be made, `languages` is undefined and the
  // other settings still reach the script. The count is capped at the storage size, and each
  // language falls back separately when its bytes are not UTF-8.
  JSValue languages = array_of(ctx, std::min<std::size_t>(s.language_count, s.languages.size()),
                               [&](std::size_t i) { return text_of(ctx, s.languages[i], kFallbackLocale); });
  const Property p[] = {{"languages", languages},
                        {"timeZone", text_of(ctx, s.time_zone, kFallbackTimeZone)},
                        {"hourCycle", JS_NewString(ctx, hour_cycle_name(s.hour_cycle))},
                        {"firstDayOfWeek", JS_NewInt32(ctx, s.first_day_of_week)},
                        {"measurementSystem", JS_NewString(ctx, measurement_name(s.measurement_system))},
                        {"temperatureUnit", JS_NewString(ctx, s.temperature_unit == 1 ? "fahrenheit" : "celsius")}};
  return object_of(ctx, p);
}

JSValue network_value(JSContext* ctx, const ambient::NetworkState& n) {
  // Kind 1 ("none") is the one value that counts as offline. Kind 0 ("unknown") gives online true,
  // so a platform that has not reported its network does not look disconnected.
  const Property p[] = {{"online", JS_NewBool(ctx, n.kind != 1)},
                        {"kind", JS_NewString(ctx, network_kind_name(n.kind))},
                        {"expensive", JS_NewBool(ctx, n.expensive)},
                        {"constrained", JS_NewBool(ctx, n.constrained)},
                        {"cellularData", JS_NewString(ctx, cellular_name(n.cellular_data))}};
  return object_of(ctx, p);
}

// A float field changed: compared by value, so a NaN always counts.
bool changed(float a, float b) { return !(a == b); }
bool changed(const ambient::Size& a, const ambient::Size& b) {
  return changed(a.width, b.width) || changed(a.height, b.height);
}
bool changed(const ambient::Edges& a, const ambient::Edges& b) { return !(a == b); }

// One pending write. `value` is an owned reference with no destructor behind it, so whoever drains
// the list has to free it; `write_changed_slots` does.
struct SlotWrite {
  size_t slot;
  JSValue value;
};

// Appends to `out` a slot and a fresh value for each part that differs from `old`, or for all
// parts handled here when `old` is null. The caller owns the values. Building the window part also
// replaces `st.windows.current`.
void collect(JSContext* ctx, state::JsContextState& st, const ambient::AmbientEnvironment* old,
             const ambient::AmbientEnvironment& e, std::vector<SlotWrite>& out) {
  const bool all = old == nullptr;
  // `differs` is computed by the caller before `add` runs, hence the `!all &&` in front of each
  // comparison: without it a null `old` would be dereferenced on the first record. `make` runs
  // just when the slot is written, so unchanged parts allocate nothing.
  auto add = [&](bool differs, size_t slot, auto make) {
    if (all || differs) out.push_back({slot, make()});
  };
  add(!all && changed(old->window_size, e.window_size), kWindowSizeSlot, [&] {
    const Property p[] = {{"width", f32_to_number(ctx, e.window_size.width)},
                          {"height", f32_to_number(ctx, e.window_size.height)}};
    return object_of(ctx, p);
  });
  // Compared by the resulting name, not by the raw class. With the class left open, a width going
  // from 599.5 to 600 turns "compact" into "regular" and is written, while 700 to 800 leaves this
  // slot alone. The string_view makes the comparison look at characters instead of pointers.
  add(!all && std::string_view(size_class_name(old->horizontal_size_class, old->window_size.width)) !=
                  size_class_name(e.horizontal_size_class, e.window_size.width),
      kHorizontalClassSlot,
      [&] { return JS_NewString(ctx, size_class_name(e.horizontal_size_class, e.window_size.width)); });
  add(!all && std::string_view(size_class_name(old->vertical_size_class, old->window_size.height)) !=
                  size_class_name(e.vertical_size_class, e.window_size.height),
      kVerticalClassSlot,
      [&] { return JS_NewString(ctx, size_class_name(e.vertical_size_class, e.window_size.height)); });
  add(!all && changed(old->safe_area, e.safe_area), kSafeAreaSlot, [&] { return edges_value(ctx, e.safe_area); });
  add(!all && !(old->reserved_regions == e.reserved_regions), kReservedRegionsSlot,
      [&] { return regions_value(ctx, e.reserved_regions); });
  // All four insets are compared, but the script gets three. A change of the bottom inset alone
  // therefore writes an equal-looking object.
  add(!all && changed(old->title_bar_insets, e.title_bar_insets), kTitleBarSlot, [&] {
    const Property p[] = {{"height", f32_to_number(ctx, e.title_bar_insets.top)},
                          {"left", f32_to_number(ctx, e.title_bar_insets.left)},
                          {"right", f32_to_number(ctx, e.title_bar_insets.right)}};
    return object_of(ctx, p);
  });
  // Height and duration share a slot, so a change of either rewrites both.
  add(!all && (changed(old->keyboard_height, e.keyboard_height) || changed(old->keyboard_duration, e.keyboard_duration)),
      kKeyboardSlot, [&] {
        const Property p[] = {{"height", f32_to_number(ctx, e.keyboard_height)},
                              {"duration", f32_to_number(ctx, e.keyboard_duration)}};
        return object_of(ctx, p);
      });
  // The app's own choice wins over the environment's appearance.
  add(!all && old->color_scheme != e.color_scheme, kColorSchemeSlot,
      [&] { return JS_NewString(ctx, device::effective_color_scheme(st.app_color_scheme, e.color_scheme)); });
  add(!all && changed(old->font_scale, e.font_scale), kFontScaleSlot, [&] { return f32_to_number(ctx, e.font_scale); });
  add(!all && old->locale != e.locale, kLocaleSlot, [&] { return text_of(ctx, e.locale, kFallbackLocale); });
  add(!all && !(old->locale_settings == e.locale_settings), kLocaleSettingsSlot,
      [&] { return locale_settings_value(ctx, e.locale_settings); });
  add(!all && old->screen_reader_enabled != e.screen_reader_enabled, kScreenReaderSlot,
      [&] { return JS_NewBool(ctx, e.screen_reader_enabled); });
  add(!all && old->reduce_motion != e.reduce_motion, kReduceMotionSlot, [&] { return JS_NewBool(ctx, e.reduce_motion); });
  add(!all && changed(old->pixel_ratio, e.pixel_ratio), kPixelRatioSlot, [&] { return f32_to_number(ctx, e.pixel_ratio); });
  add(!all && old->lifecycle != e.lifecycle, kLifecycleSlot,
      [&] { return JS_NewString(ctx, lifecycle_name(e.lifecycle)); });
  // Goes through a 64-bit integer instead of a float, so a count such as 16777217, which a 32-bit
  // float cannot hold, stays exact.
  add(!all && old->wake_count != e.wake_count, kWakeCountSlot,
      [&] { return JS_NewInt64(ctx, static_cast<int64_t>(e.wake_count)); });
  add(!all && !(old->network == e.network), kNetworkSlot, [&] { return network_value(ctx, e.network); });
  add(!all && old->shaders_available != e.shaders_available, kShadersSlot,
      [&] { return JS_NewBool(ctx, e.shaders_available); });
  // Besides the slot value this refreshes `st.windows.current`, which keeps the stored window
  // record in step with what the script reads. Without a window the record is empty and a null
  // pointer is passed on. The display list is copied, so no borrow of it is held while the value
  // is built.
  add(!all && !(old->window == e.window), kWindowStateSlot, [&] {
    std::optional<window::WindowStateRecord> record;
    if (e.window) record = window::record_of(*e.window);
    st.windows.current.replace(record);
    const std::vector<window::DisplayRecord> displays = *st.windows.displays.borrow();
    return window::window_state_value(ctx, displays, record ? &*record : nullptr);
  });
}

}  // namespace

bool reduce_motion(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return false;
  JSValueConst memo = st->environment_memos[kReduceMotionSlot].get();
  if (!JS_IsFunction(ctx, memo)) return false;
  // Calling the memo is what reads it; taking the value straight from the environment record would
  // give the same answer without registering a dependency.
  handles::Value on(ctx, JS_Call(ctx, memo, JS_UNDEFINED, 0, nullptr));
  if (on.is_exception()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return false;
  }
  // The conversion answers -1 when it fails, so comparing with zero makes a failure read as false.
  return JS_ToBool(ctx, on.get()) > 0;
}

JSValue f32_to_number(JSContext* ctx, float value) {
  // NaN and the infinities have no shortest decimal to round-trip, so they are widened directly.
  if (!std::isfinite(value)) return JS_NewFloat64(ctx, static_cast<double>(value));
  char text[32];
  // Widening 1.1f directly would give 1.100000023841858. Given a float, to_chars writes the
  // shortest text that reads back as that float, here "1.1", and parsing this as a double gives
  // the script's own 1.1. The shortest form of a float takes far fewer than 32 characters.
  const auto [end, error] = std::to_chars(std::begin(text), std::end(text), value);
  if (error != std::errc{}) return globals::integer_or_float(ctx, static_cast<double>(value));
  *end = '\0';
  // to_chars does not terminate its output and strtod needs a terminator, which is why the zero
  // byte is written first.
  return globals::integer_or_float(ctx, std::strtod(text, nullptr));
}

// The result shares ownership, so a caller can go on using its record after a newer one replaces
// it in the context.
std::shared_ptr<const ambient::AmbientEnvironment> environment_record(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return nullptr;
  // The context holds only environment records.
  return std::static_pointer_cast<const ambient::AmbientEnvironment>(st->environment.borrow()->record);
}

void write_changed_slots(JSContext* ctx, const ambient::AmbientEnvironment* previous,
                         const ambient::AmbientEnvironment& next) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  std::vector<SlotWrite> writes;
  // Values are built before the batch opens, so an unchanged record returns below without touching
  // the reactive runtime.
  collect(ctx, *st, previous, next, writes);
  if (writes.empty()) return;
  namespace reactive = qel_core::reactive;
  // `begin_batch` takes no runtime argument, so the context's runtime has to be made current first
  // and stay so until the batch has ended.
  reactive::RuntimeScope scope(*st->reactive);
  const reactive::BatchToken token = reactive::begin_batch();
  // Writing does not take over the value, so each one is freed here. Because all writes sit in one
  // batch, a computation reading both window size and size class does not see one new and the
  // other old.
  for (const SlotWrite& w : writes) {
    signals::write_signal(ctx, *st, st->environment_slots[w.slot], w.value);
    JS_FreeValue(ctx, w.value);
  }
  reactive::end_batch(token);
}

}  // namespace qel_js::ui::environment

namespace qel_js::host {

void environment_snapshot(JsHost& host, const qel_core::ambient::AmbientEnvironment& environment, uint64_t generation) {
  // A private copy, since the record is kept in the context after the caller's reference is gone.
  auto record = std::make_shared<const qel_core::ambient::AmbientEnvironment>(environment);
  enter_js(host, [&](JSContext* ctx) {
    state::JsContextState* st = state::context_state(ctx);
    if (st == nullptr) return;
    // The context holds only environment records here; none before the
    // first.
    std::shared_ptr<const void> held = st->environment.borrow()->record;
    const auto* previous = static_cast<const qel_core::ambient::AmbientEnvironment*>(held.get());
    // `platform` tells what this environment says of the platform.
    state::PlatformDescription& d = st->platform_description;
    // The description is filled in before the slots are written, so effects triggered by the
    // writes already read the new platform.
    d.name = record->platform_name ? std::optional<std::string>(*record->platform_name) : std::nullopt;
    d.index = static_cast<uint8_t>(record->os);
    d.major = record->platform_version_major;
    d.minor = record->platform_version_minor;
    d.form_factor = static_cast<uint8_t>(record->idiom);
    // The element bindings' platform byte and desktop flag (what the key
    // labels and the platform-scoped props read).
    st->platform = d.index;
    // Indexes 2 to 4 count as desktop whatever the form factor, index 5 needs form factor 4, and
    // form factor 5 is enough by itself. So index 3 is desktop, index 5 with form factor 3 is not,
    // and index 1 with form factor 5 is.
    st->desktop = (d.index >= 2 && d.index <= 4) || (d.index == 5 && d.form_factor == 4) || d.form_factor == 5;
    environment::write_changed_slots(ctx, previous, *record);
    // A direction change after the first one sent reaches the root.
    st->app.layout_rtl = record->rtl;
    // The value 2 means no direction has been sent yet, and then nothing is sent from here.
    // Otherwise 0 and 1 stand for left-to-right and right-to-left: with 0 sent and a right-to-left
    // record, the root is told.
    if (st->app.layout_direction_sent != 2 && st->app.layout_direction_sent != (record->rtl ? 1 : 0)) {
      (void)app_setup::send_layout_direction(ctx);
    }
    // Closes the script work of this entry; an exception that comes out of it is reported to the
    // host, not returned to the caller.
    JSValue result = signals::finish_call(ctx, *st, JS_UNDEFINED);
    report_pending_exception(host, ctx, result);
    JS_FreeValue(ctx, result);
  });
  // A script that failed fatally in the entry has no context to keep it.
  if (!host.context.borrow()->has_value()) return;
  // Stored after the slots are written: had it gone in earlier, the comparison above would have
  // found the new record equal to itself and written nothing.
  standard::scheduler::set_environment_record(host, static_cast<uintptr_t>(generation), std::move(record));
}

}  // namespace qel_js::host
