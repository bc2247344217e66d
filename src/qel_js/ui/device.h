// The getters of modules `qel/device` and `qel/accessibility`: each value is
// the accessor of one environment slot of the context, a native function
// that calls the slot's signal with no arguments (a tracked read, so a
// computation that calls it reruns when the property changes). The same
// function object is handed out on every call.
//
// Slots: windowSize 0, colorScheme 3, fontScale 4, screenReaderEnabled 5,
// reduceMotion 6, pixelRatio 7, locale 9, lifecycle 10, localeSettings 11,
// fpsEnabled 14, perfStats 15, shadersAvailable 16, wakeCount 17, network 18,
// horizontalSizeClass 19, verticalSizeClass 20, reservedRegions 21,
// inputModality 22.
//
// Engine thread only, inside a script entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quickjs.h"

namespace qel_js::inline ui::device {

// The accessor of environment slot `slot` (a new reference).
JSValue slot_accessor(JSContext* ctx, size_t slot);

template <size_t Slot>
JSValue accessor_of(JSContext* ctx) {
  return slot_accessor(ctx, Slot);
}

inline constexpr auto window_size = accessor_of<0>;
inline constexpr auto color_scheme = accessor_of<3>;
inline constexpr auto font_scale = accessor_of<4>;
inline constexpr auto screen_reader_enabled = accessor_of<5>;
inline constexpr auto reduce_motion = accessor_of<6>;
inline constexpr auto pixel_ratio = accessor_of<7>;
inline constexpr auto locale = accessor_of<9>;
inline constexpr auto lifecycle = accessor_of<10>;
inline constexpr auto locale_settings = accessor_of<11>;
inline constexpr auto fps_enabled = accessor_of<14>;
inline constexpr auto perf_stats = accessor_of<15>;
inline constexpr auto shaders_available = accessor_of<16>;
inline constexpr auto wake_count = accessor_of<17>;
inline constexpr auto network = accessor_of<18>;
inline constexpr auto horizontal_size_class = accessor_of<19>;
inline constexpr auto vertical_size_class = accessor_of<20>;
inline constexpr auto reserved_regions = accessor_of<21>;
inline constexpr auto input_modality = accessor_of<22>;

// `platform`: a snapshot object {name, os, version, idiom, desktop, catalyst,
// select} of the context's platform description. `select(choices)` answers
// the value of the first key whose property is not undefined among: the
// description's name (when it differs from the short name), the short name,
// "desktop" or "mobile", "native" (not on the web), "default".
JSValue platform(JSContext* ctx);

inline constexpr const char* kColorSchemeExpected = "setColorScheme: expected \"light\", \"dark\" or \"system\"";

// The colour scheme the app sees: its own choice (1 light, 2 dark), or with
// 0 the environment's appearance.
const char* effective_color_scheme(uint8_t app_scheme, bool environment_dark);

// `setColorScheme(scheme)`: "system", "light" or "dark" becomes the app's
// colour scheme byte, goes to the root as its appearance and is written
// into the colour-scheme slot at once.
JSValue set_color_scheme(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

// `InputAccessoryView` of `qel/ios`: a component of the inputaccessory
// element on iOS; elsewhere a function that renders nothing (null).
JSValue input_accessory_view(JSContext* ctx);

// `Head` of `qel/web`: renders nothing in this runner.
JSValue head(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::ui::device
