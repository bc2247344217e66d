// The script's view of the environment: each environment record the core
// applies is stored in the context (`scheduler::set_environment_record`)
// and every part of it that changed since the previous record is turned
// into a script value and written, in one reactive batch, into its
// environment slot, whose accessors `qel/device` and `qel/accessibility`
// export. The first record writes every slot it covers.
//
// Slots and values: windowSize 0 {width, height}, safe area 1 {top, right,
// bottom, left}, keyboard 2 {height, duration}, colorScheme 3 "light" or
// "dark", fontScale 4, screenReaderEnabled 5, reduceMotion 6, pixelRatio 7,
// title-bar insets 8 {height, left, right}, locale 9, lifecycle 10,
// localeSettings 11, window state 12, shadersAvailable 16, wakeCount 17,
// network 18, size classes 19 and 20 ("compact" or "regular"), reserved
// regions 21. Numbers that came as 32-bit floats reach the script as their
// shortest decimal (1.1, not 1.100000023841858).
#pragma once

#include <cstdint>
#include <memory>

#include "qel_core/ambient/ambient.h"
#include "quickjs.h"

namespace qel_js::host {
struct JsHost;
}

namespace qel_js::inline ui::environment {

// The slots of the environment that a record writes.
inline constexpr size_t kWindowSizeSlot = 0;
inline constexpr size_t kSafeAreaSlot = 1;
inline constexpr size_t kKeyboardSlot = 2;
inline constexpr size_t kColorSchemeSlot = 3;
inline constexpr size_t kFontScaleSlot = 4;
inline constexpr size_t kScreenReaderSlot = 5;
inline constexpr size_t kReduceMotionSlot = 6;
inline constexpr size_t kPixelRatioSlot = 7;
inline constexpr size_t kTitleBarSlot = 8;
inline constexpr size_t kLocaleSlot = 9;
inline constexpr size_t kLifecycleSlot = 10;
inline constexpr size_t kLocaleSettingsSlot = 11;
inline constexpr size_t kWindowStateSlot = 12;
inline constexpr size_t kShadersSlot = 16;
inline constexpr size_t kWakeCountSlot = 17;
inline constexpr size_t kNetworkSlot = 18;
inline constexpr size_t kHorizontalClassSlot = 19;
inline constexpr size_t kVerticalClassSlot = 20;
inline constexpr size_t kReservedRegionsSlot = 21;

inline constexpr const char* kFallbackLocale = "en-US";
inline constexpr const char* kFallbackTimeZone = "UTC";

// A 32-bit float as the script sees it: the shortest decimal that reads
// back as the same float (an integer when whole).
JSValue f32_to_number(JSContext* ctx, float value);
// Whether the environment says reduce motion (read through its memo, so a
// running computation depends on it); false without an environment.
bool reduce_motion(JSContext* ctx);

// The environment record the context holds, or none before the first.
std::shared_ptr<const qel_core::ambient::AmbientEnvironment> environment_record(JSContext* ctx);

// Writes the slots whose part differs between `previous` (none: every
// slot) and `next`, in one batch, inside the caller's script entry.
void write_changed_slots(JSContext* ctx, const qel_core::ambient::AmbientEnvironment* previous,
                         const qel_core::ambient::AmbientEnvironment& next);

}  // namespace qel_js::ui::environment

namespace qel_js::host {
// The core's entry: in one script entry writes the changed slots (the
// effects that read them run before it returns), then stores the record
// in the context as its `generation`th environment.
void environment_snapshot(JsHost& host, const qel_core::ambient::AmbientEnvironment& environment, uint64_t generation);
}  // namespace qel_js::host
