// Window attributes and their patches. The window element's props, the
// window attributes call of the script, window references and the frame
// update each produce a patch in which any field may be left out;
// `window_value` lays a patch over the current attributes, and
// `sanitize_window_attributes` brings the numbers into their valid ranges
// before the attributes reach the platform (start-up does the same for the
// manifest's window block). Engine thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace qel_core::style {

// The reserved "not given" values of the one-byte fields.
inline constexpr uint8_t kFlagNotGiven = 2;       // yes-or-no fields: 0 no, 1 yes
inline constexpr uint8_t kKeywordNotGiven = 255;  // keyword fields: the keyword's index
// `sizeToContent`: none, width and height, width only, height only.
inline constexpr uint8_t kSizeToContentNone = 0;
inline constexpr uint8_t kSizeToContentBoth = 1;
inline constexpr uint8_t kSizeToContentWidth = 2;
inline constexpr uint8_t kSizeToContentHeight = 3;
inline constexpr float kMaxTitleBarHeight = 200.0f;

struct WindowSize {
  float width = 0;
  float height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The title bar's style: the system's (0) or hidden, the application
// drawing its own inside the client area (1).
inline constexpr uint8_t kTitleBarDefault = 0;
inline constexpr uint8_t kTitleBarHidden = 1;

struct TitleBar {
  std::optional<float> height;
  uint8_t style = kTitleBarDefault;
  // How far the caption buttons stand in from the corner (x, y), in
  // logical pixels.
  std::optional<std::pair<float, float>> controls_offset;
  friend bool operator==(const TitleBar&, const TitleBar&) = default;
};

enum class ProgressState : uint8_t { Normal = 0, Indeterminate = 1, Paused = 2, Error = 3 };

struct TaskbarProgress {
  ProgressState state = ProgressState::Normal;
  std::optional<float> value;  // 0 to 1 once sanitised
  friend bool operator==(const TaskbarProgress&, const TaskbarProgress&) = default;
};

// A field that a patch may leave out (none), clear (a present none) or set.
template <class T>
using Clearable = std::optional<std::optional<T>>;

struct WindowAttributes {
  std::optional<std::string> title;
  std::optional<TitleBar> title_bar;
  Clearable<WindowSize> min_size;
  Clearable<WindowSize> max_size;
  Clearable<float> aspect_ratio;
  Clearable<TaskbarProgress> progress;
  // Yes-or-no fields.
  uint8_t frame = kFlagNotGiven;
  uint8_t resizable = kFlagNotGiven;
  uint8_t movable = kFlagNotGiven;
  uint8_t minimizable = kFlagNotGiven;
  uint8_t maximizable = kFlagNotGiven;
  uint8_t closable = kFlagNotGiven;
  uint8_t focusable = kFlagNotGiven;
  uint8_t activate = kFlagNotGiven;
  uint8_t close_on_press = kFlagNotGiven;
  uint8_t close_on_escape = kFlagNotGiven;
  uint8_t close_on_blur = kFlagNotGiven;
  uint8_t taskbar = kFlagNotGiven;
  uint8_t transparent = kFlagNotGiven;
  uint8_t shadow = kFlagNotGiven;
  // Keyword fields.
  uint8_t size_to_content = kKeywordNotGiven;
  uint8_t level = kKeywordNotGiven;
  uint8_t workspaces = kKeywordNotGiven;
  uint8_t pointer_events = kKeywordNotGiven;
  uint8_t backdrop = kKeywordNotGiven;
  friend bool operator==(const WindowAttributes&, const WindowAttributes&) = default;
};

// Every field the patch gives replaces the current one; the others stay.
void window_value(WindowAttributes& current, const WindowAttributes& patch);

// Sizes and the aspect ratio that are not positive and finite become not
// given; a progress value is clamped into 0..1 or, when not finite,
// removed; a title-bar height that is not positive and finite is removed,
// and one above 200 becomes 200.
void sanitize_window_attributes(WindowAttributes& attributes);

}  // namespace qel_core::style
