// The ambient environment: reactive values describing the world around the
// application (window size and size classes, insets, keyboard, colour
// scheme, accessibility, text scale, pixel ratio, locale, lifecycle, network,
// platform and idiom, the main window, displays, theme tokens, frame figures
// and a window-event pulse).
//
// The whole `AmbientEnvironment` record sits in one signal; 23 memos each
// project one property out of it, so a reader of the colour scheme re-runs
// only when the colour scheme changes, not when the window is resized. The
// signals and memos have no owner and live as long as the runtime.
//
// The core is the only writer. Every writer takes the runtime to act on and
// installs it for the duration of the call, restoring the previous one on
// the way out, so it can be called from outside the reactive world. The
// record is a plain value with inline short texts and fixed arrays: copying
// and comparing it never allocates, and a changed record overwrites its
// unshared value cell in place.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_core/tokens/tokens.h"

namespace qel_core::ambient {

inline constexpr std::string_view kEnvironmentBeforeComponentsMessage =
    "the core sets the environment before components run";
inline constexpr std::string_view kEnvironmentMessage = "the core sets the environment";
inline constexpr std::string_view kTokensMessage = "the core sets the tokens";
inline constexpr std::string_view kPulseTypeMessage = "a signal holds its type";

// The theme tokens in force, as the theme work applies them: the one token
// record the class theme, the platform and the components read.
using ThemeTokensRef = std::shared_ptr<const tokens::Tokens>;

// Size classes resolve against this window extent.
inline constexpr float kSizeClassThreshold = 600.0f;

struct Size {
  float width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
struct Edges {
  float top = 0, right = 0, bottom = 0, left = 0;
  friend bool operator==(const Edges&, const Edges&) = default;
};

enum class SizeClass : uint8_t { Compact = 0, Regular = 1, Derive = 2 };
enum class PlatformOs : uint8_t { Ios = 0, Android = 1, Macos = 2, Windows = 3, Linux = 4, Web = 5 };
enum class Idiom : uint8_t { Phone = 0, Pad = 1, Mac = 2, Tv = 3, Desktop = 4, Terminal = 5 };
enum class Lifecycle : uint8_t { Active = 0, Inactive = 1, Background = 2 };

// An inline UTF-8 text of fixed capacity and its length; no heap storage.
template <size_t N>
struct ShortText {
  std::array<char, N> bytes{};
  uint8_t length = 0;

  // Cuts a longer text at the last whole character that fits.
  static ShortText of(std::string_view text) {
    ShortText t;
    size_t n = text.size() <= N ? text.size() : N;
    if (n < text.size()) {
      while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    for (size_t i = 0; i < n; ++i) t.bytes[i] = text[i];
    t.length = static_cast<uint8_t>(n);
    return t;
  }
  std::string_view view() const { return {bytes.data(), length}; }
  friend bool operator==(const ShortText&, const ShortText&) = default;
};

struct WindowState {
  std::optional<uint64_t> display;
  Rect bounds;
  Rect content_bounds;
  std::array<float, 4> placement{};
  uint8_t mode = 0;  // 0 normal, 1 maximized, 2 full screen
  float scale_factor = 1;
  bool minimized = false;
  bool visible = false;
  bool focused = false;
  bool extra_flag = false;
  // The platform reports the placement as changed since it was last saved.
  bool placement_changed = false;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

struct ReservedRegion {
  Rect rect;
  uint8_t kind = 0;  // 0 occlusion, 1 division
  friend bool operator==(const ReservedRegion&, const ReservedRegion&) = default;
};
// Compared by count and all 8 slots, used or not.
struct ReservedRegions {
  std::array<ReservedRegion, 8> regions{};
  uint8_t count = 0;
  friend bool operator==(const ReservedRegions&, const ReservedRegions&) = default;
};

struct LocaleSettings {
  uint8_t temperature_unit = 0;    // 0 celsius, 1 fahrenheit
  uint8_t measurement_system = 0;  // 0 metric, 1 us, 2 uk
  uint8_t hour_cycle = 0;          // 0 h11, 1 h12, 2 h23, 3 h24
  uint8_t first_day_of_week = 0;
  std::array<ShortText<15>, 8> languages{};
  uint8_t language_count = 0;
  ShortText<63> time_zone;
  friend bool operator==(const LocaleSettings&, const LocaleSettings&) = default;
};

struct NetworkState {
  bool expensive = false;
  bool constrained = false;
  uint8_t cellular_data = 0;  // 0 unknown, 1 restricted, 2 not restricted
  uint8_t kind = 0;           // 0 unknown, 1 offline, 2 wifi, 3 cellular, 4 wired, 5 other
  friend bool operator==(const NetworkState&, const NetworkState&) = default;
};

// The displays a surface's main window was on, most recent first, each
// once; compared by count and all 8 slots, used or not.
struct RecentDisplays {
  std::array<uint64_t, 8> ids{};
  uint8_t count = 0;
  friend bool operator==(const RecentDisplays&, const RecentDisplays&) = default;
};

// The platform flag that memo 20 (`platformFlag`) exposes.
inline constexpr size_t kPlatformFlagIndex = 0;

// What the platform can do, as its main window reports it with the rest of
// the environment; the core's requests read it when they run. A platform
// that reports nothing can do none of it.
struct PlatformFeatures {
  bool picks_screen_colors = false;
  bool renders_offscreen_canvases = false;
  bool opens_settings_page = false;
  // Open and save dialogs, revealing a file in its folder, opening it with
  // its program and moving it to the trash.
  bool file_dialogs = false;
  bool shows_notifications = false;
  bool plays_sound = false;
  bool web_views_take_input = false;
  bool web_views_evaluate = false;
  bool hosts_web_views = false;
  friend bool operator==(const PlatformFeatures&, const PlatformFeatures&) = default;
};

// What the Windows platform reports.
inline constexpr PlatformFeatures kWindowsFeatures{
    .picks_screen_colors = false,
    .renders_offscreen_canvases = true,
    .opens_settings_page = false,
    .file_dialogs = true,
    .shows_notifications = true,
    .plays_sound = false,
    .web_views_take_input = false,
    .web_views_evaluate = false,
    .hosts_web_views = false,
};

// Floats compare numerically everywhere: a field holding not-a-number never
// equals anything, so such a record notifies on every set.
struct AmbientEnvironment {
  std::optional<WindowState> window;
  Size window_size;
  Edges safe_area;
  Edges title_bar_insets;
  std::optional<std::string_view> platform_name;  // static, not owned
  ShortText<15> locale;
  std::optional<std::pair<float, float>> cell_size;
  NetworkState network;
  ReservedRegions reserved_regions;
  float keyboard_height = 0;
  float keyboard_duration = 0;
  float font_scale = 1;
  float pixel_ratio = 1;
  uint16_t platform_version_major = 0;
  uint16_t platform_version_minor = 0;
  uint32_t wake_count = 0;
  bool color_scheme = false;  // true: dark
  bool reduce_motion = false;
  bool screen_reader_enabled = false;
  bool platform_bool = false;
  bool rtl = false;
  LocaleSettings locale_settings;
  // The display the main window is on (the platform's display id) and
  // those it was on before.
  std::optional<uint64_t> display;
  RecentDisplays recent_displays;
  // On the web the keyboard's primary modifier is Meta.
  bool web_command_key = false;
  // Labels show a chord of Meta alone as Ctrl.
  bool meta_shown_as_ctrl = false;
  // The platform's own host service is there (the script's host calls and
  // posts reach it without an embedding application).
  bool native_host = false;
  std::array<uint8_t, 15> platform_flags{};
  PlatformFeatures features;
  bool shaders_available = false;
  SizeClass horizontal_size_class = SizeClass::Derive;
  SizeClass vertical_size_class = SizeClass::Derive;
  Lifecycle lifecycle = Lifecycle::Active;
  PlatformOs os = PlatformOs::Linux;
  Idiom idiom = Idiom::Desktop;
  // The main input is a fine pointer (a mouse) rather than a finger.
  bool fine_pointer = false;
  // The value that overlays anchored to the root element follow.
  float overlay_placement = 0;
  // Non-zero: terminal cells lie on a grid (counts only with a cell size).
  uint8_t cell_grid = 0;
  // The style of the menu titles (they follow the locale).
  std::array<uint8_t, 2> menu_style{};
  friend bool operator==(const AmbientEnvironment&, const AmbientEnvironment&) = default;
};

// The property memos, in creation order.
enum class Property : uint8_t {
  WindowSize = 0,
  HorizontalSizeClass,
  VerticalSizeClass,
  SafeArea,
  ReservedRegions,
  TitleBarInsets,
  Window,
  KeyboardHeight,
  KeyboardDuration,
  ColorScheme,
  FontScale,
  ReduceMotion,
  ScreenReaderEnabled,
  Rtl,
  PixelRatio,
  Locale,
  LocaleSettings,
  Lifecycle,
  WakeCount,
  Network,
  PlatformFlag,
  ShadersAvailable,
  EffectiveIdiom,
};

struct Display {
  uint64_t id = 0;
  std::string name;
  Rect bounds;
  Rect visible_bounds;
  float scale_factor = 1;
  std::optional<float> refresh_rate;
  bool primary = false;
  std::vector<std::array<float, 4>> cutouts;
  friend bool operator==(const Display&, const Display&) = default;
};
using DisplayList = std::shared_ptr<const std::vector<Display>>;

struct FrameStatsFigures {
  std::optional<uint64_t> first;
  std::optional<float> second;
  float third = 0;
  float fourth = 0;
  friend bool operator==(const FrameStatsFigures&, const FrameStatsFigures&) = default;
};
using FrameStatsSummary = std::optional<FrameStatsFigures>;

struct WindowEventPulse {
  uint64_t count = 0;
  uint8_t value = 0;
  friend bool operator==(const WindowEventPulse&, const WindowEventPulse&) = default;
};

// ---------------------------------------------------------------------------
// Writers (the core)

// A writer fails only when it reaches a dead ambient signal ("a signal read
// or written after its owner was disposed"), which outside a computation
// stops the thread.
reactive::Done set_environment(reactive::ReactiveRuntime& runtime, AmbientEnvironment environment);
reactive::Done set_tokens(reactive::ReactiveRuntime& runtime, ThemeTokensRef tokens);
reactive::Done set_displays(reactive::ReactiveRuntime& runtime, DisplayList displays);
reactive::ReactiveHandle displays_signal();
reactive::Done set_frame_stats(reactive::ReactiveRuntime& runtime, FrameStatsSummary summary);
reactive::Done pulse_window_event(reactive::ReactiveRuntime& runtime, uint8_t value);
reactive::ReactiveHandle window_pulse_signal();
// Typed writes into any signal of these types; a dead handle does nothing.
void write_edges(reactive::ReactiveHandle signal, Edges edges);
void write_window_state(reactive::ReactiveHandle signal, std::optional<WindowState> state);

// ---------------------------------------------------------------------------
// Readers

// Tracked read of one property; the caller subscribes to that memo only. T
// is the property's value type (see the memo table in ambient.cpp).
template <class T>
std::expected<T, reactive::Failure> property(Property which) {
  reactive::ReactiveRuntime& rt = reactive::current_runtime();
  if (!rt.ambient.environment_present) {
    return std::unexpected(reactive::reactive_failure(std::string(kEnvironmentBeforeComponentsMessage)));
  }
  return reactive::get<T>(rt.ambient.properties[static_cast<size_t>(which)], "a memo", true);
}
// Untracked read of the whole record.
std::expected<AmbientEnvironment, reactive::Failure> environment();
DisplayList displays();
std::expected<ThemeTokensRef, reactive::Failure> current_tokens();
std::expected<bool, reactive::Failure> is_desktop();
// The default of the `captureKeys` input prop: 0 (keys are not captured)
// on Android, Windows and Linux, 1 on iOS and macOS, the web command-key
// flag on the web, and 2 (undetermined) before the core set the
// environment. Reads the environment untracked.
uint8_t capture_keys_default();
std::pair<Rect, uint8_t> place_window(reactive::ReactiveRuntime& runtime, Rect requested, uint8_t extra);

// ---------------------------------------------------------------------------
// Pure rules

SizeClass resolve_size_class(SizeClass given, float extent);
Idiom effective_idiom(PlatformOs os, Idiom idiom);
bool is_desktop(PlatformOs os, Idiom idiom);
Rect fit_window_to_displays(Rect requested, const std::vector<Display>& displays);

bool environment_equal(const reactive::ValueBox& a, const reactive::ValueBox& b);
bool window_state_equal(const reactive::ValueBox& a, const reactive::ValueBox& b);
bool reserved_regions_equal(const reactive::ValueBox& a, const reactive::ValueBox& b);
bool locale_settings_equal(const reactive::ValueBox& a, const reactive::ValueBox& b);
bool display_list_equal(const reactive::ValueBox& a, const reactive::ValueBox& b);

}  // namespace qel_core::ambient
