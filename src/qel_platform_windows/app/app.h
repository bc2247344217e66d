// The UI thread's application run: the main window, the engine and the
// message loop.
//
// `ui_main` is the body of "qel-ui": it runs `run` and sends its exit code to
// the main thread, then parks (the main thread ends the process). `run`
// marks the run active, keeps the launch declarations (schemes, file types,
// single instance) when the manifest has any, reads the main window's saved
// placement when the window block restores its bounds, creates the surface
// and its main window (class QelWindow, a Normal window's styles and
// attributes, its client area the configured size at the window's DPI),
// starts the engine through the surface set-up, places and shows the window
// and runs the message loop until WM_QUIT. After the teardown a restart
// asked for during the run starts the application again. The run answers 0
// when the quit's wParam is 0, else 1. A window that cannot be made is shown
// as "Cannot open a window: {}" and the run answers 1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/env/locale.h"
#include "os/status.h"
#include "os/window/window.h"
#include "qel_engine/app.h"
#include "qel_engine/bundle.h"
#include "qel_platform_windows/app/main_placement.h"
#include "qel_platform_windows/app/window_icons.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_util/channel.h"

namespace qel_platform_windows::app {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::app";
inline constexpr const char* kCannotOpenWindow = "Cannot open a window: {}";
inline constexpr const char* kDefaultSizeBelowLeast =
    "window.defaultSize {}x{} is below the window's least size (its minSize, else 200x150 with the frame): it "
    "opens at {}x{}";
inline constexpr std::string_view kFpsVariable = "QEL_FPS";
// Closes the main window after this many frames from the engine, so that
// test runs end through the real close.
inline constexpr std::string_view kCloseAfterFramesVariable = "QEL_CLOSE_AFTER_FRAMES";
inline constexpr const char* kCloseSwitchView = "close switch: view {} at {} {} {} {}";
inline constexpr const char* kBadCloseAfterFrames = "QEL_CLOSE_AFTER_FRAMES is not a positive count: {:?}";
// Presses the view under a point of the main window's root view (client
// pixels at 96 DPI) after this many frames from the engine ("frames:x,y"),
// so that test runs can click a view without a person. Further clicks
// follow after ';', each counting its frames from the click before it.
inline constexpr std::string_view kClickAfterFramesVariable = "QEL_CLICK_AFTER_FRAMES";
inline constexpr const char* kBadClickAfterFrames =
    "QEL_CLICK_AFTER_FRAMES is not \"frames:x,y\" (';' between clicks): {:?}";
// Turns the mouse wheel over a point of the main window (client pixels at
// 96 DPI) after this many frames ("frames:x,y:delta", delta 120 a notch
// away from the person, negative towards), so that test runs can scroll
// without a person. Further turns follow after ';', each counting its
// frames from the turn before.
inline constexpr std::string_view kWheelAfterFramesVariable = "QEL_WHEEL_AFTER_FRAMES";
inline constexpr const char* kBadWheelAfterFrames =
    "QEL_WHEEL_AFTER_FRAMES is not \"frames:x,y:delta\" (';' between turns): {:?}";
// Drops a file from another program on a point of the main window (client
// pixels at 96 DPI) after this many frames ("frames:x,y:path"), so that
// test runs can drop files without a person.
inline constexpr std::string_view kDropAfterFramesVariable = "QEL_DROP_AFTER_FRAMES";
inline constexpr const char* kBadDropAfterFrames = "QEL_DROP_AFTER_FRAMES is not \"frames:x,y:path\": {:?}";
// Puts a file on the clipboard as another program's copy does, presses
// the point of the main window (a text field there takes the focus) and
// pastes there with Ctrl+V after this many frames ("frames:x,y:path"), so
// that test runs can paste files without a person.
inline constexpr std::string_view kPasteAfterFramesVariable = "QEL_PASTE_AFTER_FRAMES";
inline constexpr const char* kBadPasteAfterFrames = "QEL_PASTE_AFTER_FRAMES is not \"frames:x,y:path\": {:?}";
// Types text on the keyboard after this many frames ("frames:text"), one
// key per character, so that test runs can type into a field without a
// person. Letters, digits and spaces. Further texts follow after ';', each
// counting its frames from the text before.
inline constexpr std::string_view kTypeAfterFramesVariable = "QEL_TYPE_AFTER_FRAMES";
inline constexpr const char* kBadTypeAfterFrames =
    "QEL_TYPE_AFTER_FRAMES is not \"frames:text\" of letters, digits and spaces (';' between texts): {:?}";
// A page that stops changing presents no frames, so a frame-counted switch
// would wait for ever; with this many milliseconds set, each stretch that
// long without a presented frame counts as one still frame for the
// switches.
inline constexpr std::string_view kStillFrameVariable = "QEL_STILL_FRAME_MS";
inline constexpr uint32_t kLongestStillFrameMs = 600000;
inline constexpr const char* kBadStillFrame = "QEL_STILL_FRAME_MS is not a count of milliseconds from 1 to 600000: {:?}";
// Presses named keys (down and up) after these many frames, each counted
// from the one before ("frames:PageDown;frames:Ctrl+C"), so that test runs
// can drive the window's own key actions without a person.
inline constexpr std::string_view kKeysAfterFramesVariable = "QEL_KEYS_AFTER_FRAMES";
inline constexpr const char* kBadKeysAfterFrames =
    "QEL_KEYS_AFTER_FRAMES is not \"frames:key\" entries joined by \";\" (keys: PageUp, PageDown, Home, End, "
    "ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Tab, Escape, Enter, Space, Backspace, Ctrl+A to Ctrl+Z): {:?}";
// Resizes the main window so that its client area is "width"x"height"
// device-independent pixels after this many frames ("frames:WxH"), so
// that test runs can change the window's size as a person dragging its
// edge would. Further sizes follow after ';', each counting its frames
// from the resize before.
inline constexpr std::string_view kResizeAfterFramesVariable = "QEL_RESIZE_AFTER_FRAMES";
inline constexpr const char* kBadResizeAfterFrames =
    "QEL_RESIZE_AFTER_FRAMES is not \"frames:WxH\" with positive sizes (';' between sizes): {:?}";
// From this Windows build on, the main window starts frameless, drawn
// through a composition target of its own.
inline constexpr uint32_t kFramelessBuild = 22621;

// How a start failure reaches the user (the runner's error box).
using ShowError = std::function<void(std::string_view message)>;

// What the run builds its main window from.
struct StartRecord {
  const qel_engine::LoadedApp* app = nullptr;
  const qel_engine::app::AppConfig* config = nullptr;
  // Frame statistics regardless of QEL_FPS.
  bool frame_stats = false;
};

// What the run reads besides the application: the application's storage
// (none: nothing was stored by an earlier run).
struct RunOptions {
  StorageOpener open_storage;
};

// The application state: the main window's surface and handle, and the
// icons it shows.
struct AppWindow {
  surface::SurfaceRef surface;
  os::window::Hwnd hwnd{};
  std::shared_ptr<WindowIcons> icons;
};

// The QEL_FPS rule: unset, empty, "0" and "false" are off; anything else,
// text that is not valid Unicode included, is on.
bool fps_requested(const std::optional<std::string>& raw);

// The main window's size in device-independent pixels: the manifest's
// window.defaultSize when both sides are at least 1, else the configured
// size.
std::pair<int32_t, int32_t> initial_size(const qel_engine::LoadedApp& app, const qel_engine::app::AppConfig& config);

// One click of the click switch: after `frames` frames, a click at (x, y).
struct ScriptedClick {
  // What happens at the point: a left click, only a move there, a right
  // click, a pen hovering there (the mouse stays where it is), or a drag
  // with the left button from there to (to_x, to_y).
  enum class Kind : uint8_t { Click = 0, Move = 1, RightClick = 2, PenHover = 3, Drag = 4 };
  uint64_t frames = 0;
  int32_t x = 0, y = 0;
  Kind kind = Kind::Click;
  int32_t to_x = 0, to_y = 0;
  friend bool operator==(const ScriptedClick&, const ScriptedClick&) = default;
};
// Reads "frames:x,y" (frames at least 1), each optionally followed by
// ":move" (the mouse only moves there), ":right" (a right click), ":pen"
// (a pen hovers there, touching nothing) or ":drag:x,y" (the left button
// goes down there, the mouse moves to x, y and the button goes up), or
// several such steps separated by ';'; empty for anything else.
std::vector<ScriptedClick> parse_scripted_clicks(std::string_view text);
// Chooses this item (1 the first) of every popup menu the application shows
// ("n"), as a person picking it would, so that test runs can use context
// menus; a disabled item chooses nothing.
inline constexpr std::string_view kMenuChoiceVariable = "QEL_MENU_CHOICE";
inline constexpr const char* kBadMenuChoice = "QEL_MENU_CHOICE is not a positive item number: {:?}";
// Reads a positive item number; none for anything else.
std::optional<uint32_t> parse_menu_choice(std::string_view text);
// A development setting: "terminal" makes the main window report the
// terminal idiom with a character cell of kTerminalCell (width, height in
// device-independent pixels), so the layout works in cells and the
// controls take their text forms. "phone" makes it report the phone idiom
// worked with a finger (no fine pointer); a desktop system's effective
// idiom is always desktop, so the platform is then reported as the web,
// whose effective idiom is the one reported: the controls take their
// phone forms (a Popover's backdrop, a HoverCard opened by a press) and
// the desktop windows host is not made. Unset or empty keeps the desktop
// idiom; any other value is warned of and keeps it too.
inline constexpr std::string_view kIdiomVariable = "QEL_DEV_IDIOM";
inline constexpr std::string_view kTerminalIdiomValue = "terminal";
inline constexpr std::string_view kPhoneIdiomValue = "phone";
inline constexpr std::pair<float, float> kTerminalCell{8.0f, 16.0f};
inline constexpr const char* kBadIdiom =
    "QEL_DEV_IDIOM is neither \"terminal\" nor \"phone\": {:?}; the desktop idiom stays";
// Sets the idiom, and with it the cell size or the platform and pointer,
// of `environment` from kIdiomVariable.
void apply_idiom_setting(qel_core::ambient::AmbientEnvironment& environment);

// One turn of the wheel switch: after `at.frames` frames, a wheel delta
// (not 0) at (at.x, at.y).
struct ScriptedWheel {
  ScriptedClick at;
  int32_t delta = 0;
  friend bool operator==(const ScriptedWheel&, const ScriptedWheel&) = default;
};
// Reads "frames:x,y:delta", or several such turns separated by ';'; empty
// for anything else.
std::vector<ScriptedWheel> parse_scripted_wheels(std::string_view text);

// The drop switch's value: after `at.frames` frames, a drop of `path` at
// (at.x, at.y).
struct ScriptedDrop {
  ScriptedClick at;
  std::string path;
  friend bool operator==(const ScriptedDrop&, const ScriptedDrop&) = default;
};
// Reads "frames:x,y:path" (a non-empty path, which may hold ":"); none for
// anything else.
std::optional<ScriptedDrop> parse_scripted_drop(std::string_view text);

// One size of the resize switch: after `frames` frames, a client area of
// width × height device-independent pixels.
struct ScriptedResize {
  uint64_t frames = 0;
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const ScriptedResize&, const ScriptedResize&) = default;
};
// Reads "frames:WxH" (positive frames and sizes of at most 16384), or
// several separated by ';'; empty for anything else.
std::vector<ScriptedResize> parse_scripted_resizes(std::string_view text);

struct ScriptedTyping {
  uint64_t frames = 0;
  std::string text;
  friend bool operator==(const ScriptedTyping&, const ScriptedTyping&) = default;
};
// Reads "frames:text" (frames at least 1, a text of ASCII letters, digits
// and spaces, not empty), or several separated by ';'; empty for anything
// else.
std::vector<ScriptedTyping> parse_scripted_typing(std::string_view text);

// Reads the still-frame interval: a count of milliseconds from 1 to
// kLongestStillFrameMs; none for anything else.
std::optional<uint32_t> parse_still_frame_ms(std::string_view text);

struct ScriptedKey {
  uint64_t frames = 0;
  uint32_t vk = 0;
  bool ctrl = false;  // pressed with Ctrl held
  friend bool operator==(const ScriptedKey&, const ScriptedKey&) = default;
};
// Reads "frames:key" entries joined by ";" (frames at least 1, a key name
// of the list above, or "Ctrl+" and an upper-case letter); empty for
// anything else.
std::vector<ScriptedKey> parse_scripted_keys(std::string_view text);

// Whether this Windows build asks for a frameless main window.
bool frameless_hint(uint64_t os_version);

// The user's locale and interface languages (the first eight) as the
// engine's environment carries them.
void set_locale_environment(qel_core::ambient::AmbientEnvironment& environment, const os::env::Locale& locale);

// Creates the surface and its main window, sized for its DPI and kept on
// its screen, with frame statistics on when asked; not shown yet. Before
// the window: the notification identity and the process's start hook; the
// window starts frameless when the hint or its attributes ask (its
// attributes then give it the frame they want); the thread's first main
// window reads the session's state; then the accent colours.
os::Result<AppWindow> create_main_window(const StartRecord& start, bool frameless_hint = false);

// The run; answers the exit code.
int run(const qel_engine::LoadedApp& app, const qel_engine::app::AppConfig& config, const ShowError& show_error,
        const RunOptions& options = {});

// The body of "qel-ui": never returns.
[[noreturn]] void ui_main(qel_engine::LoadedApp app, qel_engine::app::AppConfig config,
                          qel_util::Sender<int32_t> exit, ShowError show_error);

}  // namespace qel_platform_windows::app
