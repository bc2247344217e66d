// Window attributes on the UI thread: resolving the script's partial
// requests over the defaults of a window's kind, and bringing a window in
// line with its resolved attributes (styles, size limits, stacking level,
// taskbar button and progress, the compositor's frame, the close item of
// the system menu).
//
// Every operation that takes a window handle acts only on app windows of
// this thread (WindowData reachable) and does nothing for any other.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "os/window/types.h"
#include "qel_core/style/window_attributes.h"
#include "qel_platform_windows/shell/resolved_attributes.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::shell {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::shell";
inline constexpr const char* kLevelDidNotTake = "window: level {} did not take (topmost: {})";
inline constexpr std::string_view kTransparentIsFixed =
    "window: `transparent` is set when a window opens; the change is ignored";
inline constexpr const char* kTaskbarFailed = "window: taskbar: {}";
inline constexpr const char* kProgressFailed = "window: progress: {}";

// The taskbar's progress scale.
inline constexpr uint64_t kProgressTotal = 10'000;

// The attributes of a new window of that kind: the request over the kind's
// defaults.
ResolvedAttributes resolve_attributes(const qel_core::style::WindowAttributes& attributes, WindowKind kind);
// Writes every field the request gives into the record; a cleared field
// clears it. A keyword outside its range is passed over; `sizeToContent`
// and `workspaces` have no effect on this platform.
void merge_attributes(ResolvedAttributes& resolved, const qel_core::style::WindowAttributes& attributes);

struct WindowStyles {
  uint32_t style = 0;
  uint32_t ex_style = 0;
  friend bool operator==(const WindowStyles&, const WindowStyles&) = default;
};
// The frame, button and extended style bits of the attributes: a maximize
// box needs a resizable window; a window with an owner, or a tool window,
// keeps its taskbar button as an app window.
WindowStyles window_styles(const ResolvedAttributes& attributes, WindowKind kind, bool has_owner);

// "Normal", "Floating", "AboveDock", "DesktopIcon".
std::string_view level_name(WindowLevel level);

// Brings the window in line with `next`; without `previous` (a new window)
// everything is applied.
void apply_attributes(surface::Surface& surface, os::window::Hwnd hwnd, const ResolvedAttributes* previous,
                      const ResolvedAttributes& next);
// A SetAttributes request for a live window: the request merged over the
// window's record (its `transparent` stays as the window opened), the
// title, then apply_attributes; the merged record becomes the window's.
void set_attributes(surface::Surface& surface, os::window::Hwnd hwnd,
                    const qel_core::style::WindowAttributes& attributes);

// The taskbar's progress values: the state flags and, when sent, the
// completed part out of kProgressTotal.
struct ProgressValues {
  uint32_t state = 0;
  std::optional<uint64_t> completed;
  friend bool operator==(const ProgressValues&, const ProgressValues&) = default;
};
ProgressValues progress_values(const std::optional<qel_core::style::TaskbarProgress>& progress);

void set_taskbar_button(os::window::Hwnd hwnd, bool shown);
void set_taskbar_progress(os::window::Hwnd hwnd, const std::optional<qel_core::style::TaskbarProgress>& progress);
// After a show and when the shell makes the window's taskbar button: a
// button taken away is taken away again, a progress is sent again.
void reapply_taskbar_state(os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::shell
