// The UI thread "qel-ui": started by the runner entry with an 8 MiB stack
// and given the loaded application, its configuration and the sending end of
// the exit channel, on which it sends exactly one code when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "qel_engine/app.h"
#include "qel_engine/bundle.h"
#include "qel_util/channel.h"

namespace runner {

inline constexpr std::string_view kUiThreadName = "qel-ui";
inline constexpr size_t kUiThreadStackSize = 8 * 1024 * 1024;

// What moves into the UI thread; the main thread keeps none of it.
struct UiStart {
  qel_engine::LoadedApp app;
  qel_engine::app::AppConfig config;
  qel_util::Sender<int32_t> exit;
};

using UiBody = std::function<void(UiStart)>;

// Starts the thread, detached (the main thread never joins it). On failure
// answers the system's error text; `start` is released with the failed
// start, so its sender goes away unsent.
std::expected<void, std::string> start_ui_thread(UiStart start, UiBody body);

// The UI thread's body: chooses the display backend, then runs the
// application (main window, engine, message loop) and sends its exit code;
// it never returns. A window that cannot be made, and a display backend
// asked for by name that cannot start, are shown through the error box
// ("Cannot open a window: {}") and end the run with 1.
[[noreturn]] void ui_thread_main(UiStart start);

}  // namespace runner
