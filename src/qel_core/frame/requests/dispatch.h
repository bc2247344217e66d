// The node request dispatch, the frame update's last phase: every request
// about an element queued during the turn (the script's view commands with
// their targets, and the requests of props and earlier phases) is checked
// once per frame update. A request for an element that is gone or not
// mounted is dropped; the scroll requests of a list windowed by an
// enclosing scroll view are held back for the next frame update; every
// request that a grant governs (web view input and pages, the status bar,
// the clipboard, the application's desktop requests, host calls and posts,
// pickers, opening URLs, the settings page, sound and notifications) is
// checked against the application's grants whoever queued it (a refusal is
// logged once and, where the script waits, answered);
// clipboard requests are served by an installed clipboard handler; the main
// window's menu is mirrored into a signal; everything else goes to the UI
// thread as a forwarded command (`view_update::Command`, tag 45).
#pragma once

#include <string_view>

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::frame::requests {

inline constexpr std::string_view kLogTarget = "qel_core::frame::requests";

// The refusal texts.
inline constexpr std::string_view kWebViewInputRefused =
    "trusted web view input is not granted: add `\"input\": true` to capabilities.webview in {}";
inline constexpr std::string_view kStatusBarRefused =
    "the status bar is not granted: add `\"statusBar\": true` to capabilities in {}";
inline constexpr std::string_view kClipboardRefused =
    "the clipboard is not granted: add `\"clipboard\": true` to capabilities in {}";
inline constexpr std::string_view kApplicationRefused =
    "the application (its main window, menu, tray, global shortcuts, quitting and restarting) is not granted: add "
    "`\"application\": true` to capabilities in {}";
inline constexpr std::string_view kHostFunctionRefused = "qel/host: `{}` is not granted: add it to capabilities.host in {}";
inline constexpr std::string_view kSoundRefused = "sound is not granted: add `\"audio\": true` to capabilities in {}";
inline constexpr std::string_view kNotificationsRefused =
    "notifications are not granted: add `\"notifications\": true` to capabilities in {}";
inline constexpr std::string_view kAppSettingsRefused =
    "AppSettings.open: the application is not granted: add `\"application\": true` to capabilities in {}";
inline constexpr std::string_view kWebPageWords = "the web page";
inline constexpr std::string_view kImageInfoWords = "Image.getSize / prefetch of";

void dispatch_node_requests(state::CoreState& core);
// A command the runner itself sends, not the script (the quit that
// `process.exit` asks for, under its own grant): handed to the platform
// as it is, after the script's queued commands, without their grant checks.
void send_runner_command(state::CoreState& core, messages::ViewCommand command);

}  // namespace qel_core::frame::requests
